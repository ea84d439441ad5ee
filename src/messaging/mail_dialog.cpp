#include "mail_dialog.h"

#include "app/session.h"
#include "app/shared_routines.h"
#include "messaging/email_checker.h"
#include "messaging/mail_rules.h"

namespace caselore {

const QString ReadOnlySendText =
    QStringLiteral("THE MESSAGE WAS NOT SENT: THIS WORKSTATION MAY ONLY READ THE DATABASE (READ-ONLY).\r"
                   "WHAT YOU TYPED IS KEPT; ASK THE ADMINISTRATOR FOR WRITE ACCESS.");

MailDialog::MailDialog(Session &session, const QString &objectName, QWidget *parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("Email"));
    setModal(true);
}

void MailDialog::holdChecker()
{
    EmailChecker::suspend(m_session);
    m_holding = true;
}

bool MailDialog::reportSend(const SendResult &result, const QString &label, const QString &sentText)
{
    Prompter &prompter = m_session.prompter();
    const QString attention = QStringLiteral("ATTENTION!");
    switch (result.outcome) {
    case SendResult::Outcome::NotEmployee:
        prompter.ok(notEmployeeMessage(result.notEmployees), attention);
        return false;
    case SendResult::Outcome::Failed:
        // A database this workstation may only read: trying again cannot help, and what
        // was typed stays in the window, so one box says just that.
        if (result.error->number() == err::ReadOnly) {
            prompter.ok(ReadOnlySendText, attention);
            return false;
        }
        // Another workstation's lock: trying again is the answer, and the text is kept,
        // so the error box that calls the data lost is left out.
        if (result.error->number() != err::Locked)
            ReportError(prompter, label, *result.error);
        prompter.ok(QStringLiteral("THERE WAS AN ERROR WHILE SENDING EMAIL\rPLEASE TRY AGAIN"), QStringLiteral("ERROR!"));
        return false;
    case SendResult::Outcome::Sent:
        break;
    }
    for (const EngineError &e : result.flagErrors)
        ReportError(prompter, label, e);
    prompter.ok(sentText, attention);
    return true;
}

void MailDialog::leave()
{
    if (m_holding) {
        m_holding = false;
        EmailChecker::resume(m_session);
    }
    leaving();
}

void MailDialog::done(int result)
{
    leave();
    QDialog::done(result);
}

MailDialog::~MailDialog()
{
    // A window that goes without being closed lets the checker run again.
    if (m_holding && EmailChecker::loaded())
        EmailChecker::resume(m_session);
}

} // namespace caselore
