/*
 * Finds keywords in SQL text and cuts or rewrites statements at those places, without a full
 * parser. findTopLevel() is the base: it steps over quoted parts with skipQuoted() and counts
 * parentheses, so the other functions see only the outer statement's keywords. splitSelect() cuts
 * a plain one-table SELECT and leaves simple false for forms it does not handle.
 * translateCrossFile() first qualifies names followed by IN and a file, then rewrites SELECT ...
 * INTO, so the second step already sees the schema names.
 */
#include "sql_text.h"

#include <QRegularExpression>

namespace caselore::sqltext {

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Skips a quoted part starting at i; returns the index after it.
int skipQuoted(const QString &sql, int i)
{
    const QChar open = sql[i];
    const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
    ++i;
    while (i < sql.size()) {
        if (sql[i] == close) {
            // A doubled quote stands for one quote inside the text, so 'it''s' is skipped as one
            // part. Brackets have no such doubling: the first ] ends the name.
            if (close != QLatin1Char(']') && i + 1 < sql.size() && sql[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    // An unclosed quote takes in the rest of the text, so no keyword is found after it.
    return i;
}

// Any run of white space may stand between the words, and the last one must not run on into a word
// character, so INTO is not found in INTOX. The character before i is the caller's to check; end
// is written only on a match.
bool matchesAt(const QString &sql, int i, const QStringList &words, int *end)
{
    int p = i;
    for (int w = 0; w < words.size(); ++w) {
        if (w > 0) {
            if (p >= sql.size() || !sql[p].isSpace())
                return false;
            while (p < sql.size() && sql[p].isSpace())
                ++p;
        }
        const QString &word = words[w];
        if (sql.mid(p, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return false;
        p += word.size();
    }
    if (p < sql.size() && isWordChar(sql[p]))
        return false;
    *end = p;
    return true;
}

} // namespace

int findTopLevel(const QString &sql, const QString &keywords, int from)
{
    const QStringList words = keywords.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int depth = 0;
    // The scan starts at 0 even when `from` is later, because quoting and depth at that point
    // depend on all the text before it; `from` only limits where a match may be reported.
    int i = 0;
    while (i < sql.size()) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            i = skipQuoted(sql, i);
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (depth == 0 && i >= from && (i == 0 || !isWordChar(sql[i - 1]))) {
            int end = 0;
            if (matchesAt(sql, i, words, &end))
                return i;
        }
        ++i;
    }
    return -1;
}

QString unquoteName(const QString &raw)
{
    const QString name = raw.trimmed();
    if (name.size() >= 2
        && ((name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
            || (name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            || (name.startsWith(QLatin1Char('`')) && name.endsWith(QLatin1Char('`')))))
        return name.mid(1, name.size() - 2);
    return name;
}

SelectParts splitSelect(const QString &sqlIn)
{
    SelectParts parts;
    QString sql = sqlIn.trimmed();
    while (sql.endsWith(QLatin1Char(';')))
        sql.chop(1);
    if (findTopLevel(sql, QStringLiteral("SELECT")) != 0)
        return parts;
    const int from = findTopLevel(sql, QStringLiteral("FROM"));
    if (from < 0)
        return parts;
    for (const char *kw : {"DISTINCT", "GROUP BY", "HAVING", "UNION", "JOIN", "LIMIT", "INTO", "DISTINCTROW"}) {
        if (findTopLevel(sql, QString::fromLatin1(kw)) >= 0)
            return parts;
    }
    // In "SELECT Name FROM Emp" FROM is at 12, so mid(6, 6) gives " Name ", trimmed to "Name"; 6
    // is the length of SELECT. The returns below can leave columns filled, so callers must test
    // simple first.
    parts.columns = sql.mid(6, from - 6).trimmed();
    const int where = findTopLevel(sql, QStringLiteral("WHERE"), from);
    const int order = findTopLevel(sql, QStringLiteral("ORDER BY"), from);
    const int fromEnd = where >= 0 ? where : (order >= 0 ? order : sql.size());
    const QString table = sql.mid(from + 4, fromEnd - from - 4).trimmed();
    // A list of tables, an alias or a schema-qualified name fails this pattern, which keeps the
    // statement from counting as simple.
    static const QRegularExpression singleName(QStringLiteral(R"(^(\[[^\]]+\]|"[^"]+"|`[^`]+`|[A-Za-z_][\w$]*)$)"));
    if (!singleName.match(table).hasMatch())
        return parts;
    static const QRegularExpression plainColumn(
        QStringLiteral(R"(^\s*((\[[^\]]+\]|[A-Za-z_][\w$]*)\.)?(\*|\[[^\]]+\]|[A-Za-z_][\w$]*)\s*$)"));
    // The split does not know brackets: [a,b] falls into two pieces that do not match, so the
    // statement is not simple.
    for (const QString &col : parts.columns.split(QLatin1Char(','))) {
        if (!plainColumn.match(col).hasMatch())
            return parts;
    }
    parts.table = unquoteName(table);
    if (where >= 0)
        parts.where = sql.mid(where + 5, (order >= 0 ? order : sql.size()) - where - 5).trimmed();
    // Sections 0 and 1 are ORDER and BY, whatever white space parts them; "ORDER BY Name DESC"
    // leaves "Name DESC".
    if (order >= 0)
        parts.orderBy = sql.mid(order).section(QRegularExpression(QStringLiteral(R"(\s+)")), 2).trimmed();
    parts.simple = true;
    return parts;
}

CrossFile translateCrossFile(const QString &sqlIn, const std::function<QString(const QString &file)> &schemaFor)
{
    CrossFile out;
    QString sql = sqlIn;
    // `<name> IN '<file>'`: qualify the name with an attached schema.
    static const QRegularExpression inFile(
        QStringLiteral(R"((\[[^\]]+\]|[A-Za-z_][\w$]*)\s+IN\s+'((?:[^']|'')*)')"),
        QRegularExpression::CaseInsensitiveOption);
    int searchFrom = 0;
    // Each pass handles one IN: "SELECT * FROM Calls IN 'b.db'" becomes "SELECT * FROM ext0.Calls"
    // by default.
    while (true) {
        const int inPos = findTopLevel(sql, QStringLiteral("IN"), searchFrom);
        if (inPos < 0)
            break;
        // find the name just before IN
        int nameEnd = inPos;
        while (nameEnd > 0 && sql[nameEnd - 1].isSpace())
            --nameEnd;
        int nameStart = nameEnd;
        if (nameStart > 0 && sql[nameStart - 1] == QLatin1Char(']')) {
            nameStart = sql.lastIndexOf(QLatin1Char('['), nameStart - 1);
        } else {
            while (nameStart > 0 && isWordChar(sql[nameStart - 1]))
                --nameStart;
        }
        auto match = inFile.match(sql, nameStart, QRegularExpression::NormalMatch,
                                  QRegularExpression::AnchorAtOffsetMatchOption);
        // An ordinary list such as x IN (1, 2) has no quoted file and is stepped over; nameStart
        // is -1 when a ] has no [ before it.
        if (nameStart < 0 || !match.hasMatch()) {
            searchFrom = inPos + 2;
            continue;
        }
        const QString file = match.captured(2).replace(QStringLiteral("''"), QStringLiteral("'"));
        // The size is taken before the file is added, so numbering starts at ext0. A file named
        // twice is listed twice, and by default gets two schema names.
        const QString schema = schemaFor ? schemaFor(file) : QStringLiteral("ext%1").arg(out.files.size());
        out.files << file;
        const QString replacement = schema + QLatin1Char('.') + match.captured(1);
        sql.replace(match.capturedStart(), match.capturedLength(), replacement);
        // Positions have shifted with the new text, so the search goes on right after the
        // replacement.
        searchFrom = match.capturedStart() + replacement.size();
    }
    // SELECT <cols> INTO <new> FROM <rest>
    const int into = findTopLevel(sql, QStringLiteral("INTO"));
    if (findTopLevel(sql, QStringLiteral("SELECT")) == 0 && into > 0) {
        const int from = findTopLevel(sql, QStringLiteral("FROM"), into);
        if (from > into) {
            const QString cols = sql.mid(6, into - 6).trimmed();
            const QString target = sql.mid(into + 4, from - into - 4).trimmed();
            const QString rest = sql.mid(from);
            out.createdTable = unquoteName(target);
            static const QRegularExpression src(QStringLiteral(R"(^FROM\s+(?:(\w+)\.)?(\[[^\]]+\]|[A-Za-z_][\w$]*))"),
                                                QRegularExpression::CaseInsensitiveOption);
            if (auto m = src.match(rest); m.hasMatch()) {
                out.sourceSchema = m.captured(1).isEmpty() ? QStringLiteral("main") : m.captured(1);
                out.sourceTable = unquoteName(m.captured(2));
            }
            // One arg() call fills all three places in a single pass, so a %1 inside the columns
            // or the rest, as in LIKE '%1', is not taken for a placeholder.
            sql = QStringLiteral("CREATE TABLE main.[%1] AS SELECT %2 %3").arg(out.createdTable, cols, rest);
        }
    }
    out.sql = sql;
    return out;
}

} // namespace caselore::sqltext
