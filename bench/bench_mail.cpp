// The mail list and the mail checker with 100,000 messages in Escalation, 20,000 of
// them for the user, on each engine: opening the mail list window until its lines show
// (the list's query alone beside it), and one tick of the checker when no flag is there.
// On the server engine also the notification's way: from another workstation's send
// (with no folder shared) to the question on the user's workstation.
//
//   build/bench/bench_mail [google-benchmark flags]
//   CASELORE_PG_STATE=/tmp/pg build/bench/bench_mail     (adds the PostgreSQL rows)

#include "bench_data.h"
#include "data/database.h"
#include "data/workdir.h"
#include "messaging/email.h"
#include "messaging/email_checker.h"
#include "messaging/mail_rules.h"
#include "seed.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace caselore;

namespace {

constexpr int Messages = 100000;
constexpr int ForTheUser = 20000;
constexpr int RowsPerInsert = 500;
const QString User = QStringLiteral("Bench User");

// Every fifth message is the user's; the others go to 16 colleagues. Dates spread over
// four years, times over the day. The table is filled afresh unless it holds them all.
void fillMail(Database &db)
{
    // Mail goes only to employees.
    if (db.scalar(QStringLiteral("SELECT count(*) FROM Employees WHERE Name = ?"), {User}).toInt() == 0)
        db.execute(QStringLiteral("INSERT INTO Employees (Name, Login, Level) VALUES (?, 'benchuser', 1)"), {User});
    const QString count = QStringLiteral("SELECT count(*) FROM Escalation WHERE Name = ?");
    if (db.scalar(QStringLiteral("SELECT count(*) FROM Escalation")).toInt() == Messages
        && db.scalar(count, {User}).toInt() == ForTheUser)
        return;
    std::fprintf(stderr, "Preparing %d messages...\n", Messages);
    Transaction t(db);
    db.execute(QStringLiteral("DELETE FROM Escalation"));
    QString values;
    for (int i = 0; i < RowsPerInsert; ++i)
        values += QStringLiteral("%1(?, 'Someone Else', ?, 'A short message text', ?, ?, 1)").arg(i ? "," : "");
    const QString insert
        = QStringLiteral("INSERT INTO Escalation (Name, [From], subject, message, Esc_Date, Esc_Time, type) VALUES ")
        + values;
    const QDate first(2023, 1, 1);
    QVariantList params;
    for (int i = 0; i < Messages; ++i) {
        const QString name = i % (Messages / ForTheUser) == 0 ? User : QStringLiteral("Colleague %1").arg(i % 16);
        params << name << QStringLiteral("Subject %1").arg(i) << first.addDays(i % 1460).toString(Qt::ISODate)
               << QTime(0, 0).addSecs((i * 37) % 86400).toString(QStringLiteral("HH:mm:ss"));
        if (params.size() == 4 * RowsPerInsert) {
            db.execute(insert, params);
            params.clear();
        }
    }
    t.commit();
}

// One engine's working directory with its session, the user logged in.
struct Column {
    QString label;
    QString dir;
    std::unique_ptr<bench::OffscreenSession> offscreen;
};

void registerListAndTick(Column &c)
{
    Session &session = c.offscreen->session();
    const QString dir = c.dir;
    benchmark::RegisterBenchmark((c.label + QStringLiteral("/mail_list_20000_of_100000/query")).toUtf8().constData(),
        [&session, dir](benchmark::State &state) {
            size_t n = 0;
            for (auto _ : state)
                n = MailRules(*session.MainDatabase, dir).mailLines(User).size();
            state.counters["lines"] = static_cast<double>(n);
        })
        ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

    benchmark::RegisterBenchmark((c.label + QStringLiteral("/mail_list_20000_of_100000/open_window")).toUtf8().constData(),
        [&session](benchmark::State &state) {
            int n = 0;
            for (auto _ : state) {
                auto *window = new Email(session);
                window->load();
                QCoreApplication::processEvents();
                n = window->EmailListing()->count();
                state.PauseTiming();
                delete window;
                QCoreApplication::processEvents();
                state.ResumeTiming();
            }
            state.counters["lines"] = n;
        })
        ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

    benchmark::RegisterBenchmark((c.label + QStringLiteral("/checker_tick/no_flag")).toUtf8().constData(),
        [&session](benchmark::State &state) {
            EmailChecker *checker = EmailChecker::load(session);
            checker->checkMail()->stop(); // the benchmark ticks it itself
            for (auto _ : state)
                checker->CheckMail_Timer();
            EmailChecker::unloadChecker();
            QCoreApplication::processEvents();
        })
        ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

// From the start of another workstation's send to the question on the user's. The
// sender runs from a folder of its own, so only the server's signal can tell.
void registerNotification(Column &c)
{
    bench::OffscreenSession &offscreen = *c.offscreen;
    const QString dir = c.dir;
    benchmark::RegisterBenchmark((c.label + QStringLiteral("/send_to_question")).toUtf8().constData(),
        [&offscreen, dir](benchmark::State &state) {
            Session &session = offscreen.session();
            EmailChecker *checker = EmailChecker::load(session);
            checker->setProgramActive([] { return true; });
            if (!checker->listening()) {
                state.SkipWithError("the checker does not listen to the server");
                return;
            }
            Database sender(workdir::databaseFile(dir), workdir::engineOptions(dir));
            QTemporaryDir senderFolder;
            MailRules rules(sender, senderFolder.path());
            OutgoingMail mail;
            mail.from = QStringLiteral("Colleague 1");
            mail.subject = QStringLiteral("Call back");
            mail.message = QStringLiteral("The client called again.");
            QVariantList sent;
            for (auto _ : state) {
                const int asked = offscreen.prompter().messages;
                QElapsedTimer clock;
                clock.start();
                const SendResult r = rules.send(mail, {User}, QDateTime::currentDateTime());
                if (r.outcome != SendResult::Outcome::Sent) {
                    state.SkipWithError("the send failed");
                    break;
                }
                sent << r.keys.front();
                while (offscreen.prompter().messages == asked && clock.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                if (offscreen.prompter().messages == asked) {
                    state.SkipWithError("no question within 10 s");
                    break;
                }
                state.SetIterationTime(clock.nsecsElapsed() / 1e9);
            }
            // The list keeps its 20,000 lines for the other rows.
            for (const QVariant &key : std::as_const(sent))
                sender.execute(QStringLiteral("DELETE FROM Escalation WHERE rowid = ?"), {key});
            EmailChecker::unloadChecker();
            QCoreApplication::processEvents();
        })
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("caselore.mail.info=false"));
    benchmark::Initialize(&argc, argv);

    QTemporaryDir tmp;
    std::vector<Column> columns;
    const QString fileDir = QDir(tmp.path()).filePath(QStringLiteral("sqlite"));
    seed::initWorkingDirectory(fileDir, QStringLiteral("benchSA"));
    columns.push_back({QStringLiteral("SQLite"), fileDir, nullptr});
    QString noServer;
    if (const auto conninfo = bench::serverConnectionString(&noServer)) {
        columns.push_back({QStringLiteral("PostgreSQL"),
            bench::prepareEmptyServerWorkDir(
                tmp.path(), QStringLiteral("pg"), *conninfo, QStringLiteral("caselore_bench_mail")),
            nullptr});
    } else {
        std::printf("PostgreSQL rows skipped: %s\n", noServer.toUtf8().constData());
    }
    for (Column &c : columns) {
        c.offscreen = std::make_unique<bench::OffscreenSession>(c.dir, User);
        fillMail(c.offscreen->db());
        registerListAndTick(c);
        if (c.offscreen->db().engine() == Engine::PostgreSQL)
            registerNotification(c);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nTargets: the mail list shows its 20,000 lines in at most 200 ms; a tick without a flag "
                "costs at most 5 ms.\n");
    return 0;
}
