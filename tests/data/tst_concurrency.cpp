// Several connections on one database: optimistic edits, deletes under an edit,
// cross-file statements inside transactions, and many processes editing one record;
// on both engines (the global rows "sqlite" and "postgres").

#include "data/cursor.h"
#include "data/database.h"
#include "data/maintenance.h"
#include "engine_fixture.h"
#include "knowledge/search_query.h"
#include "pair_index_check.h"
#include "test_workdir.h"

#include <QProcess>

#include <csignal>
#include <QtTest>

using namespace caselore;
using caselore::testing::TestWorkDir;
using caselore::testing::errorOf;

// Checks what becomes of edits, deletes and transactions when other connections or processes work
// on the same database. The first tests set two connections of this process against each other,
// with one changing a row while the other has it loaded or under edit. The next follow statements
// that write to the archive as well, where commit and rollback must cover both files. The last
// three start db_worker, to kill a writer at work or to let several compete. Each test makes its
// own TestWorkDir, so none needs another to have run.
class ConcurrencyTest : public QObject {
    Q_OBJECT

private slots:
    // Global rows make each test run once per engine, and init() selects the engine of the current
    // row before the test body opens a connection. A test with rows of its own runs for every
    // pair: three rows on two engines give six runs.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }

    void editOfARowChangedElsewhereIs3197AndShowsTheSavedValues_data();
    void editOfARowChangedElsewhereIs3197AndShowsTheSavedValues();
    void editOfARowDeletedElsewhereIs3167();
    void refreshRereadsAndReportsADeletedRow();
    void editInsideATransactionStillWrites();
    void twoCrossFileStatementsInOneTransaction();
    void crossFileMoveRollsBackBothFiles();
    void twoCrossFileStatementsRollBackTogether();
    void writerKilledInATransactionLeavesNothing();
    void writerKilledMidStatementLeavesTextsAndTheirIndexesTogether();
    void eightProcessesEditingOneRecordLoseNoUpdate();
};

namespace {

void addClient(Database &db, const QString &id, const QString &name)
{
    db.execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name, Memo_Or_Address) VALUES (?, ?, 0)"),
               {id, name});
}

// Opens the table and seeks the ID through the primary key. Whether the seek found a row is not
// checked here, so callers add the client first.
std::unique_ptr<Table> clientsAt(Database &db, const QString &id)
{
    auto t = db.openTable(QStringLiteral("Clients"));
    t->setIndex(QStringLiteral("PrimaryKey"));
    t->seek(QStringLiteral("="), {id});
    return t;
}

} // namespace

void ConcurrencyTest::editOfARowChangedElsewhereIs3197AndShowsTheSavedValues_data()
{
    QTest::addColumn<QString>("otherName");
    QTest::addColumn<QString>("otherField");
    QTest::newRow("same field") << QStringLiteral("Other name") << QStringLiteral("Client_Name");
    // Differs from the stored "Acme" only in case, so a check for changes that ignored case would
    // miss it.
    QTest::newRow("only the case") << QStringLiteral("ACME") << QStringLiteral("Client_Name");
    // The edit sets Client_Name while the other connection writes Picture: a change to any of the
    // two counts as a conflict, not just one to the field being edited.
    QTest::newRow("another field") << QStringLiteral("other.bmp") << QStringLiteral("Picture");
}

void ConcurrencyTest::editOfARowChangedElsewhereIs3197AndShowsTheSavedValues()
{
    QFETCH(QString, otherName);
    QFETCH(QString, otherField);
    TestWorkDir wd;
    auto mine = wd.open();
    auto theirs = wd.open();
    addClient(*mine, QStringLiteral("C1"), QStringLiteral("Acme"));
    auto table = clientsAt(*mine, QStringLiteral("C1"));
    table->edit();
    table->setField(QStringLiteral("Client_Name"), QStringLiteral("Mine"));

    // This write has to fall between edit() and update(), or there is no conflict to find. The
    // column name goes in through arg() because a placeholder can stand only for a value; the
    // value itself is bound.
    theirs->execute(QStringLiteral("UPDATE Clients SET %1 = ? WHERE Client_ID = 'C1'").arg(otherField), {otherName});

    // The refused update() has to do more than throw: it ends the edit and loads the saved row, so
    // the field now reads as the other connection left it.
    QCOMPARE(errorOf([&] { table->update(); }), err::DataChanged);
    QVERIFY(!table->isEditing());
    QCOMPARE(table->text(otherField), otherName);
    // Asks the database itself, past the table object, to show that the other connection's value
    // is still stored.
    const QString stored =
        mine->scalar(QStringLiteral("SELECT %1 FROM Clients WHERE Client_ID = 'C1'").arg(otherField)).toString();
    QCOMPARE(stored, otherName);
    // After the re-read a new edit goes through.
    table->edit();
    table->setField(QStringLiteral("Client_Name"), QStringLiteral("Mine"));
    table->update();
    // Read through the other connection, so the value must have been saved and not merely be held
    // by the table that wrote it.
    QCOMPARE(theirs->scalar(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'C1'")).toString(),
             QStringLiteral("Mine"));
}

void ConcurrencyTest::editOfARowDeletedElsewhereIs3167()
{
    TestWorkDir wd;
    auto mine = wd.open();
    auto theirs = wd.open();
    addClient(*mine, QStringLiteral("C1"), QStringLiteral("Acme"));
    addClient(*mine, QStringLiteral("C2"), QStringLiteral("Beta"));
    // No seek is made: the set starts on C1, its first record, and the step to C2 at the end
    // relies on that.
    auto set = mine->openRecordSet(QStringLiteral("SELECT * FROM Clients"));
    set->edit();
    set->setField(QStringLiteral("Client_Name"), QStringLiteral("Renamed"));
    theirs->execute(QStringLiteral("DELETE FROM Clients WHERE Client_ID = 'C1'"));

    QCOMPARE(errorOf([&] { set->update(); }), err::RecordDeleted);
    QVERIFY(!set->hasCurrent());
    // Only C2 is left: the refused update must not bring the deleted row back.
    QCOMPARE(mine->scalar(QStringLiteral("SELECT count(*) FROM Clients")).toInt(), 1);
    // The set goes on with the record after the deleted one.
    set->moveNext();
    QCOMPARE(set->text(QStringLiteral("Client_ID")), QStringLiteral("C2"));
}

void ConcurrencyTest::refreshRereadsAndReportsADeletedRow()
{
    TestWorkDir wd;
    auto mine = wd.open();
    auto theirs = wd.open();
    addClient(*mine, QStringLiteral("C1"), QStringLiteral("Acme"));
    auto table = clientsAt(*mine, QStringLiteral("C1"));
    theirs->execute(QStringLiteral("UPDATE Clients SET Client_Name = 'New' WHERE Client_ID = 'C1'"));
    table->refresh();
    QCOMPARE(table->text(QStringLiteral("Client_Name")), QStringLiteral("New"));
    theirs->execute(QStringLiteral("DELETE FROM Clients"));
    // Besides throwing, this refresh() leaves the table without a current record, so the read that
    // follows fails with a different error.
    QCOMPARE(errorOf([&] { table->refresh(); }), err::RecordDeleted);
    QCOMPARE(errorOf([&] { table->text(QStringLiteral("Client_Name")); }), err::NoCurrentRecord);
}

void ConcurrencyTest::editInsideATransactionStillWrites()
{
    // A counter read and written inside one write transaction cannot meet a change
    // from elsewhere; the optimistic check must not stand in its way.
    TestWorkDir wd;
    auto db = wd.open();
    addClient(*db, QStringLiteral("C1"), QStringLiteral("Acme"));
    Transaction t(*db);
    // Opened after the transaction has begun and on the same connection, so its reads and writes
    // are part of it.
    auto table = clientsAt(*db, QStringLiteral("C1"));
    table->edit();
    table->setField(QStringLiteral("Memo_Or_Address"), 1);
    table->update();
    // Starts from the row as the first update left it, not yet committed. A check against the
    // values from before the transaction would take the test's own change for a conflict.
    table->edit();
    table->setField(QStringLiteral("Memo_Or_Address"), 2);
    table->update();
    t.commit();
    QCOMPARE(db->scalar(QStringLiteral("SELECT Memo_Or_Address FROM Clients")).toInt(), 2);
}

void ConcurrencyTest::twoCrossFileStatementsInOneTransaction()
{
    TestWorkDir wd;
    // Makes the archive that the IN 'OLDINFO.MDB' statements write to and that openArchive() reads
    // afterwards.
    CreateArchive(wd.path());
    auto db = wd.open();
    addClient(*db, QStringLiteral("C1"), QStringLiteral("Acme"));
    addClient(*db, QStringLiteral("C2"), QStringLiteral("Beta"));
    {
        Transaction t(*db);
        db->execute(QStringLiteral("INSERT INTO oldclients IN 'OLDINFO.MDB' SELECT * FROM Clients WHERE Client_ID = 'C1'"));
        // The second statement reaches the archive while the transaction that already wrote to it
        // is still open.
        db->execute(QStringLiteral("INSERT INTO oldclients IN 'OLDINFO.MDB' SELECT * FROM Clients WHERE Client_ID = 'C2'"));
        db->execute(QStringLiteral("DELETE FROM Clients"));
        t.commit();
    }
    // and again after the transaction, on the same connection
    db->execute(QStringLiteral("INSERT INTO oldclients IN 'OLDINFO.MDB' SELECT * FROM oldclients IN 'OLDINFO.MDB' WHERE "
                               "Client_ID = 'C1'"));
    auto archive = openArchive(wd.path());
    // The inner query sorts by rowid to list the rows in the order they were added: C1 and C2 from
    // the transaction, then C1 again from the copy made after it.
    QCOMPARE(archive->scalar(QStringLiteral("SELECT group_concat(Client_ID) FROM (SELECT Client_ID FROM oldclients "
                                            "ORDER BY rowid)"))
                 .toString(),
             QStringLiteral("C1,C2,C1"));
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Clients")).toInt(), 0);
}

void ConcurrencyTest::crossFileMoveRollsBackBothFiles()
{
    TestWorkDir wd;
    CreateArchive(wd.path());
    auto db = wd.open();
    addClient(*db, QStringLiteral("C1"), QStringLiteral("Acme"));
    {
        Transaction t(*db);
        // Copy and delete together make a move. If only one of them were undone, the client would
        // end up in both files or in neither.
        db->execute(QStringLiteral("INSERT INTO oldclients IN 'OLDINFO.MDB' SELECT * FROM Clients"));
        db->execute(QStringLiteral("DELETE FROM Clients"));
        // not committed: the guard rolls both files back
    }
    // One client here and none in the archive is the state before the move. 1 and 1 would be a
    // doubled record, 0 and 0 a lost one.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Clients")).toInt(), 1);
    QCOMPARE(openArchive(wd.path())->scalar(QStringLiteral("SELECT count(*) FROM oldclients")).toInt(), 0);
}

void ConcurrencyTest::twoCrossFileStatementsRollBackTogether()
{
    TestWorkDir wd;
    CreateArchive(wd.path());
    auto db = wd.open();
    addClient(*db, QStringLiteral("C1"), QStringLiteral("Acme"));
    db->execute(QStringLiteral("INSERT INTO Category (Client_ID, Category) VALUES ('C1', 'Main')"));
    {
        Transaction t(*db);
        db->execute(QStringLiteral("INSERT INTO oldclients IN 'OLDINFO.MDB' SELECT * FROM Clients"));
        db->execute(QStringLiteral("INSERT INTO oldcategory IN 'OLDINFO.MDB' SELECT * FROM Category"));
        db->execute(QStringLiteral("DELETE FROM Category"));
        // a failing statement inside leaves the transaction usable, as on SQLite
        QCOMPARE(errorOf([&] { addClient(*db, QStringLiteral("C1"), QStringLiteral("Acme")); }), err::DuplicateKey);
        db->execute(QStringLiteral("DELETE FROM Clients"));
        // Runs after the refused duplicate: the count of 0 shows that the transaction still takes
        // statements and sees its own deletes.
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Clients")).toInt(), 0);
    }
    auto archive = openArchive(wd.path());
    // Each cross-file statement filled a different archive table, so both are checked: undoing
    // only the last statement would leave a row in oldclients.
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldclients")).toInt(), 0);
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldcategory")).toInt(), 0);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Category")).toInt(), 1);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Clients")).toInt(), 1);
}

void ConcurrencyTest::writerKilledInATransactionLeavesNothing()
{
    TestWorkDir wd;
    QProcess writer;
    writer.start(testing::helperProgram(QStringLiteral("db_worker")), {QStringLiteral("write"), wd.database()});
    QVERIFY(writer.waitForStarted());
    // The writer prints its line once the insert has run, so the kill is sure to meet an open
    // transaction. The time limit turns a writer that hangs into a failed test.
    QVERIFY(writer.waitForReadyRead(60000));
    QCOMPARE(writer.readLine().trimmed(), QByteArray("written"));
    ::kill(pid_t(writer.processId()), SIGKILL);
    // The database is opened only after the process has ended, so the checks see what the kill
    // left behind.
    QVERIFY(writer.waitForFinished(60000));

    // Nothing of it is seen, and the next writer is not kept waiting by it.
    auto db = wd.open();
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Reports")).toInt(), 0);
    Transaction t(*db);
    db->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('next')"));
    t.commit();
    QCOMPARE(db->scalar(QStringLiteral("SELECT ReportName FROM Reports")).toString(), QStringLiteral("next"));
}

void ConcurrencyTest::writerKilledMidStatementLeavesTextsAndTheirIndexesTogether()
{
    // Statements that rewrite every problem text, killed at moments until one is killed
    // while a statement runs: the texts, the substring index and the index of pairs are
    // written by one statement, so they are found together, as before or as after it.
    TestWorkDir wd;
    {
        auto db = wd.open();
        // Stored before any text is added, and only on SQLite, the one engine whose index of pairs
        // is checked below.
        if (db->engine() == Engine::SQLite)
            db->execute(QStringLiteral("INSERT INTO caselore_meta (key, value) VALUES ('pair_cap', '500')"));
        Transaction t(*db);
        // Every text ends in " ab", the three characters that the first rewrite cuts off. Each
        // fortieth, 50 in all, has " Qz-7Q" before that, which no rewrite touches, so a search for
        // 7Q has rows to find under any ending.
        for (int i = 0; i < 2000; ++i)
            db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('C', ?)"),
                        {QStringLiteral("printer %1 jams at the desk%2 ab").arg(i).arg(i % 40 == 0 ? QStringLiteral(" Qz-7Q") : QString())});
        t.commit();
    }
    int midStatement = 0;
    // Stops early once two kills have come while a statement ran; twelve rounds are the limit.
    for (int round = 0; round < 12 && midStatement < 2; ++round) {
        QProcess writer;
        writer.start(testing::helperProgram(QStringLiteral("db_worker")), {QStringLiteral("rewrite"), wd.database()});
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(60000));
        // The delay grows from 20 ms in the first round to 427 ms in the last, so the kills come
        // at different moments of the work.
        QTest::qWait(20 + 37 * round);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(60000));
        // Waiting for output did not read it, so the whole of it is still here. A last line of
        // "begun" means that no "done" followed, which is counted as a kill while the statement
        // ran.
        const QList<QByteArray> lines = writer.readAllStandardOutput().trimmed().split('\n');
        midStatement += lines.last().startsWith("begun") ? 1 : 0;

        auto db = wd.open();
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM solutions")).toInt(), 2000);
        // Counts the different endings, the last three characters: for a text of length 10 they
        // start at 8. A statement applied to only some of the rows would leave two endings and a
        // count of 2.
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(DISTINCT substr(Problem, length(Problem) - 2)) FROM solutions")).toInt(), 1);
        if (db->engine() == Engine::SQLite) {
            // The check returns no rows to compare: damage comes back as an SQL error, and the
            // exception then fails the test.
            db->execute(QStringLiteral("INSERT INTO solutions_fts(solutions_fts, rank) VALUES ('integrity-check', 1)"));
            // An empty string means that no fault was found; otherwise the text becomes the
            // failure message.
            const QString fault = testing::pairIndexFault(*db);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        }
        // Some of these match a rewritten ending, and "k q" spans the place where " qz" joins
        // "desk", so entries across that seam are tried too.
        for (const char *text : {"qz", "\u00C9\u00DF", "\u00E9ss", "7Q", "ab", "k q"}) {
            for (int mode : {0, 1}) {
                SearchRequest r;
                r.text = QString::fromUtf8(text);
                r.compareMode = mode;
                const int indexed = db->openRecordSet(buildSearchQuery(r, *db))->recordCount();
                // The second query differs only in not using the index, so it gives the count to
                // match. An index entry left behind or lost by the kill would make the two differ.
                r.useIndex = false;
                QCOMPARE(indexed, db->openRecordSet(buildSearchQuery(r, *db))->recordCount());
            }
        }
    }
    // If every kill came between statements, the checks above would have passed without meeting
    // the case this test is for.
    QVERIFY2(midStatement > 0, "no kill came while a statement ran");
}

void ConcurrencyTest::eightProcessesEditingOneRecordLoseNoUpdate()
{
    TestWorkDir wd;
    {
        // The counter starts at 0, and the block closes this connection before the workers start.
        auto db = wd.open();
        db->execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, IncedentNumber) VALUES ('C1', 'Main', 0)"));
    }
    constexpr int Processes = 8;
    constexpr int Edits = 500;
    // A QProcess can be neither copied nor moved, so the vector holds pointers, which it can move
    // as it grows.
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < Processes; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(testing::helperProgram(QStringLiteral("db_worker")),
                 {QStringLiteral("edit"), wd.database(), QStringLiteral("C1"), QStringLiteral("Main"),
                  QString::number(Edits)});
        // All workers are started before the first is waited for, so that they run side by side.
        QVERIFY(p->waitForStarted());
        workers.push_back(std::move(p));
    }
    int ok = 0, conflicts = 0, other = 0;
    for (auto &p : workers) {
        QVERIFY(p->waitForFinished(300000));
        QCOMPARE(p->exitCode(), 0);
        const QStringList counts = QString::fromUtf8(p->readAllStandardOutput()).split(QLatin1Char(' '));
        // Checked before the numbers are read, since toInt() would turn an unexpected word into a
        // silent 0.
        QCOMPARE(counts.size(), 3);
        ok += counts[0].toInt();
        conflicts += counts[1].toInt();
        other += counts[2].toInt();
    }
    auto db = wd.open();
    const int final = db->scalar(QStringLiteral("SELECT IncedentNumber FROM Category")).toInt();
    qInfo("updates ok %d, conflicts reported %d, other errors %d, final value %d", ok, conflicts, other, final);
    // 8 workers with 500 attempts each make 4000, and every attempt must appear in one of the
    // three counts.
    QCOMPARE(ok + conflicts + other, Processes * Edits);
    // Each successful update adds one to a counter that began at 0. If two workers both read 7 and
    // both saved 8, ok would rise by 2 and the counter by 1, and the lost update would show here.
    QCOMPARE(final, ok);
    // Conflicts are an expected result of the race and have no limit here; any other error fails
    // the test.
    QCOMPARE(other, 0);
}

QTEST_MAIN(ConcurrencyTest)
#include "tst_concurrency.moc"
