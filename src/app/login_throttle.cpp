/*
 * Keeps a count of refused logins per name and turns it into the pause before the answer.
 */
#include "login_throttle.h"

#include <algorithm>

namespace caselore {

namespace {

QString key(const QString &login)
{
    return login.trimmed().toCaseFolded();
}

} // namespace

int LoginThrottle::refused(const QString &login)
{
    // A new name starts from 0: the first refusal gives 1000 ms, the fifth 16000, the sixth 32000
    // cut to 30000.
    const int n = ++m_refusals[key(login)];
    // 2^(n-1) seconds, without overflowing for a long run of refusals
    return n > 6 ? MaxPauseMs : std::min(MaxPauseMs, FirstPauseMs << (n - 1));
}

void LoginThrottle::accepted(const QString &login)
{
    m_refusals.remove(key(login));
}

int LoginThrottle::refusalsInARow(const QString &login) const
{
    return m_refusals.value(key(login));
}

LoginThrottle &LoginThrottle::process()
{
    static LoginThrottle throttle;
    return throttle;
}

} // namespace caselore
