// Many workstations on one database. N worker processes, each with its own connection,
// run for a bounded time a mix of counter increments in a write transaction,
// knowledge-base searches and optimistic edits of a few shared rows. The parent then
// checks that no update was lost and that every failed operation carried an engine
// number, and prints one row per run.
//
//   build/bench/bench_load [--seconds S] [--processes N,N,...] [--workdir DIR]
//                          [--data ROOT] [--entries K] [--edit-rows K] [--edit-pause-ms MS]
//
// Without --workdir the runs use a demo directory made once under ROOT (the small demo
// plus K generated knowledge-base entries). With --workdir they use that working
// directory as it stands, whatever engine its CASELORE.INI names. Either way the rows
// the run writes are added for the run and removed after it.
//
// Exits 1 when a check fails, 2 when the run could not be made.

#include "bench_data.h"
#include "data/cursor.h"
#include "data/database.h"
#include "data/workdir.h"
#include "knowledge/search_query.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace caselore;

namespace {

using Clock = std::chrono::steady_clock;

enum Kind { Counter, Search, Edit, KindCount };
const char *const KindNames[KindCount] = {"counter", "search", "edit"};

// The rows one run works on: a location whose incident counter the workers increase
// and a few locations whose notes they all edit.
struct Fixture {
    QString client;
    QString counter;
    QStringList editRows;
};

// What one worker did, as it reports it to the parent in its result file.
struct WorkerReport {
    double activeSeconds = 0;
    qint64 commits = 0;                                  // counter increments committed
    std::array<std::vector<qint64>, KindCount> latency;  // microseconds, every operation
    std::map<std::pair<int, int>, qint64> errors;        // (kind, engine number) -> count
    std::array<qint64, KindCount> failures{};            // errors without an engine number
    QStringList failureTexts;
    std::vector<QStringList> editsOk; // per edit row: the marks of the edits reported saved
};

void writeReport(const WorkerReport &r, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error("cannot write " + file.toStdString());
    QTextStream out(&f);
    out << "active " << r.activeSeconds << '\n' << "commits " << r.commits << '\n';
    for (int k = 0; k < KindCount; ++k) {
        out << "lat " << k;
        for (qint64 us : r.latency[k])
            out << ' ' << us;
        out << '\n' << "fail " << k << ' ' << r.failures[k] << '\n';
    }
    for (const auto &[key, count] : r.errors)
        out << "err " << key.first << ' ' << key.second << ' ' << count << '\n';
    for (size_t row = 0; row < r.editsOk.size(); ++row)
        out << "ok " << row << ' ' << r.editsOk[row].join(QLatin1Char(' ')) << '\n';
    for (const QString &text : r.failureTexts)
        out << "failtext " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    out << "end\n";
}

// Reads a worker's result file; false when it is missing or incomplete.
bool readReport(const QString &file, int editRows, WorkerReport *r)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    r->editsOk.assign(static_cast<size_t>(editRows), {});
    QTextStream in(&f);
    bool complete = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString tag = line.section(QLatin1Char(' '), 0, 0);
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const int k = parts.value(1).toInt();
        if (tag == QLatin1String("active")) {
            r->activeSeconds = parts.value(1).toDouble();
        } else if (tag == QLatin1String("commits")) {
            r->commits = parts.value(1).toLongLong();
        } else if (tag == QLatin1String("lat") && k >= 0 && k < KindCount) {
            for (int i = 2; i < parts.size(); ++i)
                r->latency[k].push_back(parts[i].toLongLong());
        } else if (tag == QLatin1String("fail") && k >= 0 && k < KindCount) {
            r->failures[k] = parts.value(2).toLongLong();
        } else if (tag == QLatin1String("err")) {
            r->errors[{k, parts.value(2).toInt()}] += parts.value(3).toLongLong();
        } else if (tag == QLatin1String("ok") && k >= 0 && k < editRows) {
            r->editsOk[static_cast<size_t>(k)] = parts.mid(2);
        } else if (tag == QLatin1String("failtext")) {
            r->failureTexts << line.section(QLatin1Char(' '), 1);
        } else if (tag == QLatin1String("end")) {
            complete = true;
        }
    }
    return complete;
}

// A workstation's connection to the working directory, opened as the program opens it.
std::unique_ptr<Database> openWorkstation(const QString &dir)
{
    return std::make_unique<Database>(workdir::databaseFile(dir), workdir::engineOptions(dir));
}

QString engineName(const QString &dir)
{
    const QSettings ini(workdir::iniFile(dir), QSettings::IniFormat);
    return ini.value(QStringLiteral("Engine/Name"), QStringLiteral("SQLite")).toString();
}

// ---------------------------------------------------------------- worker

// Words of the demo's problem texts, searched as a user types them.
const char *const SearchWords[] = {"printer", "scanner", "monitor",   "keyboard", "modem",   "router",
                                   "paper jam", "blank pages", "connection", "slowly", "warehouse", "update",
                                   "noise",   "detected", "settings",  "ticket 5"};

class Worker {
public:
    Worker(const QString &dir, int id, const Fixture &fixture, std::chrono::milliseconds editPause)
        : m_db(openWorkstation(dir)), m_id(id), m_fixture(fixture), m_editPause(editPause),
          m_rng(static_cast<quint32>(id) * 7919u + 17u)
    {
        m_editTable = m_db->openTable(QStringLiteral("Category"));
        m_editTable->setIndex(QStringLiteral("Category"));
        m_report.editsOk.assign(static_cast<size_t>(fixture.editRows.size()), {});
    }

    WorkerReport run(std::chrono::seconds duration)
    {
        const auto start = Clock::now();
        const auto deadline = start + duration;
        // Each worker starts the mix at a different kind, so all three run at once.
        for (int i = m_id; Clock::now() < deadline; ++i)
            perform(static_cast<Kind>(i % KindCount));
        m_report.activeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        return m_report;
    }

private:
    void perform(Kind kind)
    {
        m_paused = Clock::duration::zero();
        const auto start = Clock::now();
        try {
            switch (kind) {
            case Counter:
                increment();
                break;
            case Search:
                search();
                break;
            case Edit:
                edit();
                break;
            case KindCount:
                break;
            }
        } catch (const EngineError &e) {
            ++m_report.errors[{kind, e.number()}];
            if (m_editTable->isEditing())
                m_editTable->cancelUpdate();
        } catch (const std::exception &e) {
            ++m_report.failures[kind];
            if (m_report.failureTexts.size() < 5)
                m_report.failureTexts << QStringLiteral("%1: %2").arg(QLatin1String(KindNames[kind]),
                                                                      QString::fromLocal8Bit(e.what()));
        }
        const auto spent = Clock::now() - start - m_paused;
        m_report.latency[kind].push_back(std::chrono::duration_cast<std::chrono::microseconds>(spent).count());
    }

    // The location's incident counter, read and written back inside one write
    // transaction, as accepting an incident numbers it.
    void increment()
    {
        Transaction transaction(*m_db);
        auto locations = m_db->openTable(QStringLiteral("Category"));
        locations->setIndex(QStringLiteral("Category"));
        locations->seek(QStringLiteral("="), {m_fixture.client, m_fixture.counter});
        if (locations->noMatch())
            throw EngineError(err::NoCurrentRecord, m_fixture.counter);
        const QVariant old = locations->field(QStringLiteral("IncedentNumber"));
        locations->edit();
        locations->setField(QStringLiteral("IncedentNumber"), (old.isNull() ? 0 : old.toLongLong()) + 1);
        locations->update();
        transaction.commit();
        ++m_report.commits;
    }

    // A keyword search over the knowledge base and the first screenful of its records.
    void search()
    {
        SearchRequest request;
        request.text = QString::fromLatin1(SearchWords[m_rng.bounded(static_cast<quint32>(std::size(SearchWords)))]);
        request.compareMode = 1;
        auto set = m_db->openRecordSet(buildSearchQuery(request, m_db->engine()));
        for (int shown = 0; set->hasCurrent() && !set->eof() && shown < 20; ++shown, set->moveNext())
            (void)set->textOrEmpty(QStringLiteral("Problem"));
    }

    // An optimistic edit of one of the shared rows outside a transaction: the notes as
    // read, with this edit's mark appended. The pause between reading and saving
    // stands for the user's typing (it is left out of the latency).
    void edit()
    {
        const int row = static_cast<int>(m_rng.bounded(static_cast<quint32>(m_fixture.editRows.size())));
        const QString mark = QStringLiteral("w%1.%2").arg(m_id).arg(++m_editSequence);
        m_editTable->seek(QStringLiteral("="), {m_fixture.client, m_fixture.editRows[row]});
        if (m_editTable->noMatch())
            throw EngineError(err::NoCurrentRecord, m_fixture.editRows[row]);
        m_editTable->edit();
        const QString notes = m_editTable->textOrEmpty(QStringLiteral("Notes"));
        if (m_editPause.count() > 0) {
            const auto before = Clock::now();
            std::this_thread::sleep_for(m_editPause);
            m_paused = Clock::now() - before;
        }
        m_editTable->setField(QStringLiteral("Notes"), notes + mark + QLatin1Char(';'));
        m_editTable->update();
        m_report.editsOk[static_cast<size_t>(row)] << mark;
    }

    std::unique_ptr<Database> m_db;
    std::unique_ptr<Table> m_editTable;
    int m_id;
    Fixture m_fixture;
    std::chrono::milliseconds m_editPause;
    QRandomGenerator m_rng;
    qint64 m_editSequence = 0;
    Clock::duration m_paused{};
    WorkerReport m_report;
};

// bench_load --worker DIR RESULT ID SECONDS PAUSE_MS CLIENT COUNTER EDITROW...
// Opens its connection, says "ready", runs when the parent writes a line, writes its
// result file at the end.
int workerMain(const QStringList &args)
{
    if (args.size() < 10) {
        std::cerr << "worker: too few arguments" << std::endl;
        return 2;
    }
    const QString dir = args[2];
    const QString result = args[3];
    const int id = args[4].toInt();
    const std::chrono::seconds duration(args[5].toInt());
    const std::chrono::milliseconds pause(args[6].toInt());
    const Fixture fixture{args[7], args[8], args.mid(9)};
    try {
        Worker worker(dir, id, fixture, pause);
        std::cout << "ready" << std::endl;
        std::string go;
        if (!std::getline(std::cin, go))
            return 2;
        writeReport(worker.run(duration), result);
        return 0;
    } catch (const EngineError &e) {
        std::cerr << "worker " << id << ": " << e.what() << std::endl;
    } catch (const std::exception &e) {
        std::cerr << "worker " << id << ": " << e.what() << std::endl;
    }
    return 2;
}

// ---------------------------------------------------------------- parent

struct Settings {
    QString dir;
    int seconds = 20;
    int editRows = 3;
    int editPauseMs = 1;
};

const QString LoadClient = QStringLiteral("LOADTEST");

Fixture addFixture(Database &db, int run, int editRows)
{
    const QString tag = QStringLiteral("%1-%2").arg(::getpid()).arg(run);
    Fixture f{LoadClient, QStringLiteral("Counter ") + tag, {}};
    for (int i = 0; i < editRows; ++i)
        f.editRows << QStringLiteral("Edit %1 %2").arg(tag).arg(i);
    const QStringList rows = QStringList(f.editRows) << f.counter;
    Transaction t(db);
    for (const QString &category : rows)
        db.execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, IncedentNumber, Notes) VALUES (?, ?, 0, '')"),
                   {f.client, category});
    t.commit();
    return f;
}

// The rows of this client are the load test's own; earlier runs that stopped half-way
// may have left some.
void removeFixtures(Database &db)
{
    db.execute(QStringLiteral("DELETE FROM Category WHERE Client_ID = ?"), {LoadClient});
}

struct RunResult {
    QString engine;
    int processes = 0;
    double seconds = 0;
    qint64 operations = 0;
    std::array<std::vector<qint64>, KindCount> latency;
    std::map<std::pair<int, int>, qint64> errors;
    qint64 failures = 0;
    QStringList problems; // failed checks, each in a sentence
};

double percentileMs(std::vector<qint64> samples, double p)
{
    if (samples.empty())
        return 0;
    const size_t i = std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(i), samples.end());
    return static_cast<double>(samples[i]) / 1000.0;
}

// Compares a row's marks with the edits reported saved: each must be there exactly once,
// and nothing else.
void checkEditRow(const QString &row, const QString &notes, QStringList reported, QStringList *problems)
{
    QStringList stored = notes.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    std::sort(stored.begin(), stored.end());
    std::sort(reported.begin(), reported.end());
    QStringList lost, extra;
    std::set_difference(reported.begin(), reported.end(), stored.begin(), stored.end(), std::back_inserter(lost));
    std::set_difference(stored.begin(), stored.end(), reported.begin(), reported.end(), std::back_inserter(extra));
    if (!lost.isEmpty())
        *problems << QStringLiteral("%1: %2 edits reported saved are missing (lost updates), e.g. %3")
                         .arg(row)
                         .arg(lost.size())
                         .arg(lost.first());
    if (!extra.isEmpty())
        *problems << QStringLiteral("%1: %2 marks were stored by edits not reported saved, e.g. %3")
                         .arg(row)
                         .arg(extra.size())
                         .arg(extra.first());
}

RunResult runOnce(const Settings &s, int processes, int run)
{
    RunResult result;
    result.engine = engineName(s.dir);
    result.processes = processes;
    Fixture fixture;
    {
        auto db = openWorkstation(s.dir);
        removeFixtures(*db);
        fixture = addFixture(*db, run, s.editRows);
    }
    QTemporaryDir results;
    if (!results.isValid())
        throw std::runtime_error("no temporary directory for the results");

    std::vector<std::unique_ptr<QProcess>> workers;
    const auto stopAll = [&] {
        for (auto &p : workers) {
            p->kill();
            p->waitForFinished(5000);
        }
    };
    for (int i = 0; i < processes; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{QStringLiteral("--worker"),
                         s.dir,
                         results.filePath(QStringLiteral("worker-%1").arg(i)),
                         QString::number(i),
                         QString::number(s.seconds),
                         QString::number(s.editPauseMs),
                         fixture.client,
                         fixture.counter};
        args << fixture.editRows;
        p->start(QCoreApplication::applicationFilePath(), args);
        workers.push_back(std::move(p));
    }
    for (size_t i = 0; i < workers.size(); ++i) {
        QProcess &p = *workers[i];
        while (!p.canReadLine()) {
            if (!p.waitForReadyRead(120000)) {
                stopAll();
                throw std::runtime_error("worker " + std::to_string(i) + " did not open the database");
            }
        }
        if (p.readLine().trimmed() != "ready") {
            stopAll();
            throw std::runtime_error("worker " + std::to_string(i) + " did not start");
        }
    }
    // QProcess writes only when waited on: each worker gets its line at once, so all
    // start together.
    for (auto &p : workers) {
        p->write("go\n");
        p->waitForBytesWritten(5000);
    }
    for (auto &p : workers)
        p->closeWriteChannel();

    std::vector<WorkerReport> reports(workers.size());
    for (size_t i = 0; i < workers.size(); ++i) {
        QProcess &p = *workers[i];
        const bool finished = p.waitForFinished((s.seconds + 300) * 1000);
        if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0
            || !readReport(results.filePath(QStringLiteral("worker-%1").arg(i)), s.editRows, &reports[i])) {
            if (!finished)
                p.kill();
            result.problems << QStringLiteral("worker %1 ended without a complete report").arg(i);
        }
    }

    qint64 commits = 0;
    std::vector<QStringList> editsOk(static_cast<size_t>(s.editRows));
    for (const WorkerReport &r : reports) {
        commits += r.commits;
        result.seconds = std::max(result.seconds, r.activeSeconds);
        for (int k = 0; k < KindCount; ++k) {
            result.latency[k].insert(result.latency[k].end(), r.latency[k].begin(), r.latency[k].end());
            result.failures += r.failures[k];
        }
        for (const auto &[key, count] : r.errors)
            result.errors[key] += count;
        for (size_t row = 0; row < editsOk.size() && row < r.editsOk.size(); ++row)
            editsOk[row] << r.editsOk[row];
        for (const QString &text : r.failureTexts)
            result.problems << QStringLiteral("an error without an engine number: %1").arg(text);
    }
    for (const auto &samples : result.latency)
        result.operations += static_cast<qint64>(samples.size());

    if (result.failures > 0)
        result.problems << QStringLiteral("%1 operations failed without an engine number").arg(result.failures);

    auto db = openWorkstation(s.dir);
    const QString notesSql = QStringLiteral("SELECT IncedentNumber, Notes FROM Category WHERE Client_ID = ? AND Category = ?");
    const auto counterRow = db->query(notesSql, {fixture.client, fixture.counter});
    const qint64 final = counterRow.empty() ? -1 : counterRow[0][0].toLongLong();
    if (final != commits)
        result.problems << QStringLiteral("the counter stands at %1 after %2 reported commits").arg(final).arg(commits);
    for (int row = 0; row < s.editRows; ++row) {
        const auto stored = db->query(notesSql, {fixture.client, fixture.editRows[row]});
        checkEditRow(fixture.editRows[row], stored.empty() ? QString() : stored[0][1].toString(),
                     editsOk[static_cast<size_t>(row)], &result.problems);
    }
    removeFixtures(*db);
    return result;
}

QString errorSummary(const RunResult &r)
{
    QStringList parts;
    for (const auto &[key, count] : r.errors)
        parts << QStringLiteral("%1:%2=%3").arg(QLatin1String(KindNames[key.first])).arg(key.second).arg(count);
    if (r.failures > 0)
        parts << QStringLiteral("unnumbered=%1").arg(r.failures);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
}

void printHeader()
{
    std::printf("%-8s %5s %6s %9s %9s  %15s %15s %15s  %-6s %s\n", "engine", "procs", "secs", "ops", "ops/s",
                "counter p50/p95", "search p50/p95", "edit p50/p95", "checks", "errors");
    std::printf("%-8s %5s %6s %9s %9s  %15s %15s %15s\n", "", "", "", "", "", "(ms)", "(ms)", "(ms)");
}

void printRow(const RunResult &r)
{
    const auto pair = [&](Kind k) {
        return QStringLiteral("%1/%2")
            .arg(percentileMs(r.latency[k], 0.50), 0, 'f', 2)
            .arg(percentileMs(r.latency[k], 0.95), 0, 'f', 2)
            .toStdString();
    };
    std::printf("%-8s %5d %6.1f %9lld %9.0f  %15s %15s %15s  %-6s %s\n", r.engine.toUtf8().constData(), r.processes,
                r.seconds, static_cast<long long>(r.operations),
                r.seconds > 0 ? static_cast<double>(r.operations) / r.seconds : 0.0, pair(Counter).c_str(),
                pair(Search).c_str(), pair(Edit).c_str(), r.problems.isEmpty() ? "ok" : "FAILED",
                errorSummary(r).toUtf8().constData());
    for (const QString &problem : r.problems)
        std::printf("    check failed: %s\n", problem.toUtf8().constData());
    std::fflush(stdout);
}

int parentMain(QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Many workstations on one database: throughput, latency and lost updates."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of each run."),
                                     QStringLiteral("S"), QStringLiteral("20"));
    const QCommandLineOption processes(QStringLiteral("processes"), QStringLiteral("Workstations of each run."),
                                       QStringLiteral("N,N,..."), QStringLiteral("8,50"));
    const QCommandLineOption workDir(QStringLiteral("workdir"),
                                     QStringLiteral("Working directory to use as it stands (any engine)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Where the demo directory is made once."),
                                  QStringLiteral("ROOT"), QStringLiteral("bench-data"));
    const QCommandLineOption entries(QStringLiteral("entries"),
                                     QStringLiteral("Generated knowledge-base entries on top of the small demo."),
                                     QStringLiteral("K"), QStringLiteral("20000"));
    const QCommandLineOption editRows(QStringLiteral("edit-rows"), QStringLiteral("Rows all workers edit."),
                                      QStringLiteral("K"), QStringLiteral("3"));
    const QCommandLineOption editPause(QStringLiteral("edit-pause-ms"),
                                       QStringLiteral("Pause between reading and saving an edit."),
                                       QStringLiteral("MS"), QStringLiteral("1"));
    parser.addOptions({seconds, processes, workDir, data, entries, editRows, editPause});
    parser.process(app);

    Settings s;
    bool ok = true;
    const auto number = [&](const QCommandLineOption &option, int low) {
        bool good = false;
        const int value = parser.value(option).toInt(&good);
        if (!good || value < low) {
            std::fprintf(stderr, "--%s wants a number of at least %d\n", option.names().first().toUtf8().constData(),
                         low);
            ok = false;
        }
        return value;
    };
    s.seconds = number(seconds, 1);
    s.editRows = number(editRows, 1);
    s.editPauseMs = number(editPause, 0);
    const int entryCount = number(entries, 0);
    std::vector<int> counts;
    for (const QString &n : parser.value(processes).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool good = false;
        counts.push_back(n.toInt(&good));
        if (!good || counts.back() < 1) {
            std::fprintf(stderr, "--processes wants numbers of at least 1\n");
            ok = false;
        }
    }
    if (!ok || counts.empty())
        return 2;

    try {
        if (parser.isSet(workDir)) {
            s.dir = QDir(parser.value(workDir)).absolutePath();
        } else {
            s.dir = QDir(bench::prepareWorkDir(parser.value(data), QStringLiteral("load-%1").arg(entryCount),
                                               entryCount))
                        .absolutePath();
        }
        workdir::checkEngineFiles(s.dir);
        std::printf("%s: %d s per run, %d edit rows, %d ms between reading and saving an edit\n",
                    s.dir.toUtf8().constData(), s.seconds, s.editRows, s.editPauseMs);
        printHeader();
        bool allPassed = true;
        for (size_t i = 0; i < counts.size(); ++i) {
            const RunResult r = runOnce(s, counts[i], static_cast<int>(i));
            printRow(r);
            allPassed = allPassed && r.problems.isEmpty();
        }
        return allPassed ? 0 : 1;
    } catch (const EngineError &e) {
        std::fprintf(stderr, "bench_load: %s\n", e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_load: %s\n", e.what());
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--worker") {
        QCoreApplication app(argc, argv);
        return workerMain(app.arguments());
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the seed draws the demo's pictures
    return parentMain(app);
}
