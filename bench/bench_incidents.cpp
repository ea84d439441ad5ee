// Incident logging on the large demo directory (200,000 incidents): the login's
// open-incidents check, a location's open incidents (the question and the list), and
// accepting an incident while seven other workstations log at the same time. Each
// read is printed beside the same query as a plain scan of `log`.
//
//   build/bench/bench_incidents [--data DIR] [google-benchmark flags]
//
// The large directory is shared with bench_search (made once under DIR, default
// build/bench-data); the writes go to a copy made for each run.

#include "bench_data.h"
#include "data/database.h"
#include "data/schema.h"
#include "data/workdir.h"
#include "incidents/incident_rules.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace caselore;

namespace {

QString dataRoot = QStringLiteral("bench-data");
std::unique_ptr<Database> db;

const QString LoginScan = QStringLiteral(
    "SELECT count(*) AS Lvl FROM log NOT INDEXED WHERE [Level] <> '0' AND Auth_Date < "
    "date('now', 'localtime', '-' || (SELECT OpenIncedents FROM PreLogOptions ORDER BY rowid LIMIT 1) || ' days')");
const QString LocationScan =
    QStringLiteral("SELECT * FROM log NOT INDEXED WHERE category = ? AND client_ID = ? AND [Level] <> '0'");
const QVariantList Location{QStringLiteral("Warehouse"), QStringLiteral("ACME")};

// The login's check: the stored query the login window opens.
void loginCheck(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(db->openRecordSet(QStringLiteral("OpenIncidents"))->integer(QStringLiteral("Lvl")));
}

void loginCheckScan(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(db->openRecordSet(LoginScan)->integer(QStringLiteral("Lvl")));
}

// The question "Open Incidents Remain !": does the location have any?
void openQuestion(benchmark::State &state)
{
    IncidentRules rules(*db);
    for (auto _ : state)
        benchmark::DoNotOptimize(rules.openIncidents(Location[1].toString(), Location[0].toString())->hasCurrent());
}

void openQuestionScan(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(db->openRecordSet(LocationScan, Location)->hasCurrent());
}

// The open-incidents list: the set LogSet becomes and every line of the list.
void openList(benchmark::State &state)
{
    IncidentRules rules(*db);
    size_t lines = 0;
    for (auto _ : state) {
        auto set = rules.openIncidents(Location[1].toString(), Location[0].toString());
        lines = rules.openIncidentLines(Location[1].toString(), Location[0].toString()).size();
        benchmark::DoNotOptimize(set->hasCurrent());
    }
    state.counters["lines"] = static_cast<double>(lines);
}

// The same lines read record by record from a set over a plain scan.
void openListScan(benchmark::State &state)
{
    int lines = 0;
    for (auto _ : state) {
        auto set = db->openRecordSet(LocationScan, Location);
        lines = 0;
        for (set->moveFirst(); !set->eof(); set->moveNext()) {
            benchmark::DoNotOptimize(openIncidentLine(set->field(QStringLiteral("IncedentNumber")).toLongLong(),
                                                      set->textOrEmpty(QStringLiteral("Type")),
                                                      set->textOrEmpty(QStringLiteral("Num_Calls"))));
            ++lines;
        }
    }
    state.counters["lines"] = lines;
}

NewIncident incident(const QString &client, const QString &category)
{
    NewIncident i;
    i.clientId = client;
    i.category = category;
    i.type = QStringLiteral("Network");
    i.problem = QStringLiteral("Benchmark call");
    i.solution = QStringLiteral("Answered");
    i.author = QStringLiteral("John Smith");
    i.entryStart = QStringLiteral("10:00");
    i.level = 2;
    return i;
}

// One accept on this workstation while `others` workstations (threads with their own
// connections) log incidents as fast as they can.
void acceptWithOthers(benchmark::State &state, const QString &dbFile)
{
    const int others = static_cast<int>(state.range(0));
    std::atomic<bool> stop{false};
    std::atomic<long long> logged{0};
    std::vector<std::thread> workers;
    const QStringList locations{QStringLiteral("Head Office"), QStringLiteral("Warehouse")};
    for (int w = 0; w < others; ++w) {
        workers.emplace_back([&, w] {
            OpenOptions options;
            options.busyTimeoutMs = 60000;
            Database mine(dbFile, options);
            IncidentRules rules(mine);
            auto set = rules.allIncidents();
            while (!stop) {
                if (rules.acceptNew(*set, incident(QStringLiteral("ACME"), locations[w % 2]), QDateTime::currentDateTime())
                        .outcome
                    == AcceptResult::Outcome::Saved)
                    ++logged;
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a user's accept, not a loop
            }
        });
    }
    OpenOptions options;
    options.busyTimeoutMs = 60000;
    Database mine(dbFile, options);
    IncidentRules rules(mine);
    auto set = rules.allIncidents();
    std::vector<double> times;
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the others are logging by now
    const long long before = logged;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const AcceptResult r = rules.acceptNew(*set, incident(QStringLiteral("ACME"), QStringLiteral("Warehouse")),
                                               QDateTime::currentDateTime());
        const auto end = std::chrono::steady_clock::now();
        if (r.outcome != AcceptResult::Outcome::Saved) {
            state.SkipWithError("accept failed");
            break;
        }
        const std::chrono::duration<double> took = end - start;
        state.SetIterationTime(took.count());
        times.push_back(took.count() * 1000);
        // This workstation's user, too, takes a moment between two accepts.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const long long during = logged - before;
    stop = true;
    for (std::thread &t : workers)
        t.join();
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["p95_ms"] = times[times.size() * 95 / 100];
        state.counters["max_ms"] = times.back();
    }
    state.counters["others_logged"] = static_cast<double>(during);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char *> args(argv, argv + argc);
    dataRoot = bench::takeDataOption(args, dataRoot);
    int count = static_cast<int>(args.size());
    QGuiApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());

    const QString large = bench::prepareWorkDir(dataRoot, QStringLiteral("large"), 100000);
    // A directory made before the open-incident indexes existed gets them now.
    {
        Database upgrade(workdir::databaseFile(large));
        upgradeSchema(upgrade);
    }
    db = std::make_unique<Database>(workdir::databaseFile(large));
    std::printf("log: %lld incidents, %lld open\n", db->scalar(QStringLiteral("SELECT count(*) FROM log")).toLongLong(),
                db->scalar(QStringLiteral("SELECT count(*) FROM log WHERE [Level] <> '0'")).toLongLong());

    // The writes go to a copy, so the shared directory stays as it was made.
    const QString copy = QDir(dataRoot).filePath(QStringLiteral("incidents-copy"));
    QDir(copy).removeRecursively();
    QDir().mkpath(copy);
    for (const QString &file : {QStringLiteral("infomatn.mdb"), QStringLiteral("CASELORE.INI"), QStringLiteral("CASELORE.MDA")})
        QFile::copy(QDir(large).filePath(file), QDir(copy).filePath(file));
    const QString copyDb = workdir::databaseFile(copy);

    auto ms = [](benchmark::internal::Benchmark *b) {
        b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.1);
    };
    ms(benchmark::RegisterBenchmark("login_open_incidents_check/index", loginCheck));
    ms(benchmark::RegisterBenchmark("login_open_incidents_check/scan", loginCheckScan));
    ms(benchmark::RegisterBenchmark("location_open_incidents_question/index", openQuestion));
    ms(benchmark::RegisterBenchmark("location_open_incidents_question/scan", openQuestionScan));
    ms(benchmark::RegisterBenchmark("open_incidents_list/index", openList));
    ms(benchmark::RegisterBenchmark("open_incidents_list/scan", openListScan));
    benchmark::RegisterBenchmark("accept_incident", [copyDb](benchmark::State &state) { acceptWithOthers(state, copyDb); })
        ->Arg(0)
        ->Arg(7)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(200)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    db.reset();
    QDir(copy).removeRecursively();
    return 0;
}
