#include "presence_lock.h"

#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace caselore {

QString PresenceLock::lockFileFor(const QString &databaseFile)
{
    const QFileInfo info(databaseFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName().toLower() + QStringLiteral(".lck");
}

bool PresenceLock::tryLock(const QString &databaseFile, Mode mode)
{
    unlock();
    const QByteArray path = QFile::encodeName(lockFileFor(databaseFile));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true; // a read-only directory: nothing to coordinate with
    struct flock fl {};
    fl.l_type = mode == Mode::Shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void PresenceLock::unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace caselore
