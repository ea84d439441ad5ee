// The engine layer: cursors, record sets, errors, stored queries, SQL functions; every
// case runs on both engines (the global rows "sqlite" and "postgres").

#include "data/cursor.h"
#include "data/database.h"
#include "data/postgres/connection.h"
#include "data/sqlite/functions.h"
#include "data/text_fold.h"
#include "data/values.h"
#include "data/workdir.h"
#include "engine_fixture.h"
#include "test_workdir.h"

#include <QRandomGenerator>
#include <QtTest>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cerrno>
#include <map>
#include <memory>

using namespace caselore;
using caselore::testing::TestWorkDir;
using caselore::testing::errorOf;

// Runs the data layer's cursors, record sets, transactions, stored queries and SQL functions
// against real databases and compares the outcome with fixed values, or with an in-memory list for
// the random walks. Each case builds its own TestWorkDir, so rows written by one case are not what
// the next one counts. Failures are checked by number: errorOf runs a lambda and yields the error
// raised inside it, which is then compared with a constant from err. The engine has to be chosen
// before the work directory is built, and init does that ahead of each case. Cases about a lost or
// failing server skip SQLite, and the full-disk case skips the server.
class EngineTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global data in Qt Test: a test function runs once for each of them,
    // combined with its own rows. With the two engines, the four rows of dateValue_data make eight
    // runs.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    // Qt Test calls this before each test function and again before each data row, so the engine
    // of the current global row is in force when the case constructs its TestWorkDir.
    void init() { CASELORE_USE_ROW_ENGINE(); }

    void seekOnTwoKeyIndexIgnoresCaseAndWalksForward();
    void readWithoutCurrentRecordIs3021();
    void duplicateKeyIs3022();
    void statementErrors_data();
    void statementErrors();
    void writeTransactionWaitsThenIs3218();
    void selectIntoCopiesFieldsAndRows();
    void lostServerConnectionIs3043();
    void engineFilesTheStartUpNeeds();
    void manyDistinctStatementsKeepWorking();
    void oversizedTextIs3163();
    void storedQueriesReport3012And3067();
    void apostrophesRoundTrip();
    void instrCompareModes_data();
    void instrCompareModes();
    void dateValue_data();
    void dateValue();
    void recordSetWalksAcrossBatchesBothWays();
    void recordSetAddJoinsEndAndDeleteIsSkipped();
    void recordSetOverJoinIsReadOnlySnapshot();
    void recordSetMovesLikeAList_data();
    void recordSetMovesLikeAList();
    void missingTableIs3011();
    void tableWalkHandlesEmptyKeys();
    void tableMovesInIndexOrderLikeASortedList_data();
    void tableMovesInIndexOrderLikeASortedList();
    void transactionGuardRollsBack();
    void untypedParameterInsideATransaction();
    void commitOfATransactionTheServerRolledBackFails();
    void missingDatabaseIs3005AndGarbageIs3049();
    void fullDiskAtFsyncIs3026();
};

// The rows go in out of order on purpose. In index order they read ACME/Head Office,
// ACME/Warehouse, ACME/Yard, BETA/Annex, so a seek to Warehouse followed by moveNext must give
// Yard, then BETA, then the end. An answer in insertion order would give Head Office after
// Warehouse.
void EngineTest::seekOnTwoKeyIndexIgnoresCaseAndWalksForward()
{
    TestWorkDir wd;
    auto db = wd.open();
    const QStringList rows[] = {{"ACME", "Warehouse"}, {"ACME", "Head Office"}, {"BETA", "Annex"}, {"ACME", "Yard"}};
    for (const QStringList &r : rows)
        db->execute(QStringLiteral("INSERT INTO Category (Client_ID, Category) VALUES (?, ?)"), {r[0], r[1]});
    auto category = db->openTable(QStringLiteral("category"));
    category->setIndex(QStringLiteral("Category"));
    category->seek(QStringLiteral("="), {QStringLiteral("acme"), QStringLiteral("WAREHOUSE")});
    QVERIFY(!category->noMatch());
    QCOMPARE(category->text(QStringLiteral("category")), QStringLiteral("Warehouse"));
    category->moveNext();
    QCOMPARE(category->text(QStringLiteral("Category")), QStringLiteral("Yard"));
    category->moveNext();
    QCOMPARE(category->text(QStringLiteral("Client_ID")), QStringLiteral("BETA"));
    category->moveNext();
    QVERIFY(category->eof());
    // Past the end the cursor still has a way back: one movePrevious from eof lands on the last
    // record in index order, not on the one before it.
    category->movePrevious();
    QCOMPARE(category->text(QStringLiteral("Category")), QStringLiteral("Annex"));

    // A seek on the leading key alone finds the first of that client in index order.
    category->seek(QStringLiteral("="), {QStringLiteral("Acme")});
    QCOMPARE(category->text(QStringLiteral("Category")), QStringLiteral("Head Office"));

    // The cursor stood on Head Office before this seek. A seek that finds nothing gives that
    // position up, so a caller that forgets to ask noMatch gets an error instead of the fields of
    // the earlier record.
    category->seek(QStringLiteral("="), {QStringLiteral("ACME"), QStringLiteral("Nowhere")});
    QVERIFY(category->noMatch());
    QCOMPARE(errorOf([&] { category->field(QStringLiteral("Category")); }), err::NoCurrentRecord);
}

// Two ways to have no record: a table cursor after a failed seek, and a record set without rows.
// Reading a field raises in both, even through integer, which does not fall back to 0.
void EngineTest::readWithoutCurrentRecordIs3021()
{
    TestWorkDir wd;
    auto db = wd.open();
    auto features = db->openTable(QStringLiteral("Features"));
    features->setIndex(QStringLiteral("Login"));
    features->seek(QStringLiteral("="), {QStringLiteral("nobody")});
    QCOMPARE(errorOf([&] { features->integer(QStringLiteral("Pictures")); }), err::NoCurrentRecord);

    auto empty = db->openRecordSet(QStringLiteral("SELECT * FROM solutions"));
    // Without rows both ends are true at once. Moving to the first record is then an error, while
    // recordCount still answers 0, so callers test bof and eof before they move.
    QVERIFY(empty->bof() && empty->eof());
    QCOMPARE(errorOf([&] { empty->moveFirst(); }), err::NoCurrentRecord);
    QCOMPARE(errorOf([&] { empty->field(QStringLiteral("Problem")); }), err::NoCurrentRecord);
    QCOMPARE(empty->recordCount(), 0);
}

void EngineTest::duplicateKeyIs3022()
{
    TestWorkDir wd;
    auto db = wd.open();
    auto employees = db->openTable(QStringLiteral("Employees"));
    employees->addNew();
    employees->setField(QStringLiteral("Login"), QStringLiteral("sa")); // SA exists; keys ignore case
    employees->setField(QStringLiteral("Name"), QStringLiteral("Second"));
    // The key is checked when the record is saved, not when the field is set: setField above
    // accepts "sa" and only update refuses it.
    QCOMPARE(errorOf([&] { employees->update(); }), err::DuplicateKey);
    // The refused record is still being edited: nothing typed is lost.
    QVERIFY(employees->isEditing());
    QCOMPARE(employees->text(QStringLiteral("Name")), QStringLiteral("Second"));
    // The correction goes into the same pending record, with no second addNew. The count of 2
    // below is the login the database starts with plus this one, so the refused attempt left no
    // row behind.
    employees->setField(QStringLiteral("Login"), QStringLiteral("second"));
    employees->update();
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Employees")).toInt(), 2);
}

void EngineTest::statementErrors_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<int>("number");
    QTest::newRow("duplicate login in other letters") << "INSERT INTO Employees (Login, Name) VALUES (?, 'x')"
                                                      << QVariantList{QStringLiteral("sA")} << err::DuplicateKey;
    // Both rows come from one INSERT, so the second collides with a row of its own statement and
    // not with one stored earlier.
    QTest::newRow("duplicate client name") << "INSERT INTO Clients (Client_ID, Client_Name) VALUES ('A', ?), ('B', ?)"
                                           << QVariantList{QStringLiteral("Acme"), QStringLiteral("ACME")} << err::DuplicateKey;
    // Eleven letters are one more than Login takes; oversizedTextIs3163 stores ten in the same
    // field.
    QTest::newRow("text too long") << "INSERT INTO Employees (Login) VALUES (?)" << QVariantList{QString(11, QLatin1Char('x'))}
                                   << err::ValueTooLarge;
    QTest::newRow("digit out of range") << "UPDATE Employees SET Level = ?" << QVariantList{10} << err::ValueTooLarge;
    QTest::newRow("missing table") << "DELETE FROM nowhere" << QVariantList{} << err::ObjectNotFound;
    // The IN clause names another database file as the target. Since that file does not exist, the
    // error is about the file, not about the table oldlog as in the row above.
    QTest::newRow("missing archive") << "INSERT INTO oldlog IN 'OLDINFO.MDB' SELECT * FROM log" << QVariantList{}
                                     << err::FileMissing;
    QTest::newRow("not a statement") << "SELEKT 1" << QVariantList{} << err::SyntaxError;
}

// Runs the failing statement once on its own and once inside a transaction. PostgreSQL by itself
// refuses further statements in a transaction after an error, so the insert that follows shows
// that the layer confines the failure to the one statement, as SQLite callers expect.
void EngineTest::statementErrors()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(int, number);
    TestWorkDir wd;
    auto db = wd.open();
    QCOMPARE(errorOf([&] { db->execute(sql, params); }), number);
    // and inside a transaction, which goes on afterwards
    Transaction t(*db);
    QCOMPARE(errorOf([&] { db->execute(sql, params); }), number);
    db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('after')"));
    t.commit();
    // One row means that the insert after the failure was committed and that Reports was empty at
    // the start.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Reports")).toInt(), 1);
}

void EngineTest::writeTransactionWaitsThenIs3218()
{
    TestWorkDir wd;
    auto first = wd.open();
    OpenOptions quick = wd.options();
    // The second connection gives up after 200 ms, which keeps the wait for the lock short in the
    // test.
    quick.busyTimeoutMs = 200;
    Database second(wd.database(), quick);
    Transaction holding(*first);
    first->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('first')"));
    // The lock may be refused when the transaction begins or at its first write, so all three
    // steps stand inside the lambda and either place counts. The error unwinds the local guard as
    // well, which leaves the second connection outside a transaction for the retry below.
    QCOMPARE(errorOf([&] {
                 Transaction t(second);
                 second.execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('second')"));
                 t.commit();
             }),
             err::Locked);
    // The commit gives up the lock. The same second connection then writes without being reopened,
    // and the count of 2 shows both writers' rows.
    holding.commit();
    Transaction t(second);
    second.execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('second')"));
    t.commit();
    QCOMPARE(second.scalar(QStringLiteral("SELECT count(*) FROM Reports")).toInt(), 2);
}

void EngineTest::selectIntoCopiesFieldsAndRows()
{
    TestWorkDir wd;
    auto db = wd.open();
    db->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name, Memo_Or_Address) VALUES ('A', 'Acme', 1), "
                               "('B', 'Beta', 0)"));
    // The condition is written in small letters and still matches 'Acme', so one of the two
    // clients is copied. The new table takes the source's field names in their order.
    db->execute(QStringLiteral("SELECT * INTO kept FROM Clients WHERE Client_Name = 'acme'"));
    auto kept = db->openRecordSet(QStringLiteral("SELECT * FROM kept"));
    QCOMPARE(kept->fieldNames(), (QStringList{"Client_ID", "Client_Name", "Memo_Or_Address", "Picture"}));
    QCOMPARE(kept->recordCount(), 1);
    QCOMPARE(kept->text(QStringLiteral("Client_Name")), QStringLiteral("Acme"));
    // The copy is a table like any other: its rows are edited through a cursor, and
    // the source's field sizes hold there too.
    kept->edit();
    // Refusing a field value does not end the edit: the next setField and the update go on without
    // another edit call.
    QCOMPARE(errorOf([&] { kept->setField(QStringLiteral("Client_ID"), QString(21, QLatin1Char('x'))); }), err::ValueTooLarge);
    kept->setField(QStringLiteral("Client_ID"), QStringLiteral("A2"));
    kept->update();
    QCOMPARE(db->scalar(QStringLiteral("SELECT Client_ID FROM kept")).toString(), QStringLiteral("A2"));
    // An existing target is neither replaced nor added to; the statement is refused as a whole.
    QCOMPARE(errorOf([&] { db->execute(QStringLiteral("SELECT * INTO kept FROM Clients")); }), err::ObjectExists);
}

void EngineTest::lostServerConnectionIs3043()
{
    TestWorkDir wd;
    if (wd.engine() == Engine::SQLite)
        QSKIP("a database file has no connection to lose");
    auto db = wd.open();
    // The second session does two jobs: it ends the first one from outside, and it reads what was
    // really committed without going through the connection under test.
    auto other = wd.open();
    // Asks the session of db for its process id and has the other session end it. Nothing tells db
    // about this, so its next statement is the first to meet the dead connection. After a
    // reconnect the id is a new one, which is why it is asked for on each call.
    const auto endSession = [&]() -> qint64 {
        const qint64 backend = db->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
        // pg_terminate_backend waits (up to its timeout) until the session has ended.
        other->scalar(QStringLiteral("SELECT pg_terminate_backend(?, 5000)"), {backend});
        return backend;
    };
    const qint64 clients = db->scalar(QStringLiteral("SELECT count(*) FROM Clients")).toLongLong();

    // A read after the session ended (a server restart, say) is asked again on a new one,
    // which holds the workstation's presence lock again.
    const qint64 first = endSession();
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Clients")).toLongLong(), clients);
    const qint64 second = db->scalar(QStringLiteral("SELECT pg_backend_pid()")).toLongLong();
    // A different process id proves that the count above was answered by a new session and not by
    // a survivor of the old one.
    QVERIFY(second != first);
    // The presence lock belongs to a session and vanishes with it, so a reconnect has to take it
    // anew. The shared advisory lock is looked up under the new process id.
    QCOMPARE(other->scalar(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = ? "
                                          "AND mode = 'ShareLock' AND granted"),
                           {second})
                 .toInt(),
             1);

    // A write is not repeated unasked: 3043, and the next try is written.
    endSession();
    // Kept outside the try block so that number and context can be checked after it. QFAIL leaves
    // the function, so those checks run only when an error was caught.
    EngineError lost(0);
    try {
        db->execute(QStringLiteral("INSERT INTO Clients (Client_Name, Client_ID) VALUES ('Lost Ltd', 'LOST')"));
        QFAIL("the write on a lost connection reported success");
    } catch (const EngineError &e) {
        lost = e;
    }
    QCOMPARE(lost.number(), err::DiskOrNetwork);
    QVERIFY2(lost.context().contains(QLatin1String("try once more")), qPrintable(lost.context()));
    // When a connection breaks, a client cannot in general tell whether its write was carried out,
    // so a silent repeat could write twice. The other session sees 0 rows after the error and 1
    // after the explicit retry.
    QCOMPARE(other->scalar(QStringLiteral("SELECT count(*) FROM Clients WHERE Client_ID = 'LOST'")).toInt(), 0);
    db->execute(QStringLiteral("INSERT INTO Clients (Client_Name, Client_ID) VALUES ('Lost Ltd', 'LOST')"));
    QCOMPARE(other->scalar(QStringLiteral("SELECT count(*) FROM Clients WHERE Client_ID = 'LOST'")).toInt(), 1);

    // Inside a transaction nothing is asked again: the transaction is gone, the next one works.
    {
        Transaction t(*db);
        // This update succeeds before the session ends, yet it must vanish too. Repeating only the
        // second update on a new session would commit half of the transaction.
        db->execute(QStringLiteral("UPDATE Clients SET Picture = 'a.bmp' WHERE Client_ID = 'LOST'"));
        endSession();
        QCOMPARE(errorOf([&] { db->execute(QStringLiteral("UPDATE Clients SET Picture = 'b.bmp' WHERE Client_ID = 'LOST'")); }),
                 err::DiskOrNetwork);
    }
    // The guard has gone out of scope on a dead connection and must still clear the state kept on
    // this side; otherwise the next transaction would count as nested in one that no longer
    // exists.
    QVERIFY(!db->inTransaction());
    // The picture is still null, so neither 'a.bmp' nor 'b.bmp' reached the table.
    QVERIFY(other->scalar(QStringLiteral("SELECT Picture FROM Clients WHERE Client_ID = 'LOST'")).isNull());
    {
        Transaction t(*db);
        db->execute(QStringLiteral("UPDATE Clients SET Picture = 'c.bmp' WHERE Client_ID = 'LOST'"));
        t.commit();
    }
    QCOMPARE(other->scalar(QStringLiteral("SELECT Picture FROM Clients WHERE Client_ID = 'LOST'")).toString(), QStringLiteral("c.bmp"));
}

void EngineTest::engineFilesTheStartUpNeeds()
{
    TestWorkDir wd;
    workdir::checkEngineFiles(wd.path());
    // The system file belongs to the SQLite engine; the server's directory has none.
    const bool server = wd.engine() == Engine::PostgreSQL;
    QCOMPARE(QFile::exists(wd.file(QStringLiteral("CASELORE.MDA"))), !server);
    if (!server) {
        QVERIFY(QFile::remove(wd.file(QStringLiteral("CASELORE.MDA"))));
        QCOMPARE(errorOf([&] { workdir::checkEngineFiles(wd.path()); }), err::SystemDatabase);
    }
    QVERIFY(QFile::remove(workdir::iniFile(wd.path())));
    QCOMPARE(errorOf([&] { workdir::checkEngineFiles(wd.path()); }), err::SystemDatabase);
}

// Each pass writes its number into the statement text, which makes 1500 different texts. The
// cursor's seek is a statement of its own and runs at i = 0, 100, 200 and so on, 15 times, so it
// has to work again after many other texts have passed through the connection.
void EngineTest::manyDistinctStatementsKeepWorking()
{
    // Texts with values written into them: more than a connection keeps prepared.
    TestWorkDir wd;
    auto db = wd.open();
    auto reports = db->openTable(QStringLiteral("Reports"));
    reports->setIndex(QStringLiteral("PrimaryKey"));
    // One transaction spares 1500 separate commits. The seeks run on the same connection and so
    // find the rows before they are committed.
    Transaction t(*db);
    for (int i = 0; i < 1500; ++i) {
        db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES (%1)").arg(sqlQuote(QString::number(i))));
        if (i % 100 == 0) { // a cursor's own statements in between still run
            reports->seek(QStringLiteral("="), {QString::number(i)});
            QCOMPARE(reports->text(QStringLiteral("ReportName")), QString::number(i));
        }
    }
    t.commit();
    QCOMPARE(reports->recordCount(), 1500);
}

void EngineTest::oversizedTextIs3163()
{
    TestWorkDir wd;
    auto db = wd.open();
    auto employees = db->openTable(QStringLiteral("Employees"));
    // The cursor has a current record as soon as the table is opened, so edit needs no move before
    // it.
    employees->edit();
    QCOMPARE(errorOf([&] { employees->setField(QStringLiteral("Login"), QString(11, QLatin1Char('x'))); }),
             err::ValueTooLarge);
    // Exactly ten letters fit, one fewer than the refused value. The edit is still open after the
    // refusal, and update closes it, which is why the last setField is refused.
    employees->setField(QStringLiteral("Login"), QString(10, QLatin1Char('x')));
    employees->update();
    QCOMPARE(db->scalar(QStringLiteral("SELECT Login FROM Employees")).toString(), QString(10, QLatin1Char('x')));
    // Writing outside edit/addNew is refused.
    QCOMPARE(errorOf([&] { employees->setField(QStringLiteral("Name"), QStringLiteral("x")); }), err::UpdateWithoutEdit);
}

void EngineTest::storedQueriesReport3012And3067()
{
    TestWorkDir wd;
    auto db = wd.open();
    // A stored query can exist without any SQL. Its name is taken from then on, in whatever letter
    // case, but opening it raises an error until setSql gives it a text.
    QueryDef q = db->createQueryDef(QStringLiteral("KSjsmith"));
    QCOMPARE(errorOf([&] { db->createQueryDef(QStringLiteral("ksJSMITH")); }), err::ObjectExists);
    QCOMPARE(errorOf([&] { db->openRecordSet(QStringLiteral("KSjsmith")); }), err::QueryHasNoInput);
    // The new text is used by the next openRecordSet with that name. Two of the three rows match,
    // 'General' and 'general', and both have the keyword 'printer', so DISTINCT leaves one record.
    q.setSql(QStringLiteral("SELECT DISTINCT keyword FROM search WHERE ucase$(auth_name) = 'GENERAL'"));
    db->execute(QStringLiteral("INSERT INTO search VALUES ('printer', 'laser', 'General'), ('printer', 'toner', "
                               "'general'), ('modem', 'modem', 'jsmith')"));
    auto rs = db->openRecordSet(QStringLiteral("KSjsmith"));
    QVERIFY(rs->isSnapshot());
    QCOMPARE(rs->recordCount(), 1);
    QCOMPARE(rs->text(QStringLiteral("keyword")), QStringLiteral("printer"));
    QCOMPARE(errorOf([&] { db->queryDef(QStringLiteral("nope")); }), err::ObjectNotFound);

    // The stored queries of the schema answer as documented.
    auto open = db->openRecordSet(QStringLiteral("OpenIncidents"));
    // Reading a field needs a current record, so this also shows that the query returns at least
    // one row on a freshly opened work directory. The same holds for the mailing list below.
    QCOMPARE(open->integer(QStringLiteral("Lvl")), 0);
    auto mailing = db->openRecordSet(QStringLiteral("Mailing List"));
    QCOMPARE(mailing->text(QStringLiteral("Name")), QStringLiteral("System Administrator"));
}

void EngineTest::apostrophesRoundTrip()
{
    TestWorkDir wd;
    auto db = wd.open();
    // The name holds characters that mean something in SQL: the apostrophe ends a text, double
    // quotes and brackets enclose names, and % and _ are wildcards of LIKE. It has to pass
    // unchanged through setField, seek, a quoted literal and a bound parameter.
    const QString name = QStringLiteral("O'Neil's \"best\" [shop] 100%_");
    auto clients = db->openTable(QStringLiteral("Clients"));
    clients->addNew();
    clients->setField(QStringLiteral("Client_ID"), QStringLiteral("ONEIL"));
    clients->setField(QStringLiteral("Client_Name"), name);
    clients->update();
    // This index is keyed on the client's name despite what it is called: the seek passes the
    // name, not 'ONEIL'.
    clients->setIndex(QStringLiteral("client_id"));
    clients->seek(QStringLiteral("="), {name});
    QCOMPARE(clients->text(QStringLiteral("Client_Name")), name);
    auto rs = db->openRecordSet(QStringLiteral("SELECT * FROM clients WHERE client_name = %1").arg(sqlQuote(name)));
    QCOMPARE(rs->recordCount(), 1);
    auto bound = db->openRecordSet(QStringLiteral("SELECT * FROM clients WHERE client_name = ?"), {name});
    QCOMPARE(bound->text(QStringLiteral("Client_ID")), QStringLiteral("ONEIL"));
}

void EngineTest::instrCompareModes_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("expected");
    // Positions count from 1: "Printer " fills eight places, so 'jam' begins at 9.
    QTest::newRow("exact found") << "instr(1, 'Printer jams', 'jam', 0)" << 9;
    QTest::newRow("exact case differs") << "instr(1, 'Printer jams', 'printer', 0)" << 0;
    QTest::newRow("ignore case") << "instr(1, 'Printer jams', 'PRINTER', 1)" << 1;
    // The start says where the search begins, but the result still counts from the beginning of
    // the text: the second 'abc' is at 4, not at 3.
    QTest::newRow("start skips first") << "instr(2, 'abcabc', 'abc', 0)" << 4;
    QTest::newRow("three arguments") << "instr(1, 'abc', 'c')" << 3;
    QTest::newRow("two arguments") << "instr('abc', 'b')" << 2;
    QTest::newRow("not found") << "instr(1, 'abc', 'x', 1)" << 0;
    // An empty text is found at the start position itself, here 3, while a start beyond the end of
    // the text gives 0.
    QTest::newRow("empty sought") << "instr(3, 'abcdef', '', 0)" << 3;
    QTest::newRow("start past end") << "instr(9, 'abc', 'a', 0)" << 0;
    // "Café " is five characters, so the match is at 6. A search that counted UTF-8 bytes would
    // say 7, because é takes two.
    QTest::newRow("accented ignore case") << "instr(1, 'Café Émile', 'émile', 1)" << 6;
    QTest::newRow("accented exact") << "instr(1, 'Café Émile', 'émile', 0)" << 0;
    QTest::newRow("position in characters") << "instr(1, 'ééx', 'x', 0)" << 3;
}

void EngineTest::instrCompareModes()
{
    QFETCH(QString, sql);
    QFETCH(int, expected);
    TestWorkDir wd(TestWorkDir::Content::Empty);
    // The functions need no tables, so the case uses a newly created database in an empty
    // directory instead of the usual content.
    auto db = Database::create(wd.file(QStringLiteral("f.mdb")), wd.options());
    QCOMPARE(db->scalar(QStringLiteral("SELECT ") + sql).toInt(), expected);
    // SQLite's built-in upper changes only ASCII letters by default. The é shows that ucase goes
    // beyond them, and the two calls show that the name works with and without the dollar sign.
    QCOMPARE(db->scalar(QStringLiteral("SELECT ucase$('abc') || ucase('é')")).toString(), QStringLiteral("ABCÉ"));
}

void EngineTest::dateValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("iso");
    QTest::newRow("short date") << "12/25/2026" << "2026-12-25";
    // The month comes first, so this is 5 January and not 1 May, and the time of day is dropped.
    QTest::newRow("date and time pm") << "1/5/2026 3:07:09 PM" << "2026-01-05";
    QTest::newRow("iso") << "2026-02-28 23:59:59" << "2026-02-28";
    QTest::newRow("two-digit year") << "7/4/99" << "1999-07-04";
}

void EngineTest::dateValue()
{
    QFETCH(QString, text);
    QFETCH(QString, iso);
    TestWorkDir wd(TestWorkDir::Content::Empty);
    auto db = Database::create(wd.file(QStringLiteral("f.mdb")), wd.options());
    QCOMPARE(db->scalar(QStringLiteral("SELECT DateValue(?)"), {text}).toString(), iso);
    // 30 February has the right form but is no date. It is refused with an error and not moved on
    // to March or returned as null.
    QCOMPARE(errorOf([&] { db->scalar(QStringLiteral("SELECT DateValue('2/30/2026')")); }), err::SyntaxError);
}

void EngineTest::recordSetWalksAcrossBatchesBothWays()
{
    TestWorkDir wd;
    auto db = wd.open();
    // The extra 17 keep the number of rows from being a whole multiple of the batch size.
    const int n = RecordSet::BatchSize * 2 + 17;
    {
        Transaction t(*db);
        for (int i = 0; i < n; ++i)
            db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES (?, ?)"),
                        {i % 3 == 0 ? QStringLiteral("A") : QStringLiteral("B"), QStringLiteral("p%1").arg(i)});
        t.commit();
    }
    // The rows were written with a capital 'A' and are asked for with a small one, so the
    // condition on a record set ignores case as a seek does.
    auto rs = db->openRecordSet(QStringLiteral("SELECT * FROM solutions WHERE client_id = ?"), {QStringLiteral("a")});
    QVERIFY(!rs->isSnapshot());
    QStringList forward;
    for (; !rs->eof(); rs->moveNext())
        forward << rs->text(QStringLiteral("Problem"));
    // Rows 0, 3, 6 and so on belong to client A, which is n / 3 rounded up. For n = 17 that is (17
    // + 2) / 3 = 6: rows 0, 3, 6, 9, 12 and 15.
    QCOMPARE(forward.size(), (n + 2) / 3);
    QCOMPARE(forward.first(), QStringLiteral("p0"));
    QCOMPARE(rs->recordCount(), forward.size());
    QStringList backward;
    // Walks back from the last record and prepends each text, so the list comes out in forward
    // order and can be compared directly. The loop ends before the first record.
    rs->moveLast();
    for (; !rs->bof(); rs->movePrevious())
        backward.prepend(rs->text(QStringLiteral("Problem")));
    QCOMPARE(backward, forward);
    QCOMPARE(errorOf([&] { rs->movePrevious(); }), err::NoCurrentRecord);
    // The refused move did not disturb the position: the set is still before the first record, and
    // one step forward reaches p0.
    rs->moveNext();
    QCOMPARE(rs->text(QStringLiteral("Problem")), QStringLiteral("p0"));
}

void EngineTest::recordSetAddJoinsEndAndDeleteIsSkipped()
{
    TestWorkDir wd;
    auto db = wd.open();
    for (int i = 0; i < 3; ++i)
        db->execute(QStringLiteral("INSERT INTO solutions (Problem) VALUES (?)"), {QStringLiteral("p%1").arg(i)});
    auto rs = db->openRecordSet(QStringLiteral("SELECT * FROM solutions WHERE problem <> 'zzz'"));
    rs->addNew();
    rs->setField(QStringLiteral("Problem"), QStringLiteral("zzz")); // not matching the condition: still in the set
    // QuickLogID is numbered by the database and cannot be set. The refusal leaves the new record
    // pending, so the update below still stores it.
    QCOMPARE(errorOf([&] { rs->setField(QStringLiteral("QuickLogID"), 55); }), err::FieldNotUpdatable);
    rs->update();
    QCOMPARE(rs->text(QStringLiteral("Problem")), QStringLiteral("p0")); // current record unchanged
    rs->moveLast();
    QCOMPARE(rs->text(QStringLiteral("Problem")), QStringLiteral("zzz"));
    QVERIFY(rs->integer(QStringLiteral("QuickLogID")) > 3);
    rs->moveFirst();
    rs->moveNext();
    rs->deleteCurrent();
    QCOMPARE(errorOf([&] { rs->field(QStringLiteral("Problem")); }), err::NoCurrentRecord);
    // After the delete the cursor stands in the gap where p1 was. moveNext goes to p2, the record
    // right after the gap, and does not jump to 'zzz'. On the way back the deleted record is
    // passed over.
    rs->moveNext();
    QCOMPARE(rs->text(QStringLiteral("Problem")), QStringLiteral("p2"));
    rs->movePrevious();
    QCOMPARE(rs->text(QStringLiteral("Problem")), QStringLiteral("p0"));
    // Three rows at first, one added and one deleted: p0, p2 and 'zzz' remain.
    QCOMPARE(rs->recordCount(), 3);
    // edit and save
    rs->edit();
    rs->setField(QStringLiteral("Solution"), QStringLiteral("fixed"));
    rs->update();
    QCOMPARE(db->scalar(QStringLiteral("SELECT Solution FROM solutions WHERE Problem = 'p0'")).toString(),
             QStringLiteral("fixed"));
}

void EngineTest::recordSetMovesLikeAList_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("ordered"); // an ORDER BY set reads all its keys at once
    for (quint32 seed : {1u, 2u, 3u, 4u})
        QTest::newRow(qPrintable(QStringLiteral("batches, seed %1").arg(seed))) << seed << false;
    QTest::newRow("ordered") << 5u << true;
}

// Random moves, additions and deletions on a set that spans several key batches,
// against a plain list of the keys.
void EngineTest::recordSetMovesLikeAList()
{
    QFETCH(quint32, seed);
    QFETCH(bool, ordered);
    TestWorkDir wd;
    auto db = wd.open();
    // A fixed seed repeats the same series of moves, so a failing row can be run again and stops
    // at the same step.
    QRandomGenerator rng(seed);
    std::vector<qint64> list;
    {
        Transaction t(*db);
        for (int i = 0; i < 700; ++i) {
            // About two rows in three match the condition, so the keys of the set have holes
            // between them and a position cannot be mistaken for a row id.
            const bool match = rng.bounded(3) != 0;
            db->execute(QStringLiteral("INSERT INTO solutions (Client_ID) VALUES (?)"),
                        {match ? QStringLiteral("IN") : QStringLiteral("OUT")});
            if (match)
                list.push_back(db->lastInsertRowId());
        }
        t.commit();
    }
    auto set = db->openRecordSet(QStringLiteral("SELECT * FROM solutions WHERE Client_ID = 'IN'")
                                 + (ordered ? QStringLiteral(" ORDER BY QuickLogID") : QString()));
    // The list's state: a position, or before the first / after the last, or a gap left by a delete.
    long pos = 0;
    // After a delete, pos keeps its number and names the record that moved into the place. With
    // ids 10, 20, 30 and the cursor on 20, a delete leaves 10, 30 with pos 1, and the next record
    // is already 30.
    bool bof = list.empty(), eof = list.empty(), gap = false;
    // Empty when the set agrees with the list, else what differs.
    auto differs = [&]() -> QString {
        if (set->bof() != bof || set->eof() != eof)
            return QStringLiteral("bof/eof %1/%2, expected %3/%4").arg(set->bof()).arg(set->eof()).arg(bof).arg(eof);
        if (!bof && !eof && !gap) {
            if (!set->hasCurrent() || set->currentRowId() != list[size_t(pos)])
                return QStringLiteral("at %1, expected %2").arg(set->hasCurrent() ? set->currentRowId() : -1).arg(list[size_t(pos)]);
        } else if (set->hasCurrent()) {
            return QStringLiteral("a current record where none is expected");
        }
        return {};
    };
    QString lastOp;
    for (int step = 0; step < 500; ++step) {
        const long n = long(list.size());
        // Seven equally likely numbers, of which 2 and 3 both mean first or last. The jumps to
        // either end come up twice as often as each other action, so the ends are visited
        // regularly.
        switch (rng.bounded(7)) {
        case 0: // next
            lastOp = QStringLiteral("next");
            if (eof) {
                QCOMPARE(errorOf([&] { set->moveNext(); }), err::NoCurrentRecord);
                break;
            }
            set->moveNext();
            // From before the first record the step goes to index 0. From a gap pos stays, since
            // it already names the following record. If the last record was the one deleted, pos
            // equals n and the step reaches the end.
            if (bof)
                pos = 0;
            else if (!gap)
                ++pos;
            bof = false;
            gap = false;
            eof = pos >= n;
            break;
        case 1: // previous
            lastOp = QStringLiteral("previous");
            if (bof) {
                QCOMPARE(errorOf([&] { set->movePrevious(); }), err::NoCurrentRecord);
                break;
            }
            set->movePrevious();
            // From the end the step goes to the last record. In all other cases, a gap included,
            // it goes to pos - 1, because a delete does not move the records before it.
            pos = eof ? n - 1 : pos - 1;
            eof = false;
            gap = false;
            bof = pos < 0;
            // Before the first record the flag alone counts; pos returns to 0 so that it does not
            // stay negative.
            if (bof)
                pos = 0;
            break;
        case 2:
        case 3: { // first or last
            const bool first = rng.bounded(2) == 0;
            lastOp = first ? QStringLiteral("first") : QStringLiteral("last");
            if (n == 0) {
                QCOMPARE(errorOf([&] { first ? set->moveFirst() : set->moveLast(); }), err::NoCurrentRecord);
                bof = eof = true;
                break;
            }
            first ? set->moveFirst() : set->moveLast();
            pos = first ? 0 : n - 1;
            bof = eof = gap = false;
            break;
        }
        case 4: // delete the current record
            lastOp = QStringLiteral("delete");
            if (bof || eof || gap) {
                QCOMPARE(errorOf([&] { set->deleteCurrent(); }), err::NoCurrentRecord);
                break;
            }
            set->deleteCurrent();
            list.erase(list.begin() + pos);
            gap = true;
            break;
        case 5: // add a record: it joins the end, the current record stays
            lastOp = QStringLiteral("add");
            set->addNew();
            // Half of the added records carry 'NEW', which the condition excludes, and the list
            // still takes them: membership is not tested again after an add. In the ordered set
            // the new number is the highest, so the end is also its sorted place.
            set->setField(QStringLiteral("Client_ID"), rng.bounded(2) ? QStringLiteral("IN") : QStringLiteral("NEW"));
            set->update();
            // An add at eof leaves the eof flag set although the list has grown. The next step
            // back uses the new size and therefore lands on the added record.
            list.push_back(db->lastInsertRowId());
            break;
        case 6: // count
            lastOp = QStringLiteral("count");
            QCOMPARE(set->recordCount(), int(list.size()));
            break;
        }
        // Compared after each step, refused moves included, so an error that shifts the position
        // shows up at once, with the step and the action in the message.
        const QString difference = differs();
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("step %1 (%2, position %3 of %4): %5")
                                                      .arg(step).arg(lastOp).arg(pos).arg(list.size()).arg(difference)));
    }
}

void EngineTest::recordSetOverJoinIsReadOnlySnapshot()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    auto rs = db->openRecordSet(QStringLiteral("SELECT Category.Category, Clients.Client_Name FROM Category INNER "
                                               "JOIN Clients ON Category.Client_ID = Clients.Client_ID"));
    // A row of a join comes from two tables and is served as a snapshot. The refusal comes at
    // edit, before a field is set.
    QVERIFY(rs->isSnapshot());
    QVERIFY(rs->recordCount() > 0);
    QCOMPARE(errorOf([&] { rs->edit(); }), err::ReadOnly);
}

void EngineTest::missingTableIs3011()
{
    TestWorkDir wd;
    auto db = wd.open();
    QCOMPARE(errorOf([&] { db->openTable(QStringLiteral("Missingtable")); }), err::ObjectNotFound);
    QCOMPARE(errorOf([&] { db->openRecordSet(QStringLiteral("SELECT * FROM missingtable")); }), err::ObjectNotFound);
    // This text is no SQL, but it must be taken as a name containing a space: the error is a
    // missing object, not a syntax error. The existing "Problem Types" opens the same way, without
    // quotes around it.
    QCOMPARE(errorOf([&] { db->openRecordSet(QStringLiteral("Missing table")); }), err::ObjectNotFound);
    // a table name opens as a record set
    auto rs = db->openRecordSet(QStringLiteral("Problem Types"));
    QCOMPARE(rs->recordCount(), 0);
}

void EngineTest::tableWalkHandlesEmptyKeys()
{
    TestWorkDir wd;
    auto db = wd.open();
    // By default PostgreSQL sorts NULL after other values and SQLite sorts it before them. The
    // expected order puts NULL first in both key fields on either engine. The walk also has to
    // step past NULL, where a plain greater-than comparison is never true.
    db->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES ('b', NULL, 'x'), "
                               "(NULL, 'z', 'x'), ('a', 'a', 'x'), ('b', 'c', 'x')"));
    auto search = db->openTable(QStringLiteral("search"));
    search->setIndex(QStringLiteral("SearchFor"));
    QStringList order;
    for (search->moveFirst(); !search->eof(); search->moveNext())
        order << search->textOrEmpty(QStringLiteral("keyword")) + QLatin1Char('/')
                + search->textOrEmpty(QStringLiteral("RelatedKeyWord"));
    QCOMPARE(order, (QStringList{"/z", "a/a", "b/", "b/c"}));
    QStringList reverse;
    for (search->moveLast(); !search->bof(); search->movePrevious())
        reverse.prepend(search->textOrEmpty(QStringLiteral("keyword")) + QLatin1Char('/')
                        + search->textOrEmpty(QStringLiteral("RelatedKeyWord")));
    QCOMPARE(reverse, order);
}

// Random seeks, moves, additions and deletions on a table cursor with a three-key
// index (empty keys and letter case included), against a sorted list.
void EngineTest::tableMovesInIndexOrderLikeASortedList_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {77u, 78u, 79u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void EngineTest::tableMovesInIndexOrderLikeASortedList()
{
    QFETCH(quint32, seed);
    TestWorkDir wd;
    auto db = wd.open();
    QRandomGenerator rng(seed);
    const QStringList words{"", "a", "A", "b", "B", "ab", "Ab", "c", "é", "É", "e", "f", "ß", "ss", "Œ", "oe"};
    struct Row {
        QString k1, k2, k3;
        qint64 id;
    };
    // Reading order first (é with e, ß as ss), then the letters folded to one case.
    auto keyOf = [](const QString &s) {
        // The separator is lower than any letter, so a shorter text sorts before a longer one that
        // begins with it: for "a" and "ab" the second place compares QChar(1) with 'b'. The folded
        // letters after it decide only between texts with equal reading order.
        return s.isEmpty() ? QString() : sortKey(s) + QChar(1) + foldKey(s);
    };
    auto before = [&](const Row &x, const Row &y) {
        const QString a[] = {x.k1, x.k2, x.k3}, b[] = {y.k1, y.k2, y.k3};
        for (int i = 0; i < 3; ++i) {
            if (a[i].isEmpty() != b[i].isEmpty())
                return a[i].isEmpty(); // empty keys first
            const int c = keyOf(a[i]).compare(keyOf(b[i]));
            if (c != 0)
                return c < 0;
        }
        // Rows with the same three keys, such as those that differ only in letter case, keep the
        // order of their ids, so the place of each row is fully determined.
        return x.id < y.id;
    };
    std::vector<Row> rows;
    auto pick = [&] { return words[int(rng.bounded(quint32(words.size())))]; };
    auto table = db->openTable(QStringLiteral("search"));
    table->setIndex(QStringLiteral("SearchFor"));
    // Adds the same random row to the table and to the model. The id is known only after update
    // and must be filled in before upper_bound, because before uses it to settle equal keys.
    auto addRow = [&] {
        Row r{pick(), pick(), pick(), 0};
        table->addNew();
        table->setField(QStringLiteral("keyword"), r.k1);
        table->setField(QStringLiteral("RelatedKeyWord"), r.k2);
        table->setField(QStringLiteral("auth_name"), r.k3);
        table->update();
        r.id = db->lastInsertRowId();
        rows.insert(std::upper_bound(rows.begin(), rows.end(), r, before), r);
    };
    for (int i = 0; i < 60; ++i)
        addRow();
    // Unlike the record set case, the ends are kept in pos itself, without separate flags. A gap
    // at pos equal to rows.size() means that the last record was deleted, which is not yet the
    // end.
    long pos = -1; // index into rows; -1 before the first, rows.size() after the last
    bool gap = false;
    table->moveFirst();
    pos = 0;
    for (int step = 0; step < 600; ++step) {
        const long n = long(rows.size());
        QString op;
        switch (rng.bounded(6)) {
        case 0:
            op = QStringLiteral("next");
            // In a gap after the last record one more moveNext is allowed and reaches the end.
            // Only the move after that one is refused.
            if (pos >= n && !gap) {
                QCOMPARE(errorOf([&] { table->moveNext(); }), err::NoCurrentRecord);
                break;
            }
            table->moveNext();
            if (!gap)
                ++pos;
            gap = false;
            break;
        case 1:
            op = QStringLiteral("previous");
            if (pos < 0) {
                QCOMPARE(errorOf([&] { table->movePrevious(); }), err::NoCurrentRecord);
                break;
            }
            table->movePrevious();
            pos = pos >= n ? n - 1 : pos - 1;
            gap = false;
            break;
        case 2: { // seek on the first two keys
            // Two of the three key fields are given, so several rows may match, and the cursor
            // must stop at the first in index order. The rows are kept sorted, so find_if returns
            // that same row. A sought 'A' also finds 'a', and an empty key finds empty ones.
            const QString k1 = pick(), k2 = pick();
            op = QStringLiteral("seek %1/%2").arg(k1, k2);
            table->seek(QStringLiteral("="), {k1, k2});
            const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row &r) {
                return keyOf(r.k1) == keyOf(k1) && r.k1.isEmpty() == k1.isEmpty() && keyOf(r.k2) == keyOf(k2)
                    && r.k2.isEmpty() == k2.isEmpty();
            });
            QCOMPARE(table->noMatch(), it == rows.end());
            if (it == rows.end()) {
                // no position: start again from the first record
                table->moveFirst();
                pos = 0;
            } else {
                pos = long(it - rows.begin());
            }
            gap = false;
            break;
        }
        case 3:
            op = QStringLiteral("delete");
            // Without a current record neither the table nor the model is touched; the check at
            // the end of the step still runs.
            if (pos < 0 || pos >= n || gap)
                break;
            table->deleteCurrent();
            rows.erase(rows.begin() + pos);
            gap = true;
            break;
        case 4: {
            op = QStringLiteral("add");
            if (pos < 0 || pos >= n || gap)
                break;
            // The new row may sort before the current one and move it along: with pos 5 and an
            // insert at 2, the record is now at 6. It is found again by its id, since the cursor
            // must stay on the same record during an add.
            const qint64 current = rows[size_t(pos)].id;
            addRow();
            pos = long(std::find_if(rows.begin(), rows.end(), [&](const Row &r) { return r.id == current; }) - rows.begin());
            break;
        }
        case 5:
            op = QStringLiteral("last");
            if (n > 0) {
                table->moveLast();
                pos = n - 1;
                gap = false;
            }
            break;
        }
        // The size is read again because the step may have added or deleted a row.
        const long m = long(rows.size());
        const QString where = QStringLiteral("step %1 (%2)").arg(step).arg(op);
        if (pos >= 0 && pos < m && !gap) {
            QVERIFY2(table->hasCurrent(), qPrintable(where));
            QVERIFY2(table->currentRowId() == rows[size_t(pos)].id, qPrintable(where));
        } else {
            QVERIFY2(!table->hasCurrent(), qPrintable(where));
            // A gap is neither end: there is no current record, and eof and bof are both false
            // until the next move.
            QVERIFY2(table->eof() == (pos >= m && !gap), qPrintable(where));
            QVERIFY2(table->bof() == (pos < 0), qPrintable(where));
        }
    }
    QCOMPARE(table->recordCount(), int(rows.size()));
}

void EngineTest::transactionGuardRollsBack()
{
    TestWorkDir wd;
    auto db = wd.open();
    {
        // The guard goes out of scope without a commit, and its destructor takes the insert back.
        Transaction t(*db);
        db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('kept?')"));
    }
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Reports")).toInt(), 0);
    {
        Transaction outer(*db);
        db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('outer')"));
        {
            // The inner guard is dropped uncommitted inside an open outer one. Only its own insert
            // is undone; 'outer' survives and is committed.
            Transaction inner(*db);
            db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('inner')"));
        }
        outer.commit();
    }
    QCOMPARE(db->scalar(QStringLiteral("SELECT group_concat(ReportName) FROM Reports")).toString(), QStringLiteral("outer"));
}

void EngineTest::untypedParameterInsideATransaction()
{
    // The server cannot tell the type of a bare `? IS NULL` and is asked again with the
    // values' types: inside a transaction that second try must find it intact.
    TestWorkDir wd;
    auto db = wd.open();
    Transaction t(*db);
    db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('before')"));
    // The condition does not depend on the row: with a null value it holds for the one report, and
    // with 5 it holds for none.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Reports WHERE ? IS NULL"), {QVariant()}).toInt(), 1);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Reports WHERE ? IS NULL"), {5}).toInt(), 0);
    db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('after')"));
    t.commit();
    QCOMPARE(db->scalar(QStringLiteral("SELECT group_concat(ReportName) FROM Reports")).toString(),
             QStringLiteral("before,after"));
}

void EngineTest::commitOfATransactionTheServerRolledBackFails()
{
    TestWorkDir wd;
    if (wd.engine() == Engine::SQLite)
        QSKIP("a database file has no server to end the transaction");
    auto db = wd.open();
    auto other = wd.open();
    {
        Transaction t(*db);
        db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('lost')"));
        // A statement failing on the session without a savepoint leaves the transaction
        // in error; the server then answers COMMIT by rolling back.
        PQclear(PQexec(db->serverConnection()->handle(), "SELECT 1 / 0"));
        // PostgreSQL does not report an error here: it answers the COMMIT with ROLLBACK. The layer
        // has to notice this, or the caller would take the lost insert for saved.
        QCOMPARE(errorOf([&] { t.commit(); }), err::NoTransaction);
    }
    QVERIFY(!db->inTransaction());
    // Counted on the other session, which sees only committed rows.
    QCOMPARE(other->scalar(QStringLiteral("SELECT count(*) FROM Reports")).toInt(), 0);
    // The next transaction is the session's own again.
    Transaction t(*db);
    db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('kept')"));
    t.commit();
    QCOMPARE(other->scalar(QStringLiteral("SELECT group_concat(ReportName) FROM Reports")).toString(), QStringLiteral("kept"));
}

void EngineTest::missingDatabaseIs3005AndGarbageIs3049()
{
    TestWorkDir wd(TestWorkDir::Content::Empty);
    // Opening does not create a missing database. The constructor itself raises the error, so it
    // stands inside the lambda.
    QCOMPARE(errorOf([&] { Database db(wd.file(QStringLiteral("none.mdb")), wd.options()); }), err::InvalidDatabaseName);
    if (wd.engine() != Engine::SQLite)
        return; // a server schema is no file that could hold garbage
    QFile garbage(wd.file(QStringLiteral("bad.mdb")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // The bytes do not begin with the header of a SQLite file, so the file exists but is refused
    // as a database. It is closed first so that the content is written out before it is opened
    // again.
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    QCOMPARE(errorOf([&] { Database db(wd.file(QStringLiteral("bad.mdb"))); }), err::Corrupt);
}

namespace {

// The default file system of SQLite with its fsync failing as on a full disk (ENOSPC),
// while `failing` is set.
struct FailingSync {
    // SQLite calls these functions through plain C pointers that carry no object, so the state is
    // static. The structure must also stay valid for as long as it is registered.
    static inline sqlite3_vfs vfs{};
    static inline sqlite3_vfs *real = nullptr;
    // A copy of each method table the files use (a database's and a journal's differ),
    // with its fsync replaced.
    static inline std::map<const sqlite3_io_methods *, std::unique_ptr<sqlite3_io_methods>> copies;
    static inline int (*realSync)(sqlite3_file *, int) = nullptr; // one for every table of the unix layer
    static inline bool failing = false;

    // Lets the real file system open the file and then points that file at a copied method table.
    // The original tables are constant and shared, so they are not changed. A copy is made once
    // per original table and stays in the map, which keeps the pointer valid for files still open.
    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        const int rc = real->xOpen(real, name, file, flags, outFlags);
        // The method table may be null, above all when opening failed; there is nothing to replace
        // then.
        if (rc == SQLITE_OK && file->pMethods) {
            auto &copy = copies[file->pMethods];
            if (!copy) {
                copy = std::make_unique<sqlite3_io_methods>(*file->pMethods);
                // The original function must be saved before the next line overwrites it in the
                // copy; afterwards sync would find only itself there.
                realSync = copy->xSync;
                copy->xSync = &FailingSync::sync;
            }
            file->pMethods = copy.get();
        }
        return rc;
    }
    static int sync(sqlite3_file *file, int flags)
    {
        if (!failing)
            return realSync(file, flags);
        // The result code says only that fsync failed. The reason is in errno, and ENOSPC is what
        // makes this a full disk and not some other input or output error.
        errno = ENOSPC;
        return SQLITE_IOERR_FSYNC;
    }
    FailingSync()
    {
        // The default file system must be looked up before the registration below, which makes
        // this one the default. Looked up later, it would find itself and call its own open
        // without end.
        real = sqlite3_vfs_find(nullptr);
        // The copy keeps the file structure size and all other functions of the real file system;
        // only the name and xOpen are replaced.
        vfs = *real;
        vfs.zName = "caselore-failing-sync";
        vfs.xOpen = &FailingSync::open;
        sqlite3_vfs_register(&vfs, 1);
    }
    ~FailingSync()
    {
        // The flag is static and outlives the object, so it is cleared here in case a test left
        // early by a failed check.
        failing = false;
        sqlite3_vfs_unregister(&vfs);
    }
};

} // namespace

void EngineTest::fullDiskAtFsyncIs3026()
{
    // Asked before a work directory exists, so the engine comes from the current row and not from
    // wd.
    if (caselore::testing::currentEngine() != Engine::SQLite)
        QSKIP("the server reports its own full disk (53100, tested with the dialect)");
    TestWorkDir wd;
    // Must come before wd.open(), because a connection uses the file system that is the default
    // when it opens. Being declared before db, it is also destroyed after it, so the connection
    // closes while the file system is still registered.
    FailingSync disk;
    auto db = wd.open();
    db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('before')"));
    // Switched on only now, so that opening the database and the first insert can still sync.
    FailingSync::failing = true;
    try {
        db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('at a full disk')"));
        QFAIL("the write was not refused");
    } catch (const EngineError &e) {
        QCOMPARE(e.number(), err::DiskFull);
    }
    FailingSync::failing = false;
    // The failed insert was rolled back and the same connection can still read: only 'before' is
    // there.
    QCOMPARE(db->scalar(QStringLiteral("SELECT group_concat(ReportName) FROM Reports")).toString(), QStringLiteral("before"));
}

QTEST_MAIN(EngineTest)
#include "tst_engine.moc"
