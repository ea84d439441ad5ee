#include "data/log_categories.h"

namespace caselore::logs {

// Info and above are shown by default: a maintenance pass's stages and refused logins
// belong in the journal without turning anything on.
Q_LOGGING_CATEGORY(data, "caselore.data", QtInfoMsg)
Q_LOGGING_CATEGORY(maintenance, "caselore.maintenance", QtInfoMsg)
Q_LOGGING_CATEGORY(login, "caselore.login", QtInfoMsg)
Q_LOGGING_CATEGORY(ui, "caselore.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(modem, "caselore.modem", QtInfoMsg)
Q_LOGGING_CATEGORY(mail, "caselore.mail", QtInfoMsg)

} // namespace caselore::logs
