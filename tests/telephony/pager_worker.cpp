// Helper process for the on-call tests:
//   pager_worker DIR EMPLOYEE_ROWID TIMES [pause|kill]
//       marks the employee on call TIMES times over, as another workstation would;
//       "pause" waits a moment between clearing the marks and storing the new one,
//       "kill" dies there (SIGKILL)
#include "data/database.h"
#include "data/workdir.h"
#include "telephony/pager_rules.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <unistd.h>

#include <iostream>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4 || args.size() > 5) {
        std::cerr << "usage: pager_worker DIR EMPLOYEE_ROWID TIMES [pause|kill]" << std::endl;
        return 1;
    }
    const QString dir = args[1];
    try {
        OpenOptions options = workdir::engineOptions(dir);
        options.busyTimeoutMs = 30000;
        Database db(workdir::databaseFile(dir), options);
        OnCallRules rules(db);
        const QString mode = args.value(4);
        rules.point = [&](const char *) {
            if (mode == QLatin1String("pause"))
                QThread::msleep(20);
            else if (mode == QLatin1String("kill"))
                ::kill(::getpid(), SIGKILL);
        };
        for (int i = 0; i < args[3].toInt(); ++i)
            rules.setOnCall(args[2].toLongLong(), true);
        std::cout << "done" << std::endl;
        return 0;
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
}
