#pragma once

#include "data/engine.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace caselore::pg {

// One libpq connection to the server database, working in one schema (the schema a
// database file name stands for). Statements are prepared once per text and kept.
class Connection {
public:
    struct ResultFree {
        void operator()(PGresult *r) const;
    };
    using Result = std::unique_ptr<PGresult, ResultFree>;

    // Connects with the keywords of `server` (never pasted into a string; TLS as
    // sslModeFor() says) and sets search_path to `schema`. Throws 3043 when the server
    // cannot be reached, 3028 when it refused the password or the TLS settings are unsafe.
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
    // Commits the transaction. Throws EngineError when the server did not: a transaction
    // a failed statement left in error is rolled back by COMMIT without an error of its own.
    void commit();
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
    // the statement is prepared with the types of `values`. `guarded` (inside a
    // transaction): a failure leaves the transaction as it was. Throws EngineError.
    const Prepared &prepare(const QString &sql, int parameters, const QVariantList &values, bool guarded = false);
    // The statement when it is prepared already on this session, else null.
    const Prepared *preparedFor(const QString &sql) const;
    // Runs a prepared statement; the caller owns the result. `guarded` (inside a
    // transaction): under a savepoint of its own, so that its failure leaves the
    // transaction as it was, as on SQLite. The savepoint, the statement and the release
    // go to the server together in one round trip. Throws EngineError.
    PGresult *run(const Prepared &statement, const QVariantList &values, const QString &context, bool guarded = false);
    // Forgets every prepared statement (after a change of tables).
    void forgetStatements();

    bool schemaExists(const QString &schema);
    // The columns of a table without its key, lower case, in table order; empty when
    // there is no such table. `schema` empty: this connection's own. Kept until
    // forgetStatements().
    QStringList columns(const QString &schema, const QString &table);

private:
    void setUpSession();
    // Sends what `queue` puts in the pipeline with one sync and reads one result per
    // request, in order (a request the server skipped after a failure gives
    // PGRES_PIPELINE_ABORTED, one never answered a null result): one round trip.
    std::vector<Result> pipeline(int requests, const std::function<bool()> &queue, const QString &context);
    // After a guarded request failed: back to the state before it.
    void rollBackStatement();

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

// Whether libpq reaches `host` over TCP (not a Unix socket's folder).
bool isTcpHost(const QString &host);
// The sslmode a connection to `server` uses: verify-full for a TCP host without one,
// the given one otherwise. Throws 3028 for a TCP host with a mode that lets the
// connection fall back to plain text (allow, prefer): only SslMode=disable says so.
QString sslModeFor(const ServerConnection &server);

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
