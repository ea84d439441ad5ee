// Restoring the newest backup on the server engine: the rows come back, the logins keep
// working, and a restore that is refused, fails or is killed leaves the database as it was.

#include "data/cursor.h"
#include "data/database.h"
#include "data/maintenance.h"
#include "data/postgres/connection.h"
#include "data/presence_lock.h"
#include "data/schema.h"
#include "data/workdir.h"
#include "engine_fixture.h"
#include "test_workdir.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace caselore;
using caselore::testing::TestWorkDir;
using caselore::testing::errorOf;

namespace {

const QString InBackup = QStringLiteral("in the backup");
const QString AfterBackup = QStringLiteral("after the backup");

void addLog(Database &db, const QString &problem)
{
    db.execute(QStringLiteral("INSERT INTO log (Client_ID, Category, Problem, Level, Auth_Date) VALUES ('C', 'L', ?, '0', ?)"),
               {problem, QDate::currentDate().toString(Qt::ISODate)});
}

// A database with one incident in infomatn.001 and a second one written after it.
void prepare(const TestWorkDir &wd)
{
    addLog(*wd.open(), InBackup);
    wd.writeBackup(QStringLiteral("infomatn.001"));
    addLog(*wd.open(), AfterBackup);
}

// The incidents' problems, sorted, as the program reads them.
QStringList problems(const TestWorkDir &wd)
{
    auto db = wd.open();
    QStringList out;
    for (auto rows = db->openRecordSet(QStringLiteral("SELECT Problem FROM log ORDER BY Problem")); !rows->eof(); rows->moveNext())
        out << rows->text(QStringLiteral("Problem"));
    return out;
}

// A connection of the test's own to the server database, outside every schema of it.
std::unique_ptr<pg::Connection> serverAdmin(const TestWorkDir &wd)
{
    return std::make_unique<pg::Connection>(*wd.server(), QStringLiteral("public"), 5000);
}

// The schemas a restore kept the replaced database under (infomatn_<date>_<time>).
int keptSchemas(const TestWorkDir &wd)
{
    auto admin = serverAdmin(wd);
    int n = 0;
    for (int i = 0; i < 5; ++i)
        if (admin->queryBool(QStringLiteral("SELECT count(*) > %1 FROM pg_namespace WHERE nspname ~ '^infomatn_[0-9]{8}_'").arg(i)))
            n = i + 1;
    return n;
}

} // namespace

class ServerRestoreTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (const auto why = caselore::testing::serverUnavailable())
            QSKIP(qPrintable(*why));
        caselore::testing::useEngine(Engine::PostgreSQL);
    }
    void cleanup() { caselore::testing::useEngine(Engine::SQLite); }

    void restoreBringsBackTheBackupsRows_data();
    void restoreBringsBackTheBackupsRows();
    void restoreWaitsWhileAWorkstationIsConnected();
    void badBackupIsPassedOverOrRefused_data();
    void badBackupIsPassedOverOrRefused();
    void killedRestoreLeavesTheDatabaseWhole();
};

void ServerRestoreTest::restoreBringsBackTheBackupsRows_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("rows deleted") << "rows";
    QTest::newRow("tables dropped") << "tables";
    QTest::newRow("schema dropped") << "schema";
    QTest::newRow("foreign tables") << "foreign";
}

void ServerRestoreTest::restoreBringsBackTheBackupsRows()
{
    QFETCH(QString, damage);
    TestWorkDir wd;
    prepare(wd);
    // A password changed after the backup: the employee's role is the server's, not the backup's.
    caselore::testing::setEmployeePassword(*wd.open(), QStringLiteral("SA"), QStringLiteral("changed"));
    {
        pg::Connection conn(*wd.server(), pg::schemaForFile(wd.database()), 5000);
        if (damage == QLatin1String("rows")) {
            conn.exec(QStringLiteral("DELETE FROM log"));
        } else if (damage == QLatin1String("tables")) {
            conn.exec(QStringLiteral("DROP TABLE log, employees CASCADE"));
        } else if (damage == QLatin1String("foreign")) {
            conn.exec(QStringLiteral("DELETE FROM caselore_meta"));
            conn.exec(QStringLiteral("CREATE TABLE photos (id integer PRIMARY KEY, name text)"));
            conn.exec(QStringLiteral("INSERT INTO photos VALUES (1, 'beach')"));
        }
    }
    if (damage == QLatin1String("schema"))
        wd.removeDatabase();
    if (damage == QLatin1String("schema") || damage == QLatin1String("foreign"))
        QVERIFY(errorOf([&] { upgradeSchema(*wd.open()); }) != 0); // damage the start-up stops at

    QCOMPARE(restoreNewestBackup(wd.path()), wd.file(QStringLiteral("infomatn.001")));
    QCOMPARE(problems(wd), QStringList{InBackup});
    auto db = wd.open();
    QCOMPARE(schemaVersionOf(*db), SchemaVersion);
    QVERIFY(!upgradeSchema(*db));
    QVERIFY(caselore::testing::signsIn(*db, QStringLiteral("SA"), QStringLiteral("changed")));
    QVERIFY(!caselore::testing::signsIn(*db, QStringLiteral("SA"), TestWorkDir::saPassword()));
    // The replaced schema is kept as the file engine keeps the replaced file; what was in
    // it stays readable there.
    QCOMPARE(keptSchemas(wd), damage == QLatin1String("schema") ? 0 : 1);
    if (damage == QLatin1String("foreign"))
        QVERIFY(serverAdmin(wd)->queryBool(QStringLiteral(
            "SELECT count(*) = 1 FROM pg_class WHERE relname = 'photos' AND relnamespace::regnamespace::text ~ '^infomatn_[0-9]{8}_'")));
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("infomatn.restore.sql"))));
    // The restored database is the program's again: its employees' work goes on.
    addLog(*db, QStringLiteral("next"));
    QCOMPARE(problems(wd), (QStringList{InBackup, QStringLiteral("next")}));
}

void ServerRestoreTest::restoreWaitsWhileAWorkstationIsConnected()
{
    TestWorkDir wd;
    prepare(wd);
    auto workstation = wd.open(); // holds its presence lock shared
    try {
        restoreNewestBackup(wd.path());
        QFAIL("restored while a workstation was connected");
    } catch (const EngineError &e) {
        QCOMPARE(e.number(), err::Reserved);
    }
    QCOMPARE(problems(wd), (QStringList{AfterBackup, InBackup}));
    QCOMPARE(keptSchemas(wd), 0);
    workstation.reset();
    QCOMPARE(restoreNewestBackup(wd.path()), wd.file(QStringLiteral("infomatn.001")));
    QCOMPARE(problems(wd), QStringList{InBackup});
}

void ServerRestoreTest::badBackupIsPassedOverOrRefused_data()
{
    QTest::addColumn<QStringList>("backups"); // infomatn.001, .002, ...: good, text, truncated, newer
    QTest::addColumn<QString>("used");        // empty: refused
    QTest::addColumn<QString>("message");     // what a refused restore says
    QTest::newRow("not a dump, then good") << QStringList{"text", "good"} << "infomatn.002" << "";
    QTest::newRow("truncated, then good") << QStringList{"truncated", "good"} << "infomatn.002" << "";
    QTest::newRow("only bad ones") << QStringList{"text", "truncated"} << ""
                                   << "no backup of infomatn.mdb checks out";
    QTest::newRow("a newer program's") << QStringList{"newer", "good"} << ""
                                       << "the backup holds no Caselore database this program knows";
}

void ServerRestoreTest::badBackupIsPassedOverOrRefused()
{
    QFETCH(QStringList, backups);
    QFETCH(QString, used);
    QFETCH(QString, message);
    TestWorkDir wd;
    addLog(*wd.open(), InBackup);
    wd.writeBackup(QStringLiteral("good.dump"));
    wd.open()->execute(QStringLiteral("UPDATE caselore_meta SET value = '99' WHERE key = 'schema_version'"));
    wd.writeBackup(QStringLiteral("newer.dump"));
    wd.open()->execute(QStringLiteral("UPDATE caselore_meta SET value = ? WHERE key = 'schema_version'"), {SchemaVersion});
    for (int i = 0; i < backups.size(); ++i) {
        const QString name = wd.file(QStringLiteral("infomatn.%1").arg(i + 1, 3, 10, QLatin1Char('0')));
        QByteArray bytes;
        if (backups[i] == QLatin1String("text")) {
            bytes = "infomatn.mdb as text\n";
        } else {
            QFile dump(wd.file(backups[i] == QLatin1String("newer") ? QStringLiteral("newer.dump") : QStringLiteral("good.dump")));
            QVERIFY(dump.open(QIODevice::ReadOnly));
            bytes = dump.readAll();
            if (backups[i] == QLatin1String("truncated"))
                bytes.truncate(bytes.size() * 2 / 3); // the table of contents still reads
        }
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    addLog(*wd.open(), AfterBackup);
    const QStringList before = problems(wd);

    if (!used.isEmpty()) {
        QCOMPARE(newestBackup(wd.path()), wd.file(used));
        QCOMPARE(restoreNewestBackup(wd.path()), wd.file(used));
        QCOMPARE(problems(wd), QStringList{InBackup});
        return;
    }
    try {
        restoreNewestBackup(wd.path());
        QFAIL("a bad backup was restored");
    } catch (const EngineError &e) {
        QVERIFY2(e.context().contains(message), qPrintable(e.context()));
    }
    // As it was: the same rows, no schema kept aside, no statements left in the folder.
    QCOMPARE(problems(wd), before);
    QCOMPARE(schemaVersionOf(*wd.open()), SchemaVersion);
    QCOMPARE(keptSchemas(wd), 0);
    QVERIFY(!QFileInfo::exists(wd.file(QStringLiteral("infomatn.restore.sql"))));
}

void ServerRestoreTest::killedRestoreLeavesTheDatabaseWhole()
{
    TestWorkDir wd;
    prepare(wd);
    // A psql that does the whole restore and then waits before its transaction commits;
    // its server session notices within 100 ms that the client has gone.
    const QString realPsql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    QVERIFY(!realPsql.isEmpty());
    QTemporaryDir tools;
    QProcess restore;
    QVERIFY(caselore::testing::startWithFakeTool(
        restore, tools.path(), QStringLiteral("psql"),
        QStringLiteral("#!/bin/sh\nPGOPTIONS=\"$PGOPTIONS -c client_connection_check_interval=100\"\n"
                       "export PGOPTIONS\nexec '%1' \"$@\" --command 'SELECT pg_sleep(300)'\n")
            .arg(realPsql),
        QStringLiteral("db_worker"), {QStringLiteral("restore"), wd.path()}));
    auto admin = serverAdmin(wd);
    const QString waiting = QStringLiteral("SELECT EXISTS (SELECT FROM pg_stat_activity WHERE datname = current_database() "
                                           "AND application_name = 'caselore-psql' AND query LIKE 'SELECT pg_sleep%')");
    QTRY_VERIFY_WITH_TIMEOUT(admin->queryBool(waiting), 60000);
    restore.kill(); // SIGKILL: the restore's own process, mid-way
    QVERIFY(restore.waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!admin->queryBool(QStringLiteral("SELECT EXISTS (SELECT FROM pg_stat_activity WHERE "
                                                               "datname = current_database() AND application_name = "
                                                               "'caselore-psql')")),
                             20000);
    // Nothing of it committed: the database as it was, nothing kept aside.
    QCOMPARE(problems(wd), (QStringList{AfterBackup, InBackup}));
    QCOMPARE(schemaVersionOf(*wd.open()), SchemaVersion);
    QCOMPARE(keptSchemas(wd), 0);
    // The statements it left hold the backup's rows: for this account only, and the
    // next restore removes them.
    const QFileInfo script(wd.file(QStringLiteral("infomatn.restore.sql")));
    QVERIFY(script.exists());
    QCOMPARE(script.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    PresenceLock lock; // the killed restore's lock went with its session
    QTRY_VERIFY(lock.tryLock(wd.database(), PresenceLock::Mode::Exclusive, wd.server()));
    lock.unlock();
    QCOMPARE(restoreNewestBackup(wd.path()), wd.file(QStringLiteral("infomatn.001")));
    QCOMPARE(problems(wd), QStringList{InBackup});
    QVERIFY(!QFileInfo::exists(script.filePath()));
}

QTEST_MAIN(ServerRestoreTest)
#include "tst_server_restore.moc"
