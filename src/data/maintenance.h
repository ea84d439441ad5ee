#pragma once

#include "database.h"
#include "statements.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace caselore {

class Database;
class PresenceLock;
class Table;

// Creates OLDINFO.MDB in the working directory with the empty archive tables
// (columns of log, category, clients, solutions, tree). Throws 3204 when it exists already,
// 3027 when the directory is read-only, 3026 when the disk is full.
void CreateArchive(const QString &workDir);

// Makes OLDINFO.MDB after a statement found it missing (3024); one another workstation
// made meanwhile counts as made. Throws EngineError when it cannot be created.
void makeMissingArchive(const QString &workDir);

// What a repair did.
struct RepairReport {
    bool repaired = false;    // false when the check found nothing to repair
    QString keptOriginal;     // the damaged original, kept beside the database
    QStringList losses;       // per table: records that could not be recovered
    QStringList notRebuilt;   // tables, indexes and triggers that could not be made again
    QString summary() const;  // lines for the user
};

// The lines of `PRAGMA integrity_check` for a database file; empty when it is sound.
// A file that is not a database at all gives one line saying so. Read-only, it writes
// nothing (a journal left by a killed program is then not rolled back).
QStringList checkDatabaseFile(const QString &databaseFile, bool readOnly = true);

// Checks a database file and, when the check fails, rebuilds it from what can be read.
// The damaged original is kept as infomatn-<date>-<time>.bad before the rebuilt file
// replaces it. The caller must hold the presence lock exclusively. Throws EngineError.
RepairReport repairDatabaseFile(const QString &databaseFile);

// The same, taking the presence lock exclusively first: throws 3000 when another
// workstation has the database open (the repair must wait).
RepairReport repairDatabaseExclusively(const QString &databaseFile);

// Copies a database into a fresh, compacted file that then replaces the target in one
// rename, so the target is always a whole database. Throws EngineError.
void compactDatabaseFile(const QString &source, const QString &target,
                         const std::function<void(const QString &)> &beforeReplace = {});

// A maintenance stage that cannot go on (a read-only folder, a full disk, a backup file
// that cannot be renamed, an archive that cannot be made). The pass reports the text
// and goes on with the next stage that is still safe.
struct StageFailure {
    QString text;
    int number = 0;
};

// Keeps a damaged, empty or wrong-kind OLDINFO.MDB aside as oldinfo-<date>-<time>.bad and
// makes a new archive; returns what was done for the user, empty when the archive was
// sound or missing. Brings an archive of an older build up to the current rules.
// Throws EngineError (3027 read-only, 3026 disk full, ...).
QString setDamagedArchiveAside(const QString &workDir);

// The user's words for why a file operation or statement failed.
QString describeFailure(const EngineError &error);

// The reactions to maintenance errors every caller shares: missing backup files are
// passed over, a database held elsewhere sets `exclusive`, a missing archive is
// created and the statement retried (StageFailure when it cannot be created). Empty
// for the errors the caller must decide.
std::optional<StepAction> standardMaintenanceAction(const EngineError &error, const QString &workDir, bool &exclusive);

// The maintenance pass over a working directory: archive old log records, repair,
// rotate the backups and compact. Statements run through the caller's runner.
class MaintenancePass {
public:
    struct Hooks {
        std::function<void(const QString &)> status;               // each stage's caption
        std::function<bool()> exclusive;                           // the "held elsewhere" flag
        std::function<void(const QString &)> beforeCompactReplace; // tests: a fault mid-compaction
        std::function<void(const QString &)> notice;               // why a stage stopped or was skipped
        std::function<bool()> confirmRepair;                       // damage found: repair now?
        std::function<void(const char *)> crashPoint;              // tests: each point where a pass may end
    };
    struct Outcome {
        bool otherPassRunning = false; // another pass had the database: nothing done
        bool heldElsewhere = false;    // open elsewhere: repair, backup and compaction skipped
        bool damageLeft = false;       // damage found and not repaired
        int failures = 0;              // stages that stopped with a notice
        RepairReport repair;
    };
    MaintenancePass(QString workDir, StatementRunner &runner, Hooks hooks);
    ~MaintenancePass();

    // Runs on the caller's private connection with `PreLogOptions` open on it;
    // closes both before repairing.
    Outcome run(std::unique_ptr<Database> &connection, std::unique_ptr<Table> &preLogOptions);

    static QString cutOffText(int keepLogHistoryDays);

private:
    void status(const QString &caption);
    void notice(const QString &text);
    void crashPoint(const char *name);
    // Runs a statement through the runner; the errors that stop a stage become StageFailure.
    void step(const std::function<void()> &statement);
    // Runs a stage; false when it stopped. With `damageChecked`, a damaged database is
    // left for the repair stage that follows instead of being reported here.
    bool stage(const std::function<void()> &body, bool damageChecked = false);
    void keepDamagedArchiveAside();
    void repair();
    // Removes what killed passes and deletes leave in the folder: super-journals no
    // journal names any more, half-made archives. Only with the presence lock held
    // exclusively, so no other process is using them.
    void removeLeftovers();
    void backupAndCompact();
    // Has `writeNewest` make the new backup in a temporary file and `checkNewest` check it
    // (both throw when it is not good); only then moves infomatn.001 ... .006 one
    // generation on and puts the new one in place as .001.
    void rotateBackups(const std::function<void(const QString &temp)> &writeNewest,
                       const std::function<void(const QString &temp)> &checkNewest);
    // The server engine's stages: a dump as the backup (a server on this machine only)
    // and VACUUM (ANALYZE) as the compaction; repair is the server's own business.
    void serverStages();
    const ServerConnection *server() const;

    QString m_workDir;
    OpenOptions m_engine;
    StatementRunner &m_runner;
    Hooks m_hooks;
    std::unique_ptr<PresenceLock> m_lock;
    std::unique_ptr<PresenceLock> m_passLock;
    Outcome m_outcome;
};

} // namespace caselore

namespace caselore {

// The first stage of start-up on a private connection: reads the open-incident
// threshold from `PreLogOptions` and runs the maintenance pass when the site option
// `RunOptimization` asks for it. Returns the threshold in days (0 when unreadable).
int runStartupMaintenance(const QString &workDir, StatementRunner &runner, MaintenancePass::Hooks hooks,
                          MaintenancePass::Outcome *outcome = nullptr);

} // namespace caselore

namespace caselore {

// The newest backup (infomatn.001 ... .007) that checks out as a database of this
// program (on the server: a pg_dump archive with the database's schema that pg_restore
// reads to its end); empty when there is none.
QString newestBackup(const QString &workDir);
// What the user can do about a missing, empty or foreign database: which backup there
// is and how it goes back.
QString backupAdvice(const QString &workDir);
// Puts the newest backup that checks out in place of infomatn.mdb, keeping the file it
// replaces as infomatn-<date>-<time>.bad; returns the backup used. On the server the
// schemas the dump holds are restored with pg_restore's statements in one transaction
// as the administrative account (AdminUser), the replaced ones kept under the same
// names as schemas; nothing commits unless the result is a database of this program.
// Throws 3000 while another workstation has the database open, 53 when no backup checks
// out, other engine errors as copying (or the server's tools) do.
QString restoreNewestBackup(const QString &workDir);

// The file a replacement of `path` must take the place of: `path` itself, or for a
// symbolic link the file it leads to, so the link stays a link to the new file.
QString replacementTarget(const QString &path);

// Opens OLDINFO.MDB of a working directory. Throws 3024 when it does not exist
// (CreateArchive makes it), other engine errors as opening does.
std::unique_ptr<Database> openArchive(const QString &workDir);

} // namespace caselore
