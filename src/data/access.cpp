#include "access.h"

#include "database.h"
#include "postgres/employee_access.h"
#include "sqlite/employee_access.h"

namespace caselore {

std::unique_ptr<EmployeeAccess> employeeAccess(Database &db)
{
    if (db.engine() == Engine::PostgreSQL)
        return pg::serverEmployeeAccess(db);
    return sqlite::fileEmployeeAccess();
}

} // namespace caselore
