/*
 * Makes a database fail on purpose: writes to a table refused, tables locked against others, lock
 * waits cut short, new schemas refused. Where both engines are served, SQLite gets SQL through
 * Database and the server gets its own through pg::Connection. The two guard classes set their
 * fault up in the constructor and undo it once, by lift() or release() or else in the destructor,
 * so the Database must outlive them.
 */
#include "engine_faults.h"

#include "data/postgres/connection.h"
#include "data/postgres/dialect.h"

#include <QRegularExpression>

#include <algorithm>

namespace caselore::testing {

namespace {

// An SQLite trigger takes a single event, so each entry gets its own; lift() walks the same list
// to drop them.
const char *const Events[] = {"INSERT", "UPDATE", "DELETE"};

// The name follows from table and event alone, so lift() can work it out again: "Notes" with
// "INSERT" gives refuse_notesinsert, without an event refuse_notes.
QString refusal(const QString &table, const char *event = "")
{
    return QStringLiteral("refuse_%1%2").arg(table.toLower(), QString::fromLatin1(event).toLower());
}

} // namespace

RefusedWrites::RefusedWrites(Database &db, const QString &table, const QString &sqlState) : m_db(db), m_table(table)
{
    if (db.engine() == Engine::SQLite) {
        for (const char *event : Events)
            db.execute(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, 'refused by the test'); END")
                           .arg(sqlName(refusal(table, event)), QLatin1String(event), sqlName(table)));
        return;
    }
    pg::Connection &server = *db.serverConnection();
    const QString function = pg::quoteName(refusal(table));
    // The state goes into the function's text as a literal of letters and digits only.
    QString state = sqlState;
    // Leaves no quote or dollar sign that could end the literal or the function body; lower-case
    // letters are dropped too, not converted.
    state.remove(QRegularExpression(QStringLiteral("[^0-9A-Z]")));
    server.exec(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                               "$f$BEGIN RAISE EXCEPTION 'refused by the test' USING ERRCODE = '%2'; END$f$")
                    .arg(function, state));
    server.exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OR DELETE ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
                    .arg(function, pg::quoteName(table.toLower())));
    server.forgetStatements();
}

RefusedWrites::~RefusedWrites()
{
    try {
        lift();
    } catch (const EngineError &) {
        // the database is gone with its triggers
    }
}

void RefusedWrites::lift()
{
    if (!m_active)
        return;
    // Cleared before the drops, so that when one throws, the destructor does not try again.
    m_active = false;
    if (m_db.engine() == Engine::SQLite) {
        for (const char *event : Events)
            m_db.execute(QStringLiteral("DROP TRIGGER %1").arg(sqlName(refusal(m_table, event))));
        return;
    }
    pg::Connection &server = *m_db.serverConnection();
    const QString function = pg::quoteName(refusal(m_table));
    // The trigger goes first: the server refuses to drop a function that a trigger still depends
    // on.
    server.exec(QStringLiteral("DROP TRIGGER %1 ON %2").arg(function, pg::quoteName(m_table.toLower())));
    server.exec(QStringLiteral("DROP FUNCTION %1()").arg(function));
    server.forgetStatements();
}

void setLockTimeout(Database &db, int milliseconds)
{
    if (db.engine() == Engine::SQLite)
        db.execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(milliseconds));
    else // the server's 0 would wait for ever
        db.serverConnection()->exec(QStringLiteral("SET lock_timeout = %1").arg(std::max(1, milliseconds)));
}

ExclusiveHold::ExclusiveHold(Database &holder) : m_db(holder)
{
    if (pg::Connection *server = holder.serverConnection()) {
        // Table locks last until their transaction ends, so this one stays open until release()
        // rolls it back.
        holder.begin();
        // Covers the tables of the current schema only; this lock mode blocks even a plain SELECT.
        server->exec(QStringLiteral("DO $d$ DECLARE t text; BEGIN FOR t IN SELECT quote_ident(tablename) FROM "
                                    "pg_tables WHERE schemaname = current_schema() LOOP EXECUTE 'LOCK TABLE ' || t "
                                    "|| ' IN ACCESS EXCLUSIVE MODE'; END LOOP; END $d$"));
    } else {
        // EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first statement
        // that needs it.
        holder.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    }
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
    if (!m_active)
        return;
    m_active = false;
    if (m_db.serverConnection())
        m_db.rollback();
    else
        m_db.execute(QStringLiteral("ROLLBACK"));
}

void refuseNewSchemas(Database &db)
{
    pg::Connection &server = *db.serverConnection();
    server.exec(QStringLiteral("CREATE FUNCTION public.refuse_new_schemas() RETURNS event_trigger LANGUAGE plpgsql AS "
                               "$f$BEGIN RAISE EXCEPTION 'no new schemas here' USING ERRCODE = '42501'; END$f$"));
    // Fires before the command runs, and stays in the database, as no guard removes it.
    server.exec(QStringLiteral("CREATE EVENT TRIGGER refuse_new_schemas ON ddl_command_start WHEN TAG IN ('CREATE SCHEMA') "
                               "EXECUTE FUNCTION public.refuse_new_schemas()"));
}

} // namespace caselore::testing
