// The maintenance pass, the archive and several workstations on one file.

#include "data/cursor.h"
#include "data/database.h"
#include "data/maintenance.h"
#include "data/presence_lock.h"
#include "data/workdir.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "pair_index_check.h"
#include "test_workdir.h"
#include "version1_database.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

using namespace caselore;
using caselore::testing::TestWorkDir;
using caselore::testing::errorOf;

namespace {

// Everything one pass reported, gathered through the hooks and the error handler while it ran, so
// a test can compare the whole course of the pass afterwards.
struct PassResult {
    QStringList stages;
    QList<int> errors; // errors the caller had to decide, all passed over
    // Read by both the error handler and the exclusive hook, so the two give the pass the same
    // answer.
    bool exclusive = false;
    QStringList notices;
    MaintenancePass::Outcome outcome;
};

// Runs a start-up pass with nobody at the screen. An error with a standard action gets that
// action; any other is noted by number and passed over, so the pass goes on to its end. An empty
// errors list therefore means that nothing was left for the caller to decide. The lambdas hold
// result by reference, which works because it outlives the runner and the hooks.
PassResult runPass(const QString &dir, std::function<void(const QString &)> fault = {})
{
    PassResult result;
    StatementRunner runner([&](const EngineError &e) {
        // An error answered here never reaches result.errors; a test that expects one has to look
        // at the outcome or the notices instead.
        if (auto action = standardMaintenanceAction(e, dir, result.exclusive))
            return *action;
        result.errors << e.number();
        return StepAction::Continue;
    });
    MaintenancePass::Hooks hooks;
    hooks.status = [&](const QString &s) { result.stages << s; };
    hooks.exclusive = [&] { return result.exclusive; };
    // With the default argument an empty std::function is moved in, so the hook counts as not set.
    hooks.beforeCompactReplace = std::move(fault);
    hooks.notice = [&](const QString &text) { result.notices << text; };
    runStartupMaintenance(dir, runner, hooks, &result.outcome);
    return result;
}

// The UPDATE has no WHERE and inserts nothing, so it relies on the options row being there
// already. The second value is the number of days an incident stays in the log.
void setOptions(Database &db, bool optimize, int keep = 30)
{
    db.execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = ?, KeepLogHistory = ?"), {optimize ? 1 : 0, keep});
}

// Dates the incident by counting back from today, so the tests don't depend on the calendar. ISO
// text such as 2001-02-03 sorts in date order.
void addLog(Database &db, const QString &problem, int daysAgo)
{
    db.execute(QStringLiteral("INSERT INTO log (Client_ID, Category, Problem, Level, Auth_Date) VALUES ('C', 'L', ?, '0', ?)"),
               {problem, QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate)});
}


// The stages a whole pass shows; the second is where the server engine has nothing to
// repair and only waits for the other workstations.
QStringList allStages(bool server = false)
{
    // Tests compare the whole list, so a stage left out, repeated or moved fails them. A pass that
    // finds the database in use shows only the first two.
    return {"Saving Records", server ? "Checking Workstations" : "Repairing Database", "Creating Backups",
            "Optimizing Database"};
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows for a slot from the one of the same
// name ending in _data. Tests share no files, since each makes its own TestWorkDir; the chosen
// engine is the state that carries over, and cleanup resets it.
class MaintenanceTest : public QObject {
    Q_OBJECT

private slots:
    void cutOffDayStaysAndFirstRunCreatesArchive();
    void eightPassesKeepSevenGenerations();
    void optimizationOffTouchesNothing();
    void rewrittenFileAndBackupsKeepTheDatabasesModeAndGroup_data();
    void rewrittenFileAndBackupsKeepTheDatabasesModeAndGroup();
    void databaseHeldElsewhereSkipsBackupAndCompaction();
    void failureDuringCompactionLeavesWholeDatabase();
    void missingArchiveIs3024AndCreateArchiveMakesEmptyTables();
    void openingWhileMaintenanceHoldsItIs3000();
    void olderDatabaseIsUpgradedAtStartUp();
    void archiveMoveWhoseDeleteFailsMovesNothing_data();
    void archiveMoveWhoseDeleteFailsMovesNothing();
    void repairedDatabaseNeverHandsOutANumberAgain();
    void repairMakesTheIndexOfPairsFromTheRecoveredTexts();
    void fourWorkstationsCountWithoutLosingAnIncrement_data();
    void fourWorkstationsCountWithoutLosingAnIncrement();

    // The server engine's pass: the same archive stage, a dump as backup, VACUUM.
    void serverPassArchivesDumpsAndRotates();
    void serverPassSkipsBackupWhileAWorkstationIsOpen();
    void serverPasswordInTheIniIsRefused();
    // Backups and the files of the working directory.
    void failedBackupLeavesTheBackupsAsTheyWere_data();
    void failedBackupLeavesTheBackupsAsTheyWere();
    void databaseNotThisProgramsIsLeftAlone_data();
    void databaseNotThisProgramsIsLeftAlone();
    void wrongKindFileRepairNamesTheDatabase();
    void killedPassEndsItsDump();
    // Called after each test and each data row, also a failed or skipped one. Without it, a test
    // that switched to the server would leave the engine switched for those after it, so a server
    // row has to call useServer again itself.
    void cleanup() { caselore::testing::useEngine(Engine::SQLite); }
};

namespace {

// Asks first and switches afterwards, so a false return leaves the engine as it was. Callers then
// skip, giving the text from serverUnavailable as the reason.
bool useServer()
{
    if (caselore::testing::serverUnavailable())
        return false;
    caselore::testing::useEngine(Engine::PostgreSQL);
    return true;
}

// The five letters open every archive in pg_dump's custom format, the kind pg_restore reads; a
// plain SQL script would fail here. A file that is missing or can't be opened gives false too.
bool isServerDump(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "PGDMP";
}

} // namespace

void MaintenanceTest::serverPassArchivesDumpsAndRotates()
{
    if (!useServer())
        QSKIP(qPrintable(*caselore::testing::serverUnavailable()));
    TestWorkDir wd;
    {
        // The block closes the connection before the pass starts. One still open would count as a
        // workstation, and the pass would stop after its second stage.
        auto db = wd.open();
        setOptions(*db, true, 30);
        // With 30 days to keep, the two rows sit on either side of the cut-off: the one 30 days
        // old stays in log, the one 31 days old moves to oldlog.
        addLog(*db, QStringLiteral("thirty days"), 30);
        addLog(*db, QStringLiteral("thirty-one days"), 31);
    }
    PassResult r = runPass(wd.path());
    QCOMPARE(r.stages, allStages(true));
    QVERIFY2(r.notices.isEmpty(), qPrintable(r.notices.join(u'|')));
    QCOMPARE(r.outcome.failures, 0);
    // For a single row group_concat gives just its text, so the comparison shows both which row
    // stayed and that no other did.
    QCOMPARE(wd.open()->scalar(QStringLiteral("SELECT group_concat(Problem) FROM log")).toString(), QStringLiteral("thirty days"));
    QCOMPARE(openArchive(wd.path())->scalar(QStringLiteral("SELECT group_concat(Problem) FROM oldlog")).toString(),
             QStringLiteral("thirty-one days"));
    QVERIFY(isServerDump(wd.file(QStringLiteral("infomatn.001"))));

    // The second pass makes a new infomatn.001, and the dump from the first moves on to
    // infomatn.002.
    r = runPass(wd.path());
    QCOMPARE(r.outcome.failures, 0);
    QVERIFY(isServerDump(wd.file(QStringLiteral("infomatn.001"))));
    QVERIFY(isServerDump(wd.file(QStringLiteral("infomatn.002"))));

    // The backup goes back over the live database as the README says, without an error.
    wd.open()->execute(QStringLiteral("DELETE FROM log"));
    // Starts from the inherited environment so that pg_restore is still found on the PATH. Only
    // settings that have a value are added; an empty string would otherwise replace whatever the
    // environment already gives.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const ServerConnectionKey &k : ServerConnectionKeys)
        if (!(wd.server()->*k.field).isEmpty())
            env.insert(QString::fromLatin1(k.environment), wd.server()->*k.field);
    QProcess restore;
    restore.setProcessEnvironment(env);
    // The tables still exist in the live database, so --clean has to drop them before they are
    // made again. The dump was taken after the archive stage, which is why only "thirty days" is
    // expected back in log.
    restore.start(QStringLiteral("pg_restore"), {QStringLiteral("--clean"), QStringLiteral("-d"), wd.server()->database,
                                                 wd.file(QStringLiteral("infomatn.001"))});
    QVERIFY(restore.waitForFinished(60000));
    // pg_restore also ends with a non-zero code when it carried on past errors, so zero means that
    // every statement went through.
    QVERIFY2(restore.exitCode() == 0, restore.readAllStandardError().constData());
    QCOMPARE(wd.open()->scalar(QStringLiteral("SELECT group_concat(Problem) FROM log")).toString(), QStringLiteral("thirty days"));
    // A pass over the restored database shows that it is accepted as a normal one again.
    QCOMPARE(runPass(wd.path()).outcome.failures, 0);
}

void MaintenanceTest::serverPassSkipsBackupWhileAWorkstationIsOpen()
{
    if (!useServer())
        QSKIP(qPrintable(*caselore::testing::serverUnavailable()));
    TestWorkDir wd;
    setOptions(*wd.open(), true);
    // Kept in a variable, so the connection stays open throughout the pass; the one in the line
    // above closes at the end of its statement.
    auto workstation = wd.open();
    const PassResult r = runPass(wd.path());
    QVERIFY(r.outcome.heldElsewhere);
    // Archiving comes before the check for workstations, so its stage still shows. Nothing after
    // the check runs, and so no dump is made.
    QCOMPARE(r.stages, (QStringList{"Saving Records", "Checking Workstations"}));
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("infomatn.001"))));
    // While maintenance holds the database, a workstation cannot open it.
    workstation.reset();
    // Takes the lock directly, in the exclusive mode, to stand for a pass at work. On the server
    // engine the lock also needs the connection settings, which is why options.server goes with
    // the path.
    PresenceLock lock;
    const OpenOptions options = wd.options();
    QVERIFY(lock.tryLock(wd.database(), PresenceLock::Mode::Exclusive, &options.server));
    QCOMPARE(errorOf([&] { wd.open(); }), err::Reserved);
    lock.unlock();
    // The refusal lasts only as long as the lock: once it is released, the same call opens the
    // database.
    QVERIFY(wd.open());
}

void MaintenanceTest::serverPasswordInTheIniIsRefused()
{
    if (!useServer())
        QSKIP(qPrintable(*caselore::testing::serverUnavailable()));
    TestWorkDir wd;
    {
        // QSettings writes its changes out at the latest when it is destroyed, so the block ends
        // before the database is opened; otherwise the password might not be in the file yet.
        QSettings ini(workdir::iniFile(wd.path()), QSettings::IniFormat);
        ini.setValue(QStringLiteral("PostgreSQL/Password"), QStringLiteral("secret"));
    }
    try {
        wd.open();
        QFAIL("opened with a password in CASELORE.INI");
    } catch (const EngineError &e) {
        QCOMPARE(e.number(), err::SystemDatabase);
        // The message has to point the user to .pgpass, the file where PostgreSQL's client library
        // looks up passwords.
        QVERIFY(e.context().contains(QLatin1String(".pgpass")));
    }
}

void MaintenanceTest::cutOffDayStaysAndFirstRunCreatesArchive()
{
    TestWorkDir wd;
    {
        auto db = wd.open();
        setOptions(*db, true, 30);
        addLog(*db, QStringLiteral("thirty days"), 30);
        addLog(*db, QStringLiteral("thirty-one days"), 31);
        addLog(*db, QStringLiteral("today"), 0);
    }
    // The archive must not exist beforehand, or the checks below would not show that the pass
    // creates it.
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("OLDINFO.MDB"))));
    const PassResult r = runPass(wd.path());
    QCOMPARE(r.stages, allStages(wd.engine() == Engine::PostgreSQL));
    QVERIFY(r.errors.isEmpty());
    auto db = wd.open();
    // The inner query sorts first, so the joined text doesn't depend on the order in which rows
    // are stored.
    QCOMPARE(db->scalar(QStringLiteral("SELECT group_concat(Problem, '|') FROM (SELECT Problem FROM log ORDER BY Problem)")).toString(),
             QStringLiteral("thirty days|today"));
    Database archive(wd.file(QStringLiteral("OLDINFO.MDB")));
    QCOMPARE(archive.scalar(QStringLiteral("SELECT group_concat(Problem) FROM oldlog")).toString(), QStringLiteral("thirty-one days"));
    // A pass moves only old incidents; the other archive tables are created with it but stay
    // empty.
    for (const char *table : {"oldcategory", "oldclients", "oldsolutions"})
        QCOMPARE(archive.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
}

void MaintenanceTest::eightPassesKeepSevenGenerations()
{
    TestWorkDir wd;
    wd.open()->execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 1"));
    for (int pass = 1; pass <= 8; ++pass) {
        wd.open()->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES (?)"), {QStringLiteral("pass %1").arg(pass)});
        const PassResult r = runPass(wd.path());
        QCOMPARE(r.stages, allStages(wd.engine() == Engine::PostgreSQL));
    }
    // The number is padded to three digits, so 1 becomes infomatn.001.
    for (int g = 1; g <= 7; ++g)
        QVERIFY2(QFileInfo::exists(wd.file(QStringLiteral("infomatn.%1").arg(g, 3, 10, QLatin1Char('0')))), qPrintable(QString::number(g)));
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("infomatn.008"))));
    // A backup is a complete database and can be opened as one. The maximum is taken over text,
    // which gives the latest pass only while the numbers have one digit: "pass 10" would sort
    // before "pass 2".
    auto newestPass = [&](const QString &file) {
        Database copy(wd.file(file));
        return copy.scalar(QStringLiteral("SELECT max(ReportName) FROM Reports")).toString();
    };
    QCOMPARE(newestPass(QStringLiteral("infomatn.001")), QStringLiteral("pass 8"));
    QCOMPARE(newestPass(QStringLiteral("infomatn.007")), QStringLiteral("pass 2")); // pass 1's copy was the oldest, deleted
    QCOMPARE(newestPass(QStringLiteral("infomatn.mdb")), QStringLiteral("pass 8"));
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("infomatn.mdb.compact"))));
}

namespace {

// A group this process may give a file other than its own: the staff group a site
// would use.
std::optional<gid_t> otherGroup()
{
    // Root may give a file to any group id, even one without a name, so a fixed number will do
    // where the system has no staff group.
    if (geteuid() == 0) {
        if (const group *staff = getgrnam("staff"))
            return staff->gr_gid;
        return gid_t(50);
    }
    // Another user may only give a file to a group he belongs to, so the first one that differs
    // from the effective group is taken. If getgroups fails, n is -1, the loop doesn't run and
    // there is no group to offer.
    gid_t groups[64];
    const int n = getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != getegid())
            return groups[i];
    return std::nullopt;
}

// The zero defaults are also the answer for a file that can't be read by stat. As mode 0 never
// equals 0660, a missing file fails the comparison.
struct Owner {
    mode_t mode = 0;
    gid_t group = 0;
};

Owner ownerOf(const QString &file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100660 for a regular file becomes 0660.
    return {st.st_mode & 07777, st.st_gid};
}

} // namespace

void MaintenanceTest::rewrittenFileAndBackupsKeepTheDatabasesModeAndGroup_data()
{
    QTest::addColumn<bool>("repair");
    QTest::newRow("nightly pass: compaction and backups") << false;
    QTest::newRow("repair of a damaged page") << true;
}

// Compaction, backup and repair each leave a file that was newly written, and a new file would
// normally get the process's own mode and group. Both rows set an unusual mode and group first and
// then look for them on the results.
void MaintenanceTest::rewrittenFileAndBackupsKeepTheDatabasesModeAndGroup()
{
    QFETCH(bool, repair);
    TestWorkDir wd;
    const QString database = wd.database();
    qint64 page = 0, pageSize = 0;
    {
        auto db = wd.open();
        setOptions(*db, true, 999);
        // One recursive query makes 2000 rows, so that the table covers several leaf pages and the
        // query below finds a third one. They are dated today, so none is archived.
        db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                   "INSERT INTO log (Client_ID, Category, IncedentNumber, Problem, Level, Auth_Date) "
                                   "SELECT 'C', 'L', i, 'problem text ' || i, '0', date('now') FROM n"));
        pageSize = db->scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
        // dbstat lists the pages of the file with the table they belong to. OFFSET 2 takes the
        // third leaf of log, which holds rows and not the table's structure.
        page = db->scalar(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'log' AND pagetype = 'leaf' "
                                         "ORDER BY pageno LIMIT 1 OFFSET 2"))
                   .toLongLong();
    }
    // A site's shared database: the staff group may write it, nobody else read it.
    const std::optional<gid_t> staff = otherGroup();
    // A user id of -1 leaves the owner alone and changes only the group.
    if (staff)
        QCOMPARE(::chown(QFile::encodeName(database).constData(), static_cast<uid_t>(-1), *staff), 0);
    QCOMPARE(::chmod(QFile::encodeName(database).constData(), 0660), 0);
    // Read back only after chown and chmod, so it holds what the rewritten files have to match.
    const Owner before = ownerOf(database);

    QStringList rewritten{database};
    if (repair) {
        QFile file(database);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // SQLite numbers its pages from 1, so page 5 of 4096 bytes begins at byte 16384.
        QVERIFY(file.seek((page - 1) * pageSize));
        file.write(QByteArray(static_cast<int>(pageSize), '\x5a'));
        file.close();
        QVERIFY(repairDatabaseFile(database).repaired);
    } else {
        // Two passes are needed for infomatn.002 to exist; the second also copies a file that was
        // itself rewritten by the first.
        for (int pass = 0; pass < 2; ++pass)
            QCOMPARE(runPass(wd.path()).outcome.failures, 0);
        rewritten << wd.file(QStringLiteral("infomatn.001")) << wd.file(QStringLiteral("infomatn.002"));
    }
    for (const QString &file : std::as_const(rewritten)) {
        const Owner after = ownerOf(file);
        QVERIFY2(after.mode == 0660, qPrintable(QStringLiteral("%1: %2").arg(file).arg(after.mode, 0, 8)));
        QVERIFY2(after.group == before.group, qPrintable(file));
    }
    if (!staff)
        qWarning("no second group to give the file: only its mode was followed");
}

// RunOptimization is not set here, so the test rests on it being off in a new work directory. The
// incident is 400 days old so that a pass which did run would have something to move.
void MaintenanceTest::optimizationOffTouchesNothing()
{
    TestWorkDir wd;
    {
        auto db = wd.open();
        addLog(*db, QStringLiteral("old"), 400);
    }
    const QStringList before = QDir(wd.path()).entryList(QDir::Files);
    // Time and listing are taken after the connection has closed, and compared before the database
    // is opened again, so only the pass itself could change them.
    const QDateTime modified = QFileInfo(wd.database()).lastModified();
    const PassResult r = runPass(wd.path());
    QVERIFY(r.stages.isEmpty());
    QCOMPARE(QDir(wd.path()).entryList(QDir::Files), before);
    QCOMPARE(QFileInfo(wd.database()).lastModified(), modified);
    QCOMPARE(wd.open()->scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), 1);
}

void MaintenanceTest::databaseHeldElsewhereSkipsBackupAndCompaction()
{
    TestWorkDir wd;
    {
        auto db = wd.open();
        setOptions(*db, true, 30);
        addLog(*db, QStringLiteral("old"), 100);
    }
    // A separate process plays the other workstation. It prints "open" once it has the database,
    // and the test waits for that line so that the pass can't get there first.
    QProcess holder;
    holder.start(caselore::testing::helperProgram(QStringLiteral("db_worker")), {QStringLiteral("hold"), wd.database()});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));
    const PassResult r = runPass(wd.path());
    // Closing its input tells the holder to end; the wait makes sure that it has let go before the
    // database is opened below.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(r.outcome.heldElsewhere);
    QCOMPARE(r.notices, QStringList{"The database is open at another workstation; repair, backup and compaction skipped."});
    // The repair stage is announced before the database turns out to be in use, so its name
    // appears although the repair is skipped.
    QCOMPARE(r.stages, (QStringList{"Saving Records", "Repairing Database"}));
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("infomatn.001"))));
    // Archiving works while others have the file open.
    QCOMPARE(wd.open()->scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), 0);
}

void MaintenanceTest::failureDuringCompactionLeavesWholeDatabase()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    wd.open()->execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 1"));
    const int solutions = wd.open()->scalar(QStringLiteral("SELECT count(*) FROM solutions")).toInt();
    // The hook runs between writing the compacted copy and putting it in place of the database,
    // and throws there. A failed QVERIFY leaves only the lambda, without the throw, and the check
    // of r.errors then fails as well.
    const PassResult r = runPass(wd.path(), [](const QString &temp) {
        QVERIFY(QFileInfo::exists(temp)); // the compacted copy is written but not yet in place
        throw EngineError(err::DiskOrNetwork, QStringLiteral("network dropped"));
    });
    // The error has no standard action, so it reaches the caller, who passes it over.
    QCOMPARE(r.errors, QList<int>{err::DiskOrNetwork});
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("infomatn.mdb.compact"))));
    auto db = wd.open();
    QCOMPARE(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM solutions")).toInt(), solutions);
    // Backups are made before compaction starts, so the night's copy exists in spite of the
    // failure.
    QVERIFY(QFileInfo::exists(wd.file(QStringLiteral("infomatn.001"))));
}

void MaintenanceTest::missingArchiveIs3024AndCreateArchiveMakesEmptyTables()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto db = wd.open();
    // Inserting into an archive that doesn't exist must fail and must not create an empty file on
    // the way, as the next check shows.
    QCOMPARE(errorOf([&] { db->execute(QStringLiteral("INSERT INTO oldlog IN 'OLDINFO.MDB' SELECT * FROM log")); }),
             err::FileMissing);
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("OLDINFO.MDB"))));
    CreateArchive(wd.path());
    // A second call refuses instead of replacing an archive that may already hold records.
    QCOMPARE(errorOf([&] { CreateArchive(wd.path()); }), err::AlreadyExists);
    // The name is in small letters while the file is OLDINFO.MDB, so the lookup must ignore case
    // on a file system that doesn't. The counts below show that the rows went into that same file.
    db->execute(QStringLiteral("INSERT INTO oldsolutions IN 'oldinfo.mdb' SELECT * FROM solutions"));
    Database archive(wd.file(QStringLiteral("OLDINFO.MDB")));
    const std::pair<const char *, const char *> pairs[] = {
        {"oldlog", "log"}, {"oldcategory", "Category"}, {"oldclients", "Clients"}, {"oldsolutions", "solutions"}};
    // Names are compared in order, not just as a set, because INSERT with SELECT * fills columns
    // by position.
    for (const auto &[copy, source] : pairs) {
        QStringList copyColumns, sourceColumns;
        for (const FieldDef &f : archive.tableInfo(QLatin1String(copy))->fields)
            copyColumns << f.name;
        for (const FieldDef &f : db->tableInfo(QLatin1String(source))->fields)
            sourceColumns << f.name;
        QCOMPARE(copyColumns, sourceColumns);
    }
    QCOMPARE(archive.scalar(QStringLiteral("SELECT count(*) FROM oldlog")).toInt(), 0);
    QCOMPARE(archive.scalar(QStringLiteral("SELECT count(*) FROM oldsolutions")).toInt(),
             db->scalar(QStringLiteral("SELECT count(*) FROM solutions")).toInt());
    // The archive copy of a counter is an ordinary number that can be written.
    auto old = archive.openTable(QStringLiteral("OldSolutions"));
    old->addNew();
    old->setField(QStringLiteral("QuickLogID"), 1);
    old->update();
}

void MaintenanceTest::openingWhileMaintenanceHoldsItIs3000()
{
    TestWorkDir wd;
    PresenceLock maintenance;
    // Holds the lock without opening the database, so the refusal that follows comes from the lock
    // alone.
    QVERIFY(maintenance.tryLock(wd.database(), PresenceLock::Mode::Exclusive));
    QCOMPARE(errorOf([&] { Database db(wd.database()); }), err::Reserved);
    maintenance.unlock();
    Database db(wd.database());
    PresenceLock second;
    // An open database keeps maintenance out in turn: while db lives, nobody gets the exclusive
    // lock.
    QVERIFY(!second.tryLock(wd.database(), PresenceLock::Mode::Exclusive));
}

void MaintenanceTest::fourWorkstationsCountWithoutLosingAnIncrement_data()
{
    caselore::testing::addEngineRows();
}

void MaintenanceTest::fourWorkstationsCountWithoutLosingAnIncrement()
{
    QFETCH(Engine, engine);
    if (engine == Engine::PostgreSQL && !useServer())
        QSKIP(qPrintable(*caselore::testing::serverUnavailable()));
    TestWorkDir wd;
    // The workers ask for "acme" and "DEPOT", so they find this row only if names are matched in
    // any letter case.
    wd.open()->execute(QStringLiteral("INSERT INTO Category (Client_ID, Category, IncedentNumber) VALUES ('ACME', 'Depot', 0)"));
    // A QProcess can be neither copied nor moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QProcess>> workers;
    // All four are started before the first is waited for, so their work overlaps. Each adds 200,
    // which makes 800; if two read the same number before either writes, an increment is lost and
    // the total falls short.
    for (int i = 0; i < 4; ++i) {
        auto p = std::make_unique<QProcess>();
        // Passes on what a worker writes to its error output, so the reason for a failure appears
        // in the test's own log.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(caselore::testing::helperProgram(QStringLiteral("db_worker")),
                 {QStringLiteral("count"), wd.database(), QStringLiteral("acme"), QStringLiteral("DEPOT"), QStringLiteral("200")});
        workers.push_back(std::move(p));
    }
    for (auto &p : workers) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
    }
    QCOMPARE(wd.open()->scalar(QStringLiteral("SELECT IncedentNumber FROM Category")).toInt(), 800);
}

void MaintenanceTest::olderDatabaseIsUpgradedAtStartUp()
{
    TestWorkDir wd;
    QVERIFY(QFile::remove(wd.database()));
    testing::buildVersion1Database(wd.database());
    {
        OpenOptions plain;
        // Opened without a presence lock and with otherwise plain options. The check of the
        // version shows that opening the file this way doesn't upgrade it.
        plain.presence = false;
        Database old(wd.database(), plain);
        QCOMPARE(schemaVersionOf(old), 1);
        old.execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES ('C1', 'Café')"));
        // The texts cover the cases of the index: capitals, letters outside ASCII, no text at all,
        // and a single letter, which is too short to form a pair.
        old.execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('C1', 'Qz printer'), "
                                   "('C1', 'ÉCRAN ß'), ('C1', NULL), ('C1', 'x')"));
    }
    const PassResult r = runPass(wd.path());
    QVERIFY(r.errors.isEmpty());
    auto db = wd.open();
    QCOMPARE(schemaVersionOf(*db), SchemaVersion);
    // the texts it held are in the index of two-letter terms
    QVERIFY2(testing::pairIndexFault(*db).isEmpty(), qPrintable(testing::pairIndexFault(*db)));
    // Pairs are stored in small letters and a space counts as a letter: "Qz printer" gives "qz",
    // and "ÉCRAN ß" gives both "éc" and " ß". Sorted by character code, the space comes first and
    // é last.
    QCOMPARE(db->scalar(QStringLiteral("SELECT group_concat(pair, '|') FROM (SELECT pair FROM solutions_pairs "
                                       "WHERE pair IN ('qz', 'éc', ' ß') ORDER BY pair)")).toString(),
             QStringLiteral(" ß|qz|éc"));
    // the upgraded file has the new rules: client names unique in any letter case
    QCOMPARE(errorOf([&] { db->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES ('C2', 'CAFÉ')")); }),
             err::DuplicateKey);
    // and a second start does nothing more
    const PassResult again = runPass(wd.path());
    QVERIFY(again.errors.isEmpty());
}

void MaintenanceTest::archiveMoveWhoseDeleteFailsMovesNothing_data()
{
    caselore::testing::addEngineRows();
}

// Moving incidents is a copy into one database and a delete from another. If the delete fails, the
// copy must be undone as well, or the next pass would copy the same rows a second time.
void MaintenanceTest::archiveMoveWhoseDeleteFailsMovesNothing()
{
    QFETCH(Engine, engine);
    if (engine == Engine::PostgreSQL && !useServer())
        QSKIP(qPrintable(*caselore::testing::serverUnavailable()));
    TestWorkDir wd;
    {
        auto db = wd.open();
        setOptions(*db, true, 30);
        addLog(*db, QStringLiteral("thirty-one days"), 31);
        addLog(*db, QStringLiteral("a year"), 365);
        addLog(*db, QStringLiteral("today"), 0);
    }
    // Made beforehand so that oldlog can be counted even if the failed pass leaves nothing behind.
    CreateArchive(wd.path());
    auto oldLogCount = [&] { return openArchive(wd.path())->scalar(QStringLiteral("SELECT count(*) FROM oldlog")).toInt(); };
    {
        // The copy into the archive goes through; deleting the copied rows from log fails.
        auto db = wd.open();
        // Writes to log are refused until the block ends. Being declared after db, the object goes
        // first and can still use the connection.
        caselore::testing::RefusedWrites refused(*db, QStringLiteral("log"));
        const PassResult r = runPass(wd.path());
        QVERIFY2(!r.errors.isEmpty() || r.outcome.failures > 0, "the refused delete went unreported");
    }
    QCOMPARE(wd.open()->scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), 3);
    QCOMPARE(oldLogCount(), 0);
    // Without the fault the next pass moves both old incidents, once.
    const PassResult r = runPass(wd.path());
    QCOMPARE(r.outcome.failures, 0);
    QCOMPARE(wd.open()->scalar(QStringLiteral("SELECT group_concat(Problem) FROM log")).toString(), QStringLiteral("today"));
    // Two and not four: no copy from the failed pass was left to be added to.
    QCOMPARE(oldLogCount(), 2);
}

void MaintenanceTest::repairedDatabaseNeverHandsOutANumberAgain()
{
    TestWorkDir wd;
    qint64 deleted = 0;
    {
        auto db = wd.open();
        for (int i = 1; i <= 3; ++i)
            db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('C', ?)"),
                        {QStringLiteral("entry %1").arg(i)});
        // The highest number is the one deleted. If the entries got 1, 2 and 3, only 1 and 2
        // remain, and a repair that counted on from the remaining rows would hand out 3 again.
        deleted = db->scalar(QStringLiteral("SELECT max(QuickLogID) FROM solutions")).toLongLong();
        db->execute(QStringLiteral("DELETE FROM solutions WHERE QuickLogID = ?"), {deleted});
    }
    {
        QFile file(wd.database());
        // ReadWrite doesn't truncate, so only the bytes written over are lost and the tables
        // behind them stay in place.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("garbled header!!"); // the file's first 16 bytes
    }
    // Confirms that the damage is noticed at all before the repair is tried.
    QVERIFY(!checkDatabaseFile(wd.database()).isEmpty());
    QVERIFY(repairDatabaseFile(wd.database()).repaired);
    auto db = wd.open();
    // Both entries that were not deleted must come through the repair, and the deleted one must
    // not return.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM solutions WHERE Problem LIKE 'entry %'")).toInt(), 2);
    auto solutions = db->openTable(QStringLiteral("solutions"));
    solutions->addNew();
    solutions->setField(QStringLiteral("Problem"), QStringLiteral("after the repair"));
    solutions->update();
    const qint64 next =
        db->scalar(QStringLiteral("SELECT QuickLogID FROM solutions WHERE Problem = 'after the repair'")).toLongLong();
    QVERIFY2(next > deleted, qPrintable(QStringLiteral("number %1 handed out again").arg(next)));
}

void MaintenanceTest::repairMakesTheIndexOfPairsFromTheRecoveredTexts()
{
    TestWorkDir wd;
    qint64 page = 0, pageSize = 0;
    {
        auto db = wd.open();
        db->execute(QStringLiteral("INSERT INTO caselore_meta (key, value) VALUES ('pair_cap', '100')"));
        // Every fiftieth of the 3000 entries ends in "qz", which makes 60, and the rest end in
        // "printer jams". That gives one rare pair and several very common ones.
        db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                   "INSERT INTO solutions (Client_ID, Problem) SELECT 'C', "
                                   "'entry ' || i || CASE WHEN i % 50 = 0 THEN ' qz' ELSE ' printer jams' END FROM n"));
        QVERIFY2(testing::pairIndexFault(*db).isEmpty(), qPrintable(testing::pairIndexFault(*db)));
        pageSize = db->scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
        page = db->scalar(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'solutions' AND pagetype = 'leaf' "
                                         "ORDER BY pageno LIMIT 1 OFFSET 3"))
                   .toLongLong();
        // If the table had fewer than four leaf pages, the query would give 0 and the offset
        // worked out below would be negative.
        QVERIFY(page > 0);
    }
    {
        // A page of entries is lost; the index of pairs still counts them.
        QFile file(wd.database());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek((page - 1) * pageSize));
        file.write(QByteArray(static_cast<int>(pageSize), '\x5a'));
    }
    const RepairReport report = repairDatabaseFile(wd.database());
    QVERIFY(report.repaired);
    QVERIFY2(report.notRebuilt.isEmpty(), qPrintable(report.notRebuilt.join(u'\n')));
    auto db = wd.open();
    const int left = db->scalar(QStringLiteral("SELECT count(*) FROM solutions")).toInt();
    // Fewer than 3000 shows that the damage really cost entries, and more than none that the
    // repair saved the others. Without a loss, an index carried over unchanged would pass too.
    QVERIFY(left > 0 && left < 3000);
    QVERIFY2(testing::pairIndexFault(*db).isEmpty(), qPrintable(testing::pairIndexFault(*db)));
    // Counted once in the index and once in the texts. An index that still included the lost
    // entries would show more for "qz" than the table holds.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM solutions_pairs WHERE pair = 'qz'")).toInt(),
             db->scalar(QStringLiteral("SELECT count(*) FROM solutions WHERE Problem LIKE '%qz'")).toInt());
}

namespace {

// Each backup generation with a digest of its bytes.
QMap<QString, QByteArray> backupGenerations(const QString &dir)
{
    QMap<QString, QByteArray> generations;
    // The pattern would also match infomatn.001.tmp, but QDir::Files leaves out folders, so the
    // one put in the way by a test isn't counted as a backup.
    for (const QString &name : QDir(dir).entryList({QStringLiteral("infomatn.0*")}, QDir::Files)) {
        QFile f(QDir(dir).filePath(name));
        // A file that can't be read is left out, which shows up as a smaller number of
        // generations.
        if (f.open(QIODevice::ReadOnly))
            generations.insert(name, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return generations;
}

} // namespace

void MaintenanceTest::failedBackupLeavesTheBackupsAsTheyWere_data()
{
    caselore::testing::addEngineRows();
}

void MaintenanceTest::failedBackupLeavesTheBackupsAsTheyWere()
{
    QFETCH(Engine, engine);
    if (engine == Engine::PostgreSQL && !useServer())
        QSKIP(qPrintable(*caselore::testing::serverUnavailable()));
    TestWorkDir wd;
    setOptions(*wd.open(), true);
    // Seven passes fill every generation. With a full set, rotating before the new copy is
    // finished would delete the oldest for nothing.
    for (int pass = 1; pass <= 7; ++pass) {
        wd.open()->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES (?)"), {QStringLiteral("pass %1").arg(pass)});
        QCOMPARE(runPass(wd.path()).outcome.failures, 0);
    }
    const QMap<QString, QByteArray> before = backupGenerations(wd.path());
    QCOMPARE(before.size(), 7);
    // The new copy cannot be written: a folder stands where it is made.
    QVERIFY(QDir(wd.path()).mkdir(QStringLiteral("infomatn.001.tmp")));
    // Over three failed nights, one wrong rotation a night would cost three good backups.
    for (int night = 1; night <= 3; ++night) {
        const PassResult r = runPass(wd.path());
        QCOMPARE(r.outcome.failures, 1);
        QCOMPARE(r.notices.size(), 1);
        QVERIFY2(r.notices[0].contains(QLatin1String("infomatn.001.tmp")), qPrintable(r.notices[0]));
        QCOMPARE(backupGenerations(wd.path()), before);
    }
    QVERIFY(QDir(wd.path()).rmdir(QStringLiteral("infomatn.001.tmp")));
    // The next good night rotates as usual: the oldest goes, every other moves on. A record
    // written meanwhile makes the new copy differ from the last one even when both are made
    // within the same second (a server dump of unchanged data could be byte for byte the same).
    wd.open()->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES (?)"), {QStringLiteral("after the failures")});
    QCOMPARE(runPass(wd.path()).outcome.failures, 0);
    const QMap<QString, QByteArray> after = backupGenerations(wd.path());
    QCOMPARE(after.size(), 7);
    // Each generation must now hold the bytes of the one before it: 002 has the former 001, and
    // 007 the former 006.
    for (int g = 2; g <= 7; ++g)
        QCOMPARE(after.value(QStringLiteral("infomatn.%1").arg(g, 3, 10, QLatin1Char('0'))),
                 before.value(QStringLiteral("infomatn.%1").arg(g - 1, 3, 10, QLatin1Char('0'))));
    QVERIFY(after.value(QStringLiteral("infomatn.001")) != before.value(QStringLiteral("infomatn.001")));
    // Looks for names with something after the number, such as infomatn.001.tmp, so no half-made
    // copy is left over.
    QCOMPARE(QDir(wd.path()).entryList({QStringLiteral("infomatn.0*.*")}), QStringList());
}

void MaintenanceTest::databaseNotThisProgramsIsLeftAlone_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("number");
    // Each row gives the error number the pass must report for its kind of database. An empty file
    // exists only as a case for SQLite, where the database is a file that can be truncated.
    for (const Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
        const char *name = engine == Engine::SQLite ? "sqlite" : "postgres";
        if (engine == Engine::SQLite) {
            QTest::addRow("%s, empty file", name) << engine << "empty" << err::UnrecognizedFormat;
            QTest::addRow("%s, another program's file", name) << engine << "foreign" << err::UnrecognizedFormat;
        } else {
            QTest::addRow("%s, no schema version", name) << engine << "foreign" << err::UnrecognizedFormat;
        }
        QTest::addRow("%s, newer version", name) << engine << "newer" << err::IncompatibleVersion;
    }
}

void MaintenanceTest::databaseNotThisProgramsIsLeftAlone()
{
    QFETCH(Engine, engine);
    QFETCH(QString, kind);
    QFETCH(int, number);
    if (engine == Engine::PostgreSQL && !useServer())
        QSKIP(qPrintable(*caselore::testing::serverUnavailable()));
    TestWorkDir wd;
    {
        auto db = wd.open();
        setOptions(*db, true);
        addLog(*db, QStringLiteral("old"), 400);
    }
    // The good pass moves "old" to the archive before it makes its backup, so the log in
    // infomatn.001 is empty. The checks after the restore depend on that.
    QCOMPARE(runPass(wd.path()).outcome.failures, 0); // one good backup
    // Written after the backup, so the row tells the live database from its copy. At 500 days it
    // would also be archived by any pass that went ahead.
    addLog(*wd.open(), QStringLiteral("older still"), 500);
    const QMap<QString, QByteArray> backups = backupGenerations(wd.path());
    QCOMPARE(backups.size(), 1);
    if (kind == QLatin1String("empty")) {
        QFile file(wd.database());
        // Opening with Truncate is enough to leave a file of zero bytes; nothing needs to be
        // written.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    } else if (kind == QLatin1String("foreign") && engine == Engine::SQLite) {
        QVERIFY(QFile::remove(wd.database()));
        OpenOptions plain;
        plain.presence = false;
        auto other = Database::create(wd.database(), plain);
        other->execute(QStringLiteral("CREATE TABLE photos (id INTEGER PRIMARY KEY, name TEXT)"));
        other->execute(QStringLiteral("INSERT INTO photos (name) VALUES ('beach')"));
    } else if (kind == QLatin1String("foreign")) {
        // Without its rows in caselore_meta the database has lost its schema version, which is
        // then read as 0 further down.
        wd.open()->execute(QStringLiteral("DELETE FROM caselore_meta"));
    } else {
        wd.open()->execute(QStringLiteral("UPDATE caselore_meta SET value = '99' WHERE key = 'schema_version'"));
    }
    // The whole file is kept as it was before the passes, to be compared byte for byte afterwards.
    QByteArray bytes;
    if (engine == Engine::SQLite) {
        QFile file(wd.database());
        QVERIFY(file.open(QIODevice::ReadOnly));
        bytes = file.readAll();
    }
    // Two nights, since rotating on each would soon push out the good backup.
    for (int night = 1; night <= 2; ++night) {
        const PassResult r = runPass(wd.path());
        QCOMPARE(r.errors, QList<int>{number});
        QVERIFY(r.stages.isEmpty()); // no stage ran
        QCOMPARE(backupGenerations(wd.path()), backups);
    }
    // nothing archived: the archive holds what the good pass moved
    QCOMPARE(openArchive(wd.path())->scalar(QStringLiteral("SELECT group_concat(Problem) FROM oldlog")).toString(),
             QStringLiteral("old"));
    if (engine == Engine::SQLite) {
        QFile file(wd.database());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes); // nothing written into it
    } else {
        // Uses the work directory's own connection settings and turns off only the presence lock,
        // to look into a database that a pass refuses.
        OpenOptions plain = wd.options();
        plain.presence = false;
        Database db(wd.database(), plain);
        QCOMPARE(schemaVersionOf(db), kind == QLatin1String("newer") ? 99 : 0);
        QCOMPARE(db.scalar(QStringLiteral("SELECT group_concat(Problem) FROM log")).toString(), QStringLiteral("older still"));
    }
    // The newest good backup is the one named to the user.
    QCOMPARE(newestBackup(wd.path()), wd.file(QStringLiteral("infomatn.001")));
    QVERIFY2(backupAdvice(wd.path()).startsWith(QLatin1String("The newest backup is infomatn.001 of ")),
             qPrintable(backupAdvice(wd.path())));
    if (engine == Engine::SQLite && kind != QLatin1String("newer")) {
        const QString restored = restoreNewestBackup(wd.path());
        QCOMPARE(restored, wd.file(QStringLiteral("infomatn.001")));
        // the backup's state: "older still" was written after it
        QCOMPARE(wd.open()->scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), 0);
        // The rejected file is set aside under a new name and not deleted, so its contents can
        // still be looked at.
        QCOMPARE(QDir(wd.path()).entryList({QStringLiteral("infomatn-*.bad")}).size(), 1); // the file it replaced
        QCOMPARE(runPass(wd.path()).outcome.failures, 0);
    }
}

void MaintenanceTest::wrongKindFileRepairNamesTheDatabase()
{
    TestWorkDir wd;
    {
        QFile file(wd.database());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x')); // a text file, no database at all
    }
    try {
        repairDatabaseFile(wd.database());
        QFAIL("a file with no database in it was repaired");
    } catch (const EngineError &e) {
        // A file without any table definitions can't be rebuilt, so the repair has to throw and
        // not hand back an empty database as a success.
        QCOMPARE(e.number(), err::Corrupt);
        QVERIFY2(e.context().startsWith(QLatin1String("the table definitions in infomatn.mdb are damaged")),
                 qPrintable(e.context()));
        // The user knows infomatn.mdb but not the working copies of a repair, so no such name may
        // appear in the message.
        QVERIFY2(!e.context().contains(QLatin1String(".header")), qPrintable(e.context()));
    }
    // A repair that gives up must also clear away whatever files it made beside the database.
    QCOMPARE(QDir(wd.path()).entryList({QStringLiteral("infomatn.mdb.*")}), QStringList());
}

void MaintenanceTest::killedPassEndsItsDump()
{
    if (!useServer())
        QSKIP(qPrintable(*caselore::testing::serverUnavailable()));
    TestWorkDir wd;
    setOptions(*wd.open(), true);
    // A pg_dump that says who it is and then takes its time.
    QTemporaryDir tools;
    const QString pidFile = tools.filePath(QStringLiteral("dump.pid"));
    {
        QFile fake(tools.filePath(QStringLiteral("pg_dump")));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // The shell writes its own process id and then becomes sleep through exec, which keeps
        // that id. The number in the file is therefore the sleeping process itself and not a
        // parent of it.
        fake.write(QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 300\n").arg(pidFile).toUtf8());
        fake.close();
        // Without the execute permission the script could not be started as a program.
        QVERIFY(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    QProcess pass;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folder goes in front of the old PATH, so this pg_dump is found before an installed one
    // while all other programs remain available.
    env.insert(QStringLiteral("PATH"), tools.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    pass.setProcessEnvironment(env);
    // The pass runs in a process of its own, because it is going to be killed and the test has to
    // live on.
    pass.start(caselore::testing::helperProgram(QStringLiteral("db_worker")), {QStringLiteral("maintain"), wd.path()});
    // Waits for content and not just for the file, since the shell creates it empty before echo
    // writes the number.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 30000);
    QFile pidText(pidFile);
    QVERIFY(pidText.open(QIODevice::ReadOnly));
    const qint64 dump = pidText.readAll().trimmed().toLongLong();
    QVERIFY(dump > 0);
    // Reads the process state from /proc, where a line looks like "4711 (sleep) S 1". The name may
    // itself contain brackets or spaces, so the search is for the last bracket; here it is at 11
    // and the state at 13. No such file means that the process is gone.
    auto running = [dump] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(dump));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        const qsizetype end = fields.lastIndexOf(')');
        return end > 0 && fields.mid(end + 2, 1) != "Z"; // a zombie has ended
    };
    QVERIFY(running());
    pass.kill(); // SIGKILL: no handler of the pass runs
    QVERIFY(pass.waitForFinished(10000));
    // Ten seconds are far less than the 300 the script sleeps, so it can't have ended by itself in
    // that time.
    QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
    // The dump never finished, so nothing may stand under the name of a backup.
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("infomatn.001"))));
}

// The class is declared in a source file, so the output of moc has to be included at the end,
// after the class is known.
QTEST_MAIN(MaintenanceTest)
#include "tst_maintenance.moc"
