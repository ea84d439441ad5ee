// Helper process for the multi-workstation tests:
//   db_worker count DBFILE CLIENT CATEGORY N   increase a location's counter N times
//   db_worker hold DBFILE                      keep the database open until stdin closes
//   db_worker edit DBFILE CLIENT CATEGORY N    increase it N times by edit/update outside a
//                                              transaction; prints "ok conflicts other"
#include "data/cursor.h"
#include "data/database.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

using namespace caselore;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.value(1) == QLatin1String("count") && args.size() == 6) {
            OpenOptions options;
            options.busyTimeoutMs = 60000;
            Database db(args[2], options);
            const int n = args[5].toInt();
            for (int i = 0; i < n; ++i) {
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
            OpenOptions options;
            options.busyTimeoutMs = 60000;
            Database db(args[2], options);
            auto table = db.openTable(QStringLiteral("Category"));
            table->setIndex(QStringLiteral("Category"));
            int ok = 0, conflicts = 0, other = 0;
            for (int i = 0, n = args[5].toInt(); i < n; ++i) {
                try {
                    table->seek(QStringLiteral("="), {args[3], args[4]});
                    table->edit();
                    table->setField(QStringLiteral("IncedentNumber"), table->integer(QStringLiteral("IncedentNumber")) + 1);
                    table->update();
                    ++ok;
                } catch (const EngineError &e) {
                    table->cancelUpdate();
                    if (e.number() == 3197)
                        ++conflicts;
                    else
                        ++other;
                }
            }
            std::cout << ok << ' ' << conflicts << ' ' << other << std::endl;
            return 0;
        }
        if (args.value(1) == QLatin1String("hold") && args.size() == 3) {
            Database db(args[2]);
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
