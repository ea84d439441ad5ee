#pragma once

#include "data/engine.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace caselore::pg {

// One libpq connection to the server database, working in one schema (the schema a
// database file name stands for). Statements are prepared once per text and kept.
class Connection {
public:
    // Connects with the keywords of `server` (never pasted into a string) and sets
    // search_path to `schema`. Throws 3043 when the server cannot be reached.
    Connection(const ServerConnection &server, const QString &schema, int lockTimeoutMs);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    PGconn *handle() const { return m_conn; }
    // Whether the server has gone away (a restart, a network break, a terminated session).
    bool lost() const;
    // Connects again after the connection was lost: a new server session with this
    // connection's settings, and no prepared statements. Throws 3043 when the server
    // cannot be reached.
    void reconnect();
    QString schema() const { return m_schema; }

    // Runs a statement without parameters or rows (BEGIN, SET, DDL of our own).
    // Throws EngineError.
    void exec(const QString &sql);
    // The first value of a one-row statement without parameters, read as true/false.
    bool queryBool(const QString &sql);

    struct Prepared {
        QByteArray name;
        int parameters = 0;
        int columns = 0;
        QStringList columnNames;
    };
    // The statement for a server text, prepared on first use. Parameters go as text of
    // no stated type so the server infers them; where it cannot (a bare `$1 IS NULL`)
    // the statement is prepared with the types of `values`. Throws EngineError.
    const Prepared &prepare(const QString &sql, int parameters, const QVariantList &values);
    // Runs a prepared statement; the caller owns the result. Throws EngineError.
    PGresult *run(const Prepared &statement, const QVariantList &values, const QString &context);
    // Forgets every prepared statement (after a change of tables).
    void forgetStatements();

    bool schemaExists(const QString &schema);
    // The columns of a table without its key, lower case, in table order; empty when
    // there is no such table. `schema` empty: this connection's own. Kept until
    // forgetStatements().
    QStringList columns(const QString &schema, const QString &table);

private:
    void setUpSession();

    PGconn *m_conn = nullptr;
    QString m_schema;
    int m_lockTimeoutMs = 0;
    QHash<QString, Prepared> m_prepared;
    QHash<QString, QStringList> m_columns;
    int m_nextName = 0;
};

// The keywords of a libpq connection string ("host=... port=... dbname=... user=...")
// as the CASELORE.INI keys hold them. Throws 3028 for a string libpq cannot read, or
// one that names a password (passwords belong in ~/.pgpass).
ServerConnection parseConnectionString(const QString &conninfo);

// A schema name for a database file: its base name, lower case, letters, digits and _.
QString schemaForFile(const QString &fileName);

// Converts one value of a result into the kinds the SQLite path gives.
QVariant resultValue(const PGresult *result, int row, int column);

// Throws the engine error for a failed result (or a lost connection).
[[noreturn]] void throwResult(PGresult *result, PGconn *conn, const QString &context);

// Advisory lock keys, per schema as SQLite's locks are per file: the one write
// transaction at a time (WriteClass), and the workstations' presence (PresenceClass).
inline constexpr int WriteClass = 0x43534c57;
inline constexpr int PresenceClass = 0x43534c50;
inline constexpr int MaintenanceClass = 0x43534c4d; // one maintenance pass at a time
int schemaKey(const QString &schema);

} // namespace caselore::pg
