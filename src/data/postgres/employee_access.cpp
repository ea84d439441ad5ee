/*
 * Carries out employee login changes by calling SQL functions on the server, passing a verifier
 * made here in place of the password. Levels and password lengths are checked before the call they
 * belong to goes out. The level itself is not sent: creating a login only checks its range, and
 * setting one also asks the server whether the caller may.
 */
#include "employee_access.h"

#include "access.h"
#include "data/database.h"
#include "data/passwords.h"

namespace caselore::pg {

namespace {

class ServerEmployeeAccess final : public EmployeeAccess {
public:
    explicit ServerEmployeeAccess(Database &db) : m_db(db) {}

    QString passwordField(const QString &) override { return QString(); }

    void createLogin(const QString &login, const QString &password, int level) override
    {
        checkLevel(level);
        call(QStringLiteral("SELECT caselore_create_login(?, ?)"), {login, verifier(login, password)});
    }
    void renameLogin(const QString &oldLogin, const QString &newLogin) override
    {
        call(QStringLiteral("SELECT caselore_rename_login(?, ?)"), {oldLogin, newLogin});
    }
    void dropLogin(const QString &login) override { call(QStringLiteral("SELECT caselore_drop_login(?)"), {login}); }
    void setPassword(const QString &login, const QString &password) override
    {
        if (password.size() > MaxPasswordLength)
            throw EngineError(err::ValueTooLarge, QStringLiteral("a password has at most %1 characters").arg(MaxPasswordLength));
        call(QStringLiteral("SELECT caselore_set_password(?, ?)"), {login, verifier(login, password)});
    }
    void setLevel(const QString &, int level) override
    {
        // The server reads the level from the Employees row; whether the caller may
        // write it is the server's to say, here and again when the row is written.
        checkLevel(level);
        // A null answer converts to false, so the change is then refused.
        if (!m_db.scalar(QStringLiteral("SELECT caselore_may_set_up_employees()")).toBool())
            throw EngineError(err::ReadOnly, QStringLiteral("permission denied: this level may not set up employees"));
    }

private:
    static void checkLevel(int level)
    {
        if (level < 0 || level > 9)
            throw EngineError(err::ValueTooLarge, QStringLiteral("a level is 0 to 9, not %1").arg(level));
    }
    QVariant verifier(const QString &login, const QString &password)
    {
        if (password.size() > MaxPasswordLength)
            throw EngineError(err::ValueTooLarge, QStringLiteral("a password has at most %1 characters").arg(MaxPasswordLength));
        // Needs m_db to have a server connection, since the pointer is dereferenced here. An empty
        // verifier is passed on as a null value, not as empty text.
        const QString v = passwordVerifier(*m_db.serverConnection(), login, password);
        return v.isEmpty() ? QVariant() : QVariant(v);
    }
    void call(const QString &sql, const QVariantList &params) { m_db.query(sql, params); }

    // Held by reference, so the Database must outlive this object.
    Database &m_db;
};

} // namespace

std::unique_ptr<EmployeeAccess> serverEmployeeAccess(Database &db)
{
    return std::make_unique<ServerEmployeeAccess>(db);
}

} // namespace caselore::pg
