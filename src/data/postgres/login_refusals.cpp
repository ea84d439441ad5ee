/*
 * Counts refused logins through functions called in the database, so the guard itself keeps no
 * count between calls.
 */
#include "login_refusals.h"

#include "data/database.h"

namespace caselore::pg {

namespace {

class ServerLoginGuard final : public LoginGuard {
public:
    ServerLoginGuard(Database &db, CrashPoint crashPoint) : m_db(db), m_crashPoint(std::move(crashPoint)) {}

    LoginRefusals refusals(const QString &login) override
    {
        return state(QStringLiteral("SELECT refusals, wait_ms, mark FROM caselore_login_refusals(?)"), login);
    }
    LoginRefusals refused(const QString &login) override
    {
        const LoginRefusals counted =
            state(QStringLiteral("SELECT refusals, wait_ms, mark FROM caselore_login_refused(?)"), login);
        reach(m_crashPoint, "counted");
        return counted;
    }
    void accepted(const QString &login) override
    {
        m_db.query(QStringLiteral("SELECT caselore_login_accepted(?)"), {login});
    }

private:
    LoginRefusals state(const QString &sql, const QString &login)
    {
        const auto rows = m_db.query(sql, {login});
        // Without a row the result is a value-initialised LoginRefusals; the indexing below needs
        // one.
        if (rows.empty())
            return {};
        // The columns are read by position, so both SELECT lists must keep the order refusals,
        // wait_ms, mark.
        return {rows[0][0].toInt(), rows[0][1].toLongLong(), rows[0][2].toLongLong()};
    }

    // Held by reference, so the database must outlive the guard.
    Database &m_db;
    CrashPoint m_crashPoint;
};

} // namespace

std::unique_ptr<LoginGuard> serverLoginGuard(Database &db, CrashPoint crashPoint)
{
    return std::make_unique<ServerLoginGuard>(db, std::move(crashPoint));
}

} // namespace caselore::pg
