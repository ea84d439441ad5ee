/*
 * Passes the one session to the register function of each program area, so that windows can later
 * be shown by their id.
 */
#include "main/windows.h"

#include "admin/employee_setup.h"
#include "app/session.h"
#include "app/setup.h"
#include "incidents/incident_windows.h"
#include "inventory/inventory.h"
#include "knowledge/knowledge_windows.h"
#include "messaging/messaging_windows.h"
#include "reports/report_windows.h"
#include "telephony/pager.h"

namespace caselore {

void registerMainWindows(Session &session)
{
    // main() runs this before it loads the login window, so the registrations are there when
    // windows are first asked for.
    registerKnowledgeWindows(session);
    registerIncidentWindows(session);
    registerReportWindows(session);
    registerSetupWindow(session);
    registerMessagingWindows(session);
    registerAdminWindows(session);
    registerTelephonyWindows(session);
    registerInventoryWindows(session);
}

} // namespace caselore
