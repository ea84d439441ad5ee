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

// Throws 3028 when CASELORE.INI or CASELORE.MDA is missing.
void checkEngineFiles(const QString &dir);
// Engine settings from CASELORE.INI (busy timeout).
OpenOptions engineOptions(const QString &dir);
// Writes CASELORE.INI and CASELORE.MDA.
void writeEngineFiles(const QString &dir);
// Creates infomatn.mdb with the whole schema. Throws 3204 when it exists.
void createDatabase(const QString &dir);

} // namespace workdir
} // namespace caselore
