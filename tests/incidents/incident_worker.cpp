// Helper process for the multi-workstation tests:
//   incident_worker log DIR CLIENT_ID CATEGORY N   accept N new incidents for one location
// of the working directory DIR (opened with the engine its CASELORE.INI names)
// Prints the incident numbers it was given, one a line.
//   incident_worker accept DIR CLIENT_ID CATEGORY ITEM_ID POINT
// accepts one incident about the item, added to the knowledge base too, and kills itself
// (SIGKILL) at POINT (kill_point.h).
#include "data/database.h"
#include "data/workdir.h"
#include "incidents/incident_rules.h"
#include "kill_point.h"

#include <QCoreApplication>

#include <iostream>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool accepting = args.value(1) == QLatin1String("accept") && args.size() == 7;
    if (!accepting && (args.value(1) != QLatin1String("log") || args.size() != 6)) {
        std::cerr << "usage: incident_worker log DIR CLIENT_ID CATEGORY N\n"
                     "       incident_worker accept DIR CLIENT_ID CATEGORY ITEM_ID POINT"
                  << std::endl;
        return 1;
    }
    try {
        OpenOptions options = workdir::engineOptions(args[2]);
        options.busyTimeoutMs = 60000;
        Database db(workdir::databaseFile(args[2]), options);
        IncidentRules rules(db);
        auto logSet = rules.allIncidents();
        NewIncident incident;
        incident.clientId = args[3];
        incident.category = args[4];
        incident.type = QStringLiteral("Hardware");
        incident.author = QStringLiteral("Worker %1").arg(QCoreApplication::applicationPid());
        incident.entryStart = QStringLiteral("10:00");
        incident.level = 2;
        if (accepting) {
            incident.problem = QStringLiteral("Killed while accepting");
            incident.solution = QStringLiteral("Never stored");
            incident.itemId = args[5].toLongLong();
            incident.addToKnowledgeBase = true;
            const AcceptResult r =
                rules.acceptNew(*logSet, incident, QDateTime::currentDateTime(), testing::killAt(args[6]));
            std::cout << "outcome " << static_cast<int>(r.outcome) << ' ' << r.incidentNumber << std::endl;
            return 0;
        }
        const int n = args[5].toInt();
        for (int i = 0; i < n; ++i) {
            incident.problem = QStringLiteral("Call %1").arg(i);
            incident.solution = QStringLiteral("Answer %1").arg(i);
            const AcceptResult r = rules.acceptNew(*logSet, incident, QDateTime::currentDateTime());
            if (r.outcome != AcceptResult::Outcome::Saved) {
                std::cerr << "not saved: " << (r.error ? r.error->what() : "location missing") << std::endl;
                return 2;
            }
            std::cout << r.incidentNumber << std::endl;
        }
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
    return 0;
}
