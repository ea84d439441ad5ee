// The incident record rules without a window: time spent, levels, numbering per
// location, the one-transaction accept, continuing and closing, several workstations.

#include "data/postgres/connection.h"
#include "incidents/incident_rules.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "test_workdir.h"

#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <optional>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Checks the incident rules against a database with no window open: what a new or continued
// incident stores, how a location's counter moves with it, and how locations are added and saved.
// Each database test makes its own demo work directory and opens one or more connections to it.
// Results are read back with plain SQL, not trusted from the outcome returned. Faults are brought
// about by refused writes, dropped columns, killed worker processes and an ended server session.
// After them the counter, the log and the knowledge base must agree, and the next incident must
// get the number that failed.
const QString Acme = QStringLiteral("ACME");
const QString HeadOffice = QStringLiteral("Head Office");
const QString Warehouse = QStringLiteral("Warehouse");

// Builds a complete incident with a fixed start of 10:05, so a test that accepts it at 10:06
// expects 2 minutes spent. The call back, the knowledge base copy and the item are left at their
// defaults, which store none of them; a test sets these itself.
NewIncident incidentFor(const QString &client, const QString &category, int level = 2)
{
    NewIncident i;
    i.clientId = client;
    i.category = category;
    i.type = QStringLiteral("Printer");
    i.problem = QStringLiteral("Paper jams");
    i.solution = QStringLiteral("Cleaned the rollers");
    i.author = QStringLiteral("John Smith");
    i.entryStart = QStringLiteral("10:05");
    i.level = level;
    return i;
}

// Puts the given time on one fixed day, 14 March 2026, so the stored dates can be compared with
// literal text and do not depend on the day the test runs.
QDateTime at(const QString &hhmm)
{
    return QDateTime(QDate(2026, 3, 14), QTime::fromString(hhmm, QStringLiteral("HH:mm")));
}

// Reads the last number handed out at a location; the next incident there gets this value plus
// one. The names are passed as parameters and must be given as they are stored.
int counterOf(Database &db, const QString &client, const QString &category)
{
    return db.scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE Client_ID = ? AND Category = ?"),
                     {client, category})
        .toInt();
}

// Used mostly before and after an action, so a test depends on the change and not on how many rows
// the demo data holds.
int countOf(Database &db, const QString &sql, const QVariantList &params = {})
{
    return db.scalar(sql, params).toInt();
}

} // namespace

// Qt Test runs these private slots in order, each one against the engines listed by the global
// data. The tests that touch a database share nothing but the constants above, so one of them can
// be run alone.
class IncidentRulesTest : public QObject {
    Q_OBJECT

private slots:
    // The rows added here apply to the whole class. A test that also has its own _data slot runs
    // for each pairing of an engine with one of its rows.
    void initTestCase_data() { addEngineRows(); }
    // Runs before each test and row, and so before the test creates the TestWorkDir that depends
    // on the chosen engine.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void minutesSpentCountsByTheMinuteOfTheHour_data();
    void minutesSpentCountsByTheMinuteOfTheHour();
    void levelTakesTheLeadingDigit_data();
    void levelTakesTheLeadingDigit();
    void openIncidentLineHasFixedWidthFields();
    void levelZeroIsStoredCompleted();
    void openIncidentIsStoredWithItsCallBack();
    void numbersAreConsecutivePerLocation();
    void missingLocationWritesNothing();
    void itemLabels_data();
    void itemLabels();
    void incidentNamesAnItemOfItsLocation_data();
    void incidentNamesAnItemOfItsLocation();
    void continuingChangesTheItemOnlyWhenGiven_data();
    void continuingChangesTheItemOnlyWhenGiven();
    void failureAfterTheCounterLeavesNeitherCounterNorRecord_data();
    void failureAfterTheCounterLeavesNeitherCounterNorRecord();
    void tooLongValueSkipsOnlyThatField();
    void clientIdIsStoredWithoutItsLeadingBlanks();
    void knowledgeBaseRecordOnlyWhenAsked();
    void twoProcessesNumberWithoutDuplicatesOrGaps();
    void workerKilledWhileAcceptingLeavesNoGapOrTwin();
    void killedMidAcceptWithAnItemLeavesNoTrace_data();
    void killedMidAcceptWithAnItemLeavesNoTrace();
    void sessionEndedDuringTheAcceptWritesNothing();
    void locationFoundInOtherLettersIsTheFirstInIndexOrder();
    void continuingCountsTheCallAndTheTime();
    void closingCompletesTheIncident();
    void continuingWhatAnotherWorkstationChangedOrDeletedIsRefused_data();
    void continuingWhatAnotherWorkstationChangedOrDeletedIsRefused();
    void openIncidentsAreTheLocationsUnfinishedOnes();
    void openIncidentQueriesUseThePartialIndexes();
    void problemTypeIsCutToTwentyCharacters();
    void newLocationStartsAtZeroAndTakesAnIncident_data();
    void newLocationStartsAtZeroAndTakesAnIncident();
    void locationStoredAgainAfterADeleteElsewhere();
    void locationAddedTwiceIsStoredOnce();
    void locationSaveWritesOnlyOverWhatWasRead_data();
    void locationSaveWritesOnlyOverWhatWasRead();
    void previousLogsStepBackAndForth();
};

// The rows fit one rule: take the difference between the two minutes of the hour, add 60 if it is
// negative, then add 1. For 10:50 to 10:10 that is 10 - 50 + 60 + 1 = 21. Hours do not count, so
// the result runs from 1 to 60, and 10:05 to 11:07 gives 3.
void IncidentRulesTest::minutesSpentCountsByTheMinuteOfTheHour_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("now");
    QTest::addColumn<int>("minutes");
    QTest::newRow("next minute") << "10:05" << "10:06" << 2;
    QTest::newRow("next hour, hours ignored") << "10:05" << "11:07" << 3;
    QTest::newRow("past the hour") << "10:50" << "10:10" << 21;
    QTest::newRow("same minute") << "10:05" << "10:05" << 1;
    QTest::newRow("from minute 0 to 59") << "09:00" << "09:59" << 60;
}

// The start is passed as the text kept in the record and the end as a real time, the way
// acceptNew() and continueIncident() have them at hand.
void IncidentRulesTest::minutesSpentCountsByTheMinuteOfTheHour()
{
    QFETCH(QString, start);
    QFETCH(QString, now);
    QFETCH(int, minutes);
    QCOMPARE(minutesSpent(start, QTime::fromString(now, QStringLiteral("HH:mm"))), minutes);
}

// The level is a single digit from 0 to 9. Text after the digit is ignored as in "5x", but a
// number outside the range, such as 10 or -1, is refused and not cut down to its first digit.
void IncidentRulesTest::levelTakesTheLeadingDigit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("level"); // -1: refused
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("9") << "9" << 9;
    QTest::newRow("5x") << "5x" << 5;
    QTest::newRow("blanks") << " 3 " << 3;
    QTest::newRow("10") << "10" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("empty") << "" << -1;
    // Letters are read as 0 and not refused. An incident stored at level 0 counts as completed, so
    // this row matters more than it may seem.
    QTest::newRow("letters count as 0") << "x" << 0;
}

void IncidentRulesTest::levelTakesTheLeadingDigit()
{
    QFETCH(QString, typed);
    QFETCH(int, level);
    // A refusal is an empty optional. Standing in -1 for it is unambiguous, because a typed "-1"
    // is itself refused and no accepted level is negative.
    const std::optional<int> read = incidentLevel(typed);
    QCOMPARE(read.value_or(-1), level);
}

// The expected texts are put together from their parts so that the widths can be read off. A line
// is a blank, the number right-aligned in 3, a blank, the type right-aligned in 20, a blank and
// the level. "Printer" has 7 letters, hence the 13 blanks before it.
void IncidentRulesTest::openIncidentLineHasFixedWidthFields()
{
    QCOMPARE(openIncidentLine(7, QStringLiteral("Printer"), QStringLiteral("2")),
             QStringLiteral("   7") + QLatin1Char(' ') + QString(13, QLatin1Char(' ')) + QStringLiteral("Printer")
                 + QStringLiteral(" 2"));
    // Longer values are not cut.
    QCOMPARE(openIncidentLine(12345, QString(22, QLatin1Char('T')), QStringLiteral("10")),
             QStringLiteral(" 12345 ") + QString(22, QLatin1Char('T')) + QStringLiteral(" 10"));
    // The full line adds the date and the start of the problem text, on one line.
    QCOMPARE(openIncidentLine(7, QStringLiteral("Printer"), QStringLiteral("2"), QDate(2026, 3, 4),
                              QStringLiteral("Jams\non A3")),
             openIncidentLine(7, QStringLiteral("Printer"), QStringLiteral("2")) + QStringLiteral("    3/4/2026  Jams on A3"));
    // The text is 30 letters, a blank and 30 more, 61 characters in all. The line keeps 30 + 1 + 6
    // = 37 of them and adds three dots, so the problem part is 40 characters wide. The date takes
    // ten characters, which 12/25/2026 fills exactly and 3/4/2026 reaches with two blanks in
    // front.
    const QString longLine = openIncidentLine(7, QStringLiteral("Printer"), QStringLiteral("2"), QDate(2026, 12, 25),
                                              QString(30, QLatin1Char('a')) + QLatin1Char(' ') + QString(30, QLatin1Char('b')));
    QVERIFY(longLine.endsWith(QStringLiteral("  12/25/2026  ") + QString(30, QLatin1Char('a')) + QLatin1Char(' ')
                              + QString(6, QLatin1Char('b')) + QStringLiteral("...")));
}

// Level 0 means that the problem was solved during the call, so the record must get its completion
// date, time and name on the same accept, taken from the accept time and the author.
void IncidentRulesTest::levelZeroIsStoredCompleted()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    const AcceptResult r = rules.acceptNew(*logSet, incidentFor(Acme, HeadOffice, 0), at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, AcceptResult::Outcome::Saved);
    // The demo data has one incident at Head Office, so the first one accepted there is number 2.
    QCOMPARE(r.incidentNumber, 2);
    // The checks below go by position, so the order of these columns must stay in step with the
    // row indexes.
    const auto rows = db->query(QStringLiteral("SELECT Level, Comp_Date, Time_Comp, Auth_Name_Comp, Num_Calls, Tot_Time, "
                                               "Time, Auth_Date, Type, Client_ID, CallBack FROM log WHERE Client_ID = ? "
                                               "AND Category = ? AND IncedentNumber = 2"),
                                {Acme, HeadOffice});
    QCOMPARE(rows.size(), size_t(1));
    const QVariantList &row = rows[0];
    QCOMPARE(row[0].toString(), QStringLiteral("0"));
    QCOMPARE(row[1].toString(), QStringLiteral("2026-03-14"));
    QCOMPARE(row[2].toString(), QStringLiteral("10:06"));
    QCOMPARE(row[3].toString(), QStringLiteral("John Smith"));
    QCOMPARE(row[4].toString(), QStringLiteral("1"));
    // Started at 10:05 and accepted at 10:06: 6 - 5 + 1 = 2 minutes.
    QCOMPARE(row[5].toString(), QStringLiteral("2"));
    QCOMPARE(row[6].toString(), QStringLiteral("10:05"));
    QCOMPARE(row[7].toString(), QStringLiteral("2026-03-14"));
    QCOMPARE(row[8].toString(), QStringLiteral("Printer"));
    QCOMPARE(row[9].toString(), Acme);
    QVERIFY(!row[10].isNull() && row[10].toInt() == 0); // not ticked: not written, the field's default
    // The counter in Category has moved along with the log record; the two have to stay equal.
    QCOMPARE(counterOf(*db, Acme, HeadOffice), 2);
}

// An incident above level 0 is still open, so its three completion columns must be null. The call
// back is ticked here, the opposite of the previous test.
void IncidentRulesTest::openIncidentIsStoredWithItsCallBack()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    NewIncident incident = incidentFor(Acme, Warehouse, 4);
    incident.callBack = true;
    // Accepted at 11:07 after a start at 10:05. The hour is ignored, so 3 minutes are expected
    // below and not 63.
    QCOMPARE(rules.acceptNew(*logSet, incident, at(QStringLiteral("11:07"))).outcome, AcceptResult::Outcome::Saved);
    const auto rows = db->query(QStringLiteral("SELECT Level, Comp_Date, Time_Comp, Auth_Name_Comp, CallBack, Tot_Time "
                                               "FROM log WHERE Category = ? AND IncedentNumber = 2"),
                                {Warehouse});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("4"));
    QVERIFY(rows[0][1].isNull());
    QVERIFY(rows[0][2].isNull());
    QVERIFY(rows[0][3].isNull());
    QCOMPARE(rows[0][4].toInt(), 1);
    QCOMPARE(rows[0][5].toString(), QStringLiteral("3"));
    // The new record joined the set it was appended to.
    logSet->moveLast();
    // The record set was opened before the accept and is not read again, so finding the record at
    // its end shows that acceptNew() added it through this set.
    QCOMPARE(logSet->textOrEmpty(QStringLiteral("Category")), Warehouse);
    QCOMPARE(logSet->field(QStringLiteral("IncedentNumber")).toInt(), 2);
}

// Accepts at two locations in turn. If both shared one counter, the numbers would come out
// interleaved, as 2, 4, 6 and 3, 5, 7.
void IncidentRulesTest::numbersAreConsecutivePerLocation()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    QList<long long> headOffice, warehouse;
    for (int i = 0; i < 3; ++i) {
        headOffice << rules.acceptNew(*logSet, incidentFor(Acme, HeadOffice), at(QStringLiteral("10:06"))).incidentNumber;
        warehouse << rules.acceptNew(*logSet, incidentFor(Acme, Warehouse), at(QStringLiteral("10:06"))).incidentNumber;
    }
    // Each location goes on from its own counter (one seeded incident each).
    QCOMPARE(headOffice, (QList<long long>{2, 3, 4}));
    QCOMPARE(warehouse, (QList<long long>{2, 3, 4}));
    // A client id with leading blanks names the same location.
    QCOMPARE(rules.acceptNew(*logSet, incidentFor(QStringLiteral("  ACME"), HeadOffice), at(QStringLiteral("10:06")))
                 .incidentNumber,
             5);
    // The accept with the blanks moved this same counter from 4 to 5 and did not start another
    // one. The Warehouse counter stays at 4.
    QCOMPARE(counterOf(*db, Acme, HeadOffice), 5);
    QCOMPARE(counterOf(*db, Acme, Warehouse), 4);
}

// A location that does not exist has no counter to take a number from. The accept says so with its
// own outcome, adds no record and leaves no transaction open that would block the next one.
void IncidentRulesTest::missingLocationWritesNothing()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    const int before = countOf(*db, QStringLiteral("SELECT count(*) FROM log"));
    const AcceptResult r =
        rules.acceptNew(*logSet, incidentFor(Acme, QStringLiteral("Nowhere")), at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, AcceptResult::Outcome::LocationMissing);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM log")), before);
    QVERIFY(!db->inTransaction());
}

// The label joins kind, make and model with single blanks and puts the serial number in brackets.
// Parts are trimmed and empty ones left out, so an absent make gives no double blank and a serial
// number alone gives no leading one.
void IncidentRulesTest::itemLabels_data()
{
    QTest::addColumn<QStringList>("parts"); // kind, make, model, serial
    QTest::addColumn<QString>("label");
    QTest::newRow("all four") << QStringList{"Printer", "Printwell", "PW-4200", "PW42-00173"}
                              << "Printer Printwell PW-4200 (PW42-00173)";
    QTest::newRow("no make, blanks around") << QStringList{" PC ", "", " Tower 5", ""} << "PC Tower 5";
    QTest::newRow("serial only") << QStringList{"", "", "", "SN-1"} << "(SN-1)";
}

void IncidentRulesTest::itemLabels()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, label);
    QCOMPARE(itemLabel(parts[0], parts[1], parts[2], parts[3]), label);
}

// An incident may name an item of its own location or none. An item of another location and one
// deleted in the meantime are refused in the same way.
void IncidentRulesTest::incidentNamesAnItemOfItsLocation_data()
{
    QTest::addColumn<QString>("serial"); // of the item named; empty for none, "gone" for a deleted one
    QTest::addColumn<bool>("stored");
    QTest::newRow("an item of the location") << "PW42-00173" << true;
    QTest::newRow("no item") << "" << true;
    QTest::newRow("an item of another location") << "PW21-55120" << false;
    QTest::newRow("an item deleted meanwhile") << "gone" << false;
}

// Accepts one incident for Head Office with the item the row asks for. A refusal has to undo the
// counter too, or the next accepted incident would leave a gap in the numbers.
void IncidentRulesTest::incidentNamesAnItemOfItsLocation()
{
    QFETCH(QString, serial);
    QFETCH(bool, stored);
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    // The location's equipment, in kind, make and model order.
    const std::vector<LocationItem> items = rules.locationItems(QStringLiteral(" ACME"), HeadOffice);
    QCOMPARE(items.size(), size_t(2));
    QCOMPARE(items[0].label, QStringLiteral("PC Northgate Tower 5 (NG5-88812)"));
    QCOMPARE(items[1].label, QStringLiteral("Printer Printwell PW-4200 (PW42-00173)"));
    NewIncident incident = incidentFor(Acme, HeadOffice);
    if (serial == QLatin1String("gone")) {
        // The id is taken from the list read above, and the item is then deleted over a second
        // connection. This is what happens when a list on the screen has become out of date.
        incident.itemId = items[0].itemId;
        wd.open()->execute(QStringLiteral("DELETE FROM inventory WHERE ItemID = ?"), {items[0].itemId});
    } else if (!serial.isEmpty()) {
        incident.itemId = db->scalar(QStringLiteral("SELECT ItemID FROM inventory WHERE Serial_Number = ?"), {serial})
                              .toLongLong();
        QVERIFY(incident.itemId > 0);
    }
    auto logSet = rules.allIncidents();
    const int before = countOf(*db, QStringLiteral("SELECT count(*) FROM log"));
    const AcceptResult r = rules.acceptNew(*logSet, incident, at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, stored ? AcceptResult::Outcome::Saved : AcceptResult::Outcome::ItemMissing);
    QVERIFY(!db->inTransaction());
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM log")), before + (stored ? 1 : 0));
    // The demo counter stands at 1. A stored incident moves it to 2, and a refused one must leave
    // it where it was.
    QCOMPARE(counterOf(*db, Acme, HeadOffice), stored ? 2 : 1);
    if (stored) {
        const QVariant item = db->scalar(
            QStringLiteral("SELECT ItemID FROM log WHERE Category = 'Head Office' AND IncedentNumber = 2"));
        // An item id of 0 means none and is stored as null, so the column does not hold an id that
        // no item has.
        QCOMPARE(item.isNull(), incident.itemId == 0);
        if (incident.itemId != 0)
            QCOMPARE(item.toLongLong(), incident.itemId);
    }
}

// Continuing an incident can leave its item alone, take it off or name another, and the first two
// must not be confused. As with a new incident, an item of another location is refused.
void IncidentRulesTest::continuingChangesTheItemOnlyWhenGiven_data()
{
    QTest::addColumn<QString>("given"); // "none given", "none", or the serial of the item given
    QTest::addColumn<QString>("stored"); // the serial the incident names afterwards; empty for none
    QTest::addColumn<bool>("saved");
    QTest::newRow("not given: kept") << "none given" << "NPR8-1007" << true;
    QTest::newRow("none: taken off") << "none" << "" << true;
    QTest::newRow("another item of the location") << "PW21-55120" << "PW21-55120" << true;
    QTest::newRow("an item of another location") << "PW42-00173" << "NPR8-1007" << false;
}

void IncidentRulesTest::continuingChangesTheItemOnlyWhenGiven()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    QFETCH(bool, saved);
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    // The Warehouse's open incident names its router.
    auto open = rules.openIncidents(Acme, Warehouse);
    QVERIFY(open->hasCurrent());
    // Three states: no value keeps the stored item, 0 takes it off, and another id replaces it. A
    // plain number could not tell "not given" from "none".
    std::optional<qint64> item;
    if (given == QLatin1String("none"))
        item = 0;
    else if (given != QLatin1String("none given"))
        item = db->scalar(QStringLiteral("SELECT ItemID FROM inventory WHERE Serial_Number = ?"), {given}).toLongLong();
    const ContinueResult r = rules.continueIncident(*open, QStringLiteral("Still down"), QStringLiteral("Rebooted"), false,
                                                    QStringLiteral("John Smith"), QStringLiteral("10:05"),
                                                    at(QStringLiteral("10:07")), item);
    QCOMPARE(r.outcome, saved ? ContinueResult::Outcome::Saved : ContinueResult::Outcome::ItemMissing);
    QVERIFY(!db->inTransaction());
    // A left join, because an incident without an item must still give a row. Its serial number is
    // then null and compares equal to the empty text in the data.
    const auto rows = db->query(QStringLiteral("SELECT i.Serial_Number, l.Problem FROM log l LEFT JOIN inventory i "
                                               "ON i.ItemID = l.ItemID WHERE l.Category = 'Warehouse'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), stored);
    // A refused item holds back the whole change: the problem text is still the demo one, although
    // the new text itself was acceptable.
    QCOMPARE(rows[0][1].toString(), saved ? QStringLiteral("Still down") : QStringLiteral("Cannot reach shared drive"));
}

// The fault strikes at different depths of the accept: while the incident is written, or later at
// the knowledge base entry, when counter and incident have already been written.
void IncidentRulesTest::failureAfterTheCounterLeavesNeitherCounterNorRecord_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("droppedColumn"); // empty: the table refuses every write, as on a full disk
    QTest::newRow("knowledge base on a full disk") << "solutions" << "";
    // Only a value too long for its field is passed over; any other field error fails it.
    QTest::newRow("incident without its time spent column") << "log" << "Tot_Time";
    QTest::newRow("knowledge base entry without its date column") << "solutions" << "Auth_Date";
}

// Whatever fails after the counter has moved, the accept must undo everything. The counts of both
// tables and the counter are compared with their values from before.
void IncidentRulesTest::failureAfterTheCounterLeavesNeitherCounterNorRecord()
{
    QFETCH(QString, table);
    QFETCH(QString, droppedColumn);
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    // Optional, because just one of the rows uses refused writes. It is kept in a variable so that
    // the fault lasts through the accept and can be lifted afterwards.
    std::optional<RefusedWrites> refused;
    if (droppedColumn.isEmpty())
        refused.emplace(*db, table, QStringLiteral("53100"));
    else
        db->execute(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, droppedColumn));
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    const int logs = countOf(*db, QStringLiteral("SELECT count(*) FROM log"));
    const int solutions = countOf(*db, QStringLiteral("SELECT count(*) FROM solutions"));
    NewIncident incident = incidentFor(Acme, HeadOffice);
    // Asks for the knowledge base entry, since two of the three faults are reached only when that
    // entry is written.
    incident.addToKnowledgeBase = true;
    const AcceptResult r = rules.acceptNew(*logSet, incident, at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, AcceptResult::Outcome::Failed);
    QVERIFY(r.error.has_value());
    // A missing column must come back as the error of the accept, not be passed over like a value
    // that is too long.
    if (!droppedColumn.isEmpty())
        QCOMPARE(r.error->number(), err::FieldNotFound);
    QVERIFY(r.skippedFields.isEmpty());
    // Still the demo value: the step from 1 to 2 was rolled back with the rest.
    QCOMPARE(counterOf(*db, Acme, HeadOffice), 1);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM log")), logs);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM solutions")), solutions);
    QVERIFY(!db->inTransaction());
    if (refused) {
        // Once the fault is gone the same location goes on with the number that failed.
        refused->lift();
        // The same rules object, record set and incident are used again, so the failed accept must
        // have left none of them in a half-edited state.
        QCOMPARE(rules.acceptNew(*logSet, incident, at(QStringLiteral("10:06"))).incidentNumber, 2);
    }
}

// One value that does not fit costs that field and not the whole incident. The field is stored as
// null, not cut short, and its name is returned so that the user can be told.
void IncidentRulesTest::tooLongValueSkipsOnlyThatField()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    NewIncident incident = incidentFor(Acme, HeadOffice);
    // 25 characters are too many for the Type field. addProblemType() cuts new types to 20, so a
    // type picked from the list does not run into this.
    incident.type = QString(25, QLatin1Char('T'));
    const AcceptResult r = rules.acceptNew(*logSet, incident, at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, AcceptResult::Outcome::Saved);
    QCOMPARE(r.skippedFields, QStringList{QStringLiteral("Type")});
    const auto rows = db->query(
        QStringLiteral("SELECT Type, Problem, Level FROM log WHERE Category = ? AND IncedentNumber = 2"), {HeadOffice});
    QCOMPARE(rows.size(), size_t(1));
    QVERIFY(rows[0][0].isNull());
    QCOMPARE(rows[0][1].toString(), incident.problem);
    QCOMPARE(rows[0][2].toString(), QStringLiteral("2"));
}

// The blanks must be gone in both the log and the knowledge base. Searches go by the plain id, so
// a record stored with them would be numbered correctly and yet not be found among the location's
// open incidents.
void IncidentRulesTest::clientIdIsStoredWithoutItsLeadingBlanks()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    NewIncident incident = incidentFor(QStringLiteral("  ACME"), HeadOffice);
    incident.addToKnowledgeBase = true;
    const AcceptResult r = rules.acceptNew(*logSet, incident, at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, AcceptResult::Outcome::Saved);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Client_ID FROM log WHERE Category = ? AND IncedentNumber = ?"),
                        {HeadOffice, r.incidentNumber})
                 .toString(),
             Acme);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Client_ID FROM solutions WHERE Problem = ?"), {incident.problem}).toString(),
             Acme);
    // The location's open incidents include it.
    const auto open = rules.openIncidentLines(Acme, HeadOffice);
    QVERIFY(std::any_of(open.begin(), open.end(), [&](const OpenIncidentEntry &e) {
        // Matches the beginning of an open incident line. The three blanks are right for a number
        // of one digit, and the incident accepted here is number 2.
        return e.line.startsWith(QStringLiteral("   %1 ").arg(r.incidentNumber));
    }));
    auto openSet = rules.openIncidents(Acme, HeadOffice);
    int found = 0;
    // Adds 1 for a match and 0 otherwise. The final count of 1 therefore rules out both a missing
    // and a doubled record.
    for (openSet->moveFirst(); !openSet->eof(); openSet->moveNext())
        found += openSet->field(QStringLiteral("IncedentNumber")).toLongLong() == r.incidentNumber;
    QCOMPARE(found, 1);
}

// Accepts the same incident first without and then with the copy. One row at the end shows that
// the second accept wrote it and the first did not.
void IncidentRulesTest::knowledgeBaseRecordOnlyWhenAsked()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    const QString sql = QStringLiteral("SELECT count(*) FROM solutions WHERE Problem = 'Paper jams'");
    rules.acceptNew(*logSet, incidentFor(Acme, HeadOffice), at(QStringLiteral("10:06")));
    QCOMPARE(countOf(*db, sql), 0);
    NewIncident incident = incidentFor(Acme, HeadOffice);
    incident.addToKnowledgeBase = true;
    QCOMPARE(rules.acceptNew(*logSet, incident, at(QStringLiteral("10:06"))).outcome, AcceptResult::Outcome::Saved);
    const auto rows = db->query(
        QStringLiteral("SELECT Client_ID, Solution, Auth_Name, Auth_Date FROM solutions WHERE Problem = 'Paper jams'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), Acme);
    QCOMPARE(rows[0][1].toString(), incident.solution);
    QCOMPARE(rows[0][2].toString(), incident.author);
    // The entry carries the accept date, and the author and client of the incident, so it can be
    // understood without the log record.
    QCOMPARE(rows[0][3].toString(), QStringLiteral("2026-03-14"));
}

// Two worker processes accept 100 incidents each at the same location. The numbers must be exactly
// 1 to 200: a twin would mean that both read the counter before either wrote it, a gap that a
// number was taken without its incident.
void IncidentRulesTest::twoProcessesNumberWithoutDuplicatesOrGaps()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    {
        auto db = wd.open();
        // A location of its own, with the counter at 0, so the expected numbers start at 1. The
        // block closes this connection before the workers start.
        db->execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, IncedentNumber) VALUES ('ACME', 'Annex', 0)"));
    }
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<QProcess>();
        // The workers print their numbers to standard output. Keeping errors apart means that a
        // message cannot be read as a number.
        p->setProcessChannelMode(QProcess::SeparateChannels);
        // Both are started before either is waited for, otherwise they would run one after the
        // other and would not compete for the counter.
        p->start(helperProgram(QStringLiteral("incident_worker")),
                 {QStringLiteral("log"), wd.path(), Acme, QStringLiteral("Annex"), QStringLiteral("100")});
        workers.push_back(std::move(p));
    }
    QList<int> handedOut;
    for (auto &p : workers) {
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
        for (const QByteArray &line : p->readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                handedOut << line.trimmed().toInt();
    }
    auto db = wd.open();
    QList<int> stored;
    for (const QVariantList &row :
         db->query(QStringLiteral("SELECT IncedentNumber FROM log WHERE Category = 'Annex' ORDER BY IncedentNumber")))
        stored << row[0].toInt();
    QList<int> expected;
    for (int i = 1; i <= 200; ++i)
        expected << i;
    QCOMPARE(stored, expected);
    // The output of the second worker follows that of the first, while their numbers are mixed, so
    // the list has to be sorted before it is compared.
    std::sort(handedOut.begin(), handedOut.end());
    // What the workers were told must match what is in the log. Checking the log alone would miss
    // a worker that reported a number other than the one it stored.
    QCOMPARE(handedOut, expected);
    QCOMPARE(counterOf(*db, Acme, QStringLiteral("Annex")), 200);
}

// The points follow the order of the writes: counter, incident, knowledge base entry. At the last
// one everything has been written and yet must vanish.
void IncidentRulesTest::killedMidAcceptWithAnItemLeavesNoTrace_data()
{
    QTest::addColumn<QString>("point");
    for (const char *point : {"counted", "logged", "solution-added"})
        QTest::newRow(point) << QString::fromLatin1(point);
}

// Runs a worker that dies at the chosen point of an accept, then compares the database with what
// was read before. Nothing in the dead process can clean up, so the undoing is left entirely to
// the database.
void IncidentRulesTest::killedMidAcceptWithAnItemLeavesNoTrace()
{
    QFETCH(QString, point);
    TestWorkDir wd(TestWorkDir::Content::Demo);
    qint64 item = 0;
    // Read inside the block below, whose connection is closed before the worker starts, and
    // compared over a new connection after it has died.
    int counter = 0, incidents = 0, ofTheItem = 0, solutions = 0;
    {
        auto db = wd.open();
        item = db->scalar(QStringLiteral("SELECT ItemID FROM inventory WHERE Serial_Number = 'PW42-00173'")).toLongLong();
        counter = counterOf(*db, Acme, HeadOffice);
        incidents = countOf(*db, QStringLiteral("SELECT count(*) FROM log"));
        ofTheItem = countOf(*db, QStringLiteral("SELECT count(*) FROM log WHERE ItemID = ?"), {item});
        solutions = countOf(*db, QStringLiteral("SELECT count(*) FROM solutions"));
    }
    QVERIFY(item > 0);
    // An empty text means that the worker was killed as intended. Otherwise the reason is shown,
    // so a worker that merely failed to start does not pass for a clean rollback.
    const QString why = whyNotKilled(QStringLiteral("incident_worker"),
                                     {"accept", wd.path(), Acme, HeadOffice, QString::number(item), point});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    auto db = wd.open();
    QCOMPARE(counterOf(*db, Acme, HeadOffice), counter);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM log")), incidents);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM log WHERE ItemID = ?"), {item}), ofTheItem);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM solutions")), solutions);
    // The number the killed accept had taken is handed out again, with the item.
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    NewIncident incident = incidentFor(Acme, HeadOffice);
    incident.itemId = item;
    const AcceptResult r = rules.acceptNew(*logSet, incident, at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, AcceptResult::Outcome::Saved);
    // The LL makes the sum a long long, the type of incidentNumber, because QCOMPARE wants both
    // sides to have the same type.
    QCOMPARE(r.incidentNumber, counter + 1LL);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM log WHERE ItemID = ?"), {item}), ofTheItem + 1);
}

// Here the moment of the kill is left to chance, unlike the test with fixed points. The checks
// must therefore hold for whatever number of incidents the worker got through.
void IncidentRulesTest::workerKilledWhileAcceptingLeavesNoGapOrTwin()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    {
        auto db = wd.open();
        db->execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, IncedentNumber) VALUES ('ACME', 'Annex', 0)"));
    }
    // The worker accepts without a pause and is killed at whatever point it is, most
    // often inside the transaction between the counter and the incident.
    QProcess worker;
    // A count far larger than the worker can reach in this time, so it is still busy when it is
    // killed.
    worker.start(helperProgram(QStringLiteral("incident_worker")),
                 {QStringLiteral("log"), wd.path(), Acme, QStringLiteral("Annex"), QStringLiteral("1000000")});
    int printed = 0;
    // Waits for 30 numbers, which shows that the worker is well under way. Output can arrive in
    // pieces of several lines, so line ends are counted and not reads.
    while (printed < 30) {
        QVERIFY2(worker.waitForReadyRead(60000), worker.readAllStandardError().constData());
        printed += int(worker.readAllStandardOutput().count('\n'));
    }
    worker.kill();
    QVERIFY(worker.waitForFinished(30000));

    auto db = wd.open();
    QList<int> stored;
    for (const QVariantList &row :
         db->query(QStringLiteral("SELECT IncedentNumber FROM log WHERE Category = 'Annex' ORDER BY IncedentNumber")))
        stored << row[0].toInt();
    // More may be stored than was read here, because the worker went on accepting between the last
    // read and the kill. Fewer would mean that a printed number was lost.
    QVERIFY(stored.size() >= printed);
    QList<int> expected;
    for (int i = 1; i <= int(stored.size()); ++i)
        expected << i;
    QCOMPARE(stored, expected);
    // With numbers from 1 without gaps, the counter equals the number of records. A higher value
    // would show a counter stored without its incident.
    QCOMPARE(counterOf(*db, Acme, QStringLiteral("Annex")), int(stored.size()));
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    // The next accept follows on directly, so the killed worker has left neither a lock nor a
    // used-up number behind.
    QCOMPARE(rules.acceptNew(*logSet, incidentFor(Acme, QStringLiteral("Annex")), at(QStringLiteral("10:06"))).incidentNumber,
             stored.size() + 1);
}

// The connection is lost in the middle of the transaction instead of the process. The accept has
// to report the failure, and the same rules object must work again afterwards.
void IncidentRulesTest::sessionEndedDuringTheAcceptWritesNothing()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    // SQLite works inside the process and has no server session that could be ended, so the test
    // applies to the server engine alone.
    if (wd.engine() == Engine::SQLite)
        QSKIP("a database file has no server session to end");
    auto db = wd.open();
    // The server session ends while the incident is written, after the counter moved.
    db->serverConnection()->exec(QStringLiteral(
        "CREATE FUNCTION end_own_session() RETURNS trigger LANGUAGE plpgsql AS "
        "$$ BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$"));
    // A trigger before the insert into log ends the very session that is inserting. By then the
    // counter has been updated in the same transaction, so the rollback has something to undo.
    db->serverConnection()->exec(
        QStringLiteral("CREATE TRIGGER end_session BEFORE INSERT ON log FOR EACH ROW EXECUTE FUNCTION end_own_session()"));
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    const int logs = countOf(*db, QStringLiteral("SELECT count(*) FROM log"));
    const AcceptResult r = rules.acceptNew(*logSet, incidentFor(Acme, HeadOffice), at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, AcceptResult::Outcome::Failed);
    QVERIFY(r.error.has_value());
    // A lost connection is reported as a disk or network error, the same number whatever text the
    // server gave.
    QCOMPARE(r.error->number(), err::DiskOrNetwork);
    QVERIFY(!db->inTransaction());

    // The first connection has been ended by the server, so the trigger is removed and the tables
    // are read over a second one. Left in place, the trigger would also end the session of the
    // next accept.
    auto other = wd.open();
    other->serverConnection()->exec(QStringLiteral("DROP TRIGGER end_session ON log"));
    QCOMPARE(counterOf(*other, Acme, HeadOffice), 1);
    QCOMPARE(countOf(*other, QStringLiteral("SELECT count(*) FROM log")), logs);
    // The workstation connects again and the location goes on with the number that failed.
    const AcceptResult again = rules.acceptNew(*logSet, incidentFor(Acme, HeadOffice), at(QStringLiteral("10:07")));
    // The rules and the record set date from before the break and are used again without being
    // opened anew.
    QCOMPARE(again.outcome, AcceptResult::Outcome::Saved);
    // The first attempt had raised the counter to 2 before the session ended. The rollback put it
    // back to 1, so 2 is handed out now.
    QCOMPARE(again.incidentNumber, 2);
    QCOMPARE(countOf(*other, QStringLiteral("SELECT count(*) FROM log")), logs + 1);
}

void IncidentRulesTest::locationFoundInOtherLettersIsTheFirstInIndexOrder()
{
    // Two locations whose names differ only in their letters' case: the one the
    // Category index finds first (the earlier row) is counted on, as a seek finds it.
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    // Inserted by SQL because addLocation() refuses a name that differs only in letter case. The
    // counters 7 and 40 are far enough apart to show which row was used.
    db->execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, IncedentNumber) VALUES ('ACME', 'Annex', 7)"));
    const qint64 first = db->lastInsertRowId();
    db->execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, IncedentNumber) VALUES ('ACME', 'ANNEX', 40)"));
    const qint64 second = db->lastInsertRowId();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    // Client and location are both given in lower case, so the location matches both rows equally
    // well and the order alone decides.
    const AcceptResult r = rules.acceptNew(*logSet, incidentFor(QStringLiteral("acme"), QStringLiteral("annex")),
                                           at(QStringLiteral("10:06")));
    QCOMPARE(r.outcome, AcceptResult::Outcome::Saved);
    // 7 + 1 from the earlier row; the other row would have given 41.
    QCOMPARE(r.incidentNumber, 8);
    const QString counter = QStringLiteral("SELECT IncedentNumber FROM Category WHERE rowid = ?");
    QCOMPARE(db->scalar(counter, {first}).toInt(), 8);
    // Read by row id, since a search by name could hit either row. The later one must not have
    // moved.
    QCOMPARE(db->scalar(counter, {second}).toInt(), 40);
}

// Continuing replaces the problem and solution texts, but adds to the number of calls and the
// total time. An incident that is not closed keeps its level and gets no completion date.
void IncidentRulesTest::continuingCountsTheCallAndTheTime()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto open = rules.openIncidents(Acme, Warehouse);
    QVERIFY(open->hasCurrent());
    // Remembered before the change, so the record can be read back by its key and not by values
    // that the test alters.
    const qint64 row = open->currentRowId();
    const QString oldTotal = open->textOrEmpty(QStringLiteral("Tot_Time"));
    const ContinueResult r = rules.continueIncident(*open, QStringLiteral("Still no drive"), QStringLiteral("Mapped it again"),
                                                    false, QStringLiteral("Maria Garcia"), QStringLiteral("10:50"),
                                                    at(QStringLiteral("11:10")));
    QCOMPARE(r.outcome, ContinueResult::Outcome::Saved);
    const auto rows = db->query(
        QStringLiteral("SELECT Problem, Solution, Num_Calls, Tot_Time, Level, Comp_Date FROM log WHERE rowid = ?"), {row});
    QCOMPARE(rows[0][0].toString(), QStringLiteral("Still no drive"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("Mapped it again"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("2"));
    // From 10:50 to 11:10 counts as 21 minutes, 10 - 50 + 60 + 1, on top of the total read before
    // the change.
    QCOMPARE(rows[0][3].toString(), QString::number(oldTotal.toInt() + 21));
    QCOMPARE(rows[0][4].toString(), QStringLiteral("3"));
    QVERIFY(rows[0][5].isNull());
}

// Closing sets the level to 0 and fills in the completion columns, just as accepting a new
// incident at level 0 does. The name stored is that of the person who closes it, not of the one
// who opened it.
void IncidentRulesTest::closingCompletesTheIncident()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    // The total time is a text field and may hold more than a number. What stands at its beginning
    // has to be counted on, neither dropped nor refused.
    db->execute(QStringLiteral("UPDATE log SET Tot_Time = ' 7 min' WHERE Category = 'Warehouse'"));
    IncidentRules rules(*db);
    auto open = rules.openIncidents(Acme, Warehouse);
    const qint64 row = open->currentRowId();
    QCOMPARE(rules.continueIncident(*open, QStringLiteral("p"), QStringLiteral("s"), true, QStringLiteral("Maria Garcia"),
                                    QStringLiteral("10:05"), at(QStringLiteral("10:05")))
                 .outcome,
             ContinueResult::Outcome::Saved);
    const auto rows = db->query(
        QStringLiteral("SELECT Level, Comp_Date, Time_Comp, Auth_Name_Comp, Tot_Time FROM log WHERE rowid = ?"), {row});
    QCOMPARE(rows[0][0].toString(), QStringLiteral("0"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("2026-03-14"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("10:05"));
    QCOMPARE(rows[0][3].toString(), QStringLiteral("Maria Garcia"));
    QCOMPARE(rows[0][4].toString(), QStringLiteral("8")); // the number at the start of " 7 min", plus 1
    // At level 0 the incident drops out of the open ones. It was the location's only open
    // incident, so the set is now empty.
    QVERIFY(!rules.openIncidents(Acme, Warehouse)->hasCurrent());
}

// The outcome is carried as an int and compared as one in the test. Both statements take the row
// id as their single parameter.
void IncidentRulesTest::continuingWhatAnotherWorkstationChangedOrDeletedIsRefused_data()
{
    QTest::addColumn<QString>("otherWorkstation");
    QTest::addColumn<int>("outcome");
    QTest::newRow("changed") << "UPDATE log SET Num_Calls = '5', Solution = 'theirs' WHERE rowid = ?"
                             << int(ContinueResult::Outcome::Changed);
    QTest::newRow("deleted") << "DELETE FROM log WHERE rowid = ?" << int(ContinueResult::Outcome::Deleted);
}

// A save must not go over a record that has changed since it was read, or the other workstation's
// call and solution would be lost. The user's own change is refused as a whole and can be made
// again on fresh data.
void IncidentRulesTest::continuingWhatAnotherWorkstationChangedOrDeletedIsRefused()
{
    QFETCH(QString, otherWorkstation);
    QFETCH(int, outcome);
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    auto other = wd.open();
    IncidentRules rules(*db);
    auto open = rules.openIncidents(Acme, Warehouse);
    const qint64 row = open->currentRowId();
    // Runs after the open incidents were read and before they are continued, so the record set
    // still holds the old values.
    other->execute(otherWorkstation, {row});
    const ContinueResult r = rules.continueIncident(*open, QStringLiteral("mine"), QStringLiteral("mine"), true,
                                                    QStringLiteral("Maria Garcia"), QStringLiteral("10:05"),
                                                    at(QStringLiteral("10:06")));
    QCOMPARE(int(r.outcome), outcome);
    QVERIFY(r.error.has_value());
    // The set has left its edit state, so it can be moved or read again without first cancelling
    // anything.
    QVERIFY(!open->isEditing());
    // What the other workstation stored stands.
    const auto rows = db->query(QStringLiteral("SELECT Num_Calls, Solution, Level FROM log WHERE rowid = ?"), {row});
    if (outcome == int(ContinueResult::Outcome::Deleted)) {
        QCOMPARE(rows.size(), size_t(0));
        // With the record gone there is nothing left to compare or to continue.
        return;
    }
    QCOMPARE(rows[0][0].toString(), QStringLiteral("5"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("theirs"));
    // The refused call asked to close the incident. The level is still 3, so no part of it was
    // written.
    QCOMPARE(rows[0][2].toString(), QStringLiteral("3"));
    // Read again, the next try counts on from the stored values.
    open = rules.openIncidents(Acme, Warehouse);
    QVERIFY(open->moveToKey(row));
    QCOMPARE(rules.continueIncident(*open, QStringLiteral("mine"), QStringLiteral("mine"), false,
                                    QStringLiteral("Maria Garcia"), QStringLiteral("10:05"), at(QStringLiteral("10:06")))
                 .outcome,
             ContinueResult::Outcome::Saved);
    // The other workstation stored 5, so 6 shows that the count started from the value read again
    // and not from the one read at first.
    QCOMPARE(db->scalar(QStringLiteral("SELECT Num_Calls FROM log WHERE rowid = ?"), {row}).toString(), QStringLiteral("6"));
}

// The Warehouse starts with the open incident 1 and gets number 2 at level 0 and number 3 at level
// 5. Number 2 is completed and the last accept belongs to Head Office, so 1 and 3 remain.
void IncidentRulesTest::openIncidentsAreTheLocationsUnfinishedOnes()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    auto logSet = rules.allIncidents();
    rules.acceptNew(*logSet, incidentFor(Acme, Warehouse, 0), at(QStringLiteral("10:06")));
    rules.acceptNew(*logSet, incidentFor(Acme, Warehouse, 5), at(QStringLiteral("10:06")));
    rules.acceptNew(*logSet, incidentFor(Acme, HeadOffice, 5), at(QStringLiteral("10:06")));
    QList<int> numbers;
    // Client and location are given in other letters than they are stored in, so the search has to
    // ignore case.
    auto open = rules.openIncidents(QStringLiteral("acme"), QStringLiteral("WAREHOUSE"));
    for (open->moveFirst(); !open->eof(); open->moveNext())
        numbers << open->field(QStringLiteral("IncedentNumber")).toInt();
    QCOMPARE(numbers, (QList<int>{1, 3}));
    // The location name alone is not enough: the client has to match as well.
    QVERIFY(!rules.openIncidents(QStringLiteral("CITY"), Warehouse)->hasCurrent());
}

// Asks the engine for its plan instead of measuring time. A partial index covers some of the rows
// only and is used when the query's own condition shows that no other rows are wanted, so
// rewording such a query can silently lose the index.
void IncidentRulesTest::openIncidentQueriesUseThePartialIndexes()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    // The server keeps index names in lower case.
    const QString login = db->queryDef(QStringLiteral("OpenIncidents")).sql();
    const QString loginPlan = queryPlan(*db, login);
    QVERIFY2(loginPlan.contains(QStringLiteral("log / OpenByDate"), Qt::CaseInsensitive), qPrintable(loginPlan));
    // The condition on Level is what limits the query to open incidents. Without it the index
    // could not answer the query, since completed incidents would be wanted too.
    const QString location =
        QStringLiteral("SELECT rowid FROM log WHERE category = 'Warehouse' AND client_ID = 'ACME' AND [Level] <> '0'");
    const QString locationPlan = queryPlan(*db, location);
    QVERIFY2(locationPlan.contains(QStringLiteral("log / OpenByLocation"), Qt::CaseInsensitive),
             qPrintable(locationPlan));
}

// A new type is cut before it is stored, and the cut text is returned so that the caller can show
// what is really in the list. The 28 characters typed here become "Uninterruptible powe".
void IncidentRulesTest::problemTypeIsCutToTwentyCharacters()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    const QString answer = QStringLiteral("Uninterruptible power supply");
    QCOMPARE(rules.addProblemType(answer), answer.left(20));
    QCOMPARE(rules.problemTypes().last(), answer.left(20));
    // The new type goes to the end and the existing ones keep their places.
    QCOMPARE(rules.problemTypes().first(), QStringLiteral("Hardware"));
}

// The format decides which details a location keeps. Each client is paired here with the format it
// has in the demo data.
void IncidentRulesTest::newLocationStartsAtZeroAndTakesAnIncident_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<int>("format");
    QTest::newRow("address") << "ACME" << 0;
    QTest::newRow("notes") << "BRIGHT" << 1;
    QTest::newRow("no details") << "CITY" << 2;
}

// All the details are filled in for every format, so the rows read back show which of them each
// format stores and which it leaves empty.
void IncidentRulesTest::newLocationStartsAtZeroAndTakesAnIncident()
{
    QFETCH(QString, client);
    QFETCH(int, format);
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    LocationDetails d;
    d.contact = QStringLiteral("Ann Lee");
    d.address = QStringLiteral("9 Side Street");
    d.city = QStringLiteral("Springfield");
    d.state = QStringLiteral("IL");
    d.zip = QStringLiteral("62703");
    d.phone = QStringLiteral("(217)^555-0999^    ");
    d.notes = QStringLiteral("Back door after 5");
    const QString longName = QStringLiteral("Annex behind the loading bay doors"); // 34 characters
    // Two blanks before the client id and a name that is too long: both have to be put right
    // before storing, as the search below uses the plain id and the first 30 characters.
    const LocationSaveResult r = rules.addLocation(QStringLiteral("  ") + client, longName, format, d);
    QCOMPARE(r.outcome, LocationSaveResult::Outcome::Saved);
    QVERIFY(r.record);
    // The record returned carries the name as stored, cut to "Annex behind the loading bay d", so
    // the caller does not go on with the longer one.
    QCOMPARE(r.record->name(), longName.left(30));
    const auto rows = db->query(QStringLiteral("SELECT IncedentNumber, Contact, Address, Phone, Notes FROM Category "
                                               "WHERE Client_ID = ? AND Category = ?"),
                                {client, longName.left(30)});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toInt(), 0);
    // The comparison with 0 would also pass for a null, so the null is ruled out separately. The
    // counter has to be a real 0 for the first incident to become number 1.
    QVERIFY(!rows[0][0].isNull());
    // Contact is kept for formats 0 and 1. The address and phone belong to format 0 alone, and the
    // notes to format 1 alone.
    QCOMPARE(rows[0][1].toString(), format == 2 ? QString() : d.contact);
    QCOMPARE(rows[0][2].toString(), format == 0 ? d.address : QString());
    QCOMPARE(rows[0][3].toString(), format == 0 ? d.phone : QString());
    QCOMPARE(rows[0][4].toString(), format == 1 ? d.notes : QString());
    // An incident can be logged there at once, as its first.
    auto logSet = rules.allIncidents();
    const AcceptResult accepted = rules.acceptNew(*logSet, incidentFor(client, longName.left(30)), at(QStringLiteral("10:06")));
    QCOMPARE(accepted.outcome, AcceptResult::Outcome::Saved);
    QCOMPARE(accepted.incidentNumber, 1);
}

// A location stored again must not begin at 1 while the log still holds its old incidents, or two
// incidents would carry the same number.
void IncidentRulesTest::locationStoredAgainAfterADeleteElsewhere()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    // The location was deleted elsewhere but its incidents 1 and 2 are still in the log:
    // stored again, it numbers on after them.
    const int logged = countOf(*db, QStringLiteral("SELECT max(IncedentNumber) FROM log WHERE Client_ID = 'ACME' AND "
                                                   "Category = 'Warehouse'"));
    // Makes sure that there is an old incident to number on from. With none, the comparison below
    // would hold for a plain start at 0 as well.
    QVERIFY(logged > 0);
    db->execute(QStringLiteral("DELETE FROM Category WHERE Client_ID = 'ACME' AND Category = 'Warehouse'"));
    QCOMPARE(rules.addLocation(Acme, QStringLiteral("Warehouse"), 0, {}).outcome, LocationSaveResult::Outcome::Saved);
    auto logSet = rules.allIncidents();
    const AcceptResult accepted = rules.acceptNew(*logSet, incidentFor(Acme, QStringLiteral("Warehouse")), at(QStringLiteral("10:06")));
    QCOMPARE(accepted.outcome, AcceptResult::Outcome::Saved);
    // The highest number in the log plus one, so addLocation() has taken the counter from the log
    // and not simply set it to 0.
    QCOMPARE(accepted.incidentNumber, logged + 1);
    // A client deleted elsewhere gets no location.
    db->execute(QStringLiteral("DELETE FROM Clients WHERE Client_ID = 'BRIGHT'"));
    const LocationSaveResult orphan = rules.addLocation(QStringLiteral("BRIGHT"), QStringLiteral("Annex"), 0, {});
    QCOMPARE(orphan.outcome, LocationSaveResult::Outcome::Failed);
    // The error names the client as the deleted record. A location without its client would have
    // no place in the client lists.
    QCOMPARE(orphan.error->number(), err::RecordDeleted);
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM Category WHERE Client_ID = 'BRIGHT' AND Category = 'Annex'")), 0);
}

// Two workstations add the same location, the second in other letters. The second gets the stored
// record back, so the user can go on with what is there.
void IncidentRulesTest::locationAddedTwiceIsStoredOnce()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    auto other = wd.open();
    LocationDetails theirs;
    theirs.contact = QStringLiteral("Theirs");
    QCOMPARE(IncidentRules(*other).addLocation(Acme, QStringLiteral("Annex"), 0, theirs).outcome,
             LocationSaveResult::Outcome::Saved);
    LocationDetails mine;
    mine.contact = QStringLiteral("Mine");
    const LocationSaveResult r = IncidentRules(*db).addLocation(Acme, QStringLiteral("annex"), 0, mine);
    // An outcome of its own and not a plain failure, so the caller can tell "already there" from
    // an error. The stored details are not overwritten by the later ones.
    QCOMPARE(r.outcome, LocationSaveResult::Outcome::Exists);
    QCOMPARE(r.error->number(), err::DuplicateKey);
    QVERIFY(r.record);
    QCOMPARE(r.record->details().contact, QStringLiteral("Theirs"));
    QCOMPARE(countOf(*db, QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'Annex'")), 1);
}

// What counts as a conflict depends on the column. A changed contact stops the save, while a moved
// counter does not, since incidents may be logged at a location while its details are being
// edited.
void IncidentRulesTest::locationSaveWritesOnlyOverWhatWasRead_data()
{
    QTest::addColumn<QString>("otherWorkstation");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("contactAfter");
    QTest::newRow("nothing meanwhile") << QString() << int(LocationSaveResult::Outcome::Saved) << "Mine";
    // Another workstation logging an incident there moves only the counter.
    QTest::newRow("counter moved") << "UPDATE Category SET IncedentNumber = 7 WHERE Category = 'Warehouse'"
                                   << int(LocationSaveResult::Outcome::Saved) << "Mine";
    QTest::newRow("details changed") << "UPDATE Category SET Contact = 'Theirs' WHERE Category = 'Warehouse'"
                                     << int(LocationSaveResult::Outcome::Changed) << "Theirs";
    QTest::newRow("deleted") << "DELETE FROM Category WHERE Category = 'Warehouse'"
                             << int(LocationSaveResult::Outcome::Deleted) << "";
}

// Reads the location, lets the other connection do its part, then saves. The outcome and the
// stored row are both checked, because a refused save must leave the row as the other workstation
// wrote it.
void IncidentRulesTest::locationSaveWritesOnlyOverWhatWasRead()
{
    QFETCH(QString, otherWorkstation);
    QFETCH(int, outcome);
    QFETCH(QString, contactAfter);
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    auto other = wd.open();
    IncidentRules rules(*db);
    std::unique_ptr<LocationRecord> record = rules.readLocation(QStringLiteral(" ACME"), Warehouse);
    QVERIFY(record);
    QCOMPARE(record->details().contact, QStringLiteral("Luis Ortega"));
    if (!otherWorkstation.isEmpty())
        other->execute(otherWorkstation);
    LocationDetails mine = record->details();
    mine.contact = QStringLiteral("Mine");
    // A second changed field, which the other workstation does not touch. If the state were stored
    // although the contact clashed, it would read WI instead of IL.
    mine.state = QStringLiteral("WI");
    const LocationSaveResult r = rules.saveLocation(*record, 0, mine);
    QCOMPARE(int(r.outcome), outcome);
    const auto rows = db->query(QStringLiteral("SELECT Contact, State, IncedentNumber FROM Category WHERE Category = ?"),
                                {Warehouse});
    if (r.outcome == LocationSaveResult::Outcome::Deleted) {
        QCOMPARE(rows.size(), size_t(0));
        QCOMPARE(r.error->number(), err::RecordDeleted);
        // No row is left to compare, and the save has not inserted the location again.
        return;
    }
    QCOMPARE(rows[0][0].toString(), contactAfter);
    QCOMPARE(rows[0][1].toString(), r.outcome == LocationSaveResult::Outcome::Saved ? QStringLiteral("WI") : QStringLiteral("IL"));
    if (r.outcome == LocationSaveResult::Outcome::Changed) {
        QCOMPARE(r.error->number(), err::DataChanged);
        // The edit now works over what the other workstation saved: a second save goes through.
        QCOMPARE(record->details().contact, QStringLiteral("Theirs"));
        // The refusal has refreshed the record with the stored values, so saving once more
        // overwrites them knowingly. Without that refresh the second save would be refused for the
        // same reason.
        QCOMPARE(rules.saveLocation(*record, 0, mine).outcome, LocationSaveResult::Outcome::Saved);
        QCOMPARE(db->scalar(QStringLiteral("SELECT Contact FROM Category WHERE Category = ?"), {Warehouse}).toString(),
                 QStringLiteral("Mine"));
    } else if (!otherWorkstation.isEmpty()) {
        QCOMPARE(rows[0][2].toInt(), 7); // the counter the other workstation set stays
    }
}

// Covers the list of a location's earlier incidents and the stepping through them one at a time.
// With the demo incident as number 1, the two accepted here become 2 and 3, oldest first.
void IncidentRulesTest::previousLogsStepBackAndForth()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    IncidentRules rules(*db);
    {
        auto logSet = rules.allIncidents();
        for (const char *problem : {"Second", "Third"}) {
            NewIncident i = incidentFor(Acme, HeadOffice, 0);
            i.problem = QString::fromLatin1(problem);
            QCOMPARE(rules.acceptNew(*logSet, i, at(QStringLiteral("10:06"))).outcome, AcceptResult::Outcome::Saved);
        }
    }
    // The location is given in lower case, so the list ignores letter case as the other searches
    // do.
    const std::vector<PreviousLog> list = rules.previousLogList(QStringLiteral("ACME"), QStringLiteral("head office"));
    QCOMPARE(list.size(), size_t(3));
    QCOMPARE(list[1].number, 2);
    QCOMPARE(list[2].type, QStringLiteral("Printer"));
    QCOMPARE(list[2].author, QStringLiteral("John Smith"));
    QCOMPARE(list[2].date, QDate(2026, 3, 14));
    QCOMPARE(list[2].level, QStringLiteral("0"));

    auto logs = rules.previousLogs(Acme, HeadOffice);
    logs->moveLast();
    // Starts from the newest incident, after moveLast(). previousLog() reads the current record
    // without moving, so the next call gives the same one.
    QCOMPARE(IncidentRules::previousLog(*logs).problem, QStringLiteral("Third"));
    QCOMPARE(IncidentRules::previousLog(*logs).key, list[2].key);
    // A step of 0 goes back to the older incident and a step of 1 goes forward to the newer one.
    QCOMPARE(IncidentRules::stepPreviousLog(*logs, 0)->problem, QStringLiteral("Second"));
    const QString oldest = IncidentRules::stepPreviousLog(*logs, 0)->problem;
    // The text of the demo incident is read from the database by its key, so the test need not
    // know it.
    QCOMPARE(oldest, db->scalar(QStringLiteral("SELECT Problem FROM log WHERE rowid = ?"), {list[0].key}).toString());
    // Past the oldest nothing is read; the way back shows the oldest again, then moves on.
    QVERIFY(!IncidentRules::stepPreviousLog(*logs, 0));
    QVERIFY(!IncidentRules::stepPreviousLog(*logs, 0));
    // Two steps were made past the oldest, yet a single step back reaches it. The position
    // therefore rests just before the first record and does not count further attempts.
    QCOMPARE(IncidentRules::stepPreviousLog(*logs, 1)->problem, oldest);
    QCOMPARE(IncidentRules::stepPreviousLog(*logs, 1)->problem, QStringLiteral("Second"));
    QCOMPARE(IncidentRules::stepPreviousLog(*logs, 1)->problem, QStringLiteral("Third"));
    QVERIFY(!IncidentRules::stepPreviousLog(*logs, 1));
    // The same holds at the other end: after a step past the newest, going back shows the newest
    // first and does not skip to the one before it.
    QCOMPARE(IncidentRules::stepPreviousLog(*logs, 0)->problem, QStringLiteral("Third"));
    // A location that does not exist gives an empty list and not an error.
    QVERIFY(rules.previousLogList(Acme, QStringLiteral("Nowhere")).empty());
}

QTEST_MAIN(IncidentRulesTest)
#include "tst_incident_rules.moc"
