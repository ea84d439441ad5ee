#pragma once

#include "data/access.h"

namespace caselore::pg {

// The server engine's form: the installation's refusal functions, on the connection `db`.
std::unique_ptr<LoginGuard> serverLoginGuard(Database &db, CrashPoint crashPoint);

} // namespace caselore::pg
