/*
 * Finds out from a directory's CASELORE.INI which engine and options it uses, and checks, writes
 * and creates the files and database that go with it. engineOptions is the centre: it reads the
 * ini afresh on each call, and the checking, probing and creating functions branch on the engine
 * it gives. Trouble with the ini comes back in configurationError instead of being thrown.
 * Sign-ins set by connectAs are kept in one table for the whole process, guarded by a mutex, and
 * engineOptions adds them to a PostgreSQL directory's options. For a new server database
 * writeEngineFiles has to come before createDatabase, which learns the engine from the ini.
 */
#include "workdir.h"

#include "files.h"
#include "schema.h"
#include "postgres/access.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSettings>

namespace caselore::workdir {

namespace {

struct SignedIn {
    QString role;
    QString password;
};

QMutex &signInLock()
{
    static QMutex lock;
    return lock;
}

// Hands out a reference to the shared table, so a caller must hold signInLock() for as long as it
// uses the table or an iterator into it.
QHash<QString, SignedIn> &signedIn()
{
    static QHash<QString, SignedIn> byDirectory;
    return byDirectory;
}

// Relative and absolute spellings of a directory meet in one key. Symbolic links are not resolved,
// so a directory reached through a link has its own sign-in.
QString directoryKey(const QString &dir)
{
    return QFileInfo(dir).absoluteFilePath();
}

} // namespace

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
    // A missing ini must be caught here, because unreadableIni lets it pass and engineOptions
    // would then go on with the default engine.
    if (!QFileInfo(iniFile(dir)).isFile())
        throw EngineError(err::SystemDatabase, dir);
    // The system file belongs to the SQLite engine only.
    // (a CASELORE.INI that cannot be used is reported by the opening, which says why)
    if (const OpenOptions o = engineOptions(dir);
        o.engine == Engine::SQLite && o.configurationError.isEmpty() && !QFileInfo(systemFile(dir)).isFile())
        throw EngineError(err::SystemDatabase, dir);
}

namespace {

// Why CASELORE.INI cannot be used as it stands; empty when it can (or is missing,
// which checkEngineFiles reports).
QString unreadableIni(const QString &path, const QSettings &ini)
{
    if (!QFileInfo::exists(path) || !QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("CASELORE.INI cannot be read: %1").arg(file.errorString());
    // At most the first 1 MiB is looked at. A zero byte means the file is not plain text; one
    // saved as UTF-16, for example, has them beside its ASCII letters.
    const QByteArray bytes = file.read(1 << 20);
    if (bytes.contains('\0') || ini.status() == QSettings::FormatError)
        return QStringLiteral("CASELORE.INI cannot be read as text: write it again with caselore-admin init, or "
                              "as the README shows");
    return {};
}

} // namespace

// An unusable file leaves the default options with only the error set, so callers should look at
// configurationError before they trust the engine.
OpenOptions engineOptions(const QString &dir)
{
    OpenOptions options;
    const QSettings ini(iniFile(dir), QSettings::IniFormat);
    options.configurationError = unreadableIni(iniFile(dir), ini);
    if (!options.configurationError.isEmpty())
        return options;
    bool ok = false;
    // A value that is negative or no number leaves the default in place; 0 is accepted. It is read
    // before the engine is chosen, so it holds for both.
    const int timeout = ini.value(QStringLiteral("Engine/BusyTimeout"), options.busyTimeoutMs).toInt(&ok);
    if (ok && timeout >= 0)
        options.busyTimeoutMs = timeout;
    const QString name = ini.value(QStringLiteral("Engine/Name")).toString().trimmed();
    // An ini without an engine name means SQLite. Returning here also means that the PostgreSQL
    // keys and the password check below do not apply to it.
    if (name.isEmpty() || name.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return options;
    if (name.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) != 0) {
        options.configurationError =
            QStringLiteral("CASELORE.INI names the engine \"%1\" in [Engine] Name; this program has SQLite and PostgreSQL")
                .arg(name);
        return options;
    }
    options.engine = Engine::PostgreSQL;
    // Each table entry pairs an ini key with a pointer to the member it fills; a key that is
    // absent gives an empty string.
    for (const ServerConnectionKey &k : ServerConnectionKeys)
        options.server.*k.field = ini.value(QStringLiteral("PostgreSQL/") + QLatin1String(k.iniKey)).toString().trimmed();
    options.server.adminUser = ini.value(QStringLiteral("PostgreSQL/AdminUser")).toString().trimmed();
    {
        // Comes after the loop so that a sign-in replaces any user read from the ini. Role and
        // password are copied while the lock is held, since another thread's connectAs could
        // invalidate the iterator.
        QMutexLocker locked(&signInLock());
        if (const auto it = signedIn().constFind(directoryKey(dir)); it != signedIn().constEnd()) {
            options.server.user = it->role;
            options.server.password = it->password;
        }
    }
    // The mere presence of the key counts, so even an empty "Password=" is reported. The other
    // options stay filled in beside the error.
    if (ini.contains(QStringLiteral("PostgreSQL/Password")) || ini.contains(QStringLiteral("Engine/Password")))
        options.configurationError =
            QStringLiteral("CASELORE.INI holds a password, which is never used: remove it and put the password in "
                           "~/.pgpass (or the file PGPASSFILE names)");
    return options;
}

// An empty role signs the directory out, and a second sign-in replaces the first. Since
// engineOptions copies the values, a change reaches only options read afterwards.
void connectAs(const QString &dir, const QString &role, const QString &password)
{
    QMutexLocker locked(&signInLock());
    if (role.isEmpty())
        signedIn().remove(directoryKey(dir));
    else
        signedIn().insert(directoryKey(dir), SignedIn{role, password});
}

// Empty when nobody is signed in for the directory; value() does not add an entry for a missing
// key.
QString connectedAs(const QString &dir)
{
    QMutexLocker locked(&signInLock());
    return signedIn().value(directoryKey(dir)).role;
}

void writeEngineFiles(const QString &dir, const OpenOptions &engine)
{
    {
        QSettings ini(QDir(dir).filePath(QStringLiteral("CASELORE.INI")), QSettings::IniFormat);
        const bool server = engine.engine == Engine::PostgreSQL;
        ini.setValue(QStringLiteral("Engine/Name"), server ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"));
        ini.setValue(QStringLiteral("Engine/Database"), QStringLiteral("infomatn.mdb"));
        if (!server)
            ini.setValue(QStringLiteral("Engine/SystemDatabase"), QStringLiteral("CASELORE.MDA"));
        ini.setValue(QStringLiteral("Engine/BusyTimeout"), engine.busyTimeoutMs);
        // An empty field is skipped, not written as blank, so a value already in an existing ini
        // stays. Keys not named here are likewise left alone.
        if (server)
            for (const ServerConnectionKey &k : ServerConnectionKeys)
                if (!(engine.server.*k.field).isEmpty())
                    ini.setValue(QStringLiteral("PostgreSQL/") + QLatin1String(k.iniKey), engine.server.*k.field);
        if (server && !engine.server.adminUser.isEmpty())
            ini.setValue(QStringLiteral("PostgreSQL/AdminUser"), engine.server.adminUser);
        ini.sync();
        // A server directory gets no system file; checkEngineFiles asks for one only with SQLite.
        if (server)
            return;
    }
    // The engine's system file: a small database naming the engine and its version.
    const QString mda = QDir(dir).filePath(QStringLiteral("CASELORE.MDA"));
    // An existing system file is kept, so a second run rewrites the ini settings only.
    if (!QFileInfo::exists(mda)) {
        OpenOptions o;
        o.presence = false;
        auto system = Database::create(mda, o);
        system->execute(QStringLiteral("CREATE TABLE engine (key TEXT PRIMARY KEY, value TEXT)"));
        system->execute(QStringLiteral("INSERT INTO engine VALUES ('engine', 'SQLite'), ('format', '1')"));
    }
}

// Gives the path that cannot be written, the folder before the file, or an empty string when
// nothing stands in the way. A database file that does not exist yet is no obstacle.
QString readOnlyPlace(const QString &dir)
{
    if (engineOptions(dir).engine != Engine::SQLite)
        return {};
    // The folder too: every write makes its rollback journal beside the file. Qt asks
    // access(2), which knows read-only mounts and immutable files as well as the modes.
    const QFileInfo folder(dir);
    if (!folder.isWritable())
        return folder.absoluteFilePath();
    const QFileInfo file(databaseFile(dir));
    if (file.exists() && !file.isWritable())
        return file.absoluteFilePath();
    return {};
}

bool databaseExists(const QString &dir)
{
    OpenOptions options = engineOptions(dir);
    if (options.engine == Engine::SQLite)
        return QFileInfo::exists(databaseFile(dir));
    options.presence = false;
    try {
        // On a server the only test is to open the database, which is closed again at the end of
        // this block. Only InvalidDatabaseName means "not there"; other errors go on to the
        // caller, so that a failed connection is not taken for a missing database.
        Database db(databaseFile(dir), options);
    } catch (const EngineError &e) {
        if (e.number() == err::InvalidDatabaseName)
            return false;
        throw;
    }
    return true;
}

void createDatabase(const QString &dir)
{
    const OpenOptions options = engineOptions(dir);
    const QString existing = databaseFile(dir);
    // Only SQLite's file can be looked for on disk; for a server this check is skipped and
    // Database::create has to deal with an existing database.
    if (options.engine == Engine::SQLite && QFileInfo::exists(existing))
        throw EngineError(err::AlreadyExists, existing);
    auto db = Database::create(QDir(dir).filePath(QStringLiteral("infomatn.mdb")), options);
    // The schema goes in first; the access rules follow only when the new database has a server
    // connection, which is null otherwise.
    applySchema(*db);
    if (pg::Connection *server = db->serverConnection())
        pg::installAccessRules(*server);
}

} // namespace caselore::workdir
