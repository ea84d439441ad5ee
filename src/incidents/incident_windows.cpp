/*
 * Gives the session's window registry the functions that open the log and category setup windows;
 * they hold the session by reference, so it must outlive them.
 */
#include "incident_windows.h"

#include "app/session.h"
#include "incidents/client_setup.h"
#include "incidents/log_window.h"

namespace caselore {

void registerIncidentWindows(Session &session)
{
    session.windows().registerWindow(WindowId::Log, [&session] { Log::open(session); });
    session.windows().registerWindow(WindowId::CategorySetup, [&session] { Client_Setup::open(session); });
    session.windows().registerModalWindow(WindowId::CategorySetup, [&session] { Client_Setup::openModal(session); });
}

} // namespace caselore
