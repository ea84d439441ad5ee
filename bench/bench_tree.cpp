// Filling a level of the Logic Tree: 5,000 nodes under one parent, in a table of
// 105,000 nodes. Measures the record rules' one query per level and the window's
// ShowLevel (parent list, child list and texts) as a user's walk down triggers it.
//
//   build/bench/bench_tree [google-benchmark flags]

#include "bench_data.h"
#include "data/database.h"
#include "knowledge/tree.h"
#include "knowledge/tree_records.h"
#include "seed.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <cstdio>

using namespace caselore;

namespace {

constexpr int LevelSize = 5000;
constexpr int OtherNodes = 100000;

// Node 1 (top level) has LevelSize children, the first of them 20 children of its own; the other nodes hang under a second top-level node in levels of 50.
void fillTree(Database &db)
{
    Transaction t(db);
    int code = 0;
    auto add = [&](int parent) {
        ++code;
        db.execute(QStringLiteral("INSERT INTO Tree (code, parent, title, problem, solution, auth_name, auth_date, deleted) "
                                  "VALUES (?, ?, ?, 'A problem text', 'A solution text', 'Bench', '2026-01-02', 0)"),
                   {code, parent, QStringLiteral("Node %1").arg(code)});
        return code;
    };
    const int big = add(0);
    const int other = add(0);
    const int firstOfLevel = add(big);
    for (int i = 1; i < LevelSize; ++i)
        add(big);
    for (int i = 0; i < 20; ++i)
        add(firstOfLevel);
    int parent = other;
    for (int i = 0; i < OtherNodes - 20; ++i) {
        if (i % 50 == 0 && i > 0)
            parent = code;
        add(parent);
    }
    t.commit();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    seed::initWorkingDirectory(dir.path(), QStringLiteral("benchSA"));
    bench::OffscreenSession offscreen(dir.path(), QStringLiteral("Bench"));
    Session &session = offscreen.session();
    std::fprintf(stderr, "Preparing %d nodes...\n", LevelSize + OtherNodes + 2);
    fillTree(*session.MainDatabase);

    TreeRecords records(*session.MainDatabase);
    benchmark::RegisterBenchmark("level_of_5000/records", [&](benchmark::State &state) {
        size_t n = 0;
        for (auto _ : state)
            n = records.level(1).size();
        state.counters["nodes"] = static_cast<double>(n);
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

    auto *tree = new Tree(session);
    tree->load();
    benchmark::RegisterBenchmark("level_of_5000/window_ShowLevel", [&](benchmark::State &state) {
        for (auto _ : state) {
            tree->ShowLevel(1);
            QCoreApplication::processEvents();
        }
        state.counters["nodes"] = tree->parentList()->count();
        state.counters["children"] = tree->childList()->count();
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("top_level/window_ShowLevel", [&](benchmark::State &state) {
        for (auto _ : state) {
            tree->ShowLevel(0); // two nodes, the first with 5,000 children
            QCoreApplication::processEvents();
        }
        state.counters["children"] = tree->childList()->count();
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nTarget: a level of 5,000 nodes fills in at most 100 ms.\n");
    delete tree;
    return 0;
}
