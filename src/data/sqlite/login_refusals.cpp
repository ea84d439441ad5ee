/*
 * Counts refused sign-ins per login in the caselore_refusals table and works out how long the next
 * answer must wait. refused() raises the count and stores the time from which an answer is due,
 * refusals() reads both back as a remaining wait, and accepted() deletes the row so that counting
 * starts again. The state is in the database, so workstations on the same file share it.
 */
#include "login_refusals.h"

#include "data/database.h"

#include <QDateTime>

#include <algorithm>

namespace caselore::sqlite {

namespace {

// Measured from answer_at, the end of the pause, not from the refusal itself.
constexpr qint64 ForgottenAfterMs = 24LL * 60 * 60 * 1000;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

class FileLoginGuard final : public LoginGuard {
public:
    FileLoginGuard(Database &db, CrashPoint crashPoint) : m_db(db), m_crashPoint(std::move(crashPoint)) {}

    LoginRefusals refusals(const QString &login) override
    {
        const auto rows = m_db.query(QStringLiteral("SELECT refusals, answer_at FROM caselore_refusals WHERE login = ?"),
                                     {loginRefusalKey(login)});
        if (rows.empty())
            return {};
        return state(rows[0][0].toInt(), rows[0][1].toLongLong());
    }

    LoginRefusals refused(const QString &login) override
    {
        // Read and written under the file's write lock, so that two workstations
        // refusing the same login at once count two refusals.
        Transaction t(m_db);
        const qint64 now = nowMs();
        // Runs before the count is read, so a login whose row has expired starts again at 1. It
        // clears the expired rows of other logins as well.
        m_db.execute(QStringLiteral("DELETE FROM caselore_refusals WHERE answer_at < ?"), {now - ForgottenAfterMs});
        reach(m_crashPoint, "forgotten");
        const QString key = loginRefusalKey(login);
        // Without a row the empty value converts to 0, so the first refusal counts as 1.
        const int inARow =
            m_db.scalar(QStringLiteral("SELECT refusals FROM caselore_refusals WHERE login = ?"), {key}).toInt() + 1;
        const qint64 answerAt = now + loginPauseMs(inARow);
        m_db.execute(QStringLiteral("INSERT INTO caselore_refusals (login, refusals, answer_at) VALUES (?, ?, ?) "
                                    "ON CONFLICT (login) DO UPDATE SET refusals = excluded.refusals, "
                                    "answer_at = excluded.answer_at"),
                     {key, inARow, answerAt});
        reach(m_crashPoint, "counted");
        t.commit();
        return {inARow, loginPauseMs(inARow), answerAt};
    }

    void accepted(const QString &login) override
    {
        m_db.execute(QStringLiteral("DELETE FROM caselore_refusals WHERE login = ?"), {loginRefusalKey(login)});
    }

private:
    static LoginRefusals state(int inARow, qint64 answerAt)
    {
        // Another workstation's clock may be ahead: never more than the pause itself.
        const qint64 left = std::clamp<qint64>(answerAt - nowMs(), 0, loginPauseMs(inARow));
        return {inARow, left, answerAt};
    }

    // Held by reference, so the database must outlive the guard.
    Database &m_db;
    CrashPoint m_crashPoint;
};

} // namespace

std::unique_ptr<LoginGuard> fileLoginGuard(Database &db, CrashPoint crashPoint)
{
    return std::make_unique<FileLoginGuard>(db, std::move(crashPoint));
}

} // namespace caselore::sqlite
