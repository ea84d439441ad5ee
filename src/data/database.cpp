/*
 * Runs SQL texts either on an SQLite file or on a schema of a PostgreSQL server, and a set m_pg
 * selects the server branch. prepare() hands out a Statement to be bound, stepped and read; its
 * destructor gives an SQLite handle back through release(), so a Statement must not outlive its
 * Database. execute() adds what a statement needs when it names another file or changes the
 * schema, and invalidateCatalogue() drops the table descriptions cached by tableInfo(). begin(),
 * commit() and rollback() share a depth counter: depth 0 starts a real transaction, deeper levels
 * are savepoints. The same counter decides whether a lost connection may be made again and when
 * attached files are let go.
 */
#include "database.h"

#include "cursor.h"
#include "files.h"
#include "data/postgres/connection.h"
#include "data/postgres/dialect.h"
#include "data/postgres/functions.h"
#include "data/postgres/presence_lock.h"
#include "data/presence_lock.h"
#include "data/sqlite/functions.h"
#include "data/sqlite/io_errors.h"
#include "sql_text.h"
#include "values.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace caselore {

namespace {

// A failed open can leave no handle at all, which gives an empty text here. The message is copied
// because SQLite reuses its buffer at the next call on the handle.
QString lastMessage(sqlite3 *db)
{
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
}

// True only when the word stands at position 0 once the blanks in front are trimmed; the same word
// further on in the text does not count.
bool startsWithWord(const QString &sql, const char *word)
{
    return sqltext::findTopLevel(sql.trimmed(), QString::fromLatin1(word)) == 0;
}

} // namespace

namespace pg {

// A server statement: prepared when first needed (its parameters' values known by
// then), run at the first step; its rows are read at once, so nothing stays open.
struct Run {
    QString sql; // the server's text
    int parameters = 0;
    QVariantList values;
    std::optional<Connection::Prepared> prepared;
    // Null until the statement has run, and step() relies on that to run it just once. Owned here
    // and freed by the destructor.
    PGresult *result = nullptr;
    // Stands before the first row because step() increments it before comparing: with rows = 2 the
    // steps see 0 and 1, then 2, which ends the reading.
    int row = -1;
    int rows = 0;
    ~Run()
    {
        if (result)
            PQclear(result);
    }
};

} // namespace pg

// ---------------------------------------------------------------- TableInfo

const FieldDef *TableInfo::field(const QString &fieldName) const
{
    // The pointer returned points into `fields`, so a caller must keep this TableInfo alive for as
    // long as it uses the pointer.
    for (const FieldDef &f : fields)
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

const IndexDef *TableInfo::index(const QString &indexName) const
{
    // An unknown name gives null rather than an error, so the caller chooses which error to raise.
    for (const IndexDef &i : indexes)
        if (i.name.compare(indexName, Qt::CaseInsensitive) == 0)
            return &i;
    return nullptr;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Database *owner, sqlite3_stmt *stmt, bool cached, const QString &sql)
    : m_owner(owner), m_stmt(stmt), m_cached(cached), m_sql(sql)
{
}

// The text has to be copied before release() empties the pointer. Members are initialised in the
// order of their declaration, so m_sql must stay declared ahead of m_pg. From here on the
// Statement owns the run.
Statement::Statement(Database *owner, std::unique_ptr<pg::Run> run)
    : m_owner(owner), m_stmt(nullptr), m_cached(false), m_sql(run->sql), m_pg(run.release())
{
}

Statement::Statement(Statement &&other) noexcept
    : m_owner(other.m_owner), m_stmt(other.m_stmt), m_cached(other.m_cached), m_sql(std::move(other.m_sql)),
      m_pg(other.m_pg)
{
    // Both pointers are cleared so that the destructor of the moved-from object neither releases
    // the handle nor deletes the run a second time.
    other.m_stmt = nullptr;
    other.m_pg = nullptr;
}

Statement::~Statement()
{
    // A cached handle returns to the cache for the next user of the same text; any other is
    // finalised.
    if (m_stmt)
        m_owner->release(m_stmt, m_cached);
    delete m_pg;
}

// Does nothing once the run is prepared. It is const because columnCount() and columnName() call
// it too: the server knows the columns only after preparing. step() resets `prepared` after a
// reconnect, which makes the next call prepare again.
void Statement::preparePg() const
{
    if (m_pg->prepared)
        return;
    // Inside a transaction a failed statement must not end the transaction, as it does
    // not on SQLite: each step that can fail on the server is guarded by a savepoint.
    m_pg->prepared = m_owner->m_pg->prepare(m_pg->sql, m_pg->parameters, m_pg->values, m_owner->inTransaction());
}

// Indexes count from 1, as in SQLite. On SQLite the value goes to the handle at once and a failure
// is thrown here; on the server it is only stored until the statement is prepared and run.
void Statement::bind(int index, const QVariant &value)
{
    if (m_pg) {
        // Parameters may be bound in any order: binding index 3 on an empty list makes three
        // entries, of which the first two stay null until they are bound.
        if (m_pg->values.size() < index)
            m_pg->values.resize(index);
        m_pg->values[index - 1] = value;
        return;
    }
    int rc = SQLITE_OK;
    switch (bindKind(value)) {
    case BindKind::Null:
        rc = sqlite3_bind_null(m_stmt, index);
        break;
    case BindKind::Bool:
        rc = sqlite3_bind_int(m_stmt, index, value.toBool() ? 1 : 0);
        break;
    case BindKind::Integer:
        rc = sqlite3_bind_int64(m_stmt, index, value.toLongLong());
        break;
    case BindKind::Real:
        rc = sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case BindKind::Bytes: {
        // SQLITE_TRANSIENT makes SQLite take its own copy during the call, which it needs because
        // the local array is gone before the statement is stepped.
        const QByteArray bytes = value.toByteArray();
        rc = sqlite3_bind_blob(m_stmt, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case BindKind::Date:
        // Dates are stored as ISO text, so 5 March 2024 becomes 2024-03-05 and text order is also
        // date order. The temporary lives until the call returns, by which time SQLite has its
        // copy.
        rc = sqlite3_bind_text(m_stmt, index, value.toDate().toString(Qt::ISODate).toUtf8().constData(), -1,
                               SQLITE_TRANSIENT);
        break;
    case BindKind::Text: {
        // The length is passed explicitly, so text that contains a zero character is bound whole.
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text(m_stmt, index, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        throwSqlite(rc, lastMessage(sqlite3_db_handle(m_stmt)), m_sql);
}

// Entry i of the list goes to parameter i + 1. Parameters beyond the end of the list are left as
// they were.
void Statement::bindAll(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i + 1, values[i]);
}

// Returns true while there is a row to read and false at the end; failures are thrown. On the
// server the first call runs the whole statement and later calls only walk through the rows
// already held.
bool Statement::step()
{
    if (m_pg) {
        if (!m_pg->result) {
            pg::Connection &conn = *m_owner->m_pg;
            const auto runIt = [&] {
                preparePg();
                m_pg->result = conn.run(*m_pg->prepared, m_pg->values, m_sql, m_owner->inTransaction());
            };
            // A prepared statement belongs to the session that made it, so after a reconnect it
            // has to be prepared anew before it can run.
            if (m_owner->reconnectIfLost())
                m_pg->prepared.reset();
            try {
                runIt();
            } catch (const EngineError &e) {
                // Inside a transaction the earlier steps went with the connection, so repeating
                // just this one would save half the work. An error on a live connection is an
                // ordinary one. Both go to the caller.
                if (m_owner->inTransaction() || !conn.lost())
                    throw;
                // The connection went while this statement ran. A read is asked again on a
                // new one; a write may or may not have reached the server, so it is not
                // repeated unasked: the user's next try finds the saved row and says so.
                const bool read = m_sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive);
                // When the reconnect fails as well, the error thrown carries the second number and
                // both texts, so the first cause is not lost.
                try {
                    m_owner->reconnectIfLost();
                } catch (const EngineError &again) {
                    throw EngineError(again.number(), e.context() + QStringLiteral("; ") + again.context());
                }
                m_pg->prepared.reset();
                // Only a text that begins with SELECT counts as a read; one that begins with WITH,
                // for example, is reported to the caller instead of being run again.
                if (!read)
                    throw EngineError(e.number(), e.context()
                                                      + QStringLiteral(" (the connection to the server was lost and "
                                                                       "has been made again: try once more)"));
                runIt();
            }
            // Zero for a statement that returns no rows, so the first step() already gives false.
            m_pg->rows = PQntuples(m_pg->result);
            // The server gives an empty text for statements without a count, and that converts to
            // 0.
            m_owner->m_serverChanges = QByteArray(PQcmdTuples(m_pg->result)).toInt();
        }
        return ++m_pg->row < m_pg->rows;
    }
    // Cleared just before the step, so that an errno read after a failure belongs to this step and
    // not to an earlier one.
    sqliteio::resetFailedErrno();
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Code, message and errno are collected before the reset, which is itself another call on the
    // handle. The reset ends the failed run, so the statement holds no lock while the error
    // travels up.
    const int ext = sqlite3_extended_errcode(sqlite3_db_handle(m_stmt));
    const QString msg = lastMessage(sqlite3_db_handle(m_stmt));
    const int systemErrno = sqliteio::failedErrno();
    sqlite3_reset(m_stmt);
    throwSqlite(ext ? ext : rc, msg, m_sql, systemErrno);
}

int Statement::columnCount() const
{
    // Preparing uses the values bound so far, so on the server the parameters should be bound
    // before the columns are asked for, as query() does.
    if (m_pg) {
        preparePg();
        return m_pg->prepared->columns;
    }
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int i) const
{
    if (m_pg) {
        preparePg();
        return m_pg->prepared->columnNames.value(i);
    }
    return QString::fromUtf8(sqlite3_column_name(m_stmt, i));
}

// Call it only after step() has returned true. On SQLite the type follows the value stored in this
// row, not the declared column type, so two rows may give different types for one column. NULL
// gives an invalid QVariant.
QVariant Statement::column(int i) const
{
    if (m_pg)
        return pg::resultValue(m_pg->result, m_pg->row, i);
    switch (sqlite3_column_type(m_stmt, i)) {
    case SQLITE_INTEGER:
        return static_cast<qlonglong>(sqlite3_column_int64(m_stmt, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, i);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i)),
                                 sqlite3_column_bytes(m_stmt, i));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_stmt, i)), sqlite3_column_bytes(m_stmt, i));
    default:
        return QVariant();
    }
}

// NULL reads as 0 on both engines: SQLite converts it so, and the server's result gives an empty
// text, which converts to 0.
qint64 Statement::columnInt64(int i) const
{
    if (m_pg)
        return QByteArray(PQgetvalue(m_pg->result, m_pg->row, i)).toLongLong();
    return sqlite3_column_int64(m_stmt, i);
}

// ---------------------------------------------------------------- Database

int Database::busyWait(void *self, int count)
{
    // Polls in short steps until the timeout: SQLite's own busy timeout backs off to
    // 100 ms sleeps, so a workstation among several busy writers can wait seconds
    // for a lock that was free most of that time.
    auto *db = static_cast<Database *>(self);
    // The steady clock does not jump when the system time is set, so a wait can neither end early
    // nor hang because of that.
    const auto now = std::chrono::steady_clock::now();
    // SQLite counts the calls for one lock from 0, so a count of 0 marks a new wait and restarts
    // the clock.
    if (count == 0)
        db->m_busySince = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - db->m_busySince).count();
    // Returning 0 makes SQLite give up and report the database as busy; returning 1 makes it try
    // the lock again.
    if (waited >= db->m_options.busyTimeoutMs)
        return 0;
    // The first 20 sleeps last 0.5 ms, about 10 ms together, so a briefly held lock is taken
    // almost at once. After that each sleep lasts 2 ms, which spares the processor during a longer
    // wait.
    std::this_thread::sleep_for(std::chrono::microseconds(count < 20 ? 500 : 2000));
    return 1;
}

Database::Database(const QString &fileName, const OpenOptions &options) : Database(fileName, options, false) {}

// The path is made absolute once, so a later change of the working directory affects neither
// directory() nor the search for other files beside this one.
Database::Database(const QString &fileName, const OpenOptions &options, bool create)
    : m_fileName(QFileInfo(fileName).absoluteFilePath()), m_options(options)
{
    openConnection(create);
}

std::unique_ptr<Database> Database::create(const QString &fileName, const OpenOptions &options)
{
    return std::unique_ptr<Database>(new Database(fileName, options, true));
}

// The order matters: the existence checks come first, then the presence lock, then the open, and
// last a first read that shows whether the file is a database. A throw leaves no open SQLite
// handle behind.
void Database::openConnection(bool create)
{
    if (m_options.engine == Engine::PostgreSQL) {
        openServerConnection(create);
        return;
    }
    if (!m_options.configurationError.isEmpty())
        throw EngineError(err::SystemDatabase, m_options.configurationError);
    // Opening an existing file and creating one over it are told apart here, so the caller gets a
    // precise error and create() never takes over a file that is already there.
    const bool exists = QFileInfo::exists(m_fileName);
    if (create && exists)
        throw EngineError(err::AlreadyExists, m_fileName);
    if (!create && !exists)
        throw EngineError(err::InvalidDatabaseName, m_fileName);
    if (!create && !QFileInfo(m_fileName).isFile())
        throw EngineError(err::InvalidDatabaseName, m_fileName);
    // Taken before the file is opened, so that maintenance cannot start between the open and the
    // lock. The member keeps the lock for the life of this object.
    if (m_options.presence) {
        m_presence = std::make_unique<PresenceLock>();
        if (!m_presence->tryLock(m_fileName, PresenceLock::Mode::Shared)) {
            // Held by maintenance: wait and try again. A lock file that cannot be made or
            // opened at all will not come right by waiting.
            if (m_presence->failureReason() == PresenceLock::heldElsewhereReason())
                throw EngineError(err::Reserved, m_fileName + QStringLiteral(": ") + m_presence->failureReason());
            throw EngineError(err::FileAccess, m_presence->failureReason());
        }
    }
    // Creating overrides readOnly, since a new file has to be written. NOMUTEX means SQLite does
    // not serialise calls, so only one thread may use the connection at a time. The URI flag is
    // also what lets attachedSchema() attach with "?mode=rw".
    const int flags = (m_options.readOnly && !create ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE)
        | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    int rc = sqlite3_open_v2(QFile::encodeName(m_fileName).constData(), &m_db, flags, sqliteio::vfsName());
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when the open fails. Its message must be read
        // before the handle is closed, and it must be closed here, because the destructor does not
        // run when a constructor throws.
        const QString msg = lastMessage(m_db);
        sqlite3_close(m_db);
        m_db = nullptr;
        throwSqlite(rc, msg, m_fileName);
    }
    // The busy handler has to be in place before the first statement, so that even the schema read
    // below waits for a lock instead of failing at once.
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, &Database::busyWait, this);
    registerSqlFunctions(m_db);
    // Reading the schema fails at once on a file that is not a database.
    char *errmsg = nullptr;
    sqliteio::resetFailedErrno();
    // The journal mode is set only on a writable connection, because changing it may have to write
    // to the file.
    rc = sqlite3_exec(m_db,
                      m_options.readOnly ? "SELECT count(*) FROM sqlite_master;"
                                         : "PRAGMA journal_mode=DELETE; SELECT count(*) FROM sqlite_master;",
                      nullptr, nullptr, &errmsg);
    if (rc != SQLITE_OK) {
        const QString msg = errmsg ? QString::fromUtf8(errmsg) : lastMessage(m_db);
        sqlite3_free(errmsg);
        const int ext = sqlite3_extended_errcode(m_db);
        const int systemErrno = sqliteio::failedErrno();
        sqlite3_close(m_db);
        m_db = nullptr;
        throwSqlite(ext, msg, m_fileName, systemErrno);
    }
}

// The schema name is derived from the file name, and the same existence rules apply as for a file:
// create refuses a schema that exists, open refuses one that does not.
void Database::openServerConnection(bool create)
{
    if (!m_options.configurationError.isEmpty())
        throw EngineError(err::SystemDatabase, m_options.configurationError);
    const QString schema = pg::schemaForFile(m_fileName);
    m_pg = std::make_unique<pg::Connection>(m_options.server, schema, m_options.busyTimeoutMs);
    const bool exists = m_pg->schemaExists(schema);
    if (create && exists)
        throw EngineError(err::AlreadyExists, m_fileName);
    if (!create && !exists)
        throw EngineError(err::InvalidDatabaseName, m_fileName);
    if (create)
        pg::createSchemaWithFunctions(*m_pg, schema);
    // Comes after the schema is created, because a read-only session would refuse to create it.
    startServerSession();
}

// The read-only setting and the presence lock belong to the server session, so this runs after the
// first connect and again after each reconnect.
void Database::startServerSession()
{
    if (m_options.readOnly)
        m_pg->exec(QStringLiteral("SET default_transaction_read_only = on"));
    if (m_options.presence) {
        // Held shared for as long as the session lives; maintenance takes it exclusively.
        if (!pg::tryPresenceLock(*m_pg, PresenceLock::Mode::Shared))
            throw EngineError(err::Reserved, m_fileName + QStringLiteral(": ") + PresenceLock::heldElsewhereReason());
    }
}

// Returns true only when a new session was made, which tells the caller that its prepared
// statements are void. Inside a transaction it does nothing, so the loss shows as an error rather
// than as work silently missing.
bool Database::reconnectIfLost()
{
    if (!m_pg || m_transactionDepth > 0 || (!m_serverSessionIncomplete && !m_pg->lost()))
        return false;
    // A server restart or a network break ends the session, and with it the presence
    // lock: the workstation is not protected from maintenance until it holds it again.
    m_serverSessionIncomplete = true;
    m_pg->reconnect();
    startServerSession();
    // Cleared last: if the reconnect or the session start throws, the flag stays set, and the next
    // call tries again even when the connection itself is alive but lacks its lock or settings.
    m_serverSessionIncomplete = false;
    return true;
}

QString Database::serverSchema() const
{
    return m_pg ? m_pg->schema() : QString();
}

// Callers that hold a shared TableInfo keep the old description. On the server the translated
// texts go too, since translating looks up the columns. Cached SQLite statements can stay, because
// SQLite prepares them again by itself after a schema change.
void Database::invalidateCatalogue()
{
    m_tableInfo.clear();
    if (m_pg) {
        m_translated.clear();
        m_pg->forgetStatements();
    }
}

// Reports no failure, so rollback() can use it while another error is on its way. Unlike
// prepare(), both calls accept several statements in one text, which the savepoint rollback needs.
void Database::execRaw(const char *sqliteSql, const QString &serverSql)
{
    if (m_pg)
        PQclear(PQexec(m_pg->handle(), serverSql.toUtf8().constData()));
    else
        sqlite3_exec(m_db, sqliteSql, nullptr, nullptr, nullptr);
}

Database::~Database()
{
    // Cached statements are finalised before the connection closes. A transaction still open is
    // then rolled back, so unfinished work is not saved.
    for (sqlite3_stmt *stmt : std::as_const(m_cache))
        sqlite3_finalize(stmt);
    m_cache.clear();
    if (m_db) {
        if (m_transactionDepth > 0)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
}

QString Database::directory() const
{
    return QFileInfo(m_fileName).absolutePath();
}

Statement Database::prepare(const QString &sql, bool cache)
{
    if (m_pg) {
        // The translation is kept under the original text, so a repeated statement is translated
        // once until the catalogue is invalidated.
        auto it = m_translated.constFind(sql);
        if (it == m_translated.constEnd()) {
            const pg::Translated t = pg::translate(sql, m_pg->schema(), [this](const QString &schema, const QString &table) {
                return m_pg->columns(schema, table);
            });
            if (m_translated.size() >= 1000) // as bounded as the server's prepared statements
                m_translated.clear();
            it = m_translated.insert(sql, {t.sql, t.parameterCount});
        }
        // Each call gets its own run, so two statements with the same text can be read side by
        // side. Nothing is sent to the server yet: an error in the statement shows at the first
        // step or when the columns are asked for.
        auto run = std::make_unique<pg::Run>();
        run->sql = it->first;
        run->parameters = it->second;
        return Statement(this, std::move(run));
    }
    if (cache) {
        auto it = m_cache.constFind(sql);
        // A cached handle has only one position and one set of values, so it is shared only when
        // nobody is using it.
        if (it != m_cache.constEnd() && !m_inUse.contains(*it)) {
            m_inUse.insert(*it);
            return Statement(this, *it, true, sql);
        }
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), static_cast<int>(utf8.size()),
                                      cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
    if (rc != SQLITE_OK)
        throwSqlite(sqlite3_extended_errcode(m_db), lastMessage(m_db), sql);
    // SQLite returns success without a statement for a text that holds only blanks or comments.
    if (!stmt)
        throw EngineError(err::SyntaxError, QStringLiteral("empty statement"));
    // The tail is what follows the first statement. "SELECT 1; " leaves only a blank and is
    // accepted, while "SELECT 1; SELECT 2" is refused and the handle already made is finalised.
    if (tail && QByteArray(tail).trimmed().size() > 0) {
        sqlite3_finalize(stmt);
        throw EngineError(err::SyntaxError, QStringLiteral("only one statement may be run: %1").arg(sql));
    }
    // When the text is cached but its handle is in use, as in a query nested in a loop over the
    // same query, this second handle stays out of the cache and is finalised after use.
    const bool cacheIt = cache && !m_cache.contains(sql);
    if (cacheIt) {
        m_cache.insert(sql, stmt);
        m_inUse.insert(stmt);
    }
    return Statement(this, stmt, cacheIt, sql);
}

void Database::release(sqlite3_stmt *stmt, bool cached)
{
    if (cached) {
        // The reset ends the read and the lock that goes with it. Clearing the bindings keeps this
        // user's values from reaching the next one, for whom unbound parameters are NULL. Only
        // then is the handle marked free.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        m_inUse.remove(stmt);
    } else {
        sqlite3_finalize(stmt);
    }
}

// Returns the schema name under which the other file can be used, attaching it on first need.
// Files are known by their absolute path, so two spellings of one relative path do not attach it
// twice.
QString Database::attachedSchema(const QString &file)
{
    const QString path = resolveInDirectory(directory(), file);
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw EngineError(err::FileMissing, file);
    const QString key = QFileInfo(path).absoluteFilePath();
    if (auto it = m_attached.constFind(key); it != m_attached.constEnd())
        return *it;
    // Attached once per transaction (or statement) and let go when it ends: detaching
    // is refused inside a transaction, one transaction may write both files, and a
    // file kept attached would be locked by every later transaction of this connection.
    QString schema;
    // Takes the lowest free number: with ext0 and ext1 attached the loop stops at ext2, and with
    // only ext1 left after a detach it stops at ext0.
    for (int n = 0; schema.isEmpty() || std::find(m_attached.cbegin(), m_attached.cend(), schema) != m_attached.cend(); ++n)
        schema = QStringLiteral("ext%1").arg(n);
    Statement attach = prepare(QStringLiteral("ATTACH DATABASE ? AS %1").arg(schema), false);
    // As a URI opened read-write only, so a file that vanished since the check above
    // is reported instead of made anew, empty.
    attach.bind(1, QString::fromUtf8(QUrl::fromLocalFile(key).toEncoded()) + QStringLiteral("?mode=rw"));
    attach.step();
    // Recorded only after the attach succeeded, so detachAll() never meets a name that was not
    // attached.
    m_attached.insert(key, schema);
    return schema;
}

void Database::execute(const QString &sql, const QVariantList &params)
{
    if (m_pg) {
        executeServer(sql, params);
        return;
    }
    // The callback attaches each file as the text is translated, so the schema names in cross.sql
    // exist by the time it runs.
    const sqltext::CrossFile cross =
        sqltext::translateCrossFile(sql, [this](const QString &file) { return attachedSchema(file); });
    // A statement that stays within this file and makes no copy takes the short way and leaves the
    // catalogue alone unless it is DDL.
    if (cross.files.isEmpty() && cross.createdTable.isEmpty()) {
        executeTranslated(sql, params);
        return;
    }
    try {
        executeTranslated(cross.sql, params);
        if (!cross.createdTable.isEmpty() && !cross.sourceTable.isEmpty()) {
            // Keep the field kinds and sizes of the source with the copy.
            executeTranslated(QStringLiteral("CREATE TABLE IF NOT EXISTS main.caselore_fields(table_name TEXT "
                                             "COLLATE NOCASE, field_name TEXT COLLATE NOCASE, kind TEXT, size "
                                             "INTEGER, position INTEGER)"),
                              {});
            try {
                // A counter field becomes a plain long in the copy: a source row (id, counter, 0,
                // 1) is stored for the new table as (id, long, 0, 1).
                executeTranslated(QStringLiteral("INSERT INTO main.caselore_fields SELECT ?, field_name, CASE kind WHEN 'counter' THEN 'long' ELSE kind END, "
                                                 "size, position FROM %1.caselore_fields WHERE table_name = ?")
                                      .arg(cross.sourceSchema),
                                  {cross.createdTable, cross.sourceTable});
            } catch (const EngineError &) {
                // a source without a catalogue: kinds follow the column types
            }
        }
    } catch (...) {
        // The same clearing as after success, since part of the work may have been done. Inside a
        // transaction detachAll() leaves the files attached until commit() or rollback().
        invalidateCatalogue();
        detachAll();
        throw;
    }
    invalidateCatalogue();
    detachAll(); // outside a transaction: nothing keeps the other file
}

void Database::executeServer(const QString &sql, const QVariantList &params)
{
    // Another file is another schema of the same server database: nothing to attach,
    // and one transaction covers both.
    const sqltext::CrossFile cross = sqltext::translateCrossFile(sql, [this](const QString &file) {
        // A name that is not a plain file name and a schema that does not exist give the same
        // error, as a missing file does on SQLite.
        const QString schema = pg::schemaForFile(file);
        if (!isPlainFileName(file) || !m_pg->schemaExists(schema))
            throw EngineError(err::FileMissing, file);
        return schema;
    });
    // A statement that makes a table by copying need not begin with CREATE, so the created table
    // is checked as well.
    const bool ddl = startsWithWord(cross.sql, "CREATE") || startsWithWord(cross.sql, "DROP")
        || startsWithWord(cross.sql, "ALTER") || !cross.createdTable.isEmpty();
    QString text = cross.sql;
    if (startsWithWord(text, "CREATE TABLE"))
        text = pg::withKeyColumn(text);
    // The server has no counterpart to SQLite's last row id, so the insert is made to return it. A
    // text with its own RETURNING is left alone, as a second one would be a syntax error. After an
    // insert of several rows the last one returned counts.
    const bool insert = startsWithWord(text, "INSERT") && sqltext::findTopLevel(text, QStringLiteral("RETURNING")) < 0;
    if (insert)
        text += QStringLiteral(" RETURNING rowid");
    try {
        Statement stmt = prepare(text, !ddl);
        stmt.bindAll(params);
        while (stmt.step())
            if (insert)
                m_serverLastRowId = stmt.columnInt64(0);
        // The statements below overwrite the count. After a copy of 40 rows the ALTER TABLE would
        // leave 0, so the 40 is saved here and put back for rowsAffected().
        const int changes = m_serverChanges;
        if (!cross.createdTable.isEmpty()) {
            // Needed before the new table is used, so that no remembered column list still lacks
            // it.
            invalidateCatalogue();
            // the copy gets its own key, and the field kinds and sizes of its source
            execute(QStringLiteral("ALTER TABLE main.%1 ADD COLUMN rowid bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                        .arg(pg::quoteName(cross.createdTable)));
            if (!cross.sourceTable.isEmpty() && tableExists(QStringLiteral("caselore_fields"))) {
                // "main" is SQLite's name for the own file; on the server the own schema has to be
                // named in full.
                const QString source = cross.sourceSchema == QLatin1String("main") ? m_pg->schema() : cross.sourceSchema;
                execute(QStringLiteral("INSERT INTO caselore_fields (table_name, field_name, kind, size, position) "
                                       "SELECT CAST(? AS text), field_name, CASE kind WHEN 'counter' THEN 'long' ELSE kind END, "
                                       "size, position FROM %1.caselore_fields WHERE table_name = ?")
                            .arg(pg::quoteName(source)),
                        {cross.createdTable, cross.sourceTable});
            }
        }
        m_serverChanges = changes;
    } catch (...) {
        if (ddl)
            invalidateCatalogue();
        throw;
    }
    if (ddl)
        invalidateCatalogue();
}

void Database::detachAll()
{
    // Inside a transaction SQLite refuses to detach, so the work is left to the commit or rollback
    // that brings the depth to 0. With nothing attached the cached table descriptions are kept.
    if (m_transactionDepth > 0 || m_attached.isEmpty())
        return;
    for (auto it = m_attached.begin(); it != m_attached.end();) {
        const QByteArray detach = QStringLiteral("DETACH DATABASE %1").arg(it.value()).toUtf8();
        // One still in use stays attached under its name, and is used again.
        if (sqlite3_exec(m_db, detach.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
            it = m_attached.erase(it);
        else
            ++it;
    }
    invalidateCatalogue();
}

// Steps to the end and drops the rows, because SQLite does the work of a statement only while it
// is stepped. DDL is not cached, and it makes the table descriptions out of date.
void Database::executeTranslated(const QString &sql, const QVariantList &params)
{
    const bool ddl = startsWithWord(sql, "CREATE") || startsWithWord(sql, "DROP") || startsWithWord(sql, "ALTER");
    Statement stmt = prepare(sql, !ddl);
    stmt.bindAll(params);
    while (stmt.step()) {
    }
    if (ddl)
        invalidateCatalogue();
}

// Read it right after the statement. On the server each statement that runs sets the number,
// SELECT included; SQLite keeps that of the last INSERT, UPDATE or DELETE.
int Database::rowsAffected() const
{
    return m_pg ? m_serverChanges : sqlite3_changes(m_db);
}

qint64 Database::lastInsertRowId() const
{
    return m_pg ? m_serverLastRowId : sqlite3_last_insert_rowid(m_db);
}

// Reads all rows into memory, so the statement is free again on return and the caller may write to
// the same table while going through the result.
std::vector<QVariantList> Database::query(const QString &sql, const QVariantList &params)
{
    std::vector<QVariantList> rows;
    Statement stmt = prepare(sql);
    stmt.bindAll(params);
    const int n = stmt.columnCount();
    while (stmt.step()) {
        QVariantList row;
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row << stmt.column(i);
        rows.push_back(std::move(row));
    }
    return rows;
}

QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    Statement stmt = prepare(sql);
    stmt.bindAll(params);
    // No row and a NULL in the first column both give an invalid QVariant, so the caller cannot
    // tell them apart.
    if (!stmt.step())
        return QVariant();
    return stmt.column(0);
}

bool Database::tableExists(const QString &name)
{
    // On the server a table counts as existing when it has at least one column. The SQLite query
    // below counts views as well, while tableInfo() accepts only tables there.
    if (m_pg)
        return !m_pg->columns(QString(), name).isEmpty();
    return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('table','view') AND name = ? "
                                 "COLLATE NOCASE"),
                  {name})
               .toInt()
        > 0;
}

// Builds the description once per table name, without regard to case, and keeps it until
// invalidateCatalogue(). It is stored only when complete, so a failure on the way leaves nothing
// half-filled.
std::shared_ptr<const TableInfo> Database::tableInfo(const QString &table)
{
    const QString key = table.toLower();
    if (auto it = m_tableInfo.constFind(key); it != m_tableInfo.constEnd())
        return *it;
    if (m_pg)
        return serverTableInfo(table);
    const auto master = query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? "
                                             "COLLATE NOCASE"),
                              {table});
    if (master.empty())
        throw EngineError(err::ObjectNotFound, table);
    auto info = std::make_shared<TableInfo>();
    // The spelling stored in the database replaces the caller's, since the catalogue queries below
    // compare with it.
    info->name = master.front().value(0).toString();
    const bool hasFieldCatalogue = tableExists(QStringLiteral("caselore_fields"));
    const bool hasIndexCatalogue = tableExists(QStringLiteral("caselore_indexes"));
    QHash<QString, FieldDef> catalogued;
    if (hasFieldCatalogue) {
        for (const QVariantList &row :
             query(QStringLiteral("SELECT field_name, kind, size FROM caselore_fields WHERE table_name = ?"),
                   {info->name}))
            catalogued.insert(row[0].toString().toLower(),
                              FieldDef{row[0].toString(), kindFromName(row[1].toString()), row[2].toInt()});
    }
    // The real columns decide which fields exist and in what order; the catalogue only adds kind
    // and size. A catalogue row for a column that no longer exists is therefore ignored.
    for (const QVariantList &row : query(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {info->name})) {
        const QString name = row[0].toString();
        if (auto it = catalogued.constFind(name.toLower()); it != catalogued.constEnd()) {
            FieldDef def = *it;
            def.name = name;
            info->fields.push_back(def);
            continue;
        }
        // Without a catalogue entry the declared type decides: INTEGER gives Long, NUMERIC(10,2)
        // gives Number and VARCHAR(20) stays Text. The size is then 0.
        const QString type = row[1].toString().toUpper();
        FieldKind kind = FieldKind::Text;
        if (type.contains(QLatin1String("INT")))
            kind = FieldKind::Long;
        else if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("NUM")))
            kind = FieldKind::Number;
        info->fields.push_back(FieldDef{name, kind, 0});
    }
    if (hasIndexCatalogue) {
        // Indexes keep the order in which they were recorded. The column list is split at commas
        // without trimming, so "name,city" gives two usable names.
        for (const QVariantList &row : query(QStringLiteral("SELECT index_name, columns, is_unique FROM "
                                                            "caselore_indexes WHERE table_name = ? ORDER BY rowid"),
                                             {info->name}))
            info->indexes.push_back(
                IndexDef{row[0].toString(), row[1].toString().split(QLatin1Char(',')), row[2].toInt() != 0});
    }
    m_tableInfo.insert(key, info);
    return info;
}

std::shared_ptr<const TableInfo> Database::serverTableInfo(const QString &table)
{
    const QStringList columns = m_pg->columns(QString(), table);
    if (columns.isEmpty())
        throw EngineError(err::ObjectNotFound, table);
    auto info = std::make_shared<TableInfo>();
    info->name = table;
    QHash<QString, FieldDef> catalogued;
    if (tableExists(QStringLiteral("caselore_fields"))) {
        for (const QVariantList &row : query(QStringLiteral("SELECT table_name, field_name, kind, size FROM caselore_fields "
                                                            "WHERE table_name = ?"),
                                             {table})) {
            // The catalogue's spelling of the table name replaces the caller's when there is an
            // entry.
            info->name = row[0].toString();
            catalogued.insert(row[1].toString().toLower(),
                              FieldDef{row[1].toString(), kindFromName(row[2].toString()), row[3].toInt()});
        }
    }
    // Read in one query for the whole table rather than one per column. The condition attnum > 0
    // leaves out the server's system columns.
    const QHash<QString, QString> types = [&] {
        QHash<QString, QString> out;
        for (const QVariantList &row :
             query(QStringLiteral("SELECT a.attname, pg_catalog.format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a "
                                  "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = "
                                  "c.relnamespace WHERE n.nspname = ? AND c.relname = ? AND a.attnum > 0"),
                   {m_pg->schema(), table.toLower()}))
            out.insert(row[0].toString(), row[1].toString());
        return out;
    }();
    for (const QString &column : columns) {
        if (auto it = catalogued.constFind(column); it != catalogued.constEnd()) {
            info->fields.push_back(*it);
            continue;
        }
        // The server gives its type names in lower case: bigint gives Long, double precision gives
        // Number and character varying(20) stays Text.
        const QString type = types.value(column);
        FieldKind kind = FieldKind::Text;
        if (type.contains(QLatin1String("int")))
            kind = FieldKind::Long;
        else if (type.contains(QLatin1String("double")) || type.contains(QLatin1String("numeric")) || type.contains(QLatin1String("real")))
            kind = FieldKind::Number;
        info->fields.push_back(FieldDef{column, kind, 0});
    }
    if (tableExists(QStringLiteral("caselore_indexes"))) {
        for (const QVariantList &row : query(QStringLiteral("SELECT index_name, columns, is_unique FROM "
                                                            "caselore_indexes WHERE table_name = ? ORDER BY rowid"),
                                             {table}))
            info->indexes.push_back(
                IndexDef{row[0].toString(), row[1].toString().split(QLatin1Char(',')), row[2].toInt() != 0});
    }
    m_tableInfo.insert(table.toLower(), info);
    return info;
}

bool Database::queryExists(const QString &name)
{
    // A database without the table of stored queries simply has none, which is not an error.
    if (!tableExists(QStringLiteral("caselore_queries")))
        return false;
    return scalar(QStringLiteral("SELECT count(*) FROM caselore_queries WHERE name = ?"), {name}).toInt() > 0;
}

QueryDef Database::createQueryDef(const QString &name)
{
    try {
        // The insert itself finds out whether the name is taken, so no other workstation can slip
        // in between a check and the write. The text stays NULL until setSql(), and until then
        // resolveSql() throws QueryHasNoInput.
        execute(QStringLiteral("INSERT INTO caselore_queries(name, sql) VALUES (?, NULL)"), {name});
    } catch (const EngineError &e) {
        if (e.number() == err::DuplicateKey)
            throw EngineError(err::ObjectExists, name);
        throw;
    }
    return QueryDef(*this, name);
}

QueryDef Database::queryDef(const QString &name)
{
    if (!queryExists(name))
        throw EngineError(err::ObjectNotFound, name);
    return QueryDef(*this, name);
}

// Turns a stored query name, a table name or a SELECT into SQL text, tried in that order, so a
// stored query hides a table of the same name. `tableName` is written only when `isTableName`
// comes back true.
QString Database::resolveSql(const QString &sqlOrName, bool *isTableName, QString *tableName)
{
    *isTableName = false;
    const QString trimmed = sqlOrName.trimmed();
    // A stored query is found under its name exactly as created (blanks at its ends
    // included) before the text is read as a quoted name or a statement.
    const QString name = queryExists(sqlOrName) ? sqlOrName : sqltext::unquoteName(trimmed);
    if (queryExists(name)) {
        const QString sql = QueryDef(*this, name).sql();
        if (sql.trimmed().isEmpty())
            throw EngineError(err::QueryHasNoInput, name);
        return sql;
    }
    // Anything that does not begin with SELECT is taken for a name: a table called Clients becomes
    // SELECT * FROM [Clients], and an unknown name is an error.
    if (!startsWithWord(trimmed, "SELECT")) {
        if (tableExists(name)) {
            *isTableName = true;
            *tableName = name;
            return QStringLiteral("SELECT * FROM %1").arg(sqlName(name));
        }
        throw EngineError(err::ObjectNotFound, name);
    }
    return trimmed;
}

std::unique_ptr<Table> Database::openTable(const QString &name)
{
    return std::make_unique<Table>(*this, name);
}

std::unique_ptr<RecordSet> Database::openRecordSet(const QString &sqlOrName, const QVariantList &params,
                                                   RecordSetType type)
{
    bool isTable = false;
    QString table;
    const QString sql = resolveSql(sqlOrName, &isTable, &table);
    // Only a dynaset over one existing table can be edited. A join, a view of another shape or any
    // other type falls through to the read-only snapshot below.
    if (type == RecordSetType::Dynaset) {
        const sqltext::SelectParts parts = sqltext::splitSelect(sql);
        if (parts.simple && tableExists(parts.table)) {
            RecordSet::Query q{parts.table, parts.columns, parts.where, parts.orderBy, params, std::nullopt};
            return std::make_unique<RecordSet>(*this, q);
        }
    }
    return std::make_unique<RecordSet>(*this, sql, params);
}

std::unique_ptr<RecordSet> Database::openRecordSet(const RecordSetQuery &query)
{
    return std::make_unique<RecordSet>(*this, query);
}

void Database::begin()
{
    if (m_pg && m_transactionDepth == 0) {
        // One writer at a time, as SQLite's BEGIN IMMEDIATE: counters read and written
        // back inside a transaction cannot race. The wait ends at lock_timeout (3218).
        reconnectIfLost();
        try {
            pg::beginWriteTransaction(*m_pg);
        } catch (const EngineError &) {
            if (!m_pg->lost()) {
                // Ends whatever part of the transaction had begun, so the connection is usable
                // again before the error goes on.
                execRaw("", QStringLiteral("ROLLBACK"));
                throw;
            }
            // Nothing was done yet: on a connection that went meanwhile, begin anew.
            reconnectIfLost();
            try {
                pg::beginWriteTransaction(*m_pg);
            } catch (...) {
                execRaw("", QStringLiteral("ROLLBACK"));
                throw;
            }
        }
    } else if (m_pg) {
        // Savepoints are numbered by the depth before the increment: the second begin() in a row
        // makes caselore_sp1, the third caselore_sp2.
        m_pg->exec(QStringLiteral("SAVEPOINT caselore_sp%1").arg(m_transactionDepth));
    } else if (m_transactionDepth == 0)
        executeTranslated(QStringLiteral("BEGIN IMMEDIATE"), {});
    else
        executeTranslated(QStringLiteral("SAVEPOINT caselore_sp%1").arg(m_transactionDepth), {});
    // Raised only after the start succeeded, so a failed begin() leaves the depth as it was and
    // needs no rollback().
    ++m_transactionDepth;
}

void Database::commit()
{
    if (m_transactionDepth == 0)
        throw EngineError(err::NoTransaction, QStringLiteral("commit without transaction"));
    // Only the outermost level really saves. At depth 2 this releases caselore_sp1, and its
    // changes still depend on the outer commit.
    if (m_pg && m_transactionDepth == 1)
        m_pg->commit();
    else if (m_pg)
        m_pg->exec(QStringLiteral("RELEASE SAVEPOINT caselore_sp%1").arg(m_transactionDepth - 1));
    else if (m_transactionDepth == 1)
        executeTranslated(QStringLiteral("COMMIT"), {});
    else
        executeTranslated(QStringLiteral("RELEASE caselore_sp%1").arg(m_transactionDepth - 1), {});
    // Lowered only after success: when the commit fails, the transaction still counts as open and
    // can be rolled back. It must also come before detachAll(), which does nothing above depth 0.
    --m_transactionDepth;
    detachAll();
}

void Database::rollback()
{
    // Unlike commit(), a call without a transaction is ignored, so cleanup code may call it
    // freely.
    if (m_transactionDepth == 0)
        return;
    // Lowered first, so that the depth is the number of the savepoint to undo: going from 2 to 1
    // names caselore_sp1, the one the second begin() made.
    --m_transactionDepth;
    if (m_transactionDepth == 0) {
        execRaw("ROLLBACK", QStringLiteral("ROLLBACK"));
        detachAll();
    } else {
        const QByteArray sp = QStringLiteral("caselore_sp%1").arg(m_transactionDepth).toUtf8();
        // ROLLBACK TO undoes the changes but keeps the savepoint itself; the RELEASE removes it,
        // so that the next begin() at this depth can use the name afresh.
        execRaw(("ROLLBACK TO " + sp + "; RELEASE " + sp).constData(),
                QString::fromLatin1("ROLLBACK TO SAVEPOINT " + sp + "; RELEASE SAVEPOINT " + sp));
    }
}

// ---------------------------------------------------------------- Transaction, QueryDef

Transaction::Transaction(Database &db) : m_db(db)
{
    m_db.begin();
}

Transaction::~Transaction()
{
    // Leaving the scope by an exception or an early return without commit() undoes the work.
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit()
{
    m_db.commit();
    // Set only after the commit went through; when it throws, the destructor still rolls back.
    m_done = true;
}

QString QueryDef::sql() const
{
    // Read from the database at each call, so a change made by another workstation is seen. A
    // missing query and one without text both give an empty string.
    return m_db->scalar(QStringLiteral("SELECT sql FROM caselore_queries WHERE name = ?"), {m_name}).toString();
}

void QueryDef::setSql(const QString &sql)
{
    // When no query has this name, no row is changed and no error is raised.
    m_db->execute(QStringLiteral("UPDATE caselore_queries SET sql = ? WHERE name = ?"), {sql, m_name});
}

QString sqlQuote(const QString &text)
{
    // Doubling the quotes keeps them inside the literal: O'Brien becomes 'O''Brien'.
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

QString sqlName(const QString &name)
{
    QString clean = name;
    // A closing bracket would end the quoted name early, so it is dropped: a]b gives [ab].
    clean.remove(QLatin1Char(']'));
    return QLatin1Char('[') + clean + QLatin1Char(']');
}

} // namespace caselore
