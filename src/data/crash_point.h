#pragma once

#include <functional>

namespace caselore {

// Tests: called with the name of each point between two statements of a write where
// the program may end, so that a helper process can end itself there and the test can
// check that the transaction left nothing half-written. Empty in the program.
using CrashPoint = std::function<void(const char *)>;

inline void reach(const CrashPoint &crashPoint, const char *name)
{
    if (crashPoint)
        crashPoint(name);
}

} // namespace caselore
