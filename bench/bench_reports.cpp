// Reports on the large demo directory (200,000 incidents), on both engines: from the
// criteria to the first page painted when all is read first (as printing does), to the
// first page of the preview painted (which reads the list reports a part at a time and
// shows the first page before the rest), and to the whole PDF written.
// Two reports: the incident log over the whole log (the longest report there is) and
// the time spent per employee over one month (what a manager asks for monthly).
//
//   build/bench/bench_reports [--data DIR] [google-benchmark flags]
//
// The large directory is shared with bench_search and bench_incidents (made once under
// DIR, default build/bench-data). The server column needs the test server
// (CASELORE_PG_STATE, see scripts/pg-server.sh) and copies the log there once.

#include "bench_data.h"
#include "data/database.h"
#include "data/workdir.h"
#include "reports/report_layout.h"
#include "reports/report_query.h"
#include "reports/report_reader.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace caselore;

namespace {

QString dataRoot = QStringLiteral("bench-data");
std::unique_ptr<Database> databases[2]; // SQLite, PostgreSQL
OpenOptions engineOptions[2];

ReportCriteria criteriaFor(ReportKind kind)
{
    ReportCriteria c;
    if (kind == ReportKind::TimeByEmployee) {
        // The last whole month.
        const QDate first = QDate::currentDate().addMonths(-1);
        c.from = QDate(first.year(), first.month(), 1);
        c.to = c.from->addMonths(1).addDays(-1);
    }
    return c;
}

std::unique_ptr<ReportLayout> makeReport(Database &db, ReportKind kind, size_t *incidents)
{
    const ReportDefinition &report = reportDefinition(kind);
    const ReportCriteria criteria = criteriaFor(kind);
    const std::optional<ReportRows> rows = ReportQuery(db, nullptr).run(report, criteria);
    *incidents = rows->incidents.size();
    return std::make_unique<ReportLayout>(buildReport(report, criteria, *rows, QDateTime::currentDateTime()));
}

// What the preview does before it shows: read, lay out, paint the first page at a
// screen's resolution and zoom.
void firstPage(benchmark::State &state, int engine, ReportKind kind)
{
    if (!databases[engine]) {
        state.SkipWithError("no server: see the top of this file");
        return;
    }
    size_t incidents = 0;
    int pages = 0;
    for (auto _ : state) {
        auto layout = makeReport(*databases[engine], kind, &incidents);
        QImage sheet((layout->pageSize() * (96.0 / 72.0)).toSize(), QImage::Format_RGB32);
        QPainter painter(&sheet);
        layout->paintPage(painter, 0, QSizeF(sheet.size()));
        painter.end();
        pages = layout->pageCount();
        benchmark::DoNotOptimize(sheet.bits());
    }
    state.counters["incidents"] = static_cast<double>(incidents);
    state.counters["pages"] = pages;
}

void paintFirst(const ReportLayout &layout)
{
    QImage sheet((layout.pageSize() * (96.0 / 72.0)).toSize(), QImage::Format_RGB32);
    QPainter painter(&sheet);
    layout.paintPage(painter, 0, QSizeF(sheet.size()));
    painter.end();
    benchmark::DoNotOptimize(sheet.bits());
}

// What the preview does before it shows: for a list report, the first part read and
// laid out; for the others, all of it.
void previewFirstPage(benchmark::State &state, int engine, ReportKind kind)
{
    if (!databases[engine]) {
        state.SkipWithError("no server: see the top of this file");
        return;
    }
    const ReportDefinition &report = reportDefinition(kind);
    size_t read = 0;
    for (auto _ : state) {
        if (ReportReader::reads(report)) {
            // The preview opens a connection of its own: counted.
            ReportReader reader(std::make_unique<Database>(databases[engine]->fileName(), engineOptions[engine]), nullptr,
                                report, criteriaFor(kind), QDateTime::currentDateTime());
            reader.readToPage(0, 4000);
            paintFirst(*reader.layout());
            read = static_cast<size_t>(reader.read());
        } else {
            auto layout = makeReport(*databases[engine], kind, &read);
            paintFirst(*layout);
        }
    }
    state.counters["incidents_read"] = static_cast<double>(read);
}

// From the criteria to the whole PDF file on disk.
void wholePdf(benchmark::State &state, int engine, ReportKind kind)
{
    if (!databases[engine]) {
        state.SkipWithError("no server: see the top of this file");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    size_t incidents = 0;
    int pages = 0;
    for (auto _ : state) {
        auto layout = makeReport(*databases[engine], kind, &incidents);
        if (!writePdf(*layout, path).written) {
            state.SkipWithError("the PDF was not written");
            return;
        }
        pages = layout->pageCount();
    }
    state.counters["incidents"] = static_cast<double>(incidents);
    state.counters["pages"] = pages;
    state.counters["MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    std::vector<char *> args(argv, argv + argc);
    dataRoot = bench::takeDataOption(args, dataRoot);
    const QString large = bench::prepareWorkDir(dataRoot, QStringLiteral("large"), 100000);
    engineOptions[0] = workdir::engineOptions(large);
    databases[0] = std::make_unique<Database>(workdir::databaseFile(large), engineOptions[0]);
    QString why;
    if (const auto conninfo = bench::serverConnectionString(&why)) {
        const QString server = bench::prepareServerWorkDir(dataRoot, QStringLiteral("large-server"), *conninfo,
                                                           QStringLiteral("caselore_bench_large"), large);
        bench::copyLogToServer(large, server);
        engineOptions[1] = workdir::engineOptions(server);
        databases[1] = std::make_unique<Database>(workdir::databaseFile(server), engineOptions[1]);
    } else {
        std::fprintf(stderr, "PostgreSQL column skipped: %s\n", why.toUtf8().constData());
    }
    const struct {
        const char *name;
        ReportKind kind;
    } reports[] = {{"IncidentLog_all", ReportKind::IncidentLog}, {"TimeByEmployee_month", ReportKind::TimeByEmployee}};
    const char *engines[] = {"sqlite", "postgres"};
    for (int e = 0; e < 2; ++e)
        for (const auto &r : reports) {
            benchmark::RegisterBenchmark((std::string("firstPage/") + r.name + "/" + engines[e]).c_str(),
                                         [e, kind = r.kind](benchmark::State &s) { firstPage(s, e, kind); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            benchmark::RegisterBenchmark((std::string("previewFirstPage/") + r.name + "/" + engines[e]).c_str(),
                                         [e, kind = r.kind](benchmark::State &s) { previewFirstPage(s, e, kind); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            benchmark::RegisterBenchmark((std::string("wholePdf/") + r.name + "/" + engines[e]).c_str(),
                                         [e, kind = r.kind](benchmark::State &s) { wholePdf(s, e, kind); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
