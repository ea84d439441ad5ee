// The category setup's record rules without a window: adding and changing clients,
// duplicates, edits that another workstation overtook, and the delete that moves a
// client's records (its equipment among them) to the archive in one transaction over
// both files.

#include "data/maintenance.h"
#include "data/workdir.h"
#include "incidents/client_rules.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "pair_index_check.h"
#include "test_workdir.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// What a working directory holds of one client: rows per table in infomatn.mdb and
// in the archive (-1 when the archive does not exist).
struct Holdings {
    // The two starting values differ on purpose: holdings() returns early when there is no
    // archive, and the -1 then tells that apart from an archive without rows of the client, which
    // gives 0.
    int log = 0, solutions = 0, inventory = 0, category = 0, clients = 0;
    int oldlog = -1, oldsolutions = -1, oldinventory = -1, oldcategory = -1, oldclients = -1;
};

// Rows of one client in a table; -1 when the table does not exist.
int rowsOf(Database &db, const char *table, const QString &id)
{
    // Asked first because a count over a table that does not exist would be an SQL error. The
    // damaged-archive tests rely on such tables being possible.
    if (!db.tableExists(QLatin1String(table)))
        return -1;
    // A table name cannot be a bound parameter, so it is pasted into the statement and must come
    // from a literal in this file. The id is bound.
    return db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE Client_ID = ?").arg(QLatin1String(table)), {id})
        .toInt();
}

// Counts through connections of its own, so it sees only what was committed. The callers close
// theirs first where they have changed something, and after a killed worker this is the first
// opening of the files.
Holdings holdings(const TestWorkDir &dir, const QString &id)
{
    Holdings h;
    {
        auto db = dir.open();
        h.log = rowsOf(*db, "log", id);
        h.solutions = rowsOf(*db, "solutions", id);
        h.inventory = rowsOf(*db, "inventory", id);
        h.category = rowsOf(*db, "Category", id);
        h.clients = rowsOf(*db, "Clients", id);
    }
    // Without an archive the old counts keep their -1, and openArchive is not called for a file
    // that is not there.
    if (!dir.archiveExists())
        return h;
    auto archive = openArchive(dir.path());
    h.oldlog = rowsOf(*archive, "oldlog", id);
    h.oldsolutions = rowsOf(*archive, "oldsolutions", id);
    h.oldinventory = rowsOf(*archive, "oldinventory", id);
    h.oldcategory = rowsOf(*archive, "oldcategory", id);
    h.oldclients = rowsOf(*archive, "oldclients", id);
    return h;
}

// The demo's client ACME: 2 incidents, 13 knowledge-base entries, 4 items of equipment,
// 2 locations.
void verifyAcmeWhole(const Holdings &h)
{
    // A failing QCOMPARE leaves only this helper, not the test that called it. The failure is
    // still recorded, but the caller's next lines run.
    QCOMPARE(h.log, 2);
    QCOMPARE(h.solutions, 13);
    QCOMPARE(h.inventory, 4);
    QCOMPARE(h.category, 2);
    QCOMPARE(h.clients, 1);
    // Accepts both -1 (no archive or no such table) and 0 (an archive without the client), since a
    // delete that was taken back may leave an empty archive behind.
    for (int archived : {h.oldlog, h.oldsolutions, h.oldinventory, h.oldcategory, h.oldclients})
        QVERIFY2(archived <= 0, "the archive holds rows of a client that was not deleted");
}

// ACME deleted: all of it in the archive and nothing left in infomatn.mdb.
void verifyAcmeArchived(const Holdings &h)
{
    // Counts of existing tables are not negative, so the sum is 0 only when each of the five is 0.
    QCOMPARE(h.log + h.solutions + h.inventory + h.category + h.clients, 0);
    // The same numbers as in verifyAcmeWhole: 2, 13, 4, 2 and 1. A change to the demo's ACME
    // records must be made in both.
    QCOMPARE(h.oldlog, 2);
    QCOMPARE(h.oldsolutions, 13);
    QCOMPARE(h.oldinventory, 4);
    QCOMPARE(h.oldcategory, 2);
    QCOMPARE(h.oldclients, 1);
}

// Leaving out picture and format passes an empty picture and format 0. It does not mean that the
// stored values are to be kept.
ClientFields fields(const QString &name, const QString &id, const QString &picture = {}, int format = 0)
{
    return {name, id, picture, format};
}

// Counts the clients in the live file whatever their id. The demo has five, which the expected 6,
// 5 and 4 further down build on.
int clientCount(Database &db)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM Clients")).toInt();
}

} // namespace

// Runs each test once per engine row, and per row of its own data where it has some. Each test
// builds a fresh demo directory, so no test depends on what another left behind or on their order.
class ClientRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global in Qt Test: they multiply the rows of each test below.
    void initTestCase_data() { addEngineRows(); }
    // Qt Test calls init() before each row, so the row's engine is chosen before the test body
    // creates its directory.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void deleteMovesEverythingToTheArchive();
    void deleteWithoutSaveOldClientKeepsNoCopy();
    void killedMidDeleteLeavesTheClientWhole_data();
    void killedMidDeleteLeavesTheClientWhole();
    void damagedArchiveIsSetAsideAndTheDeleteGoesOn_data();
    void damagedArchiveIsSetAsideAndTheDeleteGoesOn();
    void archiveThatCannotBeWrittenDeletesNothing();
    void refusedEquipmentCopyOrDeleteDeletesNothing_data();
    void refusedEquipmentCopyOrDeleteDeletesNothing();
    void duplicatesAreRefused_data();
    void duplicatesAreRefused();
    void newClientKeepsItsFormat();
    void changedIdTakesTheRecordsAlong();
    void editOvertakenByAnotherWorkstation();
};

void ClientRulesTest::deleteMovesEverythingToTheArchive()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    QVERIFY(!dir.archiveExists());
    // Taken before the delete as the measure for the untouched client. There is no archive yet, so
    // its old counts are -1 here.
    const Holdings otherBefore = holdings(dir, QStringLiteral("BRIGHT"));
    auto db = dir.open();
    // A precondition: the demo has the setting on. With it off there would be no copy, and the
    // checks below would fail for a reason that is hard to see.
    QVERIFY(ClientRules(*db, dir.path()).saveOldClient());
    QStringList captions;
    ClientRules::DeleteHooks hooks;
    // Captures the list by reference, so the list must outlive the call of deleteClient that
    // reports the captions.
    hooks.status = [&](const QString &caption) { captions << caption; };
    const ClientDeleteResult result = ClientRules(*db, dir.path()).deleteClient(QStringLiteral("ACME"), hooks);
    QCOMPARE(result.outcome, ClientDeleteResult::Outcome::Deleted);
    QVERIFY(result.archived);
    // The order is the point: the five saves all come before the first delete, so no live row goes
    // before each table has been copied. The extra parentheses keep the commas of the list from
    // splitting the macro's arguments.
    QCOMPARE(captions, (QStringList{"Saving Log Information", "Saving Viewer Information",
                                    "Saving Inventory Information", "Saving Category Information",
                                    "Saving Client Information", "Deleting Log Information",
                                    "Deleting Viewer Information", "Deleting Inventory Information",
                                    "Deleting Category Information", "Deleting Client Information"}));
    // Closed here so that the counts come from newly opened connections.
    db.reset();

    verifyAcmeArchived(holdings(dir, QStringLiteral("ACME")));
    // The archived client is the whole record, not only its key.
    auto archive = openArchive(dir.path());
    // No WHERE clause: a single row also shows that no other client went into the archive.
    const auto rows = archive->query(QStringLiteral("SELECT Client_Name, Picture FROM oldclients"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("Acme Manufacturing"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("acme.bmp"));
    // Each item is archived whole, with its number, so incidents that name it still do.
    const auto items = archive->query(QStringLiteral("SELECT ItemID, Category, Kind, Serial_Number, Bought, Notes "
                                                     "FROM oldinventory WHERE Serial_Number = 'PW42-00173'"));
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items[0][1].toString(), QStringLiteral("Head Office"));
    QCOMPARE(items[0][2].toString(), QStringLiteral("Printer"));
    // The demo dates the purchase 700 days before the current day, so the expected text is worked
    // out in the same way and not written as a fixed date.
    QCOMPARE(items[0][4].toString(), QDate::currentDate().addDays(-700).toString(Qt::ISODate));
    QCOMPARE(items[0][5].toString(), QStringLiteral("Reception, shared by the sales team"));
    // The incident is looked up by the ItemID of the archived item. A copy that numbered the items
    // anew would break this link and find 0 rows.
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldlog WHERE ItemID = ?"), {items[0][0]}).toInt(), 1);
    // Another client is untouched.
    const Holdings other = holdings(dir, QStringLiteral("BRIGHT"));
    QCOMPARE(other.log, otherBefore.log);
    QCOMPARE(other.solutions, otherBefore.solutions);
    QCOMPARE(other.category, otherBefore.category);
    QCOMPARE(other.clients, 1);
    QCOMPARE(other.inventory, otherBefore.inventory);
    // The archive exists by now, so an untouched client gives five zeros. Absent tables would give
    // -1 each and a sum of -5.
    QCOMPARE(other.oldlog + other.oldsolutions + other.oldinventory + other.oldcategory + other.oldclients, 0);
}

void ClientRulesTest::deleteWithoutSaveOldClientKeepsNoCopy()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // Written before the rules object is made, so the delete cannot work from the earlier setting.
    db->execute(QStringLiteral("UPDATE PreLogOptions SET SaveOldClient = 0"));
    // The id is given in small letters on purpose: it must find ACME all the same.
    const ClientDeleteResult result = ClientRules(*db, dir.path()).deleteClient(QStringLiteral("acme"));
    QCOMPARE(result.outcome, ClientDeleteResult::Outcome::Deleted);
    QVERIFY(!result.archived);
    db.reset();
    // With the setting off, the delete must not even create an empty archive.
    QVERIFY(!dir.archiveExists());
    const Holdings h = holdings(dir, QStringLiteral("ACME"));
    QCOMPARE(h.log + h.solutions + h.inventory + h.category + h.clients, 0);
}

void ClientRulesTest::killedMidDeleteLeavesTheClientWhole_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<bool>("archiveFirst"); // an archive already on file, or made by the delete
    // The points follow the order of the delete: five copies, then five deletes. Even after
    // deleted-clients, the last one, the client must come back whole, so that point has to lie
    // before the commit. Ten points with two archive states make 20 rows for each engine.
    for (const char *point : {"archived-log", "archived-solutions", "archived-inventory", "archived-category",
                              "archived-clients", "deleted-log", "deleted-solutions", "deleted-inventory",
                              "deleted-category", "deleted-clients"}) {
        QTest::addRow("%s, archive made by the delete", point) << QString::fromLatin1(point) << false;
        QTest::addRow("%s, archive on file", point) << QString::fromLatin1(point) << true;
    }
}

void ClientRulesTest::killedMidDeleteLeavesTheClientWhole()
{
    QFETCH(QString, point);
    QFETCH(bool, archiveFirst);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    if (archiveFirst)
        CreateArchive(dir.path());
    // The delete runs in a process of its own because SIGKILL cannot be caught and would end the
    // test program as well.
    QProcess worker;
    worker.setProcessChannelMode(QProcess::MergedChannels);
    worker.start(helperProgram(QStringLiteral("client_worker")), {"delete", dir.path(), "ACME", point});
    QVERIFY(worker.waitForFinished(60000));
    // Proves that the kill happened. A point that is never reached would let the worker finish and
    // exit normally, and the checks below would then look at a completed delete.
    QCOMPARE(worker.exitStatus(), QProcess::CrashExit);

    // Opening the files again takes back the unfinished transaction in both, the
    // entries' index of two-letter terms with them.
    verifyAcmeWhole(holdings(dir, QStringLiteral("ACME")));
    auto db = dir.open();
    // An empty text means no fault. The check runs before and after the second delete: first for
    // the rollback, then for the rows really removed.
    QVERIFY2(pairIndexFault(*db).isEmpty(), qPrintable(pairIndexFault(*db)));
    // And the client can then be deleted whole.
    QCOMPARE(ClientRules(*db, dir.path()).deleteClient(QStringLiteral("ACME")).outcome,
             ClientDeleteResult::Outcome::Deleted);
    QVERIFY2(pairIndexFault(*db).isEmpty(), qPrintable(pairIndexFault(*db)));
    db.reset();
    verifyAcmeArchived(holdings(dir, QStringLiteral("ACME")));
}

void ClientRulesTest::damagedArchiveIsSetAsideAndTheDeleteGoesOn_data()
{
    // A key that the test body branches on, not only a label: a new kind of damage needs a branch
    // there, or it falls to the last one and is treated like an empty file.
    QTest::addColumn<QString>("damage");
    QTest::newRow("empty") << QStringLiteral("empty");
    QTest::newRow("the last archive table missing") << QStringLiteral("no oldclients");
    QTest::newRow("the archive not a database") << QStringLiteral("garbage");
    QTest::newRow("the archive a folder") << QStringLiteral("folder");
}

void ClientRulesTest::damagedArchiveIsSetAsideAndTheDeleteGoesOn()
{
    QFETCH(QString, damage);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    // A missing table can happen in a schema too, so that one row runs on both kinds of engine.
    if (dir.engine() == Engine::PostgreSQL && damage != QLatin1String("no oldclients"))
        QSKIP("a damaged archive file: the server engine has no such file (its archive is a schema)");
    const QString archiveFile = QDir(dir.path()).filePath(QStringLiteral("OLDINFO.MDB"));
    if (damage == QLatin1String("no oldclients")) {
        CreateArchive(dir.path());
        // The temporary connection closes at the end of the statement, so the archive is not held
        // open when the delete comes to it.
        openArchive(dir.path())->execute(QStringLiteral("DROP TABLE oldclients"));
    } else if (damage == QLatin1String("folder")) {
        // A folder under the archive's name: the path exists but cannot be opened as a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("OLDINFO.MDB")));
    } else {
        // Opening for writing creates the file with 0 bytes, which is the "empty" case; "garbage"
        // adds 4096 bytes of x. The QFile closes at the end of the block, so the bytes are on file
        // before the delete looks.
        QFile file(archiveFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (damage == QLatin1String("garbage"))
            file.write(QByteArray(4096, 'x'));
    }
    auto db = dir.open();
    QStringList notices;
    ClientRules::DeleteHooks hooks;
    hooks.notice = [&](const QString &text) { notices << text; };
    const ClientDeleteResult result = ClientRules(*db, dir.path()).deleteClient(QStringLiteral("ACME"), hooks);
    QCOMPARE(result.outcome, ClientDeleteResult::Outcome::Deleted);
    QVERIFY(result.archived);
    // One damage gives one notice, even though five tables are copied.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].startsWith(QStringLiteral("OLDINFO.MDB was damaged (")), qPrintable(notices[0]));
    // Folders are counted too, because in the "folder" case the thing set aside is a folder.
    if (dir.engine() == Engine::SQLite)
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("oldinfo-*.bad")}, QDir::Files | QDir::Dirs).size(), 1);
    if (damage == QLatin1String("no oldclients")) {
        // The damaged archive is kept with what it held, under the name the notice gives.
        const QString kept = notices[0].section(QStringLiteral(" it was kept as "), 1).section(QLatin1Char(' '), 0, 0);
        // The name was cut out of the notice as the word after "it was kept as", up to the next
        // space. A new wording of the notice must keep that phrase.
        QVERIFY2(kept.startsWith(QStringLiteral("oldinfo-")) && kept.endsWith(QStringLiteral(".bad")), qPrintable(kept));
        OpenOptions options = dir.options();
        options.presence = false;
        Database keptArchive(dir.file(kept), options);
        // The kept file still has oldlog and still lacks oldclients: it was moved aside as it was,
        // neither emptied nor repaired.
        QVERIFY(keptArchive.tableExists(QStringLiteral("oldlog")));
        QVERIFY(!keptArchive.tableExists(QStringLiteral("oldclients")));
    }
    db.reset();
    // The new archive holds all of ACME, the client row included, for which the damaged one had no
    // table.
    verifyAcmeArchived(holdings(dir, QStringLiteral("ACME")));
}

void ClientRulesTest::archiveThatCannotBeWrittenDeletesNothing()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    CreateArchive(dir.path());
    // Another workstation keeps the archive locked for longer than this one waits.
    auto holder = openArchive(dir.path());
    // Held on a second connection, which stands for the other workstation. It lasts until the
    // release below.
    ExclusiveHold hold(*holder);
    auto db = dir.open();
    // A tenth of a second, so that the delete gives up soon and the test does not sit through the
    // normal wait.
    setLockTimeout(*db, 100);
    const ClientDeleteResult result = ClientRules(*db, dir.path()).deleteClient(QStringLiteral("ACME"));
    // ArchiveFailed and not Failed: the outcome tells which of the two files stopped the delete.
    QCOMPARE(result.outcome, ClientDeleteResult::Outcome::ArchiveFailed);
    QVERIFY(result.error);
    QCOMPARE(result.error->number(), err::Locked);
    QVERIFY(!result.archived);
    // Let go before the archive is read again by holdings() at the end.
    hold.release();
    // The connection goes on working: nothing is left half done or locked.
    QVERIFY(!db->inTransaction());
    // A real write to another client, since a lock or an open transaction left over from the
    // failed delete could make it fail.
    db->execute(QStringLiteral("UPDATE Clients SET Picture = 'x.bmp' WHERE Client_ID = 'BRIGHT'"));
    db.reset();
    // The archive exists in this test, so its counts must be 0 and not -1.
    verifyAcmeWhole(holdings(dir, QStringLiteral("ACME")));
}

void ClientRulesTest::refusedEquipmentCopyOrDeleteDeletesNothing_data()
{
    QTest::addColumn<bool>("inArchive"); // the archive's copy refused, or the delete of the live rows
    QTest::newRow("the archive refuses the equipment") << true;
    QTest::newRow("the equipment cannot be deleted") << false;
}

void ClientRulesTest::refusedEquipmentCopyOrDeleteDeletesNothing()
{
    QFETCH(bool, inArchive);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    CreateArchive(dir.path());
    auto archive = openArchive(dir.path());
    auto db = dir.open();
    {
        // The refusal lives only inside this block, so it ends while its connection is still open
        // and before the rows are counted.
        RefusedWrites refused(inArchive ? *archive : *db,
                              inArchive ? QStringLiteral("oldinventory") : QStringLiteral("inventory"));
        const ClientDeleteResult result = ClientRules(*db, dir.path()).deleteClient(QStringLiteral("ACME"));
        // The two cases stop at different depths. A refusal in the archive comes at the third
        // copy, after the 2 incidents and 13 entries. A refusal in the live file comes after all
        // five copies and after the incidents and entries were deleted, so both files have work to
        // take back.
        QCOMPARE(result.outcome,
                 inArchive ? ClientDeleteResult::Outcome::ArchiveFailed : ClientDeleteResult::Outcome::Failed);
        QVERIFY(result.error);
        QVERIFY(!result.archived);
        QVERIFY(!db->inTransaction());
    }
    archive.reset();
    db.reset();
    // The incidents and entries copied before the refusal are taken back with it.
    verifyAcmeWhole(holdings(dir, QStringLiteral("ACME")));
}

void ClientRulesTest::duplicatesAreRefused_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("refused");
    QTest::newRow("new client, a name on file") << true << "Bright Dental Group" << "NEW" << true;
    // Names are compared without regard to case, and so are ids, as the next row shows with
    // "bright".
    QTest::newRow("new client, the name in other letters") << true << "bright dental GROUP" << "NEW" << true;
    QTest::newRow("new client, an id on file") << true << "New Client" << "bright" << true;
    QTest::newRow("new client, name and id new") << true << "New Client" << "NEW" << false;
    QTest::newRow("change, another client's name") << false << "Bright Dental Group" << "ACME" << true;
    QTest::newRow("change, another client's id") << false << "Acme Manufacturing" << "BRIGHT" << true;
    // A record must not count as its own duplicate, or no client could be saved without a new name
    // and id. The next row asks the same with only the case changed.
    QTest::newRow("change, its own name and id") << false << "Acme Manufacturing" << "ACME" << false;
    QTest::newRow("change, its own name in other letters") << false << "ACME MANUFACTURING" << "ACME" << false;
}

void ClientRulesTest::duplicatesAreRefused()
{
    QFETCH(bool, adding);
    QFETCH(QString, name);
    QFETCH(QString, id);
    QFETCH(bool, refused);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    ClientRules rules(*db, dir.path());
    auto clients = rules.openClients();
    // The change rows work on the record the cursor stands on, so the test first makes sure that
    // it is ACME.
    clients->moveFirst();
    QCOMPARE(clients->text(QStringLiteral("Client_ID")), QStringLiteral("ACME"));
    // The picture new.bmp is a marker: finding it in ACME's row later shows that a change reached
    // the file.
    const ClientSaveResult result = adding ? rules.add(*clients, fields(name, id, QStringLiteral("new.bmp")))
                                           : rules.change(*clients, fields(name, id, QStringLiteral("new.bmp")));
    QCOMPARE(result.outcome, refused ? ClientSaveResult::Outcome::Duplicate : ClientSaveResult::Outcome::Saved);
    // The error is read only for a refusal; a save that went through need not carry one.
    if (refused)
        QCOMPARE(result.error->number(), err::DuplicateKey);
    // Only an add that was accepted makes 6 of the demo's five clients. Changes and refusals leave
    // 5.
    QCOMPARE(clientCount(*db), adding && !refused ? 6 : 5);
    const QString acmePicture =
        db->scalar(QStringLiteral("SELECT Picture FROM Clients WHERE Client_ID = 'ACME'")).toString();
    // Only an accepted change puts new.bmp on ACME. An accepted add puts it on the new client, and
    // a refusal must write nothing, so acme.bmp stays in both.
    QCOMPARE(acmePicture, !adding && !refused ? QStringLiteral("new.bmp") : QStringLiteral("acme.bmp"));
    if (adding && !refused) {
        // The cursor stands on the new client.
        QCOMPARE(ClientRules::read(*clients).name, name);
    }
    // A refused save leaves the cursor usable for the next one.
    QVERIFY(!clients->isEditing());
}

void ClientRulesTest::newClientKeepsItsFormat()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    ClientRules rules(*db, dir.path());
    auto clients = rules.openClients();
    // Format 2 differs from the 0 that fields() passes by default, so a format lost on the way
    // would show.
    QCOMPARE(rules.add(*clients, fields(QStringLiteral("Foxtrot"), QStringLiteral("FOX"), {}, 2)).outcome,
             ClientSaveResult::Outcome::Saved);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Memo_Or_Address FROM Clients WHERE Client_ID = 'FOX'")).toInt(), 2);
    // There is no move in between: setFormat works on the cursor's record, which is the client
    // just added.
    QCOMPARE(rules.setFormat(*clients, 1).outcome, ClientSaveResult::Outcome::Saved);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Memo_Or_Address FROM Clients WHERE Client_ID = 'FOX'")).toInt(), 1);
}

void ClientRulesTest::changedIdTakesTheRecordsAlong()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    ClientRules rules(*db, dir.path());
    auto clients = rules.openClients();
    clients->moveFirst();
    // The id links the client to its incidents, entries, equipment and locations, so the change
    // has to reach five tables.
    QCOMPARE(rules.change(*clients, fields(QStringLiteral("Acme Manufacturing"), QStringLiteral("ACME2"))).outcome,
             ClientSaveResult::Outcome::Saved);
    db.reset();
    const Holdings old = holdings(dir, QStringLiteral("ACME"));
    // No row may stay under the old id, where it would belong to no client.
    QCOMPARE(old.log + old.solutions + old.inventory + old.category + old.clients, 0);
    const Holdings moved = holdings(dir, QStringLiteral("ACME2"));
    // The same counts that ACME had, so rows were neither lost nor doubled on the way.
    QCOMPARE(moved.log, 2);
    QCOMPARE(moved.solutions, 13);
    QCOMPARE(moved.inventory, 4);
    QCOMPARE(moved.category, 2);
    QCOMPARE(moved.clients, 1);
}

void ClientRulesTest::editOvertakenByAnotherWorkstation()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // A second connection to the same directory plays the other workstation.
    auto other = dir.open();
    ClientRules rules(*db, dir.path());
    auto clients = rules.openClients();
    clients->moveFirst();

    // Another workstation renames the client: this one's change is refused and the
    // cursor shows the saved name.
    other->execute(QStringLiteral("UPDATE Clients SET Client_Name = 'Acme Works' WHERE Client_ID = 'ACME'"));
    // The cursor read ACME before the other connection's update, so it still holds the old name,
    // and the save must notice that the stored row is no longer the one it read.
    ClientSaveResult result = rules.change(*clients, fields(QStringLiteral("Acme Mine"), QStringLiteral("ACME")));
    QCOMPARE(result.outcome, ClientSaveResult::Outcome::Changed);
    QCOMPARE(result.error->number(), err::DataChanged);
    // The refused save also read the record again. This is what lets the same change succeed when
    // it is repeated below.
    QCOMPARE(ClientRules::read(*clients).name, QStringLiteral("Acme Works"));
    QCOMPARE(db->scalar(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'ACME'")).toString(),
             QStringLiteral("Acme Works"));
    // After the re-read the change goes through.
    QCOMPARE(rules.change(*clients, fields(QStringLiteral("Acme Mine"), QStringLiteral("ACME"))).outcome,
             ClientSaveResult::Outcome::Saved);

    // A format stored over another workstation's change is refused the same way.
    other->execute(QStringLiteral("UPDATE Clients SET Picture = 'other.bmp' WHERE Client_ID = 'ACME'"));
    // The other workstation changed the picture and not the format, so a change to a different
    // field is enough to refuse the save.
    QCOMPARE(rules.setFormat(*clients, 2).outcome, ClientSaveResult::Outcome::Changed);
    // Still the 0 from before: the refused 2 was not written.
    QCOMPARE(db->scalar(QStringLiteral("SELECT Memo_Or_Address FROM Clients WHERE Client_ID = 'ACME'")).toInt(), 0);

    // Deleted meanwhile: Deleted, and nothing is written back.
    other->execute(QStringLiteral("DELETE FROM Clients WHERE Client_ID = 'ACME'"));
    result = rules.change(*clients, fields(QStringLiteral("Acme Again"), QStringLiteral("ACME")));
    QCOMPARE(result.outcome, ClientSaveResult::Outcome::Deleted);
    QCOMPARE(result.error->number(), err::RecordDeleted);
    // Five clients less the one deleted. A change that put the row back would give 5.
    QCOMPARE(clientCount(*db), 4);
}

QTEST_MAIN(ClientRulesTest)
#include "tst_client_rules.moc"
