// Helper process for the employee and default settings tests; each command runs the
// record rules as another workstation would and kills itself (SIGKILL) at POINT
// (kill_point.h):
//   employee_worker delete DIR LOGIN NAME POINT      deletes an employee
//   employee_worker add DIR LOGIN NAME POINT         adds an employee at level 4, password "pw1"
//   employee_worker change DIR LOGIN NEWLOGIN POINT  renames the login, at level 3, password "new-pw"
//   employee_worker defaults DIR POINT               stores every level box as 8, the pause as 900
#include "admin/defaults_rules.h"
#include "admin/employee_rules.h"
#include "data/database.h"
#include "data/workdir.h"
#include "kill_point.h"

#include <QCoreApplication>

#include <iostream>

using namespace caselore;

namespace {

int saved(const EmployeeSaveResult &result)
{
    std::cout << "outcome " << static_cast<int>(result.outcome) << std::endl;
    return result.outcome == EmployeeSaveResult::Outcome::Saved ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString command = args.value(1);
    const bool known = (command == QLatin1String("defaults") && args.size() == 4)
        || (QStringList{"delete", "add", "change"}.contains(command) && args.size() == 6);
    if (!known) {
        std::cerr << "usage: employee_worker delete|add|change DIR LOGIN NAME|NEWLOGIN POINT\n"
                     "       employee_worker defaults DIR POINT"
                  << std::endl;
        return 1;
    }
    const QString dir = args[2];
    const CrashPoint crashPoint = testing::killAt(args.last());
    try {
        Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
        if (command == QLatin1String("defaults")) {
            DefaultsRules rules(db);
            DefaultSettings settings = rules.readDefaults();
            settings.levels.fill(QStringLiteral("8"));
            settings.pause = QStringLiteral("900");
            const std::optional<DefaultsRefusal> refused = rules.storeDefaults(settings, crashPoint);
            std::cout << "refused " << (refused ? static_cast<int>(refused->reason) : -1) << std::endl;
            return refused ? 3 : 0;
        }
        EmployeeRules rules(db, dir);
        if (command == QLatin1String("delete")) {
            EmployeeRules::DeleteHooks hooks;
            hooks.crashPoint = crashPoint;
            const ArchiveMoveResult result = rules.deleteEmployee(args[3], args[4], hooks);
            std::cout << "outcome " << static_cast<int>(result.outcome) << std::endl;
            return 0;
        }
        auto employees = rules.openEmployees();
        if (command == QLatin1String("add")) {
            EmployeeFields fields;
            fields.name = args[4];
            fields.login = args[3];
            fields.level = QStringLiteral("4");
            fields.password = QStringLiteral("pw1");
            return saved(rules.add(*employees, fields, crashPoint));
        }
        employees->setIndex(QStringLiteral("Login"));
        employees->seek(QStringLiteral("="), {args[3]});
        if (employees->noMatch()) {
            std::cerr << "no employee " << args[3].toStdString() << std::endl;
            return 2;
        }
        EmployeeFields fields = EmployeeRules::read(*employees);
        fields.login = args[4];
        fields.level = QStringLiteral("3");
        fields.password = QStringLiteral("new-pw");
        return saved(rules.change(*employees, fields, crashPoint));
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
}
