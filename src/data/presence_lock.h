#pragma once

#include "data/engine.h"

#include <QString>

#include <memory>

namespace caselore {

namespace pg {
class Connection;
}

// A lock every open connection holds shared while maintenance that replaces or rewrites
// the database takes it exclusively, so maintenance knows no other workstation has the
// database open; a second lock serialises maintenance passes. A lock that cannot be
// taken for any reason counts as held elsewhere.
// File engine (src/data/sqlite/): open-file-description (fcntl F_OFD_SETLK) locks on a
// file beside the database that is never renamed or deleted, so two connections of one
// process do not share them. Server engine (src/data/postgres/): advisory locks of the
// server, held by a connection of the lock's own.
class PresenceLock {
public:
    enum class Mode { Shared, Exclusive, MaintenancePass };
    // The lock file that guards a database file (the file engine's).
    static QString lockFileFor(const QString &databaseFile);
    // Tries once, without waiting, on the file engine; false when another holder
    // conflicts or the lock file cannot be opened (failureReason() then says why).
    bool tryLock(const QString &databaseFile, Mode mode);
    // The same on the engine `server` names (a file lock when it is null).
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
