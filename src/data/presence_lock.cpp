/*
 * Holds at most one lock, as a file descriptor or as a server connection, and releases it by
 * closing whichever it has.
 */
#include "presence_lock.h"

#include "postgres/connection.h"
#include "postgres/presence_lock.h"
#include "sqlite/presence_lock.h"

#include <unistd.h>

namespace caselore {

QString PresenceLock::heldElsewhereReason()
{
    return QStringLiteral("held by another workstation");
}

QString PresenceLock::lockFileFor(const QString &databaseFile)
{
    return sqlite::lockFileFor(databaseFile);
}

PresenceLock::PresenceLock() = default;

PresenceLock::~PresenceLock()
{
    unlock();
}

bool PresenceLock::tryLock(const QString &databaseFile, Mode mode)
{
    // The old lock goes first, so a failed attempt leaves none held, even where one was before.
    unlock();
    m_reason.clear();
    m_fd = sqlite::lockFile(databaseFile, mode, &m_reason);
    return m_fd >= 0;
}

bool PresenceLock::tryLock(const QString &databaseFile, Mode mode, const ServerConnection *server)
{
    if (!server)
        return tryLock(databaseFile, mode);
    unlock();
    m_reason.clear();
    m_server = pg::presenceConnection(*server, databaseFile, mode, &m_reason);
    return m_server != nullptr;
}

void PresenceLock::unlock()
{
    m_server.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        // Without this reset a second unlock(), such as the destructor's, could close a descriptor
        // number since given to another file.
        m_fd = -1;
    }
}

} // namespace caselore
