#pragma once

#include "engine_kind.h"

#include <QString>

namespace caselore {

// Where the server engine's database is. Each field of ServerConnectionKeys becomes one
// libpq connection keyword; empty ones are left to libpq's own defaults. The password of
// the accounts CASELORE.INI names is libpq's to read from PGPASSFILE or ~/.pgpass.
struct ServerConnection {
    QString host; // host name or the folder of the server's socket
    QString port;
    QString database;
    QString user;
    QString sslMode;
    QString sslRootCert;
    QString sslCert;
    QString sslKey;
    QString connectTimeout;
    // Kept in memory only, never in CASELORE.INI: the signed-in employee's password on
    // his own connections (libpq's password keyword).
    QString password;
    // The administrative account maintenance connects as (CASELORE.INI AdminUser);
    // empty: the one of User.
    QString adminUser;
};

// Each connection field under its CASELORE.INI key (section [PostgreSQL]), its libpq
// keyword and libpq's environment variable.
struct ServerConnectionKey {
    const char *iniKey;
    const char *keyword;
    const char *environment;
    QString ServerConnection::*field;
};
inline constexpr ServerConnectionKey ServerConnectionKeys[] = {
    {"Host", "host", "PGHOST", &ServerConnection::host},
    {"Port", "port", "PGPORT", &ServerConnection::port},
    {"Database", "dbname", "PGDATABASE", &ServerConnection::database},
    {"User", "user", "PGUSER", &ServerConnection::user},
    {"SslMode", "sslmode", "PGSSLMODE", &ServerConnection::sslMode},
    {"SslRootCert", "sslrootcert", "PGSSLROOTCERT", &ServerConnection::sslRootCert},
    {"SslCert", "sslcert", "PGSSLCERT", &ServerConnection::sslCert},
    {"SslKey", "sslkey", "PGSSLKEY", &ServerConnection::sslKey},
    {"ConnectTimeout", "connect_timeout", "PGCONNECT_TIMEOUT", &ServerConnection::connectTimeout},
};

} // namespace caselore
