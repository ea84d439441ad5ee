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
#include "data/postgres/connection.h"
#include "data/postgres/dialect.h"
#include "data/values.h"
#include "data/workdir.h"
#include "incidents/incident_rules.h"
#include "knowledge/search_query.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace caselore;

namespace {

using Clock = std::chrono::steady_clock;

// The values index the latency and failure arrays and are written as numbers in the result files.
// KindCount must stay last, and KindNames must keep the same order.
enum Kind { Counter, Search, Edit, KindCount };
const char *const KindNames[KindCount] = {"counter", "search", "edit"};

// The rows one run works on: a location whose incident counter the workers increase
// and a few locations whose notes they all edit.
struct Fixture {
    QString client;
    QString counter;
    // Must hold at least one row when workers make edits, since edit() draws its row from this
    // list. The pgbench run starts no workers and passes none.
    QStringList editRows;
};

// What one worker did, as it reports it to the parent in its result file.
struct WorkerReport {
    // Measured time, which includes the pauses of edits and whatever the last operation ran past
    // the deadline.
    double activeSeconds = 0;
    qint64 commits = 0;                                  // counter increments committed
    std::array<std::vector<qint64>, KindCount> latency;  // microseconds, every operation
    std::map<std::pair<int, int>, qint64> errors;        // (kind, engine number) -> count
    std::array<qint64, KindCount> failures{};            // errors without an engine number
    // At most five per worker; the full number is in `failures`.
    QStringList failureTexts;
    std::vector<QStringList> editsOk; // per edit row: the marks of the edits reported saved
};

// Writes one tagged line per item, so "lat 0 850 910" means two counter operations of 850 and 910
// microseconds. A kind that did not run still gets its line, without samples.
void writeReport(const WorkerReport &r, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw std::runtime_error("cannot write " + file.toStdString());
    // Declared after the file, so it is destroyed first and flushes its buffer while the file is
    // still open.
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
    // A line break inside a message would start a new line, which the reader would take for
    // another tag.
    for (const QString &text : r.failureTexts)
        out << "failtext " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')) << '\n';
    // Written last: a file without this line was cut short, and readReport then returns false.
    out << "end\n";
}

// Reads a worker's result file; false when it is missing or incomplete.
bool readReport(const QString &file, int editRows, WorkerReport *r)
{
    // Expects a fresh report, because samples and error counts are added to what is already there.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Sized before the loop, so that an "ok" line can store its marks by row number.
    r->editsOk.assign(static_cast<size_t>(editRows), {});
    QTextStream in(&f);
    bool complete = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString tag = line.section(QLatin1Char(' '), 0, 0);
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Taken from every line but meaningful only for tags followed by an index. A missing or
        // non-numeric word gives 0, and the branches that use it to index an array here check its
        // range first.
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
            // Skipping empty parts above matters for a row without saved edits: its line is "ok 0
            // " and must give an empty list, not one empty mark.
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

// Read for display only. A directory whose file names no engine is shown as SQLite.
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

// One workstation: a connection of its own, a table positioned by key for the edits and a record
// set for accepting incidents, all opened once and kept for the whole run. Results gather in
// m_report, which run() returns.
class Worker {
public:
    // The generator is seeded from the id (17 for worker 0, 7936 for worker 1), so workers draw
    // different sequences and a given id draws the same one in each run.
    Worker(const QString &dir, int id, const Fixture &fixture, std::chrono::milliseconds editPause, bool countersOnly)
        : m_db(openWorkstation(dir)), m_rules(*m_db), m_id(id), m_fixture(fixture), m_editPause(editPause),
          m_countersOnly(countersOnly), m_rng(static_cast<quint32>(id) * 7919u + 17u)
    {
        m_editTable = m_db->openTable(QStringLiteral("Category"));
        // edit() seeks by client and category, which needs this index selected.
        m_editTable->setIndex(QStringLiteral("Category"));
        m_logSet = m_rules.openIncidents(fixture.client, fixture.counter);
        m_report.editsOk.assign(static_cast<size_t>(fixture.editRows.size()), {});
    }

    // The clock is looked at only between operations, so the last one is finished rather than cut
    // off. Workers 0, 1 and 2 begin with counter, search and edit; worker 4 begins with search, as
    // 4 % 3 is 1.
    WorkerReport run(std::chrono::seconds duration)
    {
        const auto start = Clock::now();
        const auto deadline = start + duration;
        // Each worker starts the mix at a different kind, so all three run at once.
        for (int i = m_id; Clock::now() < deadline; ++i)
            perform(m_countersOnly ? Counter : static_cast<Kind>(i % KindCount));
        m_report.activeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        return m_report;
    }

private:
    // Runs and times one operation and sorts its failure: an EngineError is counted under its
    // number, which the run tolerates, while other exceptions count as failures and fail the run.
    // Neither stops the worker.
    void perform(Kind kind)
    {
        // Only edit() sets the pause. Without the reset, an edit's pause would be taken off the
        // search or increment after it.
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
            // A save that fails can leave the table in edit state, and the next edit must start
            // from a clean one. Errors of the other kinds normally find no edit open, hence the
            // test.
            if (m_editTable->isEditing())
                m_editTable->cancelUpdate();
        } catch (const std::exception &e) {
            ++m_report.failures[kind];
            if (m_report.failureTexts.size() < 5)
                m_report.failureTexts << QStringLiteral("%1: %2").arg(QLatin1String(KindNames[kind]),
                                                                      QString::fromLocal8Bit(e.what()));
        }
        // Failed operations are timed as well. An edit that took 4.2 ms with a pause of 1.1 ms
        // counts as 3.1 ms.
        const auto spent = Clock::now() - start - m_paused;
        m_report.latency[kind].push_back(std::chrono::duration_cast<std::chrono::microseconds>(spent).count());
    }

    // An incident accepted at the location, as the Log window accepts it: the location's
    // incident counter increased and the incident appended in one write transaction.
    void increment()
    {
        NewIncident incident;
        incident.clientId = m_fixture.client;
        incident.category = m_fixture.counter;
        incident.type = QStringLiteral("Network");
        incident.problem = QStringLiteral("Load test call");
        incident.solution = QStringLiteral("Answered");
        incident.author = QStringLiteral("Load Test");
        incident.entryStart = QStringLiteral("10:00");
        incident.level = 2;
        const AcceptResult r = m_rules.acceptNew(*m_logSet, incident, QDateTime::currentDateTime());
        // A missing location is returned as an outcome, so it is turned into a numbered error here
        // and perform() counts it like the rest.
        if (r.outcome == AcceptResult::Outcome::LocationMissing)
            throw EngineError(err::NoCurrentRecord, m_fixture.counter);
        if (r.error)
            throw *r.error;
        // Reached only when neither check above threw. The parent compares the sum of these with
        // the stored counter, so a failed accept must not be counted.
        ++m_report.commits;
    }

    // A keyword search over the knowledge base and the first screenful of its records.
    void search()
    {
        SearchRequest request;
        // bounded() excludes its limit, so the index runs from 0 to the last word.
        request.text = QString::fromLatin1(SearchWords[m_rng.bounded(static_cast<quint32>(std::size(SearchWords)))]);
        request.compareMode = 1;
        auto set = m_db->openRecordSet(buildSearchQuery(request, m_db->engine()));
        // Reading the records is part of the measured time. The loop ends at 20 records or at the
        // end of a shorter set, and an empty set reads nothing.
        for (int shown = 0; set->hasCurrent() && !set->eof() && shown < 20; ++shown, set->moveNext())
            (void)set->textOrEmpty(QStringLiteral("Problem"));
    }

    // An optimistic edit of one of the shared rows outside a transaction: the notes as
    // read, with this edit's mark appended. The pause between reading and saving
    // stands for the user's typing (it is left out of the latency).
    void edit()
    {
        const int row = static_cast<int>(m_rng.bounded(static_cast<quint32>(m_fixture.editRows.size())));
        // Worker id and sequence make the mark unique within the run, such as w3.17. The sequence
        // also advances when an edit fails, so a mark is not used twice.
        const QString mark = QStringLiteral("w%1.%2").arg(m_id).arg(++m_editSequence);
        m_editTable->seek(QStringLiteral("="), {m_fixture.client, m_fixture.editRows[row]});
        if (m_editTable->noMatch())
            throw EngineError(err::NoCurrentRecord, m_fixture.editRows[row]);
        m_editTable->edit();
        const QString notes = m_editTable->textOrEmpty(QStringLiteral("Notes"));
        if (m_editPause.count() > 0) {
            const auto before = Clock::now();
            std::this_thread::sleep_for(m_editPause);
            // Measured rather than taken from m_editPause, because a sleep may last longer than
            // asked.
            m_paused = Clock::now() - before;
        }
        // The whole text is written back, not just the mark. If another worker saved in between
        // and update() let this through, that worker's mark would vanish, which is what
        // checkEditRow looks for.
        m_editTable->setField(QStringLiteral("Notes"), notes + mark + QLatin1Char(';'));
        m_editTable->update();
        // Recorded only after update() returned without an exception, so the parent may demand
        // that this mark is stored.
        m_report.editsOk[static_cast<size_t>(row)] << mark;
    }

    // The rules, table and record set below work on this connection. Declared first, it is opened
    // before them and closed after them.
    std::unique_ptr<Database> m_db;
    IncidentRules m_rules;
    std::unique_ptr<Table> m_editTable;
    std::unique_ptr<RecordSet> m_logSet;
    int m_id;
    Fixture m_fixture;
    std::chrono::milliseconds m_editPause;
    bool m_countersOnly;
    QRandomGenerator m_rng;
    qint64 m_editSequence = 0;
    Clock::duration m_paused{};
    WorkerReport m_report;
};

// bench_load --worker DIR RESULT ID SECONDS PAUSE_MS MIX CLIENT COUNTER EDITROW...
// (MIX: "mixed" or "counters"). Opens its connection, says "ready", runs when the
// parent writes a line, writes its result file at the end.
int workerMain(const QStringList &args)
{
    // Eleven is the program name, --worker, eight values and at least one edit row.
    if (args.size() < 11) {
        std::cerr << "worker: too few arguments" << std::endl;
        return 2;
    }
    const QString dir = args[2];
    const QString result = args[3];
    const int id = args[4].toInt();
    const std::chrono::seconds duration(args[5].toInt());
    const std::chrono::milliseconds pause(args[6].toInt());
    const bool countersOnly = args[7] == QLatin1String("counters");
    // Each edit row is an argument of its own, so the spaces in the names survive.
    const Fixture fixture{args[8], args[9], args.mid(10)};
    try {
        Worker worker(dir, id, fixture, pause, countersOnly);
        // Said after the constructor has opened the database, so opening is not part of the
        // measured time. endl flushes, without which the parent would go on waiting for the line.
        std::cout << "ready" << std::endl;
        std::string go;
        // End of input instead of a line means the parent gave up, so nothing is run.
        if (!std::getline(std::cin, go))
            return 2;
        writeReport(worker.run(duration), result);
        return 0;
    } catch (const EngineError &e) {
        std::cerr << "worker " << id << ": " << e.what() << std::endl;
    } catch (const std::exception &e) {
        std::cerr << "worker " << id << ": " << e.what() << std::endl;
    }
    // The parent takes any exit code but 0 as a worker without a complete report.
    return 2;
}

// ---------------------------------------------------------------- parent

struct Settings {
    QString dir;
    int seconds = 20;
    int editRows = 3;
    int editPauseMs = 1;
};

// removeFixtures deletes everything stored under this client, so a working directory given with
// --workdir must not use the name for its own data.
const QString LoadClient = QStringLiteral("LOADTEST");

// The names carry the process id and run number, for example "Counter 4711-0" and "Edit 4711-0 2".
// The counter starts at 0 and the notes start empty, so after the run they can be compared
// directly with what the workers reported.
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
    // Accepted incidents are in `log`, so both tables are cleared. The delete covers the client
    // and not one run's tag, so two load tests must not use the same database at once.
    db.execute(QStringLiteral("DELETE FROM log WHERE Client_ID = ?"), {LoadClient});
    db.execute(QStringLiteral("DELETE FROM Category WHERE Client_ID = ?"), {LoadClient});
}

// The reports of one run's workers added together. A run passes when `problems` is empty; numbered
// errors are shown but are no problem in themselves.
struct RunResult {
    QString engine;
    int processes = 0;
    // The longest active time of a worker, not the sum, since they run side by side.
    double seconds = 0;
    qint64 operations = 0;
    qint64 commits = 0;
    std::array<std::vector<qint64>, KindCount> latency;
    std::map<std::pair<int, int>, qint64> errors;
    qint64 failures = 0;
    QStringList problems; // failed checks, each in a sentence
};

// Takes a copy because nth_element reorders it. With 10 samples, 0.50 picks index 5, the sixth
// smallest, and 0.95 picks index 9, the largest. Samples are microseconds, so 2500 returns 2.5; no
// samples give 0.
double percentileMs(std::vector<qint64> samples, double p)
{
    if (samples.empty())
        return 0;
    // The limit keeps the index inside the list when p times the count reaches the count.
    const size_t i = std::min(samples.size() - 1, static_cast<size_t>(p * static_cast<double>(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(i), samples.end());
    return static_cast<double>(samples[i]) / 1000.0;
}

// Compares a row's marks with the edits reported saved: each must be there exactly once,
// and nothing else.
void checkEditRow(const QString &row, const QString &notes, QStringList reported, QStringList *problems)
{
    QStringList stored = notes.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // set_difference needs both lists sorted. It also counts repeats, so a mark stored twice but
    // reported once ends up in `extra`.
    std::sort(stored.begin(), stored.end());
    std::sort(reported.begin(), reported.end());
    QStringList lost, extra;
    // If w0.1 and w1.1 are stored while w0.1, w1.1 and w1.2 were reported, w1.2 is lost.
    std::set_difference(reported.begin(), reported.end(), stored.begin(), stored.end(), std::back_inserter(lost));
    std::set_difference(stored.begin(), stored.end(), reported.begin(), reported.end(), std::back_inserter(extra));
    if (!lost.isEmpty())
        *problems << QStringLiteral("%1: %2 edits reported saved are missing (lost updates), e.g. %3")
                         .arg(row)
                         .arg(lost.size())
                         .arg(lost.first());
    // Such a mark comes from an edit that reached the database although its worker got an error.
    if (!extra.isEmpty())
        *problems << QStringLiteral("%1: %2 marks were stored by edits not reported saved, e.g. %3")
                         .arg(row)
                         .arg(extra.size())
                         .arg(extra.first());
}

// Gives kind:number=count for each numbered error, then the unnumbered total, all on one line for
// the table's last column.
QString errorSummary(const RunResult &r)
{
    QStringList parts;
    for (const auto &[key, count] : r.errors)
        parts << QStringLiteral("%1:%2=%3").arg(QLatin1String(KindNames[key.first])).arg(key.second).arg(count);
    if (r.failures > 0)
        parts << QStringLiteral("unnumbered=%1").arg(r.failures);
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(' '));
}

// Makes one run: adds fresh rows, starts this program again as workers, releases them together,
// merges their reports and checks the database against them. Failed checks are collected in the
// result; a worker that does not get ready throws, and the rows left then are removed by the next
// run.
RunResult runOnce(const Settings &s, int processes, int run, bool countersOnly)
{
    RunResult result;
    result.engine = engineName(s.dir);
    result.processes = processes;
    Fixture fixture;
    {
        // The block closes the parent's connection before the workers start, so it takes no part
        // in the load.
        auto db = openWorkstation(s.dir);
        removeFixtures(*db);
        fixture = addFixture(*db, run, s.editRows);
    }
    // Deleted with its files when the function ends, so the reports have to be read before that.
    QTemporaryDir results;
    if (!results.isValid())
        throw std::runtime_error("no temporary directory for the results");

    std::vector<std::unique_ptr<QProcess>> workers;
    // For leaving early: the workers must be gone before their QProcess objects are destroyed.
    const auto stopAll = [&] {
        for (auto &p : workers) {
            p->kill();
            p->waitForFinished(5000);
        }
    };
    for (int i = 0; i < processes; ++i) {
        auto p = std::make_unique<QProcess>();
        // Standard output is kept for the "ready" line, while a worker's error messages go
        // straight to the terminal.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The order is the one workerMain reads by position; the edit rows come last because their
        // number varies.
        QStringList args{QStringLiteral("--worker"),
                         s.dir,
                         results.filePath(QStringLiteral("worker-%1").arg(i)),
                         QString::number(i),
                         QString::number(s.seconds),
                         QString::number(s.editPauseMs),
                         countersOnly ? QStringLiteral("counters") : QStringLiteral("mixed"),
                         fixture.client,
                         fixture.counter};
        args << fixture.editRows;
        // start() does not wait, so the workers open the database side by side before the loop
        // below waits for the first.
        p->start(QCoreApplication::applicationFilePath(), args);
        workers.push_back(std::move(p));
    }
    for (size_t i = 0; i < workers.size(); ++i) {
        QProcess &p = *workers[i];
        // A read may bring only part of a line, so it waits until a whole one is there. Each wait
        // may take two minutes; it also fails when the process ends.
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
    // Done only after every worker has been sent its line.
    for (auto &p : workers)
        p->closeWriteChannel();

    std::vector<WorkerReport> reports(workers.size());
    for (size_t i = 0; i < workers.size(); ++i) {
        QProcess &p = *workers[i];
        // Allows five minutes beyond the run, so 20 seconds gives 320000 ms, for operations and
        // reports still under way at the deadline.
        const bool finished = p.waitForFinished((s.seconds + 300) * 1000);
        // The file is read only after a normal exit with code 0. Otherwise the report stays empty,
        // and the worker's commits are missing from the sums checked below.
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
        // The second limit covers a report that was never read and has no rows at all.
        for (size_t row = 0; row < editsOk.size() && row < r.editsOk.size(); ++row)
            editsOk[row] << r.editsOk[row];
        for (const QString &text : r.failureTexts)
            result.problems << QStringLiteral("an error without an engine number: %1").arg(text);
    }
    // Every operation left one latency sample, failed or not, so the samples are the count.
    for (const auto &samples : result.latency)
        result.operations += static_cast<qint64>(samples.size());
    result.commits = commits;

    if (result.failures > 0)
        result.problems << QStringLiteral("%1 operations failed without an engine number").arg(result.failures);

    auto db = openWorkstation(s.dir);
    const QString notesSql = QStringLiteral("SELECT IncedentNumber, Notes FROM Category WHERE Client_ID = ? AND Category = ?");
    const auto counterRow = db->query(notesSql, {fixture.client, fixture.counter});
    // A vanished row gives -1, which no sum of commits can equal.
    const qint64 final = counterRow.empty() ? -1 : counterRow[0][0].toLongLong();
    // The counter began at 0, so 8 workers with 100 commits each must leave 800. A lower value
    // means lost increments, a higher one accepts that were stored but not reported.
    if (final != commits)
        result.problems << QStringLiteral("the counter stands at %1 after %2 reported commits").arg(final).arg(commits);
    // With no commits the other checks would compare 0 with 0 and pass.
    if (countersOnly && commits == 0)
        result.problems << QStringLiteral("no incident was accepted: %1").arg(errorSummary(result));
    // Each committed accept left its incident, numbered 1, 2, ... without a gap or a twin.
    const auto logged = db->query(QStringLiteral("SELECT count(*), count(DISTINCT IncedentNumber), min(IncedentNumber), "
                                                 "max(IncedentNumber) FROM log WHERE Client_ID = ? AND Category = ?"),
                                  {fixture.client, fixture.counter});
    const QVariantList numbers = logged.empty() ? QVariantList{} : logged.front();
    const qint64 incidents = numbers.value(0).toLongLong(), distinct = numbers.value(1).toLongLong();
    // Together these leave only the numbers 1 to `commits`. For 3 commits, 1, 2, 2 fails on the
    // distinct count and 1, 2, 4 on the highest number. Without incidents the minimum and maximum
    // are null, so they are compared only when there were commits.
    if (incidents != commits || distinct != commits
        || (commits > 0 && (numbers.value(2).toLongLong() != 1 || numbers.value(3).toLongLong() != commits)))
        result.problems << QStringLiteral("%1 incidents (%2 numbers, %3 to %4) after %5 reported commits")
                               .arg(incidents)
                               .arg(distinct)
                               .arg(numbers.value(2).toLongLong())
                               .arg(numbers.value(3).toLongLong())
                               .arg(commits);
    for (int row = 0; row < s.editRows; ++row) {
        const auto stored = db->query(notesSql, {fixture.client, fixture.editRows[row]});
        // A missing row is checked as empty notes, so every edit reported for it shows up as lost.
        checkEditRow(fixture.editRows[row], stored.empty() ? QString() : stored[0][1].toString(),
                     editsOk[static_cast<size_t>(row)], &result.problems);
    }
    removeFixtures(*db);
    return result;
}

// ---------------------------------------------------------------- the same statements in pgbench

// The counter transaction's statements as the server receives them, as a pgbench
// script: the write lock, the location's counter and the incident record, their values
// given as variables (-D), so that pgbench -M prepared sends them as parameters too.
struct PgbenchScript {
    QString text;
    // Entries of the form name=value, each handed to pgbench with its own -D.
    QStringList defines;
};

PgbenchScript pgbenchScript(Database &db, const Fixture &f)
{
    // Usable only on a database open on the server engine; the caller sees to that.
    pg::Connection &conn = *db.serverConnection();
    const auto columns = [&](const QString &schema, const QString &table) { return conn.columns(schema, table); };
    PgbenchScript script;
    // Translates a statement to the server's SQL and replaces each $n by a pgbench variable: the
    // name in `named` if there is one, else a new one whose value goes into the defines.
    const auto withVariables = [&](const SqlStatement &statement, const QHash<int, QString> &named) {
        const pg::Translated t = pg::translate(statement.sql, conn.schema(), columns);
        QString text = t.sql;
        for (int n = t.parameterCount; n >= 1; --n) { // $12 before $1
            QString name = named.value(n);
            if (name.isEmpty()) {
                // Numbered by the defines made so far, so names stay unique across both
                // statements, whichever is converted first.
                name = QStringLiteral("v%1").arg(script.defines.size() + 1);
                script.defines << name + QLatin1Char('=') + statement.params.value(n - 1).toString();
            }
            text.replace(QStringLiteral("$%1").arg(n), QLatin1Char(':') + name);
        }
        return text;
    };
    // The incident as accepting one writes it (the fields it sets, in the table's order).
    const QDateTime now = QDateTime::currentDateTime();
    // The keys are in lower case to match the lowered field names below. The incident number has
    // no value here, because each transaction gets it from the counter statement.
    const QHash<QString, QVariant> incident{
        {QStringLiteral("auth_date"), now.date()},       {QStringLiteral("time"), QStringLiteral("10:00")},
        {QStringLiteral("problem"), QStringLiteral("Load test call")},
        {QStringLiteral("solution"), QStringLiteral("Answered")},
        {QStringLiteral("category"), f.counter},         {QStringLiteral("type"), QStringLiteral("Network")},
        {QStringLiteral("level"), QStringLiteral("2")},  {QStringLiteral("num_calls"), QStringLiteral("1")},
        {QStringLiteral("client_id"), f.client},         {QStringLiteral("incedentnumber"), QVariant()},
        {QStringLiteral("auth_name"), QStringLiteral("Load Test")},
        {QStringLiteral("tot_time"), QStringLiteral("0")}};
    SqlStatement insert;
    QStringList names, marks;
    int numberAt = 0;
    for (const FieldDef &field : db.tableInfo(QStringLiteral("log"))->fields) {
        const auto it = incident.constFind(field.name.toLower());
        // Fields without a value are left out of the INSERT.
        if (it == incident.constEnd())
            continue;
        names << sqlName(field.name);
        marks << QStringLiteral("?");
        insert.params << (it->isNull() ? QVariant() : toStorage(field, *it));
        // Taken after the append, so it is the position counted from 1, as in $n.
        if (it.key() == QLatin1String("incedentnumber"))
            numberAt = int(insert.params.size());
    }
    insert.sql = QStringLiteral("INSERT INTO log (%1) VALUES (%2) RETURNING rowid").arg(names.join(u", "), marks.join(u", "));

    const SqlStatement next = nextIncidentNumber(db, f.client, f.counter);
    // The advisory lock comes first and is held until COMMIT, so concurrent clients take turns at
    // the counter. \gset stores the first statement's result columns as variables, from which the
    // INSERT reads :incedentnumber. The two SQL texts go into one arg() call, so a percent sign
    // with a digit in one is not taken for a placeholder.
    script.text = QStringLiteral("BEGIN;\nSELECT pg_advisory_xact_lock(%1, %2);\n%3 \\gset\n%4;\nCOMMIT;\n")
                      .arg(pg::WriteClass)
                      .arg(pg::schemaKey(conn.schema()))
                      .arg(withVariables(next, {}), withVariables(insert, {{numberAt, QStringLiteral("incedentnumber")}}));
    return script;
}

// Looks on the PATH, then in the versioned folders that Debian packages use. An empty result makes
// parentMain leave the comparison out.
QString findPgbench()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pgbench"));
    if (!onPath.isEmpty())
        return onPath;
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, newest first: 16 comes before 9, which a text sort would reverse. Names
    // that are no whole number count as 0 and come last.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions)
        if (const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/pgbench").arg(v); QFileInfo(path).isExecutable())
            return path;
    return {};
}

struct PgbenchResult {
    std::vector<qint64> latency; // microseconds, every transaction
    // The time asked for with -T, not a measured one.
    double seconds = 0;
    QStringList problems;
};

// Runs the script with `clients` connections for the run's time, on the server and
// with the session settings the program's connections use.
PgbenchResult runPgbench(const Settings &s, const QString &pgbench, int clients, int run)
{
    PgbenchResult result;
    Fixture fixture;
    PgbenchScript script;
    const OpenOptions options = workdir::engineOptions(s.dir);
    QString schema;
    {
        auto db = openWorkstation(s.dir);
        removeFixtures(*db);
        // The offset of 1000 keeps the name apart from the row runOnce used under the same run
        // number. No edit rows are needed.
        fixture = addFixture(*db, 1000 + run, 0);
        script = pgbenchScript(*db, fixture);
        schema = db->serverSchema();
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary directory for pgbench");
    QFile file(dir.filePath(QStringLiteral("counter.sql")));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.text.toUtf8()) < 0)
        throw std::runtime_error("cannot write the pgbench script");
    // Writes the buffered text to disk before pgbench opens the file.
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only settings that have a value are passed on; for the rest pgbench keeps what the
    // environment already says.
    for (const ServerConnectionKey &k : ServerConnectionKeys)
        if (const QString value = options.server.*k.field; !value.isEmpty())
            env.insert(QString::fromLatin1(k.environment), value);
    if (const QString mode = pg::sslModeFor(options.server); !mode.isEmpty())
        env.insert(QStringLiteral("PGSSLMODE"), mode);
    // lock_timeout is kept at 1 ms or more because PostgreSQL reads 0 as no limit. The search path
    // lets the script find the tables of the installation's schema.
    env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c search_path=%1,public -c plan_cache_mode=force_custom_plan "
                                                           "-c lock_timeout=%2")
                                                .arg(schema)
                                                .arg(std::max(1, options.busyTimeoutMs)));
    // -n skips the vacuum of pgbench's own tables, which this database need not have. -l logs
    // every transaction under the prefix, which is where the latencies come from. 50 clients share
    // 4 threads; a single client gets one.
    QStringList args{QStringLiteral("-n"), QStringLiteral("-M"), QStringLiteral("prepared"),
                     QStringLiteral("-c"), QString::number(clients), QStringLiteral("-j"),
                     QString::number(std::min(clients, 4)), QStringLiteral("-T"), QString::number(s.seconds),
                     QStringLiteral("-f"), file.fileName(), QStringLiteral("-l"),
                     QStringLiteral("--log-prefix=") + dir.filePath(QStringLiteral("tx"))};
    for (const QString &define : script.defines)
        args << QStringLiteral("-D") << define;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(pgbench, args);
    const bool finished = p.waitForFinished((s.seconds + 120) * 1000);
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    // Keeps the last 600 characters of the output, as the reason for a failure usually stands at
    // the end.
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        result.problems << QStringLiteral("pgbench failed: %1").arg(output.right(600));
    // One line per transaction: client, number, latency (µs), script, epoch seconds, µs.
    for (const QString &log : QDir(dir.path()).entryList({QStringLiteral("tx.*")}, QDir::Files)) {
        // pgbench writes a log file per thread, so the samples of several files are joined.
        QFile f(dir.filePath(log));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        while (!f.atEnd()) {
            const QList<QByteArray> fields = f.readLine().simplified().split(' ');
            // A line without a latency field is passed over.
            if (fields.size() >= 3)
                result.latency.push_back(fields[2].toLongLong());
        }
    }
    result.seconds = s.seconds;
    auto db = openWorkstation(s.dir);
    const qint64 counted =
        db->scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE Client_ID = ? AND Category = ?"),
                   {fixture.client, fixture.counter})
            .toLongLong();
    const qint64 incidents =
        db->scalar(QStringLiteral("SELECT count(*) FROM log WHERE Client_ID = ? AND Category = ?"), {fixture.client, fixture.counter})
            .toLongLong();
    // The script did the work it was timed for: the transactions logged are the ones committed.
    const qint64 logged = static_cast<qint64>(result.latency.size());
    // The counter must match the incidents exactly. There may be more incidents than logged
    // transactions, but not fewer, and a run that logged nothing fails too.
    if (counted != incidents || incidents < logged || logged == 0)
        result.problems << QStringLiteral("pgbench logged %1 transactions; the counter stands at %2 with %3 incidents")
                               .arg(logged)
                               .arg(counted)
                               .arg(incidents);
    removeFixtures(*db);
    return result;
}

// The pgbench columns appear only when the program was found. printComparisonRow follows the same
// rule through its optional argument, so headings and rows stay aligned.
void printComparisonHeader(bool withPgbench)
{
    std::printf("\nThe incident counter transaction alone (write lock, counter, incident record), every worker "
                "accepting incidents at one location%s\n",
                withPgbench ? "; beside it the same statements as a pgbench script (-M prepared) on the same server" : "");
    std::printf("%-10s %7s  %17s %8s", "engine", "writers", "p50/p95 (ms)", "tx/s");
    if (withPgbench)
        std::printf("  %17s %8s  %9s  %s", "pgbench p50/p95", "tx/s", "p50 ratio", "within 2x");
    std::printf("  %s\n", "checks");
}

void printComparisonRow(const RunResult &r, const std::optional<PgbenchResult> &bench)
{
    const double p50 = percentileMs(r.latency[Counter], 0.50), p95 = percentileMs(r.latency[Counter], 0.95);
    const QString pair = QStringLiteral("%1/%2").arg(p50, 0, 'f', 2).arg(p95, 0, 'f', 2);
    // The rate counts committed accepts only, while the percentiles include failed ones.
    std::printf("%-10s %7d  %17s %8.0f", r.engine.toUtf8().constData(), r.processes, pair.toUtf8().constData(),
                r.seconds > 0 ? static_cast<double>(r.commits) / r.seconds : 0.0);
    QStringList problems = r.problems;
    if (bench) {
        const double b50 = percentileMs(bench->latency, 0.50), b95 = percentileMs(bench->latency, 0.95);
        const QString benchPair = QStringLiteral("%1/%2").arg(b50, 0, 'f', 2).arg(b95, 0, 'f', 2);
        // A p50 of 3.0 ms against 2.0 ms gives 1.50 and "yes". Without pgbench samples the ratio
        // is 0, and the test on b50 makes it "NO". This column is information only and does not
        // change the exit code.
        const double ratio = b50 > 0 ? p50 / b50 : 0;
        std::printf("  %17s %8.0f  %9.2f  %s", benchPair.toUtf8().constData(),
                    bench->seconds > 0 ? static_cast<double>(bench->latency.size()) / bench->seconds : 0.0, ratio,
                    b50 > 0 && ratio <= 2.0 ? "yes" : "NO");
        problems << bench->problems;
    }
    std::printf("  %s\n", problems.isEmpty() ? "ok" : "FAILED");
    for (const QString &problem : problems)
        std::printf("    check failed: %s\n", problem.toUtf8().constData());
    // Shows each row as soon as its run ends, even when the output goes to a file or pipe.
    std::fflush(stdout);
}


// The column widths must stay the same as in printRow.
void printHeader()
{
    std::printf("%-8s %5s %6s %9s %9s  %15s %15s %15s  %-6s %s\n", "engine", "procs", "secs", "ops", "ops/s",
                "counter p50/p95", "search p50/p95", "edit p50/p95", "checks", "errors");
    std::printf("%-8s %5s %6s %9s %9s  %15s %15s %15s\n", "", "", "", "", "", "(ms)", "(ms)", "(ms)");
}

void printRow(const RunResult &r)
{
    // Returns a std::string, whose c_str() below stays valid until the printf call is over.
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

// Reads the options, settles the working directory, then makes the mixed runs and after them the
// counter-only ones. Returns 0 when all checks passed, 1 when one failed and 2 for bad options or
// an exception.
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
    const QCommandLineOption writers(QStringLiteral("writers"),
                                     QStringLiteral("Workstations of each run of the counter transaction alone (and, on "
                                                    "the server, of pgbench with the same statements); 0: none."),
                                     QStringLiteral("N,N,..."), QStringLiteral("1,8,50"));
    parser.addOptions({seconds, processes, workDir, data, entries, editRows, editPause, writers});
    // Ends the program itself on --help or an unknown option.
    parser.process(app);

    Settings s;
    bool ok = true;
    // Notes a bad value in `ok` and carries on, so that one start reports every wrong option.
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
    // At least one, because workers draw a row to edit and workerMain demands one.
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
    std::vector<int> writerCounts;
    for (const QString &n : parser.value(writers).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool good = false;
        const int count = n.toInt(&good);
        // 0 is accepted but adds no run, so "--writers 0" leaves the list empty and skips the
        // comparison.
        if (!good || count < 0) {
            std::fprintf(stderr, "--writers wants numbers of at least 0\n");
            ok = false;
        } else if (count > 0) {
            writerCounts.push_back(count);
        }
    }
    // The list of processes can be empty without a bad number, for instance when the option is a
    // lone comma.
    if (!ok || counts.empty())
        return 2;

    try {
        if (parser.isSet(workDir)) {
            s.dir = QDir(parser.value(workDir)).absolutePath();
        } else {
            // The count is part of the name, such as load-20000, because prepareWorkDir reuses a
            // directory without comparing its entries.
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
            const RunResult r = runOnce(s, counts[i], static_cast<int>(i), false);
            printRow(r);
            // A failed check does not stop the remaining runs; it only changes the exit code.
            allPassed = allPassed && r.problems.isEmpty();
        }
        if (!writerCounts.empty()) {
            const bool server = workdir::engineOptions(s.dir).engine == Engine::PostgreSQL;
            // On SQLite there is no server for pgbench, so the path stays empty and the table
            // shows the program's own figures alone.
            const QString pgbench = server ? findPgbench() : QString();
            printComparisonHeader(!pgbench.isEmpty());
            if (server && pgbench.isEmpty())
                std::printf("(pgbench not found: it comes with the PostgreSQL client packages)\n");
            for (size_t i = 0; i < writerCounts.size(); ++i) {
                // Goes on from the mixed runs, so names do not repeat within the process: with
                // 8,50 and 1,8,50 the mixed runs are 0 and 1, the others 2 to 4.
                const int run = static_cast<int>(counts.size() + i);
                const RunResult r = runOnce(s, writerCounts[i], run, true);
                std::optional<PgbenchResult> bench;
                if (!pgbench.isEmpty())
                    bench = runPgbench(s, pgbench, writerCounts[i], run);
                printComparisonRow(r, bench);
                allPassed = allPassed && r.problems.isEmpty() && (!bench || bench->problems.isEmpty());
            }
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
    // Decided before any other setup, so a worker runs without the GUI application and without
    // parsing the parent's options.
    if (argc > 1 && std::string(argv[1]) == "--worker") {
        QCoreApplication app(argc, argv);
        return workerMain(app.arguments());
    }
    // Must be set before QGuiApplication is built, which chooses its platform plugin at that
    // moment; a machine without a display could not start otherwise.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the seed draws the demo's pictures
    return parentMain(app);
}
