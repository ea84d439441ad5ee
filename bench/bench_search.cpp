// Knowledge-base search: the substring index against the plain scan, on the large demo
// directory (100,000 entries) and on 1,000,000 entries, plus opening the Problem Viewer.
// With a PostgreSQL server, the same searches on the same 1,000,000 entries there
// (the rows named 1M-pg), through the same engine layer; there "seqscan" is the
// indexed search's query with the server's index scans switched off.
//
//   scripts/pg-server.sh start /tmp/pg     (optional; stop it the same way)
//   CASELORE_PG_STATE=/tmp/pg build/bench/bench_search [--data DIR] [google-benchmark flags]
//
// The working directories are made on the first run under DIR (default
// build/bench-data) and kept for later runs; the server's copy of the entries (database
// caselore_bench) is kept while the server keeps it. CASELORE_PG_CONNECTION may name
// another server (a libpq connection string).

#include "app/session.h"
#include "bench_data.h"
#include "data/cursor.h"
#include "data/postgres/connection.h"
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
    auto set = db.openRecordSet(buildSearchQuery(request, db.engine()));
    if (set->hasCurrent())
        benchmark::DoNotOptimize(set->textOrEmpty(QStringLiteral("Problem")));
}

int countAll(Database &db, const SearchRequest &request)
{
    auto set = db.openRecordSet(buildSearchQuery(request, db.engine()));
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char *> args(argv, argv + argc);
    dataRoot = bench::takeDataOption(args, dataRoot);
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nOpening the Problem Viewer (first search for all clients, text ALL):\n");
    measureViewer(QStringLiteral("100,000 entries"), large);
    measureViewer(QStringLiteral("1,000,000 entries"), million);
    return 0;
}
