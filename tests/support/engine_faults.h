#pragma once

#include "data/database.h"

#include <QString>

namespace caselore::testing {

// Faults another workstation or the machine causes, made the same way on either
// engine of the database they are given.

// Every INSERT into `table` fails with an engine error ("disk full" on the server,
// SQLSTATE 53100) until lifted or the guard goes away.
class RefusedInserts {
public:
    RefusedInserts(Database &db, const QString &table);
    ~RefusedInserts();
    RefusedInserts(const RefusedInserts &) = delete;
    RefusedInserts &operator=(const RefusedInserts &) = delete;
    void lift();

private:
    Database &m_db;
    QString m_table;
    bool m_active = true;
};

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

// How long `db` waits for another connection's lock before it fails with 3218.
void setLockWait(Database &db, int milliseconds);

} // namespace caselore::testing
