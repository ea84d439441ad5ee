#pragma once

#include <QString>
#include <QStringList>

namespace caselore::pg {

class Connection;

// The server roles of one installation (one server database). Group and owner roles
// never log in; an employee's role is `employeePrefix` + his login in lower case, made
// and changed only through the installation's role functions.
struct AccessRoles {
    QString owner;    // owns every schema, table and function of the installation
    QString staff;    // every employee's role is a member: the working rights
    QString roles;    // may create roles; owns the role functions alone
    QString prelogin; // the role CASELORE.INI names: the login window and NO LOGIN
    QString employeePrefix;
};
AccessRoles accessRoles(const QString &database);

// Makes the installation's roles where missing and gives the schemas of infomatn.mdb
// and, when it exists, OLDINFO.MDB their owner, grants, the checks of the employees'
// levels and the role functions. Runs with administrative credentials (a role that may
// create roles, or a superuser), outside a transaction; running it again mends what an
// upgrade added. Throws EngineError.
void installAccessRules(Connection &admin);

// Whether the session of `conn` is administrative: a superuser or a member of the
// installation's owner role (not an employee's or the pre-login role). Throws EngineError.
bool isAdministrative(Connection &conn);

// Sets the pre-login role's password from its SCRAM verifier. Throws EngineError.
void setPreloginPassword(Connection &admin, const QString &password);

// The SCRAM verifier of `password` as the server of `conn` takes it (libpq's own
// PQencryptPasswordConn); empty for an empty password. Throws EngineError.
QString passwordVerifier(Connection &conn, const QString &role, const QString &password);

// Drops every role of the installation in `database` (after the database itself is
// gone). Throws EngineError.
void dropAccessRoles(Connection &admin, const QString &database);

} // namespace caselore::pg
