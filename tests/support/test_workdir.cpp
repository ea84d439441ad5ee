/*
 * Makes working directories on the engine under test, together with the process and folder helpers
 * that tests need around them. The constructor writes the engine settings into the directory
 * first, and the other methods read them back from there, so a test and the programs it starts can
 * work from the path alone. SQLite and PostgreSQL take separate branches wherever the database is
 * a file on one and a schema on the other. Failures surface as EngineError, which `errorOf` turns
 * into a number.
 */
#include "test_workdir.h"

#include "data/access.h"
#include "data/cursor.h"
#include "data/maintenance.h"
#include "data/passwords.h"
#include "data/postgres/connection.h"
#include "data/postgres/dialect.h"
#include "data/workdir.h"
#include "engine_fixture.h"
#include "seed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace caselore::testing {

TestWorkDir::TestWorkDir(Content content) : TestWorkDir(content, QString()) {}

// An empty `base`, as the one-argument constructor passes, means the temporary directory.
// QTemporaryDir replaces the X's with a unique suffix.
TestWorkDir::TestWorkDir(Content content, const QString &base)
    : m_dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/wd-XXXXXX") : base + QStringLiteral("/wd-XXXXXX")),
      m_engine(currentEngine())
{
    if (m_engine == Engine::PostgreSQL) {
        OpenOptions server;
        server.engine = Engine::PostgreSQL;
        m_server = server.server = createServerDatabase();
        // Written before any seeding, because the engine settings are looked up by directory.
        workdir::writeEngineFiles(m_dir.path(), server);
    }
    if (content == Content::Empty)
        return;
    seed::initWorkingDirectory(m_dir.path(), saPassword());
    if (content == Content::Demo)
        seed::seedDemo(m_dir.path(), seed::Size::Small);
}

TestWorkDir::~TestWorkDir()
{
    // The destructor body runs before the members go, so `m_server` is still valid here and the
    // folder is removed after the database.
    if (m_engine == Engine::PostgreSQL)
        dropServerDatabase(m_server);
}

OpenOptions TestWorkDir::options() const
{
    return workdir::engineOptions(m_dir.path());
}

QString TestWorkDir::file(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name);
}

QString TestWorkDir::database() const
{
    return workdir::databaseFile(m_dir.path());
}

std::unique_ptr<Database> TestWorkDir::open() const
{
    return std::make_unique<Database>(database(), workdir::engineOptions(m_dir.path()));
}

const ServerConnection *TestWorkDir::server() const
{
    // The pointer leads into this object and is valid only as long as it lives.
    return m_engine == Engine::PostgreSQL ? &m_server : nullptr;
}

bool TestWorkDir::archiveExists() const
{
    try {
        openArchive(path());
    } catch (const EngineError &e) {
        // Only a missing archive counts as "no"; any other error goes on to the caller, so a
        // damaged archive is not taken for an absent one.
        if (e.number() == err::FileMissing)
            return false;
        throw;
    }
    return true;
}

void TestWorkDir::removeDatabase() const
{
    if (m_engine == Engine::SQLite) {
        if (!QFile::remove(database()))
            throw EngineError(err::FileAccess, database());
        return;
    }
    // Only the schema derived from the file name goes; the server database itself stays until the
    // destructor drops it.
    pg::Connection admin(m_server, QStringLiteral("public"), 5000);
    admin.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(pg::quoteName(pg::schemaForFile(database()))));
}

void TestWorkDir::writeBackup(const QString &name) const
{
    const QString target = file(name);
    // QFile::copy refuses to overwrite, so an earlier backup of this name has to go first.
    QFile::remove(target);
    if (m_engine == Engine::SQLite) {
        if (!QFile::copy(database(), target))
            throw EngineError(err::FileAccess, target);
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each key pairs an environment variable with a member of the connection. Empty members are
    // skipped, which leaves an inherited variable as it was.
    for (const ServerConnectionKey &k : ServerConnectionKeys)
        if (!(m_server.*k.field).isEmpty())
            env.insert(QString::fromLatin1(k.environment), m_server.*k.field);
    QProcess dump;
    dump.setProcessEnvironment(env);
    // With --no-password pg_dump fails instead of prompting, so it cannot sit waiting for input.
    dump.start(QStringLiteral("pg_dump"),
               {QStringLiteral("--format=custom"), QStringLiteral("--no-password"), QStringLiteral("--file"), target,
                QStringLiteral("--schema"), pg::schemaForFile(database()), QStringLiteral("--schema"),
                pg::schemaForFile(QStringLiteral("OLDINFO.MDB"))});
    if (!dump.waitForFinished(120000) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
        throw EngineError(err::FileAccess, QStringLiteral("pg_dump failed: %1").arg(QString::fromLocal8Bit(dump.readAllStandardError())));
}

void setEmployeePassword(Database &db, const QString &login, const QString &password)
{
    // The commit follows both steps, so an exception from either leaves the transaction
    // uncommitted.
    Transaction t(db);
    const auto access = employeeAccess(db);
    db.execute(QStringLiteral("UPDATE Employees SET Password = ? WHERE Login = ?"), {access->passwordField(password), login});
    access->setPassword(login, password);
    t.commit();
}

bool signsIn(Database &db, const QString &login, const QString &password)
{
    if (!db.serverConnection()) {
        auto employees = db.openTable(QStringLiteral("Employees"));
        employees->setIndex(QStringLiteral("Login"));
        employees->seek(QStringLiteral("="), {login});
        // `noMatch()` is tested first, so an unknown login never gets as far as reading a row's
        // password.
        return !employees->noMatch() && checkEmployeePassword(*employees, password);
    }
    OpenOptions own = workdir::engineOptions(db.directory());
    own.server.user = db.scalar(QStringLiteral("SELECT caselore_login_role(?)"), {login}).toString();
    own.server.password = password;
    // The connection is opened only to see whether it succeeds and is closed at once.
    // `SystemDatabase` means the sign-in was refused; other errors are thrown, so a server that is
    // down does not look like a wrong password.
    const int error = errorOf([&] { Database(db.fileName(), own); });
    if (error != 0 && error != err::SystemDatabase)
        throw EngineError(error, QStringLiteral("signing in as %1").arg(login));
    return error == 0;
}

int errorOf(const std::function<void()> &statement)
{
    try {
        statement();
    } catch (const EngineError &e) {
        return e.number();
    }
    return 0;
}

QString helperProgram(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

bool startWithFakeTool(QProcess &process, const QString &folder, const QString &tool, const QString &script,
                       const QString &helper, const QStringList &arguments)
{
    QFile fake(QDir(folder).filePath(tool));
    if (!fake.open(QIODevice::WriteOnly) || fake.write(script.toUtf8()) < 0)
        return false;
    // Closing flushes the script, and Linux will not execute a file that is still open for
    // writing.
    fake.close();
    if (!fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), folder + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    process.setProcessEnvironment(env);
    // Starting is asynchronous: true means the script was set up, not that the helper runs, so the
    // caller has to wait on `process`.
    process.start(helperProgram(helper), arguments);
    return true;
}

QString whyNotKilled(const QString &name, const QStringList &arguments)
{
    QProcess worker;
    worker.setProcessChannelMode(QProcess::MergedChannels);
    worker.start(helperProgram(name), arguments);
    if (!worker.waitForFinished(60000)) {
        worker.kill();
        worker.waitForFinished();
        return name + QStringLiteral(" did not end: ") + QString::fromLocal8Bit(worker.readAll());
    }
    // On Unix, Qt reports death by a signal as CrashExit, while a plain non-zero exit status is
    // NormalExit.
    if (worker.exitStatus() == QProcess::CrashExit)
        return {};
    return name + QStringLiteral(" ended with status %1 instead of at its crash point: ").arg(worker.exitCode())
        + QString::fromLocal8Bit(worker.readAll());
}

bool reachableByOtherAccounts(const QString &path)
{
    QFileInfo info(QFileInfo(path).absoluteFilePath());
    // Starts at the path itself if it is a folder, else at the folder holding it, and climbs to
    // the root. For a program in /home/u/build, a 0700 /home/u ends the walk with false.
    for (QDir dir = info.isDir() ? QDir(info.absoluteFilePath()) : info.absoluteDir();; ) {
        if (!(QFileInfo(dir.absolutePath()).permissions() & QFileDevice::ExeOther))
            return false;
        if (dir.isRoot())
            return true;
        dir.setPath(QFileInfo(dir.absolutePath()).absolutePath());
    }
}

SharedScratch::SharedScratch()
{
    for (const QString &base : {QDir::tempPath(), QStringLiteral("/tmp")}) {
        if (!reachableByOtherAccounts(base))
            continue;
        m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/caselore-shared-XXXXXX"));
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("cannot make a folder in %1: %2").arg(base, m_dir->errorString());
            m_dir.reset();
            return;
        }
        // QTemporaryDir creates its folder for the owner alone, so reading and searching are
        // opened to others here; writing stays with the owner.
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                 | QFileDevice::ReadOther | QFileDevice::ExeOther);
        return;
    }
    m_error = QStringLiteral("neither %1 nor /tmp can be reached by another account").arg(QDir::tempPath());
}

QString SharedScratch::program(const QString &name)
{
    const QString built = helperProgram(name);
    // Without a scratch folder the built path is returned even if others cannot reach it, so
    // callers check `isValid()`.
    if (reachableByOtherAccounts(built) || !m_dir)
        return built;
    const QString copy = QDir(m_dir->path()).filePath(QFileInfo(built).fileName());
    // A program is copied once; later calls return the same copy.
    if (!QFileInfo::exists(copy)) {
        QFile::copy(built, copy);
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                        | QFileDevice::ExeOther);
    }
    return copy;
}

} // namespace caselore::testing
