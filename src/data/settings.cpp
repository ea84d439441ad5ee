/*
 * Reads one login's settings, and the level needed to change each, over a connection that lasts
 * for this one call. Opening, seeking and reading run through guarded(), which turns an exception
 * into an error number, so a failed step does not stop the ones after it. The caller's structs are
 * filled in place, field by field, and the yes/no values are normalised at the end.
 */
#include "settings.h"

#include "cursor.h"
#include "database.h"
#include "workdir.h"

#include <QFileInfo>

#include <functional>
#include <memory>

namespace caselore {

namespace {

// Runs one guarded statement; an object that was never opened counts as error 91.
template <typename F>
int guarded(F &&statement)
{
    try {
        statement();
        return 0;
    } catch (const EngineError &e) {
        return e.number();
    } catch (...) {
        return err::ObjectNotSet;
    }
}

// Turns a table that failed to open into the same kind of error as a failed read, so the readers
// below need no null checks of their own.
Cursor &opened(const std::unique_ptr<Table> &table)
{
    if (!table)
        throw EngineError(err::ObjectNotSet);
    return *table;
}

} // namespace

void LoadFeatures(const QString &databaseFile, const QString &login, Features &current, FeatureLevels &levels)
{
    std::unique_ptr<Database> db;
    std::unique_ptr<Table> levelTable;
    std::unique_ptr<Table> features;

    guarded([&] {
        db = std::make_unique<Database>(databaseFile, workdir::engineOptions(QFileInfo(databaseFile).absolutePath()));
    });
    guarded([&] {
        if (!db)
            throw EngineError(err::ObjectNotSet);
        levelTable = db->openTable(QStringLiteral("level"));
    });
    // Set before Features is opened, so when the table or the field cannot be read the interval
    // ends at 250, not at the caller's value.
    current.Pause_interval = 250;
    guarded([&] {
        if (!db)
            throw EngineError(err::ObjectNotSet);
        features = db->openTable(QStringLiteral("Features"));
    });
    guarded([&] { opened(features); features->setIndex(QStringLiteral("Login")); });
    // The outcome is not looked at here; a missing record is recognised later, by the
    // NoCurrentRecord error of each field read.
    guarded([&] { opened(features); features->seek(QStringLiteral("="), {login}); });

    // Reads the user's value: no record gives the default, another failure keeps the value.
    auto userInt = [&](const char *name, int &target, int fallback) {
        // A throw comes before the assignment, so target is untouched: without a record Pictures
        // becomes 0, without the table it keeps the caller's value.
        const int error = guarded([&] { target = opened(features).integer(QString::fromLatin1(name)); });
        if (error == err::NoCurrentRecord)
            target = fallback;
    };
    // No seek is made on this table, so the values come from the record that is current after
    // opening. A failed read leaves the level as it was.
    auto levelInt = [&](const char *name, int &target) {
        guarded([&] { target = opened(levelTable).integer(QString::fromLatin1(name)); });
    };

    userInt("Pictures", current.Pictures, 0);
    levelInt("Pictures", levels.Pictures);
    userInt("Search_View", current.Search_View, 0);
    levelInt("Search_View", levels.Search_View);
    userInt("DoFuzzy", current.DoFuzzy, 0);
    levelInt("DoFuzzy", levels.DoFuzzy);
    {
        const int error =
            guarded([&] { current.StartupScreen = opened(features).text(QStringLiteral("StartupScreen")); });
        if (error == err::NoCurrentRecord)
            current.StartupScreen = QStringLiteral("Log");
    }
    levelInt("StartupScreen", levels.StartupScreen);
    userInt("Search_Case", current.Search_Case, 0);
    levelInt("Search_Case", levels.Search_Case);
    userInt("Pause_interval", current.Pause_interval, 250);
    levelInt("Pause_interval", levels.Pause_interval);
    userInt("Problem_Req", current.Problem_Req, 0);
    levelInt("Problem_Req", levels.Problem_Req);
    userInt("Solution_Req", current.Solution_Req, 0);
    levelInt("Solution_Req", levels.Solution_Req);
    levelInt("Category", levels.Category);
    levelInt("Employee", levels.Employee);
    userInt("LProb_Types", current.LProb_Types, 0);
    levelInt("LProb_Types", levels.LProb_Types);
    userInt("Escalation", current.Escalation, 0);
    levelInt("Escalation", levels.Escalation);
    // A yes/no field holds -1 or 1 for yes (-1 is what older tools write); every reader
    // asks for 1, so any yes is taken as 1, as Setup shows it.
    for (int *yes : {&current.Pictures, &current.Search_View, &current.DoFuzzy, &current.Search_Case,
                     &current.Problem_Req, &current.Solution_Req, &current.LProb_Types, &current.Escalation})
        *yes = *yes != 0 ? 1 : 0;

    // The tables were opened from db, so they are released before it.
    levelTable.reset();
    features.reset();
    db.reset();
}

} // namespace caselore
