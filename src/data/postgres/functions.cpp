#include "functions.h"

#include "connection.h"
#include "dialect.h"
#include "data/database.h"
#include "data/text_fold.h"

#include <libpq-fe.h>

#include <utility>
#include <vector>

namespace caselore::pg {

namespace {

QString identifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The per-character maps of foldKey(), upperKey() and sortKey() beyond ASCII, read off
// the C++ functions themselves for every character of the basic plane, so the server's
// forms follow the one table those functions are built on. (In ASCII the three change
// only the letters A-Z and a-z, which lower() and upper() do under the "C" collation.)
// A character sortKey spells with more than one letter is listed apart.
struct CharacterMaps {
    QString foldFrom, foldTo, upperFrom, upperTo, sortFrom, sortTo;
    std::vector<std::pair<QString, QString>> sortSpelled;
    // Every character QString::trimmed() removes, as a regular-expression bracket.
    QString spaceClass;
};

QString regexEscape(QChar c)
{
    return QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
}

QString regexClass(const QString &characters)
{
    QString out = QStringLiteral("[");
    for (const QChar c : characters)
        out += regexEscape(c);
    return out + QLatin1Char(']');
}

const CharacterMaps &characterMaps()
{
    static const CharacterMaps maps = [] {
        CharacterMaps m;
        QString spaces;
        for (char32_t code = 1; code <= 0xFFFF; ++code) {
            const QChar c(static_cast<char16_t>(code));
            if (c.isSurrogate())
                continue;
            if (c.isSpace())
                spaces += c;
            if (code < 0x80)
                continue;
            const QString one(c);
            if (const QString f = foldKey(one); f != one) {
                m.foldFrom += c;
                m.foldTo += f;
            }
            if (const QString u = upperKey(one); u != one) {
                m.upperFrom += c;
                m.upperTo += u;
            }
            if (const QString s = sortKey(one); s.size() != 1)
                m.sortSpelled.emplace_back(one, s);
            else if (s != one) {
                m.sortFrom += c;
                m.sortTo += s;
            }
        }
        m.spaceClass = regexClass(spaces);
        return m;
    }();
    return maps;
}

// A per-character map as one expression of `value`: the ASCII letters through lower()
// or upper() under the "C" collation, then the letters beyond ASCII through translate()
// and replace(). Those two are slow on long texts, so a text without any of the mapped
// letters (most texts: ASCII alone, or accented letters in the other case) skips them.
QString characterMapExpression(const QString &caseFunction, const QString &from, const QString &to,
                               const std::vector<std::pair<QString, QString>> &spelled = {})
{
    const QString ascii = QStringLiteral("%1(value COLLATE \"C\")").arg(caseFunction);
    QString mapped = QStringLiteral("translate(%1, %2, %3)").arg(ascii, sqlQuote(from), sqlQuote(to));
    QString all = from;
    for (const auto &[letter, spelling] : spelled) {
        mapped = QStringLiteral("replace(%1, %2, %3)").arg(mapped, sqlQuote(letter), sqlQuote(spelling));
        all += letter;
    }
    return QStringLiteral("CASE WHEN octet_length(value) = length(value) OR value COLLATE \"C\" !~ %1 THEN %2 ELSE %3 END")
        .arg(sqlQuote(regexClass(all)), ascii, mapped);
}

QString functionStatement(const QString &signature, const QString &returns, const QString &language,
                          const QString &body)
{
    return QStringLiteral("CREATE OR REPLACE FUNCTION %1 RETURNS %2 LANGUAGE %3 IMMUTABLE PARALLEL SAFE AS "
                          "$caselore$%4$caselore$")
        .arg(signature, returns, language, body);
}

} // namespace

// Text literals are written as standard strings, where a backslash is itself: the
// server's default (standard_conforming_strings on).
QStringList serverFunctionStatements(const QString &schema)
{
    const CharacterMaps &m = characterMaps();
    const QString s = identifier(schema) + QLatin1Char('.');
    QStringList out;

    // Plain SQL bodies of one expression, so the planner inlines them and an index on
    // caselore_fold(column) matches the same expression in a query.
    out << functionStatement(s + QStringLiteral("caselore_fold(value text)"), QStringLiteral("text"),
                             QStringLiteral("sql"),
                             QStringLiteral("SELECT ") + characterMapExpression(QStringLiteral("lower"), m.foldFrom, m.foldTo));
    out << functionStatement(
        s + QStringLiteral("caselore_sort(value text)"), QStringLiteral("text"), QStringLiteral("sql"),
        QStringLiteral("SELECT ") + characterMapExpression(QStringLiteral("lower"), m.sortFrom, m.sortTo, m.sortSpelled));
    const QString upper = QStringLiteral("SELECT ") + characterMapExpression(QStringLiteral("upper"), m.upperFrom, m.upperTo);
    out << functionStatement(s + QStringLiteral("ucase(value text)"), QStringLiteral("text"), QStringLiteral("sql"),
                             upper);
    out << functionStatement(s + QStringLiteral("\"ucase$\"(value text)"), QStringLiteral("text"),
                             QStringLiteral("sql"), upper);

    // A start below 1 is an error, as it is for the program's own function. The error
    // comes from a function of the start itself: a constant argument would let the
    // planner raise it while folding a branch that no row reaches.
    out << functionStatement(s + QStringLiteral("caselore_instr_start(start integer)"), QStringLiteral("integer"),
                             QStringLiteral("plpgsql"),
                             QStringLiteral("BEGIN RAISE EXCEPTION 'instr: start must be 1 or more' "
                                            "USING ERRCODE = '22023'; END"));
    // Character positions; a null start or mode gives null before the start is checked,
    // a null text or sought text after it. Folding keeps every character in place, so
    // a position found in the folded texts is one in the texts.
    out << functionStatement(
        s + QStringLiteral("instr(start integer, value text, sought text, mode integer)"), QStringLiteral("integer"),
        QStringLiteral("sql"),
        QStringLiteral("SELECT CASE"
                       " WHEN start IS NULL OR mode IS NULL THEN NULL"
                       " WHEN start < 1 THEN %1caselore_instr_start(start)"
                       " WHEN value IS NULL OR sought IS NULL THEN NULL"
                       " WHEN start > length(value) + 1 THEN 0"
                       " WHEN mode <> 0 THEN coalesce(nullif(strpos(substr(%1caselore_fold(value), start),"
                       " %1caselore_fold(sought)), 0) + start - 1, 0)"
                       " ELSE coalesce(nullif(strpos(substr(value, start), sought), 0) + start - 1, 0) END")
            .arg(s));
    out << functionStatement(s + QStringLiteral("instr(start integer, value text, sought text)"),
                             QStringLiteral("integer"), QStringLiteral("sql"),
                             QStringLiteral("SELECT %1instr(start, value, sought, 0)").arg(s));
    out << functionStatement(s + QStringLiteral("instr(value text, sought text)"), QStringLiteral("integer"),
                             QStringLiteral("sql"), QStringLiteral("SELECT %1instr(1, value, sought, 0)").arg(s));

    // The distinct pairs of neighbouring characters of the folded text, for the index
    // that finds two-letter terms; null for a text shorter than two characters.
    out << functionStatement(s + QStringLiteral("caselore_bigrams(value text)"), QStringLiteral("text[]"),
                             QStringLiteral("sql"),
                             QStringLiteral("SELECT array_agg(DISTINCT substr(f, i, 2)) FROM (SELECT %1caselore_fold(value) AS f) "
                                            "AS folded, generate_series(1, length(f) - 1) AS i")
                                 .arg(s));

    // The distinct runs of three neighbouring characters of the folded text, blanks and
    // punctuation included, for the index that finds longer terms: a text holds a term
    // only if it holds every one of the term's own; null for a text shorter than three.
    out << functionStatement(s + QStringLiteral("caselore_trigrams(value text)"), QStringLiteral("text[]"),
                             QStringLiteral("sql"),
                             QStringLiteral("SELECT array_agg(DISTINCT substr(f, i, 3)) FROM (SELECT %1caselore_fold(value) AS f) "
                                            "AS folded, generate_series(1, length(f) - 2) AS i")
                                 .arg(s));
    // The trigrams of the folded text that start at the positions `at` (from 1).
    out << functionStatement(s + QStringLiteral("caselore_trigrams_at(value text, at integer[])"), QStringLiteral("text[]"),
                             QStringLiteral("sql"),
                             QStringLiteral("SELECT array_agg(substr(f, i, 3)) FROM (SELECT %1caselore_fold(value) AS f) "
                                            "AS folded, unnest(at) AS i")
                                 .arg(s));

    // Month/day/year with an optional time, or ISO text; the date part as ISO text.
    const QString sp = m.spaceClass;
    const QString iso = QStringLiteral(
        "^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})(?:[ T]([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?)?$");
    const QString mdy = QStringLiteral("^([0-9]{1,2})[/-]([0-9]{1,2})[/-]([0-9]{2}|[0-9]{4})(?:%1+([0-9]{1,2}):"
                                       "([0-9]{2})(?::([0-9]{2}))?(?:%1*([AaPp])[Mm])?)?$")
                            .arg(sp);
    out << functionStatement(
        s + QStringLiteral("datevalue(value text)"), QStringLiteral("text"), QStringLiteral("plpgsql"),
        QStringLiteral(
            "DECLARE t text; p text[]; y integer; mo integer; d integer; hh integer; mi integer; ss integer; "
            "ap text; BEGIN "
            "IF value IS NULL THEN RETURN NULL; END IF; "
            "t := regexp_replace(value, %1, '', 'g'); "
            "p := regexp_match(t, %2); "
            "IF p IS NOT NULL THEN "
            "y := p[1]::integer; mo := p[2]::integer; d := p[3]::integer; "
            "hh := coalesce(p[4]::integer, 0); mi := coalesce(p[5]::integer, 0); ss := coalesce(p[6]::integer, 0); "
            "ELSE "
            "p := regexp_match(t, %3); "
            "IF p IS NULL THEN RAISE EXCEPTION 'DateValue: not a date' USING ERRCODE = '22007'; END IF; "
            "mo := p[1]::integer; d := p[2]::integer; y := p[3]::integer; "
            "IF length(p[3]) = 2 THEN y := y + CASE WHEN y < 30 THEN 2000 ELSE 1900 END; END IF; "
            "hh := coalesce(p[4]::integer, 0); mi := coalesce(p[5]::integer, 0); ss := coalesce(p[6]::integer, 0); "
            "ap := upper(p[7]); "
            "IF ap IS NOT NULL THEN "
            "IF hh < 1 OR hh > 12 THEN RAISE EXCEPTION 'DateValue: not a date' USING ERRCODE = '22007'; END IF; "
            "IF ap = 'P' AND hh <> 12 THEN hh := hh + 12; END IF; "
            "IF ap = 'A' AND hh = 12 THEN hh := 0; END IF; "
            "END IF; "
            "END IF; "
            // Checked one after another: SQL does not promise to evaluate an OR from the
            // left, and make_date() must only see a month and year it accepts.
            "IF y < 1 OR mo < 1 OR mo > 12 OR d < 1 OR hh > 23 OR mi > 59 OR ss > 59 THEN "
            "RAISE EXCEPTION 'DateValue: not a date' USING ERRCODE = '22007'; END IF; "
            "IF d > extract(day FROM make_date(y, mo, 1) + interval '1 month' - interval '1 day') THEN "
            "RAISE EXCEPTION 'DateValue: not a date' USING ERRCODE = '22007'; END IF; "
            "RETURN lpad(y::text, 4, '0') || '-' || lpad(mo::text, 2, '0') || '-' || lpad(d::text, 2, '0'); "
            "END")
            .arg(sqlQuote(QStringLiteral("^%1+|%1+$").arg(sp)), sqlQuote(iso), sqlQuote(mdy)));
    return out;
}

QStringList substringIndexStatements(const QString &schema)
{
    const QString s = identifier(schema);
    // Searches far outnumber edits of the knowledge base: without a list of pending
    // entries every search reads only the index's own lists, and the planner's cost of
    // the index does not grow with rows written since the last vacuum. The trigrams of
    // words alone, as an earlier build indexed them, cannot tell common words in one
    // order from the same words anywhere in the text; that index goes.
    return {
        QStringLiteral("DROP INDEX IF EXISTS %1.%2").arg(s, QLatin1String(LegacyProblemWordIndex)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %2 ON %1.solutions USING gin (%1.caselore_trigrams(problem)) "
                       "WITH (fastupdate = off)")
            .arg(s, QLatin1String(ProblemTextIndex)),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %2 ON %1.solutions USING gin (%1.caselore_bigrams(problem)) "
                       "WITH (fastupdate = off)")
            .arg(s, QLatin1String(ProblemPairIndex)),
    };
}

void createSchemaWithFunctions(Connection &conn, const QString &schema)
{
    conn.exec(QStringLiteral("BEGIN"));
    try {
        conn.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS citext SCHEMA public"));
        conn.exec(QStringLiteral("CREATE SCHEMA %1").arg(quoteName(schema)));
        for (const QString &statement : serverFunctionStatements(schema))
            conn.exec(statement);
        conn.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        PQclear(PQexec(conn.handle(), "ROLLBACK"));
        throw;
    }
}

} // namespace caselore::pg
