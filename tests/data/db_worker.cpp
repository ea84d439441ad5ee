// Helper process for the multi-workstation tests:
//   db_worker count DBFILE CLIENT CATEGORY N   increase a location's counter N times
//   db_worker hold DBFILE                      keep the database open until stdin closes
//   db_worker maintain DIR [POINT]             a maintenance pass; killed (SIGKILL) at POINT;
//                                              prints its notices and "outcome H D F" at the end
//   db_worker write DBFILE                     add a report inside a transaction, print
//                                              "written" and wait (to be killed) without committing
//   db_worker edit DBFILE CLIENT CATEGORY N    increase it N times by edit/update outside a
//                                              transaction; prints "ok conflicts other"
//   db_worker rewrite DBFILE                   give every problem text another three-character
//                                              ending, one statement at a time, printing "begun N"
//                                              and "done N" around each, until killed
#include "data/cursor.h"
#include "data/database.h"
#include "data/maintenance.h"
#include "data/workdir.h"

#include <csignal>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <string>

using namespace caselore;

// Does one kind of database work in a process of its own and reports on standard output, so that a
// test can run several at once or kill one at a known moment. The first argument picks the mode
// and the argument count must fit it; otherwise control falls through to the usage text and exit
// code 1. Progress lines end in std::endl, which flushes, so a parent can wait for a line as a
// sign that a step was reached. An EngineError that a mode does not handle itself gives exit code
// 2, an aborted maintenance pass 3.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.value(1) == QLatin1String("count") && args.size() == 6) {
            OpenOptions options = workdir::engineOptions(QFileInfo(args[2]).absolutePath());
            // Several workers may want to write at once; a long wait lets them queue instead of
            // failing early.
            options.busyTimeoutMs = 60000;
            Database db(args[2], options);
            const int n = args[5].toInt();
            for (int i = 0; i < n; ++i) {
                // Reading and writing share one transaction, so no other worker can change the
                // counter in between. From 7, two workers leave 9; without the transaction both
                // could read 7 and write 8.
                Transaction t(db);
                const int current = db.scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE Client_ID = ? "
                                                             "AND Category = ?"),
                                              {args[3], args[4]})
                                        .toInt();
                db.execute(QStringLiteral("UPDATE Category SET IncedentNumber = ? WHERE Client_ID = ? AND Category = ?"),
                           {current + 1, args[3], args[4]});
                t.commit();
            }
            return 0;
        }
        if (args.value(1) == QLatin1String("edit") && args.size() == 6) {
            OpenOptions options = workdir::engineOptions(QFileInfo(args[2]).absolutePath());
            options.busyTimeoutMs = 60000;
            Database db(args[2], options);
            auto table = db.openTable(QStringLiteral("Category"));
            table->setIndex(QStringLiteral("Category"));
            int ok = 0, conflicts = 0, other = 0;
            // Each round is one attempt and is not repeated on failure, so N counts attempts: the
            // three counters add up to N, and only the ok ones raised the number.
            for (int i = 0, n = args[5].toInt(); i < n; ++i) {
                try {
                    table->seek(QStringLiteral("="), {args[3], args[4]});
                    // No transaction covers the edit, so another worker may save the row before
                    // update() is reached.
                    table->edit();
                    table->setField(QStringLiteral("IncedentNumber"), table->integer(QStringLiteral("IncedentNumber")) + 1);
                    table->update();
                    ++ok;
                } catch (const EngineError &e) {
                    // The error may come from any call in the try block, so an edit still open is
                    // dropped before the next round.
                    table->cancelUpdate();
                    // 3197 is the number for a row changed elsewhere since edit() began.
                    if (e.number() == 3197)
                        ++conflicts;
                    else
                        ++other;
                }
            }
            std::cout << ok << ' ' << conflicts << ' ' << other << std::endl;
            return 0;
        }
        if (args.value(1) == QLatin1String("maintain") && (args.size() == 3 || args.size() == 4)) {
            const QString dir = args[2];
            // args.value() returns an empty string past the end of the list, so leaving POINT out
            // disables the kills and the waiting.
            const QByteArray point = args.value(3).toUtf8();
            // The error handler and hooks.exclusive both capture this flag by reference, so a
            // change made while an error is handled is seen by the pass.
            bool exclusive = false;
            // An error without a standard action is printed by number and answered with Abort, as
            // there is no user to ask.
            StatementRunner runner([&](const EngineError &e) {
                if (auto action = standardMaintenanceAction(e, dir, exclusive))
                    return *action;
                std::cout << "error " << e.number() << std::endl;
                return StepAction::Abort;
            });
            MaintenancePass::Hooks hooks;
            hooks.exclusive = [&] { return exclusive; };
            hooks.notice = [](const QString &text) { std::cout << "notice " << text.toStdString() << std::endl; };
            hooks.status = [](const QString &caption) { std::cout << "stage " << caption.toStdString() << std::endl; };
            hooks.crashPoint = [&](const char *name) {
                // SIGKILL cannot be caught: no destructor runs, and the files stay as they are at
                // that moment.
                if (!point.isEmpty() && point == name)
                    ::kill(::getpid(), SIGKILL);
                // With "wait:" before the name, the pass stops at that point until the parent
                // sends a line or closes stdin, then goes on. The test above does not match then,
                // as it compares the whole of POINT.
                if (point == QByteArray("wait:") + name) {
                    std::cout << "waiting" << std::endl;
                    std::string line;
                    std::getline(std::cin, line);
                }
            };
            hooks.beforeCompactReplace = [&](const QString &) {
                if (point == "compact-replace")
                    ::kill(::getpid(), SIGKILL);
            };
            // Nobody can answer a question here, so every repair is agreed to.
            hooks.confirmRepair = [] { return true; };
            MaintenancePass::Outcome outcome;
            try {
                runStartupMaintenance(dir, runner, hooks, &outcome);
            } catch (const StepsAborted &a) {
                std::cout << "aborted " << a.number << std::endl;
                return 3;
            }
            std::cout << "outcome " << outcome.heldElsewhere << ' ' << outcome.otherPassRunning << ' '
                      << outcome.failures << std::endl;
            return 0;
        }
        if (args.value(1) == QLatin1String("write") && args.size() == 3) {
            Database db(args[2], workdir::engineOptions(QFileInfo(args[2]).absolutePath()));
            db.begin();
            db.execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('uncommitted')"));
            // Printed after the insert has run, so a parent that kills on this line hits an open
            // transaction with a change in it.
            std::cout << "written" << std::endl;
            std::string line;
            std::getline(std::cin, line);
            return 0;
        }
        if (args.value(1) == QLatin1String("rewrite") && args.size() == 3) {
            Database db(args[2], workdir::engineOptions(QFileInfo(args[2]).absolutePath()));
            // Each ending is a blank and two characters, so swapping one for another keeps the
            // length of the text. Neighbouring rounds use different endings, so every statement
            // really changes the texts.
            const QStringList endings{QStringLiteral(" qz"), QStringLiteral(" \u00C9\u00DF"), QStringLiteral(" 7q"),
                                      QStringLiteral(" ab")};
            for (int i = 0;; ++i) {
                // "begun" goes out before the statement and "done" after it. If the last line is
                // "begun 5", the process was killed before statement 5 was reported as finished.
                std::cout << "begun " << i << std::endl;
                // Cuts the last three characters and appends the new ending: "desk ab" becomes
                // "desk qz" in round 0.
                db.execute(QStringLiteral("UPDATE solutions SET Problem = substr(Problem, 1, length(Problem) - 3) || ?"),
                           {endings[i % endings.size()]});
                std::cout << "done " << i << std::endl;
            }
        }
        if (args.value(1) == QLatin1String("hold") && args.size() == 3) {
            Database db(args[2], workdir::engineOptions(QFileInfo(args[2]).absolutePath()));
            // Tells the parent that the database is now open. It closes when getline returns, at a
            // line or at the end of input, and db leaves its scope.
            std::cout << "open" << std::endl;
            std::string line;
            std::getline(std::cin, line);
            return 0;
        }
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
    std::cerr << "usage: db_worker count DBFILE CLIENT CATEGORY N | hold DBFILE" << std::endl;
    return 1;
}
