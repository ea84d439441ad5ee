#pragma once

#include <QLoggingCategory>

// The program's log categories. Their messages go to stderr (the journal keeps them
// when the program runs under systemd); message boxes stay as they are. Warnings and
// errors are on by default, the detail is turned on with QT_LOGGING_RULES, for example
// QT_LOGGING_RULES="caselore.*.debug=true".
namespace caselore::logs {

Q_DECLARE_LOGGING_CATEGORY(data)        // caselore.data: engine errors, connections, schema steps
Q_DECLARE_LOGGING_CATEGORY(maintenance) // caselore.maintenance: the stages of a maintenance pass
Q_DECLARE_LOGGING_CATEGORY(login)       // caselore.login: logins refused and accepted
Q_DECLARE_LOGGING_CATEGORY(ui)          // caselore.ui: errors reported to the user in a message box
Q_DECLARE_LOGGING_CATEGORY(modem)       // caselore.modem: serial ports and modem answers
Q_DECLARE_LOGGING_CATEGORY(mail)        // caselore.mail: messages stored and flags raised

} // namespace caselore::logs
