#include "text_fold.h"

#include "database.h"
#include "engine_error.h"
#include "schema.h"

#include <array>
#include <vector>

namespace caselore {

namespace {

// A letter of the Windows-1252 code page beyond ASCII: its two cases (upper 0 for a
// letter without one) and the base letters it is read as in sorted lists.
struct Letter {
    char16_t upper;
    char16_t lower;
    const char *base;
};

const std::vector<Letter> &letters()
{
    static const std::vector<Letter> table = {
        {0x00C0, 0x00E0, "a"},  {0x00C1, 0x00E1, "a"},  {0x00C2, 0x00E2, "a"}, {0x00C3, 0x00E3, "a"},
        {0x00C4, 0x00E4, "a"},  {0x00C5, 0x00E5, "a"},  {0x00C6, 0x00E6, "ae"}, {0x00C7, 0x00E7, "c"},
        {0x00C8, 0x00E8, "e"},  {0x00C9, 0x00E9, "e"},  {0x00CA, 0x00EA, "e"}, {0x00CB, 0x00EB, "e"},
        {0x00CC, 0x00EC, "i"},  {0x00CD, 0x00ED, "i"},  {0x00CE, 0x00EE, "i"}, {0x00CF, 0x00EF, "i"},
        {0x00D0, 0x00F0, "d"},  {0x00D1, 0x00F1, "n"},  {0x00D2, 0x00F2, "o"}, {0x00D3, 0x00F3, "o"},
        {0x00D4, 0x00F4, "o"},  {0x00D5, 0x00F5, "o"},  {0x00D6, 0x00F6, "o"}, {0x00D8, 0x00F8, "o"},
        {0x00D9, 0x00F9, "u"},  {0x00DA, 0x00FA, "u"},  {0x00DB, 0x00FB, "u"}, {0x00DC, 0x00FC, "u"},
        {0x00DD, 0x00FD, "y"},  {0x00DE, 0x00FE, "th"}, {0x0160, 0x0161, "s"}, {0x0152, 0x0153, "oe"},
        {0x017D, 0x017E, "z"},  {0x0178, 0x00FF, "y"},  {0, 0x00DF, "ss"},     {0, 0x00AA, "a"},
        {0, 0x00BA, "o"},
    };
    return table;
}

// Every letter of the table lies below U+0180: direct lookup arrays.
constexpr char16_t TableEnd = 0x0180;

struct Maps {
    std::array<char16_t, TableEnd> lower{};
    std::array<char16_t, TableEnd> upper{};
    std::array<const char *, TableEnd> base{};
    // The lookup strings of the SQL forms: foldFrom[i] folds to foldTo[i + 1], and
    // sortFrom[i] reads as the two characters of sortTo at 2 (i + 1), '~' padding.
    QString foldFrom, foldTo, sortFrom, sortTo;
};

const Maps &maps()
{
    static const Maps m = [] {
        Maps out;
        for (char16_t c = 0; c < TableEnd; ++c)
            out.lower[c] = out.upper[c] = c;
        for (char16_t c = u'A'; c <= u'Z'; ++c) {
            out.lower[c] = char16_t(c + 32);
            out.upper[c + 32] = c;
        }
        out.foldTo = out.sortTo = QStringLiteral("~");
        out.sortTo += QLatin1Char('~');
        auto addSort = [&](char16_t c, const char *base) {
            out.base[c] = base;
            out.sortFrom += QChar(c);
            out.sortTo += QString::fromLatin1(base).leftJustified(2, QLatin1Char('~'));
        };
        for (const Letter &l : letters()) {
            if (l.upper) {
                out.lower[l.upper] = l.lower;
                out.upper[l.lower] = l.upper;
                out.foldFrom += QChar(l.upper);
                out.foldTo += QChar(l.lower);
                addSort(l.upper, l.base);
            }
            addSort(l.lower, l.base);
        }
        return out;
    }();
    return m;
}

QString mapped(const QString &text, const std::array<char16_t, TableEnd> &table)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < TableEnd)
            c = QChar(table[c.unicode()]);
    return out;
}

// SQLite's own lower() folds ASCII only, and a chain of replace() calls long enough
// for the code page is deeper than its parser allows; so each character of the value
// is looked up in a string of letters and the results are joined, then lowered. A
// value of printable ASCII alone (most names) takes the short way through lower().
QString perCharacter(const QString &expression, int width, const QString &lookup)
{
    QStringList parts;
    for (int i = 1; i <= width; ++i) {
        QString part = lookup;
        part.replace(QLatin1String("%X"), QStringLiteral("substr(%1,%2,1)").arg(expression).arg(i));
        parts << part;
    }
    return QStringLiteral("CASE WHEN %1 GLOB '*[^ -~]*' THEN lower(%2) ELSE lower(%1) END")
        .arg(expression, parts.join(u"||"));
}

} // namespace

QString foldKey(const QString &text)
{
    return mapped(text, maps().lower);
}

QString sortKey(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char *base = c.unicode() < TableEnd ? maps().base[c.unicode()] : nullptr;
        if (base)
            out += QLatin1String(base);
        else
            out += c.unicode() < TableEnd ? QChar(maps().lower[c.unicode()]) : c;
    }
    return out;
}

QString upperKey(const QString &text)
{
    return mapped(text, maps().upper);
}

QVariant foldKey(const QVariant &value)
{
    return value.isNull() ? QVariant() : QVariant(foldKey(value.toString()));
}

QVariant sortKey(const QVariant &value)
{
    return value.isNull() ? QVariant() : QVariant(sortKey(value.toString()));
}

QString sqlFolded(Engine engine, const QString &expression, int width)
{
    // Compared in code point order whatever the server database's collation.
    if (engine == Engine::PostgreSQL)
        return QStringLiteral("(caselore_fold(%1) COLLATE \"C\")").arg(expression);
    // A character found in foldFrom becomes its lower case; '~' stands for "not found".
    const QString lookup = QStringLiteral("coalesce(nullif(substr('%1',instr('%2',%X)+1,length(%X)),'~'),%X)")
                               .arg(maps().foldTo, maps().foldFrom);
    return perCharacter(expression, width > 0 ? width : UnsizedKeyWidth, lookup);
}

QString sqlSortKey(Engine engine, const QString &expression, int width)
{
    if (engine == Engine::PostgreSQL)
        return QStringLiteral("(caselore_sort(%1) COLLATE \"C\")").arg(expression);
    const QString lookup =
        QStringLiteral("coalesce(nullif(rtrim(substr('%1',2*instr('%2',%X)+1,2*length(%X)),'~'),''),%X)")
            .arg(maps().sortTo, maps().sortFrom);
    return perCharacter(expression, width > 0 ? width : UnsizedKeyWidth, lookup);
}

QStringList foldedIndexTerms(Engine engine, const QString &expression, int width)
{
    return {sqlSortKey(engine, expression, width), sqlFolded(engine, expression, width)};
}

QString sqlFoldedEquals(Engine engine, const QString &table, const QString &field)
{
    const TableDef *def = findTableDef(table);
    const FieldDef *found = nullptr;
    if (def)
        for (const FieldDef &f : def->fields)
            if (f.name.compare(field, Qt::CaseInsensitive) == 0 && (f.kind == FieldKind::Text || f.kind == FieldKind::Memo))
                found = &f;
    if (!found)
        throw EngineError(err::FieldNotFound, table + QLatin1Char('.') + field);
    const QString column = sqlName(found->name);
    return QStringLiteral("(%1 = ? AND %2 = ?)")
        .arg(sqlSortKey(engine, column, found->size), sqlFolded(engine, column, found->size));
}

QVariantList foldedEqualsParams(const QString &text)
{
    return {sortKey(text), foldKey(text)};
}

} // namespace caselore
