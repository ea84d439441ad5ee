#pragma once

#include <QHash>
#include <QString>

namespace caselore {

// Refused logins, counted per login name (in any letter case) in this process: each
// refusal in a row makes the answer to the next one wait longer, and a successful login
// starts the count again. On the server engine the server also logs every refusal.
class LoginThrottle {
public:
    // Counts a refusal of `login` and gives the pause before it is answered, in ms:
    // one second for the first, doubling with each refusal in a row, at most MaxPauseMs.
    int refused(const QString &login);
    void accepted(const QString &login);
    int refusalsInARow(const QString &login) const;

    static constexpr int FirstPauseMs = 1000;
    static constexpr int MaxPauseMs = 30000;

    // The one the login window uses.
    static LoginThrottle &process();

private:
    QHash<QString, int> m_refusals;
};

} // namespace caselore
