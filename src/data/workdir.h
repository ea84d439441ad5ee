#pragma once

#include "database.h"

#include <QString>

namespace caselore {

// Files of a working directory.
namespace workdir {

QString databaseFile(const QString &dir); // infomatn.mdb, in any letter case
QString archiveFile(const QString &dir);  // OLDINFO.MDB
QString iniFile(const QString &dir);      // CASELORE.INI
QString systemFile(const QString &dir);   // CASELORE.MDA

// Throws 3028 when CASELORE.INI is missing, or CASELORE.MDA on the SQLite engine.
void checkEngineFiles(const QString &dir);
// Engine settings from CASELORE.INI: the engine ([Engine] Name, SQLite by default),
// the busy timeout and, for PostgreSQL, the [PostgreSQL] connection keys. A Password
// key there is never used: it makes opening fail with a message saying where
// passwords belong.
OpenOptions engineOptions(const QString &dir);
// On the server engine: the connections this process opens for `dir` from now on use
// the account `role` instead of the one CASELORE.INI names — an employee's own once the
// server accepted his login (his password kept in memory only), or maintenance's
// administrative account ([PostgreSQL] AdminUser, its password libpq's to find). An
// empty role goes back to CASELORE.INI's account.
void connectAs(const QString &dir, const QString &role, const QString &password = {});
// The account set by connectAs() for `dir`; empty when none.
QString connectedAs(const QString &dir);
// Writes CASELORE.INI for the engine of `engine` and, on SQLite, CASELORE.MDA.
void writeEngineFiles(const QString &dir, const OpenOptions &engine = {});
// Whether the directory's database exists: the file on SQLite, the schema on the server.
// Throws EngineError when the server cannot be asked.
bool databaseExists(const QString &dir);
// Creates infomatn.mdb with the whole schema. Throws 3204 when it exists.
void createDatabase(const QString &dir);
// On the file engine, the working directory or database file this account may not
// write (a read-only share or mount, no write right, an immutable file): the program
// can read the database there but save nothing. Empty when both may be written, and
// always on the server engine, where the server decides.
QString readOnlyPlace(const QString &dir);

} // namespace workdir
} // namespace caselore
