/*
 * Fills a test database with a fixed set of incidents, and an archive database with two older
 * ones. Both public functions go through the same insert helper, which is given the table name, so
 * log and archive rows get the same columns and the same rule for completed incidents. Each
 * function works inside one transaction, committed after its last insert.
 */
#include "report_fixture.h"

#include "data/maintenance.h"

#include <memory>

namespace caselore::testing {

namespace {

// Minutes are text because incident 8 holds "12 min", which an integer could not carry. The one
// employee serves as the author and, at level 0, also as the person who completed the incident.
struct Incident {
    int number;
    const char *client, *location, *type;
    int level;
    bool callBack;
    const char *employee, *date, *time, *minutes;
    const char *problem;
};

const Incident Current[] = {
    {1, "ACME", "Head Office", "Printer", 0, false, "John Smith", "2026-01-10", "08:15", "10", "Paper jams, twice a day"},
    {2, "ACME", "Head Office", "Network", 3, true, "John Smith", "2026-01-31", "11:59", "25", "Says \"offline\" at noon"},
    {3, "ACME", "Warehouse", "Printer", 1, false, "Betty Chen", "2026-02-01", "12:00", "5", "Labels print\r\nblank"},
    {4, "ACME", "Warehouse", "Software", 0, false, "Betty Chen", "2026-02-14", "13:30", "40", "Scanner driver"},
    {5, "CITY", "Central", "Hardware", 5, true, "Maria Garcia", "2026-02-28", "23:45", "15", "Screen flickers"},
    {6, "CITY", "Central", "Printer", 0, false, "John Smith", "2026-03-01", "00:10", "30", "Toner low"},
    {7, "CITY", "Central", "Network", 2, true, "Maria Garcia", "2026-03-15", "10:00", "20", "Slow network"},
    {8, "ACME", "Head Office", "Software", 0, false, "Maria Garcia", "2026-03-31", "16:20", "12 min", "Update failed"},
};

const Incident Archived[] = {
    {90, "ACME", "Head Office", "Printer", 0, false, "John Smith", "2025-12-20", "09:00", "50", "Old printer"},
    {91, "GONE", "Depot", "Hardware", 4, true, "Betty Chen", "2025-12-24", "14:00", "35", "Old depot PC"},
};

void insert(Database &db, const QString &table, const Incident &i)
{
    // The table name goes in through arg because SQL cannot bind an identifier; the values are
    // bound, so quotes and line breaks in the texts need no escaping. Fourteen placeholders and
    // the literal '1' for Num_Calls fill fifteen columns, so the value list must keep their order.
    // Level 0 fills the completing name and date: incident 1 gets John Smith and 2026-01-10, while
    // incident 2, at level 3, gets NULL in both.
    db.execute(QStringLiteral("INSERT INTO %1 (Client_ID, Category, IncedentNumber, Type, Problem, Solution, Level, "
                              "CallBack, Num_Calls, Auth_Name, Auth_Date, Time, Auth_Name_Comp, Comp_Date, Tot_Time) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, '1', ?, ?, ?, ?, ?, ?)")
                   .arg(table),
               {QString::fromLatin1(i.client), QString::fromLatin1(i.location), i.number, QString::fromLatin1(i.type),
                QString::fromLatin1(i.problem), QStringLiteral("Done, see \"notes\", page 2"), QString::number(i.level),
                i.callBack ? QVariant(1) : QVariant(), QString::fromLatin1(i.employee), QString::fromLatin1(i.date),
                QString::fromLatin1(i.time), i.level == 0 ? QVariant(QString::fromLatin1(i.employee)) : QVariant(),
                i.level == 0 ? QVariant(QString::fromLatin1(i.date)) : QVariant(), QString::fromLatin1(i.minutes)});
}

} // namespace

void addReportFixture(Database &db)
{
    Transaction t(db);
    db.execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name, Memo_Or_Address) VALUES "
                              "('ACME', 'Acme, Inc.', 0), ('CITY', 'City Library', 0)"));
    db.execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, Contact, Phone, IncedentNumber) VALUES "
                              "('ACME', 'Head Office', 'Dana', '(217)^555-0100^    ', 0), "
                              "('ACME', 'Warehouse', 'Luis', '(217)^555-0142^12  ', 0), "
                              "('CITY', 'Central', 'Helen', '(612)^555-0111^    ', 0)"));
    for (const Incident &i : Current)
        insert(db, QStringLiteral("log"), i);
    t.commit();
}

void addArchiveFixture(const QString &workDir)
{
    CreateArchive(workDir);
    // Declared before the transaction, so the database outlives it when both are destroyed at the
    // end of the function.
    std::unique_ptr<Database> archive = openArchive(workDir);
    Transaction t(*archive);
    archive->execute(QStringLiteral("INSERT INTO oldclients (Client_ID, Client_Name, Memo_Or_Address) VALUES "
                                    "('GONE', 'Gone Freight', 0)"));
    for (const Incident &i : Archived)
        insert(*archive, QStringLiteral("oldlog"), i);
    t.commit();
}

} // namespace caselore::testing
