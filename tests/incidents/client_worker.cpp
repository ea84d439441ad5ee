// Helper process for the category setup tests:
//   client_worker delete DIR CLIENT_ID [POINT]   deletes a client with the record rules;
//                                               killed (SIGKILL) at POINT; prints the outcome
#include "data/database.h"
#include "data/workdir.h"
#include "incidents/client_rules.h"
#include "kill_point.h"

#include <QCoreApplication>

#include <iostream>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) != QLatin1String("delete") || args.size() < 4 || args.size() > 5) {
        std::cerr << "usage: client_worker delete DIR CLIENT_ID [POINT]" << std::endl;
        return 1;
    }
    const QString dir = args[2];
    const QString point = args.value(4);
    try {
        Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
        ClientRules rules(db, dir);
        ClientRules::DeleteHooks hooks;
        hooks.crashPoint = testing::killAt(point);
        const ClientDeleteResult result = rules.deleteClient(args[3], hooks);
        std::cout << "outcome " << static_cast<int>(result.outcome) << ' ' << result.archived << std::endl;
        return 0;
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
}
