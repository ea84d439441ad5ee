#pragma once

#include "statements.h"

#include <QString>

#include <functional>
#include <memory>

namespace caselore {

class Database;
class PresenceLock;
class Table;

// Creates OLDINFO.MDB in the working directory with the four empty archive tables
// (columns of log, category, clients, solutions). Throws 3204 when it exists already.
void CreateArchive(const QString &workDir);

// Checks a database file and rebuilds it from what can be read when the check fails.
// Throws EngineError.
void repairDatabaseFile(const QString &databaseFile);

// Copies a database into a fresh, compacted file that then replaces the target in one
// rename, so the target is always a whole database. Throws EngineError.
void compactDatabaseFile(const QString &source, const QString &target,
                         const std::function<void(const QString &)> &beforeReplace = {});

// The reactions to maintenance errors every caller shares: missing backup files are
// passed over, a database held elsewhere sets `exclusive`, a missing archive is
// created and the statement retried. Empty for the errors the caller must decide.
std::optional<StepAction> standardMaintenanceAction(const EngineError &error, const QString &workDir, bool &exclusive);

// The maintenance pass over a working directory: archive old log records, repair,
// rotate the backups and compact. Statements run through the caller's runner.
class MaintenancePass {
public:
    struct Hooks {
        std::function<void(const QString &)> status;               // each stage's caption
        std::function<bool()> exclusive;                           // the "held elsewhere" flag
        std::function<void(const QString &)> beforeCompactReplace; // tests: a fault mid-compaction
    };
    MaintenancePass(QString workDir, StatementRunner &runner, Hooks hooks);
    ~MaintenancePass();

    // Runs on the caller's private connection with `PreLogOptions` open on it;
    // closes both before repairing.
    void run(std::unique_ptr<Database> &connection, std::unique_ptr<Table> &preLogOptions);

    static QString cutOffText(int keepLogHistoryDays);

private:
    void status(const QString &caption);
    void backupAndCompact();

    QString m_workDir;
    StatementRunner &m_runner;
    Hooks m_hooks;
    std::unique_ptr<PresenceLock> m_lock;
};

} // namespace caselore

namespace caselore {

// The first stage of start-up on a private connection: reads the open-incident
// threshold from `PreLogOptions` and runs the maintenance pass when the site option
// `RunOptimization` asks for it. Returns the threshold in days (0 when unreadable).
int runStartupMaintenance(const QString &workDir, StatementRunner &runner, MaintenancePass::Hooks hooks);

} // namespace caselore

namespace caselore {

// Opens OLDINFO.MDB of a working directory. Throws 3024 when it does not exist
// (CreateArchive makes it), other engine errors as opening does.
std::unique_ptr<Database> openArchive(const QString &workDir);

} // namespace caselore
