// The translation of the program's SQL into the server's dialect, and the server's
// error codes as engine numbers.

#include "data/engine_error.h"
#include "data/postgres/dialect.h"

#include <QtTest>

using namespace caselore;

// Checks three text functions against tables of examples, with no server involved. Qt Test runs a
// slot once for each row added by the slot of the same name ending in _data, and QFETCH reads that
// row's columns by name. pg::translate gets a statement, a schema name and a column lookup and
// gives back SQL with a parameter count; pg::withKeyColumn adds a rowid column to a CREATE TABLE;
// engineNumberForSqlstate turns a code into a number. SQL is compared character for character, so
// spacing belongs to the expected result.
class PgDialectTest : public QObject {
    Q_OBJECT

private slots:
    void translate_data();
    void translate();
    void keyColumn_data();
    void keyColumn();
    void errorNumbers_data();
    void errorNumbers();
};

void PgDialectTest::translate_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("parameters");
    QTest::newRow("marks numbered") << "SELECT a FROM t WHERE b = ? AND c = ?" << "SELECT a FROM t WHERE b = $1 AND c = $2" << 2;
    // A bare mark takes the number after the highest one so far, as SQLite counts: after ?3 it
    // becomes $4. The expected count is that highest number, 4, although the statement holds two
    // marks.
    QTest::newRow("numbered marks kept") << "SELECT a FROM t WHERE b > ?3 AND c = ?" << "SELECT a FROM t WHERE b > $3 AND c = $4" << 4;
    QTest::newRow("mark inside a text stays") << "SELECT '?' FROM t WHERE a = ?" << "SELECT '?' FROM t WHERE a = $1" << 1;
    // PostgreSQL lowers unquoted names but takes quoted ones as written, so a quoted name must be
    // lowered here to meet the same table; unquoted Employees in the next row can stay.
    QTest::newRow("brackets lower case") << "SELECT [Primary Phone] FROM [Problem Types]"
                                         << "SELECT \"primary phone\" FROM \"problem types\"" << 0;
    QTest::newRow("double quotes lower case") << "SELECT \"Name\" FROM Employees" << "SELECT \"name\" FROM Employees" << 0;
    QTest::newRow("quote inside a name") << "SELECT [a\"b] FROM t" << "SELECT \"a\"\"b\" FROM t" << 0;
    QTest::newRow("apostrophes doubled stay") << "SELECT * FROM x WHERE n = 'O''Neil'" << "SELECT * FROM x WHERE n = 'O''Neil'" << 0;
    // The server's IS takes keywords such as NULL, not a parameter. IS NOT DISTINCT FROM is the
    // equality that also holds between two nulls; its negation drops the NOT, hence the two
    // expected spaces in the next row.
    QTest::newRow("is parameter") << "UPDATE t SET a = ? WHERE b IS ?" << "UPDATE t SET a = $1 WHERE b IS NOT DISTINCT FROM $2" << 2;
    QTest::newRow("is not parameter") << "SELECT a FROM t WHERE b IS NOT ?" << "SELECT a FROM t WHERE b IS DISTINCT FROM  $1" << 1;
    QTest::newRow("is null unchanged") << "SELECT a FROM t WHERE b IS NULL" << "SELECT a FROM t WHERE b IS NULL" << 0;
    // After a comparison, COLLATE BINARY becomes a cast of both sides to text, which makes the
    // comparison case-sensitive even when the column is citext. The removed words leave two spaces
    // at the end.
    QTest::newRow("exact comparison") << "UPDATE t SET a = ? WHERE rowid = ? AND [Name] IS ? COLLATE BINARY"
                                      << "UPDATE t SET a = $1 WHERE rowid = $2 AND \"name\"::text IS NOT DISTINCT FROM $3::text  "
                                      << 3;
    QTest::newRow("binary collation") << "SELECT a FROM t ORDER BY a COLLATE BINARY" << "SELECT a FROM t ORDER BY a COLLATE \"C\" NULLS FIRST" << 0;
    QTest::newRow("named collation keeps case") << "SELECT (f(x) COLLATE \"C\") FROM t" << "SELECT (f(x) COLLATE \"C\") FROM t" << 0;
    QTest::newRow("nocase comparison folds both")
        << "SELECT count(*) FROM t WHERE name = ? COLLATE NOCASE"
        << "SELECT count(*) FROM t WHERE caselore_fold(name) = caselore_fold($1)  " << 1;
    // A column's collation becomes its type, so later comparisons ignore case without being
    // rewritten; column b keeps TEXT.
    QTest::newRow("nocase column is citext") << "CREATE TABLE t (a TEXT COLLATE NOCASE, b TEXT)"
                                             << "CREATE TABLE t (a citext  , b TEXT)" << 0;
    QTest::newRow("nocase after primary key") << "CREATE TABLE q (name TEXT PRIMARY KEY COLLATE NOCASE, sql TEXT)"
                                              << "CREATE TABLE q (name citext PRIMARY KEY  , sql TEXT)" << 0;
    QTest::newRow("functions renamed") << "SELECT ifnull(a, 0), ucase$(b), ucase(c) FROM t"
                                       << "SELECT coalesce(a, 0), ucase(b), ucase(c) FROM t" << 0;
    QTest::newRow("like ignores case") << "SELECT a FROM t WHERE a NOT LIKE 'x%'" << "SELECT a FROM t WHERE a NOT ILIKE 'x%'" << 0;
    QTest::newRow("group_concat") << "SELECT group_concat(ReportName) FROM Reports"
                                  << "SELECT string_agg(ReportName::text, ',') FROM Reports" << 0;
    QTest::newRow("main is own schema") << "CREATE TABLE main.[x] AS SELECT a FROM main.t"
                                        << "CREATE TABLE \"infomatn\".\"x\" AS SELECT a FROM \"infomatn\".t" << 0;
    // In SQLite a star leaves out the implicit rowid, but on the server rowid is an ordinary
    // column. Writing the looked-up columns keeps it out of the result.
    QTest::newRow("star lists columns") << "SELECT * FROM log WHERE rowid = ?"
                                        << "SELECT \"client_id\", \"problem\" FROM log WHERE rowid = $1" << 1;
    QTest::newRow("star of another schema") << "INSERT INTO oldinfo.oldlog SELECT * FROM log WHERE a < ?"
                                            << "INSERT INTO oldinfo.oldlog SELECT \"client_id\", \"problem\" FROM log WHERE a < $1" << 1;
    QTest::newRow("insert names the target's columns")
        << "INSERT INTO oldinfo.oldclients SELECT * FROM clients WHERE client_id = ?"
        << "INSERT INTO oldinfo.oldclients (\"client_id\", \"client_name\") SELECT \"client_id\", \"client_name\" FROM "
           "clients WHERE client_id = $1"
        << 1;
    QTest::newRow("insert with a column list stays")
        << "INSERT INTO oldinfo.oldclients (client_id) SELECT client_id FROM clients"
        << "INSERT INTO oldinfo.oldclients (client_id) SELECT client_id FROM clients" << 0;
    QTest::newRow("insert of values stays") << "INSERT INTO clients VALUES (?, ?)" << "INSERT INTO clients VALUES ($1, $2)" << 2;
    // Both tables have client_id, so the columns need a qualifier: the alias c where there is one,
    // the table name otherwise. Clients has a capital here and the lookup compares
    // case-sensitively, so it has to be asked in lower case.
    QTest::newRow("star over a join qualified")
        << "SELECT * FROM log INNER JOIN Clients c ON log.client_id = c.client_id"
        << "SELECT \"log\".\"client_id\", \"log\".\"problem\", \"c\".\"client_id\", \"c\".\"client_name\" FROM log INNER JOIN "
           "Clients c ON log.client_id = c.client_id"
        << 0;
    QTest::newRow("star of an unknown table stays") << "SELECT * FROM nowhere" << "SELECT * FROM nowhere" << 0;
    QTest::newRow("count star stays") << "SELECT count(*) FROM log" << "SELECT count(*) FROM log" << 0;
    QTest::newRow("distinct star") << "SELECT DISTINCT * FROM clients" << "SELECT DISTINCT \"client_id\", \"client_name\" FROM clients" << 0;
    // SQLite treats null as smaller than other values, the server as larger. Stating the place of
    // nulls keeps the order, and with LIMIT 1 also decides which row comes back.
    QTest::newRow("empty values first going up") << "SELECT a FROM t ORDER BY a, b DESC LIMIT 1"
                                                 << "SELECT a FROM t ORDER BY a NULLS FIRST, b DESC NULLS LAST LIMIT 1" << 0;
    // The comma within f(a, b) does not end a sort term, and rowid + 1 is an expression, not the
    // bare key, so it gets a NULLS clause.
    QTest::newRow("order of functions") << "SELECT a FROM t ORDER BY f(a, b) DESC, rowid + 1"
                                        << "SELECT a FROM t ORDER BY f(a, b) DESC NULLS LAST, rowid + 1 NULLS FIRST" << 0;
    QTest::newRow("order inside a subquery") << "SELECT (SELECT x FROM p ORDER BY x LIMIT 1) FROM t"
                                             << "SELECT (SELECT x FROM p ORDER BY x NULLS FIRST LIMIT 1) FROM t" << 0;
    // The key is never empty: its order goes as written, so that the key's index serves it.
    QTest::newRow("key order as written") << "SELECT a FROM t ORDER BY rowid LIMIT 1"
                                          << "SELECT a FROM t ORDER BY rowid LIMIT 1" << 0;
    QTest::newRow("qualified key going down") << "SELECT a FROM [t] WHERE x = 1 ORDER BY [t].rowid DESC, a"
                                              << "SELECT a FROM \"t\" WHERE x = 1 ORDER BY \"t\".rowid DESC, a NULLS FIRST" << 0;
    QTest::newRow("subquery gets a name") << "SELECT count(*) FROM (SELECT a FROM t) WHERE 1 = 1"
                                          << "SELECT count(*) FROM (SELECT a FROM t) AS caselore_subquery WHERE 1 = 1" << 0;
    QTest::newRow("named subquery kept") << "SELECT s.a FROM (SELECT a FROM t) s" << "SELECT s.a FROM (SELECT a FROM t) s" << 0;
    QTest::newRow("stated nulls kept") << "SELECT a FROM t ORDER BY a NULLS LAST" << "SELECT a FROM t ORDER BY a NULLS LAST" << 0;
}

void PgDialectTest::translate()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QFETCH(int, parameters);
    // Answers which columns a table has. An empty schema means an unqualified name, an empty list
    // a table it does not know. Names are compared exactly, and rowid is not listed.
    const pg::ColumnsOf columns = [](const QString &schema, const QString &table) -> QStringList {
        if (table == QLatin1String("log") && (schema.isEmpty() || schema == QLatin1String("oldinfo")))
            return {QStringLiteral("client_id"), QStringLiteral("problem")};
        if ((table == QLatin1String("clients") && schema.isEmpty())
            || (table == QLatin1String("oldclients") && schema == QLatin1String("oldinfo")))
            return {QStringLiteral("client_id"), QStringLiteral("client_name")};
        return {};
    };
    const pg::Translated out = pg::translate(sql, QStringLiteral("infomatn"), columns);
    QCOMPARE(out.sql, expected);
    QCOMPARE(out.parameterCount, parameters);
}

void PgDialectTest::keyColumn_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain table") << "CREATE TABLE t (a TEXT)"
                                 << "CREATE TABLE t (a TEXT, rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)";
    // A table can have one primary key, so here rowid gets NOT NULL UNIQUE, which still keeps it
    // filled and indexed.
    QTest::newRow("own primary key") << "CREATE TABLE m (key TEXT PRIMARY KEY, value TEXT)"
                                     << "CREATE TABLE m (key TEXT PRIMARY KEY, value TEXT, rowid bigint GENERATED BY "
                                        "DEFAULT AS IDENTITY NOT NULL UNIQUE)";
    // The column goes before the parenthesis that closes the table, past the nested pairs of CHECK
    // (length(a) <= 2).
    QTest::newRow("check constraints") << "CREATE TABLE t (a TEXT CHECK (length(a) <= 2))"
                                       << "CREATE TABLE t (a TEXT CHECK (length(a) <= 2), rowid bigint GENERATED BY "
                                          "DEFAULT AS IDENTITY PRIMARY KEY)";
    // A copy has no column list to extend, and a table that already names rowid would be refused a
    // second one: both come back unchanged.
    QTest::newRow("copy of a select") << "CREATE TABLE x AS SELECT a FROM t" << "CREATE TABLE x AS SELECT a FROM t";
    QTest::newRow("declares its own rowid") << "CREATE TABLE t (rowid bigint, a TEXT)" << "CREATE TABLE t (rowid bigint, a TEXT)";
}

void PgDialectTest::keyColumn()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(pg::withKeyColumn(sql), expected);
}

void PgDialectTest::errorNumbers_data()
{
    QTest::addColumn<QString>("sqlstate");
    QTest::addColumn<int>("number");
    QTest::newRow("unique violation") << "23505" << err::DuplicateKey;
    QTest::newRow("value too long") << "22001" << err::ValueTooLarge;
    // A length limit written as a CHECK, as in the keyColumn rows, fails with this state, so it
    // reads as a value that is too long.
    QTest::newRow("check violation") << "23514" << err::ValueTooLarge;
    // Waiting too long and being chosen as a deadlock's victim both read as locked; a
    // serialization failure reads as changed data instead.
    QTest::newRow("lock timeout") << "55P03" << err::Locked;
    QTest::newRow("deadlock") << "40P01" << err::Locked;
    QTest::newRow("serialization") << "40001" << err::DataChanged;
    QTest::newRow("connection failure") << "08006" << err::DiskOrNetwork;
    QTest::newRow("admin shutdown") << "57P01" << err::DiskOrNetwork;
    QTest::newRow("undefined table") << "42P01" << err::ObjectNotFound;
    QTest::newRow("missing schema") << "3F000" << err::FileMissing;
    QTest::newRow("disk full") << "53100" << err::DiskFull;
    QTest::newRow("privilege") << "42501" << err::ReadOnly;
    QTest::newRow("syntax") << "42601" << err::SyntaxError;
}

void PgDialectTest::errorNumbers()
{
    QFETCH(QString, sqlstate);
    QFETCH(int, number);
    QCOMPARE(engineNumberForSqlstate(sqlstate), number);
}

QTEST_GUILESS_MAIN(PgDialectTest)
#include "tst_pg_dialect.moc"
