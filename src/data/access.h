#pragma once

#include "crash_point.h"

#include <QString>

#include <memory>

namespace caselore {

class Database;

// What employee administration asks of the engine about an employee's sign-in, beside
// writing the `Employees` row itself. Take one with employeeAccess(db) for the connection
// the window writes with, and call it inside the same transaction as the row's change,
// after the row is written (the server checks the row): on the server engine the role
// changes commit or roll back together with the row.
//
//     Transaction t(db);
//     ... add the Employees row, Password = access->passwordField(typed) ...
//     access->createLogin(login, typed, level);
//     t.commit();
//
// File engine: the password lives in `Employees.Password` as its Argon2id hash, which
// passwordField() gives; the other calls have nothing to do (anyone who can write the
// shared folder can change the file, so there is nothing more to enforce).
// Server engine: each employee is a server role the server authenticates. A password is
// turned into a SCRAM verifier on this workstation, so the clear text never reaches the
// server; `Employees.Password` stays empty (passwordField() gives ""); the server reads
// an employee's level from `Employees.Level`, so setLevel() only checks the level and
// that the signed-in employee may set it (the row's own write is checked as well).
//
// A login of a database from before the roles has none: renameLogin() and dropLogin()
// then have nothing to do, and setPassword() makes the role.
//
// Every call throws EngineError: 3027 when the signed-in employee's level does not allow
// setting up employees (the server decides, from the `level` table's `Employee` value),
// 3022 when createLogin() (or renameLogin()'s new name) finds a role there already, 3021
// when setPassword() finds no such employee, 3163 for a level outside 0-9 or a login or
// password that is too long, 3043 when the server cannot be reached. passwordField()
// throws std::runtime_error when the password cannot be hashed.
class EmployeeAccess {
public:
    virtual ~EmployeeAccess() = default;

    // The value `Employees.Password` is to hold for `password`.
    virtual QString passwordField(const QString &password) = 0;
    // A new employee `login` who signs in with `password` (none: cannot sign in until
    // one is set) at `level` (0-9).
    virtual void createLogin(const QString &login, const QString &password, int level) = 0;
    // The employee's login name changes; his password stays.
    virtual void renameLogin(const QString &oldLogin, const QString &newLogin) = 0;
    // The employee is removed: he can no longer sign in.
    virtual void dropLogin(const QString &login) = 0;
    // A new password (an employee may always change his own).
    virtual void setPassword(const QString &login, const QString &password) = 0;
    // The employee's level changes to `level` (0-9).
    virtual void setLevel(const QString &login, int level) = 0;
};

// The form for the engine of `db`. Throws nothing.
std::unique_ptr<EmployeeAccess> employeeAccess(Database &db);

// Refused logins of one login name (in any letter case) in a row, kept in the database
// so that every process and workstation counts them together: restarting the program
// or moving to another workstation does not shorten the pause. Each refusal makes the
// next attempt wait longer (loginPauseMs); a successful login starts the count again.
struct LoginRefusals {
    int inARow = 0;    // refusals since the last successful login
    qint64 waitMs = 0; // how much of the last refusal's pause is still to come
    qint64 mark = 0;   // tells one refusal from the next: when its pause ends (ms since 1970)
};

// File engine: a row per login in `caselore_refusals` of the shared database, timed by
// the workstations' clocks. Server engine: the same table, which no workstation account
// may read or write; functions running as the owner count a refusal for any name, and
// end the count only for the login whose own role calls them, so neither the pre-login
// role nor another employee can clear it. Timed by the server's clock.
// Refusals older than a day are forgotten.
class LoginGuard {
public:
    virtual ~LoginGuard() = default;
    // The login's count and what is left of its last pause. Throws EngineError.
    virtual LoginRefusals refusals(const QString &login) = 0;
    // Counts a refusal of `login`; waitMs is then its whole pause. Throws EngineError.
    virtual LoginRefusals refused(const QString &login) = 0;
    // `login` logged in: the count starts again. On the server, call it on the
    // employee's own connection (on another account's it does nothing). Throws EngineError.
    virtual void accepted(const QString &login) = 0;
};

// The form for the engine of `db`, on that connection. Throws nothing. Crash points of
// refused(): "forgotten" after the file's old counts are deleted, "counted" once the
// count is written (before the file's commit; the server counts in one statement).
std::unique_ptr<LoginGuard> loginGuard(Database &db, CrashPoint crashPoint = {});

// The pause after the n-th refusal in a row: one second for the first, doubling with
// each, at most MaxLoginPauseMs; none before the first.
inline constexpr int FirstLoginPauseMs = 1000;
inline constexpr int MaxLoginPauseMs = 30000;
int loginPauseMs(int refusalsInARow);
// Refusals are counted under this form of the login name (at most 64 characters).
QString loginRefusalKey(const QString &login);

} // namespace caselore
