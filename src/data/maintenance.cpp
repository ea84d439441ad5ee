#include "maintenance.h"

#include "cursor.h"
#include "database.h"
#include "files.h"
#include "data/postgres/connection.h"
#include "data/postgres/access.h"
#include "data/postgres/dialect.h"
#include "data/presence_lock.h"
#include "schema.h"
#include "values.h"
#include "workdir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace caselore {

namespace {

const QString DatabaseName = QStringLiteral("infomatn.mdb");
const QString ArchiveName = QStringLiteral("OLDINFO.MDB");
const QStringList ArchiveTables{QStringLiteral("oldlog"), QStringLiteral("oldcategory"), QStringLiteral("oldclients"),
                                QStringLiteral("oldsolutions")};

OpenOptions privateOptions()
{
    OpenOptions o;
    o.presence = false;
    return o;
}

// The engine number for a failed file call.
EngineError fileError(int error, const QString &path)
{
    const QString context = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    switch (error) {
    case ENOENT:
        return EngineError(err::FileNotFound, context);
    case ENOSPC:
    case EDQUOT:
        return EngineError(err::DiskFull, context);
    case EROFS:
    case EACCES:
    case EPERM:
        return EngineError(err::ReadOnly, context);
    default:
        return EngineError(err::FileAccess, context);
    }
}

void requireWritableDirectory(const QString &dir)
{
    if (::access(QFile::encodeName(dir).constData(), W_OK) != 0)
        throw fileError(errno, dir);
}

void syncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void removeFile(const QString &path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw fileError(errno, path);
}

void renameFile(const QString &from, const QString &to)
{
    if (!QFileInfo::exists(from))
        throw EngineError(err::FileNotFound, from);
    if (QFileInfo::exists(to))
        throw EngineError(err::FileAlreadyExists, to);
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw fileError(errno, QStringLiteral("%1 -> %2").arg(from, to));
}

} // namespace

QString replacementTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return QFileInfo(info.symLinkTarget()).absoluteFilePath(); // a link to a file not there (yet)
}

namespace {

// Gives `file` the permission bits and group of `model`, so a rewritten database or a
// backup stays as open, and as closed, to the staff group as the database file is. A
// group this process may not give keeps the file's own, and then the group's bits are
// not copied: they would open the file to some other group.
void copyModeAndGroup(const QString &model, const QString &file)
{
    struct stat from {};
    if (::stat(QFile::encodeName(model).constData(), &from) != 0)
        return; // nothing to follow (the first backup of a server database)
    const QByteArray path = QFile::encodeName(file);
    struct stat own {};
    if (::stat(path.constData(), &own) != 0)
        throw fileError(errno, file);
    mode_t mode = from.st_mode & 07777;
    if (own.st_gid != from.st_gid && ::chown(path.constData(), static_cast<uid_t>(-1), from.st_gid) != 0)
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    if (::chmod(path.constData(), mode) != 0)
        throw fileError(errno, file);
}

// Replaces `target` by `temp` in one step; the new file gets the mode and group of
// `model` (the replaced file itself when none is named).
void replaceFile(const QString &temp, const QString &target, const QString &model = {})
{
    try {
        copyModeAndGroup(model.isEmpty() ? target : model, temp);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    syncPath(temp, O_RDONLY);
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        QFile::remove(temp);
        throw fileError(error, target);
    }
    syncPath(QFileInfo(target).absolutePath(), O_RDONLY | O_DIRECTORY);
}

// Copies a file completely, or leaves nothing and says why.
void copyFile(const QString &from, const QString &to)
{
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw fileError(errno, from);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); // opened up to the database's own mode when whole
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw fileError(error, to);
    }
    std::vector<char> buffer(1 << 20);
    int error = 0;
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        for (ssize_t done = 0; done < n && !error;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR)
                error = errno;
            else if (w > 0)
                done += w;
        }
        if (error)
            break;
    }
    if (!error && ::fsync(out) != 0)
        error = errno;
    ::close(in);
    if (::close(out) != 0 && !error)
        error = errno;
    if (error) {
        ::unlink(QFile::encodeName(to).constData());
        throw fileError(error, to);
    }
}

bool isShadowTable(const QString &name, const QStringList &virtualTables)
{
    for (const QString &vt : virtualTables)
        if (name.startsWith(vt + QLatin1Char('_'), Qt::CaseInsensitive))
            return true;
    return false;
}

QString firstLine(const EngineError &e)
{
    return e.context().isEmpty() ? e.message() : e.context();
}

// Rebuilds what can be read of `source` into a new file `temp`, and says what was lost.
void rebuildInto(const QString &source, const QString &shownName, const QString &temp, RepairReport &report)
{
    QFile::remove(temp);
    auto fresh = Database::create(temp, privateOptions());
    const bool backup = QFileInfo::exists(QFileInfo(source).absoluteDir().filePath(QStringLiteral("infomatn.001")));
    const QString beyondRepair =
        QStringLiteral("the table definitions in %1 are damaged, so no record can be read back; ").arg(shownName)
        + (backup ? QStringLiteral("restore the last backup: end Caselore on every workstation and copy infomatn.001 "
                                   "over infomatn.mdb")
                  : QStringLiteral("there is no backup (infomatn.001) yet: call the support desk"));
    std::vector<QVariantList> objects;
    try {
        fresh->execute(QStringLiteral("ATTACH DATABASE ? AS src"), {source});
        objects = fresh->query(
            QStringLiteral("SELECT type, name, sql FROM src.sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE "
                           "'sqlite_%' ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, rowid"));
    } catch (const EngineError &e) {
        if (e.number() != err::Corrupt)
            throw;
        throw EngineError(err::Corrupt, beyondRepair);
    }
    if (objects.empty())
        throw EngineError(err::Corrupt, beyondRepair);
    QStringList virtualTables;
    for (const QVariantList &o : objects)
        if (o[2].toString().startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive))
            virtualTables << o[1].toString();
    // Rows are copied before indexes and triggers are made, so a trigger does not
    // write a second time what is copied.
    QList<QVariantList> later;
    for (const QVariantList &o : objects) {
        const QString type = o[0].toString();
        const QString name = o[1].toString();
        const QString sql = o[2].toString();
        if (type == QLatin1String("table") && isShadowTable(name, virtualTables))
            continue;
        if (type != QLatin1String("table")) {
            later << o;
            continue;
        }
        try {
            fresh->execute(sql);
        } catch (const EngineError &e) {
            report.notRebuilt << QStringLiteral("table %1: %2").arg(name, firstLine(e));
            continue;
        }
        if (virtualTables.contains(name))
            continue;
        const QString table = sqlName(name);
        qint64 sourceCount = -1;
        try {
            sourceCount = fresh->scalar(QStringLiteral("SELECT count(*) FROM src.%1").arg(table)).toLongLong();
        } catch (const EngineError &) {
        }
        try {
            fresh->execute(QStringLiteral("INSERT INTO main.%1 SELECT * FROM src.%1").arg(table));
        } catch (const EngineError &) {
            // copy row by row what can still be read
            fresh->execute(QStringLiteral("DELETE FROM main.%1").arg(table));
            std::vector<QVariantList> ids;
            bool allIds = true;
            try {
                Statement stmt = fresh->prepare(QStringLiteral("SELECT rowid FROM src.%1").arg(table), false);
                while (stmt.step())
                    ids.push_back({stmt.column(0)});
            } catch (const EngineError &) {
                allIds = false;
            }
            qint64 unreadable = 0;
            for (const QVariantList &id : ids) {
                try {
                    fresh->execute(
                        QStringLiteral("INSERT INTO main.%1 SELECT * FROM src.%1 WHERE rowid = ?").arg(table), {id[0]});
                } catch (const EngineError &) {
                    ++unreadable;
                }
            }
            const qint64 recovered = fresh->scalar(QStringLiteral("SELECT count(*) FROM main.%1").arg(table)).toLongLong();
            if (sourceCount > recovered)
                report.losses << QStringLiteral("%1: %2 of %3 records could not be recovered")
                                     .arg(name)
                                     .arg(sourceCount - recovered)
                                     .arg(sourceCount);
            else if (!allIds || unreadable > 0)
                report.losses << QStringLiteral("%1: %2 records recovered; %3")
                                     .arg(name)
                                     .arg(recovered)
                                     .arg(unreadable > 0 ? QStringLiteral("%1 could not be read").arg(unreadable)
                                                         : QStringLiteral("the rest of the table could not be read"));
        }
    }
    for (const QVariantList &o : later) {
        try {
            fresh->execute(o[2].toString());
        } catch (const EngineError &e) {
            report.notRebuilt << QStringLiteral("%1 %2: %3").arg(o[0].toString(), o[1].toString(), firstLine(e));
        }
    }
    // sqlite_sequence keeps the counters' next values. Copying the rows made one per table
    // already, from the highest number left, and the table has no key to replace it by:
    // that row goes, so a deleted record's number is never handed out again.
    try {
        Transaction counters(*fresh);
        fresh->execute(QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name IN (SELECT name FROM src.sqlite_sequence)"));
        fresh->execute(QStringLiteral("INSERT INTO main.sqlite_sequence SELECT name, seq FROM src.sqlite_sequence"));
        counters.commit();
    } catch (const EngineError &) {
        // unreadable: each counter goes on after the highest number left
    }
    for (const QString &vt : virtualTables) {
        try {
            fresh->execute(QStringLiteral("INSERT INTO %1(%1) VALUES ('rebuild')").arg(sqlName(vt)));
        } catch (const EngineError &e) {
            report.notRebuilt << QStringLiteral("search index %1: %2").arg(vt, firstLine(e));
        }
    }
    // The index of two-letter terms was copied as it was read: made again from the
    // texts that were recovered, so that it counts and lists exactly those.
    if (fresh->tableExists(QStringLiteral("solutions_pair_counts"))) {
        try {
            Transaction pairs(*fresh);
            rebuildPairIndex(*fresh);
            pairs.commit();
        } catch (const EngineError &e) {
            report.notRebuilt << QStringLiteral("index of two-letter terms: %1").arg(firstLine(e));
        }
    }
    fresh->execute(QStringLiteral("DETACH DATABASE src"));
}

QString keptName(const QString &databaseFile)
{
    const QFileInfo info(databaseFile);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = info.absolutePath() + QStringLiteral("/%1-%2.bad").arg(info.completeBaseName().toLower(), stamp);
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = info.absolutePath() + QStringLiteral("/%1-%2-%3.bad").arg(info.completeBaseName().toLower(), stamp).arg(n);
    return name;
}

// Keeps a damaged file under a new name: a second name for the same file where the
// file system allows it, a copy otherwise.
QString keepAside(const QString &file)
{
    const QString kept = keptName(file);
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()) != 0)
        copyFile(file, kept);
    return kept;
}

} // namespace

QString RepairReport::summary() const
{
    QStringList lines;
    if (!keptOriginal.isEmpty())
        lines << QStringLiteral("The damaged file was kept as %1.").arg(QFileInfo(keptOriginal).fileName());
    if (losses.isEmpty() && notRebuilt.isEmpty())
        lines << QStringLiteral("Every record was recovered.");
    lines << losses << notRebuilt;
    return lines.join(QLatin1Char('\r'));
}

QString describeFailure(const EngineError &e)
{
    const QString where = e.context().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.context());
    switch (e.number()) {
    case err::DiskFull:
        return QStringLiteral("the disk is full, error %1%2").arg(e.number()).arg(where);
    case err::ReadOnly:
        return QStringLiteral("the folder or file is read-only, error %1%2").arg(e.number()).arg(where);
    case err::Locked:
        return QStringLiteral("another workstation keeps the file locked, error %1%2").arg(e.number()).arg(where);
    case err::ValueTooLarge: {
        // The engine's text names the refused limit by its constraint; the user is told
        // which field, not the constraint.
        static const QRegularExpression limit(QStringLiteral("(?:constraint failed: |check constraint )\"?([^\":]+?) limit\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch named = limit.match(e.context());
        return named.hasMatch()
            ? QStringLiteral("the text is longer than the %1 field holds, error %2").arg(named.captured(1)).arg(e.number())
            : QStringLiteral("the text is longer than its field holds, error %1").arg(e.number());
    }
    case err::NeedsAdministrator:
        return e.context();
    default:
        return QStringLiteral("error %1: %2%3").arg(e.number()).arg(e.message(), where);
    }
}

namespace {

// On the server the archive is a schema beside the database's: made with its tables in
// one go, or dropped again.
void createServerArchive(const QString &workDir, OpenOptions options)
{
    options.presence = false;
    {
        // A workstation's own account may not make schemas: the nightly maintenance
        // makes the archive, and until then nothing can be moved into it.
        Database main(resolveInDirectory(workDir, DatabaseName), options);
        if (!pg::isAdministrative(*main.serverConnection()))
            throw EngineError(err::NeedsAdministrator,
                              QStringLiteral("the archive is missing on the server, and only the administrative "
                                             "account makes it: run caselore-admin maintain %1 once")
                                  .arg(QDir(workDir).absolutePath()));
    }
    auto archive = Database::create(QDir(workDir).filePath(ArchiveName), options);
    try {
        createArchiveTables(*archive);
        pg::installAccessRules(*archive->serverConnection());
    } catch (...) {
        try {
            archive->execute(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(archive->serverSchema()));
        } catch (const EngineError &) {
            // the first error is the one to report
        }
        throw;
    }
}

} // namespace

void CreateArchive(const QString &workDir)
{
    if (const OpenOptions engine = workdir::engineOptions(workDir); engine.engine == Engine::PostgreSQL) {
        createServerArchive(workDir, engine);
        return;
    }
    const QString named = resolveInDirectory(workDir, ArchiveName);
    if (QFileInfo::exists(named))
        throw EngineError(err::AlreadyExists, named);
    // A link named OLDINFO.MDB stays a link: the archive is made where it leads.
    const QString target = replacementTarget(named);
    requireWritableDirectory(QFileInfo(target).absolutePath());
    // Built under a temporary name so a failure never leaves a half-made archive.
    const QString temp = target + QStringLiteral(".new%1").arg(QCoreApplication::applicationPid());
    QFile::remove(temp);
    try {
        auto archive = Database::create(temp, privateOptions());
        const QString source = resolveInDirectory(workDir, DatabaseName);
        if (QFileInfo(temp).absolutePath() != QFileInfo(source).absolutePath()) {
            // Made where a link leads, away from the database: its tables come from the
            // definitions the copies would be given anyway.
            createArchiveTables(*archive);
            archive.reset();
            replaceFile(temp, target);
            return;
        }
        createCatalogue(*archive);
        const QString in = sqlQuote(QFileInfo(source).fileName());
        archive->execute(QStringLiteral("SELECT * INTO oldlog FROM log IN %1 WHERE problem = 'SDFGDGGDGDS'").arg(in));
        archive->execute(
            QStringLiteral("SELECT * INTO oldcategory FROM category IN %1 WHERE category = 'SDFGDGGDGDS'").arg(in));
        archive->execute(
            QStringLiteral("SELECT * INTO oldclients FROM clients IN %1 WHERE client_name = 'SDFGDGGDGDS'").arg(in));
        archive->execute(
            QStringLiteral("SELECT * INTO oldsolutions FROM solutions IN %1 WHERE problem = 'SDFGDGGDGDS'").arg(in));
        upgradeArchive(*archive); // the copies get the live tables' case rules, indexes and limits
        addMissingArchiveTables(*archive);
    } catch (...) {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
        throw;
    }
    replaceFile(temp, target);
}

void makeMissingArchive(const QString &workDir)
{
    try {
        CreateArchive(workDir);
    } catch (const EngineError &e) {
        // Another workstation made it meanwhile: that one is used.
        const bool server = workdir::engineOptions(workDir).engine == Engine::PostgreSQL;
        if (e.number() != err::AlreadyExists || (!server && !QFileInfo(resolveInDirectory(workDir, ArchiveName)).isFile()))
            throw;
    }
}

QStringList checkDatabaseFile(const QString &databaseFile, bool readOnly)
{
    if (!QFileInfo::exists(databaseFile))
        throw EngineError(err::InvalidDatabaseName, databaseFile);
    try {
        OpenOptions options = privateOptions();
        options.readOnly = readOnly;
        Database db(databaseFile, options);
        QStringList lines;
        for (const QVariantList &row : db.query(QStringLiteral("PRAGMA integrity_check")))
            lines << row.value(0).toString();
        if (lines == QStringList{QStringLiteral("ok")})
            return {};
        return lines;
    } catch (const EngineError &e) {
        if (e.number() != err::Corrupt)
            throw;
        return {QStringLiteral("the file cannot be read as a database: %1").arg(firstLine(e))};
    }
}

RepairReport repairDatabaseFile(const QString &givenFile)
{
    RepairReport report;
    if (checkDatabaseFile(givenFile, false).isEmpty())
        return report;
    // Through a link, the file it leads to is rebuilt in its own folder.
    const QString databaseFile = replacementTarget(givenFile);
    const QString temp = databaseFile + QStringLiteral(".repair");
    // A damaged file header is put right on a copy, which the rebuild then reads.
    QString source = databaseFile;
    const QString headerFixed = databaseFile + QStringLiteral(".header");
    {
        static const QByteArray magic("SQLite format 3\0", 16);
        QFile file(databaseFile);
        if (file.open(QIODevice::ReadOnly) && file.read(16) != magic && file.size() >= 512) {
            file.seek(0);
            QByteArray bytes = file.readAll();
            bytes.replace(0, 16, magic);
            QFile fixed(headerFixed);
            if (fixed.open(QIODevice::WriteOnly | QIODevice::Truncate) && fixed.write(bytes) == bytes.size())
                source = headerFixed;
        }
    }
    try {
        rebuildInto(source, QFileInfo(givenFile).fileName(), temp, report);
        report.keptOriginal = keepAside(databaseFile);
    } catch (...) {
        QFile::remove(temp);
        QFile::remove(headerFixed);
        throw;
    }
    QFile::remove(headerFixed);
    // A journal left beside the damaged file belongs to it, not to the rebuilt one.
    const QString journal = databaseFile + QStringLiteral("-journal");
    if (QFileInfo::exists(journal))
        QFile::rename(journal, report.keptOriginal + QStringLiteral("-journal"));
    replaceFile(temp, databaseFile, report.keptOriginal); // as open to the staff as the damaged file was
    report.repaired = true;
    return report;
}

RepairReport repairDatabaseExclusively(const QString &databaseFile)
{
    PresenceLock lock;
    if (!lock.tryLock(databaseFile, PresenceLock::Mode::Exclusive))
        throw EngineError(err::Reserved, QStringLiteral("%1: %2").arg(databaseFile, lock.failureReason()));
    return repairDatabaseFile(databaseFile);
}

void compactDatabaseFile(const QString &source, const QString &givenTarget,
                         const std::function<void(const QString &)> &beforeReplace)
{
    const QString target = replacementTarget(givenTarget);
    const QString temp = target + QStringLiteral(".compact");
    QFile::remove(temp);
    try {
        Database db(source, privateOptions());
        db.execute(QStringLiteral("VACUUM INTO ?"), {temp});
        {
            Database copy(temp, privateOptions());
            if (copy.scalar(QStringLiteral("PRAGMA quick_check")).toString() != QLatin1String("ok"))
                throw EngineError(err::Corrupt, QStringLiteral("the compacted copy %1 did not check out").arg(temp));
        }
        if (beforeReplace)
            beforeReplace(temp);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    replaceFile(temp, target);
}

std::optional<StepAction> standardMaintenanceAction(const EngineError &error, const QString &workDir, bool &exclusive)
{
    switch (error.number()) {
    case err::FileNotFound:
    case err::FileAlreadyExists:
    case err::PathNotFound:
        return StepAction::Continue;
    case err::Reserved:
        exclusive = true;
        return StepAction::Continue;
    case err::FileMissing:
        try {
            makeMissingArchive(workDir);
        } catch (const EngineError &e) {
            throw StageFailure{QStringLiteral("OLDINFO.MDB cannot be created: %1.").arg(describeFailure(e)), e.number()};
        }
        return StepAction::Retry;
    default:
        return std::nullopt;
    }
}

namespace {

// On the server the archive is a schema, and a file named OLDINFO.MDB in the folder is
// none of its business: the schema is damaged when one of its tables is missing, and is
// kept aside under the schema name the file name oldinfo-<date>-<time>.bad stands for,
// so it opens as that file does on SQLite.
QString setDamagedServerArchiveAside(const QString &workDir)
{
    std::unique_ptr<Database> archive;
    try {
        archive = openArchive(workDir);
    } catch (const EngineError &e) {
        if (e.number() == err::FileMissing)
            return {}; // made on first use
        throw;
    }
    QString damage;
    for (const QString &table : ArchiveTables)
        if (!archive->tableExists(table))
            damage = QStringLiteral("it has no table %1").arg(table);
    if (damage.isEmpty()) {
        upgradeArchive(*archive);
        addMissingArchiveTables(*archive);
        return {};
    }
    pg::Connection &server = *archive->serverConnection();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = QStringLiteral("oldinfo-%1.bad").arg(stamp);
    for (int n = 2; server.schemaExists(pg::schemaForFile(kept)); ++n)
        kept = QStringLiteral("oldinfo-%1-%2.bad").arg(stamp).arg(n);
    server.exec(QStringLiteral("ALTER SCHEMA %1 RENAME TO %2")
                    .arg(pg::quoteName(archive->serverSchema()), pg::quoteName(pg::schemaForFile(kept))));
    archive.reset();
    CreateArchive(workDir);
    return QStringLiteral("OLDINFO.MDB was damaged (%1); it was kept as %2 and a new archive was made.").arg(damage, kept);
}

} // namespace

QString setDamagedArchiveAside(const QString &workDir)
{
    if (workdir::engineOptions(workDir).engine == Engine::PostgreSQL)
        return setDamagedServerArchiveAside(workDir);
    const QString path = resolveInDirectory(workDir, ArchiveName);
    if (!QFileInfo::exists(path))
        return {}; // made on first use
    QString damage;
    if (!QFileInfo(path).isFile()) {
        damage = QStringLiteral("it is not a file");
    } else if (QFileInfo(path).size() == 0) {
        damage = QStringLiteral("it is empty");
    } else {
        // Opening reads the header and the table definitions; a full integrity check
        // would read the whole archive, which only grows, on every pass and delete.
        try {
            Database archive(path, privateOptions());
            for (const QString &table : ArchiveTables)
                if (!archive.tableExists(table))
                    damage = QStringLiteral("it has no table %1").arg(table);
            if (damage.isEmpty()) {
                upgradeArchive(archive);
                addMissingArchiveTables(archive);
            }
        } catch (const EngineError &e) {
            if (e.number() != err::Corrupt)
                throw;
            damage = firstLine(e);
        }
    }
    if (damage.isEmpty())
        return {};
    const QString kept = keptName(replacementTarget(path));
    renameFile(replacementTarget(path), kept);
    CreateArchive(workDir);
    return QStringLiteral("OLDINFO.MDB was damaged (%1); it was kept as %2 and a new archive was made.")
        .arg(damage, QFileInfo(kept).fileName());
}

// ---------------------------------------------------------------- MaintenancePass

MaintenancePass::MaintenancePass(QString workDir, StatementRunner &runner, Hooks hooks)
    : m_workDir(std::move(workDir)), m_engine(workdir::engineOptions(m_workDir)), m_runner(runner), m_hooks(std::move(hooks)),
      m_lock(std::make_unique<PresenceLock>()), m_passLock(std::make_unique<PresenceLock>())
{
}

MaintenancePass::~MaintenancePass() = default;

const ServerConnection *MaintenancePass::server() const
{
    return m_engine.engine == Engine::PostgreSQL ? &m_engine.server : nullptr;
}

void MaintenancePass::status(const QString &caption)
{
    if (m_hooks.status)
        m_hooks.status(caption);
}

void MaintenancePass::notice(const QString &text)
{
    if (m_hooks.notice)
        m_hooks.notice(text);
}

void MaintenancePass::crashPoint(const char *name)
{
    if (m_hooks.crashPoint)
        m_hooks.crashPoint(name);
}

QString MaintenancePass::cutOffText(int keepLogHistoryDays)
{
    return shortDateTimeText(QDateTime::currentDateTime().addDays(-keepLogHistoryDays));
}

void MaintenancePass::step(const std::function<void()> &statement)
{
    m_runner.run([&] {
        try {
            statement();
        } catch (const EngineError &e) {
            switch (e.number()) {
            case err::DiskFull:
            case err::ReadOnly:
            case err::FileAccess:
            case err::Locked:
            case err::Corrupt:
                throw StageFailure{describeFailure(e), e.number()};
            default:
                throw;
            }
        }
    });
}

bool MaintenancePass::stage(const std::function<void()> &body, bool damageChecked)
{
    try {
        body();
        return true;
    } catch (const StageFailure &failure) {
        // A damaged database is the repair stage's to report and mend.
        if (damageChecked && failure.number == err::Corrupt)
            return false;
        ++m_outcome.failures;
        notice(failure.text);
        return false;
    }
}

void MaintenancePass::keepDamagedArchiveAside()
{
    const QString text = setDamagedArchiveAside(m_workDir);
    if (!text.isEmpty())
        notice(text);
}

MaintenancePass::Outcome MaintenancePass::run(std::unique_ptr<Database> &connection,
                                              std::unique_ptr<Table> &preLogOptions)
{
    m_outcome = {};
    auto need = [](auto &object) -> auto & {
        if (!object)
            throw EngineError(err::ObjectNotSet);
        return *object;
    };
    const QString database = resolveInDirectory(m_workDir, DatabaseName);
    // One pass at a time on a database: a second one started meanwhile is skipped.
    if (!m_passLock->tryLock(database, PresenceLock::Mode::MaintenancePass, server())) {
        m_outcome.otherPassRunning = true;
        if (m_passLock->failureReason() == PresenceLock::heldElsewhereReason())
            notice(QStringLiteral("Another maintenance pass is running on this database; this pass was skipped."));
        else
            notice(QStringLiteral("The lock file cannot be taken for maintenance (%1); this pass was skipped.")
                       .arg(m_passLock->failureReason()));
        preLogOptions.reset();
        connection.reset();
        return m_outcome;
    }

    crashPoint("started");
    status(QStringLiteral("Saving Records"));
    stage([&] {
        QString cutOff;
        m_runner.run([&] { cutOff = cutOffText(need(preLogOptions).integer(QStringLiteral("KeepLogHistory"))); });
        if (cutOff.isEmpty())
            return;
        step([&] { keepDamagedArchiveAside(); });
        const QString condition = QStringLiteral(" WHERE Auth_Date < DateValue(%1)").arg(sqlQuote(cutOff));
        // Copy and delete commit together in both files, or not at all.
        step([&] {
            Database &db = need(connection);
            Transaction move(db);
            db.execute(QStringLiteral("INSERT INTO oldlog IN 'OLDINFO.MDB' SELECT * FROM log") + condition);
            crashPoint("archive-copied");
            db.execute(QStringLiteral("DELETE FROM log") + condition);
            crashPoint("archive-deleted");
            move.commit();
        });
        crashPoint("archive-committed");
    }, true);
    preLogOptions.reset();
    connection.reset();

    // The server looks after its own files: there it only waits for the other workstations.
    status(server() ? QStringLiteral("Checking Workstations") : QStringLiteral("Repairing Database"));
    // Replacing files is only safe while no other workstation has the database open.
    if (!m_lock->tryLock(database, PresenceLock::Mode::Exclusive, server())) {
        m_outcome.heldElsewhere = true;
        if (m_lock->failureReason() == PresenceLock::heldElsewhereReason())
            notice(QStringLiteral("The database is open at another workstation; repair, backup and compaction skipped."));
        else
            notice(QStringLiteral("The lock file cannot be taken (%1); repair, backup and compaction skipped.")
                       .arg(m_lock->failureReason()));
        m_passLock->unlock();
        return m_outcome;
    }
    if (server()) {
        serverStages();
        m_lock->unlock();
        m_passLock->unlock();
        return m_outcome;
    }
    removeLeftovers();
    const bool sound = stage([&] { repair(); }) && !m_outcome.damageLeft;
    crashPoint("repaired");
    const bool heldElsewhere = m_hooks.exclusive && m_hooks.exclusive();
    m_outcome.heldElsewhere = heldElsewhere;
    if (sound && !heldElsewhere)
        stage([&] { backupAndCompact(); });
    m_lock->unlock();
    m_passLock->unlock();
    return m_outcome;
}

void MaintenancePass::removeLeftovers()
{
    const QString database = replacementTarget(resolveInDirectory(m_workDir, DatabaseName));
    const QString archive = replacementTarget(resolveInDirectory(m_workDir, ArchiveName));
    // Opening each file rolls back a journal a killed write left; a super-journal is
    // only needed while such a journal names it.
    for (const QString &file : {database, archive}) {
        if (!QFileInfo(file).isFile())
            continue;
        try {
            Database db(file, privateOptions());
        } catch (const EngineError &) {
            // a damaged file is the repair's; its journal stays
        }
    }
    const bool journalsLeft = QFileInfo::exists(database + QStringLiteral("-journal"))
        || QFileInfo::exists(archive + QStringLiteral("-journal"));
    auto removeMatching = [](const QString &folder, const QString &prefix) {
        const QDir dir(folder);
        for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (entry.isFile() && !entry.isSymLink() && entry.fileName().startsWith(prefix, Qt::CaseInsensitive)
                && entry.fileName().size() > prefix.size())
                QFile::remove(entry.absoluteFilePath());
        }
    };
    if (!journalsLeft)
        removeMatching(QFileInfo(database).absolutePath(), QFileInfo(database).fileName() + QStringLiteral("-mj"));
    // Archives a killed pass or client delete was making under a temporary name.
    removeMatching(QFileInfo(archive).absolutePath(), QFileInfo(archive).fileName() + QStringLiteral(".new"));
}

void MaintenancePass::repair()
{
    const QString database = resolveInDirectory(m_workDir, DatabaseName);
    QStringList damage;
    m_runner.run([&] { damage = checkDatabaseFile(database, false); });
    if (damage.isEmpty())
        return;
    if (!m_hooks.confirmRepair || !m_hooks.confirmRepair()) {
        m_outcome.damageLeft = true;
        notice(QStringLiteral("INFOMATN.MDB is damaged and was not repaired; backup and compaction skipped.\r%1")
                   .arg(damage.mid(0, 5).join(QLatin1Char('\r'))));
        return;
    }
    step([&] { m_outcome.repair = repairDatabaseFile(database); });
    if (m_outcome.repair.repaired)
        notice(QStringLiteral("INFOMATN.MDB was repaired.\r") + m_outcome.repair.summary());
}

void MaintenancePass::rotateBackups(const std::function<void(const QString &temp)> &writeNewest,
                                    const std::function<void(const QString &temp)> &checkNewest)
{
    const QDir dir(m_workDir);
    auto generation = [&](int n) { return dir.filePath(QStringLiteral("infomatn.%1").arg(n, 3, 10, QLatin1Char('0'))); };
    const QString temp = generation(1) + QStringLiteral(".tmp");
    // The new copy is written and checked before any generation moves, so a pass whose
    // copy fails (a full disk, a failing dump) leaves every backup as it was.
    step([&] {
        if (QFileInfo(temp).isFile())
            removeFile(temp); // left by a pass that was ended
        try {
            writeNewest(temp);
            checkNewest(temp);
            // Each backup is as open, and as closed, as the database file it copies.
            copyModeAndGroup(resolveInDirectory(m_workDir, DatabaseName), temp);
        } catch (...) {
            if (QFileInfo(temp).isFile())
                QFile::remove(temp);
            throw;
        }
    });
    crashPoint("backup-written");
    step([&] {
        if (!QFileInfo(temp).isFile())
            throw StageFailure{QStringLiteral("The new backup was not made; the backups were left as they were."),
                               err::FileAccess};
        static const char *const renamed[] = {"", "renamed-1", "renamed-2", "renamed-3", "renamed-4", "renamed-5", "renamed-6"};
        // The oldest goes only once every generation has moved; a rename that fails puts
        // back the ones already moved.
        const QString dropped = generation(7) + QStringLiteral(".old");
        if (QFileInfo(dropped).isFile())
            removeFile(dropped); // the oldest, left by a pass that was ended while moving them
        std::vector<std::pair<QString, QString>> moved;
        try {
            if (QFileInfo::exists(generation(7))) {
                renameFile(generation(7), dropped);
                moved.emplace_back(generation(7), dropped);
            }
            for (int n = 6; n >= 1; --n) {
                if (QFileInfo::exists(generation(n))) {
                    renameFile(generation(n), generation(n + 1));
                    moved.emplace_back(generation(n), generation(n + 1));
                }
                crashPoint(renamed[n]);
            }
            renameFile(temp, generation(1));
        } catch (...) {
            for (auto it = moved.rbegin(); it != moved.rend(); ++it)
                ::rename(QFile::encodeName(it->second).constData(), QFile::encodeName(it->first).constData());
            QFile::remove(temp);
            throw;
        }
        syncPath(m_workDir, O_RDONLY | O_DIRECTORY);
        if (QFileInfo(dropped).isFile())
            QFile::remove(dropped);
    });
}

namespace {

bool isLocalServer(const ServerConnection &server)
{
    const QString host = server.host.trimmed();
    return host.isEmpty() || host.startsWith(QLatin1Char('/')) || host == QLatin1String("localhost")
        || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

// Runs one of the server's tools to its end. The connection goes in libpq's environment
// variables, never on a command line; the tool ends with this process, so a pass that is
// killed leaves nothing running.
QString runServerTool(const ServerConnection &server, const QString &program, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const ServerConnectionKey &k : ServerConnectionKeys)
        if (!(server.*k.field).isEmpty())
            env.insert(QString::fromLatin1(k.environment), server.*k.field);
    // The same TLS rule as the program's own connections.
    if (const QString mode = pg::sslModeFor(server); !mode.isEmpty())
        env.insert(QStringLiteral("PGSSLMODE"), mode);
    QProcess tool;
    tool.setProcessEnvironment(env);
    const pid_t parent = ::getpid();
    tool.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // the parent went before the signal was asked for
            ::_exit(127);
    });
    tool.start(program, arguments);
    if (!tool.waitForStarted(30000))
        throw EngineError(err::FileAccess, QStringLiteral("%1 could not be started: %2").arg(program, tool.errorString()));
    tool.waitForFinished(-1);
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        throw EngineError(err::FileAccess, QStringLiteral("%1 failed: %2")
                                               .arg(program, QString::fromLocal8Bit(tool.readAllStandardError()).trimmed()));
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

// The database's and the archive's schemas in pg_dump's own archive format.
void dumpServer(const ServerConnection &server, const QString &target)
{
    runServerTool(server, QStringLiteral("pg_dump"),
                  {QStringLiteral("--format=custom"), QStringLiteral("--no-password"), QStringLiteral("--file"), target,
                   QStringLiteral("--schema"), pg::schemaForFile(DatabaseName), QStringLiteral("--schema"),
                   pg::schemaForFile(ArchiveName)});
}

// A dump counts as a backup when pg_restore can read its table of contents and the
// database's schema is in it.
void checkServerDump(const ServerConnection &server, const QString &file)
{
    QString problem;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.read(5) != "PGDMP") {
        problem = QStringLiteral("it is not a pg_dump archive");
    } else {
        try {
            const QString contents = runServerTool(server, QStringLiteral("pg_restore"), {QStringLiteral("--list"), file});
            if (!contents.contains(QStringLiteral(" SCHEMA - %1 ").arg(pg::schemaForFile(DatabaseName))))
                problem = QStringLiteral("the schema %1 is not in it").arg(pg::schemaForFile(DatabaseName));
        } catch (const EngineError &e) {
            problem = firstLine(e);
        }
    }
    if (!problem.isEmpty())
        throw StageFailure{QStringLiteral("The new backup did not check out (%1); the backups were left as they were.")
                               .arg(problem),
                           err::Corrupt};
}

// A copy of the file counts as a backup when it opens as a sound database of this build.
void checkDatabaseCopy(const QString &copy)
{
    QString problem;
    try {
        OpenOptions options = privateOptions();
        options.readOnly = true;
        Database db(copy, options);
        const QString check = db.scalar(QStringLiteral("PRAGMA quick_check")).toString();
        if (check != QLatin1String("ok"))
            problem = check;
        else if (const int version = schemaVersionOf(db); version != SchemaVersion)
            problem = QStringLiteral("it holds schema version %1, not %2").arg(version).arg(SchemaVersion);
    } catch (const EngineError &e) {
        problem = describeFailure(e);
    }
    if (!problem.isEmpty())
        throw StageFailure{QStringLiteral("The new backup did not check out (%1); the backups were left as they were.")
                               .arg(problem),
                           err::Corrupt};
}

} // namespace

void MaintenancePass::serverStages()
{
    const bool heldElsewhere = m_hooks.exclusive && m_hooks.exclusive();
    m_outcome.heldElsewhere = heldElsewhere;
    if (heldElsewhere)
        return;
    stage([&] {
        status(QStringLiteral("Creating Backups"));
        if (isLocalServer(m_engine.server))
            rotateBackups([&](const QString &temp) { dumpServer(m_engine.server, temp); },
                          [&](const QString &temp) { checkServerDump(m_engine.server, temp); });
        else
            notice(QStringLiteral("The database is on the server %1: the backup is left to the server's own "
                                  "(pg_dump runs only against a server on this machine).")
                       .arg(m_engine.server.host));
        crashPoint("backed-up");
        status(QStringLiteral("Optimizing Database"));
        step([&] {
            OpenOptions options = m_engine;
            options.presence = false;
            Database db(resolveInDirectory(m_workDir, DatabaseName), options);
            db.serverConnection()->exec(QStringLiteral("VACUUM (ANALYZE)")); // never inside a transaction
        });
        crashPoint("compacted");
    });
}

void MaintenancePass::backupAndCompact()
{
    const QDir dir(m_workDir);
    const QString database = resolveInDirectory(m_workDir, DatabaseName);

    status(QStringLiteral("Creating Backups"));
    step([&] { removeFile(dir.filePath(QStringLiteral("infomatn.ldb"))); });
    rotateBackups([&](const QString &temp) { copyFile(database, temp); }, checkDatabaseCopy);
    crashPoint("backed-up");

    status(QStringLiteral("Optimizing Database"));
    // Compacted from the live file itself, never from a backup.
    step([&] {
        compactDatabaseFile(database, database, [&](const QString &temp) {
            crashPoint("compact-written");
            if (m_hooks.beforeCompactReplace)
                m_hooks.beforeCompactReplace(temp);
        });
    });
    crashPoint("compacted");
}

} // namespace caselore

namespace caselore {

int runStartupMaintenance(const QString &workDir, StatementRunner &runner, MaintenancePass::Hooks hooks,
                          MaintenancePass::Outcome *outcome)
{
    std::unique_ptr<Database> connection;
    std::unique_ptr<Table> options;
    int days = 0;
    bool optimize = false;
    runner.run([&] {
        connection = std::make_unique<Database>(resolveInDirectory(workDir, DatabaseName), workdir::engineOptions(workDir));
    });
    // A database of an older build is brought up to this one's schema first; one that is
    // not this program's, or is newer, is neither archived nor backed up nor compacted.
    bool own = false;
    runner.run([&] {
        if (connection) {
            upgradeSchema(*connection);
            own = true;
        }
    });
    if (connection && !own) {
        connection.reset();
        return 0;
    }
    runner.run([&] {
        if (!connection)
            throw EngineError(err::ObjectNotSet);
        options = connection->openTable(QStringLiteral("PreLogOptions"));
    });
    runner.run([&] {
        if (!options)
            throw EngineError(err::ObjectNotSet);
        days = options->integer(QStringLiteral("OpenIncedents"));
    });
    runner.run([&] {
        if (!options)
            throw EngineError(err::ObjectNotSet);
        optimize = options->field(QStringLiteral("RunOptimization")).toBool();
    });
    // On the server the archive, backup and compaction are the nightly maintenance's,
    // with its administrative account; a workstation's own account leaves them alone.
    if (optimize && connection && connection->serverConnection() && !pg::isAdministrative(*connection->serverConnection()))
        optimize = false;
    if (optimize) {
        MaintenancePass pass(workDir, runner, std::move(hooks));
        const MaintenancePass::Outcome result = pass.run(connection, options);
        if (outcome)
            *outcome = result;
    }
    options.reset();
    connection.reset();
    return days;
}

} // namespace caselore

namespace caselore {

std::unique_ptr<Database> openArchive(const QString &workDir)
{
    const QString path = resolveInDirectory(workDir, ArchiveName);
    if (OpenOptions server = workdir::engineOptions(workDir); server.engine == Engine::PostgreSQL) {
        server.presence = false;
        try {
            return std::make_unique<Database>(path, server);
        } catch (const EngineError &e) {
            if (e.number() == err::InvalidDatabaseName)
                throw EngineError(err::FileMissing, path);
            throw;
        }
    }
    if (!QFileInfo::exists(path))
        throw EngineError(err::FileMissing, path);
    return std::make_unique<Database>(path, privateOptions());
}

} // namespace caselore

namespace caselore {

QString newestBackup(const QString &workDir)
{
    const bool server = workdir::engineOptions(workDir).engine == Engine::PostgreSQL;
    for (int n = 1; n <= 7; ++n) {
        const QString backup = QDir(workDir).filePath(QStringLiteral("infomatn.%1").arg(n, 3, 10, QLatin1Char('0')));
        if (!QFileInfo(backup).isFile())
            continue;
        if (server) {
            QFile f(backup);
            if (f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP")
                return backup;
            continue;
        }
        try {
            checkDatabaseCopy(backup);
            return backup;
        } catch (const StageFailure &) {
            // a backup that does not check out is passed over
        }
    }
    return {};
}

QString backupAdvice(const QString &workDir)
{
    const QString backup = newestBackup(workDir);
    if (backup.isEmpty())
        return QStringLiteral("There is no backup (infomatn.001 ... .007) that checks out: call the support desk.");
    const QString name = QFileInfo(backup).fileName();
    const QString made = QLocale::c().toString(QFileInfo(backup).lastModified(), QStringLiteral("MM/dd/yyyy hh:mm"));
    if (workdir::engineOptions(workDir).engine == Engine::PostgreSQL)
        return QStringLiteral("The newest backup is %1 of %2: with no workstation connected, restore it with "
                              "pg_restore --clean -d DATABASE %1.")
            .arg(name, made);
    return QStringLiteral("The newest backup is %1 of %2: Caselore offers to restore it at its start, or end Caselore "
                          "on every workstation and copy %1 over infomatn.mdb.")
        .arg(name, made);
}

QString restoreNewestBackup(const QString &workDir)
{
    if (workdir::engineOptions(workDir).engine == Engine::PostgreSQL)
        throw EngineError(err::FileAccess, QStringLiteral("a server database is restored with pg_restore"));
    const QString backup = newestBackup(workDir);
    if (backup.isEmpty())
        throw EngineError(err::FileNotFound, QStringLiteral("no backup of %1 checks out").arg(DatabaseName));
    const QString database = replacementTarget(resolveInDirectory(workDir, DatabaseName));
    PresenceLock lock;
    if (!lock.tryLock(database, PresenceLock::Mode::Exclusive))
        throw EngineError(err::Reserved, QStringLiteral("%1: %2").arg(database, lock.failureReason()));
    const QString temp = database + QStringLiteral(".restore");
    if (QFileInfo(temp).isFile())
        removeFile(temp);
    copyFile(backup, temp);
    try {
        checkDatabaseCopy(temp);
    } catch (const StageFailure &failure) {
        QFile::remove(temp);
        throw EngineError(err::Corrupt, failure.text);
    }
    // The file it replaces is kept, as a repair keeps a damaged one.
    if (QFileInfo::exists(database))
        renameFile(database, keptName(database));
    replaceFile(temp, database);
    return backup;
}

} // namespace caselore
