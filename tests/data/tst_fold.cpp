// Case-insensitive keys over the letters of the code page, and the schema's rules:
// defaults, unique client names, field limits on every write path, the migration of a
// version-1 database and the archive tables' rules.

#include "data/cursor.h"
#include "data/database.h"
#include "data/maintenance.h"
#include "data/schema.h"
#include "data/text_fold.h"
#include "code_page.h"
#include "test_workdir.h"
#include "version1_database.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <sqlite3.h>

using namespace caselore;
using caselore::testing::TestWorkDir;
using caselore::testing::errorOf;
using caselore::testing::codePageCharacters;

namespace {

// What the stock sqlite3 program prints for a statement on a file.
QString stockSqlite(const QString &file, const QString &sql)
{
    // A missing tool is reported as the returned text. The callers compare the result with what
    // they expect, so the test fails and its message says why.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty())
        return QStringLiteral("sqlite3 not installed (scripts/setup.sh installs it)");
    QProcess p;
    // The file and the statement go as separate arguments without a shell, so quotes, percent
    // signs and accented letters in the SQL need no escaping.
    p.start(tool, {file, sql});
    p.waitForFinished(60000);
    // Both streams are joined, so an error from the tool shows up in the comparison instead of an
    // empty string. Trimming takes off the newline after the last row.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// Every statement a connection prepares while `body` runs, with its values filled in.
QStringList statementsRun(Database &db, const std::function<void()> &body)
{
    QStringList seen;
    // SQLite takes a plain function pointer here, so the lambda captures nothing and the list
    // reaches it through the context argument.
    auto trace = [](unsigned, void *context, void *statement, void *) -> int {
        // The expanded text is allocated by SQLite and can be null when memory runs out. It is
        // copied into the list and then released with sqlite3_free, which accepts null.
        char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
        if (sql)
            static_cast<QStringList *>(context)->append(QString::fromUtf8(sql));
        sqlite3_free(sql);
        return 0;
    };
    // SQLITE_TRACE_STMT reports a statement when it starts running, so one that is prepared once
    // and run three times appears three times.
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, trace, &seen);
    body();
    // The connection holds the address of the local list. The trace is taken off before returning,
    // or the next statement would write to a list that is gone.
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    return seen;
}

// Gives the plan SQLite chooses, its steps joined into one string that callers search for an index
// name. The fourth column of EXPLAIN QUERY PLAN, value(3), holds the readable text of a step.
QString queryPlan(Database &db, const QString &sql)
{
    QStringList steps;
    for (const QVariantList &row : db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
        steps << row.value(3).toString();
    return steps.join(QStringLiteral("; "));
}

// Used wherever a test opens or creates a database file itself instead of through
// TestWorkDir::open().
OpenOptions plainOptions()
{
    OpenOptions o;
    o.presence = false;
    return o;
}

} // namespace

// QtTest runs each private slot as a test, and one with a partner ending in _data once per row of
// that partner. Nothing is kept in members: a test that needs a database makes its own
// TestWorkDir, so rows and tests can't see each other's data.
class FoldTest : public QObject {
    Q_OBJECT

private slots:
    void everyLetterOfTheCodePageFolds();
    void sqlFormsGiveTheSameKeys_data();
    void sqlFormsGiveTheSameKeys();
    void keyLookupsAndMovesUseTheIndex();
    void keysIgnoreCaseOfAccentedLetters_data();
    void keysIgnoreCaseOfAccentedLetters();
    void namesSortInReadingOrder();
    void limitsHoldOnEveryWritePath_data();
    void limitsHoldOnEveryWritePath();
    void newRecordsReadDefaults_data();
    void newRecordsReadDefaults();
    void versionOneDatabaseIsMigrated();
    void archiveTablesKeepTheLiveRules();
    void stockToolChecksAndReadsTheFiles();
};

void FoldTest::everyLetterOfTheCodePageFolds()
{
    // Checked against Qt's own case mapping, not against the table the code uses.
    const QString all = codePageCharacters();
    // Counted so that the loop can't pass by comparing nothing, for example if the character list
    // came back short.
    int pairs = 0;
    for (const QChar c : all) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        // Both forms must be in the code page. A letter whose other case lies outside it is not a
        // pair and has no counterpart to fold to here.
        if (lower != c && all.contains(lower)) {
            QCOMPARE(foldKey(QString(c)), QString(lower));
            QCOMPARE(upperKey(QString(lower)), QString(c));
            ++pairs;
        }
        // Reached from the lower-case side: for é the upper form is É, and both must end in the
        // same key.
        if (upper != c && all.contains(upper))
            QCOMPARE(foldKey(QString(upper)), foldKey(QString(c)));
        if (!c.isLetter())
            QCOMPARE(foldKey(QString(c)), QString(c)); // only letters change
    }
    QCOMPARE(pairs, 26 + 34); // A-Z and the 34 cased letters beyond ASCII
    QCOMPARE(foldKey(QStringLiteral("JOSÉ ŒUVRE ŸVES")), QStringLiteral("josé œuvre ÿves"));
    // The sort key drops accents and spells out joined letters: ß gives ss, Æ gives ae and Þ gives
    // th. It can therefore be longer than its text, as the six letters of Straße become the seven
    // of strasse.
    QCOMPARE(sortKey(QStringLiteral("Straße Æsop Émile Þór")), QStringLiteral("strasse aesop emile thor"));
}

void FoldTest::sqlFormsGiveTheSameKeys_data()
{
    QTest::addColumn<QString>("text");
    // Rows are named by code point in four hex digits, so é is U+00e9. That keeps the names plain
    // ASCII and distinct, even for quotes, spaces and control characters.
    for (const QChar c : codePageCharacters())
        QTest::newRow(qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')))) << QString(c);
    QTest::newRow("whole code page") << codePageCharacters();
    // The emoji takes two QChars but is one character to SQLite, and the lone apostrophe would end
    // a literal if the text were pasted into the SQL instead of bound.
    QTest::newRow("mixed") << QStringLiteral("Ærøskøbing STRASSE straße Œuvre ÿ Ÿ x😀y ~ '");
    // Whatever the C++ functions do with letters outside the page, the SQL forms have to do the
    // same.
    QTest::newRow("beyond the code page") << QStringLiteral("ΑΒΓ абв Ǆ ǆ");
}

// Computes each key twice, once by SQLite from the generated expression and once by the C++
// function, and compares them. If the two differed, a key built in C++ would not find the row the
// database filed under its own.
void FoldTest::sqlFormsGiveTheSameKeys()
{
    QFETCH(QString, text);
    TestWorkDir wd(TestWorkDir::Content::Empty);
    auto db = Database::create(wd.file(QStringLiteral("f.mdb")), plainOptions());
    // The width is in UTF-16 units, so it is at least the number of characters SQLite sees.
    const int width = int(text.size());
    // The numbered parameter ?1 appears in all three columns, so one bound value feeds them all.
    const auto row = db->query(QStringLiteral("SELECT %1, %2, ucase(?1)")
                                   .arg(sqlFolded(Engine::SQLite, QStringLiteral("?1"), width), sqlSortKey(Engine::SQLite, QStringLiteral("?1"), width)),
                               {text});
    QCOMPARE(row.front().value(0).toString(), foldKey(text));
    QCOMPARE(row.front().value(1).toString(), sortKey(text));
    QCOMPARE(row.front().value(2).toString(), upperKey(text));
    // Changing the case first must not change either key, or the same name typed in capitals would
    // be filed elsewhere.
    QCOMPARE(foldKey(upperKey(text)), foldKey(text));
    QCOMPARE(sortKey(foldKey(text)), sortKey(text));
}

void FoldTest::keyLookupsAndMovesUseTheIndex()
{
    TestWorkDir wd;
    auto db = wd.open();
    // The text is decoded before it is cut, so left(3) counts letters and not bytes: Émile gives
    // the id Émi.
    for (const char *name : {"Émile", "emma", "Zoë", "Ødegaard", "adam"})
        db->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES (?, ?)"),
                    {QString::fromUtf8(name).left(3), QString::fromUtf8(name)});
    for (const char *word : {"café", "thé", "Crème"})
        db->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES (?, ?, 'General')"),
                    {QString::fromUtf8(word), QString::fromUtf8(word)});

    // What a window writes with the helper is served by the index.
    QVERIFY2(queryPlan(*db, QStringLiteral("SELECT rowid FROM search WHERE %1")
                                .arg(sqlFoldedEquals(Engine::SQLite, QStringLiteral("search"), QStringLiteral("keyword"))))
                 .contains(QLatin1String("search / SearchFor")),
             "keyword lookup");
    // An index shows in the plan under its full name, the table and the index joined by " / ".
    // Without it the lookup would still give the right rows, but by reading the whole table.
    QVERIFY2(queryPlan(*db, QStringLiteral("SELECT rowid FROM Clients WHERE %1")
                                .arg(sqlFoldedEquals(Engine::SQLite, QStringLiteral("Clients"), QStringLiteral("Client_Name"))))
                 .contains(QLatin1String("Clients / client_id")),
             "client name lookup");

    // Every statement the table cursor runs for seeks and moves walks an index range.
    auto clients = db->openTable(QStringLiteral("Clients"));
    clients->setIndex(QStringLiteral("client_id"));
    // The seek ignores case and lands on Émile, then the moves go both ways from there and from
    // both ends, so ascending and descending statements are recorded.
    const QStringList run = statementsRun(*db, [&] {
        clients->seek(QStringLiteral("="), {QStringLiteral("ÉMILE")});
        clients->moveNext();
        clients->movePrevious();
        clients->moveLast();
        clients->movePrevious();
        clients->moveFirst();
    });
    int keyed = 0;
    for (const QString &sql : run) {
        // Only the statements that pick the next row are judged.
        if (!sql.startsWith(QLatin1String("SELECT rowid FROM [Clients]")))
            continue;
        const QString plan = queryPlan(*db, sql);
        // Naming the index is not enough: TEMP B-TREE in a plan means SQLite sorts the rows
        // itself, so a move would cost more as the table grows. On failure the tail of the
        // statement is printed.
        QVERIFY2(plan.contains(QLatin1String("Clients / client_id")) && !plan.contains(QLatin1String("TEMP B-TREE")),
                 qPrintable(plan + QStringLiteral(" / ") + sql.right(300)));
        ++keyed;
    }
    // Six cursor calls were made, so at least six such statements are expected. Without this count
    // the loop would also pass if the statements changed their form and none was checked.
    QVERIFY(keyed >= 6);
}

void FoldTest::keysIgnoreCaseOfAccentedLetters_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("sought");
    // The rows go both ways, lower case stored and capitals sought as well as the reverse. Index
    // and field are given separately because their names can differ: the index client_id of
    // Clients is over Client_Name.
    QTest::newRow("login") << "Employees" << "Login" << "Login" << "josé" << "JOSÉ";
    QTest::newRow("login grave") << "Employees" << "Login" << "Login" << "JOSÈ" << "josè";
    QTest::newRow("client name") << "Clients" << "client_id" << "Client_Name" << "Café Crème" << "CAFÉ CRÈME";
    QTest::newRow("client oe") << "Clients" << "client_id" << "Client_Name" << "Œuvre Ÿves" << "œuvre ÿves";
    QTest::newRow("problem type") << "Problem Types" << "keyword" << "keyword" << "ÉCRAN" << "écran";
    QTest::newRow("report") << "Reports" << "PrimaryKey" << "ReportName" << "Résumé" << "RÉSUMÉ";
}

void FoldTest::keysIgnoreCaseOfAccentedLetters()
{
    QFETCH(QString, table);
    QFETCH(QString, index);
    QFETCH(QString, field);
    QFETCH(QString, stored);
    QFETCH(QString, sought);
    TestWorkDir wd;
    auto db = wd.open();
    auto cursor = db->openTable(table);
    cursor->addNew();
    cursor->setField(field, stored);
    if (table == QLatin1String("Clients"))
        cursor->setField(QStringLiteral("Client_ID"), QStringLiteral("C1"));
    cursor->update();
    cursor->setIndex(index);
    // The key is given in the other case, yet the text read back must be exactly what was stored:
    // folding belongs to the key and never to the value.
    cursor->seek(QStringLiteral("="), {sought});
    QVERIFY(!cursor->noMatch());
    QCOMPARE(cursor->text(field), stored);
    // A letter that differs not only in case is another key.
    cursor->seek(QStringLiteral("="), {QString(sought).replace(QRegularExpression(QStringLiteral("[ÉéÈèŒœ]")), QStringLiteral("e"))});
    // With the accents taken off, CAFÉ CRÈME is sought as CAFe CReME. Its key is cafe creme, not
    // café crème, so no row may match. Lookup keys ignore case but keep accents, unlike sort keys.
    QVERIFY(cursor->noMatch());
    // Where the index is unique, the other case is the same key: refused on every path.
    if (db->tableInfo(table)->index(index)->unique) {
        cursor->addNew();
        cursor->setField(field, sought);
        if (table == QLatin1String("Clients"))
            cursor->setField(QStringLiteral("Client_ID"), QStringLiteral("C2"));
        QCOMPARE(errorOf([&] { cursor->update(); }), err::DuplicateKey);
        // The refused record is still being added, so it is dropped before the same value is tried
        // by SQL.
        cursor->cancelUpdate();
        // The same value straight through SQL, which shows that the database itself refuses it and
        // not just the cursor.
        QCOMPARE(errorOf([&] {
                     db->execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(sqlName(table), sqlName(field)),
                                 {sought});
                 }),
                 err::DuplicateKey);
    }
}

void FoldTest::namesSortInReadingOrder()
{
    TestWorkDir wd;
    auto db = wd.open();
    // Æsop sorts as aesop, after adam and before emile. The words strasse and Straße share one
    // sort key, so something beyond that key has to put them in a fixed order.
    const QStringList expected{"adam", "Æsop", "Émile", "eve", "Ezra", "Ödön", "oscar", "strasse", "Straße", "Zoe"};
    QStringList shuffled = expected;
    std::reverse(shuffled.begin(), shuffled.end());
    // Reversing alone would leave a list that a backward walk could put right by accident. Straße
    // still goes in before strasse, so insertion order can't produce the expected result for that
    // pair either.
    std::swap(shuffled[2], shuffled[7]);
    int id = 0;
    for (const QString &name : shuffled)
        db->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES (?, ?)"),
                    {QString::number(++id), name});
    auto clients = db->openTable(QStringLiteral("Clients"));
    clients->setIndex(QStringLiteral("client_id"));
    // A move that comes back to a row it has passed would walk for ever: each walk stops
    // one step beyond the rows there are, so the comparison fails at once instead.
    const qsizetype most = expected.size() + 1;
    QStringList forward;
    for (clients->moveFirst(); !clients->eof() && forward.size() < most; clients->moveNext())
        forward << clients->text(QStringLiteral("Client_Name"));
    QCOMPARE(forward, expected);
    QStringList backward;
    // Rows arrive last first, so each is put in front and the list can be compared with the same
    // expected order.
    for (clients->moveLast(); !clients->bof() && backward.size() < most; clients->movePrevious())
        backward.prepend(clients->text(QStringLiteral("Client_Name")));
    QCOMPARE(backward, expected);
    // The mailing list of the messages reads in the same order.
    db->execute(QStringLiteral("DELETE FROM Employees"));
    // Email is set to 1 because it would otherwise be 0. The login is cut to the ten characters
    // that field allows.
    for (const QString &name : shuffled)
        db->execute(QStringLiteral("INSERT INTO Employees (Name, Login, Email) VALUES (?, ?, 1)"), {name, name.left(10)});
    QStringList mailing;
    for (auto list = db->openRecordSet(QStringLiteral("Mailing List")); !list->eof() && mailing.size() < most;
         list->moveNext())
        mailing << list->text(QStringLiteral("Name"));
    QCOMPARE(mailing, expected);
    // The order a window asks for with the same terms.
    QStringList ordered;
    // The helper gives several terms, joined here into one ORDER BY list. 50 is the length limit
    // of Client_Name.
    for (const QVariantList &row : db->query(QStringLiteral("SELECT Client_Name FROM Clients ORDER BY %1")
                                                 .arg(foldedIndexTerms(Engine::SQLite, QStringLiteral("Client_Name"), 50).join(u", "))))
        ordered << row.value(0).toString();
    QCOMPARE(ordered, expected);
}

void FoldTest::limitsHoldOnEveryWritePath_data()
{
    QTest::addColumn<QString>("sql");
    // 0 stands for a statement that succeeds; 3163 is the number of err::ValueTooLarge.
    QTest::addColumn<int>("expected");
    QTest::newRow("16-character login") << "INSERT INTO Employees (Login, Name) VALUES ('abcdefghijklmnop', 'x')" << 3163;
    QTest::newRow("10-character login") << "INSERT INTO Employees (Login, Name) VALUES ('abcdefghij', 'x')" << 0;
    QTest::newRow("level 42") << "UPDATE Employees SET Level = 42" << 3163;
    QTest::newRow("level -10") << "UPDATE Employees SET Level = -10" << 3163;
    // SQLite keeps text in a number column when it can't convert it, so without a rule of the
    // schema's own this value would simply be stored.
    QTest::newRow("level not a number") << "UPDATE Employees SET Level = 'high'" << 3163;
    QTest::newRow("level 9") << "UPDATE Employees SET Level = 9" << 0;
    QTest::newRow("pause of 5 digits") << "UPDATE Features SET Pause_interval = 12345" << 3163;
    QTest::newRow("pause as text") << "INSERT INTO Features (Login, Pause_interval) VALUES ('x', 'slow')" << 3163;
    QTest::newRow("keep history 1000 days") << "UPDATE PreLogOptions SET KeepLogHistory = 1000" << 3163;
    QTest::newRow("incident level 42") << "INSERT INTO log (Client_ID, Level) VALUES ('A', '42')" << 3163;
    // In SQLite's printf a precision on %c repeats the character, so this is a name of 51 letters,
    // one over the limit.
    QTest::newRow("client name 51") << "INSERT INTO Clients (Client_ID, Client_Name) VALUES ('A', printf('%.51c', 'x'))"
                                    << 3163;
    // É is two bytes in UTF-8, so this name is 100 bytes long and still fits: the limit counts
    // characters.
    QTest::newRow("50 accented letters fit") << "INSERT INTO Clients (Client_ID, Client_Name) VALUES ('A', "
                                                "replace(printf('%.50c', 'x'), 'x', 'É'))"
                                             << 0;
    // The largest signed 32-bit number is 2147483647. SQLite integers have 64 bits, so the column
    // would hold this value without a rule.
    QTest::newRow("counter beyond 32 bits") << "INSERT INTO Category (Client_ID, IncedentNumber) VALUES ('A', 3000000000)"
                                            << 3163;
    QTest::newRow("flag of 2") << "UPDATE PreLogOptions SET RunOptimization = 2" << 3163;
    // The new value exists only once SQLite has computed it, so no check of the statement's text
    // could catch it. Ten letters added to a login of even one make eleven, over the limit of ten.
    QTest::newRow("update through a subquery") << "UPDATE Employees SET Login = (SELECT Login || 'xxxxxxxxxx' FROM "
                                                  "Employees LIMIT 1)"
                                               << 3163;
}

void FoldTest::limitsHoldOnEveryWritePath()
{
    QFETCH(QString, sql);
    QFETCH(int, expected);
    TestWorkDir wd;
    auto db = wd.open();
    // An UPDATE that finds no row breaks no rule and would succeed, so Features gets a row for the
    // pause statement to hit.
    db->execute(QStringLiteral("INSERT INTO Features (Login) VALUES ('zz')"));
    QCOMPARE(errorOf([&] { db->execute(sql); }), expected);
    // A cursor refuses the same values when they are assigned.
    if (sql.startsWith(QLatin1String("UPDATE Employees SET Level = ")) && !sql.contains(QLatin1Char('\''))) {
        // The value is the last word of the statement, 42 for example. The cursor has to refuse it
        // in setField, before any update(). Quoted values are left out because the quotes would
        // come along.
        auto employees = db->openTable(QStringLiteral("Employees"));
        employees->edit();
        QCOMPARE(errorOf([&] { employees->setField(QStringLiteral("Level"), sql.section(QLatin1Char(' '), -1)); }),
                 expected);
    }
    if (expected == err::ValueTooLarge) {
        // A refused statement must leave nothing behind, not even in the rows it had reached
        // before the error.
        QVERIFY(db->scalar(QStringLiteral("SELECT count(*) FROM Employees WHERE length(Login) > 10 OR Level > 9")).toInt()
                == 0);
    }
}

void FoldTest::newRecordsReadDefaults_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("client address format") << "Clients" << "Memo_Or_Address" << "0";
    QTest::newRow("location counter") << "Category" << "IncedentNumber" << "0";
    QTest::newRow("call back") << "log" << "CallBack" << "0";
    // This default and the pause of 250 are not 0, so filling empty fields with zero would not be
    // enough to pass.
    QTest::newRow("number of calls") << "log" << "Num_Calls" << "1";
    QTest::newRow("time spent") << "log" << "Tot_Time" << "0";
    QTest::newRow("employee level") << "Employees" << "Level" << "0";
    QTest::newRow("employee mail") << "Employees" << "Email" << "0";
    QTest::newRow("on call") << "Employees" << "OnCall" << "0";
    QTest::newRow("setting flag") << "Features" << "Escalation" << "0";
    QTest::newRow("setting pause") << "Features" << "Pause_interval" << "250";
    QTest::newRow("tree parent") << "Tree" << "parent" << "0";
    QTest::newRow("tree deleted") << "Tree" << "deleted" << "0";
}

void FoldTest::newRecordsReadDefaults()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    TestWorkDir wd;
    auto db = wd.open();
    // The table is emptied so that the two rows added below are the only ones, and the loop can
    // count on exactly two.
    db->execute(QStringLiteral("DELETE FROM %1").arg(sqlName(table)));
    // A record added through a cursor without that field, and one by SQL.
    auto cursor = db->openTable(table);
    // No field is set between addNew and update, so the values read later can only come from the
    // defaults.
    cursor->addNew();
    cursor->update();
    db->execute(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(sqlName(table)));
    cursor->moveFirst();
    for (int i = 0; i < 2; ++i, cursor->moveNext())
        QCOMPARE(QString::number(cursor->integer(field)), expected); // no error 94
}

void FoldTest::versionOneDatabaseIsMigrated()
{
    TestWorkDir wd(TestWorkDir::Content::Empty);
    const QString file = wd.file(QStringLiteral("infomatn.mdb"));
    caselore::testing::buildVersion1Database(file);
    // Opened without applying the current schema, so the rows below go in under version 1's rules,
    // which still allow them.
    auto db = std::make_unique<Database>(file, plainOptions());
    // What version 1 let in: names that now collide, values beyond the limits, empty counters.
    db->execute(QStringLiteral("INSERT INTO Employees (rowid, Login, Name, Level) VALUES (3, 'josé', 'José', 5), "
                               "(7, 'JOSÉ', 'Other José', 42), (9, 'abcdefghijklmnop', 'Long', 1)"));
    db->execute(QStringLiteral("INSERT INTO Clients (rowid, Client_ID, Client_Name) VALUES (4, 'A', 'Acme'), "
                               "(5, 'B', 'ACME'), (6, 'C', 'Café'), (8, 'D', 'CAFÉ'), (10, 'E', 'ACME (2)')"));
    db->execute(QStringLiteral("INSERT INTO Category (rowid, Client_ID, Category) VALUES (12, 'A', 'Yard')"));
    db->execute(QStringLiteral("INSERT INTO Features (Login, Pause_interval) VALUES ('josé', 'slow')"));
    // The five rows get the numbers 1 to 5, and only 1 and 3 survive the deletion. The highest
    // number given is then no longer in the table, which the counter check after the migration
    // relies on.
    for (int i = 1; i <= 5; ++i)
        db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('A', ?)"),
                    {QStringLiteral("Printer fault %1").arg(i)});
    db->execute(QStringLiteral("DELETE FROM solutions WHERE QuickLogID IN (2, 4, 5)"));

    applySchema(*db);
    // Closed and opened again, so the checks read what the migration left in the file and not what
    // the connection remembers.
    db.reset();
    db = std::make_unique<Database>(file, plainOptions());
    QCOMPARE(db->scalar(QStringLiteral("SELECT value FROM caselore_meta WHERE key = 'schema_version'")).toInt(),
             SchemaVersion);
    // the earlier step's indexes of open incidents stay
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'log / OpenBy%'")).toInt(), 2);
    QCOMPARE(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));

    // Every row with its rowid; later duplicates renamed to fit, the first keeps its name.
    auto column = [&](const QString &sql) {
        QStringList out;
        for (const QVariantList &row : db->query(sql))
            out << row.value(0).toString() + QLatin1Char('=') + row.value(1).toString();
        return out;
    };
    // JOSÉ has the same key as the josé in row 3, so the later row takes a number. The 16-letter
    // login is cut to its first ten.
    QCOMPARE(column(QStringLiteral("SELECT rowid, Login FROM Employees ORDER BY rowid")),
             (QStringList{"3=josé", "7=JOSÉ (2)", "9=abcdefghij"}));
    QVERIFY(db->queryDef(QStringLiteral("Mailing List")).sql().contains(QLatin1String("GLOB")));
    // Row 5 collides with Acme, but "ACME (2)" is already the name of row 10, so it moves on to
    // "ACME (3)". A name made by the migration must not collide with one already there.
    QCOMPARE(column(QStringLiteral("SELECT rowid, Client_Name FROM Clients ORDER BY rowid")),
             (QStringList{"4=Acme", "5=ACME (3)", "6=Café", "8=CAFÉ (2)", "10=ACME (2)"}));
    // A level that is out of range becomes the default 0 and is not brought down to the nearest
    // allowed value.
    QCOMPARE(column(QStringLiteral("SELECT rowid, Level FROM Employees ORDER BY rowid")),
             (QStringList{"3=5", "7=0", "9=1"}));
    QCOMPARE(db->scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE rowid = 12")).toInt(), 0);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Pause_interval FROM Features")).toInt(), 250);
    // What had to change is kept with its row.
    QCOMPARE(column(QStringLiteral("SELECT table_name || '.' || row_id || '.' || field_name, value FROM caselore_kept "
                                   "ORDER BY table_name, row_id, field_name")),
             (QStringList{"Clients.5.Client_Name=ACME", "Clients.8.Client_Name=CAFÉ", "Employees.7.Level=42",
                          "Employees.7.Login=JOSÉ", "Employees.9.Login=abcdefghijklmnop",
                          "Features.1.Pause_interval=slow"}));

    // The counter goes on after the highest number ever given, the search index with it.
    db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('A', 'Modem dead')"));
    // The rows left are 1 and 3, so counting on from the highest one present would give 4 and
    // reuse a deleted number. The result must be 6, after the 5 once given.
    QCOMPARE(db->lastInsertRowId(), qint64(6));
    // Both search terms begin inside a word, and one runs across a space, so the index has to
    // match pieces of text and not whole words.
    QCOMPARE(column(QStringLiteral("SELECT rowid, Problem FROM solutions_fts WHERE solutions_fts MATCH "
                                   "'\"rinter fau\" OR odem' ORDER BY rowid")),
             (QStringList{"1=Printer fault 1", "3=Printer fault 3", "6=Modem dead"}));
    db->execute(QStringLiteral("UPDATE solutions SET Problem = 'Printer fixed' WHERE QuickLogID = 3"));
    db->execute(QStringLiteral("DELETE FROM solutions WHERE QuickLogID = 1"));
    // The changed row is found under its new text and the deleted one no longer appears, so
    // updates and deletions reach the search index too.
    QCOMPARE(column(QStringLiteral("SELECT rowid, Problem FROM solutions_fts WHERE solutions_fts MATCH 'rinte' ORDER BY rowid")),
             (QStringList{"3=Printer fixed"}));
    // Inserting this command into the column named after the table makes SQLite check the search
    // index; damage raises an error, which fails the test.
    db->execute(QStringLiteral("INSERT INTO solutions_fts(solutions_fts) VALUES ('integrity-check')"));

    // The new rules hold, and the catalogue tells the cursors.
    QCOMPARE(errorOf([&] { db->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES ('F', 'café')")); }),
             err::DuplicateKey);
    QCOMPARE(errorOf([&] { db->execute(QStringLiteral("UPDATE Employees SET Level = 42")); }), err::ValueTooLarge);
    QVERIFY(db->tableInfo(QStringLiteral("Clients"))->index(QStringLiteral("client_id"))->unique);
    auto employees = db->openTable(QStringLiteral("Employees"));
    employees->setIndex(QStringLiteral("Login"));
    // Finds row 3, the first owner of the name, because the other row is now filed under "JOSÉ
    // (2)".
    employees->seek(QStringLiteral("="), {QStringLiteral("JOSÉ")});
    QCOMPARE(employees->text(QStringLiteral("Name")), QStringLiteral("José"));

    // Running it again changes nothing.
    const auto before = db->query(QStringLiteral("SELECT rowid, * FROM Clients ORDER BY rowid"));
    applySchema(*db);
    QCOMPARE(db->query(QStringLiteral("SELECT rowid, * FROM Clients ORDER BY rowid")), before);
    // Still six: a second run finds nothing to replace and adds no second copy of the kept values.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM caselore_kept")).toInt(), 6);
}

void FoldTest::archiveTablesKeepTheLiveRules()
{
    TestWorkDir wd;
    CreateArchive(wd.path());
    auto archive = std::make_unique<Database>(wd.file(QStringLiteral("OLDINFO.MDB")), plainOptions());
    // The archive keeps every version it is given: the same name twice is fine there.
    archive->execute(QStringLiteral("INSERT INTO oldclients (Client_ID, Client_Name) VALUES ('A', 'café'), ('B', 'CAFÉ')"));
    // Only uniqueness is relaxed in the archive. The length limit is the same as in the live
    // table.
    QCOMPARE(errorOf([&] {
                 archive->execute(
                     QStringLiteral("INSERT INTO oldclients (Client_ID, Client_Name) VALUES ('C', printf('%.51c', 'x'))"));
             }),
             err::ValueTooLarge);
    archive->execute(QStringLiteral("INSERT INTO oldcategory (Client_ID, Category) VALUES ('A', 'Yard')"));
    QCOMPARE(archive->scalar(QStringLiteral("SELECT IncedentNumber FROM oldcategory")).toInt(), 0);
    auto clients = archive->openTable(QStringLiteral("oldclients"));
    clients->setIndex(QStringLiteral("client_id"));
    // Two rows share this key. The seek must stop at the first and the next move at the second,
    // neither skipping an equal key nor staying on it.
    clients->seek(QStringLiteral("="), {QStringLiteral("Café")});
    QCOMPARE(clients->text(QStringLiteral("Client_ID")), QStringLiteral("A"));
    clients->moveNext();
    QCOMPARE(clients->text(QStringLiteral("Client_ID")), QStringLiteral("B"));
    for (const char *index : {"oldlog / Incident", "oldcategory / Category", "oldclients / client_id",
                              "oldsolutions / Client_ID"})
        QVERIFY2(archive->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?"),
                                 {QString::fromLatin1(index)})
                         .toInt()
                     == 1,
                 index);
    // The archive is closed here because the live database is about to write to the same file
    // through its own connection.
    archive.reset();

    // The live tables' rows still fit the archive's columns one for one.
    auto db = wd.open();
    db->execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Problem, Auth_Date) "
                               "VALUES ('ACME', 'Yard', 1, 'Écran noir', '2020-01-01')"));
    db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('ACME', 'Écran noir')"));
    // SELECT * pairs columns by position, so the archive table needs the same number of columns in
    // the same order as the live one. A column added to just one of them breaks this.
    db->execute(QStringLiteral("INSERT INTO oldlog IN 'OLDINFO.MDB' SELECT * FROM log"));
    db->execute(QStringLiteral("INSERT INTO oldsolutions IN 'OLDINFO.MDB' SELECT * FROM solutions"));
    // Repeated on purpose: QuickLogID may occur more than once in the archive, so the second copy
    // is accepted and the count below is 2.
    db->execute(QStringLiteral("INSERT INTO oldsolutions IN 'OLDINFO.MDB' SELECT * FROM solutions"));
    db.reset();
    archive = std::make_unique<Database>(wd.file(QStringLiteral("OLDINFO.MDB")), plainOptions());
    QCOMPARE(archive->scalar(QStringLiteral("SELECT Problem FROM oldlog")).toString(), QStringLiteral("Écran noir"));
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldsolutions WHERE QuickLogID = 1")).toInt(), 2);
}

void FoldTest::stockToolChecksAndReadsTheFiles()
{
    TestWorkDir wd;
    {
        // The inner block closes the database at its end, so the outside program reads a finished
        // file that no connection here holds open.
        auto db = wd.open();
        db->execute(QStringLiteral("INSERT INTO Employees (Login, Name) VALUES ('josé', 'José Müller')"));
        db->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES ('Œ1', 'Œuvre Café')"));
    }
    CreateArchive(wd.path());
    {
        auto archive = std::make_unique<Database>(wd.file(QStringLiteral("OLDINFO.MDB")), plainOptions());
        archive->execute(QStringLiteral("INSERT INTO oldclients (Client_ID, Client_Name) VALUES ('É', 'Étoile')"));
    }
    // The stock program has only SQLite's own functions and collations. A schema that leaned on
    // one registered by the application would give an error here instead of ok.
    QCOMPARE(stockSqlite(wd.database(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    QCOMPARE(stockSqlite(wd.file(QStringLiteral("OLDINFO.MDB")), QStringLiteral("PRAGMA integrity_check")),
             QStringLiteral("ok"));
    QCOMPARE(stockSqlite(wd.database(), QStringLiteral("SELECT Name FROM Employees WHERE Login = 'josé'")),
             QStringLiteral("José Müller"));
    // SQLite's own LIKE ignores case for ASCII letters only, so the pattern has the capital Œ just
    // as it was stored.
    QCOMPARE(stockSqlite(wd.database(), QStringLiteral("SELECT Client_ID FROM Clients WHERE Client_Name LIKE 'Œuvre%'")),
             QStringLiteral("Œ1"));
    QCOMPARE(stockSqlite(wd.file(QStringLiteral("OLDINFO.MDB")), QStringLiteral("SELECT Client_Name FROM oldclients")),
             QStringLiteral("Étoile"));
}

// The class is declared in this source file and not in a header, so the code moc generates for it
// is included right after the main function.
QTEST_MAIN(FoldTest)
#include "tst_fold.moc"
