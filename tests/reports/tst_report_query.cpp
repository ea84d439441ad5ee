// The reports' selection on both engines: each criterion narrowing a small log, the
// archive read where the report looks back, and the sums the summaries show.

#include "reports/report_document.h"
#include "reports/report_query.h"
#include "reports/report_reader.h"
#include "data/maintenance.h"
#include "data/schema.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "report_fixture.h"
#include "test_workdir.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Drives the reports from typed criteria to finished pages against small databases built afresh in
// each case. Form input goes through criteriaFromInput into a ReportCriteria, ReportQuery turns
// that into incident rows, and buildReport turns the rows into the document whose cells are
// compared. ReportReader covers the same path in parts, and its result is held against the one
// made in a single read. The last cases set a database back to schema version 6 and upgrade it.
// Fixtures have to be in place before a query or reader starts, and the archive is opened after
// its fixture is written.
const ReportDefinition &report(ReportKind kind)
{
    return reportDefinition(kind);
}

// Keeps the order of the rows, so a comparison with an expected list checks the sorting as well as
// the selection.
QList<int> numbers(const ReportRows &rows)
{
    QList<int> out;
    for (const IncidentRow &r : rows.incidents)
        out << r.number;
    return out;
}

// The form as it stands when nothing is chosen: a date field holding just its slashes and the word
// ALL both mean no criterion. Cases start from this and change the fields they are about.
CriteriaInput all()
{
    CriteriaInput in;
    in.from = in.to = QStringLiteral("  /  /    ");
    in.employee = in.client = in.location = in.problemType = QStringLiteral("ALL");
    return in;
}

// The SELECT has no ORDER BY, so the engine may return the names in any order. Sorting here
// without regard to case gives a fixed order; an expected list has to be sorted the same way
// before it is compared.
QStringList reportNames(Database &db)
{
    QStringList names;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT ReportName FROM Reports")))
        names << row[0].toString();
    names.sort(Qt::CaseInsensitive);
    return names;
}

// A site of schema version 6, before the reports' names: its Reports table holds its own
// reports and one of this build's names in its own spelling.
void makeVersion6Site(Database &db)
{
    // The emptied table, the site's own names and the old version number are committed together,
    // so a later connection finds a consistent version 6.
    Transaction t(db);
    db.execute(QStringLiteral("DELETE FROM Reports"));
    for (const char *name : {"Monthly Board Pack", "incident log", "Open Calls (old)"})
        db.execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES (?)"), {QString::fromLatin1(name)});
    // Setting the stored version back is what makes upgradeSchema see a step still to do; the
    // names alone would not.
    db.execute(QStringLiteral("UPDATE caselore_meta SET value = '6' WHERE key = 'schema_version'"));
    t.commit();
}

} // namespace

// QTest carries column values through QMetaType, which has to know these types. The macro
// specializes a Qt template and so stands outside every namespace, with the full type names.
Q_DECLARE_METATYPE(caselore::ReportKind)
Q_DECLARE_METATYPE(caselore::CriteriaInput)

class ReportQueryTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global test data: Qt runs each test function once for each of them,
    // multiplied by the function's own rows where it has some.
    void initTestCase_data() { addEngineRows(); }
    // Runs before every test function and data row, so the engine is chosen before the body opens
    // its database.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void criteriaSelectTheirIncidents_data();
    void criteriaSelectTheirIncidents();
    void withoutAnArchiveOnlyTheLogIsRead();
    void summariesAddUpTheCountedTime();
    void callBacksAreListedByEmployeeWithThePhone();
    void cancellingStopsTheQuery();
    void readInPartsTheReportIsTheSame_data();
    void readInPartsTheReportIsTheSame();
    void theFirstPageIsLaidOutBeforeTheRestIsRead();
    void upgradeAddsTheMissingReportNames();
    void refusedUpgradeLeavesTheNamesAndVersion();
};

// Each row gives a report, the form input and the incident numbers in the order they must come
// out. Numbers 1 to 8 are in the log, 90 and 91 in the archive. The rows share one set of
// incidents, so a new fixture incident can change many of these lists.
void ReportQueryTest::criteriaSelectTheirIncidents_data()
{
    QTest::addColumn<ReportKind>("kind");
    QTest::addColumn<CriteriaInput>("input");
    QTest::addColumn<QList<int>>("expected");
    // Applies a change to a fresh copy of the empty form, so a row states just the criteria that
    // differ and nothing leaks from one row to the next.
    const auto with = [](auto change) {
        CriteriaInput in = all();
        change(in);
        return in;
    };
    const ReportKind log = ReportKind::IncidentLog;
    QTest::newRow("everything, archive first by date") << log << all() << QList<int>{90, 91, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("both end days included")
        << log << with([](CriteriaInput &c) { c.from = "01/31/2026"; c.to = "02/14/2026"; }) << QList<int>{2, 3, 4};
    QTest::newRow("a range of one day")
        << log << with([](CriteriaInput &c) { c.from = "02/01/2026"; c.to = "02/01/2026"; }) << QList<int>{3};
    QTest::newRow("from a day on") << log << with([](CriteriaInput &c) { c.from = "03/01/2026"; }) << QList<int>{6, 7, 8};
    QTest::newRow("up to a day, in the archive")
        << log << with([](CriteriaInput &c) { c.to = "12/24/2025"; }) << QList<int>{90, 91};
    QTest::newRow("an employee, in any letter case")
        << log << with([](CriteriaInput &c) { c.employee = "betty chen"; }) << QList<int>{91, 3, 4};
    // The form gives the client's name while the log stores a Client_ID, so the name has to be
    // resolved before incidents can match.
    QTest::newRow("a client, by its name")
        << log << with([](CriteriaInput &c) { c.client = "Acme, Inc."; }) << QList<int>{90, 1, 2, 3, 4, 8};
    QTest::newRow("a client's location")
        << log << with([](CriteriaInput &c) { c.client = "Acme, Inc."; c.location = "Warehouse"; }) << QList<int>{3, 4};
    // The location counts only together with a client. Alone it is ignored, so all ten incidents
    // come back instead of just 3 and 4.
    QTest::newRow("a location without its client is no criterion")
        << log << with([](CriteriaInput &c) { c.location = "Warehouse"; }) << QList<int>{90, 91, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("a problem type") << log << with([](CriteriaInput &c) { c.problemType = "Printer"; })
                                    << QList<int>{90, 1, 3, 6};
    // With open set, the level is a lower bound and completed incidents drop out. Raising it from
    // 0 to 3 in the next row removes 3 and 7 and leaves 91, 2 and 5.
    QTest::newRow("open, level 0 and up") << log << with([](CriteriaInput &c) { c.open = true; c.level = "0"; })
                                          << QList<int>{91, 2, 3, 5, 7};
    QTest::newRow("open, level 3 and up") << log << with([](CriteriaInput &c) { c.open = true; c.level = "3"; })
                                          << QList<int>{91, 2, 5};
    QTest::newRow("a time range across noon")
        << log << with([](CriteriaInput &c) { c.timeFrom = "11:00"; c.timeTo = "13:00"; }) << QList<int>{2, 3};
    // 24:00 is accepted as the end of the day, though it is no valid clock time for a QTime.
    QTest::newRow("a time range up to midnight")
        << log << with([](CriteriaInput &c) { c.timeFrom = "16:00"; c.timeTo = "24:00"; }) << QList<int>{5, 8};
    // A start later than the end wraps round midnight instead of selecting nothing. Incident 5 is
    // on the evening side, as it also matches 16:00 to 24:00; 6 does not match there and so comes
    // from the early hours.
    QTest::newRow("a time range over midnight")
        << log << with([](CriteriaInput &c) { c.timeFrom = "23:00"; c.timeTo = "01:00"; }) << QList<int>{5, 6};
    // Criteria narrow each other: client and problem type together leave 90, 1 and 3, and the
    // start date then removes 90.
    QTest::newRow("criteria together")
        << log << with([](CriteriaInput &c) { c.client = "Acme, Inc."; c.problemType = "Printer"; c.from = "01/01/2026"; })
        << QList<int>{1, 3};
    // An unknown name is not refused as bad input; the query succeeds with an empty list.
    QTest::newRow("an unknown client selects nothing")
        << log << with([](CriteriaInput &c) { c.client = "Nobody"; }) << QList<int>{};
    // Without any criterion this report already leaves out level 0, and 91 is missing although it
    // is open, because the archive is not read.
    QTest::newRow("open log: exactly the levels not 0, no archive")
        << ReportKind::OpenIncidentLog << all() << QList<int>{2, 3, 5, 7};
    QTest::newRow("open log with a level")
        << ReportKind::OpenIncidentLog << with([](CriteriaInput &c) { c.open = true; c.level = "2"; }) << QList<int>{2, 5, 7};
    // Incident 3 is open too but not listed, so being open is not enough for this report.
    QTest::newRow("call-backs due: open ones with the flag")
        << ReportKind::CallBacksDue << all() << QList<int>{2, 5, 7};
    QTest::newRow("call-backs of one employee")
        << ReportKind::CallBacksDue << with([](CriteriaInput &c) { c.employee = "Maria Garcia"; }) << QList<int>{5, 7};
}

// Takes one row through input, criteria and query with an archive at hand, and checks the order of
// the incidents as well as which ones they are.
void ReportQueryTest::criteriaSelectTheirIncidents()
{
    QFETCH(ReportKind, kind);
    QFETCH(CriteriaInput, input);
    QFETCH(QList<int>, expected);
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    addArchiveFixture(dir.path());
    auto archive = openArchive(dir.path());
    const auto criteria = criteriaFromInput(input);
    // criteriaFromInput yields either a message or the criteria. QFAIL leaves the function here
    // and shows the message, so the std::get below cannot throw.
    if (const QString *refused = std::get_if<QString>(&criteria))
        QFAIL(qPrintable(*refused));
    const auto rows = ReportQuery(*db, archive.get()).run(report(kind), std::get<ReportCriteria>(criteria));
    QVERIFY(rows);
    QCOMPARE(numbers(*rows), expected);
    // An archive is supplied for every row, so whether it was read depends on the report's
    // definition alone.
    QCOMPARE(rows->archiveRead, report(kind).readsArchive);
}

// A null archive is a valid state: the query falls back to the log, and the report's heading has
// to tell the reader that older incidents are not covered.
void ReportQueryTest::withoutAnArchiveOnlyTheLogIsRead()
{
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    const auto rows = ReportQuery(*db, nullptr).run(report(ReportKind::IncidentLog), criteria);
    // The same criteria with an archive also give 90 and 91, ahead of these eight.
    QCOMPARE(numbers(*rows), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QVERIFY(!rows->archiveRead);
    const ReportDocument doc = buildReport(report(ReportKind::IncidentLog), criteria, *rows, QDateTime::currentDateTime());
    QVERIFY(doc.heading.join('\n').contains("there is no archive yet"));
    // The client's name is shown, the texts come whole, a completed incident shows its day.
    QCOMPARE(doc.rows[1][2], QStringLiteral("Acme, Inc."));
    QCOMPARE(doc.rows[1][10], QStringLiteral("Says \"offline\" at noon"));
    QCOMPARE(doc.rows[0][9], QStringLiteral("1/10/2026"));
    QCOMPARE(doc.rows[1][9], QStringLiteral("open"));
}

// Three summaries of the same ten incidents. Each splits the same 242 minutes differently, so a
// change to how time is counted must keep them in agreement.
void ReportQueryTest::summariesAddUpTheCountedTime()
{
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    addArchiveFixture(dir.path());
    auto archive = openArchive(dir.path());
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    // A fixed time of making keeps the documents independent of the day the test runs.
    const QDateTime made(QDate(2026, 4, 1), QTime(9, 0));
    ReportQuery query(*db, archive.get());

    const auto &byEmployee = report(ReportKind::TimeByEmployee);
    const ReportDocument time = buildReport(byEmployee, criteria, *query.run(byEmployee, criteria), made);
    // Most time first; "12 min" counts its 12; the archive's incidents count too.
    QCOMPARE(time.rows.size(), size_t(3));
    // The columns are incidents, minutes, hours and average: 115 minutes are 1:55, and 115 / 4 =
    // 28.75 is shown as 28.8.
    QCOMPARE(time.rows[0], (QStringList{"John Smith", "4", "115", "1:55", "28.8"}));
    QCOMPARE(time.rows[1], (QStringList{"Betty Chen", "3", "80", "1:20", "26.7"}));
    QCOMPARE(time.rows[2], (QStringList{"Maria Garcia", "3", "47", "0:47", "15.7"}));
    // The average comes from the totals, 242 / 10 = 24.2. Averaging the three employees' averages
    // would give about 23.7.
    QCOMPARE(*time.total, (QStringList{"Total", "10", "242", "4:02", "24.2"}));
    QVERIFY(time.chart);
    // When the archive was read, the heading names its table.
    QVERIFY(time.heading.join('\n').contains("oldlog"));

    const auto &byClient = report(ReportKind::TimeByClient);
    const ReportDocument clients = buildReport(byClient, criteria, *query.run(byClient, criteria), made);
    // 142 + 65 + 35 minutes and 6 + 3 + 1 incidents again make 242 and 10.
    QCOMPARE(clients.rows[0], (QStringList{"Acme, Inc.", "6", "142", "2:22", "23.7"}));
    QCOMPARE(clients.rows[1], (QStringList{"City Library", "3", "65", "1:05", "21.7"}));
    QCOMPARE(clients.rows[2], (QStringList{"Gone Freight", "1", "35", "0:35", "35.0"}));

    const auto &byType = report(ReportKind::IncidentsByType);
    const ReportDocument types = buildReport(byType, criteria, *query.run(byType, criteria), made);
    // After the number of incidents come the open ones, the share and the minutes. Of the printer
    // incidents 90, 1, 3 and 6 only 3 is open, and 4 of 10 gives 40.0%.
    QCOMPARE(types.rows[0], (QStringList{"Printer", "4", "1", "40.0%", "95"}));
    QCOMPARE(types.chart->bars.size(), size_t(4));
    // The bars show numbers of incidents, not minutes; the first bar belongs to the first row.
    QCOMPARE(types.chart->bars[0].value, 4.0);
    QCOMPARE(*types.total, (QStringList{"Total", "10", "5", "100.0%", "242"}));

    // One day with nothing logged: no table, no chart, and the report says so.
    CriteriaInput none = all();
    none.from = none.to = QStringLiteral("01/01/2020");
    const ReportCriteria empty = std::get<ReportCriteria>(criteriaFromInput(none));
    const ReportDocument nothing = buildReport(byType, empty, *query.run(byType, empty), made);
    QVERIFY(nothing.empty());
    QVERIFY(!nothing.chart);
    QVERIFY(!nothing.total);
}

// Follows the call-back report from query to cells, with the rows grouped by employee and the
// waiting days counted up to the time of making.
void ReportQueryTest::callBacksAreListedByEmployeeWithThePhone()
{
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    const auto &callBacks = report(ReportKind::CallBacksDue);
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    ReportQuery query(*db, nullptr);
    // The contacts are handed over separately to fill in the phone. The date given here is the end
    // of the wait: from 1/31 to 4/1 is 28 + 31 + 1 = 60 days, the figure in the first row.
    const ReportDocument doc = buildReport(callBacks, criteria, *query.run(callBacks, criteria),
                                           QDateTime(QDate(2026, 4, 1), QTime(9, 0)), query.locationContacts());
    QCOMPARE(doc.groupColumn, 0);
    QCOMPARE(doc.rows.size(), size_t(3));
    // John Smith's one, then Maria Garcia's oldest first; 2/28 to 4/1 is 32 days.
    QCOMPARE(doc.rows[0].mid(0, 7), (QStringList{"John Smith", "1/31/2026", "60", "Acme, Inc.", "Head Office", "Dana",
                                                 "(217) 555-0100"}));
    QCOMPARE(doc.rows[1].mid(0, 3), (QStringList{"Maria Garcia", "2/28/2026", "32"}));
    QCOMPARE(doc.rows[2].mid(0, 2), (QStringList{"Maria Garcia", "3/15/2026"}));
}

// The progress function decides whether reading goes on: returning false ends the run, and the
// caller gets no result at all instead of a partial one.
void ReportQueryTest::cancellingStopsTheQuery()
{
    TestWorkDir dir;
    auto db = dir.open();
    // One transaction for all the inserts avoids 5000 separate commits.
    Transaction t(*db);
    for (int i = 0; i < 5000; ++i)
        db->execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Level, Auth_Date, Time) "
                                   "VALUES ('ACME', 'Head Office', ?, '0', '2026-01-01', '10:00')"),
                    {i});
    t.commit();
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    QList<qint64> seen;
    // Also returns false if the total is wrong; the run would then stop at the first call and the
    // list of seen values would not match.
    const auto rows = ReportQuery(*db, nullptr).run(report(ReportKind::IncidentLog), criteria, [&](qint64 done, qint64 total) {
        seen << done;
        return total == 5000 && done < 2000;
    });
    QVERIFY(!rows);
    // Progress is reported before the first row and after 2000. The second call returns false, so
    // 4000 is not reached.
    QCOMPARE(seen, (QList<qint64>{0, 2000}));
    // A new run without a progress function reads everything, so the cancelled one left nothing
    // behind that gets in the way.
    QCOMPARE(ReportQuery(*db, nullptr).run(report(ReportKind::IncidentLog), criteria)->incidents.size(), size_t(5000));
}

namespace {

// `count` incidents a day from `first` on, in both the log and the archive, at times
// that put the archive's between the log's; some days' dates carry a time after them.
void addDays(Database &db, Database &archive, const QDate &first, int days, int count, int number)
{
    // Each database needs its own transaction, as the rows are spread over both.
    Transaction t(db);
    Transaction ta(archive);
    for (int d = 0; d < days; ++d)
        for (int i = 0; i < count; ++i) {
            // Every third day, starting with the second, gets a date such as "2026-01-21 10:00".
            // Such rows still belong to that day, which matters where a part ends or the two
            // tables are merged.
            const QString date = first.addDays(d).toString(Qt::ISODate) + (d % 3 == 1 ? QStringLiteral(" 10:00") : QString());
            // Hours repeat after ten incidents, so times tie: 1 and 11 both get 09:30, the first
            // in the log and the second in the archive. The order of equal times across the tables
            // is therefore covered too.
            const QString time = QStringLiteral("%1:%2").arg(8 + i % 10, 2, 10, QLatin1Char('0')).arg(i % 2 ? 30 : 0, 2, 10, QLatin1Char('0'));
            // Every fourth incident goes to the archive: with 17 a day these are 3, 7, 11 and 15,
            // and 13 stay in the log.
            Database &target = i % 4 == 3 ? archive : db;
            // The table's name is put in as text because a placeholder can stand only for a value.
            // The number runs on across both tables, so no two of these incidents share one.
            target.execute(QStringLiteral("INSERT INTO %1 (Client_ID, Category, IncedentNumber, Type, Level, Auth_Name, "
                                          "Auth_Date, Time, Tot_Time, Problem) VALUES (?, 'Head Office', ?, 'Printer', ?, "
                                          "'John Smith', ?, ?, ?, 'Toner low')")
                               .arg(&target == &db ? QStringLiteral("log") : QStringLiteral("oldlog")),
                           {i % 5 == 0 ? QStringLiteral("acme") : QStringLiteral("ACME"), number++,
                            QString::number(i % 3), date, time, QString::number(i * 7)});
        }
    t.commit();
    ta.commit();
}

// Draws a page at three quarters of its size, so two layouts can be compared pixel by pixel,
// including what the rows alone don't show.
QImage painted(const ReportLayout &layout, int page)
{
    QImage image((layout.pageSize() * 0.75).toSize(), QImage::Format_RGB32);
    QPainter painter(&image);
    layout.paintPage(painter, page, QSizeF(image.size()));
    // The painter must let go of the image before it is returned; an image still being painted on
    // should not be copied.
    painter.end();
    return image;
}

} // namespace

// Varies the size of the parts and the selection, then adds dates that don't follow the usual
// year-first form and so may fall outside a day-by-day reading.
void ReportQueryTest::readInPartsTheReportIsTheSame_data()
{
    QTest::addColumn<ReportKind>("kind");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("employee");
    QTest::addColumn<int>("part");
    QTest::addColumn<QStringList>("oddDates"); // dates written otherwise than the program writes them
    const QStringList none;
    QTest::newRow("incident log, a part a day") << ReportKind::IncidentLog << "  /  /    " << "ALL" << 1 << none;
    QTest::newRow("incident log, long parts") << ReportKind::IncidentLog << "  /  /    " << "ALL" << 150 << none;
    QTest::newRow("one employee from a date") << ReportKind::IncidentLog << "01/25/2026" << "John Smith" << 40 << none;
    QTest::newRow("open incidents") << ReportKind::OpenIncidentLog << "  /  /    " << "ALL" << 25 << none;
    // Compared as text, the empty date and "12/05/2026" come before every date of 2026 written
    // year first, and "zzz" comes after them.
    QTest::newRow("no date, or written otherwise") << ReportKind::IncidentLog << "  /  /    " << "ALL" << 30
                                                   << QStringList{"", "12/05/2026", "zzz"};
    // February 2026 has 28 days, so this text has the right form and sorts between February and
    // March, but no calendar day matches it.
    QTest::newRow("shaped as a date but none") << ReportKind::IncidentLog << "  /  /    " << "ALL" << 30
                                               << QStringList{"2026-02-30"};
}

// Reads one selection twice, at once and through a ReportReader with connections of its own, and
// requires the same heading, rows, page count and painted pages. All inserts come before the
// reader is made, so both see the same data.
void ReportQueryTest::readInPartsTheReportIsTheSame()
{
    QFETCH(ReportKind, kind);
    QFETCH(QString, from);
    QFETCH(QString, employee);
    QFETCH(int, part);
    QFETCH(QStringList, oddDates);
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    addArchiveFixture(dir.path());
    auto archive = openArchive(dir.path());
    // 12 days of 17 incidents give 204, numbered 1000 to 1203, from January 20 to 31.
    addDays(*db, *archive, QDate(2026, 1, 20), 12, 17, 1000);
    // Starts well above 1203, so the added incidents can be told apart from the generated ones.
    int number = 5000;
    for (const QString &date : oddDates) {
        db->execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Level, Auth_Name, Auth_Date, Time) "
                                   "VALUES ('CITY', 'Central', ?, '2', 'John Smith', ?, '09:00')"),
                    {number++, date});
    }
    // A NULL date is added in every case, as it differs from an empty one in SQL comparisons and
    // would be lost by a plain date range.
    db->execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Level, Auth_Name, Auth_Date, Time) "
                               "VALUES ('CITY', 'Central', ?, '1', 'John Smith', NULL, '07:00')"),
                {number++});
    CriteriaInput input = all();
    input.from = from;
    input.employee = employee;
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(input));
    const QDateTime made(QDate(2026, 4, 1), QTime(9, 0));

    // The whole report at once, as printing and saving make it.
    const auto rows = ReportQuery(*db, archive.get()).run(report(kind), criteria);
    const ReportLayout whole(buildReport(report(kind), criteria, *rows, made));
    // One page would prove little about page breaks, and page 1 is painted below, so there must be
    // at least two.
    QVERIFY(whole.pageCount() > 1);

    // The same read in parts.
    ReportReader reader(dir.open(), openArchive(dir.path()), report(kind), criteria, made);
    int parts = 0;
    while (!reader.done()) {
        reader.readMore(part);
        // Keeps a reader that makes no progress from looping for ever.
        QVERIFY(++parts < 10000);
    }
    // Makes sure the rows did not all arrive in one or two reads, which would leave the joins
    // between parts unchecked.
    QVERIFY(parts > 2);
    const ReportLayout &streamed = *reader.layout();
    QCOMPARE(reader.read(), qint64(rows->incidents.size()));
    QCOMPARE(streamed.document().heading, whole.document().heading);
    QCOMPARE(streamed.document().rows, whole.document().rows);
    QCOMPARE(streamed.pageCount(), whole.pageCount());
    // The first two pages and the last; with just two pages the second is painted twice, which
    // does no harm.
    for (int page : {0, 1, whole.pageCount() - 1})
        QVERIFY2(painted(streamed, page) == painted(whole, page), qPrintable(QString::number(page)));
}

// Checks that the reader can show a page early, that the rows already shown are not changed by
// later reading, and that finishing it gives the same number of pages as a single read.
void ReportQueryTest::theFirstPageIsLaidOutBeforeTheRestIsRead()
{
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    addArchiveFixture(dir.path());
    auto archive = openArchive(dir.path());
    addDays(*db, *archive, QDate(2026, 1, 20), 30, 20, 1000);
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    const QDateTime made(QDate(2026, 4, 1), QTime(9, 0));
    // The reader takes over the archive connection, so the complete report below has to open
    // another.
    ReportReader reader(dir.open(), std::move(archive), report(ReportKind::IncidentLog), criteria, made);
    // The total is known before anything is read: 8 in the log, 2 in the archive and 30 days of 20
    // incidents, 610 in all.
    QCOMPARE(reader.total(), qint64(8 + 2 + 600));
    // Pages count from 0. Reading goes on in parts of 50 until this page is complete, so it may
    // take in more rows than the page shows.
    reader.readToPage(0, 50);
    QVERIFY(reader.layout()->pageCount() >= 1);
    QVERIFY(!reader.done());
    QVERIFY(reader.read() < 200);
    // A copy, because the layout's own document grows as more is read.
    const std::vector<QStringList> early = reader.layout()->document().rows;
    // The temporary archive lives until the end of this whole statement, so the plain pointer
    // stays valid while the query runs.
    const ReportLayout whole(buildReport(report(ReportKind::IncidentLog), criteria,
                                         *ReportQuery(*db, openArchive(dir.path()).get()).run(report(ReportKind::IncidentLog), criteria),
                                         made));
    // Has to come before the comparison below: std::equal is given no end for the second range and
    // would run past it if the early rows were more.
    QVERIFY(early.size() < whole.document().rows.size());
    QVERIFY(std::equal(early.begin(), early.end(), whole.document().rows.begin()));
    // A page only appears once all its rows are there.
    reader.readToPage(3, 50);
    // Page index 3 is the fourth page, so at least four must be laid out.
    QVERIFY(reader.layout()->pageCount() >= 4);
    while (!reader.done())
        reader.readMore(50);
    QCOMPARE(reader.layout()->pageCount(), whole.pageCount());
}

void ReportQueryTest::upgradeAddsTheMissingReportNames()
{
    TestWorkDir dir;
    // This connection closes at the end of the statement, and the next one reads the stored state
    // afresh.
    makeVersion6Site(*dir.open());
    auto db = dir.open();
    QCOMPARE(schemaVersionOf(*db), 6);
    // True means that a step was carried out; a database already up to date gives false, as
    // checked further down.
    QVERIFY(upgradeSchema(*db));
    QCOMPARE(schemaVersionOf(*db), SchemaVersion);
    // The site's rows stay as they were spelt; every report of this build is listed once.
    QStringList expected = {"Monthly Board Pack", "incident log", "Open Calls (old)"};
    for (const QString &name : builtInReportNames())
        if (name.compare(QStringLiteral("Incident Log"), Qt::CaseInsensitive) != 0)
            expected << name;
    // Must match the sorting in reportNames, or equal lists would compare as different.
    expected.sort(Qt::CaseInsensitive);
    QCOMPARE(reportNames(*db), expected);
    // Each built-in name stands for its report, and the reports are named as the table is.
    for (const ReportDefinition &d : reportDefinitions())
        QVERIFY2(reportNames(*db).contains(d.name, Qt::CaseInsensitive), qPrintable(d.name));
    // Equal counts complete the check above: the names can't include one that has no report.
    QCOMPARE(static_cast<qsizetype>(reportDefinitions().size()), builtInReportNames().size());

    // A report the site deletes afterwards stays deleted: the step runs once.
    db->execute(QStringLiteral("DELETE FROM Reports WHERE ReportName = 'Time Spent by Client'"));
    QVERIFY(!upgradeSchema(*db));
    // The old connection is closed first, so the names are read through a new one and opening is
    // shown not to bring the deleted report back.
    db.reset();
    db = dir.open();
    QVERIFY(!reportNames(*db).contains(QStringLiteral("Time Spent by Client")));
}

// An upgrade that fails halfway must leave the database as it was, with its old version, so that
// it can simply be run again.
void ReportQueryTest::refusedUpgradeLeavesTheNamesAndVersion()
{
    TestWorkDir dir;
    makeVersion6Site(*dir.open());
    auto db = dir.open();
    const QStringList before = reportNames(*db);
    {
        // Writes to Reports fail while this object lives. The braces end it before the checks and
        // the second attempt below.
        RefusedWrites refused(*db, QStringLiteral("Reports"));
        QVERIFY_THROWS_EXCEPTION(EngineError, upgradeSchema(*db));
    }
    // Had the version moved on without the names, the next upgrade would skip the step and they
    // would stay missing.
    QCOMPARE(schemaVersionOf(*db), 6);
    QCOMPARE(reportNames(*db), before);
    QVERIFY(upgradeSchema(*db)); // the next start-up finishes it
    // One less than the built-in names is added, because the site's "incident log" already stands
    // for one of them.
    QCOMPARE(reportNames(*db).size(), before.size() + builtInReportNames().size() - 1);
}

// Supplies main with a Qt application object, which laying out and painting text need for their
// fonts.
QTEST_MAIN(ReportQueryTest)
#include "tst_report_query.moc"
