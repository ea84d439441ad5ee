/*
 * Chooses the engine the tests use and hands out throwaway databases on a test server. The server
 * is described by small files in the directory CASELORE_PG_STATE names, so serverUnavailable() has
 * to be asked before a database is created. createServerDatabase() records each name in a set
 * shared with drop(), and what is left there is dropped when the application object goes away. Two
 * helpers turn a query plan and a connection into text.
 */
#include "engine_fixture.h"

#include "data/engine_error.h"
#include "data/postgres/connection.h"
#include "data/postgres/dialect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>

namespace caselore::testing {

namespace {

// CASELORE_TEST_ENGINE=postgres runs every test's working directories on the server
// (by hand, to see how far the windows get there).
Engine g_engine = qgetenv("CASELORE_TEST_ENGINE") == "postgres" ? Engine::PostgreSQL : Engine::SQLite;

QString stateFile(const char *name)
{
    return QDir(qEnvironmentVariable("CASELORE_PG_STATE")).filePath(QString::fromLatin1(name));
}

QString readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

ServerConnection superuser()
{
    return pg::parseConnectionString(readFile(stateFile("connection")));
}

// Databases made by this process and not dropped yet, dropped at its end.
QSet<QString> &madeDatabases()
{
    static QSet<QString> names;
    return names;
}

void drop(const QString &name)
{
    try {
        pg::Connection admin(superuser(), QStringLiteral("public"), 5000);
        // FORCE ends sessions still connected to the database, which would otherwise make the drop
        // fail.
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pg::quoteName(name)));
    } catch (const EngineError &) {
        // the server may be gone already at the end of the run
    }
    // Forgotten even when the drop failed, so dropAll() does not try it a second time.
    madeDatabases().remove(name);
}

void dropAll()
{
    // Walks a copy, because drop() removes names from the set itself.
    for (const QString &name : QSet<QString>(madeDatabases()))
        drop(name);
}

} // namespace

Engine currentEngine()
{
    return g_engine;
}

void useEngine(Engine engine)
{
    g_engine = engine;
}

std::optional<QString> serverUnavailable()
{
    if (qEnvironmentVariableIsEmpty("CASELORE_PG_STATE"))
        return QStringLiteral("CASELORE_PG_STATE is not set: run through CTest for the PostgreSQL cases");
    // A "skipped" file holds the reason as its text and is looked at first, ahead of a missing
    // connection file.
    if (QFile::exists(stateFile("skipped")))
        return readFile(stateFile("skipped"));
    if (!QFile::exists(stateFile("connection")))
        return QStringLiteral("the test server did not start (no %1)").arg(stateFile("connection"));
    return std::nullopt;
}

ServerConnection createServerDatabase()
{
    static int counter = 0;
    static bool registered = false;
    if (!registered) {
        registered = true;
        qAddPostRoutine(dropAll);
    }
    // The process id keeps test programs running side by side apart, the counter the databases
    // within one: process 4711 makes caselore_t4711_1, then caselore_t4711_2.
    const QString name = QStringLiteral("caselore_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    ServerConnection server = superuser();
    {
        pg::Connection admin(server, QStringLiteral("public"), 5000);
        // Process ids come round again, so an earlier run may have left a database of this name.
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(pg::quoteName(name)));
        admin.exec(QStringLiteral("CREATE DATABASE %1").arg(pg::quoteName(name)));
    }
    madeDatabases().insert(name);
    server.database = name;
    return server;
}

void dropServerDatabase(const ServerConnection &database)
{
    drop(database.database);
}

QString queryPlan(Database &db, const QString &sql)
{
    QString text;
    pg::Connection *server = db.serverConnection();
    if (!server) {
        for (const QVariantList &row : db.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
            text += row.last().toString() + QLatin1Char('\n');
        return text;
    }
    // This only makes sequential scans look very costly; one that still shows in the plan means
    // the planner found no index to use. The setting lasts for the session, so it is reset on both
    // ways out.
    server->exec(QStringLiteral("SET enable_seqscan = off"));
    try {
        for (const QVariantList &row : db.query(QStringLiteral("EXPLAIN ") + sql))
            text += row.first().toString() + QLatin1Char('\n');
    } catch (...) {
        server->exec(QStringLiteral("RESET enable_seqscan"));
        throw;
    }
    server->exec(QStringLiteral("RESET enable_seqscan"));
    return text;
}

QString connectionString(const ServerConnection &database)
{
    QStringList words;
    for (const ServerConnectionKey &k : ServerConnectionKeys) {
        QString value = database.*k.field;
        if (value.isEmpty())
            continue;
        // Backslashes are doubled first; the other way round, those put before quotes would be
        // doubled too. The value it's becomes it\'s.
        value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        words << QString::fromLatin1(k.keyword) + QStringLiteral("='") + value + QLatin1Char('\'');
    }
    return words.join(QLatin1Char(' '));
}

void addEngineRows()
{
    QTest::addColumn<Engine>("engine");
    QTest::newRow("sqlite") << Engine::SQLite;
    QTest::newRow("postgres") << Engine::PostgreSQL;
}

} // namespace caselore::testing
