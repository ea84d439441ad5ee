// Helper process for the inventory tests:
//   inventory_worker remove DIR ITEM_ID POINT
// deletes the item with the record rules (copied to the archive first), as another
// workstation's Inventory window does, and kills itself (SIGKILL) at POINT (kill_point.h).
#include "data/database.h"
#include "data/workdir.h"
#include "inventory/inventory_rules.h"
#include "kill_point.h"

#include <QCoreApplication>

#include <iostream>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) != QLatin1String("remove") || args.size() != 5) {
        std::cerr << "usage: inventory_worker remove DIR ITEM_ID POINT" << std::endl;
        return 1;
    }
    const QString dir = args[2];
    try {
        Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
        ArchiveMoveHooks hooks;
        hooks.crashPoint = testing::killAt(args[4]);
        const ArchiveMoveResult result = InventoryRules(db, dir).remove(args[3].toLongLong(), hooks);
        std::cout << "outcome " << static_cast<int>(result.outcome) << std::endl;
        return 0;
    } catch (const EngineError &e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
}
