#pragma once

#include "data/presence_lock.h"

namespace caselore::pg {

// Takes the lock of `mode` for the schema of `conn` on its session,
// without waiting: an advisory lock of the server, held until the session ends.
// False when another session holds a conflicting one. Throws EngineError.
bool tryPresenceLock(Connection &conn, PresenceLock::Mode mode);

// A connection of its own to `server` that holds the lock of `mode`; null and `reason`
// when another session holds a conflicting one (PresenceLock::heldElsewhereReason())
// or the server cannot be reached.
std::unique_ptr<Connection> presenceConnection(const ServerConnection &server, const QString &databaseFile,
                                               PresenceLock::Mode mode, QString *reason);

// Begins a write transaction on `conn` with its lock: one writer at a time on the
// schema of `conn`, as a write transaction of SQLite locks the file, held until the
// transaction ends; the wait is bounded by the connection's lock_timeout (3218). The
// transaction and its lock are asked for in one round trip. Throws EngineError.
void beginWriteTransaction(Connection &conn);

} // namespace caselore::pg
