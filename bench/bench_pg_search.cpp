// Knowledge-base search on a PostgreSQL server: the trigram index over the folded
// problem texts against reading the whole table, on 1,000,000 entries (the same
// generated entries bench_search uses), in the same run.
//
//   scripts/pg-server.sh start /tmp/pg        (a private server; stop it the same way)
//   CASELORE_PG_STATE=/tmp/pg build/bench/bench_pg_search [--data DIR] [google-benchmark flags]
//
// CASELORE_PG_CONNECTION may name another server instead (a libpq connection string).
// The entries are copied into the schema caselore_bench once and kept for later runs.

#include "bench_data.h"
#include "data/database.h"
#include "data/pg_functions.h"
#include "data/problem_candidates.h"
#include "data/workdir.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>

using namespace caselore;

namespace {

// Doubles as the size asked of the generated source directory and as the row count at which an
// earlier server copy is taken as complete. The benchmark names spell the size out as "1M" by
// hand.
constexpr qint64 Entries = 1000000;
const char *const Schema = "caselore_bench";
// One connection serves the whole run, so session settings made through it, such as search_path
// and the planner switches, stay in force for the queries that follow.
PGconn *conn = nullptr;

// Takes the message from the result when one is given, otherwise from the connection. It ends the
// process, so callers carry on below it as if the step had succeeded.
void fail(const char *what, PGresult *r = nullptr)
{
    std::fprintf(stderr, "%s: %s\n", what, r ? PQresultErrorMessage(r) : PQerrorMessage(conn));
    std::exit(1);
}

void run(const QString &sql)
{
    PGresult *r = PQexec(conn, sql.toUtf8().constData());
    // A statement that returns rows reports PGRES_TUPLES_OK and one that returns none
    // PGRES_COMMAND_OK; both pass. The message quotes only the first 200 characters, which keeps a
    // long function body off the terminal.
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        fail(sql.left(200).toUtf8().constData(), r);
    PQclear(r);
}

qint64 storedEntries()
{
    // The schema is written out because search_path is not set yet when this runs.
    PGresult *r = PQexec(conn, "SELECT count(*) FROM caselore_bench.solutions");
    // A failed query, as on a server where the schema was never made, gives -1. That is below
    // Entries, so prepareServer makes the copy instead of stopping.
    const qint64 n = PQresultStatus(r) == PGRES_TUPLES_OK ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong() : -1;
    PQclear(r);
    return n;
}

// COPY's text form: backslash, tab and line ends escaped.
QByteArray copyField(const QVariant &value)
{
    // The null marker must leave before the escaping loop, which would double its backslash and
    // turn it into ordinary text.
    if (value.isNull())
        return QByteArrayLiteral("\\N");
    QByteArray out;
    // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and match none of the cases. A value of a, tab, b goes out as the four bytes a,
    // backslash, t, b.
    for (const char c : value.toString().toUtf8()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The generated entries of the SQLite benchmark directory, copied to the server with
// the server functions and the substring index.
// The functions are made again on every run (the index stays: it holds the same keys
// as long as the fold gives the same results, which the tests check).
void prepareServer(const QString &dataRoot)
{
    if (storedEntries() >= Entries) {
        run(QStringLiteral("SET search_path = %1").arg(QLatin1String(Schema)));
        for (const QString &statement : pg::serverFunctionStatements(QLatin1String(Schema)))
            run(statement);
        return;
    }
    std::fprintf(stderr, "Copying %lld entries to the server, once...\n", static_cast<long long>(Entries));
    const QString dir = bench::prepareWorkDir(dataRoot, QStringLiteral("million"), Entries);
    Database source(workdir::databaseFile(dir));
    // Clears away a smaller or empty earlier copy together with all that depends on it, so the
    // CREATE statements below start from nothing.
    run(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(QLatin1String(Schema)));
    run(QStringLiteral("CREATE SCHEMA %1").arg(QLatin1String(Schema)));
    run(QStringLiteral("SET search_path = %1").arg(QLatin1String(Schema)));
    for (const QString &statement : pg::serverFunctionStatements(QLatin1String(Schema)))
        run(statement);
    run(QStringLiteral("CREATE TABLE solutions (quicklogid integer PRIMARY KEY, client_id text, problem text)"));
    // From this result on, the connection is in copy mode until PQputCopyEnd. Clearing the result
    // object does not end that mode.
    PGresult *copy = PQexec(conn, "COPY solutions FROM STDIN");
    if (PQresultStatus(copy) != PGRES_COPY_IN)
        fail("COPY", copy);
    PQclear(copy);
    Statement rows =
        source.prepare(QStringLiteral("SELECT QuickLogID, Client_ID, Problem FROM solutions ORDER BY QuickLogID"), false);
    QByteArray chunk;
    qint64 copied = 0;
    while (rows.step()) {
        ++copied;
        chunk += copyField(rows.column(0)) + '\t' + copyField(rows.column(1)) + '\t' + copyField(rows.column(2)) + '\n';
        // Rows are gathered until the chunk passes 1 MiB (1 << 20 = 1,048,576 bytes), which bounds
        // the memory without a library call for each row. What is left after the last row goes out
        // below the loop.
        if (chunk.size() > (1 << 20)) {
            if (PQputCopyData(conn, chunk.constData(), int(chunk.size())) != 1)
                fail("COPY");
            chunk.clear();
        }
    }
    // The null second argument of PQputCopyEnd ends the copy normally; a text there would make the
    // server fail it.
    if (PQputCopyData(conn, chunk.constData(), int(chunk.size())) != 1 || PQputCopyEnd(conn, nullptr) != 1)
        fail("COPY");
    // The server's verdict on the copied rows arrives only here; the successful puts above only
    // mean that the data was queued for sending.
    PGresult *r = PQgetResult(conn);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail("COPY", r);
    PQclear(r);
    // Results are read until null, which marks the COPY as finished and leaves the connection free
    // for the next command.
    while ((r = PQgetResult(conn)))
        PQclear(r);
    QElapsedTimer clock;
    clock.start();
    // The index is made after the rows are in, as one build over the full table costs less than
    // upkeep for each copied row.
    for (const QString &statement : pg::substringIndexStatements(QLatin1String(Schema)))
        run(statement);
    std::fprintf(stderr, "  %lld rows copied, index built in %.1f s\n", static_cast<long long>(copied),
                 clock.nsecsElapsed() / 1e9);
    // Gives the planner fresh statistics for the new table. VACUUM cannot run inside a transaction
    // block, so this has to stay a statement of its own.
    run(QStringLiteral("VACUUM ANALYZE solutions"));
}

// A row matches when at least one of the terms is found in it. The mode goes unchanged into the
// last argument of instr; the cases below use 1, and 0 for the one that keeps case.
struct Case {
    const char *label;
    QStringList terms;
    int mode;
};

// The key query of a record set as it reads its first batch (16 keys), or every key.
QByteArray keyQuery(const Case &c, bool useIndex, bool firstBatch, std::vector<QByteArray> *params)
{
    QStringList confirm;
    QString sql;
    // Counts through both parts of the condition, and params is filled in the same order, so $n is
    // always the n-th value. If the candidates hold two question marks they become $1 and $2, and
    // the first term gets $3.
    int n = 1;
    const auto candidates = useIndex ? problemTextCandidates(Engine::PostgreSQL, c.terms, std::nullopt)
                                     : std::optional<KeyCandidates>();
    QStringList conditions;
    if (candidates) {
        QString where;
        // Each question mark counts as a placeholder, so the candidate condition must not contain
        // one inside a literal or an operator.
        for (const QChar ch : candidates->where)
            where += ch == QLatin1Char('?') ? QStringLiteral("$%1").arg(n++) : QString(ch);
        conditions << QLatin1Char('(') + where + QLatin1Char(')');
        for (const QVariant &p : candidates->params)
            params->push_back(p.toString().toUtf8());
    }
    // This check stands in the query with or without candidates. Candidates are joined to it with
    // AND, so they can narrow the rows read but never add a key that fails it. Without them, the
    // first term gives instr(1, problem, $1, 1) <> 0 in mode 1.
    for (const QString &term : c.terms) {
        confirm << QStringLiteral("instr(1, problem, $%1, %2) <> 0").arg(n++).arg(c.mode);
        params->push_back(term.toUtf8());
    }
    conditions << QLatin1Char('(') + confirm.join(u" OR ") + QLatin1Char(')');
    sql = QStringLiteral("SELECT quicklogid FROM solutions WHERE ") + conditions.join(u" AND ") +
          QStringLiteral(" ORDER BY quicklogid");
    if (firstBatch)
        sql += QStringLiteral(" LIMIT 16");
    return sql.toUtf8();
}

int runKeys(const QByteArray &sql, const std::vector<QByteArray> &params)
{
    // Holds borrowed pointers into params, which must stay unchanged until the call returns.
    std::vector<const char *> values;
    for (const QByteArray &p : params)
        values.push_back(p.constData());
    // With no types given the server infers them, and with no lengths given each value is read as
    // zero-terminated text. The call returns once the whole result has arrived, so the time
    // includes the transfer of the keys.
    PGresult *r = PQexecParams(conn, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        fail("search", r);
    const int rows = PQntuples(r);
    PQclear(r);
    return rows;
}

// Reading the whole table: neither index may serve the query.
void planWithIndexes(bool on)
{
    // The switches apply to the primary key's index too. With them off, the keys no longer come in
    // order from that index, so the server must find and sort the matches before LIMIT 16 can cut
    // them.
    run(QStringLiteral("SET enable_bitmapscan = %1").arg(on ? QLatin1String("on") : QLatin1String("off")));
    run(QStringLiteral("SET enable_indexscan = %1").arg(on ? QLatin1String("on") : QLatin1String("off")));
}

} // namespace

int main(int argc, char **argv)
{
    // Making the benchmark directory draws the demo's diagrams.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The data option is taken from a copy of the arguments, and the count is read afterwards.
    // QGuiApplication keeps references to both, so they have to outlive it.
    std::vector<char *> args(argv, argv + argc);
    const QString dataRoot = bench::takeDataOption(args, QStringLiteral("bench-data"));
    int count = static_cast<int>(args.size());
    QGuiApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());

    QByteArray conninfo = qgetenv("CASELORE_PG_CONNECTION");
    if (conninfo.isEmpty()) {
        QFile file(qEnvironmentVariable("CASELORE_PG_STATE") + QStringLiteral("/connection"));
        // With the variable unset the path would be "/connection"; testing for that first keeps
        // such a file from being opened.
        if (qEnvironmentVariableIsEmpty("CASELORE_PG_STATE") || !file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "No server: start one with scripts/pg-server.sh start DIR and set "
                                 "CASELORE_PG_STATE=DIR (or CASELORE_PG_CONNECTION).\n");
            return 1;
        }
        conninfo = file.readAll().trimmed();
    }
    conn = PQconnectdb(conninfo.constData());
    if (PQstatus(conn) != CONNECTION_OK)
        fail("connect");
    // Keeps notices, such as the one for dropping a schema that does not exist, out of the output.
    run(QStringLiteral("SET client_min_messages = warning"));
    prepareServer(dataRoot);
    run(QStringLiteral("SET search_path = %1").arg(QLatin1String(Schema)));

    const Case cases[] = {
        {"keyword", {QStringLiteral("error code 57")}, 1},
        {"keyword/case kept", {QStringLiteral("error code 57")}, 0},
        {"fuzzy 3 related",
         {QStringLiteral("error code 57"), QStringLiteral("error code 58"), QStringLiteral("beeps 12 times"),
          QStringLiteral("stops responding after 33 minutes")},
         1},
        {"common keyword", {QStringLiteral("printer")}, 1},
    };
    for (const Case &c : cases) {
        for (const bool index : {true, false}) {
            for (const bool first : {true, false}) {
                // Four cases, two plans and two extents make 16 benchmarks, for example
                // pg/1M/keyword/index/first_batch.
                const std::string name = std::string("pg/1M/") + c.label + (index ? "/index" : "/scan") +
                                         (first ? "/first_batch" : "/all_matches");
                // The values are captured by copy because the function runs later, from
                // RunSpecifiedBenchmarks, when the loop variables are gone.
                benchmark::RegisterBenchmark(name.c_str(), [c, index, first](benchmark::State &state) {
                    std::vector<QByteArray> params;
                    const QByteArray sql = keyQuery(c, index, first, &params);
                    // Set outside the timed loop and switched back after it, so that no scan case
                    // leaves its setting to the next benchmark.
                    planWithIndexes(index);
                    int rows = 0;
                    for (auto _ : state)
                        rows = runKeys(sql, params);
                    planWithIndexes(true);
                    state.counters["keys"] = rows;
                })->Unit(benchmark::kMillisecond)->Repetitions(first ? 5 : 3)->ReportAggregatesOnly(true)->MinTime(0.05);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PQfinish(conn);
    return 0;
}
