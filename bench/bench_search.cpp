// Knowledge-base search: the substring index against the plain scan, on the large demo
// directory (100,000 entries) and on 1,000,000 entries, plus opening the Problem Viewer.
// With a PostgreSQL server, the same searches on the same 1,000,000 entries there
// (the rows named 1M-pg), through the same engine layer; there "seqscan" is the
// indexed search's query with the server's index scans switched off.
//
//   scripts/pg-server.sh start /tmp/pg     (optional; stop it the same way)
//   CASELORE_PG_STATE=/tmp/pg build/bench/bench_search [--data DIR] [--worst-cases] [google-benchmark flags]
//
// First comes the table of the worst cases (--worst-cases: only that table): common
// words, a no-hit phrase of them, a frequent phrase and two letters (common, rare, in
// no entry), each timed with
// the search, with the plain read and (on the server) with a plain ILIKE on the stock
// trigram index, and the ratios.
//
// The working directories are made on the first run under DIR (default
// build/bench-data) and kept for later runs; the server's copy of the entries (database
// caselore_bench) is kept while the server keeps it. CASELORE_PG_CONNECTION may name
// another server (a libpq connection string).

#include "app/session.h"
#include "bench_data.h"
#include "data/cursor.h"
#include "data/postgres/connection.h"
#include "data/postgres/functions.h"
#include "data/workdir.h"
#include "knowledge/problem_viewer.h"
#include "knowledge/search_query.h"
#include "silent_prompter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace caselore;

namespace {

QString dataRoot = QStringLiteral("bench-data");

struct Case {
    const char *label;
    const char *text;
    QStringList related;
    const char *client; // nullptr: all clients
};

// What the viewer does before it shows the first record: open the set, read a row.
void firstRecord(Database &db, const SearchRequest &request)
{
    auto set = db.openRecordSet(buildSearchQuery(request, db));
    if (set->hasCurrent())
        benchmark::DoNotOptimize(set->textOrEmpty(QStringLiteral("Problem")));
}

int countAll(Database &db, const SearchRequest &request)
{
    auto set = db.openRecordSet(buildSearchQuery(request, db));
    return set->recordCount();
}

struct Column {
    const char *label;
    std::unique_ptr<Database> db;
};

// How a search is run: with the substring index, without it (as the program does when
// told not to use it), or, on the server, the indexed search's own query with the
// server's index scans switched off, so that it reads the whole table.
enum class Plan { Index, Scan, SequentialScan };

// The server's planner without index scans while it lives.
class IndexScansOff {
public:
    IndexScansOff(Database &db, bool on) : m_server(on ? db.serverConnection() : nullptr) { set(QStringLiteral("off")); }
    ~IndexScansOff() { set(QStringLiteral("on")); }
    IndexScansOff(const IndexScansOff &) = delete;
    IndexScansOff &operator=(const IndexScansOff &) = delete;

private:
    void set(const QString &value)
    {
        if (!m_server)
            return;
        for (const char *setting : {"enable_indexscan", "enable_bitmapscan", "enable_indexonlyscan"})
            m_server->exec(QStringLiteral("SET %1 = %2").arg(QLatin1String(setting), value));
    }
    pg::Connection *m_server;
};

// The benchmark answers no questions.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Opens the Problem Viewer as a user would and waits for its first record.
void measureViewer(const QString &label, const QString &dir)
{
    bench::OffscreenSession offscreen(dir, QStringLiteral("System Administrator"));
    Session &session = offscreen.session();
    session.SolutionsDynaset = session.MainDatabase->openRecordSet(QStringLiteral("SELECT * FROM solutions"));
    session.ClientsTable = session.MainDatabase->openTable(QStringLiteral("Clients"));
    session.ClientsTable->setIndex(QStringLiteral("client_id"));
    session.CurrentLogin = QStringLiteral("SA");
    LoadFeatures(session.databaseFile(), session.CurrentLogin, session.CurrentFeatures, session.FeatureLevels);
    const qint64 before = residentKb();
    QElapsedTimer clock;
    clock.start();
    auto *viewer = new ProblemViewer(session);
    viewer->load();
    const qint64 loaded = clock.nsecsElapsed();
    while (viewer->searchCount() == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 shown = clock.nsecsElapsed();
    const qint64 after = residentKb();
    std::printf("%-34s load %6.1f ms, first record %6.1f ms (pause %d ms included), memory +%lld KB\n",
                label.toUtf8().constData(), loaded / 1e6, shown / 1e6, session.CurrentFeatures.Pause_interval,
                static_cast<long long>(after - before));
    delete viewer;
}


// ---------------------------------------------------------------- the worst cases

// The median of `runs` timings of `work`, in milliseconds.
template <typename Work>
double medianMs(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct WorstCase {
    const char *label;
    const char *text;
};

// The stock trigram index on the server's problem texts, for the comparison with a
// plain ILIKE; made once in the benchmark's own database.
void ensureStockIndex(Database &db)
{
    pg::Connection *server = db.serverConnection();
    if (server->queryBool(QStringLiteral("SELECT count(*) = 0 FROM pg_indexes WHERE indexname = 'bench_problem_stock_trgm' "
                                         "AND schemaname = current_schema()"))) {
        std::fprintf(stderr, "Building the stock trigram index for the comparison, once...\n");
        server->exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm WITH SCHEMA public"));
        server->exec(QStringLiteral("DO $b$ DECLARE ext name; BEGIN SELECT n.nspname INTO ext FROM pg_extension e "
                                    "JOIN pg_namespace n ON n.oid = e.extnamespace WHERE e.extname = 'pg_trgm'; "
                                    "EXECUTE format('CREATE INDEX bench_problem_stock_trgm ON solutions USING gin "
                                    "(problem %I.gin_trgm_ops)', ext); END $b$"));
        server->exec(QStringLiteral("ANALYZE solutions"));
    }
}

// How large the substring index is beside the table it indexes, in MB.
std::pair<double, double> indexAndTableMb(Database &db)
{
    if (db.engine() == Engine::PostgreSQL) {
        const auto row = db.query(QStringLiteral("SELECT pg_relation_size(CAST(? AS regclass)) + "
                                                 "pg_relation_size(CAST(? AS regclass)), "
                                                 "pg_relation_size(CAST('solutions' AS regclass))"),
                                  {QString::fromLatin1(pg::ProblemTextIndex), QString::fromLatin1(pg::ProblemPairIndex)});
        return {row.front()[0].toDouble() / 1e6, row.front()[1].toDouble() / 1e6};
    }
    const auto row = db.query(QStringLiteral("SELECT sum(CASE WHEN name LIKE 'solutions_fts%' OR name LIKE 'solutions_pair%' THEN pgsize END), "
                                             "sum(CASE WHEN name = 'solutions' THEN pgsize END) FROM dbstat"));
    return {row.front()[0].toDouble() / 1e6, row.front()[1].toDouble() / 1e6};
}

// The cases of a large knowledge base where an index helps least, each timed with the
// program's search (the index where its plan takes it), the plain read in key order
// (the search without the index) and, on the server, a plain ILIKE served by the
// stock trigram index; medians, the plans run back to back.
void printWorstCases(std::vector<Column> &columns)
{
    const WorstCase cases[] = {
        {"no hit, common words", "printer at the"},
        {"no hit", "the monitor"},
        {"common word, Long Listing count", "printer"},
        {"frequent phrase", "slowly for every user"},
        {"two letters", "57"},
        {"two letters, rare", "ez"},
        {"two letters, in no entry", "qz"},
        {"two letters, in no entry", "7q"},
        {"two letters beyond ASCII, in none", "\xc3\x89\xc3\x9f"},
        {"rare term", "ticket 123456"},
    };
    std::printf("\nWorst cases (median ms; first record / all matches counted as the Long Listing does)\n");
    std::printf("%-6s %-34s %-23s %9s %9s %9s %9s %7s %7s %9s %8s\n", "data", "case", "text", "first", "all",
                "plain1st", "plainall", "x1st", "xall", "stockall", "matches");
    for (Column &column : columns) {
        Database &db = *column.db;
        const bool server = db.engine() == Engine::PostgreSQL;
        if (server)
            ensureStockIndex(db);
        for (const WorstCase &c : cases) {
            SearchRequest r;
            r.text = QString::fromUtf8(c.text);
            r.compareMode = 1;
            const int runs = 5;
            firstRecord(db, r); // the sample and the caches, as a user's earlier search leaves them
            const double first = medianMs(runs, [&] { firstRecord(db, r); });
            int matches = 0;
            const double all = medianMs(runs, [&] { matches = countAll(db, r); });
            SearchRequest plain = r;
            plain.useIndex = false;
            const double plainFirst = medianMs(runs, [&] { firstRecord(db, plain); });
            int plainMatches = 0;
            const double plainAll = medianMs(runs, [&] { plainMatches = countAll(db, plain); });
            double stock = -1;
            if (server) {
                const QString pattern = QLatin1Char('%') + r.text + QLatin1Char('%');
                stock = medianMs(runs, [&] {
                    benchmark::DoNotOptimize(db.scalar(QStringLiteral("SELECT count(*) FROM solutions WHERE problem ILIKE ?"), {pattern}));
                });
            }
            std::printf("%-6s %-34s %-23s %9.2f %9.2f %9.2f %9.2f %6.1fx %6.1fx %9s %8d%s\n", column.label, c.label,
                        (QLatin1Char('\'') + r.text + QLatin1Char('\'')).toUtf8().constData(), first, all, plainFirst,
                        plainAll, plainFirst / first, plainAll / all,
                        stock < 0 ? "-" : QByteArray::number(stock, 'f', 2).constData(), matches,
                        matches == plainMatches ? "" : "  DIFFERS FROM THE PLAIN READ");
        }
        const auto [index, table] = indexAndTableMb(db);
        std::printf("%-6s index %.1f MB, table %.1f MB: %.2fx the table\n", column.label, index, table, index / table);
    }
    std::printf("(x1st, xall: the plain read's time over the search's; stockall: ILIKE on the stock trigram index)\n\n");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char *> args(argv, argv + argc);
    dataRoot = bench::takeDataOption(args, dataRoot);
    // --worst-cases: only the table of the worst cases.
    const auto only = std::find_if(args.begin(), args.end(), [](const char *a) { return std::string(a) == "--worst-cases"; });
    const bool worstCasesOnly = only != args.end();
    if (worstCasesOnly)
        args.erase(only);
    int count = static_cast<int>(args.size());
    QApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());

    const QString large = bench::prepareWorkDir(dataRoot, QStringLiteral("large"), 100000);
    const QString million = bench::prepareWorkDir(dataRoot, QStringLiteral("million"), 1000000);
    static std::vector<Column> columns;
    columns.push_back({"100k", std::make_unique<Database>(workdir::databaseFile(large))});
    columns.push_back({"1M", std::make_unique<Database>(workdir::databaseFile(million))});
    QString noServer;
    if (const auto conninfo = bench::serverConnectionString(&noServer)) {
        const QString dir = bench::prepareServerWorkDir(dataRoot, QStringLiteral("million-pg"), *conninfo,
                                                        QStringLiteral("caselore_bench"), million);
        columns.push_back({"1M-pg", std::make_unique<Database>(workdir::databaseFile(dir), workdir::engineOptions(dir))});
    } else {
        std::printf("PostgreSQL column skipped: %s\n", noServer.toUtf8().constData());
    }

    const QStringList rareRelated{QStringLiteral("error code 58"), QStringLiteral("beeps 12 times"),
                                  QStringLiteral("stops responding after 33 minutes")};
    const QStringList commonRelated{QStringLiteral("router"), QStringLiteral("fax machine"), QStringLiteral("telephone")};
    const Case cases[] = {
        {"keyword", "error code 57", {}, nullptr},
        {"keyword/one client", "error code 57", {}, "ACME"},
        {"fuzzy 3 related", "error code 57", rareRelated, nullptr},
        {"fuzzy 3 related/one client", "error code 57", rareRelated, "ACME"},
        {"common keyword", "printer", {}, nullptr},
        {"common fuzzy 3 related", "modem", commonRelated, nullptr},
    };
    for (size_t d = 0; d < columns.size(); ++d) {
        for (const Case &c : cases) {
            for (const Plan plan : {Plan::Index, Plan::Scan, Plan::SequentialScan}) {
                const bool server = columns[d].db->engine() == Engine::PostgreSQL;
                if (plan == Plan::SequentialScan && !server)
                    continue;
                SearchRequest r;
                r.text = QString::fromLatin1(c.text);
                r.compareMode = 1;
                r.fuzzy = !c.related.isEmpty();
                r.related = c.related;
                r.allClients = c.client == nullptr;
                r.clientId = c.client ? QString::fromLatin1(c.client) : QString();
                r.useIndex = plan != Plan::Scan;
                const bool sequential = plan == Plan::SequentialScan;
                const char *planName = plan == Plan::Index ? "/index" : plan == Plan::Scan ? "/scan" : "/seqscan";
                const std::string name = std::string(columns[d].label) + "/" + c.label + planName;
                benchmark::RegisterBenchmark((name + "/first_record").c_str(), [d, r, sequential](benchmark::State &state) {
                    IndexScansOff off(*columns[d].db, sequential);
                    for (auto _ : state)
                        firstRecord(*columns[d].db, r);
                })->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)->MinTime(0.05);
                benchmark::RegisterBenchmark((name + "/all_matches").c_str(), [d, r, sequential](benchmark::State &state) {
                    IndexScansOff off(*columns[d].db, sequential);
                    int matches = 0;
                    for (auto _ : state)
                        matches = countAll(*columns[d].db, r);
                    state.counters["matches"] = matches;
                })->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true)->MinTime(0.05);
            }
        }
    }
    printWorstCases(columns);
    if (!worstCasesOnly)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (worstCasesOnly)
        return 0;

    std::printf("\nOpening the Problem Viewer (first search for all clients, text ALL):\n");
    measureViewer(QStringLiteral("100,000 entries"), large);
    measureViewer(QStringLiteral("1,000,000 entries"), million);
    return 0;
}
