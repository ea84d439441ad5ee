/*
 * Supplies the file engine's handling of employee logins: passwords are hashed for the row, levels
 * are range-checked, and renaming, dropping or setting a password does nothing further.
 */
#include "employee_access.h"

#include "data/engine_error.h"
#include "data/passwords.h"

namespace caselore::sqlite {

namespace {

// Both ends are allowed: 0 and 9 pass, -1 and 10 throw.
void checkLevel(int level)
{
    if (level < 0 || level > 9)
        throw EngineError(err::ValueTooLarge, QStringLiteral("a level is 0 to 9, not %1").arg(level));
}

class FileEmployeeAccess final : public EmployeeAccess {
public:
    QString passwordField(const QString &password) override { return hashPassword(password); }
    // The row is all there is on the file engine.
    void createLogin(const QString &, const QString &, int level) override { checkLevel(level); }
    void renameLogin(const QString &, const QString &) override {}
    void dropLogin(const QString &) override {}
    void setPassword(const QString &, const QString &) override {}
    // Stores nothing; it only refuses a level out of range.
    void setLevel(const QString &, int level) override { checkLevel(level); }
};

} // namespace

std::unique_ptr<EmployeeAccess> fileEmployeeAccess()
{
    return std::make_unique<FileEmployeeAccess>();
}

} // namespace caselore::sqlite
