// The mail list and the mail checker with 100,000 messages in Escalation, 20,000 of
// them for the user: opening the mail list window until its lines show (the list's
// query alone beside it), and one tick of the checker when no flag is there.
//
//   build/bench/bench_mail [google-benchmark flags]

#include "app/session.h"
#include "data/database.h"
#include "data/workdir.h"
#include "messaging/email.h"
#include "messaging/email_checker.h"
#include "messaging/mail_rules.h"
#include "seed.h"
#include "silent_prompter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace caselore;

namespace {

constexpr int Messages = 100000;
constexpr int ForTheUser = 20000;
const QString User = QStringLiteral("Bench User");

// Every fifth message is the user's; the others go to 16 colleagues. Dates spread over
// four years, times over the day.
void fillMail(Database &db)
{
    Transaction t(db);
    const QDate first(2023, 1, 1);
    for (int i = 0; i < Messages; ++i) {
        const QString name = i % (Messages / ForTheUser) == 0 ? User : QStringLiteral("Colleague %1").arg(i % 16);
        db.execute(QStringLiteral("INSERT INTO Escalation (Name, [From], subject, message, Esc_Date, Esc_Time, type) "
                                  "VALUES (?, 'Someone Else', ?, 'A short message text', ?, ?, 1)"),
                   {name, QStringLiteral("Subject %1").arg(i), first.addDays(i % 1460).toString(Qt::ISODate),
                    QTime(0, 0).addSecs((i * 37) % 86400).toString(QStringLiteral("HH:mm:ss"))});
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
    SilentPrompter prompter;
    Session session(dir.path(), prompter);
    session.setEndProgramHandler([] {});
    session.MainDatabase = std::make_unique<Database>(session.databaseFile(), workdir::engineOptions(dir.path()));
    session.CurrentUserName = User;
    std::fprintf(stderr, "Preparing %d messages...\n", Messages);
    fillMail(*session.MainDatabase);

    benchmark::RegisterBenchmark("mail_list_20000_of_100000/query", [&](benchmark::State &state) {
        size_t n = 0;
        for (auto _ : state)
            n = MailRules(*session.MainDatabase, dir.path()).mailLines(User).size();
        state.counters["lines"] = static_cast<double>(n);
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

    benchmark::RegisterBenchmark("mail_list_20000_of_100000/open_window", [&](benchmark::State &state) {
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
    })->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

    EmailChecker *checker = EmailChecker::load(session);
    checker->checkMail()->stop(); // the benchmark ticks it itself
    benchmark::RegisterBenchmark("checker_tick/no_flag", [&](benchmark::State &state) {
        for (auto _ : state)
            checker->CheckMail_Timer();
    })->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nTargets: the mail list shows its 20,000 lines in at most 200 ms; a tick without a flag "
                "costs at most 5 ms.\n");
    EmailChecker::unloadChecker();
    return 0;
}
