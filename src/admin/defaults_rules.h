#pragma once

#include "data/crash_point.h"
#include "data/cursor.h"
#include "data/database.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

namespace caselore {

// The settings rows of the default settings window, in the order of its level boxes:
// the field of `level` (and of `Default Features`, for the first nine and the last)
// each box stands for.
inline constexpr int LevelBoxCount = 12;
inline constexpr const char *LevelFields[LevelBoxCount] = {
    "Search_View", "Search_Case", "Pictures",      "Problem_Req", "Solution_Req", "LProb_Types",
    "Escalation",  "Pause_interval", "StartupScreen", "Category",    "Employee",     "DoFuzzy"};
inline constexpr int EmployeeLevelBox = 10;

// What the default settings window shows and stores: the level boxes as typed (one
// digit or empty) and the default personal settings.
struct DefaultSettings {
    std::array<QString, LevelBoxCount> levels;
    int DoFuzzy = 0;
    int Search_View = 0;
    int Search_Case = 0;
    int Pictures = 0;
    int Problem_Req = 0;
    int Solution_Req = 0;
    int LProb_Types = 0;
    int Escalation = 0;
    QString pause; // digits, or empty
    QString startupScreen;
};

// The start-up maintenance options (`PreLogOptions`).
struct MaintenanceOptions {
    bool saveOldClient = false;
    bool runOptimization = false;
    QString keepLogHistory; // days, digits or empty
    QString openIncidents;  // days, digits or empty
};

// Why storing the defaults was refused; nothing was written then.
struct DefaultsRefusal {
    enum class Reason {
        NotALevel,   // a level box holds something else than one digit
        NotANumber,  // the pause or a days box holds something else than digits
        LocksOut,    // no employee's level reaches the level typed for the employee setup
        Changed,     // another workstation stored the settings meanwhile (3197, 3167)
        Failed,      // the database refused the write
    };
    Reason reason = Reason::Failed;
    int box = -1; // the level box, for NotALevel and LocksOut
    std::optional<EngineError> error;
};

// What the user is told about a refused store, in the system's words.
QString refusalText(const DefaultsRefusal &refusal, const DefaultSettings *typed = nullptr);

// A shared list of the default settings window: the general keywords or the problem
// types.
enum class SharedList { Keywords, ProblemTypes };

// The record rules of the default settings and the system defaults windows: the one
// record of `level`, `Default Features` and `PreLogOptions`, and the shared keyword and
// problem type lists. Uses only the engine layer, so a test can drive it alone.
class DefaultsRules {
public:
    explicit DefaultsRules(Database &db);

    // Reads the `level` and `Default Features` records (a missing record reads as the
    // database's defaults) and remembers them, so that a store can tell when another
    // workstation changed them meanwhile. Throws EngineError.
    DefaultSettings readDefaults();
    // Writes both records in one transaction; a missing one is made. Never throws.
    // Crash points: "levels-stored", "defaults-stored" (before the commit).
    std::optional<DefaultsRefusal> storeDefaults(const DefaultSettings &settings, const CrashPoint &crashPoint = {});

    // The same for `PreLogOptions`.
    MaintenanceOptions readOptions();
    std::optional<DefaultsRefusal> storeOptions(const MaintenanceOptions &options);

    // The entries of a list, in the order the database returns them. Throws EngineError.
    QStringList entries(SharedList list);
    // Why an entry may not be added: empty, or "ALL" (the keyword pick-list's own
    // first line) for a keyword. Empty when it may.
    static std::optional<QString> refusal(SharedList list, const QString &entry);
    // Adds an entry: a general keyword (owner "GENERAL") or a problem type. Throws
    // EngineError (3163 for an entry too long).
    void add(SharedList list, const QString &entry);
    // Deletes the first record, in stored order, whose entry is `entry` as listed;
    // false when there is none. Throws EngineError.
    bool remove(SharedList list, const QString &entry);

private:
    std::optional<QVariantList> row(const QString &table);

    Database &m_db;
    std::optional<QVariantList> m_level;
    std::optional<QVariantList> m_defaults;
    std::optional<QVariantList> m_options;
};

} // namespace caselore
