#include "engine_faults.h"

#include "data/pg_connection.h"
#include "data/pg_dialect.h"

#include <QRegularExpression>

#include <algorithm>

namespace caselore::testing {

void refuseWrites(Database &db, const QString &table, const QString &sqlState)
{
    if (db.engine() == Engine::SQLite) {
        for (const char *event : {"INSERT", "UPDATE", "DELETE"})
            db.execute(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                           .arg(sqlName(QStringLiteral("refuse_%1_%2").arg(table, QString::fromLatin1(event).toLower())),
                                QLatin1String(event), sqlName(table)));
        return;
    }
    pg::Connection &server = *db.serverConnection();
    const QString function = pg::quoteName(QStringLiteral("refuse_") + table);
    // The state goes into the function's text as a literal of letters and digits only.
    QString state = sqlState;
    state.remove(QRegularExpression(QStringLiteral("[^0-9A-Z]")));
    server.exec(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                               "$f$BEGIN RAISE EXCEPTION 'refused by the test' USING ERRCODE = '%2'; END$f$")
                    .arg(function, state));
    server.exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OR DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
                    .arg(function, pg::quoteName(table)));
    server.forgetStatements();
}

void setLockTimeout(Database &db, int milliseconds)
{
    if (db.engine() == Engine::SQLite)
        db.execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(milliseconds));
    else // the server's 0 would wait for ever
        db.serverConnection()->exec(QStringLiteral("SET lock_timeout = %1").arg(std::max(1, milliseconds)));
}

ExclusiveHold::ExclusiveHold(Database &db) : m_db(&db)
{
    if (db.engine() == Engine::SQLite) {
        db.execute(QStringLiteral("BEGIN EXCLUSIVE"));
        return;
    }
    QStringList tables;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = current_schema()")))
        tables << pg::quoteName(row[0].toString());
    pg::Connection &server = *db.serverConnection();
    server.exec(QStringLiteral("BEGIN"));
    server.exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(tables.join(u", ")));
}

ExclusiveHold::~ExclusiveHold()
{
    try {
        release();
    } catch (const EngineError &) {
        // the connection is gone with its locks
    }
}

void ExclusiveHold::release()
{
    if (!m_db)
        return;
    if (m_db->engine() == Engine::SQLite)
        m_db->execute(QStringLiteral("COMMIT"));
    else
        m_db->serverConnection()->exec(QStringLiteral("COMMIT"));
    m_db = nullptr;
}

void refuseNewSchemas(Database &db)
{
    pg::Connection &server = *db.serverConnection();
    server.exec(QStringLiteral("CREATE FUNCTION public.refuse_new_schemas() RETURNS event_trigger LANGUAGE plpgsql AS "
                               "$f$BEGIN RAISE EXCEPTION 'no new schemas here' USING ERRCODE = '42501'; END$f$"));
    server.exec(QStringLiteral("CREATE EVENT TRIGGER refuse_new_schemas ON ddl_command_start WHEN TAG IN ('CREATE SCHEMA') "
                               "EXECUTE FUNCTION public.refuse_new_schemas()"));
}

} // namespace caselore::testing
