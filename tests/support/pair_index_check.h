#pragma once

#include "data/database.h"

#include <QString>

namespace caselore::testing {

// What is wrong with the file engine's index of two-letter terms, measured against the
// problem texts themselves (each pair counted in C++ with foldKey): the first count or
// list that differs, or an empty text when every count is right, every pair past the cap
// is common and every other pair lists exactly the entries that hold it. Empty on the
// server, which keeps its own index.
QString pairIndexFault(Database &db);

} // namespace caselore::testing
