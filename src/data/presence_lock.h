#pragma once

#include <QString>

namespace caselore {

// A lock on a file beside the database that is never renamed or deleted. Every
// open connection holds it shared; maintenance that replaces the database file
// takes it exclusively, so it knows no other workstation has the file open.
// Open-file-description (fcntl F_OFD_SETLK) locks, so two connections of one
// process do not share it. A second byte of the same file serialises maintenance
// passes. A lock that cannot be taken for any reason counts as held elsewhere.
class PresenceLock {
public:
    enum class Mode { Shared, Exclusive, MaintenancePass };
    // The lock file that guards a database file.
    static QString lockFileFor(const QString &databaseFile);
    // Tries once, without waiting; false when another holder conflicts or the lock
    // file cannot be opened (failureReason() then says why).
    bool tryLock(const QString &databaseFile, Mode mode);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    QString failureReason() const { return m_reason; }
    // The failure reason when another holder conflicts (not an unopenable file).
    static QString heldElsewhereReason();

    PresenceLock() = default;
    ~PresenceLock() { unlock(); }
    PresenceLock(const PresenceLock &) = delete;
    PresenceLock &operator=(const PresenceLock &) = delete;

private:
    int m_fd = -1;
    QString m_reason;
};

} // namespace caselore
