#pragma once

#include <QString>

namespace caselore {

// The database engine a working directory names in CASELORE.INI.
enum class Engine { SQLite, PostgreSQL };

// Where the server engine's database is. Each field becomes one libpq connection
// keyword; empty ones are left to libpq's own defaults. There is no password: libpq
// reads it from PGPASSFILE or ~/.pgpass.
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
};

// Each connection field under its CASELORE.INI key (section [PostgreSQL]) and its
// libpq keyword.
struct ServerConnectionKey {
    const char *iniKey;
    const char *keyword;
    QString ServerConnection::*field;
};
inline constexpr ServerConnectionKey ServerConnectionKeys[] = {
    {"Host", "host", &ServerConnection::host},
    {"Port", "port", &ServerConnection::port},
    {"Database", "dbname", &ServerConnection::database},
    {"User", "user", &ServerConnection::user},
    {"SslMode", "sslmode", &ServerConnection::sslMode},
    {"SslRootCert", "sslrootcert", &ServerConnection::sslRootCert},
    {"SslCert", "sslcert", &ServerConnection::sslCert},
    {"SslKey", "sslkey", &ServerConnection::sslKey},
    {"ConnectTimeout", "connect_timeout", &ServerConnection::connectTimeout},
};

} // namespace caselore
