#include "workdir.h"

#include "files.h"
#include "schema.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace caselore::workdir {

QString databaseFile(const QString &dir)
{
    return resolveInDirectory(dir, QStringLiteral("infomatn.mdb"));
}

QString archiveFile(const QString &dir)
{
    return resolveInDirectory(dir, QStringLiteral("OLDINFO.MDB"));
}

QString iniFile(const QString &dir)
{
    return resolveInDirectory(dir, QStringLiteral("CASELORE.INI"));
}

QString systemFile(const QString &dir)
{
    return resolveInDirectory(dir, QStringLiteral("CASELORE.MDA"));
}

void checkEngineFiles(const QString &dir)
{
    if (!QFileInfo(iniFile(dir)).isFile() || !QFileInfo(systemFile(dir)).isFile())
        throw EngineError(err::SystemDatabase, dir);
}

OpenOptions engineOptions(const QString &dir)
{
    OpenOptions options;
    const QSettings ini(iniFile(dir), QSettings::IniFormat);
    bool ok = false;
    const int timeout = ini.value(QStringLiteral("Engine/BusyTimeout"), options.busyTimeoutMs).toInt(&ok);
    if (ok && timeout >= 0)
        options.busyTimeoutMs = timeout;
    return options;
}

void writeEngineFiles(const QString &dir)
{
    {
        QSettings ini(QDir(dir).filePath(QStringLiteral("CASELORE.INI")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Engine/Name"), QStringLiteral("SQLite"));
        ini.setValue(QStringLiteral("Engine/Database"), QStringLiteral("infomatn.mdb"));
        ini.setValue(QStringLiteral("Engine/SystemDatabase"), QStringLiteral("CASELORE.MDA"));
        ini.setValue(QStringLiteral("Engine/BusyTimeout"), 5000);
        ini.sync();
    }
    // The engine's system file: a small database naming the engine and its version.
    const QString mda = QDir(dir).filePath(QStringLiteral("CASELORE.MDA"));
    if (!QFileInfo::exists(mda)) {
        OpenOptions o;
        o.presence = false;
        auto system = Database::create(mda, o);
        system->execute(QStringLiteral("CREATE TABLE engine (key TEXT PRIMARY KEY, value TEXT)"));
        system->execute(QStringLiteral("INSERT INTO engine VALUES ('engine', 'SQLite'), ('format', '1')"));
    }
}

void createDatabase(const QString &dir)
{
    const QString existing = databaseFile(dir);
    if (QFileInfo::exists(existing))
        throw EngineError(err::AlreadyExists, existing);
    auto db = Database::create(QDir(dir).filePath(QStringLiteral("infomatn.mdb")));
    applySchema(*db);
}

} // namespace caselore::workdir
