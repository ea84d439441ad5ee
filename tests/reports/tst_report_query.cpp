// The reports' selection on both engines: each criterion narrowing a small log, the
// archive read where the report looks back, and the sums the summaries show.

#include "reports/report_document.h"
#include "reports/report_query.h"
#include "data/maintenance.h"
#include "data/schema.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "report_fixture.h"
#include "test_workdir.h"

#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

const ReportDefinition &report(ReportKind kind)
{
    return reportDefinition(kind);
}

QList<int> numbers(const ReportRows &rows)
{
    QList<int> out;
    for (const IncidentRow &r : rows.incidents)
        out << r.number;
    return out;
}

CriteriaInput all()
{
    CriteriaInput in;
    in.from = in.to = QStringLiteral("  /  /    ");
    in.employee = in.client = in.location = in.problemType = QStringLiteral("ALL");
    return in;
}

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
    Transaction t(db);
    db.execute(QStringLiteral("DELETE FROM Reports"));
    for (const char *name : {"Monthly Board Pack", "incident log", "Open Calls (old)"})
        db.execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES (?)"), {QString::fromLatin1(name)});
    db.execute(QStringLiteral("UPDATE caselore_meta SET value = '6' WHERE key = 'schema_version'"));
    t.commit();
}

} // namespace

Q_DECLARE_METATYPE(caselore::ReportKind)
Q_DECLARE_METATYPE(caselore::CriteriaInput)

class ReportQueryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void criteriaSelectTheirIncidents_data();
    void criteriaSelectTheirIncidents();
    void withoutAnArchiveOnlyTheLogIsRead();
    void summariesAddUpTheCountedTime();
    void callBacksAreListedByEmployeeWithThePhone();
    void cancellingStopsTheQuery();
    void upgradeAddsTheMissingReportNames();
    void refusedUpgradeLeavesTheNamesAndVersion();
};

void ReportQueryTest::criteriaSelectTheirIncidents_data()
{
    QTest::addColumn<ReportKind>("kind");
    QTest::addColumn<CriteriaInput>("input");
    QTest::addColumn<QList<int>>("expected");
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
    QTest::newRow("a client, by its name")
        << log << with([](CriteriaInput &c) { c.client = "Acme, Inc."; }) << QList<int>{90, 1, 2, 3, 4, 8};
    QTest::newRow("a client's location")
        << log << with([](CriteriaInput &c) { c.client = "Acme, Inc."; c.location = "Warehouse"; }) << QList<int>{3, 4};
    QTest::newRow("a location without its client is no criterion")
        << log << with([](CriteriaInput &c) { c.location = "Warehouse"; }) << QList<int>{90, 91, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("a problem type") << log << with([](CriteriaInput &c) { c.problemType = "Printer"; })
                                    << QList<int>{90, 1, 3, 6};
    QTest::newRow("open, level 0 and up") << log << with([](CriteriaInput &c) { c.open = true; c.level = "0"; })
                                          << QList<int>{91, 2, 3, 5, 7};
    QTest::newRow("open, level 3 and up") << log << with([](CriteriaInput &c) { c.open = true; c.level = "3"; })
                                          << QList<int>{91, 2, 5};
    QTest::newRow("a time range across noon")
        << log << with([](CriteriaInput &c) { c.timeFrom = "11:00"; c.timeTo = "13:00"; }) << QList<int>{2, 3};
    QTest::newRow("a time range up to midnight")
        << log << with([](CriteriaInput &c) { c.timeFrom = "16:00"; c.timeTo = "24:00"; }) << QList<int>{5, 8};
    QTest::newRow("a time range over midnight")
        << log << with([](CriteriaInput &c) { c.timeFrom = "23:00"; c.timeTo = "01:00"; }) << QList<int>{5, 6};
    QTest::newRow("criteria together")
        << log << with([](CriteriaInput &c) { c.client = "Acme, Inc."; c.problemType = "Printer"; c.from = "01/01/2026"; })
        << QList<int>{1, 3};
    QTest::newRow("an unknown client selects nothing")
        << log << with([](CriteriaInput &c) { c.client = "Nobody"; }) << QList<int>{};
    QTest::newRow("open log: exactly the levels not 0, no archive")
        << ReportKind::OpenIncidentLog << all() << QList<int>{2, 3, 5, 7};
    QTest::newRow("open log with a level")
        << ReportKind::OpenIncidentLog << with([](CriteriaInput &c) { c.open = true; c.level = "2"; }) << QList<int>{2, 5, 7};
    QTest::newRow("call-backs due: open ones with the flag")
        << ReportKind::CallBacksDue << all() << QList<int>{2, 5, 7};
    QTest::newRow("call-backs of one employee")
        << ReportKind::CallBacksDue << with([](CriteriaInput &c) { c.employee = "Maria Garcia"; }) << QList<int>{5, 7};
}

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
    if (const QString *refused = std::get_if<QString>(&criteria))
        QFAIL(qPrintable(*refused));
    const auto rows = ReportQuery(*db, archive.get()).run(report(kind), std::get<ReportCriteria>(criteria));
    QVERIFY(rows);
    QCOMPARE(numbers(*rows), expected);
    QCOMPARE(rows->archiveRead, report(kind).readsArchive);
}

void ReportQueryTest::withoutAnArchiveOnlyTheLogIsRead()
{
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    const auto rows = ReportQuery(*db, nullptr).run(report(ReportKind::IncidentLog), criteria);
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

void ReportQueryTest::summariesAddUpTheCountedTime()
{
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    addArchiveFixture(dir.path());
    auto archive = openArchive(dir.path());
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    const QDateTime made(QDate(2026, 4, 1), QTime(9, 0));
    ReportQuery query(*db, archive.get());

    const auto &byEmployee = report(ReportKind::TimeByEmployee);
    const ReportDocument time = buildReport(byEmployee, criteria, *query.run(byEmployee, criteria), made);
    // Most time first; "12 min" counts its 12; the archive's incidents count too.
    QCOMPARE(time.rows.size(), size_t(3));
    QCOMPARE(time.rows[0], (QStringList{"John Smith", "4", "115", "1:55", "28.8"}));
    QCOMPARE(time.rows[1], (QStringList{"Betty Chen", "3", "80", "1:20", "26.7"}));
    QCOMPARE(time.rows[2], (QStringList{"Maria Garcia", "3", "47", "0:47", "15.7"}));
    QCOMPARE(*time.total, (QStringList{"Total", "10", "242", "4:02", "24.2"}));
    QVERIFY(time.chart);
    QVERIFY(time.heading.join('\n').contains("oldlog"));

    const auto &byClient = report(ReportKind::TimeByClient);
    const ReportDocument clients = buildReport(byClient, criteria, *query.run(byClient, criteria), made);
    QCOMPARE(clients.rows[0], (QStringList{"Acme, Inc.", "6", "142", "2:22", "23.7"}));
    QCOMPARE(clients.rows[1], (QStringList{"City Library", "3", "65", "1:05", "21.7"}));
    QCOMPARE(clients.rows[2], (QStringList{"Gone Freight", "1", "35", "0:35", "35.0"}));

    const auto &byType = report(ReportKind::IncidentsByType);
    const ReportDocument types = buildReport(byType, criteria, *query.run(byType, criteria), made);
    QCOMPARE(types.rows[0], (QStringList{"Printer", "4", "1", "40.0%", "95"}));
    QCOMPARE(types.chart->bars.size(), size_t(4));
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

void ReportQueryTest::callBacksAreListedByEmployeeWithThePhone()
{
    TestWorkDir dir;
    auto db = dir.open();
    addReportFixture(*db);
    const auto &callBacks = report(ReportKind::CallBacksDue);
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    ReportQuery query(*db, nullptr);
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

void ReportQueryTest::cancellingStopsTheQuery()
{
    TestWorkDir dir;
    auto db = dir.open();
    Transaction t(*db);
    for (int i = 0; i < 5000; ++i)
        db->execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Level, Auth_Date, Time) "
                                   "VALUES ('ACME', 'Head Office', ?, '0', '2026-01-01', '10:00')"),
                    {i});
    t.commit();
    const ReportCriteria criteria = std::get<ReportCriteria>(criteriaFromInput(all()));
    QList<qint64> seen;
    const auto rows = ReportQuery(*db, nullptr).run(report(ReportKind::IncidentLog), criteria, [&](qint64 done, qint64 total) {
        seen << done;
        return total == 5000 && done < 2000;
    });
    QVERIFY(!rows);
    QCOMPARE(seen, (QList<qint64>{0, 2000}));
    QCOMPARE(ReportQuery(*db, nullptr).run(report(ReportKind::IncidentLog), criteria)->incidents.size(), size_t(5000));
}

void ReportQueryTest::upgradeAddsTheMissingReportNames()
{
    TestWorkDir dir;
    makeVersion6Site(*dir.open());
    auto db = dir.open();
    QCOMPARE(schemaVersionOf(*db), 6);
    QVERIFY(upgradeSchema(*db));
    QCOMPARE(schemaVersionOf(*db), SchemaVersion);
    // The site's rows stay as they were spelt; every report of this build is listed once.
    QStringList expected = {"Monthly Board Pack", "incident log", "Open Calls (old)"};
    for (const QString &name : builtInReportNames())
        if (name.compare(QStringLiteral("Incident Log"), Qt::CaseInsensitive) != 0)
            expected << name;
    expected.sort(Qt::CaseInsensitive);
    QCOMPARE(reportNames(*db), expected);
    // Each built-in name stands for its report, and the reports are named as the table is.
    for (const ReportDefinition &d : reportDefinitions())
        QVERIFY2(reportNames(*db).contains(d.name, Qt::CaseInsensitive), qPrintable(d.name));
    QCOMPARE(static_cast<qsizetype>(reportDefinitions().size()), builtInReportNames().size());

    // A report the site deletes afterwards stays deleted: the step runs once.
    db->execute(QStringLiteral("DELETE FROM Reports WHERE ReportName = 'Time Spent by Client'"));
    QVERIFY(!upgradeSchema(*db));
    db.reset();
    db = dir.open();
    QVERIFY(!reportNames(*db).contains(QStringLiteral("Time Spent by Client")));
}

void ReportQueryTest::refusedUpgradeLeavesTheNamesAndVersion()
{
    TestWorkDir dir;
    makeVersion6Site(*dir.open());
    auto db = dir.open();
    const QStringList before = reportNames(*db);
    {
        RefusedWrites refused(*db, QStringLiteral("Reports"));
        QVERIFY_THROWS_EXCEPTION(EngineError, upgradeSchema(*db));
    }
    QCOMPARE(schemaVersionOf(*db), 6);
    QCOMPARE(reportNames(*db), before);
    QVERIFY(upgradeSchema(*db)); // the next start-up finishes it
    QCOMPARE(reportNames(*db).size(), before.size() + builtInReportNames().size() - 1);
}

QTEST_MAIN(ReportQueryTest)
#include "tst_report_query.moc"
