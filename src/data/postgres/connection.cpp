/*
 * Turns the settings of a server connection into a live libpq session and runs SQL on it, giving
 * values and errors in the program's own kinds. The constructor and reconnect() both end in
 * setUpSession(), so a new session has the same settings. A statement goes through prepare(),
 * which caches it by its text, then run(), whose raw result resultValue() reads cell by cell.
 * Inside a transaction both can work guarded: pipeline() sends savepoint, work and release
 * together, and rollBackStatement() undoes a failure. Failed statements end in throwResult(),
 * which needs the result still alive.
 */
#include "connection.h"

#include "data/database.h"
#include "data/engine_error.h"
#include "data/postgres/dialect.h"
#include "data/values.h"

#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <libpq-fe.h>

#include <memory>

namespace caselore::pg {

namespace {

// Type numbers of the server's built-in types, fixed in its catalog. typeFor() picks from them for
// parameters, and resultValue() switches on them for result columns.
constexpr Oid Int8Oid = 20;
constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid OidOid = 26;
constexpr Oid BoolOid = 16;
constexpr Oid Float4Oid = 700;
constexpr Oid Float8Oid = 701;
constexpr Oid NumericOid = 1700;
constexpr Oid ByteaOid = 17;
constexpr Oid TextOid = 25;

using ResultPtr = Connection::Result;

// Trimmed because libpq ends its messages with a line break.
QString errorText(PGconn *conn)
{
    return QString::fromUtf8(PQerrorMessage(conn)).trimmed();
}

// Must agree with the text Parameters writes: a bool goes as "1" or "0", so it is declared as int8
// and not as the server's boolean. Nulls and dates fall to text.
Oid typeFor(const QVariant &value)
{
    switch (bindKind(value)) {
    case BindKind::Bool:
    case BindKind::Integer:
        return Int8Oid;
    case BindKind::Real:
        return Float8Oid;
    case BindKind::Bytes:
        return ByteaOid;
    default:
        return TextOid;
    }
}

// The values as libpq takes them: text, except bytes, which go as they are.
struct Parameters {
    // Owns the bytes the pointers in `values` lead to, so it gets its full size first and is not
    // resized afterwards.
    std::vector<QByteArray> data;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    // `count` is what the statement expects, not what the list holds. With a count of 3 and two
    // values the third parameter goes as NULL; values beyond the count are ignored.
    Parameters(const QVariantList &list, int count)
    {
        data.resize(size_t(count));
        values.assign(size_t(count), nullptr);
        lengths.assign(size_t(count), 0);
        formats.assign(size_t(count), 0);
        for (int i = 0; i < count && i < list.size(); ++i) {
            const QVariant &v = list[i];
            QByteArray &bytes = data[size_t(i)];
            switch (bindKind(v)) {
            case BindKind::Null:
                // Leaves the pointer null, which libpq sends as SQL NULL. An empty text has a
                // pointer to an empty string instead, so the two stay distinct.
                continue;
            case BindKind::Bool:
                bytes = v.toBool() ? "1" : "0";
                break;
            case BindKind::Real:
                bytes = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest); // as the server writes it
                break;
            case BindKind::Bytes:
                bytes = v.toByteArray();
                // Format 1 is binary: libpq then goes by the length, and zero bytes inside the
                // value survive. For the text formats it ignores the length and stops at the first
                // zero byte.
                formats[size_t(i)] = 1;
                break;
            case BindKind::Date:
                bytes = v.toDate().toString(Qt::ISODate).toUtf8();
                break;
            case BindKind::Integer:
            case BindKind::Text:
                bytes = v.toString().toUtf8();
                break;
            }
            values[size_t(i)] = bytes.constData();
            lengths[size_t(i)] = int(bytes.size());
        }
    }
};

} // namespace

// The splitting and unquoting are left to libpq's own parser, so a string means here what it means
// to other libpq programs.
ServerConnection parseConnectionString(const QString &conninfo)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!options) {
        const QString message = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        throw EngineError(err::SystemDatabase, message);
    }
    ServerConnection out;
    bool password = false;
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        // The parser returns every keyword it knows; those the string does not mention have no
        // value.
        if (!o->val)
            continue;
        // Only noted here: throwing inside the loop would skip PQconninfoFree() and leak the
        // options.
        if (qstrcmp(o->keyword, "password") == 0)
            password = true;
        for (const ServerConnectionKey &k : ServerConnectionKeys)
            if (qstrcmp(o->keyword, k.keyword) == 0)
                out.*k.field = QString::fromUtf8(o->val);
    }
    PQconninfoFree(options);
    if (password)
        throw EngineError(err::SystemDatabase, QStringLiteral("a password is never kept with the connection: put it in "
                                                              "~/.pgpass (or the file PGPASSFILE names)"));
    return out;
}

// "Old Cases.mdb" gives "old_cases", and "2004.mdb" gives "db_2004". Different files can meet in
// one name: "a-b.mdb" and "a b.mdb" both give "a_b".
QString schemaForFile(const QString &fileName)
{
    QString base = QFileInfo(fileName).fileName();
    const int dot = int(base.lastIndexOf(QLatin1Char('.')));
    // A dot in first place is not taken for an extension: ".mdb" keeps its text and becomes "_mdb"
    // rather than an empty name.
    if (dot > 0)
        base.truncate(dot);
    QString out;
    for (const QChar c : base.toLower())
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') ? c : QLatin1Char('_');
    if (out.isEmpty() || out[0].isDigit())
        out.prepend(QStringLiteral("db_"));
    // The server cuts identifiers at 63 bytes. The name is pure ASCII by now, so 63 characters are
    // 63 bytes, and the name compared in the catalog is the one the server stores.
    return out.left(63);
}

int schemaKey(const QString &schema)
{
    // FNV-1a: the same number in every process, unlike qHash.
    quint32 h = 2166136261u;
    for (const char c : schema.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    // Clears the top bit so that the key is a non-negative int. An empty name, for instance, keeps
    // the start value 0x811c9dc5 and gives 0x011c9dc5.
    return int(h & 0x7fffffff);
}

// Does not free `result`; the caller's smart pointer does that as the exception passes. A null
// result is allowed: the message then comes from the connection.
[[noreturn]] void throwResult(PGresult *result, PGconn *conn, const QString &context)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString message = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed() : QString();
    if (message.isEmpty())
        message = errorText(conn);
    const bool lost = PQstatus(conn) == CONNECTION_BAD;
    // An SQLSTATE from the server decides even when the connection is gone as well. Only a loss
    // without one counts as a network error.
    const int number = lost && !state ? err::DiskOrNetwork : engineNumberForSqlstate(QString::fromLatin1(state), message);
    throw EngineError(number, context.isEmpty() ? message : context + QStringLiteral(": ") + message);
}

// One TCP host in the list is enough: "/run/postgresql,db1" gives true, because libpq may end up
// at db1. An empty host gives false.
bool isTcpHost(const QString &host)
{
    // libpq takes a host that starts with a slash (or @, an abstract socket) for a
    // Unix socket's folder; several hosts are separated by commas.
    for (const QString &one : host.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString h = one.trimmed();
        if (!h.startsWith(QLatin1Char('/')) && !h.startsWith(QLatin1Char('@')))
            return true;
    }
    return false;
}

// The result can be empty for a socket connection, and the constructor then passes no sslmode at
// all. The test ignores case and outer blanks, so "Prefer " is refused too, while an accepted mode
// is returned as it was written.
QString sslModeFor(const ServerConnection &server)
{
    if (!isTcpHost(server.host))
        return server.sslMode;
    const QString mode = server.sslMode.trimmed().toLower();
    if (mode.isEmpty())
        return QStringLiteral("verify-full");
    if (mode == QLatin1String("allow") || mode == QLatin1String("prefer"))
        throw EngineError(err::SystemDatabase,
                          QStringLiteral("SslMode=%1 lets the connection to %2 go unencrypted: write SslMode=verify-full "
                                         "(or require), or SslMode=disable where plain text is wanted")
                              .arg(server.sslMode, server.host));
    return server.sslMode;
}

Connection::Connection(const ServerConnection &server, const QString &schema, int lockTimeoutMs)
    : m_schema(schema), m_lockTimeoutMs(lockTimeoutMs)
{
    // Holds the converted bytes until PQconnectdbParams() returns. The pointer arrays are filled
    // only after the last add(), when the vector no longer grows.
    std::vector<std::pair<QByteArray, QByteArray>> pairs;
    auto add = [&](const char *key, const QString &value) {
        // An empty setting is left out so that libpq uses its own default; for the password that
        // includes looking in the password file.
        if (!value.isEmpty())
            pairs.push_back({QByteArray(key), value.toUtf8()});
    };
    // The raw sslMode must not slip in here, past the check in sslModeFor().
    for (const ServerConnectionKey &k : ServerConnectionKeys)
        if (k.field != &ServerConnection::sslMode)
            add(k.keyword, server.*k.field);
    // TLS unless plain text is asked for in so many words.
    add("sslmode", sslModeFor(server));
    add("password", server.password);
    // A server that takes the connection and never answers must not hold the start-up
    // for ever: without a timeout of the site's own, ten seconds.
    if (server.connectTimeout.isEmpty())
        add("connect_timeout", QStringLiteral("10"));
    add("application_name", QStringLiteral("caselore"));
    // All text crosses this connection through toUtf8() and fromUtf8(), so the session must not
    // follow another encoding from the environment or the server.
    add("client_encoding", QStringLiteral("UTF8"));
    std::vector<const char *> keys, values;
    for (const auto &[k, v] : pairs) {
        keys.push_back(k.constData());
        values.push_back(v.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // The closing 0 keeps libpq from expanding a database name that looks like a connection
    // string, which could override the settings given here.
    m_conn = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = m_conn ? errorText(m_conn) : QStringLiteral("out of memory");
        // A password was asked for and given, and the server said no: the login was
        // refused (a wrong password or no such role; the server does not say which).
        const bool refused = m_conn && (PQconnectionUsedPassword(m_conn) || PQconnectionNeedsPassword(m_conn));
        // A constructor that throws gets no destructor call, so the handle is released here, after
        // the message and the password state have been read from it.
        PQfinish(m_conn);
        m_conn = nullptr;
        throw EngineError(refused ? err::SystemDatabase : err::DiskOrNetwork, message);
    }
    // Without a processor of our own libpq prints the server's notices to stderr.
    PQsetNoticeProcessor(m_conn, [](void *, const char *) {}, nullptr);
    setUpSession();
}

// Reads libpq's local state and sends nothing: a break shows only after some call has failed on
// it.
bool Connection::lost() const
{
    return PQstatus(m_conn) != CONNECTION_OK;
}

// PQreset() connects with the same parameters as before. An open transaction and the advisory
// locks of the old session are gone, so a caller has to take them again.
void Connection::reconnect()
{
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw EngineError(err::DiskOrNetwork,
                          QStringLiteral("the connection to the server was lost and cannot be made again: ") + errorText(m_conn));
    // The new session knows none of the old one's prepared statements.
    m_prepared.clear();
    m_columns.clear();
    setUpSession();
}

void Connection::setUpSession()
{
    // Dates the program computes on the server ("today") are the workstation's.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // A backslash in a literal is an ordinary character whatever the server's own
    // setting says, so a quoted value can never end early.
    exec(QStringLiteral("SET standard_conforming_strings = on"));
    // The server accepts a schema that does not exist in this list without an error;
    // schemaExists() is the way to find out.
    exec(QStringLiteral("SET search_path = %1, public").arg(quoteName(m_schema)));
    // Statements stay prepared (one round trip each), but each run is planned for its
    // own values: a plan kept for every value would read the substring index for a
    // common word, or walk the whole key order for a rare one, whichever came first.
    exec(QStringLiteral("SET plan_cache_mode = force_custom_plan"));
    if (!zone.isEmpty()) {
        try {
            exec(QStringLiteral("SET TimeZone = %1").arg(sqlQuote(QString::fromUtf8(zone))));
        } catch (const EngineError &) {
            // a zone the server does not know: its own stays
        }
    }
    // In milliseconds. Zero would switch the timeout off and let a statement wait for ever, hence
    // at least 1.
    exec(QStringLiteral("SET lock_timeout = %1").arg(std::max(1, m_lockTimeoutMs)));
}

Connection::~Connection()
{
    if (!m_conn)
        return;
    // The server lets a closed session's locks go only when its process has ended, a
    // moment after the close: maintenance starting just then would find this workstation
    // still present. Let go of them first, while the session waits for the answer.
    if (PQstatus(m_conn) == CONNECTION_OK)
        PQclear(PQexec(m_conn, "SELECT pg_advisory_unlock_all()"));
    PQfinish(m_conn);
}

// A statement that returns rows is accepted too, and its rows are dropped. The error names only
// the first 200 characters of the text.
void Connection::exec(const QString &sql)
{
    ResultPtr r(PQexec(m_conn, sql.toUtf8().constData()));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throwResult(r.get(), m_conn, sql.left(200));
}

void Connection::commit()
{
    ResultPtr r(PQexec(m_conn, "COMMIT"));
    const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK)
        throwResult(r.get(), m_conn, QStringLiteral("COMMIT"));
    // For a transaction in error the server answers COMMIT with success and the tag "ROLLBACK", so
    // the status alone would report lost work as saved.
    if (qstrcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
        throw EngineError(err::NoTransaction, QStringLiteral("the server rolled the transaction back after a failed "
                                                             "statement: nothing of it was saved"));
}

// No row, NULL and 0 all read as false; a boolean column works because resultValue() turns it into
// 1 or 0.
bool Connection::queryBool(const QString &sql)
{
    ResultPtr r(PQexec(m_conn, sql.toUtf8().constData()));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throwResult(r.get(), m_conn, sql);
    return PQntuples(r.get()) > 0 && resultValue(r.get(), 0, 0).toLongLong() != 0;
}

void Connection::ResultFree::operator()(PGresult *r) const
{
    PQclear(r);
}

namespace {

// rollBackStatement() spells the same name out in its own text, so the two must change together.
constexpr const char *Savepoint = "SAVEPOINT caselore_statement";
constexpr const char *ReleaseSavepoint = "RELEASE SAVEPOINT caselore_statement";

// A null result counts as failed, and so does a request the server skipped. In a list of pipeline
// results the first failure is therefore the cause and the later ones its consequences.
bool succeeded(const PGresult *r)
{
    const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// PQsendQuery() is not allowed in pipeline mode, so even a statement without parameters goes this
// way. It only queues; the answer is read in pipeline().
bool sendPlain(PGconn *conn, const char *sql)
{
    return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

} // namespace

// The connection must be idle, with no result left to read. What `queue` returns is not looked at:
// a request that could not be queued shows up as a null result, which callers treat as failed.
std::vector<Connection::Result> Connection::pipeline(int requests, const std::function<bool()> &queue,
                                                     const QString &context)
{
    if (PQenterPipelineMode(m_conn) != 1)
        throwResult(nullptr, m_conn, context);
    queue();
    // Synced even when queueing stopped half-way, so the pipeline can be left.
    const bool synced = PQpipelineSync(m_conn) == 1;
    std::vector<Result> results;
    results.reserve(size_t(requests));
    // Each request answers with its result and a null; the sync with a result of its own.
    bool atSync = !synced;
    // The guard ends the loop if the sync never arrives. Three requests need 3 results, 3 nulls
    // and the sync, 7 reads, against a limit of 12.
    for (int guard = 0; !atSync && guard < 3 * requests + 3 && PQstatus(m_conn) == CONNECTION_OK; ++guard) {
        Result r(PQgetResult(m_conn));
        if (!r)
            continue;
        if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC)
            atSync = true;
        else if (int(results.size()) < requests)
            results.push_back(std::move(r));
    }
    PQexitPipelineMode(m_conn);
    results.resize(size_t(requests)); // the ones never answered stay null
    return results;
}

// ROLLBACK TO leaves the savepoint in place, so it is released as well; otherwise each failure
// would leave one more behind. The outcome is dropped because callers go on to throw the first
// error.
void Connection::rollBackStatement()
{
    if (PQstatus(m_conn) == CONNECTION_OK)
        PQclear(PQexec(m_conn, "ROLLBACK TO SAVEPOINT caselore_statement; RELEASE SAVEPOINT caselore_statement"));
}

// The pointer leads into the hash and may go stale with the next prepare(), forgetStatements() or
// reconnect().
const Connection::Prepared *Connection::preparedFor(const QString &sql) const
{
    const auto it = m_prepared.constFind(sql);
    return it == m_prepared.constEnd() ? nullptr : &*it;
}

// The text alone is the key: a statement already known is returned whatever `parameters` and
// `values` say this time. The reference is good only until the cache changes.
const Connection::Prepared &Connection::prepare(const QString &sql, int parameters, const QVariantList &values,
                                                bool guarded)
{
    if (const Prepared *known = preparedFor(sql))
        return *known;
    // Texts with values written into them are many; the server keeps each statement
    // for the connection's life, so the kept ones are bounded.
    constexpr int MaxPrepared = 1000;
    if (m_prepared.size() >= MaxPrepared)
        forgetStatements();
    Prepared p;
    // The counter is not reset, even by forgetStatements() or reconnect(), so a new statement does
    // not meet an old name still held by the server.
    p.name = "caselore_s" + QByteArray::number(m_nextName++);
    p.parameters = parameters;
    const QByteArray text = sql.toUtf8();
    // Parse and describe, under the savepoint when guarded, in one round trip.
    const int first = guarded ? 1 : 0;
    // Guarded, the results are savepoint, parse, describe, release at 0 to 3, so parse is at
    // `first` = 1; unguarded, parse and describe are at 0 and 1.
    const auto attempt = [&](const Oid *types) {
        return pipeline(guarded ? 4 : 2,
                        [&] {
                            return (!guarded || sendPlain(m_conn, Savepoint))
                                && PQsendPrepare(m_conn, p.name.constData(), text.constData(), parameters, types) == 1
                                && PQsendDescribePrepared(m_conn, p.name.constData()) == 1
                                && (!guarded || sendPlain(m_conn, ReleaseSavepoint));
                        },
                        sql);
    };
    // Throws the first failure among the results, after undoing what the savepoint holds.
    const auto check = [&](const std::vector<Result> &results) {
        for (size_t i = 0; i < results.size(); ++i) {
            if (succeeded(results[i].get()))
                continue;
            // Result 0 is the savepoint itself: if that failed there is nothing to roll back to.
            if (guarded && i > 0)
                rollBackStatement();
            throwResult(results[i].get(), m_conn, sql);
        }
    };
    std::vector<Result> results = attempt(nullptr);
    if (!succeeded(results[size_t(first)].get())) {
        const char *state = results[size_t(first)] ? PQresultErrorField(results[size_t(first)].get(), PG_DIAG_SQLSTATE)
                                                   : nullptr;
        // Parse is known to have failed, so check() throws here. Only the undetermined type goes
        // on to the second attempt.
        if (!state || qstrcmp(state, "42P18") != 0) // could not determine a parameter's type
            check(results);
        // The failed parse has put the transaction in error, and the second attempt would be
        // refused without this. The name can be used again because the failed parse created no
        // statement.
        if (guarded)
            rollBackStatement();
        // Every parameter gets a stated type now; one without a value in the list stays text.
        std::vector<Oid> types(size_t(parameters), TextOid);
        for (int i = 0; i < parameters && i < values.size(); ++i)
            types[size_t(i)] = typeFor(values[i]);
        results = attempt(types.data());
    }
    check(results);
    // The answer to describe carries the columns without running the statement; one that returns
    // no rows has 0.
    const PGresult *d = results[size_t(first) + 1].get();
    p.columns = PQnfields(d);
    for (int i = 0; i < p.columns; ++i)
        p.columnNames << QString::fromUtf8(PQfname(d, i));
    return *m_prepared.insert(sql, p);
}

// Each value is converted afresh for this run, by the parameter count noted at prepare(). Results
// are asked for in text format, which resultValue() relies on.
PGresult *Connection::run(const Prepared &statement, const QVariantList &values, const QString &context, bool guarded)
{
    Parameters params(values, statement.parameters);
    if (!guarded) {
        PGresult *r = PQexecPrepared(m_conn, statement.name.constData(), statement.parameters, params.values.data(),
                                     params.lengths.data(), params.formats.data(), 0);
        if (!succeeded(r)) {
            // Takes ownership so that the failed result is freed once throwResult() has read it
            // and thrown.
            ResultPtr owned(r);
            throwResult(r, m_conn, context);
        }
        return r;
    }
    std::vector<Result> results = pipeline(
        3,
        [&] {
            return sendPlain(m_conn, Savepoint)
                && PQsendQueryPrepared(m_conn, statement.name.constData(), statement.parameters, params.values.data(),
                                       params.lengths.data(), params.formats.data(), 0)
                    == 1
                && sendPlain(m_conn, ReleaseSavepoint);
        },
        context);
    for (size_t i = 0; i < results.size(); ++i) {
        if (succeeded(results[i].get()))
            continue;
        if (i > 0)
            rollBackStatement();
        throwResult(results[i].get(), m_conn, context);
    }
    // Index 1 is the statement, between savepoint and release. It passes to the caller, who must
    // free it with PQclear(); the vector frees the other two.
    return results[1].release();
}

// The column lists go even when nothing is prepared, since columns() fills them on its own. A
// failed DEALLOCATE is ignored: the cache is empty by then and later names are new.
void Connection::forgetStatements()
{
    m_columns.clear();
    if (m_prepared.isEmpty())
        return;
    m_prepared.clear();
    ResultPtr r(PQexec(m_conn, "DEALLOCATE ALL"));
}

// Compares the exact spelling, so "Infomatn" is not found where the schema is "infomatn". As a
// parameter the name needs no quoting.
bool Connection::schemaExists(const QString &schema)
{
    const QByteArray name = schema.toUtf8();
    const char *values[] = {name.constData()};
    ResultPtr r(PQexecParams(m_conn, "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", 1, nullptr, values,
                             nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throwResult(r.get(), m_conn, QStringLiteral("schema %1").arg(schema));
    return PQntuples(r.get()) > 0;
}

QStringList Connection::columns(const QString &schemaName, const QString &table)
{
    const QString schema = schemaName.isEmpty() ? m_schema : schemaName;
    const QString key = schema + QLatin1Char('.') + table;
    // The key holds the table name as given, so "Cases" and "cases" are kept as two entries with
    // the same columns.
    if (auto it = m_columns.constFind(key); it != m_columns.constEnd())
        return *it;
    const QByteArray s = schema.toUtf8(), t = table.toLower().toUtf8();
    const char *values[] = {s.constData(), t.constData()};
    // Takes tables, partitioned and foreign tables, views and materialized views. Positive numbers
    // leave out the system columns, and a dropped column must be filtered because its catalog row
    // remains.
    ResultPtr r(PQexecParams(m_conn,
                             "SELECT a.attname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON "
                             "c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind IN ('r', 'p', 'v', 'm', 'f') "
                             "AND a.attnum > 0 AND NOT a.attisdropped "
                             "AND a.attname <> 'rowid' ORDER BY a.attnum",
                             2, nullptr, values, nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        throwResult(r.get(), m_conn, key);
    QStringList names;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        names << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    if (!names.isEmpty()) // a table another connection makes later is found then
        m_columns.insert(key, names);
    return names;
}

QVariant resultValue(const PGresult *result, int row, int column)
{
    // Asked first because PQgetvalue() gives an empty string for NULL, which would read as 0 or as
    // an empty text.
    if (PQgetisnull(result, row, column))
        return QVariant();
    const char *raw = PQgetvalue(result, row, column);
    const int length = PQgetlength(result, row, column);
    switch (PQftype(result, column)) {
    case Int8Oid:
    case Int2Oid:
    case Int4Oid:
    case OidOid:
        return static_cast<qlonglong>(QByteArray::fromRawData(raw, length).toLongLong());
    case BoolOid:
        // The server writes booleans as "t" and "f"; callers get the number 1 or 0.
        return static_cast<qlonglong>(raw[0] == 't' ? 1 : 0);
    case Float4Oid:
    case Float8Oid:
        return QByteArray::fromRawData(raw, length).toDouble();
    case NumericOid: {
        const QByteArray text = QByteArray::fromRawData(raw, length);
        // The written form decides the kind: "12" becomes the integer 12, "12.00" the double 12.0.
        // Values of one column can thus differ in kind.
        if (!text.contains('.'))
            return static_cast<qlonglong>(text.toLongLong());
        return text.toDouble();
    }
    case ByteaOid: {
        size_t size = 0;
        // Bytes arrive as escaped text: "\x4142" decodes to the two bytes 0x41 and 0x42. libpq
        // allocates the decoded buffer, so it is copied into `out` and then freed with
        // PQfreemem().
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(raw), &size);
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return out;
    }
    default:
        // Types without a case of their own, dates among them, stay the text the server wrote.
        return QString::fromUtf8(raw, length);
    }
}

} // namespace caselore::pg
