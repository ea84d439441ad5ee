/*
 * Copies records into the archive and deletes them from the live database in one transaction, and
 * reports the result in an ArchiveMoveResult. Copies run through a StatementRunner whose handler
 * can make a missing archive and try again, while deletions go straight to the database. The type
 * of the exception that leaves the transaction block therefore tells an archive failure from any
 * other.
 */
#include "archive_move.h"

#include "database.h"
#include "maintenance.h"
#include "statements.h"

namespace caselore {

ArchiveMoveResult moveToArchive(Database &db, const QString &workDir, const std::vector<ArchiveStep> &copies,
                                const std::vector<ArchiveStep> &deletions, const QVariantList &params,
                                const ArchiveMoveHooks &hooks, const std::function<void()> &beforeCommit)
{
    auto status = [&](const char *caption) {
        if (hooks.status)
            hooks.status(QString::fromLatin1(caption));
    };
    ArchiveMoveResult result;

    // A missing archive is made and the statement run again; any other failure ends
    // the move, and the transaction takes back whatever was done so far.
    std::optional<EngineError> archiveFailure;
    StatementRunner runner([&](const EngineError &e) {
        if (e.number() == err::FileMissing && !archiveFailure) {
            try {
                makeMissingArchive(workDir);
                return StepAction::Retry;
            } catch (const EngineError &made) {
                // The reason the archive could not be made replaces the missing-file error, and
                // the check below leaves it in place.
                archiveFailure = made;
            }
        }
        if (!archiveFailure)
            archiveFailure = e;
        return StepAction::Abort;
    });

    // A move with deletions only never touches the archive, and a failure here returns before any
    // transaction is open.
    if (!copies.empty()) {
        // A damaged or empty archive is set aside and made again, as maintenance does.
        try {
            const QString aside = setDamagedArchiveAside(workDir);
            if (!aside.isEmpty() && hooks.notice)
                hooks.notice(aside);
        } catch (const EngineError &e) {
            result.outcome = ArchiveMoveResult::Outcome::ArchiveFailed;
            result.error = e;
            return result;
        }
    }

    try {
        Transaction transaction(db);
        for (const ArchiveStep &copy : copies) {
            status(copy.caption);
            runner.run([&] { db.execute(QString::fromLatin1(copy.statement), params); });
            reach(hooks.crashPoint, copy.point);
        }
        for (const ArchiveStep &step : deletions) {
            status(step.caption);
            // Without the runner, a missing file here does not lead to a new archive; the error
            // ends the move as Failed.
            db.execute(QString::fromLatin1(step.statement), params);
            reach(hooks.crashPoint, step.point);
        }
        // Runs inside the transaction, so an EngineError thrown here prevents the commit.
        if (beforeCommit)
            beforeCommit();
        transaction.commit();
        reach(hooks.crashPoint, "committed");
        result.outcome = ArchiveMoveResult::Outcome::Deleted;
        result.archived = !copies.empty();
    } catch (const StepsAborted &aborted) {
        result.outcome = ArchiveMoveResult::Outcome::ArchiveFailed;
        result.error = archiveFailure ? *archiveFailure : EngineError(aborted.number);
    } catch (const EngineError &e) {
        result.outcome = ArchiveMoveResult::Outcome::Failed;
        result.error = e;
    }
    return result;
}

} // namespace caselore
