#pragma once

#include "engine.h"
#include "engine_error.h"
#include "schema.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace caselore {

namespace pg {
class Connection;
struct Run;
} // namespace pg

class Database;
class Table;
class RecordSet;
class QueryDef;
class PresenceLock;

enum class RecordSetType { Dynaset, Snapshot };

struct OpenOptions {
    int busyTimeoutMs = 5000;
    // Hold a shared presence lock while open; opening fails with 3000 while
    // maintenance holds it exclusively. Only the archive file goes without.
    bool presence = true;
    // Reads only: nothing in the file or beside it is written.
    bool readOnly = false;
    // The server engine: each file name stands for a schema of one server database.
    Engine engine = Engine::SQLite;
    ServerConnection server;
    // Set when the engine settings are unusable (a password in CASELORE.INI): opening
    // then fails with 3028 and this text.
    QString configurationError;
};

// Where a record set's keys come from when an index finds the candidate rows: the
// keys are `key` FROM `from` WHERE `where` AND the set's own condition, in key order.
struct KeyCandidates {
    QString from;
    QString key;
    QString where;
    QVariantList params;
    // The index only counts the set: its batches of keys are read from the table in key
    // order under the set's own condition, which then must hold every condition.
    bool countOnly = false;
};

// A keyset-driven record set over one table, described piece by piece.
struct RecordSetQuery {
    QString table;   // base table of an updatable set
    QString columns; // "*" or a column list
    QString where;   // condition without WHERE, may be empty
    QString orderBy; // ordering without ORDER BY, may be empty
    QVariantList params;
    std::optional<KeyCandidates> candidates;
};

// Field and index information of one table, as the cursors need it.
struct TableInfo {
    QString name;
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
    const FieldDef *field(const QString &name) const;
    const IndexDef *index(const QString &name) const;
};

// A prepared statement taken from a connection's cache; reset (releasing any read
// lock) when the guard goes out of scope.
class Statement {
public:
    Statement(Database *owner, sqlite3_stmt *stmt, bool cached, const QString &sql);
    Statement(Database *owner, std::unique_ptr<pg::Run> run);
    Statement(Statement &&other) noexcept;
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement &operator=(Statement &&) = delete;

    void bind(int index, const QVariant &value);
    void bindAll(const QVariantList &values);
    bool step(); // true while a row is available; throws EngineError
    int columnCount() const;
    QString columnName(int i) const;
    QVariant column(int i) const;
    qint64 columnInt64(int i) const;

private:
    void preparePg() const;

    Database *m_owner;
    sqlite3_stmt *m_stmt;
    bool m_cached;
    QString m_sql;
    pg::Run *m_pg = nullptr; // the server engine's statement, owned
};

// One connection to a database file.
class Database {
public:
    // Opens an existing file. Throws 3005 (missing), 3049 (corrupt), 3000 (held
    // exclusively by maintenance elsewhere), 75 (its lock file cannot be made or opened).
    explicit Database(const QString &fileName, const OpenOptions &options = {});
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Creates a new empty database file. Throws 3204 when it exists already.
    static std::unique_ptr<Database> create(const QString &fileName, const OpenOptions &options = {});

    QString fileName() const { return m_fileName; }
    QString directory() const;
    sqlite3 *handle() const { return m_db; } // null on the server engine
    Engine engine() const { return m_options.engine; }
    // The server engine's schema for this file (empty on SQLite).
    QString serverSchema() const;
    pg::Connection *serverConnection() const { return m_pg.get(); }

    // Runs an action statement (the cross-file IN '<file>' and SELECT ... INTO forms
    // included). Throws EngineError; 3024 when a named file does not exist.
    void execute(const QString &sql, const QVariantList &params = {});
    int rowsAffected() const;
    qint64 lastInsertRowId() const;

    // Reads all rows of a small query at once. Throws EngineError.
    std::vector<QVariantList> query(const QString &sql, const QVariantList &params = {});
    QVariant scalar(const QString &sql, const QVariantList &params = {});

    // A table cursor. Throws 3011 when the table does not exist.
    std::unique_ptr<Table> openTable(const QString &name);
    // A record set from SQL text, a stored query name or a table name.
    // Updatable when it reads one table, a snapshot otherwise.
    // Throws 3011 (unknown name), 3067 (stored query without statement), engine errors.
    std::unique_ptr<RecordSet> openRecordSet(const QString &sqlOrName, const QVariantList &params = {},
                                             RecordSetType type = RecordSetType::Dynaset);

    // A keyset-driven set described piece by piece (for statements built by the program).
    std::unique_ptr<RecordSet> openRecordSet(const RecordSetQuery &query);

    // Stored queries: created empty, given a statement later.
    QueryDef createQueryDef(const QString &name); // throws 3012 when it exists
    QueryDef queryDef(const QString &name);       // throws 3011 when missing
    bool queryExists(const QString &name);

    bool tableExists(const QString &name);
    std::shared_ptr<const TableInfo> tableInfo(const QString &table); // throws 3011
    void invalidateCatalogue();

    // Statement cache: the guard resets the statement when it goes away.
    Statement prepare(const QString &sql, bool cache = true);
    void release(sqlite3_stmt *stmt, bool cached);

    // Transactions nest through savepoints.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_transactionDepth > 0; }

private:
    Database(const QString &fileName, const OpenOptions &options, bool create);
    void openConnection(bool create);
    void openServerConnection(bool create);
    // This workstation's part of a server session: read-only when asked, and the shared
    // presence lock (3000 while maintenance holds it).
    void startServerSession();
    // Outside a transaction, connects to the server again when the connection was lost;
    // true when it did. Throws 3043 when the server is still out of reach.
    bool reconnectIfLost();
    void executeServer(const QString &sql, const QVariantList &params);
    std::shared_ptr<const TableInfo> serverTableInfo(const QString &table);
    void execRaw(const char *sqliteSql, const QString &serverSql);
    void executeTranslated(const QString &sql, const QVariantList &params);
    QString resolveSql(const QString &sqlOrName, bool *isTableName, QString *tableName);
    QString attachedSchema(const QString &file); // attaches on first use; throws 3024
    // Lets go of the files cross-file statements attached, after each such statement
    // outside a transaction and when a transaction ends.
    void detachAll();

    QString m_fileName;
    OpenOptions m_options;
    sqlite3 *m_db = nullptr;
    std::unique_ptr<PresenceLock> m_presence;
    QHash<QString, sqlite3_stmt *> m_cache;
    QSet<sqlite3_stmt *> m_inUse;
    QHash<QString, std::shared_ptr<const TableInfo>> m_tableInfo;
    QHash<QString, QString> m_attached; // absolute file -> schema name
    std::chrono::steady_clock::time_point m_busySince;
    static int busyWait(void *self, int count);
    int m_transactionDepth = 0;
    // The server engine
    std::unique_ptr<pg::Connection> m_pg;
    QHash<QString, std::pair<QString, int>> m_translated; // program text -> server text, parameters
    int m_serverChanges = 0;
    bool m_serverSessionIncomplete = false; // reconnected without the presence lock yet
    qint64 m_serverLastRowId = 0;
    friend class Statement;
};

// Rolls back unless commit() was called.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();

private:
    Database &m_db;
    bool m_done = false;
};

// A named stored query in the database's catalogue.
class QueryDef {
public:
    QueryDef(Database &db, QString name) : m_db(&db), m_name(std::move(name)) {}
    QString name() const { return m_name; }
    QString sql() const;          // empty when none given yet
    void setSql(const QString &sql);

private:
    Database *m_db;
    QString m_name;
};

// Quotes a text as an SQL literal with apostrophes doubled.
QString sqlQuote(const QString &text);
// Quotes an identifier in brackets (for names with blanks).
QString sqlName(const QString &name);

} // namespace caselore
