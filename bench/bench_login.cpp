// How long the login's password check takes for a wrong password, an unknown login
// name and an old-style (not yet hashed) record: the three should cost the same, so
// the answer's timing does not tell which login names exist.

#include "data/cursor.h"
#include "data/database.h"
#include "data/passwords.h"
#include "seed.h"

#include <QGuiApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace caselore;

namespace {

struct Employees {
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Table> table;
    Employees()
    {
        seed::initWorkingDirectory(dir.path(), QStringLiteral("sa-secret"));
        db = std::make_unique<Database>(QDir(dir.path()).filePath(QStringLiteral("infomatn.mdb")));
        db->execute(QStringLiteral("INSERT INTO Employees (Name, Login, Password, Level) VALUES ('Old', 'old', 'plain', 1)"));
        table = db->openTable(QStringLiteral("Employees"));
        table->setIndex(QStringLiteral("Login"));
    }
};

Employees &employees()
{
    static Employees e;
    return e;
}

void wrongPassword(benchmark::State &state)
{
    Employees &e = employees();
    for (auto _ : state) {
        e.table->seek(QStringLiteral("="), {QStringLiteral("SA")});
        benchmark::DoNotOptimize(checkEmployeePassword(*e.table, QStringLiteral("wrong")));
    }
}

void unknownName(benchmark::State &state)
{
    Employees &e = employees();
    for (auto _ : state) {
        e.table->seek(QStringLiteral("="), {QStringLiteral("nobody")});
        if (e.table->noMatch())
            spendPasswordCheckTime(QStringLiteral("wrong"));
    }
}

void oldStyleRecordWrongPassword(benchmark::State &state)
{
    Employees &e = employees();
    for (auto _ : state) {
        e.table->seek(QStringLiteral("="), {QStringLiteral("old")});
        benchmark::DoNotOptimize(checkEmployeePassword(*e.table, QStringLiteral("wrong")));
    }
}

} // namespace

BENCHMARK(wrongPassword)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(unknownName)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(oldStyleRecordWrongPassword)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the seed draws the logo
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
