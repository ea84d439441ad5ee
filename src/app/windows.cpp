#include "app/windows.h"

#include "app/session.h"

namespace caselore {

void registerMainWindows(Session &session)
{
    (void)session; // the subsystems register their windows here as they arrive
}

} // namespace caselore
