#pragma once

#include <QString>

namespace caselore {

// A lock on a file beside the database that is never renamed or deleted. Every
// open connection holds it shared; maintenance that replaces the database file
// takes it exclusively, so it knows no other workstation has the file open.
// Open-file-description locks, so two connections of one process do not share it.
class PresenceLock {
public:
    enum class Mode { Shared, Exclusive };
    // The lock file that guards a database file.
    static QString lockFileFor(const QString &databaseFile);
    // Tries once, without waiting; false when another holder conflicts.
    bool tryLock(const QString &databaseFile, Mode mode);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }

    PresenceLock() = default;
    ~PresenceLock() { unlock(); }
    PresenceLock(const PresenceLock &) = delete;
    PresenceLock &operator=(const PresenceLock &) = delete;

private:
    int m_fd = -1;
};

} // namespace caselore
