// Helper process for the personal settings tests:
//   setup_worker delete-keyword DIR LOGIN WORD POINT
// deletes LOGIN's personal keyword WORD with the record rules, as another workstation's
// Setup window does, and kills itself (SIGKILL) at POINT (kill_point.h).
#include "app/setup_rules.h"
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
    if (args.value(1) != QLatin1String("delete-keyword") || args.size() != 6) {
        std::cerr << "usage: setup_worker delete-keyword DIR LOGIN WORD POINT" << std::endl;
        return 1;
    }
    const QString dir = args[2];
    try {
        const QString file = workdir::databaseFile(dir);
        const OpenOptions options = workdir::engineOptions(dir);
        Database db(file, options);
        SetupRules rules(db, file, options, args[3]);
        auto personal = rules.openPersonalKeywords();
        const bool deleted = rules.deleteKeyword(*personal, args[4], testing::killAt(args[5]));
        std::cout << "deleted " << deleted << std::endl;
        return 0;
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
}
