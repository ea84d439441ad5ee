#pragma once

#include "data/database.h"

#include <QString>

namespace caselore::testing {

// Faults a test puts into a database, the same way on either engine.

// Every row inserted, changed or deleted in `table` is refused until lifted or the guard
// goes away: on SQLite by triggers raising ABORT, on the server by a trigger raising
// `sqlState` (P0001, a plain raised error, unless the case needs another, such as 53100
// for a full disk).
class RefusedWrites {
public:
    RefusedWrites(Database &db, const QString &table, const QString &sqlState = QStringLiteral("P0001"));
    ~RefusedWrites();
    RefusedWrites(const RefusedWrites &) = delete;
    RefusedWrites &operator=(const RefusedWrites &) = delete;
    void lift();

private:
    Database &m_db;
    QString m_table;
    bool m_active = true;
};

// How long `db` waits for a lock another connection holds before it gives up: SQLite's
// busy timeout, the server's lock_timeout (0: not at all).
void setLockTimeout(Database &db, int milliseconds);

// `holder` keeps its whole database locked, as a workstation in the middle of a write
// does: other connections can neither write nor read its tables until released or the
// guard goes away (SQLite: BEGIN EXCLUSIVE; the server: the write lock and every
// table locked exclusively).
class ExclusiveHold {
public:
    explicit ExclusiveHold(Database &holder);
    ~ExclusiveHold();
    ExclusiveHold(const ExclusiveHold &) = delete;
    ExclusiveHold &operator=(const ExclusiveHold &) = delete;
    void release();

private:
    Database &m_db;
    bool m_active = true;
};

// The server refuses every further CREATE SCHEMA in the database `db` belongs to (an
// event trigger raising 42501), as a folder nothing can be written to does for SQLite's
// files. Server engine only.
void refuseNewSchemas(Database &db);

} // namespace caselore::testing
