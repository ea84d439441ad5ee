// The inventory's record rules on either engine: adding, changing and deleting items
// (the delete copies the item to the archive first, in one transaction), refusals,
// edits overtaken by another workstation, the serial-number search, the incidents of an
// item, and the schema step that brings an existing database and archive up to them.

#include "data/maintenance.h"
#include "data/schema.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "inventory/inventory_rules.h"
#include "test_workdir.h"

#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Builds an item that add() accepts against the demo data, so a test alters only the field it is
// about. itemId is left as the constructor sets it; the real id comes back in the result of add(),
// and tests comparing a whole item must copy it over first.
InventoryItem printer(const QString &serial = QStringLiteral("PX-100"))
{
    InventoryItem item;
    item.clientId = QStringLiteral("CITY");
    item.location = QStringLiteral("Central Branch");
    item.kind = QStringLiteral("Printer");
    item.make = QStringLiteral("Printwell");
    item.model = QStringLiteral("PW-9");
    item.serialNumber = serial;
    // The two dates are in order on purpose: the warranty row in refusals_data() sets warrantyEnd
    // to 2020-01-01, before this purchase date of 2024-03-01, and expects a refusal.
    item.bought = QDate(2024, 3, 1);
    item.warrantyEnd = QDate(2027, 3, 1);
    item.notes = QStringLiteral("Second floor, by the lifts");
    return item;
}

// Reads the first value of the statement as a number. A null value also becomes 0 through
// QVariant, so pass a count(*) statement when 0 has to mean that no row matched.
int count(Database &db, const QString &sql, const QVariantList &params = {})
{
    return db.scalar(sql, params).toInt();
}

// Keeps the order of the items, so a comparison with a list of serial numbers checks the sorting
// as well as the content.
QStringList serials(const std::vector<InventoryItem> &items)
{
    QStringList result;
    for (const InventoryItem &item : items)
        result << item.serialNumber;
    return result;
}

// Every table's row count, for the upgrade's "nothing lost".
QMap<QString, int> rowCounts(Database &db)
{
    // A table the database does not have gets no entry rather than a 0. That is why the counts
    // taken before the upgrade have no inventory entry, and upgradeSteps() takes it out of the
    // later counts before comparing the two.
    QMap<QString, int> counts;
    for (const TableDef &def : schemaTables())
        if (db.tableExists(def.name))
            counts.insert(def.name, count(db, QStringLiteral("SELECT count(*) FROM %1").arg(sqlName(def.name))));
    return counts;
}

// Takes a database back to what schema version 3 held: no inventory, no log.ItemID.
void makeVersion3(Database &db)
{
    // The drops, the catalogue rows and the version number are committed together at the end, so
    // the database is not left half way between two versions.
    Transaction t(db);
    db.execute(QStringLiteral("DROP TABLE inventory"));
    // The index has to go before its column, since SQLite refuses to drop a column that an index
    // still uses.
    db.execute(QStringLiteral("DROP INDEX %1").arg(sqlName(sqliteIndexName(QStringLiteral("log"), QStringLiteral("Item")))));
    db.execute(QStringLiteral("ALTER TABLE log DROP COLUMN ItemID"));
    // The program's own field and index tables describe the same columns, so their rows go too.
    // Otherwise the database would still claim to have an inventory and a log.ItemID.
    db.execute(QStringLiteral("DELETE FROM caselore_fields WHERE table_name = 'inventory' OR "
                              "(table_name = 'log' AND field_name = 'ItemID')"));
    db.execute(QStringLiteral("DELETE FROM caselore_indexes WHERE table_name = 'inventory' OR "
                              "(table_name = 'log' AND index_name = 'Item')"));
    db.execute(QStringLiteral("UPDATE caselore_meta SET value = '3' WHERE key = 'schema_version'"));
    t.commit();
    // Comes after the commit, because the statements above changed tables and columns through
    // plain SQL while the connection stayed open.
    db.invalidateCatalogue();
}

} // namespace

// Each test opens its own work directory, so none depends on what another stored and they can run
// in any order. The engine rows form the global data table: a plain slot runs once for each
// engine, and a slot with its own _data function once for each pairing of engine and row.
class InventoryRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    // Qt Test calls this before each run of a test function, so the engine of the current row is
    // chosen before the test opens a database.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void addChangeAndDeleteWithTheArchiveCopy();
    void refusals_data();
    void refusals();
    void controlCharactersAreNotStored();
    void changeOvertakenByAnotherWorkstation();
    void refusedDeleteKeepsTheItemAndCopiesNothing();
    void killedMidDeleteKeepsTheItemAndCopiesNothing_data();
    void killedMidDeleteKeepsTheItemAndCopiesNothing();
    void searchFindsBySerialNumberOrText();
    void incidentsOfAnItem();
    void upgradeKeepsEveryRecord();

private:
    // Not a slot, so Qt Test does not run it by itself; upgradeKeepsEveryRecord() calls it inside
    // a try block.
    void upgradeSteps();
};

void InventoryRulesTest::addChangeAndDeleteWithTheArchiveCopy()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    InventoryRules rules(*db, dir.path());
    const InventorySaveResult added = rules.add(printer());
    QCOMPARE(added.outcome, InventorySaveResult::Outcome::Saved);
    QVERIFY(added.itemId > 0);
    // item() gives an empty result for an unknown id. The two checks above leave the test when
    // nothing was saved, so the result can be dereferenced here.
    InventoryItem stored = *rules.item(added.itemId);
    // Comparing whole items, with just the id copied over, also catches a field that add() or
    // item() drops on the way.
    InventoryItem expected = printer();
    expected.itemId = added.itemId;
    QCOMPARE(stored, expected);
    QCOMPARE(serials(rules.itemsAt(QStringLiteral("CITY"), QStringLiteral("Central Branch"))).count("PX-100"), 1);

    // change() takes the item as it was read and the item as it should become; the first is how it
    // notices an edit made in between.
    InventoryItem changed = stored;
    changed.model = QStringLiteral("PW-9 Duplex");
    // An invalid QDate stands for no warranty end. It must be accepted although the purchase date
    // is set, and read back as invalid rather than as some default date.
    changed.warrantyEnd = QDate();
    QCOMPARE(rules.change(stored, changed).outcome, InventorySaveResult::Outcome::Saved);
    QCOMPARE(rules.item(added.itemId)->model, QStringLiteral("PW-9 Duplex"));
    QVERIFY(!rules.item(added.itemId)->warrantyEnd.isValid());

    QStringList captions;
    ArchiveMoveHooks hooks;
    // The captions arrive while remove() runs, so their order in the list is the order of the
    // steps: the save to the archive comes before the delete.
    hooks.status = [&](const QString &caption) { captions << caption; };
    const ArchiveMoveResult removed = rules.remove(added.itemId, hooks);
    QCOMPARE(removed.outcome, ArchiveMoveResult::Outcome::Deleted);
    QVERIFY(removed.archived);
    QCOMPARE(captions, (QStringList{"Saving Inventory Information", "Deleting Inventory Information"}));
    QVERIFY(!rules.item(added.itemId));
    // Closes the main database before the archive is opened by itself. The rules object was built
    // on this connection and must not be used after this point.
    db.reset();
    auto archive = openArchive(dir.path());
    const auto rows = archive->query(QStringLiteral("SELECT ItemID, Serial_Number, Model FROM oldinventory"));
    // Stops the test when the archive is empty, before rows[0] is read. The model checked below is
    // the changed one, which shows that the copy is taken from the stored row at deletion and not
    // from the item as first added.
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toLongLong(), added.itemId);
    QCOMPARE(rows[0][1].toString(), QStringLiteral("PX-100"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("PW-9 Duplex"));
}

// Each row names one field to overwrite, the value for it and the expected outcome. The outcome
// travels as an int, so the enum need not be registered with Qt's type system.
void InventoryRulesTest::refusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("outcome");
    // A kind of blanks alone counts as no kind.
    QTest::newRow("no kind") << "kind" << "  " << int(InventorySaveResult::Outcome::Invalid);
    QTest::newRow("warranty before bought") << "warranty" << "2020-01-01" << int(InventorySaveResult::Outcome::Invalid);
    QTest::newRow("unknown location") << "location" << "Attic" << int(InventorySaveResult::Outcome::LocationMissing);
    QTest::newRow("serial of the same make") << "serial" << "NG3-21007" << int(InventorySaveResult::Outcome::Duplicate);
    QTest::newRow("serial in other letters") << "serial" << "ng3-21007 " << int(InventorySaveResult::Outcome::Duplicate);
    // Same serial number, other make: this one is saved. Duplicates are judged on make and serial
    // number together, so two makers may use the same number.
    QTest::newRow("serial of another make") << "make" << "Otherco" << int(InventorySaveResult::Outcome::Saved);
    QTest::newRow("the make in other letters") << "make" << "NORTHGATE " << int(InventorySaveResult::Outcome::Duplicate);
    // With the escape character taken out, the value reads NG3-21007 again. The duplicate check
    // must therefore look at the cleaned text, or a pasted control character would let the same
    // serial in twice.
    QTest::newRow("serial with an escape pasted inside") << "serial" << "NG3-\u001b21007"
                                                         << int(InventorySaveResult::Outcome::Duplicate);
    QTest::newRow("serial with a tab after it") << "serial" << "NG3-21007\t" << int(InventorySaveResult::Outcome::Duplicate);
}

void InventoryRulesTest::refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, outcome);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    InventoryRules rules(*db, dir.path());
    // The demo's depot workstation is a Northgate with serial NG3-21007.
    InventoryItem item = printer(QStringLiteral("NG3-21007"));
    // Before any field is overwritten this item is already a duplicate of the demo's workstation.
    // The kind, warranty and location rows so also show that those refusals are reported ahead of
    // the duplicate one.
    item.make = QStringLiteral("Northgate");
    // A field name that matches no branch leaves the item as it is, and add() then answers
    // Duplicate. A new row in refusals_data() for another field needs its own branch here.
    if (field == QLatin1String("kind"))
        item.kind = value;
    else if (field == QLatin1String("warranty"))
        item.warrantyEnd = QDate::fromString(value, Qt::ISODate);
    else if (field == QLatin1String("location"))
        item.location = value;
    else if (field == QLatin1String("serial"))
        item.serialNumber = value;
    else if (field == QLatin1String("make"))
        item.make = value;
    const int before = count(*db, QStringLiteral("SELECT count(*) FROM inventory"));
    const InventorySaveResult result = rules.add(item);
    QCOMPARE(int(result.outcome), outcome);
    const bool saved = result.outcome == InventorySaveResult::Outcome::Saved;
    // The message is empty exactly when the item was saved, so the user is told a reason with each
    // refusal.
    QCOMPARE(result.message.isEmpty(), saved);
    // Counts the rows as well as checking the outcome: a refusal must leave the table as it was,
    // and a save must add exactly one row.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM inventory")), before + (saved ? 1 : 0));
}

void InventoryRulesTest::controlCharactersAreNotStored()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    InventoryRules rules(*db, dir.path());
    // The bell and the delete character both go, which leaves PX-1.
    InventoryItem item = printer(QStringLiteral("PX\u0007-1\u007f"));
    // Just the escape character itself is removed, along with the leading tab. The [2J after it is
    // ordinary text and stays, so the stored kind is Printer[2J.
    item.kind = QStringLiteral("\tPrinter\u001b[2J");
    // Notes may run over several lines, so the line feed and the tab between words are kept, while
    // the null and the backspace at the end go. QStringLiteral takes its length from the array, so
    // the null does not cut the text short before it reaches add().
    item.notes = QStringLiteral("Line one\nLine\ttwo\u0000\u0008");
    const InventorySaveResult added = rules.add(item);
    QCOMPARE(added.outcome, InventorySaveResult::Outcome::Saved);
    // Later steps must start from the item read back and not from the one passed in, because its
    // texts now differ from what was typed.
    const InventoryItem stored = *rules.item(added.itemId);
    QCOMPARE(stored.serialNumber, QStringLiteral("PX-1"));
    QCOMPARE(stored.kind, QStringLiteral("Printer[2J"));
    QCOMPARE(stored.notes, QStringLiteral("Line one\nLine\ttwo"));
    // The stored item is found by what it shows, and a change over it is not taken as
    // overtaken by another workstation.
    QCOMPARE(serials(rules.search(QStringLiteral("px-1"))), QStringList{"PX-1"});
    InventoryItem changed = stored;
    changed.model = QStringLiteral("PW-10");
    // change() compares its first argument with the stored row. Had the cleaning made the two
    // differ, this save would come back as Changed.
    QCOMPARE(rules.change(stored, changed).outcome, InventorySaveResult::Outcome::Saved);
}

void InventoryRulesTest::changeOvertakenByAnotherWorkstation()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // A second connection to the same directory plays the other workstation.
    auto other = dir.open();
    InventoryRules rules(*db, dir.path());
    const qint64 id = rules.add(printer()).itemId;
    // Both edits start from this one reading, so whichever is saved second is out of date.
    const InventoryItem read = *rules.item(id);
    InventoryItem mine = read;
    mine.notes = QStringLiteral("mine");

    InventoryItem theirs = read;
    theirs.notes = QStringLiteral("theirs");
    QCOMPARE(InventoryRules(*other, dir.path()).change(read, theirs).outcome, InventorySaveResult::Outcome::Saved);
    // The stored notes are now "theirs" while the reading still has the old ones. The late save is
    // refused with a message and the first one stands; nothing is merged.
    const InventorySaveResult late = rules.change(read, mine);
    QCOMPARE(late.outcome, InventorySaveResult::Outcome::Changed);
    QVERIFY(!late.message.isEmpty());
    QCOMPARE(rules.item(id)->notes, QStringLiteral("theirs"));

    QCOMPARE(InventoryRules(*other, dir.path()).remove(id).outcome, ArchiveMoveResult::Outcome::Deleted);
    // The basis is the row as last saved, so the deletion alone can cause the refusal. It is
    // reported as Deleted, apart from Changed.
    QCOMPARE(rules.change(theirs, mine).outcome, InventorySaveResult::Outcome::Deleted);
    // Deleting what is gone already says so and copies nothing more.
    const ArchiveMoveResult again = rules.remove(id);
    QCOMPARE(again.outcome, ArchiveMoveResult::Outcome::Failed);
    QCOMPARE(again.error->number(), err::RecordDeleted);
    // Both connections are closed before the archive is opened and counted. The single row comes
    // from the first delete.
    db.reset();
    other.reset();
    QCOMPARE(count(*openArchive(dir.path()), QStringLiteral("SELECT count(*) FROM oldinventory")), 1);
}

void InventoryRulesTest::refusedDeleteKeepsTheItemAndCopiesNothing()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    InventoryRules rules(*db, dir.path());
    const qint64 id = rules.add(printer()).itemId;
    {
        // Makes writes to the inventory table fail until the end of the block. The copy to the
        // archive comes before the delete, so a failing delete shows whether that copy is taken
        // back as well.
        RefusedWrites refused(*db, QStringLiteral("inventory"));
        const ArchiveMoveResult result = rules.remove(id);
        QCOMPARE(result.outcome, ArchiveMoveResult::Outcome::Failed);
        QVERIFY(!result.archived);
    }
    QVERIFY(rules.item(id));
    db.reset();
    // The archive may not have been made at all. A missing archive and an empty oldinventory table
    // both mean that nothing was copied.
    if (dir.archiveExists())
        QCOMPARE(count(*openArchive(dir.path()), QStringLiteral("SELECT count(*) FROM oldinventory")), 0);
}

// Each row names the point at which the worker process is to be killed and whether the item should
// be gone afterwards. Just the last point lies behind the commit, so it is the one where the
// deletion must hold.
void InventoryRulesTest::killedMidDeleteKeepsTheItemAndCopiesNothing_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("archived") << QStringLiteral("archived-inventory") << false;
    QTest::newRow("deleted, before the commit") << QStringLiteral("deleted-inventory") << false;
    QTest::newRow("committed") << QStringLiteral("committed") << true;
}

void InventoryRulesTest::killedMidDeleteKeepsTheItemAndCopiesNothing()
{
    QFETCH(QString, point);
    QFETCH(bool, deleted);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    qint64 id = 0;
    {
        // The block closes this connection before the worker starts, which leaves the directory to
        // the worker alone.
        auto db = dir.open();
        id = InventoryRules(*db, dir.path()).add(printer()).itemId;
    }
    QVERIFY(id > 0);
    // The deletion runs in a process of its own, since a kill must skip all cleanup that
    // destructors would do here. An empty answer means it was killed as asked; otherwise the text
    // says why not and becomes the failure message.
    const QString why = whyNotKilled(QStringLiteral("inventory_worker"), {"remove", dir.path(), QString::number(id), point});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    {
        // Opens the directory afresh, as the next start of the program would, and checks what that
        // start finds.
        auto db = dir.open();
        QCOMPARE(!InventoryRules(*db, dir.path()).item(id), deleted);
    }
    // The archive holds the item exactly when it left the table: never both, never neither.
    const int archived = dir.archiveExists()
        ? count(*openArchive(dir.path()), QStringLiteral("SELECT count(*) FROM oldinventory WHERE ItemID = ?"), {id})
        : 0;
    // For a kill at archived-inventory the item must still be in the table and the archive must
    // count 0. For committed it is the other way round, with a count of 1.
    QCOMPARE(archived, deleted ? 1 : 0);
}

void InventoryRulesTest::searchFindsBySerialNumberOrText()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    InventoryRules rules(*db, dir.path());
    InventoryItem noted = printer(QStringLiteral("ZZ-1"));
    // This item's own serial number is ZZ-1; it matches the search below through its notes alone,
    // which is what puts it behind the serial match.
    noted.notes = QStringLiteral("replaces PW42-00173 while it is repaired");
    QCOMPARE(rules.add(noted).outcome, InventorySaveResult::Outcome::Saved);

    // Part of a serial number in other letters; the item whose serial holds it first.
    const auto found = rules.search(QStringLiteral("pw42-001"));
    // Also guards found[0] below: the test ends here if the search returned nothing.
    QCOMPARE(serials(found), (QStringList{"PW42-00173", "ZZ-1"}));
    QCOMPARE(found[0].clientId, QStringLiteral("ACME"));
    QCOMPARE(found[0].location, QStringLiteral("Head Office"));
    QCOMPARE(found[0].kind, QStringLiteral("Printer"));
    // Within one client only; nothing for a text no item holds, nor for an empty one.
    QCOMPARE(serials(rules.search(QStringLiteral("pw42-001"), QStringLiteral("CITY"))), QStringList{"ZZ-1"});
    // A search without a match gives an empty list, not an error. Blanks alone count as an empty
    // text; if they were searched for literally, they could match notes and names in plenty.
    QVERIFY(rules.search(QStringLiteral("no such thing")).empty());
    QVERIFY(rules.search(QStringLiteral("  ")).empty());
    // Text of the make or model finds the items of every location.
    QVERIFY(serials(rules.search(QStringLiteral("northgate"))).contains(QStringLiteral("NG3-21007")));
}

void InventoryRulesTest::incidentsOfAnItem()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    InventoryRules rules(*db, dir.path());
    const auto found = rules.search(QStringLiteral("PW42-00173"));
    QCOMPARE(found.size(), size_t(1));
    const auto incidents = rules.incidents(found[0].itemId);
    QCOMPARE(incidents.size(), size_t(1));
    QCOMPARE(incidents[0].problem, QStringLiteral("Printer jams on long jobs"));
    QCOMPARE(incidents[0].type, QStringLiteral("Printer"));
    // The demo data is dated relative to the current day, so the expected date is worked out
    // rather than written down.
    QCOMPARE(incidents[0].date, QDate::currentDate().addDays(-2));

    // An incident logged later for the item joins the list, newest first.
    db->execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Type, Problem, [Level], Auth_Date, "
                               "ItemID) VALUES ('ACME', 'Head Office', 99, 'Printer', 'Toner smears', '1', ?, ?)"),
                {QDate::currentDate().toString(Qt::ISODate), found[0].itemId});
    // The new incident is dated today and the demo's two days ago, so it must come first although
    // it was stored last.
    QCOMPARE(rules.incidents(found[0].itemId).front().problem, QStringLiteral("Toner smears"));
    QCOMPARE(rules.incidents(found[0].itemId).size(), size_t(2));
    // A new item has none.
    QVERIFY(rules.incidents(rules.add(printer()).itemId).empty());
}

void InventoryRulesTest::upgradeKeepsEveryRecord()
{
    // An exception leaving a test function would end the whole run. Caught here, the engine's own
    // text becomes the failure message and the remaining tests still run.
    try {
        upgradeSteps();
    } catch (const EngineError &e) {
        QFAIL(e.what());
    }
}

void InventoryRulesTest::upgradeSteps()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    {
        // An archive with a client deleted in it, made before the inventory existed.
        auto db = dir.open();
        // Makes the archive with the present tables, which the statements after it then strip back
        // to version 3, with the index again dropped before its column.
        makeMissingArchive(dir.path());
        auto archive = openArchive(dir.path());
        archive->execute(QStringLiteral("DROP TABLE oldinventory"));
        archive->execute(
            QStringLiteral("DROP INDEX %1").arg(sqlName(sqliteIndexName(QStringLiteral("oldlog"), QStringLiteral("Item")))));
        archive->execute(QStringLiteral("ALTER TABLE oldlog DROP COLUMN ItemID"));
        archive->execute(QStringLiteral("DELETE FROM caselore_fields WHERE table_name = 'oldinventory' OR "
                                        "(table_name = 'oldlog' AND field_name = 'ItemID')"));
        archive->execute(QStringLiteral("DELETE FROM caselore_indexes WHERE table_name = 'oldinventory' OR "
                                        "(table_name = 'oldlog' AND index_name = 'Item')"));
        archive->execute(QStringLiteral("UPDATE caselore_meta SET value = '3' WHERE key = 'schema_version'"));
        // The block ends after this, which closes both connections, so the upgrade below starts on
        // a database opened at version 3.
        makeVersion3(*db);
    }
    auto db = dir.open();
    // Checks the preparation itself: without it, an upgrade with nothing to do could pass for one
    // that lost nothing.
    QCOMPARE(schemaVersionOf(*db), 3);
    QVERIFY(!db->tableExists(QStringLiteral("inventory")));
    const QMap<QString, int> before = rowCounts(*db);
    // Equal row counts would not show altered content, so the log's rows are kept too, with their
    // rowid, and compared after the upgrade.
    const auto logBefore = db->query(QStringLiteral("SELECT rowid, Client_ID, Category, IncedentNumber, Problem FROM log "
                                                    "ORDER BY rowid"));

    QVERIFY(upgradeSchema(*db));
    QCOMPARE(schemaVersionOf(*db), SchemaVersion);
    QMap<QString, int> after = rowCounts(*db);
    // take() returns the count and removes the entry, so the new, empty table does not spoil the
    // comparison with the earlier counts on the next line.
    QCOMPARE(after.take(QStringLiteral("inventory")), 0);
    QCOMPARE(after, before);
    QCOMPARE(db->query(QStringLiteral("SELECT rowid, Client_ID, Category, IncedentNumber, Problem FROM log ORDER BY rowid")),
             logBefore);
    // Incidents from before the inventory name no item: their new field must be null, not 0 or
    // some guessed item.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM log WHERE ItemID IS NOT NULL")), 0);
    QVERIFY(!upgradeSchema(*db)); // once only

    // The program upgrades on the start-up step's own connection and works on a new one.
    db.reset();
    db = dir.open();
    // The upgraded database takes items, and incidents name them; the old archive takes
    // a deleted item and archived incidents with their item.
    InventoryRules rules(*db, dir.path());
    const qint64 id = rules.add(printer()).itemId;
    QVERIFY(id > 0);
    // Links the existing CITY incident to the new item, which needs the column the upgrade added
    // to the log.
    db->execute(QStringLiteral("UPDATE log SET ItemID = ? WHERE Client_ID = 'CITY'"), {id});
    QCOMPARE(rules.incidents(id).size(), size_t(1));
    const ArchiveMoveResult removed = rules.remove(id);
    QVERIFY2(removed.outcome == ArchiveMoveResult::Outcome::Deleted, removed.error ? removed.error->what() : "");
    // SELECT * brings ItemID along, so this works only if the old archive's oldlog has gained that
    // column too.
    db->execute(QStringLiteral("INSERT INTO oldlog IN 'oldinfo.mdb' SELECT * FROM log WHERE Client_ID = 'CITY'"));
    db.reset();
    auto archive = openArchive(dir.path());
    QCOMPARE(count(*archive, QStringLiteral("SELECT count(*) FROM oldinventory WHERE ItemID = ?"), {id}), 1);
    QCOMPARE(count(*archive, QStringLiteral("SELECT count(*) FROM oldlog WHERE ItemID = ?"), {id}), 1);
}

// The class is declared in this source file, so its generated moc code has to be included after
// it.
QTEST_MAIN(InventoryRulesTest)
#include "tst_inventory_rules.moc"
