#include "engine_faults.h"

#include "data/pg_connection.h"
#include "data/pg_dialect.h"

namespace caselore::testing {

namespace {

QString triggerName(const QString &table)
{
    return QStringLiteral("caselore_refuse_%1").arg(table.toLower());
}

} // namespace

RefusedInserts::RefusedInserts(Database &db, const QString &table) : m_db(db), m_table(table)
{
    const QString name = triggerName(table);
    if (pg::Connection *server = db.serverConnection()) {
        server->exec(QStringLiteral("CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                                    "RAISE EXCEPTION USING ERRCODE = '53100', MESSAGE = 'disk full'; END $f$")
                         .arg(pg::quoteName(name)));
        server->exec(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 FOR EACH ROW EXECUTE FUNCTION %1()")
                         .arg(pg::quoteName(name), pg::quoteName(table.toLower())));
    } else {
        db.execute(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                       .arg(name, table));
    }
}

RefusedInserts::~RefusedInserts()
{
    lift();
}

void RefusedInserts::lift()
{
    if (!m_active)
        return;
    m_active = false;
    const QString name = triggerName(m_table);
    if (pg::Connection *server = m_db.serverConnection()) {
        server->exec(QStringLiteral("DROP TRIGGER %1 ON %2").arg(pg::quoteName(name), pg::quoteName(m_table.toLower())));
        server->exec(QStringLiteral("DROP FUNCTION %1()").arg(pg::quoteName(name)));
    } else {
        m_db.execute(QStringLiteral("DROP TRIGGER %1").arg(name));
    }
}

ExclusiveHold::ExclusiveHold(Database &holder) : m_db(holder)
{
    if (pg::Connection *server = holder.serverConnection()) {
        holder.begin();
        server->exec(QStringLiteral("DO $d$ DECLARE t text; BEGIN FOR t IN SELECT quote_ident(tablename) FROM "
                                    "pg_tables WHERE schemaname = current_schema() LOOP EXECUTE 'LOCK TABLE ' || t "
                                    "|| ' IN ACCESS EXCLUSIVE MODE'; END LOOP; END $d$"));
    } else {
        holder.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    }
}

ExclusiveHold::~ExclusiveHold()
{
    release();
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

void setLockWait(Database &db, int milliseconds)
{
    if (pg::Connection *server = db.serverConnection())
        server->exec(QStringLiteral("SET lock_timeout = %1").arg(milliseconds));
    else
        db.execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(milliseconds));
}

} // namespace caselore::testing
