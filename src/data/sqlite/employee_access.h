#pragma once

#include "data/access.h"

namespace caselore::sqlite {

// The file engine's form: the hash in Employees.Password is the whole sign-in.
std::unique_ptr<EmployeeAccess> fileEmployeeAccess();

} // namespace caselore::sqlite
