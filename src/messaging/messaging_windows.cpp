#include "messaging_windows.h"

#include "app/session.h"
#include "messaging/email.h"
#include "messaging/email_checker.h"
#include "messaging/escalation.h"

namespace caselore {

void registerMessagingWindows(Session &session)
{
    // The checker is loaded hidden; "Email Alert" in the mail list shows it.
    session.windows().registerWindow(WindowId::EmailChecker, [&session] { EmailChecker::load(session); });
    session.windows().registerWindow(WindowId::Email, [&session] { Email::open(session); });
    session.windows().registerModalWindow(WindowId::Escalation, [&session] { Escalation::openModal(session); });
}

} // namespace caselore
