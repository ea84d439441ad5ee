#pragma once

#include "data/database.h"

#include <QDate>
#include <QString>

namespace caselore::testing {

// A small log to select from: two clients with two and one locations, three
// employees, levels 0 to 5, call-backs, times around noon and midnight, dates over
// three months. Incident numbers are unique across the fixture so a test names them.
//
//  no  client location    type      level cb employee     date        time  minutes
//   1  ACME   Head Office Printer    0        John Smith   2026-01-10  08:15  10
//   2  ACME   Head Office Network    3    1   John Smith   2026-01-31  11:59  25
//   3  ACME   Warehouse   Printer    1        Betty Chen   2026-02-01  12:00  5
//   4  ACME   Warehouse   Software   0        Betty Chen   2026-02-14  13:30  40
//   5  CITY   Central     Hardware   5    1   Maria Garcia 2026-02-28  23:45  15
//   6  CITY   Central     Printer    0        John Smith   2026-03-01  00:10  30
//   7  CITY   Central     Network    2    1   Maria Garcia 2026-03-15  10:00  20
//   8  ACME   Head Office Software   0        Maria Garcia 2026-03-31  16:20  "12 min"
// In the archive (oldlog), with a client deleted since (GONE, kept in oldclients):
//  90  ACME   Head Office Printer    0        John Smith   2025-12-20  09:00  50
//  91  GONE   Depot       Hardware   4    1   Betty Chen   2025-12-24  14:00  35
void addReportFixture(Database &db);
// Makes the archive and fills it (the working directory's OLDINFO.MDB or schema).
void addArchiveFixture(const QString &workDir);

} // namespace caselore::testing
