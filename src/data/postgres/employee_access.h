#pragma once

#include "data/access.h"

namespace caselore::pg {

// The server engine's form: the installation's role functions, on the connection `db`.
std::unique_ptr<EmployeeAccess> serverEmployeeAccess(Database &db);

} // namespace caselore::pg
