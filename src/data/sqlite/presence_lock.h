#pragma once

#include "data/engine.h"

#include <QString>

#include <memory>

namespace caselore {

namespace pg {
class Connection;
}

// A lock on a file beside the database that is never renamed or deleted. Every
// open connection holds it shared; maintenance that replaces the database file
// takes it exclusively, so it knows no other workstation has the file open.
// Open-file-description (fcntl F_OFD_SETLK) locks, so two connections of one
// process do not share it. A second byte of the same file serialises maintenance
// passes. A lock that cannot be taken for any reason counts as held elsewhere.
// On the server engine the same locks are advisory locks of the server, held by a
// connection of the lock's own.
class PresenceLock {
public:
    enum class Mode { Shared, Exclusive, MaintenancePass };
    // The lock file that guards a database file.
    static QString lockFileFor(const QString &databaseFile);
    // Tries once, without waiting; false when another holder conflicts or the lock
    // file cannot be opened (failureReason() then says why).
    bool tryLock(const QString &databaseFile, Mode mode);
    // The same on the engine `server` names (a file lock on SQLite).
    bool tryLock(const QString &databaseFile, Mode mode, const ServerConnection *server);
    void unlock();
    bool isLocked() const { return m_fd >= 0 || m_server; }
    QString failureReason() const { return m_reason; }
    // The failure reason when another holder conflicts (not an unopenable file).
    static QString heldElsewhereReason();

    PresenceLock();
    ~PresenceLock();
    PresenceLock(const PresenceLock &) = delete;
    PresenceLock &operator=(const PresenceLock &) = delete;

private:
    int m_fd = -1;
    std::unique_ptr<pg::Connection> m_server;
    QString m_reason;
};

} // namespace caselore
