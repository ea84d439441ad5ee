/*
 * Ties the report setup's window id to the call that opens it.
 */
#include "report_windows.h"

#include "app/session.h"
#include "reports/report_setup.h"

namespace caselore {

void registerReportWindows(Session &session)
{
    session.windows().registerWindow(WindowId::ReportSetup, [&session] { Report_Setup::open(session); });
}

} // namespace caselore
