#pragma once

#include "data/access.h"

namespace caselore::sqlite {

// The file engine's form: a row per login in the shared database.
std::unique_ptr<LoginGuard> fileLoginGuard(Database &db, CrashPoint crashPoint);

} // namespace caselore::sqlite
