/*
 * Adds text search, upper-casing and date conversion to a SQLite connection as SQL functions.
 * instrFunction() sorts out the argument forms and nulls, then searches the UTF-8 bytes directly
 * when case counts or both texts are ASCII, and otherwise hands over to instrPosition(), which
 * folds and compares whole characters. Both routes count positions in characters from 1 and must
 * keep giving the same answers. registerSqlFunctions() has to run on each connection that uses
 * these functions.
 */
#include "functions.h"

#include "data/text_fold.h"
#include "data/values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace caselore {

namespace {

bool isAscii(const unsigned char *s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] >= 0x80)
            return false;
    return true;
}

// Only A to Z change, so 'A' (65) becomes 'a' (97). Bytes of multi-byte characters pass through
// unchanged, which is why callers ignore case here only for ASCII text.
unsigned char foldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Byte offset of needle in hay (from byte `from`), -1 when absent.
int findBytes(const unsigned char *hay, int hayLen, const unsigned char *needle, int needleLen, int from,
              bool ignoreCase)
{
    // Empty sought text is found where the search starts, even just after the last byte; it also
    // must not reach needle[0] below.
    if (needleLen == 0)
        return from <= hayLen ? from : -1;
    const unsigned char first = ignoreCase ? foldAscii(needle[0]) : needle[0];
    for (int i = from; i + needleLen <= hayLen; ++i) {
        const unsigned char c = ignoreCase ? foldAscii(hay[i]) : hay[i];
        if (c != first)
            continue;
        // The first byte has already matched, so the comparison goes on from the second.
        int k = 1;
        if (ignoreCase) {
            while (k < needleLen && foldAscii(hay[i + k]) == foldAscii(needle[k]))
                ++k;
        } else {
            while (k < needleLen && hay[i + k] == needle[k])
                ++k;
        }
        if (k == needleLen)
            return i;
    }
    return -1;
}

// Converts a character position to a UTF-8 byte offset and back.
int byteOffsetOfChar(const unsigned char *s, int n, int charIndex)
{
    // Bytes of the form 10xxxxxx continue a character and are not counted. For "äb" (3 bytes)
    // index 1 gives offset 2, index 2 gives 3, the end of the text, and index 3 gives -1.
    int chars = 0;
    for (int i = 0; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            if (chars == charIndex)
                return i;
            ++chars;
        }
    }
    return chars == charIndex ? n : -1;
}

int charIndexOfByte(const unsigned char *s, int byteOffset)
{
    // The reverse count: in "äb" byte offset 2 has one character before it, so the index is 1 and
    // the SQL position 2.
    int chars = 0;
    for (int i = 0; i < byteOffset; ++i)
        if ((s[i] & 0xC0) != 0x80)
            ++chars;
    return chars;
}

void instrFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // instr(text, sought) | instr(start, text, sought) | instr(start, text, sought, mode)
    int start = 1;
    int textArg = 0;
    int mode = 0;
    // With three or more arguments the start comes first and moves the texts along by one; with
    // two, the search starts at 1.
    if (argc >= 3) {
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
        start = sqlite3_value_int(argv[0]);
        textArg = 1;
        if (argc == 4) {
            if (sqlite3_value_type(argv[3]) == SQLITE_NULL) {
                sqlite3_result_null(ctx);
                return;
            }
            mode = sqlite3_value_int(argv[3]);
        }
    }
    // A start below 1 fails the statement here, whereas instrPosition() answers 0 for it.
    if (start < 1) {
        sqlite3_result_error(ctx, "instr: start must be 1 or more", -1);
        return;
    }
    sqlite3_value *textValue = argv[textArg];
    sqlite3_value *soughtValue = argv[textArg + 1];
    if (sqlite3_value_type(textValue) == SQLITE_NULL || sqlite3_value_type(soughtValue) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text is fetched before its byte count: sqlite3_value_text() may convert the value, and
    // the count must be that of the converted form.
    const auto *hay = sqlite3_value_text(textValue);
    const int hayLen = sqlite3_value_bytes(textValue);
    const auto *needle = sqlite3_value_text(soughtValue);
    const int needleLen = sqlite3_value_bytes(soughtValue);
    const bool ignoreCase = mode != 0;
    // Byte search holds for any UTF-8 when case counts, since a whole character cannot match in
    // the middle of another. Ignoring case needs both texts to be ASCII, because foldAscii() knows
    // no other letters.
    if (!ignoreCase || (isAscii(needle, needleLen) && isAscii(hay, hayLen))) {
        const int from = byteOffsetOfChar(hay, hayLen, start - 1);
        // The start lies more than one past the last character, so nothing can be found.
        if (from < 0) {
            sqlite3_result_int(ctx, 0);
            return;
        }
        const int at = findBytes(hay, hayLen, needle, needleLen, from, ignoreCase);
        sqlite3_result_int(ctx, at < 0 ? 0 : charIndexOfByte(hay, at) + 1);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(hay), hayLen);
    const QString sought = QString::fromUtf8(reinterpret_cast<const char *>(needle), needleLen);
    sqlite3_result_int(ctx, instrPosition(start, text, sought, mode));
}

void upperFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QByteArray upper =
        upperKey(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])),
                                   sqlite3_value_bytes(argv[0])))
            .toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the array ends with
    // this function.
    sqlite3_result_text(ctx, upper.constData(), upper.size(), SQLITE_TRANSIENT);
}

void dateValueFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    const QByteArray iso = dateValueIso(text).toUtf8();
    // An empty result means the text was not a date; it fails the statement instead of giving
    // null.
    if (iso.isEmpty()) {
        sqlite3_result_error(ctx, "DateValue: not a date", -1);
        return;
    }
    sqlite3_result_text(ctx, iso.constData(), iso.size(), SQLITE_TRANSIENT);
}

} // namespace

int instrPosition(int start, const QString &text, const QString &sought, int compareMode)
{
    // Positions count characters, one beyond the basic plane as one, as the byte search
    // above does. Folding keeps every character in place, so a position in the folded
    // text is one in the text; the search's substring index folds at least these letters.
    const QList<uint> hay = (compareMode != 0 ? foldKey(text) : text).toUcs4();
    const QList<uint> needle = (compareMode != 0 ? foldKey(sought) : sought).toUcs4();
    // One past the end is still a valid start, but only empty sought text is found there.
    if (start < 1 || start > hay.size() + 1)
        return 0;
    if (needle.isEmpty())
        return start;
    // The result is measured from the start of the text, not from `start`: "a" in "abcabc" from 2
    // is found at index 3 and gives 4.
    const auto at = std::search(hay.cbegin() + (start - 1), hay.cend(), needle.cbegin(), needle.cend());
    return at == hay.cend() ? 0 : static_cast<int>(at - hay.cbegin()) + 1;
}

void registerSqlFunctions(sqlite3 *db)
{
    // The deterministic flag lets SQLite reuse a result for equal arguments, so a function
    // registered with it must depend on nothing else.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // SQLite tells functions apart by argument count too, so each form is registered by itself;
    // the two-argument one replaces the built-in instr().
    for (int n : {2, 3, 4})
        sqlite3_create_function(db, "instr", n, flags, nullptr, instrFunction, nullptr, nullptr);
    sqlite3_create_function(db, "ucase", 1, flags, nullptr, upperFunction, nullptr, nullptr);
    sqlite3_create_function(db, "ucase$", 1, flags, nullptr, upperFunction, nullptr, nullptr);
    sqlite3_create_function(db, "DateValue", 1, flags, nullptr, dateValueFunction, nullptr, nullptr);
}

} // namespace caselore
