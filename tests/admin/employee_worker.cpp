// Helper process for the employee setup tests:
//   employee_worker delete DIR LOGIN NAME POINT   deletes an employee with the record rules;
//                                                killed (SIGKILL) at POINT
#include "admin/employee_rules.h"
#include "data/database.h"
#include "data/workdir.h"

#include <csignal>
#include <unistd.h>

#include <QCoreApplication>

#include <iostream>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) != QLatin1String("delete") || args.size() != 6) {
        std::cerr << "usage: employee_worker delete DIR LOGIN NAME POINT" << std::endl;
        return 1;
    }
    const QString dir = args[2];
    const QByteArray point = args[5].toUtf8();
    try {
        Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
        EmployeeRules::DeleteHooks hooks;
        hooks.crashPoint = [&](const char *name) {
            if (point == name)
                ::kill(::getpid(), SIGKILL);
        };
        const ArchiveMoveResult result = EmployeeRules(db, dir).deleteEmployee(args[3], args[4], hooks);
        std::cout << "outcome " << static_cast<int>(result.outcome) << std::endl;
        return 0;
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
}
