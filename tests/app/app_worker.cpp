// Helper process for the personal settings and login tests; each command does what
// another workstation's window does and kills itself (SIGKILL) at POINT (kill_point.h):
//   app_worker delete-keyword DIR LOGIN WORD POINT   deletes LOGIN's personal keyword WORD
//   app_worker refuse-login DIR LOGIN POINT          counts a refused login of LOGIN
#include "app/setup_rules.h"
#include "data/access.h"
#include "data/database.h"
#include "data/workdir.h"
#include "kill_point.h"

#include <QCoreApplication>

#include <iostream>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool deleting = args.value(1) == QLatin1String("delete-keyword") && args.size() == 6;
    const bool refusing = args.value(1) == QLatin1String("refuse-login") && args.size() == 5;
    if (!deleting && !refusing) {
        std::cerr << "usage: app_worker delete-keyword DIR LOGIN WORD POINT\n"
                     "       app_worker refuse-login DIR LOGIN POINT"
                  << std::endl;
        return 1;
    }
    const QString dir = args[2];
    const CrashPoint crashPoint = testing::killAt(args.last());
    try {
        const QString file = workdir::databaseFile(dir);
        const OpenOptions options = workdir::engineOptions(dir);
        Database db(file, options);
        if (refusing) {
            std::cout << "refusals " << loginGuard(db, crashPoint)->refused(args[3]).inARow << std::endl;
            return 0;
        }
        SetupRules rules(db, file, options, args[3]);
        auto personal = rules.openPersonalKeywords();
        const bool deleted = rules.deleteKeyword(*personal, args[4], crashPoint);
        std::cout << "deleted " << deleted << std::endl;
        return 0;
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
}
