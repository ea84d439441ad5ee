#include "presence_lock.h"

#include "data/engine_error.h"
#include "data/postgres/connection.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caselore {

QString PresenceLock::lockFileFor(const QString &databaseFile)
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
    const QByteArray path = QFile::encodeName(PresenceLock::lockFileFor(databaseFile));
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

QString PresenceLock::heldElsewhereReason()
{
    return QStringLiteral("held by another workstation");
}

PresenceLock::PresenceLock() = default;

PresenceLock::~PresenceLock()
{
    unlock();
}

bool PresenceLock::tryLock(const QString &databaseFile, Mode mode, const ServerConnection *server)
{
    if (!server)
        return tryLock(databaseFile, mode);
    unlock();
    m_reason.clear();
    const QString schema = pg::schemaForFile(databaseFile);
    const int lockClass = mode == Mode::MaintenancePass ? pg::MaintenanceClass : pg::PresenceClass;
    const char *function = mode == Mode::Shared ? "pg_try_advisory_lock_shared" : "pg_try_advisory_lock";
    try {
        auto connection = std::make_unique<pg::Connection>(*server, schema, 1000);
        const bool held = connection->queryBool(
            QStringLiteral("SELECT %1(%2, %3)").arg(QLatin1String(function)).arg(lockClass).arg(pg::schemaKey(schema)));
        if (!held) {
            m_reason = heldElsewhereReason();
            return false;
        }
        m_server = std::move(connection); // the session holds the lock until it ends
        return true;
    } catch (const EngineError &e) {
        m_reason = QString::fromUtf8(e.what());
        return false;
    }
}

bool PresenceLock::tryLock(const QString &databaseFile, Mode mode)
{
    unlock();
    m_reason.clear();
    const bool shared = mode == Mode::Shared;
    const int fd = openLockFile(databaseFile, !shared, &m_reason);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = mode == Mode::MaintenancePass ? 1 : 0;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        m_reason = errno == EAGAIN || errno == EACCES ? heldElsewhereReason()
                                                      : QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void PresenceLock::unlock()
{
    m_server.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace caselore
