/*
 * Turns SQLite-flavoured statements into ones a PostgreSQL server accepts, without building a
 * syntax tree. A statement is cut into tokens, blanks included, and one left-to-right pass
 * rewrites tokens in place by looking at their neighbours; then the pieces are joined again. The
 * pass never inserts or removes tokens: a rule empties one or hangs text before or after it, which
 * keeps saved positions valid. ORDER BY lists are only noted in that pass and finished after it.
 * Adding the key column to CREATE TABLE works separately, on the raw text.
 */
#include "dialect.h"

#include <QRegularExpression>

#include <optional>
#include <vector>

namespace caselore::pg {

namespace {

// Rules compare text to find brackets, commas and keywords, so an addition that must not disturb
// those comparisons goes in prefix or suffix instead.
struct Token {
    enum Kind { Space, Word, Name, Text, Param, Other };
    Kind kind;
    QString text;
    int param = 0;
    QString prefix; // written before the token (the text of a parameter follows its number)
    QString raw;    // a quoted name as written
    QString suffix; // written after the token
};

bool isWordStart(QChar c)
{
    // A digit does not start a word, so the number 12 becomes two Other tokens, 1 and 2. They are
    // rejoined unchanged, but a number is not an operand for the rules below.
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    // The $ counts inside a word so that ucase$ arrives as one token.
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

std::vector<Token> tokenize(const QString &sql)
{
    std::vector<Token> out;
    int next = 1; // a bare ? takes the number after the highest so far, as SQLite does
    int i = 0;
    const int n = int(sql.size());
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            int j = i;
            while (j < n && sql[j].isSpace())
                ++j;
            out.push_back({Token::Space, sql.mid(i, j - i)});
            i = j;
        } else if (c == QLatin1Char('\'')) {
            // The literal is kept whole, so a ? or a keyword inside it is not rewritten. A doubled
            // quote is skipped as a pair: 'it''s' is one token. Without a closing quote j stops at
            // n, mid() gives what is left and the outer loop ends.
            int j = i + 1;
            while (j < n) {
                if (sql[j] == QLatin1Char('\'')) {
                    if (j + 1 < n && sql[j + 1] == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out.push_back({Token::Text, sql.mid(i, j + 1 - i)});
            i = j + 1;
        } else if (c == QLatin1Char('[') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // An opening [ closes with ], the other two with themselves. Only those two can hold
            // their own quote by doubling it, and the pair adds one character to the name.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            QString name;
            int j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && sql[j + 1] == close) {
                        name += close;
                        j += 2;
                        continue;
                    }
                    break;
                }
                name += sql[j++];
            }
            // The text takes the lower-case quoted form, while raw keeps the case for collation(),
            // the one rule that needs it.
            out.push_back({Token::Name, quoteName(name), 0, QString(), name});
            i = j + 1;
        } else if (c == QLatin1Char('?')) {
            int j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            // Example: ?, ?5, ?, ?2 get the numbers 1, 5, 6 and 2. The max() below keeps a later
            // low number from moving the count back, so next is still 7.
            const int number = j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : next;
            next = std::max(next, number + 1);
            out.push_back({Token::Param, QString(), number});
            i = j;
        } else if (isWordStart(c)) {
            int j = i;
            while (j < n && isWordChar(sql[j]))
                ++j;
            out.push_back({Token::Word, sql.mid(i, j - i)});
            i = j;
        } else {
            // two-character operators stay one token so an operand test can see them
            static const QStringList pairs{QStringLiteral("||"), QStringLiteral("<>"), QStringLiteral("<="),
                                           QStringLiteral(">="), QStringLiteral("!="), QStringLiteral("==")};
            const QString two = sql.mid(i, 2);
            if (pairs.contains(two)) {
                // == is stored as =, the spelling isComparison() knows.
                out.push_back({Token::Other, two == QLatin1String("==") ? QStringLiteral("=") : two});
                i += 2;
            } else {
                out.push_back({Token::Other, QString(c)});
                ++i;
            }
        }
    }
    return out;
}

bool isWord(const Token &t, const char *word)
{
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool isComparison(const Token &t)
{
    static const QStringList ops{QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"), QStringLiteral(">"),
                                 QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("!=")};
    return t.kind == Token::Other && ops.contains(t.text);
}

bool isOperand(const Token &t)
{
    return t.kind == Token::Word || t.kind == Token::Name || t.kind == Token::Text || t.kind == Token::Param;
}

// Gives the bare lower-case name that ColumnsOf takes. A Name is already lower case inside its
// quotes, so only the outer quotes go and doubled ones become single; a word is lowered here.
QString unquoted(const Token &t)
{
    if (t.kind == Token::Name)
        return t.text.mid(1, t.text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return t.text.toLower();
}

// A table named in a FROM clause and the name its columns are qualified with.
struct TableRef {
    // Schema and table are bare lower-case names, the schema empty when none was written; the
    // qualifier is already quoted and can go straight into the SQL.
    QString schema;
    QString table;
    QString qualifier;
};

// Holds one statement and is good for one run, because run() rewrites the tokens it reads. The
// positions its rules take count only the tokens that are not blanks, so the neighbours of k are k
// - 1 and k + 1 whatever spacing lies between.
class Translator {
public:
    Translator(std::vector<Token> tokens, const QString &ownSchema, const ColumnsOf &columnsOf)
        : m_tokens(std::move(tokens)), m_schema(ownSchema), m_columnsOf(columnsOf)
    {
        for (size_t i = 0; i < m_tokens.size(); ++i)
            if (m_tokens[i].kind != Token::Space)
                m_solid.push_back(i);
    }

    Translated run()
    {
        for (size_t k = 0; k < m_solid.size(); ++k)
            step(k);
        // after the other rewrites, which look at the terms as written
        for (size_t k : m_orderBy)
            nullsFirst(k);
        Translated out;
        for (const Token &t : m_tokens) {
            out.sql += t.prefix;
            if (t.kind == Token::Param) {
                out.sql += QStringLiteral("$%1").arg(t.param) + t.text;
                out.parameterCount = std::max(out.parameterCount, t.param);
            } else {
                out.sql += t.text;
            }
            out.sql += t.suffix;
        }
        return out;
    }

private:
    // Not range-checked, so a position that may lie past the end needs has() first.
    Token &at(size_t k) { return m_tokens[m_solid[k]]; }
    bool has(size_t k) const { return k < m_solid.size(); }
    // Empties a token but leaves it in place. As Other with no text it matches no keyword or
    // operand test, so nothing happens when step() reaches it later; its prefix and suffix would
    // still be written.
    void drop(size_t k)
    {
        at(k).text.clear();
        at(k).kind = Token::Other;
    }

    // A rule fires on its leading word and may alter tokens on both sides of it. Tokens ahead are
    // still unvisited, so expandStar() and insertColumns() hand main to m_columnsOf as written,
    // before its own step turns it into m_schema.
    void step(size_t k)
    {
        Token &t = at(k);
        if (t.kind == Token::Word) {
            if (isWord(t, "ucase$"))
                t.text = QStringLiteral("ucase");
            else if (isWord(t, "ifnull"))
                t.text = QStringLiteral("coalesce");
            else if (isWord(t, "group_concat"))
                groupConcat(k);
            else if (isWord(t, "LIKE"))
                t.text = QStringLiteral("ILIKE");
            else if (isWord(t, "main") && has(k + 1) && at(k + 1).text == QLatin1String(".") && !m_schema.isEmpty())
                t.text = quoteName(m_schema);
            else if (isWord(t, "TEXT") && has(k + 2) && isWord(at(k + 1), "COLLATE") && isWord(at(k + 2), "NOCASE")) {
                // Both words after TEXT are dropped here, so collation() is not called for them
                // when their turn comes.
                t.text = QStringLiteral("citext");
                drop(k + 1);
                drop(k + 2);
            } else if (isWord(t, "IS"))
                comparisonWithParameter(k);
            else if (isWord(t, "COLLATE") && has(k + 1))
                collation(k);
            else if (isWord(t, "SELECT"))
                expandStar(k);
            else if (isWord(t, "INSERT") && has(k + 2) && isWord(at(k + 1), "INTO"))
                insertColumns(k + 2);
            else if ((isWord(t, "FROM") || isWord(t, "JOIN")) && has(k + 2) && at(k + 1).text == QLatin1String("(")
                     && isWord(at(k + 2), "SELECT"))
                aliasSubquery(k + 1);
            else if (isWord(t, "ORDER") && has(k + 1) && isWord(at(k + 1), "BY"))
                m_orderBy.push_back(k + 2);
        }
    }

    // SQLite reads from a subquery without a name; the server wants one.
    void aliasSubquery(size_t open)
    {
        // The depth returns to 0 at the bracket that closes the subquery. A word or quoted name
        // after it, AS included, counts as an alias unless it is one of the clause words below:
        // FROM (SELECT a FROM t) WHERE gets the name, FROM (SELECT a FROM t) x does not.
        int depth = 0;
        for (size_t j = open; has(j); ++j) {
            if (at(j).text == QLatin1String("("))
                ++depth;
            else if (at(j).text == QLatin1String(")") && --depth == 0) {
                static const char *follow[] = {"WHERE", "ORDER", "GROUP", "LIMIT", "UNION", "JOIN", "INNER",
                                               "LEFT", "CROSS", "ON", "HAVING"};
                bool named = has(j + 1) && (at(j + 1).kind == Token::Word || at(j + 1).kind == Token::Name);
                for (const char *w : follow)
                    named = named && !isWord(at(j + 1), w);
                // The alias goes in suffix so that the token's text is still ) for rules that
                // count brackets later.
                if (!named)
                    at(j).suffix += QStringLiteral(" AS caselore_subquery");
                return;
            }
        }
    }

    // group_concat(x) joins with commas; the server's string_agg needs the separator.
    void groupConcat(size_t k)
    {
        if (!has(k + 1) || at(k + 1).text != QLatin1String("("))
            return;
        at(k).text = QStringLiteral("string_agg");
        // Only a comma at depth 1 parts the function's own arguments: group_concat(max(a, b)) has
        // none and becomes string_agg(max(a, b)::text, ','). With a separator given, the arguments
        // stay as written.
        int depth = 0;
        bool separator = false;
        for (size_t j = k + 1; has(j); ++j) {
            const QString &text = at(j).text;
            if (text == QLatin1String("("))
                ++depth;
            else if (text == QLatin1String(")") && --depth == 0) {
                if (!separator)
                    at(j).prefix = QStringLiteral("::text, ','");
                return;
            } else if (text == QLatin1String(",") && depth == 1)
                separator = true;
        }
    }

    // x IS ? / x IS NOT ?: SQLite's IS compares nulls as equal values.
    void comparisonWithParameter(size_t k)
    {
        // Only a parameter is handled; IS NULL and IS NOT NULL return below unchanged. a IS NOT ?
        // becomes a IS DISTINCT FROM $1, the dropped NOT being part of the new operator.
        size_t p = k + 1;
        const bool negated = has(p) && isWord(at(p), "NOT");
        if (negated)
            ++p;
        if (!has(p) || at(p).kind != Token::Param)
            return;
        at(k).text = negated ? QStringLiteral("IS DISTINCT FROM") : QStringLiteral("IS NOT DISTINCT FROM");
        if (negated)
            drop(k + 1);
        // t.a IS ? COLLATE BINARY becomes t.a::text IS NOT DISTINCT FROM $1::text. Dropping both
        // words keeps collation() from acting on them as well. If the token before IS is no
        // operand, such as a closing bracket, they are left for collation() to turn into COLLATE
        // "C".
        if (has(p + 2) && isWord(at(p + 1), "COLLATE") && isWord(at(p + 2), "BINARY") && k > 0 && isOperand(at(k - 1))) {
            // exact: a case-insensitive column compares as plain text
            at(k - 1).text += QStringLiteral("::text");
            at(p).text += QStringLiteral("::text");
            drop(p + 1);
            drop(p + 2);
        }
    }

    // A quoted collation keeps its name and case, BINARY becomes the byte-order collation "C", and
    // NOCASE is removed, its effect moving into the operands or the column's type. Other bare
    // names pass through unchanged.
    void collation(size_t k)
    {
        Token &name = at(k + 1);
        if (name.kind == Token::Name) { // a collation's name keeps its case
            name.text = QLatin1Char('"') + QString(name.raw).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        } else if (isWord(name, "BINARY")) {
            at(k).text = QStringLiteral("COLLATE");
            name.kind = Token::Name;
            name.text = QStringLiteral("\"C\"");
        } else if (isWord(name, "NOCASE")) {
            // a = b COLLATE NOCASE: both sides folded
            if (k >= 3 && isOperand(at(k - 1)) && isComparison(at(k - 2)) && isOperand(at(k - 3))) {
                // a = ? COLLATE NOCASE becomes caselore_fold(a) = caselore_fold($1). The test for
                // k >= 3 comes first because the unsigned positions would otherwise wrap round.
                for (size_t side : {k - 1, k - 3}) {
                    at(side).prefix += QStringLiteral("caselore_fold(");
                    at(side).text += QLatin1Char(')');
                }
            }
            else {
                // a column declared case-insensitive: its text type becomes citext
                for (size_t j = k; j-- > 0;) {
                    // A comma or opening bracket marks where the column's declaration starts, so
                    // the TEXT of the column before is not touched. name TEXT NOT NULL COLLATE
                    // NOCASE walks back over NULL and NOT and ends as name citext NOT NULL.
                    if (at(j).text == QLatin1String(",") || at(j).text == QLatin1String("("))
                        break;
                    if (isWord(at(j), "TEXT")) {
                        at(j).text = QStringLiteral("citext");
                        break;
                    }
                }
            }
            drop(k);
            drop(k + 1);
        }
    }

    // Whether the ordering term from k to j is the key column alone (rowid or
    // table.rowid, going up or down).
    bool isKeyTerm(size_t k, size_t j)
    {
        // Dropped tokens have no text and are passed over. Once a trailing ASC or DESC is taken
        // off, one word (rowid) or three (t, the dot, rowid) must be left; rowid + 1 does not end
        // in rowid and is an ordinary term.
        std::vector<size_t> words;
        for (size_t i = k; i <= j; ++i)
            if (at(i).kind != Token::Space && !at(i).text.isEmpty())
                words.push_back(i);
        if (!words.empty() && (isWord(at(words.back()), "ASC") || isWord(at(words.back()), "DESC")))
            words.pop_back();
        if (words.empty() || !isWord(at(words.back()), "rowid"))
            return false;
        return words.size() == 1
               || (words.size() == 3 && at(words[1]).text == QLatin1String(".")
                   && (at(words[0]).kind == Token::Word || at(words[0]).kind == Token::Name));
    }

    // SQLite sorts empty values first going up and last going down; the server the
    // other way round unless told. The key column is never empty and goes as it
    // stands, so that its own index gives the order.
    void nullsFirst(size_t k)
    {
        // Here k moves to the start of each term and last trails at the latest token with text.
        // ORDER BY a DESC, f(b, c), rowid LIMIT 5 becomes a DESC NULLS LAST, f(b, c) NULLS FIRST,
        // rowid LIMIT 5: the comma within f is at depth 1 and parts no terms.
        int depth = 0;
        size_t last = k;
        auto endTerm = [&](size_t j) {
            // When j < k, nothing follows the last comma and there is no term to end.
            if (j < k || isKeyTerm(k, j))
                return;
            // A term that states its own NULLS order keeps it.
            for (size_t i = k; i <= j; ++i)
                if (isWord(at(i), "NULLS"))
                    return;
            at(j).text += isWord(at(j), "DESC") ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
        };
        for (size_t j = k; has(j); ++j) {
            const Token &t = at(j);
            if (t.text == QLatin1String("(")) {
                ++depth;
            } else if (t.text == QLatin1String(")")) {
                // A closing bracket at depth 0 belongs to whatever encloses this list, such as a
                // subquery, so the list ends before it.
                if (depth-- == 0)
                    break;
            } else if (depth == 0 && t.text == QLatin1String(",")) {
                endTerm(j - 1);
                k = j + 1;
                continue;
            } else if (depth == 0 && (isWord(t, "LIMIT") || isWord(t, "OFFSET") || isWord(t, "UNION") || t.text == QLatin1String(";"))) {
                break;
            }
            if (!t.text.isEmpty())
                last = j;
        }
        endTerm(last);
    }

    std::vector<TableRef> fromTables(size_t k)
    {
        // A table is expected at the start and after JOIN or a comma. Once one is taken the flag
        // goes false, so join words and condition terms are passed over. Bracketed parts are
        // skipped whole, and a closing bracket at depth 0 ends the query this FROM belongs to.
        std::vector<TableRef> refs;
        static const char *ends[] = {"WHERE", "ORDER", "GROUP", "LIMIT", "HAVING", "UNION", "ON", "USING"};
        bool expectTable = true;
        int depth = 0;
        for (; has(k); ++k) {
            const Token &t = at(k);
            if (t.text == QLatin1String("("))
                ++depth;
            if (t.text == QLatin1String(")")) {
                if (depth == 0)
                    break;
                --depth;
            }
            if (depth > 0)
                continue;
            if (isWord(t, "JOIN") || t.text == QLatin1String(",")) {
                expectTable = true;
                continue;
            }
            bool end = false;
            for (const char *e : ends)
                end = end || isWord(t, e);
            if (end) {
                // ON and USING only suspend the search, because another JOIN may follow; the other
                // words end the table list.
                if (!isWord(t, "ON") && !isWord(t, "USING"))
                    break;
                expectTable = false;
                continue;
            }
            if (!expectTable || (t.kind != Token::Word && t.kind != Token::Name))
                continue;
            TableRef ref;
            ref.table = unquoted(t);
            // With a dot next, the name just read was the schema, and k moves on to the table.
            if (has(k + 2) && at(k + 1).text == QLatin1String(".")) {
                ref.schema = ref.table;
                ref.table = unquoted(at(k + 2));
                k += 2;
            }
            ref.qualifier = ref.schema.isEmpty() ? quoteName(ref.table) : quoteName(ref.schema) + QLatin1Char('.') + quoteName(ref.table);
            size_t a = k + 1;
            if (has(a) && isWord(at(a), "AS"))
                ++a;
            static const char *notAlias[] = {"INNER", "LEFT", "RIGHT", "CROSS", "JOIN", "WHERE", "ORDER", "GROUP",
                                             "LIMIT", "ON", "UNION", "HAVING", "NATURAL", "OUTER"};
            if (has(a) && (at(a).kind == Token::Word || at(a).kind == Token::Name)) {
                // A word after the table is its alias unless it opens a join or the next clause:
                // FROM cases c gives the qualifier "c", while FROM cases WHERE keeps "cases".
                bool keyword = false;
                for (const char *w : notAlias)
                    keyword = keyword || isWord(at(a), w);
                if (!keyword) {
                    ref.qualifier = at(a).kind == Token::Name ? at(a).text : quoteName(at(a).text);
                    k = a;
                }
            }
            refs.push_back(ref);
            expectTable = false;
        }
        return refs;
    }

    // INSERT INTO t SELECT ...: SQLite fills the declared columns in order, and the
    // row id is none of them. A server table's key column is, and one added later
    // (ALTER TABLE ADD COLUMN) comes after it: name the columns, so the values go
    // where SQLite puts them and never into the key.
    void insertColumns(size_t k)
    {
        if (!m_columnsOf || !has(k) || (at(k).kind != Token::Word && at(k).kind != Token::Name))
            return;
        QString schema;
        QString table = unquoted(at(k));
        size_t last = k;
        if (has(k + 2) && at(k + 1).text == QLatin1String(".")) {
            schema = table;
            table = unquoted(at(k + 2));
            last = k + 2;
        }
        if (!has(last + 1) || !isWord(at(last + 1), "SELECT"))
            return; // a column list of its own, or VALUES
        const QStringList names = m_columnsOf(schema, table);
        if (names.isEmpty())
            return; // unknown: the server reports it
        QStringList columns;
        for (const QString &c : names)
            columns << quoteName(c);
        // The list is written after the table name: INSERT INTO t SELECT becomes INSERT INTO t
        // ("a", "b") SELECT. A star in that SELECT is expanded later, in its own step.
        at(last).suffix += QStringLiteral(" (") + columns.join(u", ") + QLatin1Char(')');
    }

    void expandStar(size_t k)
    {
        size_t s = k + 1;
        if (has(s) && (isWord(at(s), "DISTINCT") || isWord(at(s), "ALL")))
            ++s;
        // Only a star directly before FROM is expanded; SELECT *, a and count(*) stay as they are.
        if (!has(s + 1) || at(s).text != QLatin1String("*") || !isWord(at(s + 1), "FROM") || !m_columnsOf)
            return;
        const std::vector<TableRef> refs = fromTables(s + 2);
        if (refs.empty())
            return;
        QStringList columns;
        for (const TableRef &ref : refs) {
            // Expansion is all or nothing: one table without known columns returns before the
            // star's text is changed.
            const QStringList names = m_columnsOf(ref.schema, ref.table);
            if (names.isEmpty())
                return; // unknown: the server reports it
            // One table needs only bare names. With several, each column gets its qualifier, as
            // two tables may share a name: FROM a x JOIN b, both with an id, gives "x"."id",
            // "b"."id".
            for (const QString &c : names)
                columns << (refs.size() == 1 ? quoteName(c) : ref.qualifier + QLatin1Char('.') + quoteName(c));
        }
        at(s).text = columns.join(u", ");
    }

    std::vector<Token> m_tokens;
    std::vector<size_t> m_solid; // positions of the tokens that are not blanks
    std::vector<size_t> m_orderBy; // where each ORDER BY list starts
    QString m_schema;
    // A reference, not a copy: the caller's function must live until run() returns. translate()
    // builds and runs the object in one expression, so this holds there.
    const ColumnsOf &m_columnsOf;
};

} // namespace

// Takes a bare name. One that is already quoted would be quoted again: "a" would come out as
// """a""".
QString quoteName(const QString &name)
{
    QString lower = name.toLower();
    lower.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + lower + QLatin1Char('"');
}

QString withKeyColumn(const QString &createTable)
{
    // This pattern finds ) AS SELECT, or an AS before any bracket as in CREATE TABLE t AS. The
    // next one finds a rowid straight after an opening bracket or comma, and the blank it demands
    // after the name keeps rowid_old from matching.
    static const QRegularExpression asSelect(QStringLiteral(R"(\)\s*AS\s+SELECT\b|^\s*CREATE\s+TABLE\s+[^(]*\bAS\b)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ownKey(QStringLiteral(R"([(,]\s*["\[`]?rowid["\]`]?\s)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const int close = int(createTable.lastIndexOf(QLatin1Char(')')));
    // Without a closing bracket there is no column list to extend.
    if (close < 0 || asSelect.match(createTable).hasMatch() || ownKey.match(createTable).hasMatch())
        return createTable;
    // A table with a primary key of its own keeps it; the key column is then unique.
    const bool ownPrimaryKey = createTable.contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive);
    // The column goes before the last closing bracket, and what follows the bracket stays. CREATE
    // TABLE t (a TEXT) becomes CREATE TABLE t (a TEXT, rowid bigint GENERATED BY DEFAULT AS
    // IDENTITY PRIMARY KEY). BY DEFAULT lets an INSERT give its own rowid.
    return createTable.left(close) + QStringLiteral(", rowid bigint GENERATED BY DEFAULT AS IDENTITY ")
        + (ownPrimaryKey ? QStringLiteral("NOT NULL UNIQUE") : QStringLiteral("PRIMARY KEY")) + createTable.mid(close);
}

Translated translate(const QString &sql, const QString &ownSchema, const ColumnsOf &columnsOf)
{
    return Translator(tokenize(sql), ownSchema, columnsOf).run();
}

} // namespace caselore::pg
