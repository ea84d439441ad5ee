#include "presence_lock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caselore::sqlite {

QString lockFileFor(const QString &databaseFile)
{
    const QFileInfo info(databaseFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName().toLower() + QStringLiteral(".lck");
}

namespace {

// Opens the lock file for the lock wanted: created with the database file's own
// permission bits, so every account that may open the database may open it too;
// read-only is enough for a shared lock.
int openLockFile(const QString &databaseFile, bool needWrite, QString *reason)
{
    const QByteArray path = QFile::encodeName(lockFileFor(databaseFile));
    struct stat st {};
    const bool known = ::stat(QFile::encodeName(databaseFile).constData(), &st) == 0;
    const mode_t mode = known ? (st.st_mode & 0666) : 0666;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
        if (known)
            ::fchmod(fd, mode); // the database's own bits, whatever this account's umask
        return fd;
    }
    fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    // A folder that may only be read (a read-only share, or no write right) still lets
    // a workstation take its shared lock on the lock file that is there.
    if (fd < 0 && !needWrite && (errno == EACCES || errno == EROFS))
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        *reason = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

} // namespace

int lockFile(const QString &databaseFile, PresenceLock::Mode mode, QString *reason)
{
    const bool shared = mode == PresenceLock::Mode::Shared;
    const int fd = openLockFile(databaseFile, !shared, reason);
    if (fd < 0)
        return -1;
    struct flock fl {};
    fl.l_type = shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = mode == PresenceLock::Mode::MaintenancePass ? 1 : 0;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        *reason = errno == EAGAIN || errno == EACCES ? PresenceLock::heldElsewhereReason()
                                                     : QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace caselore::sqlite
