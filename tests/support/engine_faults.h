#pragma once

#include "data/database.h"

#include <QString>

namespace caselore::testing {

// Faults a test puts into a database, the same way on either engine.

// Every row inserted, changed or deleted in `table` from now on is refused: on SQLite by
// triggers raising ABORT, on the server by a trigger raising `sqlState` (P0001, a plain
// raised error, unless the case needs another, such as 53100 for a full disk).
void refuseWrites(Database &db, const QString &table, const QString &sqlState = QStringLiteral("P0001"));

// How long `db` waits for a lock another connection holds before it gives up: SQLite's
// busy timeout, the server's lock_timeout (0: not at all).
void setLockTimeout(Database &db, int milliseconds);

// Another workstation holding the whole database: nobody else reads or writes it until
// release() (or the end of the hold). SQLite's exclusive transaction; on the server a
// transaction holding every table of the schema in ACCESS EXCLUSIVE mode.
class ExclusiveHold {
public:
    explicit ExclusiveHold(Database &db);
    ~ExclusiveHold();
    ExclusiveHold(const ExclusiveHold &) = delete;
    ExclusiveHold &operator=(const ExclusiveHold &) = delete;
    void release();

private:
    Database *m_db;
};

// The server refuses every further CREATE SCHEMA in the database `db` belongs to (an
// event trigger raising 42501), as a folder nothing can be written to does for SQLite's
// files. Server engine only.
void refuseNewSchemas(Database &db);

} // namespace caselore::testing
