// The maintenance pass against faults: a process ended at every point where it may
// stop, two passes at once, files that cannot be renamed or created, a damaged archive,
// a full disk, and a lock file another account cannot write.

#include "data/database.h"
#include "data/maintenance.h"
#include "data/presence_lock.h"
#include "data/workdir.h"
#include "engine_fixture.h"
#include "test_workdir.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace caselore;
using caselore::testing::TestWorkDir;

namespace {

// Helper program that the tests start as a separate process. Its first argument picks the mode:
// "maintain" takes a directory and an optional stop point, "hold" takes a database file.
const QString Worker = QStringLiteral("db_worker");

// Every incident of log and oldlog, by what identifies it, with its count.
QMap<QString, int> incidents(const QString &dir)
{
    QMap<QString, int> seen;
    // The two ifnull calls matter because joining NULL with || gives NULL, which would collapse
    // incidents without a date or problem into one key. A row C, L, 1001 with problem 'old 1'
    // gives a key of the form C/L/1001/<date>/old 1.
    const QString sig = QStringLiteral("SELECT Client_ID || '/' || Category || '/' || IncedentNumber || '/' || "
                                       "ifnull(Auth_Date, '') || '/' || ifnull(Problem, '') FROM %1");
    OpenOptions plain = workdir::engineOptions(dir);
    plain.presence = false;
    Database db(workdir::databaseFile(dir), plain);
    for (const QVariantList &row : db.query(sig.arg(QStringLiteral("log"))))
        ++seen[row[0].toString()];
    // Declared outside the try so that the try covers opening the archive and nothing else; an
    // error from the query further down reaches the test.
    std::unique_ptr<Database> archive;
    try {
        archive = openArchive(dir);
    } catch (const EngineError &e) {
        // A missing archive is a normal state and leaves the counts from log as the result.
        // Another error is passed on, so that an unreadable archive is not mistaken for lost
        // incidents.
        if (e.number() != err::FileMissing)
            throw;
        return seen;
    }
    // Both tables feed the same map, so an incident moved from log to oldlog keeps its count. One
    // present in both after a broken move goes from 1 to 2, and a lost one drops out; comparing
    // maps taken before and after shows either case.
    for (const QVariantList &row : archive->query(sig.arg(QStringLiteral("oldlog"))))
        ++seen[row[0].toString()];
    return seen;
}

int oldInLog(const QString &dir)
{
    // The limit is one day beyond the 30 days of history set in demoForMaintenance, so a row at
    // the edge of the limit does not count. ISO dates sort as text in date order, and a row
    // without Auth_Date fails the comparison and is left out.
    OpenOptions plain = workdir::engineOptions(dir);
    plain.presence = false;
    Database db(workdir::databaseFile(dir), plain);
    return db.scalar(QStringLiteral("SELECT count(*) FROM log WHERE Auth_Date < ?"),
                     {QDate::currentDate().addDays(-31).toString(Qt::ISODate)})
        .toInt();
}

// Result of one finished process. The defaults stand for a process that did not start or did not
// finish in time: exit code -1 fails a check for 0, and crashed stays false, so a timeout is not
// taken for a deliberate kill.
struct Run {
    int exitCode = -1;
    bool crashed = false;
    QString output;
    QStringList notices() const
    {
        QStringList n;
        // The prefix "notice " is seven characters long with its space, hence mid(7) for the bare
        // message.
        for (const QString &line : output.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("notice ")))
                n << line.mid(7);
        return n;
    }
};

// With a program given, args must hold its whole command line, as when setpriv starts the worker
// under another account. Error output is merged into the normal output, so the checks see both in
// one string.
Run runWorker(const QStringList &args, const QString &program = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (program.isEmpty())
        p.start(testing::helperProgram(Worker), args);
    else
        p.start(program, args);
    Run r;
    // False after two minutes or when the program cannot be started. The default Run goes back,
    // and destroying p kills a process that is still running.
    if (!p.waitForFinished(120000))
        return r;
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// Demo directory whose options switch the optimization on and keep 30 days of log history, so
// older incidents are due for the archive. An empty base is handed on to TestWorkDir unchanged.
std::unique_ptr<TestWorkDir> demoForMaintenance(const QString &base = {})
{
    auto wd = std::make_unique<TestWorkDir>(TestWorkDir::Content::Demo, base);
    wd->open()->execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 1, KeepLogHistory = 30"));
    return wd;
}

// The effective user id is what counts for file permissions and for the mount, chattr and setpriv
// steps.
bool isRoot() { return ::geteuid() == 0; }

} // namespace

// Passes run in worker processes so that one can be killed, held midway or started under another
// account while the test process stays alive to inspect the files. Qt Test pairs a slot ending in
// _data with the slot of the same name and runs that once per row.
class MaintenanceFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void endedAtAnyPointLosesAndDuplicatesNothing_data();
    void endedAtAnyPointLosesAndDuplicatesNothing();
    void twoPassesAtOnceArchiveOnce_data();
    void twoPassesAtOnceArchiveOnce();
    void backupThatCannotBeRenamedStopsBeforeCompaction();
    void emptyArchiveIsKeptAsideAndMadeAgain();
    void readOnlyFolderSaysSoAndGoesOn();
    void lockFileAnotherAccountCannotWriteStillCounts();
    void fullDiskDuringTheArchiveMove();
    void linkedFilesStayLinks();
    void leftoversGoOnlyUnderTheExclusiveLock();
    void readOnlyShareWithALockFileOpensReadOnly();
    // Runs after each test function and row, so a row that chose PostgreSQL does not leave that
    // engine set for the tests that follow.
    void cleanup() { caselore::testing::useEngine(Engine::SQLite); }
};

void MaintenanceFaultsTest::endedAtAnyPointLosesAndDuplicatesNothing_data()
{
    QTest::addColumn<QString>("point");
    // Each name serves as the row's tag and as the stop point handed to the worker. A pass that
    // ran to its end instead of stopping there would fail the crash check in the test.
    for (const char *point : {"started", "archive-copied", "archive-deleted", "archive-committed", "repaired",
                              "backup-written", "renamed-6", "renamed-3", "renamed-1", "backed-up", "compact-written",
                              "compact-replace", "compacted"})
        QTest::newRow(point) << QString::fromLatin1(point);
}

void MaintenanceFaultsTest::endedAtAnyPointLosesAndDuplicatesNothing()
{
    QFETCH(QString, point);
    auto wd = demoForMaintenance();
    // Two earlier passes, so the backup chain has files to move.
    QCOMPARE(runWorker({QStringLiteral("maintain"), wd->path()}).exitCode, 0);
    {
        // The pass above has already archived what was old, so new old rows are needed. i runs
        // from 1 to 50, giving numbers 1001 to 1050 and ages of 41 to 90 days, beyond the 30 days
        // kept. The inner block releases the connection before the worker starts.
        auto db = wd->open();
        db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                                   "INSERT INTO log (Client_ID, Category, IncedentNumber, Problem, Level, Auth_Date) "
                                   "SELECT 'C', 'L', 1000 + i, 'old ' || i, '0', date('now', '-' || (40 + i) || ' days') "
                                   "FROM n"));
    }
    // Taken after the insert and across both tables, since the first pass may already have moved
    // incidents to oldlog.
    const QMap<QString, int> before = incidents(wd->path());
    // Without old rows in log the archive stop points would have no move to interrupt, and the
    // test would prove nothing.
    QVERIFY(oldInLog(wd->path()) > 0);

    const Run killed = runWorker({QStringLiteral("maintain"), wd->path(), point});
    // An orderly exit, even with an error code, does not count; the process must have ended
    // abnormally, which on Unix means by a signal.
    QVERIFY2(killed.crashed, qPrintable(killed.output));

    // File and counts are checked before another pass runs, because a workstation may open the
    // directory in exactly this state.
    QCOMPARE(checkDatabaseFile(wd->database()), QStringList());
    QCOMPARE(incidents(wd->path()), before);
    // The next pass finds nothing to repair and moves each incident exactly once.
    const Run next = runWorker({QStringLiteral("maintain"), wd->path()});
    QCOMPARE(next.exitCode, 0);
    QVERIFY2(!next.output.contains(QLatin1String("repaired")), qPrintable(next.output));
    QVERIFY2(next.notices().isEmpty(), qPrintable(next.output));
    QCOMPARE(incidents(wd->path()), before);
    QCOMPARE(oldInLog(wd->path()), 0);
    QVERIFY(QFileInfo::exists(wd->file(QStringLiteral("infomatn.001"))));
    // and leaves nothing of the ended one behind: no super-journal, half-made archive or copy
    QCOMPARE(QDir(wd->path()).entryList({QStringLiteral("*-mj*"), QStringLiteral("OLDINFO.MDB.new*"),
                                         QStringLiteral("*.tmp"), QStringLiteral("*.old"), QStringLiteral("*.compact")}),
             QStringList());
    qInfo("ended at %s: %lld incidents checked, each once in log or oldlog", qPrintable(point),
          static_cast<long long>(before.size()));
}

void MaintenanceFaultsTest::twoPassesAtOnceArchiveOnce_data()
{
    caselore::testing::addEngineRows();
}

void MaintenanceFaultsTest::twoPassesAtOnceArchiveOnce()
{
    // The data slot supplies one row per engine. The PostgreSQL row is skipped with the reason
    // when no server can be reached.
    QFETCH(Engine, engine);
    if (engine == Engine::PostgreSQL) {
        if (const auto why = caselore::testing::serverUnavailable())
            QSKIP(qPrintable(*why));
    }
    caselore::testing::useEngine(engine);
    auto wd = demoForMaintenance();
    const QMap<QString, int> before = incidents(wd->path());
    QProcess first;
    // The "wait:" prefix makes the worker stop at the point without ending: it prints a line
    // starting with "waiting" and goes on once it gets a line on its input. That fixes the overlap
    // of the two passes without relying on timing.
    first.start(testing::helperProgram(Worker), {QStringLiteral("maintain"), wd->path(), QStringLiteral("wait:archive-copied")});
    QVERIFY(first.waitForReadyRead(30000));
    while (!first.canReadLine() || !QString::fromUtf8(first.readLine()).startsWith(QLatin1String("waiting")))
        QVERIFY(first.waitForReadyRead(30000));
    // The first pass is inside its archive move: a second one is skipped.
    const Run second = runWorker({QStringLiteral("maintain"), wd->path()});
    // Being skipped is not a failure: the exit code stays 0 and a notice tells the user why
    // nothing was done.
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(second.notices(),
             QStringList{QStringLiteral("Another maintenance pass is running on this database; this pass was skipped.")});
    // The newline releases the first pass, which must then complete its move as if the second had
    // not been started.
    first.write("\n");
    first.closeWriteChannel();
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(incidents(wd->path()), before);
    QCOMPARE(oldInLog(wd->path()), 0);
    // and one after the other, both run
    QCOMPARE(runWorker({QStringLiteral("maintain"), wd->path()}).exitCode, 0);
    // The third pass finds no old incidents left in log, so the counts must stay as they were.
    QCOMPARE(incidents(wd->path()), before);
}

void MaintenanceFaultsTest::backupThatCannotBeRenamedStopsBeforeCompaction()
{
    if (!isRoot())
        QSKIP("making a file that cannot be renamed needs chattr +i as root");
    auto wd = demoForMaintenance();
    // This first pass creates infomatn.001, the file that is then pinned. With the immutable flag
    // set, even root cannot rename it.
    QCOMPARE(runWorker({QStringLiteral("maintain"), wd->path()}).exitCode, 0);
    const QString backup = wd->file(QStringLiteral("infomatn.001"));
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), backup}) != 0)
        QSKIP("this file system has no immutable flag");
    // Declared after wd, so it is destroyed first: the flag is gone before the directory is
    // removed, also when a check returns early.
    auto undo = qScopeGuard([&] { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), backup}); });
    // Marker row that the existing backup does not contain. It shows at the end that the live
    // database was neither replaced nor rolled back to an older state.
    wd->open()->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('written after the last backup')"));
    const Run r = runWorker({QStringLiteral("maintain"), wd->path()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.output.contains(QLatin1String("outcome 0 0 1")), qPrintable(r.output));
    QCOMPARE(r.notices().size(), 1);
    QVERIFY2(r.notices()[0].contains(QLatin1String("infomatn.001 -> ")), qPrintable(r.notices()[0]));
    // The stage line is printed when compaction begins, so its absence shows that the pass stopped
    // before rewriting a database whose latest changes have no backup.
    QVERIFY(!r.output.contains(QLatin1String("stage Optimizing Database")));
    // The record written since the last backup is still in the live database.
    QCOMPARE(wd->open()->scalar(QStringLiteral("SELECT count(*) FROM Reports WHERE ReportName = 'written after the last "
                                              "backup'"))
                 .toInt(),
             1);
}

void MaintenanceFaultsTest::emptyArchiveIsKeptAsideAndMadeAgain()
{
    auto wd = demoForMaintenance();
    const QMap<QString, int> before = incidents(wd->path());
    {
        // Opening for writing and closing at the end of the block leaves an archive of zero bytes.
        // The counts above are taken first, while the archive is still untouched.
        QFile empty(wd->file(QStringLiteral("OLDINFO.MDB")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    // Pass 0 meets the damage and must report it once; pass 1 works with the newly made archive
    // and must be silent.
    for (int pass = 0; pass < 2; ++pass) {
        const Run r = runWorker({QStringLiteral("maintain"), wd->path()});
        QCOMPARE(r.exitCode, 0);
        if (pass == 0) {
            QCOMPARE(r.notices().size(), 1);
            QVERIFY2(r.notices()[0].startsWith(QLatin1String("OLDINFO.MDB was damaged (it is empty); it was kept as oldinfo-")),
                     qPrintable(r.notices()[0]));
        } else {
            QVERIFY2(r.notices().isEmpty(), qPrintable(r.output)); // the next pass runs as usual
        }
        QVERIFY(r.output.contains(QLatin1String("stage Optimizing Database")));
    }
    // One file after two passes: the second did not set the new archive aside as well.
    QCOMPARE(QDir(wd->path()).entryList({QStringLiteral("oldinfo-*.bad")}).size(), 1);
    QCOMPARE(incidents(wd->path()), before);
    QCOMPARE(oldInLog(wd->path()), 0);
}

void MaintenanceFaultsTest::readOnlyFolderSaysSoAndGoesOn()
{
    // As root the pass runs as another account, which must reach the folder and the programs.
    testing::SharedScratch shared;
    // The shared folder matters to root alone; an ordinary account runs the worker itself in the
    // default location.
    if (isRoot() && !shared.isValid())
        QSKIP(qPrintable(shared.error()));
    auto wd = demoForMaintenance(isRoot() ? shared.path() : QString());
    const QMap<QString, int> before = incidents(wd->path());
    QStringList args{QStringLiteral("maintain"), wd->path()};
    QString program;
    if (isRoot()) {
        // Root writes anywhere: the pass runs as an ordinary account owning the files.
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), wd->path()}), 0);
        // runWorker then starts setpriv, and the worker's path moves into the arguments: setpriv,
        // the ids, the worker, "maintain", the directory. Clearing the groups drops root's
        // supplementary groups, which could otherwise still grant access.
        program = QStringLiteral("setpriv");
        args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                           shared.program(Worker)}
            + args;
    }
    // Read and execute for everyone, write for no one. Existing files can still be opened under
    // their own permissions, but none can be created, renamed or deleted in the folder, which is
    // what making an archive needs.
    QVERIFY(QFile::setPermissions(wd->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    // Gives the owner write access back if a check below returns early; otherwise the temporary
    // directory could not be removed.
    auto undo = qScopeGuard([&] { QFile::setPermissions(wd->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
    const Run r = runWorker(args, program);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    // The leading newline ties "error " to the start of a line, so the word inside a notice does
    // not match.
    QVERIFY2(!r.output.contains(QLatin1String("3043")) && !r.output.contains(QLatin1String("\nerror ")), qPrintable(r.output));
    QVERIFY(!r.notices().isEmpty());
    QVERIFY2(r.notices()[0].startsWith(QLatin1String("OLDINFO.MDB cannot be created: the folder or file is read-only")),
             qPrintable(r.notices()[0]));
    // From here on the steps set the permissions themselves. No check stands between taking write
    // access away again and giving it back, so no early return can leave the folder locked.
    undo.dismiss();
    QFile::setPermissions(wd->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(incidents(wd->path()), before);
    // check only reads, and so reports truly in a read-only folder
    QFile::setPermissions(wd->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Compared with the listing after the check, to show that it left no journal, lock or
    // temporary file behind.
    const QStringList files = QDir(wd->path()).entryList(QDir::Files);
    // runWorker serves here for the administration tool, since a given program replaces the
    // worker. For the other account, env sets TMPDIR to /tmp instead of the value inherited from
    // the test.
    const Run check = runWorker(
        isRoot() ? QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                               QStringLiteral("env"), QStringLiteral("TMPDIR=/tmp"), shared.program(QStringLiteral("../../tools/caselore-admin")), QStringLiteral("check"), wd->path()}
                 : QStringList{QStringLiteral("check"), wd->path()},
        isRoot() ? QStringLiteral("setpriv") : testing::helperProgram(QStringLiteral("../../tools/caselore-admin")));
    QFile::setPermissions(wd->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(check.exitCode == 0 && check.output.contains(QLatin1String("No problems found.")), qPrintable(check.output));
    QCOMPARE(QDir(wd->path()).entryList(QDir::Files), files);
}

void MaintenanceFaultsTest::lockFileAnotherAccountCannotWriteStillCounts()
{
    if (!isRoot())
        QSKIP("needs a second account (runs the other workstation with setpriv as root)");
    testing::SharedScratch shared;
    if (!shared.isValid())
        QSKIP(qPrintable(shared.error()));
    auto wd = demoForMaintenance(shared.path());
    // The database is writable by the other account, the lock file (root's, 0644) is not.
    QFile::setPermissions(wd->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    QFile::setPermissions(wd->database(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                              | QFileDevice::WriteOther);
    // The lock file must already exist and belong to root. If it were missing, the other account
    // could create its own and the case would not arise.
    QVERIFY(QFileInfo(PresenceLock::lockFileFor(wd->database())).exists());
    QFile::setPermissions(PresenceLock::lockFileFor(wd->database()), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                         | QFileDevice::ReadOther);
    // In "hold" mode the worker prints "open" once it has the database open and keeps it open
    // until its input is closed. Waiting for that line makes sure the pass starts while the
    // database is in use.
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), shared.program(Worker),
                                            QStringLiteral("hold"), wd->database()});
    QVERIFY(other.waitForReadyRead(20000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("open"));
    const Run r = runWorker({QStringLiteral("maintain"), wd->path()});
    // The holder is let go before the result is checked, so a failed comparison does not leave it
    // running.
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(20000));
    QVERIFY2(r.output.contains(QLatin1String("outcome 1 0 0")), qPrintable(r.output));
    QCOMPARE(r.notices(), QStringList{"The database is open at another workstation; repair, backup and compaction skipped."});
    // No backup file exists, which confirms that the backup was really skipped and not merely
    // announced as skipped.
    QVERIFY(!QFileInfo::exists(wd->file(QStringLiteral("infomatn.001"))));
}

void MaintenanceFaultsTest::fullDiskDuringTheArchiveMove()
{
    // Running "true" in a new mount namespace tries out whether this system permits one; being
    // root is not enough in some containers.
    if (!isRoot() || QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
        QSKIP("a size-limited file system needs a private mount namespace (unshare -m as root)");
    auto wd = demoForMaintenance();
    {
        // 3000 rows, each 400 days old with 200 times 'x' and its number as the problem text: at
        // least 600,000 characters that the move has to write a second time.
        auto db = wd->open();
        // many old incidents, so the move needs more room than is left
        db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                   "INSERT INTO log (Client_ID, Category, IncedentNumber, Problem, Level, Auth_Date) "
                                   "SELECT 'C', 'L', i, printf('%.200c', 'x') || i, '0', date('now', '-400 days') FROM n"));
    }
    const QMap<QString, int> before = incidents(wd->path());
    QTemporaryDir out;
    const QString mount = out.filePath(QStringLiteral("disk"));
    const QString result = out.filePath(QStringLiteral("after"));
    QDir().mkpath(mount);
    QDir().mkpath(result);
    // The disk gets three times the database size, and dd then uses up what the copied files leave
    // free. dd is expected to fail, hence "|| true" under set -e. The worker's exit code goes to
    // output.txt, which lies outside the small disk and so can still be written. The mount
    // vanishes with the namespace, so the files are copied out first.
    const qint64 size = QFileInfo(wd->database()).size();
    // Inside a private mount: a small disk holding the directory, filled up to a few
    // pages; one pass there, then everything copied back out for the checks.
    const QString script = QStringLiteral(
        "set -e; mount -t tmpfs -o size=%1 tmpfs '%2'; cp -a '%3'/. '%2'/; "
        "dd if=/dev/zero of='%2'/filler bs=4096 count=100000 2>/dev/null || true; rm -f '%2'/filler.small; "
        "'%4' maintain '%2' > '%5'/output.txt 2>&1 || echo \"exit $?\" >> '%5'/output.txt; rm -f '%2'/filler; "
        "cp -a '%2'/. '%5'/")
                               .arg(size * 3)
                               .arg(mount, wd->path(), testing::helperProgram(Worker), result);
    // Zero means that the script's own steps worked; whether the pass succeeded is read from its
    // output.
    QCOMPARE(QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script}), 0);
    QFile outputFile(QDir(result).filePath(QStringLiteral("output.txt")));
    QVERIFY(outputFile.open(QIODevice::ReadOnly));
    const QString output = QString::fromUtf8(outputFile.readAll());
    QVERIFY2(output.contains(QLatin1String("the disk is full, error 3026")), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("error 3043")), qPrintable(output));
    // Both checks look at the copy brought back from the full disk, not at the untouched original
    // in wd.
    QCOMPARE(checkDatabaseFile(QDir(result).filePath(QStringLiteral("infomatn.mdb"))), QStringList());
    QCOMPARE(incidents(result), before);
}

void MaintenanceFaultsTest::linkedFilesStayLinks()
{
    auto wd = demoForMaintenance();
    const QMap<QString, int> before = incidents(wd->path());
    QTemporaryDir share;
    // The database, the archive and the lock file live in another folder, reached by links.
    const QString database = share.filePath(QStringLiteral("shared.mdb"));
    const QString archive = share.filePath(QStringLiteral("archive.mdb"));
    const QString lock = share.filePath(QStringLiteral("shared.lck"));
    QVERIFY(QFile::rename(wd->database(), database));
    QVERIFY(QFile::rename(PresenceLock::lockFileFor(wd->database()), lock));
    { QFile empty(archive); QVERIFY(empty.open(QIODevice::WriteOnly)); } // damaged: kept aside and made again
    QVERIFY(QFile::link(database, wd->database()));
    QVERIFY(QFile::link(archive, wd->file(QStringLiteral("OLDINFO.MDB"))));
    QVERIFY(QFile::link(lock, PresenceLock::lockFileFor(wd->database())));
    // A pass that replaced a link by renaming a new file over it would leave a regular file, whose
    // symLinkTarget is empty. New QFileInfo objects on each call avoid cached results.
    auto links = [&] {
        return QFileInfo(wd->database()).symLinkTarget() == database
            && QFileInfo(wd->file(QStringLiteral("OLDINFO.MDB"))).symLinkTarget() == archive
            && QFileInfo(PresenceLock::lockFileFor(wd->database())).symLinkTarget() == lock;
    };
    Run r = runWorker({QStringLiteral("maintain"), wd->path()});
    QVERIFY2(r.exitCode == 0 && r.output.contains(QLatin1String("stage Optimizing Database")), qPrintable(r.output));
    QVERIFY(links());
    // The damaged file is kept under the name and in the folder of the link's target, so it starts
    // with "archive-" and not "oldinfo-".
    QCOMPARE(QDir(share.path()).entryList({QStringLiteral("archive-*.bad")}).size(), 1);
    QCOMPARE(incidents(wd->path()), before);
    QVERIFY2(oldInLog(wd->path()) == 0, qPrintable(r.output));
    // A workstation through the link and the pass share one lock.
    QProcess holder;
    // The holder opens the database by its link name, yet the pass must notice it; that works if
    // both reach the same lock file.
    holder.start(testing::helperProgram(Worker), {QStringLiteral("hold"), wd->database()});
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));
    r = runWorker({QStringLiteral("maintain"), wd->path()});
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(20000));
    QVERIFY2(r.output.contains(QLatin1String("outcome 1 0 0")), qPrintable(r.output));
    // A repair rebuilds the file the link leads to, in its own folder.
    {
        // ReadWrite does not truncate, so just the first 16 bytes change, the length of the string
        // that identifies an SQLite file. The pages behind it survive for the repair to read.
        QFile file(database);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("garbled header!!");
    }
    // Called after the holder has ended, because the repair needs the database to itself. It gets
    // the link's name and must still leave the link in place.
    QVERIFY(repairDatabaseExclusively(wd->database()).repaired);
    QVERIFY(links());
    QCOMPARE(QDir(share.path()).entryList({QStringLiteral("shared-*.bad")}).size(), 1);
    QCOMPARE(checkDatabaseFile(wd->database()), QStringList());
    QCOMPARE(incidents(wd->path()), before);
}

void MaintenanceFaultsTest::leftoversGoOnlyUnderTheExclusiveLock()
{
    auto wd = demoForMaintenance();
    // Listed in the order in which QDir returns them, by name without regard to case: "infomatn"
    // before "OLDINFO", and the shorter name before the one ending in -journal. The comparison
    // below depends on that order.
    const QStringList leftovers{QStringLiteral("infomatn.mdb-mj5A1C09E2"), QStringLiteral("OLDINFO.MDB.new4242"),
                                QStringLiteral("OLDINFO.MDB.new4242-journal")};
    for (const QString &name : leftovers) {
        QFile f(wd->file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(600, 'j'));
    }
    QProcess holder;
    holder.start(testing::helperProgram(Worker), {QStringLiteral("hold"), wd->database()});
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));
    const Run held = runWorker({QStringLiteral("maintain"), wd->path()});
    QVERIFY2(held.output.contains(QLatin1String("outcome 1 0 0")), qPrintable(held.output));
    // while another workstation has the database open they may be its own
    QCOMPARE(QDir(wd->path()).entryList({QStringLiteral("*-mj*"), QStringLiteral("OLDINFO.MDB.new*")}), leftovers);
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(20000));
    // With the holder gone the pass can have the database to itself and clears the files without a
    // notice, since tidying up is no event for the user.
    const Run alone = runWorker({QStringLiteral("maintain"), wd->path()});
    QCOMPARE(alone.exitCode, 0);
    QVERIFY2(alone.notices().isEmpty(), qPrintable(alone.output));
    QCOMPARE(QDir(wd->path()).entryList({QStringLiteral("*-mj*"), QStringLiteral("OLDINFO.MDB.new*")}), QStringList());
    QCOMPARE(checkDatabaseFile(wd->database()), QStringList());
}

void MaintenanceFaultsTest::readOnlyShareWithALockFileOpensReadOnly()
{
    if (!isRoot() || QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
        QSKIP("a read-only mount needs a private mount namespace (unshare -m as root)");
    auto wd = demoForMaintenance();
    // The lock file has to be there before the mount turns read-only, as it could not be created
    // afterwards.
    QVERIFY(QFileInfo::exists(PresenceLock::lockFileFor(wd->database())));
    QTemporaryDir out;
    // Kept outside the working directory, which accepts no writes once it is remounted. Binding
    // the directory onto itself makes it a mount of its own, so the read-only remount affects
    // nothing else. Unlike permission bits, such a mount stops root too.
    const QString output = out.filePath(QStringLiteral("output.txt"));
    // The working directory mounted read-only over itself, in a private mount namespace.
    const QString script = QStringLiteral("set -e; mount --bind '%1' '%1'; mount -o remount,bind,ro '%1'; "
                                          "'%2' hold '%3' < /dev/null > '%4' 2>&1 || echo \"exit $?\" >> '%4'")
                               .arg(wd->path(), testing::helperProgram(Worker), wd->database(), output);
    QCOMPARE(QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script}), 0);
    QFile result(output);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // With /dev/null as input the worker opens the database, meets the end of input and leaves. An
    // exact match also rules out an error message or an "exit" line from the script.
    QCOMPARE(result.readAll().trimmed(), QByteArray("open"));
}

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(MaintenanceFaultsTest)
#include "tst_maintenance_faults.moc"
