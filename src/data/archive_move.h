#pragma once

#include "crash_point.h"
#include "engine_error.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace caselore {

class Database;

// One statement of a move to the archive: the caption shown while it runs, the
// statement, and the name of the point after it (where a test may end the program).
struct ArchiveStep {
    const char *caption;
    const char *statement;
    const char *point;
};

struct ArchiveMoveHooks {
    std::function<void(const QString &)> status;  // each step's caption
    CrashPoint crashPoint;                        // tests: each point where the move may end
    std::function<void(const QString &)> notice;  // a damaged archive was set aside
};

struct ArchiveMoveResult {
    enum class Outcome {
        Deleted,
        ArchiveFailed, // the archive copy could not be made: nothing was deleted
        Failed,        // a deletion failed: nothing was deleted
    };
    Outcome outcome = Outcome::Failed;
    std::optional<EngineError> error; // set unless Deleted
    bool archived = false;            // the copies were made (and committed)
};

// Runs the copies into OLDINFO.MDB, then the deletions, then `beforeCommit`, all with
// the same parameters in one transaction over both files: on any failure, or when the
// program ends midway, the database and the archive hold what they held before. With
// copies, a damaged archive is first set aside and a missing one made. Never throws.
ArchiveMoveResult moveToArchive(Database &db, const QString &workDir, const std::vector<ArchiveStep> &copies,
                                const std::vector<ArchiveStep> &deletions, const QVariantList &params,
                                const ArchiveMoveHooks &hooks = {}, const std::function<void()> &beforeCommit = {});

} // namespace caselore
