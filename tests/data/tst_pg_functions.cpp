// The server's functions and substring index against the program's own: every key,
// instr() and DateValue() result on a PostgreSQL server equals what the SQLite engine
// gives, and the server's candidates for a search, confirmed by instr(), are exactly the
// rows a plain reading finds.

#include "data/postgres/functions.h"
#include "data/problem_candidates.h"
#include "data/sqlite/functions.h"
#include "data/text_fold.h"
#include "data/values.h"
#include "code_page.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <set>

using namespace caselore;
using caselore::testing::codePageCharacters;

namespace {

// What one call of a function gives: a value, null, or an error.
struct Outcome {
    bool error = false;
    QVariant value; // null QVariant for SQL null

    // Two errors are equal whatever value holds. A null and an empty text differ, because isNull
    // is compared as well as the text; other values are compared as text, so a number from either
    // side matches by its digits.
    bool operator==(const Outcome &o) const
    {
        return error == o.error && (error || (value.isNull() == o.value.isNull() && value.toString() == o.value.toString()));
    }
};

QString describe(const Outcome &o)
{
    return o.error ? QStringLiteral("error") : o.value.isNull() ? QStringLiteral("null") : o.value.toString();
}


// Up to maxLength characters of the alphabet (a character beyond the basic plane is one).
QString randomText(QRandomGenerator &rng, const QString &alphabet, int maxLength)
{
    // Drawing from UCS-4 codes keeps a character beyond the basic plane whole; picking QChars
    // could leave half a surrogate pair.
    const QList<uint> codes = alphabet.toUcs4();
    std::u32string out;
    const int n = rng.bounded(maxLength + 1);
    for (int i = 0; i < n; ++i)
        out += char32_t(codes[rng.bounded(int(codes.size()))]);
    return QString::fromStdU32String(out);
}

// The characters of the test's problem texts: pattern characters, and accented letters in both cases.
QString problemAlphabet()
{
    // Each character here is a single QChar. candidatesConfirmedEqualAScan relies on that when it
    // cuts and builds needles by QChar index.
    return QStringLiteral("aAbBeEéÉèçÇßŸÿœŒ %_\\-'xyz0");
}

// The same call on an in-memory SQLite connection with the program's functions.
class SqliteSide {
public:
    // Gives the connection the program's functions under the names the statements call, so instr
    // here is the program's version with up to four arguments, not SQLite's built-in one.
    SqliteSide()
    {
        sqlite3_open(":memory:", &m_db);
        registerSqlFunctions(m_db);
    }
    ~SqliteSide() { sqlite3_close(m_db); }

    Outcome call(const QString &sql, const QVariantList &params)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return {true, {}};
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &p = params[i];
            // Whole numbers are bound as integers and the rest as text. SQLITE_TRANSIENT makes
            // SQLite copy the bytes, since the temporary QByteArray is gone once the bind
            // statement ends.
            if (p.isNull())
                sqlite3_bind_null(stmt, i + 1);
            else if (p.typeId() == QMetaType::Int)
                sqlite3_bind_int(stmt, i + 1, p.toInt());
            else
                sqlite3_bind_text(stmt, i + 1, p.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
        }
        Outcome out;
        // An error raised inside a function appears when the statement is stepped. A row's value
        // is read as text, so position 3 arrives as "3", the form the server sends too.
        if (sqlite3_step(stmt) != SQLITE_ROW)
            out.error = true;
        else if (sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            out.value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

// Positional parameters as the server writes them: ? becomes $1, $2, ...
QString serverParameters(const QString &sql, int first = 1)
{
    // Replaces question marks without looking at quotes, so the SQL passed in must hold none but
    // parameters. Example: "a = ? AND b = ?" becomes "a = $1 AND b = $2".
    QString out;
    int n = first;
    for (const QChar c : sql)
        out += c == QLatin1Char('?') ? QStringLiteral("$%1").arg(n++) : QString(c);
    return out;
}

} // namespace

// Holds one server connection and one schema for the whole run: initTestCase creates the schema,
// the functions, the solutions table and its indexes, the other slots query them, and
// cleanupTestCase drops the schema. The instr and date slots send the same call to the server and
// to SqliteSide; the key slots compare the server with the C++ functions directly; the search
// slots compare rows found through the indexes with a plain reading, or look at the query plan.
class TestPgFunctions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void keysEqualTheProgramsKeys_data();
    void keysEqualTheProgramsKeys();
    void nullKeysStayNull();
    void keysSortAsTheProgramSorts();
    void instrEqualsTheEngines_data();
    void instrEqualsTheEngines();
    void instrRandomTexts();
    void dateValueEqualsTheEngines_data();
    void dateValueEqualsTheEngines();
    void statementsRunAgain();

    // Qt Test runs slots in the order declared here. This one and the next compare the table with
    // m_problems, so they must come before the two that insert further rows, which m_problems does
    // not hold.
    void candidatesConfirmedEqualAScan();
    void fuzzyTermsTogether();
    void selectiveNeedleUsesTheIndex();
    void commonWordsInAnotherOrderAreNoHitsFromTheIndex();

private:
    // Runs a statement; returns its result and fails the test on an error.
    PGresult *exec(const QString &sql, const QVariantList &params = {});
    Outcome call(const QString &sql, const QVariantList &params);
    std::vector<int> ids(const QString &sql, const QVariantList &params);

    // Stays null when the run is skipped before connecting; cleanupTestCase tests for that.
    PGconn *m_conn = nullptr;
    QString m_schema;
    std::vector<QString> m_problems; // by quicklogid - 1
};

// Returns the result whatever its status: the caller checks PQresultStatus and must release the
// result with PQclear.
PGresult *TestPgFunctions::exec(const QString &sql, const QVariantList &params)
{
    std::vector<QByteArray> values;
    // These point into values, which has to live until PQexecParams returns. A null pointer is SQL
    // null; an empty byte array would be empty text.
    std::vector<const char *> pointers;
    for (const QVariant &p : params)
        values.push_back(p.isNull() ? QByteArray() : p.toString().toUtf8());
    for (int i = 0; i < params.size(); ++i)
        pointers.push_back(params[i].isNull() ? nullptr : values[i].constData());
    // Parameters go as text and without types, so the server infers a type from the context; where
    // it cannot choose, the SQL casts, as in $1::integer. The final 0 asks for text results. The
    // call takes a single command, not several joined by semicolons.
    return PQexecParams(m_conn, sql.toUtf8().constData(), int(params.size()), nullptr, pointers.data(), nullptr,
                        nullptr, 0);
}

Outcome TestPgFunctions::call(const QString &sql, const QVariantList &params)
{
    PGresult *r = exec(sql, params);
    Outcome out;
    // The query has to give at least one row. PQgetvalue returns an empty string for SQL null, so
    // PQgetisnull is asked first.
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        out.error = true;
    else if (!PQgetisnull(r, 0, 0))
        out.value = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    return out;
}

std::vector<int> TestPgFunctions::ids(const QString &sql, const QVariantList &params)
{
    PGresult *r = exec(sql, params);
    std::vector<int> out;
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        qWarning("%s: %s", qPrintable(sql), PQresultErrorMessage(r));
    else
        for (int i = 0; i < PQntuples(r); ++i)
            out.push_back(QByteArray(PQgetvalue(r, i, 0)).toInt());
    PQclear(r);
    return out;
}

void TestPgFunctions::initTestCase()
{
    // Names a directory in which a file called skipped gives the reason for having no server, or a
    // file called connection holds the libpq connection string. QSKIP here skips the other slots
    // as well.
    const QString state = qEnvironmentVariable("CASELORE_PG_STATE");
    if (state.isEmpty())
        QSKIP("CASELORE_PG_STATE is not set: no test server");
    if (QFile skipped(state + QStringLiteral("/skipped")); skipped.open(QIODevice::ReadOnly))
        QSKIP(skipped.readAll().trimmed().constData());
    QFile connection(state + QStringLiteral("/connection"));
    QVERIFY2(connection.open(QIODevice::ReadOnly), "the test server wrote no connection file");
    m_conn = PQconnectdb(connection.readAll().trimmed().constData());
    QVERIFY2(PQstatus(m_conn) == CONNECTION_OK, PQerrorMessage(m_conn));
    // Silences notices such as the one DROP SCHEMA IF EXISTS gives for a schema that is not there.
    PQclear(PQexec(m_conn, "SET client_min_messages = warning"));

    // The process id keeps runs going on at the same time out of each other's schema; the DROP
    // below clears one left by an earlier run with the same id.
    m_schema = QStringLiteral("caselore_fn_%1").arg(QCoreApplication::applicationPid());
    auto run = [&](const QString &sql) {
        PGresult *r = exec(sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            qWarning("%s\n%s", qPrintable(sql.left(300)), PQresultErrorMessage(r));
        PQclear(r);
        return ok;
    };
    QVERIFY(run(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema)));
    QVERIFY(run(QStringLiteral("CREATE SCHEMA %1").arg(m_schema)));
    // Another schema first on the path: the functions must not depend on the path.
    QVERIFY(run(QStringLiteral("SET search_path = %1, public").arg(m_schema)));
    for (const QString &statement : pg::serverFunctionStatements(m_schema))
        QVERIFY(run(statement));

    // A table shaped like the solutions, with texts full of pattern characters and
    // accented letters in both cases, and its substring index.
    QVERIFY(run(QStringLiteral("CREATE TABLE solutions (quicklogid integer PRIMARY KEY, client_id text, problem text)")));
    // These need the table above, so they come after it. The indexes then fill as the rows are
    // inserted.
    for (const QString &statement : pg::substringIndexStatements(m_schema))
        QVERIFY(run(statement));
    QRandomGenerator rng(20261222);
    const QString alphabet = problemAlphabet();
    for (int id = 1; id <= 2000; ++id) {
        QString text = randomText(rng, alphabet, 40);
        // Ids 97, 194 and so on up to 1940 get a null QString, which the insert below sends as SQL
        // null: 20 rows.
        if (id % 97 == 0)
            text = QString(); // some rows without a problem text
        // Ids rise by one from 1, so the text of row id is at index id - 1; the client is C
        // followed by id % 7. Later tests recompute both.
        m_problems.push_back(text);
        PGresult *r = exec(QStringLiteral("INSERT INTO solutions VALUES ($1, $2, $3)"),
                           {id, QStringLiteral("C%1").arg(id % 7), text.isNull() ? QVariant() : QVariant(text)});
        QCOMPARE(PQresultStatus(r), PGRES_COMMAND_OK);
        PQclear(r);
    }
    QVERIFY(run(QStringLiteral("ANALYZE solutions")));
}

void TestPgFunctions::cleanupTestCase()
{
    if (!m_conn)
        return;
    PQclear(exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema)));
    PQfinish(m_conn);
}

void TestPgFunctions::keysEqualTheProgramsKeys_data()
{
    QTest::addColumn<QStringList>("texts");
    const QString page = codePageCharacters();
    QCOMPARE(page.size(), 218);
    QStringList alone, words;
    for (const QChar c : page) {
        alone << QString(c);
        // The character stands in the middle and at the end, next to letters of both cases, so a
        // function that changes only the first occurrence or the first letter is caught.
        words << QStringLiteral("Ab") + c + QStringLiteral("yZ") + c;
    }
    QTest::newRow("each code-page character") << alone;
    QTest::newRow("each in a word") << words;
    QTest::newRow("all in one text") << QStringList{page};
    QTest::newRow("empty text") << QStringList{QString(QLatin1String(""))};
    // Letters beyond the table stay as they are, also beyond the basic plane.
    QRandomGenerator rng(7);
    const QString wide = page + QStringLiteral("ĀāΩωЖж\U0001F600");
    QStringList random;
    for (int i = 0; i < 500; ++i)
        random << randomText(rng, wide, 30);
    QTest::newRow("random texts") << random;
}

void TestPgFunctions::keysEqualTheProgramsKeys()
{
    QFETCH(QStringList, texts);
    for (const QString &text : texts) {
        PGresult *r = exec(QStringLiteral("SELECT caselore_fold($1), caselore_sort($1), ucase($1), \"ucase$\"($1)"),
                           {text});
        QCOMPARE(PQresultStatus(r), PGRES_TUPLES_OK);
        const QString fold = QString::fromUtf8(PQgetvalue(r, 0, 0));
        const QString sort = QString::fromUtf8(PQgetvalue(r, 0, 1));
        const QString upper = QString::fromUtf8(PQgetvalue(r, 0, 2));
        const QString upperDollar = QString::fromUtf8(PQgetvalue(r, 0, 3));
        PQclear(r);
        QCOMPARE(fold, foldKey(text));
        QCOMPARE(sort, sortKey(text));
        QCOMPARE(upper, upperKey(text));
        QCOMPARE(upperDollar, upperKey(text));
    }
}

void TestPgFunctions::nullKeysStayNull()
{
    for (const char *f : {"caselore_fold", "caselore_sort", "ucase", "\"ucase$\"", "datevalue"}) {
        const Outcome o = call(QStringLiteral("SELECT %1(NULL::text)").arg(QLatin1String(f)), {});
        QVERIFY2(!o.error && o.value.isNull(), f);
    }
    // The keys the program's SQL compares with: spelled letters and ties.
    QCOMPARE(call(QStringLiteral("SELECT caselore_sort('Æsir ŒUVRE Straße')"), {}).value.toString(),
             QStringLiteral("aesir oeuvre strasse"));
    // The fold lowers case and keeps letters and accents: É becomes é. The sort key above spells Æ
    // as ae, Œ as oe and ß as ss.
    QCOMPARE(call(QStringLiteral("SELECT caselore_fold('ÉTÉ Ÿ')"), {}).value.toString(), QStringLiteral("été ÿ"));
}

void TestPgFunctions::keysSortAsTheProgramSorts()
{
    // Reading order is the sort key, ties broken by the fold, both compared by code
    // point as SQLite compares text: on the server that is the "C" collation.
    QStringList words;
    QRandomGenerator rng(5);
    for (const QChar c : codePageCharacters())
        words << QString(c) + QStringLiteral("b") << QStringLiteral("B") + c << randomText(rng, codePageCharacters(), 6);
    QStringList expected = words;
    // QString compares UTF-16 units. That equals code point order while the words hold no
    // character beyond the basic plane, as with these. Words with both keys equal are ordered by
    // their own text, so only identical words tie.
    std::stable_sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        const int bySort = sortKey(a).compare(sortKey(b));
        if (bySort != 0)
            return bySort < 0;
        const int byFold = foldKey(a).compare(foldKey(b));
        return byFold != 0 ? byFold < 0 : a.compare(b) < 0;
    });
    QString array;
    // Builds a PostgreSQL array literal with quoted elements, so commas, braces and empty words
    // stay intact. Backslashes are doubled first: a"b must become a\"b, and the other order would
    // double the backslash just added.
    for (const QString &w : words) {
        QString quoted = w;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        array += (array.isEmpty() ? QString() : QStringLiteral(",")) + QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // Each sort term needs its own COLLATE; without it the database's locale could decide. The
    // last term repeats the comparator's tie-break.
    PGresult *r = exec(QStringLiteral("SELECT w FROM unnest($1::text[]) AS w ORDER BY caselore_sort(w) COLLATE \"C\", "
                                      "caselore_fold(w) COLLATE \"C\", w COLLATE \"C\""),
                       {QLatin1Char('{') + array + QLatin1Char('}')});
    QCOMPARE(PQresultStatus(r), PGRES_TUPLES_OK);
    QStringList sorted;
    for (int i = 0; i < PQntuples(r); ++i)
        sorted << QString::fromUtf8(PQgetvalue(r, i, 0));
    PQclear(r);
    QCOMPARE(sorted, expected);
}

void TestPgFunctions::instrEqualsTheEngines_data()
{
    // The arguments of one call: 2 (text, sought), 3 (start first) or 4 (mode last).
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected"); // "error", "null" or the position

    const QVariant null;
    auto row = [](const char *name, const QVariantList &args, const char *expected) {
        QTest::newRow(name) << args << QString::fromLatin1(expected);
    };
    const QString abc = QStringLiteral("abc");
    const QString a = QStringLiteral("a");
    row("two arguments", {QStringLiteral("abcabc"), QStringLiteral("ca")}, "3");
    row("two arguments keep case", {abc, QStringLiteral("B")}, "0");
    row("three arguments from start", {2, QStringLiteral("abcabc"), a}, "4");
    row("case kept in mode 0", {1, QStringLiteral("CAFÉ"), QStringLiteral("é"), 0}, "0");
    row("accents folded in mode 1", {1, QStringLiteral("CAFÉ"), QStringLiteral("é"), 1}, "4");
    row("Ÿ folds to ÿ", {1, QStringLiteral("xŸ"), QStringLiteral("ÿ"), 1}, "2");
    // Folding lowers case and does not spell letters out, so ß does not match SS as it would under
    // the sort key.
    row("ß has no upper case", {1, QStringLiteral("STRASSE"), QStringLiteral("ß"), 1}, "0");
    row("any non-zero mode", {1, QStringLiteral("aBc"), QStringLiteral("bC"), 7}, "2");
    // In UTF-8 bytes x would be the 8th: three letters of two bytes, a space, then x. The answer
    // has to be 5.
    row("position in characters", {1, QStringLiteral("ééé x"), QStringLiteral("x"), 0}, "5");
    // An empty text is found where the search starts, up to one place past the end: in abc, start
    // 4 gives 4 and start 5 gives 0.
    row("empty sought", {3, abc, QStringLiteral(""), 1}, "3");
    row("empty sought just past the end", {4, abc, QStringLiteral(""), 0}, "4");
    row("start past the end", {5, abc, QStringLiteral(""), 0}, "0");
    row("start far past the end", {99, abc, QStringLiteral("c"), 1}, "0");
    row("empty text", {1, QStringLiteral(""), QStringLiteral(""), 1}, "1");
    row("start 0 is an error", {0, abc, a, 1}, "error");
    row("negative start is an error", {-1, abc, a}, "error");
    // The rows from here fix the order of the checks: a null start or mode gives null first, then
    // a start below 1 is an error, then a null text gives null.
    row("error before a null text", {0, null, a, 0}, "error");
    row("null start", {null, abc, a, 1}, "null");
    row("null start before the check", {null, null, null}, "null");
    row("null mode", {0, abc, a, null}, "null");
    row("null text", {1, null, a, 1}, "null");
    row("null sought", {abc, null}, "null");
}

void TestPgFunctions::instrEqualsTheEngines()
{
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    // The program's SQL gives start and mode as whole numbers: the server is told so.
    QStringList engineArgs, serverArgs;
    for (int i = 1; i <= args.size(); ++i) {
        engineArgs << QStringLiteral("?");
        // With three or four arguments the first is start and the fourth is mode; with two, the
        // first is the text and must not be cast. Three arguments give $1::integer, $2, $3.
        const bool number = args.size() > 2 && (i == 1 || i == 4);
        serverArgs << QStringLiteral("$%1").arg(i) + (number ? QStringLiteral("::integer") : QString());
    }
    SqliteSide sqlite;
    const Outcome engine = sqlite.call(QStringLiteral("SELECT instr(%1)").arg(engineArgs.join(u", ")), args);
    const Outcome server = call(QStringLiteral("SELECT instr(%1)").arg(serverArgs.join(u", ")), args);
    QCOMPARE(describe(engine), expected);
    QCOMPARE(describe(server), expected);
}

void TestPgFunctions::instrRandomTexts()
{
    SqliteSide sqlite;
    QRandomGenerator rng(99);
    // A character beyond the basic plane counts as one in every mode.
    const QString alphabet = QStringLiteral("aAéÉßŸÿ x\U0001F600");
    for (int i = 0; i < 1500; ++i) {
        const QString text = randomText(rng, alphabet, 10);
        const QString sought = randomText(rng, alphabet, 3);
        // Runs from 1 to size + 3, so the place just past the end, size + 1, and starts beyond it
        // occur. An empty text gives 1 to 3. No start is below 1, so the error case stays out.
        const int start = 1 + rng.bounded(int(text.size()) + 3);
        const int mode = rng.bounded(2);
        const QVariantList params{start, text, sought, mode};
        const Outcome server = call(QStringLiteral("SELECT instr($1::integer, $2, $3, $4::integer)"), params);
        const Outcome engine = sqlite.call(QStringLiteral("SELECT instr(?, ?, ?, ?)"), params);
        const QString context = QStringLiteral("instr(%1, '%2', '%3', %4)").arg(start).arg(text, sought).arg(mode);
        QVERIFY2(server == engine, qPrintable(context + QStringLiteral(": ") + describe(server) +
                                              QStringLiteral(" vs ") + describe(engine)));
        QCOMPARE(server.value.toInt(), instrPosition(start, text, sought, mode));
    }
}

void TestPgFunctions::dateValueEqualsTheEngines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "error" for a non-date
    auto row = [](const char *text, const char *expected) {
        QTest::newRow(text) << QString::fromUtf8(text) << QString::fromLatin1(expected);
    };
    row("12/25/2026", "2026-12-25");
    row("1/2/2026", "2026-01-02");
    row("12-25-2026", "2026-12-25");
    row("12/25-2026", "2026-12-25");
    // Two-digit years from 30 to 99 fall in the 1900s, 00 to 29 in the 2000s; the four rows test
    // both ends of both ranges.
    row("1/2/99", "1999-01-02");
    row("1/2/30", "1930-01-02");
    row("1/2/29", "2029-01-02");
    row("1/2/00", "2000-01-02");
    row("1/1/0001", "0001-01-01");
    row("2/29/2024", "2024-02-29");
    row("2/29/2023", "error");
    row("2/29/1900", "error");
    row("2/29/2000", "2000-02-29");
    row("4/31/2026", "error");
    row("13/1/2026", "error");
    row("0/1/2026", "error");
    row("1/0/2026", "error");
    // A time is checked and then dropped. With AM or PM the hour runs from 1 to 12, without it up
    // to 23, so 0:30 PM, 13:00 PM and 24:00 are errors.
    row("12/25/2026 2:05 PM", "2026-12-25");
    row("12/25/2026 2:05:09pm", "2026-12-25");
    row("12/25/2026 12:30 AM", "2026-12-25");
    row("12/25/2026 0:30 PM", "error");
    row("12/25/2026 13:00 PM", "error");
    row("12/25/2026 23:59:59", "2026-12-25");
    row("12/25/2026 24:00", "error");
    row("12/25/2026 10:60", "error");
    row("12/25/2026 10:00:60", "error");
    row("12/25/2026\t10:00", "2026-12-25");
    row("12/25/2026 10:00 XM", "error");
    row("12/25/202", "error");
    row("123/1/2026", "error");
    // The year-first form takes months and days of one digit, and a single blank or a T before the
    // time; two blanks are refused.
    row("2026-12-25", "2026-12-25");
    row("2026-1-5", "2026-01-05");
    row("2026-01-05 13:05", "2026-01-05");
    row("2026-01-05T13:05:09", "2026-01-05");
    row("2026-01-05  13:05", "error");
    row("2026-01-05 13:05 PM", "error");
    row("2026-02-30", "error");
    row("0000-01-01", "error");
    row("9999-12-31", "9999-12-31");
    row(" 12/25/2026 ", "2026-12-25");
    row("\t2026-12-25\n", "2026-12-25");
    // The literal is split because a hex escape goes on as long as hex digits follow: unsplit, the
    // 2 of the year would join \xa0. The bytes are a no-break space, trimmed like blanks, tabs and
    // line ends.
    row("\xc2\xa0" "2026-12-25\xc2\xa0", "2026-12-25");
    row("2026-12-25x", "error");
    row("tomorrow", "error");
    row("", "error");
    row("12/25", "error");
}

void TestPgFunctions::dateValueEqualsTheEngines()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    SqliteSide sqlite;
    const Outcome server = call(QStringLiteral("SELECT datevalue($1)"), {text});
    const Outcome engine = sqlite.call(QStringLiteral("SELECT DateValue(?)"), {text});
    const QString iso = dateValueIso(text);
    QCOMPARE(iso.isEmpty() ? QStringLiteral("error") : iso, expected);
    QCOMPARE(describe(engine), expected);
    QCOMPARE(describe(server), expected);
}

void TestPgFunctions::statementsRunAgain()
{
    // Running them over a database that has them mends it without an error.
    for (const QString &statement : pg::serverFunctionStatements(m_schema) + pg::substringIndexStatements(m_schema)) {
        PGresult *r = exec(statement);
        QVERIFY2(PQresultStatus(r) == PGRES_COMMAND_OK, PQresultErrorMessage(r));
        PQclear(r);
    }
    QCOMPARE(call(QStringLiteral("SELECT caselore_fold('ÀB')"), {}).value.toString(), QStringLiteral("àb"));
}

void TestPgFunctions::candidatesConfirmedEqualAScan()
{
    QRandomGenerator rng(31337);
    const QString alphabet = problemAlphabet();
    // The pattern signs of LIKE stand here alone, inside and at the ends. Left unescaped, % would
    // match every row with a text and a%b would match axxb.
    QStringList needles{QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("\\"), QStringLiteral("a%b"),
                        QStringLiteral("é_"), QStringLiteral("\\%"), QStringLiteral("ÉTÉ"), QStringLiteral("ß"),
                        QStringLiteral("%_%"), QStringLiteral("\\\\"), QStringLiteral("œŒ"), QStringLiteral("'x"),
                        QStringLiteral("zzzzzzzz")};
    for (int length : {1, 2, 3, 4, 6, 9, 14, 24}) {
        for (int i = 0; i < 12; ++i) {
            // Half cut from a stored text, so they are found; half made up.
            const QString &from = m_problems[rng.bounded(int(m_problems.size()))];
            if (i % 2 == 0 && from.size() >= length)
                needles << from.mid(rng.bounded(int(from.size()) - length + 1), length);
            else {
                QString made;
                for (int k = 0; k < length; ++k)
                    made += alphabet[rng.bounded(int(alphabet.size()))];
                needles << made;
            }
        }
    }
    int found = 0;
    int exact = 0;
    for (const QString &needle : needles) {
        for (int mode : {0, 1}) {
            std::vector<int> expected;
            // The reference is a plain loop over the texts kept in memory. Null texts are left
            // out, as instr gives null for them and WHERE drops such rows.
            for (size_t i = 0; i < m_problems.size(); ++i)
                if (!m_problems[i].isNull() && instrPosition(1, m_problems[i], needle, mode) > 0)
                    expected.push_back(int(i) + 1);
            found += expected.empty() ? 0 : 1;
            const QString context = QStringLiteral("needle '%1' mode %2").arg(needle).arg(mode);

            const QString confirm = QStringLiteral("instr(1, problem, ?, %1) <> 0").arg(mode);
            // Tests the server's instr over the whole table first, so that a failure below points
            // to the candidates.
            const std::vector<int> scan =
                ids(serverParameters(QStringLiteral("SELECT quicklogid FROM solutions WHERE ") + confirm +
                                     QStringLiteral(" ORDER BY 1")),
                    {needle});
            QVERIFY2(scan == expected, qPrintable(context + QStringLiteral(": scan")));

            const auto candidates = problemTextCandidates(Engine::PostgreSQL, {needle}, mode, std::nullopt);
            // Two characters is the least the indexes can serve, counted in code points.
            QCOMPARE(candidates.has_value(), needle.toUcs4().size() >= 2);
            // The pattern itself is right at every length, also where the index is not asked.
            const QString where = candidates ? candidates->keys.where
                                             : QStringLiteral("caselore_fold(solutions.problem) LIKE ? ESCAPE '\\'");
            const QVariantList params =
                candidates ? candidates->keys.params : QVariantList{foldedContainsPattern(needle)};
            // Marks are numbered from left to right, so the pattern's parameters come before the
            // needle. The parentheses keep an OR within the condition from binding to the AND.
            const std::vector<int> confirmed =
                ids(serverParameters(QStringLiteral("SELECT quicklogid FROM solutions WHERE (") + where +
                                     QStringLiteral(") AND ") + confirm + QStringLiteral(" ORDER BY 1")),
                    params + QVariantList{needle});
            QVERIFY2(confirmed == expected, qPrintable(context + QStringLiteral(": candidates")));
            // Where the candidates claim to be exact, they are the matches without instr().
            if (candidates && candidates->exact) {
                const std::vector<int> alone = ids(serverParameters(QStringLiteral("SELECT quicklogid FROM solutions WHERE ") +
                                                                    where + QStringLiteral(" ORDER BY 1")),
                                                   params);
                QVERIFY2(alone == expected, qPrintable(context + QStringLiteral(": exact candidates")));
                ++exact;
            }
        }
    }
    // The needles are not all absent: the comparison saw rows found, and answers the
    // candidates gave alone.
    QVERIFY(found > needles.size() / 2);
    // The 13 fixed and 96 random needles make 109, tried in two modes: 218 comparisons. More than
    // 36 must have had exact candidates, and by the line above more than 54 must have found rows.
    QVERIFY(exact > needles.size() / 3);
}

void TestPgFunctions::fuzzyTermsTogether()
{
    // The terms reach the server as one array: quotes and backslashes in them too.
    // A two-letter term goes to the index of pairs, in the same statement.
    const QStringList terms{QStringLiteral("bÉe"), QStringLiteral("%_x"), QStringLiteral("xyz"), QStringLiteral("\"\\{,}"),
                            QStringLiteral("\"É")};
    const auto candidates = problemTextCandidates(Engine::PostgreSQL, terms, 1, QStringLiteral("C3"));
    // The terms are alternatives. One that the indexes cannot serve would lose its rows, so a
    // single letter among them leaves no candidates for the whole list.
    QVERIFY(!problemTextCandidates(Engine::PostgreSQL, terms + QStringList{QStringLiteral("a")}, 1, std::nullopt));
    QVERIFY(candidates);
    std::vector<int> expected;
    // (i + 1) % 7 == 3 is the client rule of initTestCase for C3. Leaving the inner loop at the
    // first term found keeps a row that matches two terms from being listed twice.
    for (size_t i = 0; i < m_problems.size(); ++i)
        for (const QString &term : terms)
            if (!m_problems[i].isNull() && (i + 1) % 7 == 3 && instrPosition(1, m_problems[i], term, 1) > 0) {
                expected.push_back(int(i) + 1);
                break;
            }
    QVERIFY(!expected.empty());
    // One instr() per term: five terms, five marks. The parameters follow in the same order: those
    // of the candidates, the client, then the terms.
    QString sql = QStringLiteral("SELECT quicklogid FROM solutions WHERE (") + candidates->keys.where +
                  QStringLiteral(") AND client_id = ? AND (instr(1, problem, ?, 1) <> 0 OR instr(1, problem, ?, 1) <> 0 "
                                 "OR instr(1, problem, ?, 1) <> 0 OR instr(1, problem, ?, 1) <> 0 "
                                 "OR instr(1, problem, ?, 1) <> 0) ORDER BY 1");
    QCOMPARE(ids(serverParameters(sql), candidates->keys.params + QVariantList{QStringLiteral("C3")} +
                                             QVariantList{terms[0], terms[1], terms[2], terms[3], terms[4]}),
             expected);
}

void TestPgFunctions::selectiveNeedleUsesTheIndex()
{
    // Enough other rows that reading the table costs more than the index.
    PGresult *r = exec(QStringLiteral("INSERT INTO solutions SELECT 100000 + g, 'C' || (g % 7), "
                                      "md5(g::text) || ' ' || md5((g * 7)::text) FROM generate_series(1, 30000) g"));
    // The added texts are md5 digits, which hold no Q, so the needles below are in none of the
    // rows. Ids begin at 100001, clear of the first 2000.
    QCOMPARE(PQresultStatus(r), PGRES_COMMAND_OK);
    PQclear(r);
    r = exec(QStringLiteral("ANALYZE solutions"));
    PQclear(r);

    const QString needle = QStringLiteral("QuartzÉtÉ");
    const auto candidates = problemTextCandidates(Engine::PostgreSQL, {needle}, 1, std::nullopt);
    QVERIFY(candidates);
    // The key query as a record set reads its first batch.
    const QString sql = serverParameters(QStringLiteral("EXPLAIN SELECT quicklogid FROM solutions WHERE (") +
                                         candidates->keys.where +
                                         QStringLiteral(") AND instr(1, problem, ?, 1) <> 0 ORDER BY 1 LIMIT 256"));
    // EXPLAIN plans the query without running it, and with the parameter values given the planner
    // can judge how few rows match. The plan comes as one line per row.
    r = exec(sql, candidates->keys.params + QVariantList{needle});
    QCOMPARE(PQresultStatus(r), PGRES_TUPLES_OK);
    QString plan;
    for (int i = 0; i < PQntuples(r); ++i)
        plan += QString::fromUtf8(PQgetvalue(r, i, 0)) + QLatin1Char('\n');
    PQclear(r);
    QVERIFY2(plan.contains(QLatin1String(pg::ProblemTextIndex)), qPrintable(plan));

    // A two-letter term is looked up in the index of pairs of characters.
    const auto pair = problemTextCandidates(Engine::PostgreSQL, {QStringLiteral("Qu")}, 1, std::nullopt);
    QVERIFY(pair);
    r = exec(serverParameters(QStringLiteral("EXPLAIN SELECT quicklogid FROM solutions WHERE (") + pair->keys.where +
                              QStringLiteral(") ORDER BY 1 LIMIT 256")),
             pair->keys.params);
    QCOMPARE(PQresultStatus(r), PGRES_TUPLES_OK);
    plan.clear();
    for (int i = 0; i < PQntuples(r); ++i)
        plan += QString::fromUtf8(PQgetvalue(r, i, 0)) + QLatin1Char('\n');
    PQclear(r);
    QVERIFY2(plan.contains(QLatin1String(pg::ProblemPairIndex)), qPrintable(plan));
    // A single letter is no job for either index: the search reads the rows.
    QVERIFY(!problemTextCandidates(Engine::PostgreSQL, {QStringLiteral("Q")}, 1, std::nullopt));
}

QTEST_GUILESS_MAIN(TestPgFunctions)
void TestPgFunctions::commonWordsInAnotherOrderAreNoHitsFromTheIndex()
{
    // Every word of the term is in a thousand rows, never in the term's order: the rows
    // that hold "r a" are not those that hold "t t", so the index hands over no row.
    PGresult *r = exec(QStringLiteral("INSERT INTO solutions SELECT 300000 + g, 'C1', CASE WHEN g % 2 = 0 "
                                      "THEN 'Printer jams at the desk ' || g ELSE 'Printer ' || g || ' after a restart' END "
                                      "FROM generate_series(1, 2000) g"));
    // Even g gives texts like "Printer jams at the desk 2", odd g "Printer 1 after a restart":
    // 1000 rows of each form, with ids from 300001 to 302000.
    QCOMPARE(PQresultStatus(r), PGRES_COMMAND_OK);
    PQclear(r);
    PQclear(exec(QStringLiteral("ANALYZE solutions")));
    const QString term = QStringLiteral("printer at the");
    const auto candidates = problemTextCandidates(Engine::PostgreSQL, {term}, 1, std::nullopt);
    QVERIFY(candidates && candidates->exact);
    const QString select = QStringLiteral("SELECT quicklogid FROM solutions WHERE (") + candidates->keys.where +
                           QStringLiteral(") ORDER BY 1");
    QVERIFY(ids(serverParameters(select), candidates->keys.params).empty());
    // The same rows hold "jams at the": those are found.
    const auto found = problemTextCandidates(Engine::PostgreSQL, {QStringLiteral("jams at the")}, 1, std::nullopt);
    // ids() reads the first column as a number, so the count arrives as a list of one. The id
    // limit leaves the earlier rows out.
    QCOMPARE(ids(serverParameters(QStringLiteral("SELECT count(*) FROM solutions WHERE (") + found->keys.where +
                                  QStringLiteral(") AND quicklogid > 300000")),
                 found->keys.params),
             std::vector<int>{1000});
    // Pushes the planner to the index even where it rates reading the table cheaper. The reset
    // follows right after the query, so the setting does not reach later statements.
    PQclear(exec(QStringLiteral("SET enable_seqscan = off")));
    // ANALYZE makes EXPLAIN run the query and report true row counts. With timing off the text
    // reads "(actual rows=" without times before the count, which the search below depends on.
    r = exec(serverParameters(QStringLiteral("EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF) ") + select), candidates->keys.params);
    PQclear(exec(QStringLiteral("RESET enable_seqscan")));
    QCOMPARE(PQresultStatus(r), PGRES_TUPLES_OK);
    QString plan;
    for (int i = 0; i < PQntuples(r); ++i)
        plan += QString::fromUtf8(PQgetvalue(r, i, 0)) + QLatin1Char('\n');
    PQclear(r);
    const qsizetype scan = plan.indexOf(QStringLiteral("Bitmap Index Scan on %1").arg(QLatin1String(pg::ProblemTextIndex)));
    QVERIFY2(scan >= 0, qPrintable(plan));
    // A plan lists a node below the one it feeds, so searching from the index scan on skips the
    // zero of the table step above it. indexOf gives -1 when nothing is found, which fails too.
    QVERIFY2(plan.indexOf(QStringLiteral("(actual rows=0 "), scan) > scan, qPrintable(plan));
    // Heap Blocks is printed when a bitmap scan read table pages; its absence shows that the index
    // alone ruled the rows out.
    QVERIFY2(!plan.contains(QStringLiteral("Heap Blocks")), qPrintable(plan));
}

#include "tst_pg_functions.moc"
