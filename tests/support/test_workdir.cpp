#include "test_workdir.h"

#include "data/maintenance.h"
#include "data/postgres/connection.h"
#include "data/postgres/dialect.h"
#include "data/workdir.h"
#include "engine_fixture.h"
#include "seed.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace caselore::testing {

TestWorkDir::TestWorkDir(Content content) : m_engine(currentEngine())
{
    if (m_engine == Engine::PostgreSQL) {
        OpenOptions server;
        server.engine = Engine::PostgreSQL;
        m_server = server.server = createServerDatabase();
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
    return m_engine == Engine::PostgreSQL ? &m_server : nullptr;
}

bool TestWorkDir::archiveExists() const
{
    try {
        openArchive(path());
    } catch (const EngineError &e) {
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
    pg::Connection admin(m_server, QStringLiteral("public"), 5000);
    admin.exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(pg::quoteName(pg::schemaForFile(database()))));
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

} // namespace caselore::testing
