/*
 * Picks the server or file form of employee access and login guarding by the database's engine,
 * and computes the pause and key for refused logins.
 */
#include "access.h"

#include "database.h"
#include "postgres/employee_access.h"
#include "postgres/login_refusals.h"
#include "sqlite/employee_access.h"
#include "sqlite/login_refusals.h"
#include "text_fold.h"

#include <algorithm>

namespace caselore {

std::unique_ptr<EmployeeAccess> employeeAccess(Database &db)
{
    if (db.engine() == Engine::PostgreSQL)
        return pg::serverEmployeeAccess(db);
    return sqlite::fileEmployeeAccess();
}

std::unique_ptr<LoginGuard> loginGuard(Database &db, CrashPoint crashPoint)
{
    if (db.engine() == Engine::PostgreSQL)
        return pg::serverLoginGuard(db, std::move(crashPoint));
    return sqlite::fileLoginGuard(db, std::move(crashPoint));
}

int loginPauseMs(int refusalsInARow)
{
    // The fifth refusal gives 1000 << 4 = 16000; the sixth gives 32000, cut to 30000.
    if (refusalsInARow <= 0)
        return 0;
    // 2^(n-1) seconds, without overflowing for a long run of refusals
    return refusalsInARow > 6 ? MaxLoginPauseMs : std::min(MaxLoginPauseMs, FirstLoginPauseMs << (refusalsInARow - 1));
}

QString loginRefusalKey(const QString &login)
{
    // Names alike in their first 64 characters share one count.
    return foldKey(login.left(64));
}

} // namespace caselore
