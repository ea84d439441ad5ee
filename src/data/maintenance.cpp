#include "maintenance.h"

#include "cursor.h"
#include "database.h"
#include "files.h"
#include "presence_lock.h"
#include "schema.h"
#include "values.h"
#include "workdir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace caselore {

namespace {

const QString DatabaseName = QStringLiteral("infomatn.mdb");
const QString ArchiveName = QStringLiteral("OLDINFO.MDB");

OpenOptions privateOptions()
{
    OpenOptions o;
    o.presence = false;
    return o;
}

void removeFile(const QString &path)
{
    if (!QFileInfo::exists(path))
        throw EngineError(err::FileNotFound, path);
    if (!QFile::remove(path))
        throw EngineError(75, path); // path/file access error
}

void renameFile(const QString &from, const QString &to)
{
    if (!QFileInfo::exists(from))
        throw EngineError(err::FileNotFound, from);
    if (QFileInfo::exists(to))
        throw EngineError(err::FileAlreadyExists, to);
    if (!QDir().rename(from, to))
        throw EngineError(err::PathNotFound, to);
}

// Replaces `target` by `temp` in one step.
void replaceFile(const QString &temp, const QString &target)
{
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        throw EngineError(err::DiskOrNetwork, target);
    }
}

bool isShadowTable(const QString &name, const QStringList &virtualTables)
{
    for (const QString &vt : virtualTables)
        if (name.startsWith(vt + QLatin1Char('_'), Qt::CaseInsensitive))
            return true;
    return false;
}

void rebuildInto(const QString &source, const QString &temp)
{
    QFile::remove(temp);
    auto fresh = Database::create(temp, privateOptions());
    fresh->execute(QStringLiteral("ATTACH DATABASE ? AS src"), {source});
    const auto objects = fresh->query(
        QStringLiteral("SELECT type, name, sql FROM src.sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE "
                       "'sqlite_%' ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 ELSE 2 END, rowid"));
    QStringList virtualTables;
    for (const QVariantList &o : objects)
        if (o[2].toString().startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive))
            virtualTables << o[1].toString();
    for (const QVariantList &o : objects) {
        const QString type = o[0].toString();
        const QString name = o[1].toString();
        const QString sql = o[2].toString();
        if (type == QLatin1String("table") && isShadowTable(name, virtualTables))
            continue;
        try {
            fresh->execute(sql);
        } catch (const EngineError &) {
            continue;
        }
        if (type != QLatin1String("table") || virtualTables.contains(name))
            continue;
        try {
            fresh->execute(QStringLiteral("INSERT INTO main.%1 SELECT * FROM src.%1").arg(sqlName(name)));
        } catch (const EngineError &) {
            // copy row by row what can still be read
            fresh->execute(QStringLiteral("DELETE FROM main.%1").arg(sqlName(name)));
            std::vector<QVariantList> ids;
            try {
                ids = fresh->query(QStringLiteral("SELECT rowid FROM src.%1").arg(sqlName(name)));
            } catch (const EngineError &) {
            }
            for (const QVariantList &id : ids) {
                try {
                    fresh->execute(QStringLiteral("INSERT INTO main.%1 SELECT * FROM src.%1 WHERE rowid = ?")
                                       .arg(sqlName(name)),
                                   {id[0]});
                } catch (const EngineError &) {
                }
            }
        }
    }
    if (objects.empty())
        throw EngineError(err::Corrupt, QStringLiteral("nothing could be read from %1").arg(source));
    for (const QString &vt : virtualTables) {
        try {
            fresh->execute(QStringLiteral("INSERT INTO %1(%1) VALUES ('rebuild')").arg(sqlName(vt)));
        } catch (const EngineError &) {
        }
    }
    fresh->execute(QStringLiteral("DETACH DATABASE src"));
}

} // namespace

void CreateArchive(const QString &workDir)
{
    const QString target = QDir(workDir).filePath(ArchiveName);
    if (QFileInfo::exists(resolveInDirectory(workDir, ArchiveName)))
        throw EngineError(err::AlreadyExists, target);
    // Built under a temporary name so a failure never leaves a half-made archive.
    const QString temp = target + QStringLiteral(".new");
    QFile::remove(temp);
    try {
        auto archive = Database::create(temp, privateOptions());
        createCatalogue(*archive);
        const QString source = resolveInDirectory(workDir, DatabaseName);
        const QString in = sqlQuote(QFileInfo(source).fileName());
        archive->execute(QStringLiteral("SELECT * INTO oldlog FROM log IN %1 WHERE problem = 'SDFGDGGDGDS'").arg(in));
        archive->execute(
            QStringLiteral("SELECT * INTO oldcategory FROM category IN %1 WHERE category = 'SDFGDGGDGDS'").arg(in));
        archive->execute(
            QStringLiteral("SELECT * INTO oldclients FROM clients IN %1 WHERE client_name = 'SDFGDGGDGDS'").arg(in));
        archive->execute(
            QStringLiteral("SELECT * INTO oldsolutions FROM solutions IN %1 WHERE problem = 'SDFGDGGDGDS'").arg(in));
        applyArchiveRules(*archive); // the copies get the live tables' case rules, indexes and limits
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    replaceFile(temp, target);
}

void repairDatabaseFile(const QString &databaseFile)
{
    if (!QFileInfo::exists(databaseFile))
        throw EngineError(err::InvalidDatabaseName, databaseFile);
    bool sound = false;
    try {
        Database db(databaseFile, privateOptions());
        sound = db.scalar(QStringLiteral("PRAGMA quick_check")).toString() == QLatin1String("ok");
    } catch (const EngineError &e) {
        if (e.number() != err::Corrupt)
            throw;
    }
    if (sound)
        return;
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
        rebuildInto(source, temp);
    } catch (...) {
        QFile::remove(temp);
        QFile::remove(headerFixed);
        throw;
    }
    QFile::remove(headerFixed);
    QFile::remove(databaseFile + QStringLiteral("-journal"));
    replaceFile(temp, databaseFile);
}

void compactDatabaseFile(const QString &source, const QString &target,
                         const std::function<void(const QString &)> &beforeReplace)
{
    const QString temp = target + QStringLiteral(".compact");
    QFile::remove(temp);
    try {
        Database db(source, privateOptions());
        db.execute(QStringLiteral("VACUUM INTO ?"), {temp});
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
            CreateArchive(workDir);
        } catch (const EngineError &) {
            return StepAction::Abort; // the archive cannot be made: the pass cannot go on
        }
        return StepAction::Retry;
    default:
        return std::nullopt;
    }
}

// ---------------------------------------------------------------- MaintenancePass

MaintenancePass::MaintenancePass(QString workDir, StatementRunner &runner, Hooks hooks)
    : m_workDir(std::move(workDir)), m_runner(runner), m_hooks(std::move(hooks)), m_lock(std::make_unique<PresenceLock>())
{
}

MaintenancePass::~MaintenancePass() = default;

void MaintenancePass::status(const QString &caption)
{
    if (m_hooks.status)
        m_hooks.status(caption);
}

QString MaintenancePass::cutOffText(int keepLogHistoryDays)
{
    return shortDateTimeText(QDateTime::currentDateTime().addDays(-keepLogHistoryDays));
}

void MaintenancePass::run(std::unique_ptr<Database> &connection, std::unique_ptr<Table> &preLogOptions)
{
    auto need = [](auto &object) -> auto & {
        if (!object)
            throw EngineError(err::ObjectNotSet);
        return *object;
    };
    status(QStringLiteral("Saving Records"));
    QString cutOff;
    m_runner.run([&] { cutOff = cutOffText(need(preLogOptions).integer(QStringLiteral("KeepLogHistory"))); });
    const QString condition = QStringLiteral(" WHERE Auth_Date < DateValue(%1)").arg(sqlQuote(cutOff));
    m_runner.run([&] {
        need(connection).execute(QStringLiteral("INSERT INTO oldlog IN 'OLDINFO.MDB' SELECT * FROM log") + condition);
    });
    m_runner.run([&] { need(connection).execute(QStringLiteral("DELETE FROM log") + condition); });
    preLogOptions.reset();
    connection.reset();

    const QString database = resolveInDirectory(m_workDir, DatabaseName);
    status(QStringLiteral("Repairing Database"));
    m_runner.run([&] {
        // Replacing files is only safe while no other workstation has the database open.
        if (!m_lock->tryLock(database, PresenceLock::Mode::Exclusive))
            throw EngineError(err::Reserved, database);
        repairDatabaseFile(database);
    });
    const bool heldElsewhere = m_hooks.exclusive ? m_hooks.exclusive() : !m_lock->isLocked();
    if (!heldElsewhere && m_lock->isLocked())
        backupAndCompact();
    m_lock->unlock();
}

void MaintenancePass::backupAndCompact()
{
    const QDir dir(m_workDir);
    const QString database = resolveInDirectory(m_workDir, DatabaseName);
    auto generation = [&](int n) { return dir.filePath(QStringLiteral("infomatn.%1").arg(n, 3, 10, QLatin1Char('0'))); };

    status(QStringLiteral("Creating Backups"));
    m_runner.run([&] { removeFile(dir.filePath(QStringLiteral("infomatn.ldb"))); });
    m_runner.run([&] { removeFile(generation(7)); });
    for (int n = 6; n >= 1; --n)
        m_runner.run([&] { renameFile(generation(n), generation(n + 1)); });
    // The newest generation is a copy: the live file stays in place the whole time.
    m_runner.run([&] {
        if (QFileInfo::exists(generation(1)))
            throw EngineError(err::FileAlreadyExists, generation(1));
        const QString temp = generation(1) + QStringLiteral(".tmp");
        QFile::remove(temp);
        if (!QFile::copy(database, temp)) {
            QFile::remove(temp);
            throw EngineError(err::DiskOrNetwork, temp);
        }
        replaceFile(temp, generation(1));
    });

    status(QStringLiteral("Optimizing Database"));
    m_runner.run([&] { compactDatabaseFile(generation(1), database, m_hooks.beforeCompactReplace); });
}

} // namespace caselore

namespace caselore {

int runStartupMaintenance(const QString &workDir, StatementRunner &runner, MaintenancePass::Hooks hooks)
{
    std::unique_ptr<Database> connection;
    std::unique_ptr<Table> options;
    int days = 0;
    bool optimize = false;
    runner.run([&] {
        connection = std::make_unique<Database>(resolveInDirectory(workDir, DatabaseName), workdir::engineOptions(workDir));
    });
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
    if (optimize) {
        MaintenancePass pass(workDir, runner, std::move(hooks));
        pass.run(connection, options);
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
    if (!QFileInfo::exists(path))
        throw EngineError(err::FileMissing, path);
    return std::make_unique<Database>(path, privateOptions());
}

} // namespace caselore
