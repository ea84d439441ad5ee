// caselore-admin as a user runs it: its commands, messages and exit codes.

#include "data/database.h"
#include "data/maintenance.h"
#include "data/workdir.h"
#include "engine_fixture.h"
#include "test_workdir.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace caselore;
using caselore::testing::currentEngine;

namespace {

// The streams are kept apart because the tests expect findings on standard output and refusals on
// standard error. The initial code is neither of the two exit codes the tests look for, 0 and 1.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the real program as a process of its own and waits for it to end, so whatever it wrote to
// disk can be inspected as soon as this returns. The input stands for what a user types.
Run admin(const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(QStringLiteral(CASELORE_ADMIN), args);
    p.write(input);
    // Closing the channel gives the program an end of input after the typed text. Otherwise a
    // command that asks for one more line would wait until the timeout of two minutes.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The options that put a new working directory on the row's engine: on the server a
// fresh database of the test server, given as a user gives it.
QStringList engineArgs()
{
    if (caselore::testing::currentEngine() == Engine::SQLite)
        return {};
    // Every call makes another server database. A test that runs the program twice against the
    // same one must keep the returned list, as initRefusesADirectoryWithADatabase does.
    return {QStringLiteral("--postgres"), caselore::testing::connectionString(caselore::testing::createServerDatabase())};
}

// As maintenance connects: on the server with the administrative account (the one
// CASELORE.INI names for the workstations may only read before a login).
std::unique_ptr<Database> openWorkDir(const QString &dir)
{
    OpenOptions options = workdir::engineOptions(dir);
    // The account is replaced only where the directory names an administrative one, so the same
    // helper serves both engines.
    if (!options.server.adminUser.isEmpty())
        options.server.user = options.server.adminUser;
    // The caller owns the connection. Used as a temporary, as in openWorkDir(dir)->execute(...),
    // it closes at the end of the statement, so the test holds no connection while the program
    // runs next.
    return std::make_unique<Database>(workdir::databaseFile(dir), options);
}

// The file lies in the temporary directory, beside the working directory and not in it. The demo
// test depends on that when it searches the working directory for passwords in clear text. A
// second call with the same directory replaces the first password.
QString passwordFile(const QTemporaryDir &tmp, const QByteArray &password)
{
    const QString path = tmp.filePath(QStringLiteral("pw.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(password + "\n");
    return path;
}

} // namespace

class AdminTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global: Qt Test runs every test function once for each of them,
    // multiplied by the function's own rows where it has any.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    // This has to run ahead of the test body, because engineArgs() and the branches on
    // currentEngine() follow the engine chosen here.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void helpAndBadArguments_data();
    void helpAndBadArguments();
    void initRefusesADirectoryWithADatabase();
    void passwordIsAskedTwiceOrRefused_data();
    void passwordIsAskedTwiceOrRefused();
    void demoPrintsPasswordsOnceAndStoresOnlyHashes();
    void maintainAndCheck();
    void maintainMakesAMissingArchive();
    void emptyDatabaseIsReportedNeverMadeNew();
    void unreadableFileNamesTheRepairAndTheBackup();
    void checkRollsAHotJournalBackOnACopy();
    void serverDemoCheckAndMaintain();
};

// The whole life of a server installation in one test: made, refused a second time, checked and
// maintained. It names the server itself and does not ask for the row's engine.
void AdminTest::serverDemoCheckAndMaintain()
{
    if (const auto why = caselore::testing::serverUnavailable())
        QSKIP(qPrintable(*why));
    const ServerConnection server = caselore::testing::createServerDatabase();
    // The string has no password in it. The third run below adds one to this same string to see it
    // refused.
    const QString conninfo = QStringLiteral("host=%1 port=%2 dbname=%3 user=%4")
                                 .arg(server.host, server.port, server.database, server.user);
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("work"));
    const QString pw = passwordFile(tmp, "sa-secret");

    Run r = admin({QStringLiteral("demo"), dir, QStringLiteral("--sa-password-file"), pw, QStringLiteral("--postgres"), conninfo});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    // The settings are read back from the file itself, since later commands are given only the
    // directory and must find the engine and the database there.
    QSettings ini(workdir::iniFile(dir), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Engine/Name")).toString(), QStringLiteral("PostgreSQL"));
    QCOMPARE(ini.value(QStringLiteral("PostgreSQL/Database")).toString(), server.database);
    QVERIFY(!QFile::exists(QDir(dir).filePath(QStringLiteral("infomatn.mdb"))));
    QVERIFY(!QFile::exists(QDir(dir).filePath(QStringLiteral("CASELORE.MDA"))));

    // The server database holds one installation.
    r = admin({QStringLiteral("init"), tmp.filePath(QStringLiteral("second")), QStringLiteral("--sa-password-file"), pw,
               QStringLiteral("--postgres"), conninfo});
    // The folder second is new, so the refusal can only come from what the server database already
    // holds.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("already holds a Caselore database")), qPrintable(r.err));
    // A password is never taken into CASELORE.INI.
    r = admin({QStringLiteral("init"), tmp.filePath(QStringLiteral("third")), QStringLiteral("--sa-password-file"), pw,
               QStringLiteral("--postgres"), conninfo + QStringLiteral(" password=secret")});
    // This database is occupied as well, yet the message is about the password: that check comes
    // before the look into the database.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String(".pgpass")), qPrintable(r.err));

    r = admin({QStringLiteral("check"), dir});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QVERIFY(r.out.contains(QLatin1String("Catalogue: ok")));
    QVERIFY(r.out.contains(QLatin1String("solutions")));

    r = admin({QStringLiteral("maintain"), dir});
    QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    QFile backup(QDir(dir).filePath(QStringLiteral("infomatn.001")));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    // An archive in pg_dump's custom format begins with these five characters. Reading them shows
    // that the backup is such an archive, without restoring it.
    QCOMPARE(backup.read(5), QByteArray("PGDMP"));
}

void AdminTest::helpAndBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: caselore-admin";
    // The same usage text as for --help, but with exit code 1, so a script that loses its
    // arguments sees a failure.
    QTest::newRow("nothing") << QStringList{} << 1 << "Usage: caselore-admin";
    QTest::newRow("unknown command") << QStringList{"frobnicate", "x"} << 1 << "unknown command frobnicate";
    QTest::newRow("no directory") << QStringList{"init"} << 1 << "init needs a directory";
    QTest::newRow("unknown option") << QStringList{"init", "x", "--colour"} << 1 << "unknown option --colour";
    QTest::newRow("bad size") << QStringList{"demo", "x", "--size", "huge"} << 1 << "--size must be small or large";
    QTest::newRow("missing value") << QStringList{"demo", "x", "--size"} << 1 << "--size needs a value";
    // A mistyped folder is said to be one, not a lost database with a call to the support desk.
    QTest::newRow("check, no such folder") << QStringList{"check", "/nonexistent-dir"} << 1
                                           << "the working directory /nonexistent-dir does not exist";
    QTest::newRow("maintain, no such folder") << QStringList{"maintain", "/nonexistent-dir"} << 1
                                              << "the working directory /nonexistent-dir does not exist";
    // The folder must exist and hold no infomatn.mdb. Together with the rows around it this tells
    // three cases apart: no such folder, a folder without a database, and a file where a folder is
    // expected.
    QTest::newRow("check, a folder without database") << QStringList{"check", "/tmp"} << 1 << "no infomatn.mdb in /tmp";
    QTest::newRow("check, a file for the folder") << QStringList{"check", "/etc/passwd"} << 1
                                                  << "/etc/passwd is not a folder: name the working directory";
}

void AdminTest::helpAndBadArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    const Run r = admin(args);
    QCOMPARE(r.code, code);
    // Both streams are searched together, as the usage text and the refusals need not go to the
    // same one. On a failure the whole output is shown.
    QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
}

void AdminTest::initRefusesADirectoryWithADatabase()
{
    {
        // A new installation lists the reports the program makes.
        QTemporaryDir fresh;
        const QString dir = fresh.filePath(QStringLiteral("site"));
        // engineArgs() is called afresh here, so on the server this installation has a database of
        // its own and does not occupy the one used further down.
        QCOMPARE(admin(QStringList{QStringLiteral("init"), dir, QStringLiteral("--sa-password-file"), passwordFile(fresh, "x")}
                       + engineArgs())
                     .code,
                 0);
        const QStringList names = [&] {
            QStringList out;
            for (const QVariantList &row : openWorkDir(dir)->query(QStringLiteral("SELECT ReportName FROM Reports")))
                out << row[0].toString();
            return out;
        }();
        QVERIFY(names.contains(QStringLiteral("Open Incident Log")));
        // The name alone would not notice a report too many or too few. The demo test expects the
        // same seven.
        QCOMPARE(names.size(), 7);
    }
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("wd"));
    const QString pw = passwordFile(tmp, "first");
    // The list is built once and used for both runs. Calling engineArgs() again would give the
    // second run a new server database, and that run would no longer meet the first installation
    // there.
    const QStringList init = QStringList{QStringLiteral("init"), dir, QStringLiteral("--sa-password-file"), pw} + engineArgs();
    QCOMPARE(admin(init).code, 0);
    // The engine is read back from the directory and not assumed from the row, which shows that
    // init recorded the choice.
    const bool server = workdir::engineOptions(dir).engine == Engine::PostgreSQL;
    QCOMPARE(server, currentEngine() == Engine::PostgreSQL);
    QVERIFY(workdir::databaseExists(dir));
    QStringList files{"CASELORE.INI", "logo.bmp"};
    if (!server) // the server engine keeps its database and system file on the server
        files << "infomatn.mdb" << "CASELORE.MDA";
    for (const QString &name : std::as_const(files))
        QVERIFY2(QFileInfo::exists(QDir(dir).filePath(name)), qPrintable(name));
    // A marker record: if the second init made the database anew, KEPT would be gone.
    openWorkDir(dir)->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES ('KEPT', 'kept')"));
    // Taken after the insert, which itself changes the file. On the server there is no such file,
    // so both times are invalid and equal, and there the KEPT record alone shows that the data was
    // left.
    const QDateTime before = QFileInfo(QDir(dir).filePath(QStringLiteral("infomatn.mdb"))).lastModified();
    const Run again = admin(init);
    QCOMPARE(again.code, 1);
    QVERIFY(again.err.contains(QStringLiteral("already holds a database")));
    QCOMPARE(QFileInfo(QDir(dir).filePath(QStringLiteral("infomatn.mdb"))).lastModified(), before);
    auto db = openWorkDir(dir);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Clients WHERE Client_ID = 'KEPT'")).toInt(), 1);
    // The first employee is the administrator made by init, with the highest level used here, 9.
    // It is read after the refused second run, which must not have altered it.
    QCOMPARE(db->query(QStringLiteral("SELECT Login, Name, Level, Email FROM Employees")).front(),
             (QVariantList{"SA", "System Administrator", 9, 1}));
}

void AdminTest::passwordIsAskedTwiceOrRefused_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    // Each line answers one question, the password and then its repetition.
    QTest::newRow("twice the same") << QByteArray("s3cret\ns3cret\n") << 0 << "Created working directory";
    QTest::newRow("differs") << QByteArray("s3cret\nother\n") << 1 << "the two passwords differ";
    QTest::newRow("empty") << QByteArray("\n\n") << 1 << "must not be empty";
    // elevenchars has 11 characters, one more than allowed. Both lines agree, so the refusal is
    // for the length and not for a difference.
    QTest::newRow("too long") << QByteArray("elevenchars\nelevenchars\n") << 1 << "at most 10 characters";
}

void AdminTest::passwordIsAskedTwiceOrRefused()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, code);
    QFETCH(QString, says);
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("wd"));
    // Without --sa-password-file the program asks for the password and reads the answers from its
    // standard input.
    const Run r = admin(QStringList{QStringLiteral("init"), dir} + engineArgs(), typed);
    QCOMPARE(r.code, code);
    QVERIFY2((r.out + r.err).contains(says), qPrintable(r.out + r.err));
    // The database must exist exactly when the run succeeded. A refused password may not leave a
    // half-made installation that blocks the next init.
    QCOMPARE(workdir::databaseExists(dir), code == 0);
    // A refused init names no engine either: a later init must not take it for the
    // directory's choice.
    QCOMPARE(QFileInfo::exists(workdir::iniFile(dir)), code == 0);
}

void AdminTest::demoPrintsPasswordsOnceAndStoresOnlyHashes()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("demo"));
    const Run r = admin(QStringList{QStringLiteral("demo"), dir, QStringLiteral("--sa-password-file"), passwordFile(tmp, "demoSA")}
                        + engineArgs());
    QCOMPARE(r.code, 0);
    // Matches one printed account: indent, login, password, then name and level in brackets. From
    // "  AB  k3y  (Some Name, level 3)" captured(1) is AB and captured(2) is k3y. The multiline
    // option lets the anchors match at every line; without it the pattern would have to fit the
    // output as a whole.
    const QRegularExpression line(QStringLiteral(R"(^\s+(\w+)\s+(\S+)\s+\((.+), level (\d)\)$)"),
                                  QRegularExpression::MultilineOption);
    QStringList passwords;
    for (auto it = line.globalMatch(r.out); it.hasNext();)
        passwords << it.next().captured(2);
    // The count also guards the loops below, which would pass without testing anything if the
    // expression matched no line.
    QCOMPARE(passwords.size(), 4);
    auto connection = openWorkDir(dir);
    Database &db = *connection;
    const bool server = currentEngine() == Engine::PostgreSQL;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT Password FROM Employees"))) {
        // On the server the password is the server's (a SCRAM verifier of the role).
        if (server)
            QVERIFY(row[0].toString().isEmpty());
        else
            QVERIFY(row[0].toString().startsWith(QStringLiteral("$argon2id$")));
        // Holds for both engines: whatever the column contains, it is not one of the printed
        // passwords.
        QVERIFY(!passwords.contains(row[0].toString()));
    }
    if (server) {
        // Each demo employee logs in at the server as his own role, with his own password only.
        QStringList logins;
        // The same expression runs over the same output as for the passwords, so logins[i] and
        // passwords[i] come from one line.
        for (auto it = line.globalMatch(r.out); it.hasNext();)
            logins << it.next().captured(1);
        for (int i = 0; i < logins.size(); ++i) {
            // Server, port and database come from the directory; only user and password are
            // replaced. The role name is asked from the database through the administrative
            // connection, since it need not equal the login.
            OpenOptions own = workdir::engineOptions(dir);
            own.server.user = db.scalar(QStringLiteral("SELECT caselore_login_role(?)"), {logins[i]}).toString();
            own.server.password = passwords[i];
            Database mine(workdir::databaseFile(dir), own);
            // session_user is the account that authenticated, and SET ROLE does not change it.
            // Equality shows that the employee logged in himself and did not merely borrow a role.
            QCOMPARE(mine.scalar(QStringLiteral("SELECT session_user")).toString(), own.server.user);
            // One character more than the right password. A server that let every user in without
            // checking would pass the login above and fail here.
            own.server.password = passwords[i] + QLatin1Char('x');
            // The connection is made in the constructor, so building the temporary object is
            // enough to raise the error.
            QCOMPARE(caselore::testing::errorOf([&] { Database(workdir::databaseFile(dir), own); }), err::SystemDatabase);
        }
        // The workstations' account before a login: the pre-login role, its password
        // in the password file init wrote; it reads, and may not write the clients.
        Database before(workdir::databaseFile(dir), workdir::engineOptions(dir));
        QVERIFY(before.scalar(QStringLiteral("SELECT session_user")).toString().endsWith(QStringLiteral("_prelogin")));
        // That reading works shows that the refusal of the insert below is about the right to
        // write and not about a failed connection.
        QVERIFY(before.scalar(QStringLiteral("SELECT count(*) FROM Employees")).toInt() >= 4);
        QCOMPARE(caselore::testing::errorOf([&] {
                     before.execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES ('X', 'x')"));
                 }),
                 err::ReadOnly);
    }
    // Nothing in the working directory holds a password as typed.
    for (const QFileInfo &file : QDir(dir).entryInfoList(QDir::Files)) {
        QFile f(file.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The raw bytes are searched, so a password would be found in a settings file as well as
        // in any page of a database file.
        const QByteArray content = f.readAll();
        // demoSA was supplied by the test, so it is added to the list and searched for whether or
        // not the output shows it.
        for (const QString &p : passwords + QStringList{QStringLiteral("demoSA")})
            QVERIFY2(!content.contains(p.toUtf8()), qPrintable(file.fileName()));
    }
    QVERIFY(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("network.wmf"))));
    // Exactly three different values are expected, so clients of each kind exist in the demo data.
    QVERIFY(db.scalar(QStringLiteral("SELECT count(DISTINCT Memo_Or_Address) FROM Clients")).toInt() == 3);
    // Asks for a tree at least three levels deep. With node 1 under 0, node 2 under 1 and node 3
    // under 2, the inner query gives 2 and 3, and the highest parent among them is 2. In a flatter
    // tree max() is NULL, which toInt() turns into 0, and the check fails.
    QVERIFY(db.scalar(QStringLiteral("SELECT max(parent) FROM Tree WHERE parent IN (SELECT code FROM Tree WHERE parent > 0)")).toInt() > 0);
    // Something for every report: months of incidents by every employee, open ones
    // waiting for a call back, every report named.
    QVERIFY(db.scalar(QStringLiteral("SELECT count(DISTINCT substr(Auth_Date, 1, 7)) FROM log")).toInt() >= 6);
    // Four is also the number of printed accounts, so every one of them has entered incidents.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(DISTINCT Auth_Name) FROM log")).toInt(), 4);
    QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM log WHERE CallBack = 1 AND [Level] <> '0'")).toInt() > 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Reports")).toInt(), 7);
}

void AdminTest::maintainAndCheck()
{
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("wd"));
    QCOMPARE(admin(QStringList{QStringLiteral("demo"), dir, QStringLiteral("--sa-password-file"), passwordFile(tmp, "x1")}
                   + engineArgs())
                 .code,
             0);
    const Run m = admin({QStringLiteral("maintain"), dir});
    QCOMPARE(m.code, 0);
    // The first four lines fix the order of the steps: the backup comes after the repair or the
    // workstation check and before the optimization. Only the second line depends on the engine;
    // later lines are not compared.
    QCOMPARE(m.out.split(QLatin1Char('\n')).mid(0, 4),
             (QStringList{"Saving Records",
                          caselore::testing::currentEngine() == Engine::SQLite ? "Repairing Database" : "Checking Workstations",
                          "Creating Backups", "Optimizing Database"}));
    QVERIFY(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("infomatn.001"))));
    const Run c = admin({QStringLiteral("check"), dir});
    QCOMPARE(c.code, 0);
    QVERIFY2(c.out.contains(currentEngine() == Engine::SQLite ? QStringLiteral("Integrity: ok")
                                                              : QStringLiteral("Catalogue: ok")),
             qPrintable(c.out));
    QVERIFY(c.out.contains(QStringLiteral("No problems found.")));
    // A damaged file is reported and the check fails.
    openWorkDir(dir)->execute(QStringLiteral("DROP TABLE Reports"));
    const Run bad = admin({QStringLiteral("check"), dir});
    QCOMPARE(bad.code, 1);
    QVERIFY(bad.out.contains(QStringLiteral("MISSING  table Reports")));
}

void AdminTest::maintainMakesAMissingArchive()
{
    // On the server the workstations' accounts cannot make it: the pass does.
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("wd"));
    QCOMPARE(admin(QStringList{QStringLiteral("demo"), dir, QStringLiteral("--sa-password-file"), passwordFile(tmp, "x1")}
                   + engineArgs())
                 .code,
             0);
    // Opening the archive is the test for its existence on both engines. Only FileMissing counts
    // as absent; any other error is thrown on, so a failed connection is not mistaken for a
    // missing archive.
    auto archiveExists = [&] {
        try {
            openArchive(dir);
            return true;
        } catch (const EngineError &e) {
            if (e.number() != err::FileMissing)
                throw;
            return false;
        }
    };
    // The archive is removed if demo has made one. On the server it is the schema oldinfo, which
    // CASCADE drops together with its tables; otherwise it is a file beside the database.
    if (archiveExists()) {
        if (currentEngine() == Engine::PostgreSQL)
            openWorkDir(dir)->execute(QStringLiteral("DROP SCHEMA oldinfo CASCADE"));
        else
            QVERIFY(QFile::remove(QDir(dir).filePath(QStringLiteral("OLDINFO.MDB"))));
    }
    // Without this the last check would prove nothing, as an archive left from before would
    // satisfy it too.
    QVERIFY(!archiveExists());
    const Run m = admin({QStringLiteral("maintain"), dir});
    QVERIFY2(m.code == 0, qPrintable(m.err));
    QVERIFY(archiveExists());
}

void AdminTest::emptyDatabaseIsReportedNeverMadeNew()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("an empty database file: the server engine has no such file");
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("wd"));
    QCOMPARE(admin({QStringLiteral("init"), dir, QStringLiteral("--sa-password-file"), passwordFile(tmp, "x1")}).code, 0);
    openWorkDir(dir)->execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 1"));
    // A first good pass makes infomatn.001, the backup that the message further down must name.
    QCOMPARE(admin({QStringLiteral("maintain"), dir}).code, 0);
    {
        // Truncating leaves a file of 0 bytes, and the block closes it before the program starts.
        // SQLite accepts an empty file as a new database, so the program must look for this case
        // itself or it would build empty tables over the loss.
        QFile db(workdir::databaseFile(dir));
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    const Run m = admin({QStringLiteral("maintain"), dir});
    QCOMPARE(m.code, 1);
    // The expected text stops after "of " because the time of the backup follows and changes with
    // every run.
    QVERIFY2(m.err.contains(QStringLiteral("infomatn.mdb is empty or is not a Caselore database; nothing was written and "
                                           "no backup was made. The newest backup is infomatn.001 of ")),
             qPrintable(m.err));
    QVERIFY(!m.out.contains(QStringLiteral("brought up")));
    // Still 0 bytes, so nothing was written. The absence of infomatn.002 shows that the empty file
    // was not saved as the newest backup either.
    QCOMPARE(QFileInfo(workdir::databaseFile(dir)).size(), 0);
    QVERIFY(!QFileInfo::exists(QDir(dir).filePath(QStringLiteral("infomatn.002"))));
    const Run c = admin({QStringLiteral("check"), dir});
    QCOMPARE(c.code, 1);
    QVERIFY2(c.out.contains(QStringLiteral("Integrity: nothing to check, the file is empty\n")), qPrintable(c.out));
    QVERIFY2(c.out.contains(QStringLiteral("Schema: none, the file is empty or is not a Caselore database.")), qPrintable(c.out));
    // The one finding, not a failed index check with its statement or a list of missing tables.
    QVERIFY2(!c.out.contains(QStringLiteral("Search index")) && !c.out.contains(QStringLiteral("MISSING")), qPrintable(c.out));
    QVERIFY(c.out.endsWith(QStringLiteral("Problems found.\n")));
}

// A file of random bytes: check and maintain name both ways on, the repair and the
// newest backup, rather than only a repair that may read nothing back.
void AdminTest::unreadableFileNamesTheRepairAndTheBackup()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("a damaged database file: the server engine has no such file");
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("wd"));
    QCOMPARE(admin({QStringLiteral("init"), dir, QStringLiteral("--sa-password-file"), passwordFile(tmp, "x1")}).code, 0);
    QCOMPARE(admin({QStringLiteral("maintain"), dir}).code, 0); // makes infomatn.001
    {
        QFile db(workdir::databaseFile(dir));
        QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        // The bytes follow a fixed rule, so every run damages the file in the same way: 13 for i =
        // 0, 7932 % 251 = 151 for i = 1. An SQLite file starts with the letter S, which is 83, so
        // this one cannot be taken for a database.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        db.write(bytes);
    }
    // The directory is part of the expected text, so the user can run the command as it is
    // printed.
    const QString repair = QStringLiteral("'caselore-admin maintain %1 --repair'").arg(dir);
    const QString backup = QStringLiteral("The newest backup is infomatn.001 of ");
    const Run c = admin({QStringLiteral("check"), dir});
    QCOMPARE(c.code, 1);
    QVERIFY2(c.out.contains(QStringLiteral("Integrity: FAILED")), qPrintable(c.out));
    QVERIFY2(c.out.contains(repair) && c.out.contains(backup), qPrintable(c.out));
    const Run m = admin({QStringLiteral("maintain"), dir});
    QCOMPARE(m.code, 1);
    // check puts its advice on standard output as part of the report, while maintain puts the same
    // two ways on standard error because it gives up.
    QVERIFY2(m.err.contains(QStringLiteral("Run ") + repair) && m.err.contains(backup), qPrintable(m.err));
}

void AdminTest::checkRollsAHotJournalBackOnACopy()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("a journal beside the database file: the server engine has no such file");
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("wd"));
    QCOMPARE(admin({QStringLiteral("init"), dir, QStringLiteral("--sa-password-file"), passwordFile(tmp, "x1")}).code, 0);
    // A workstation ended in the middle of a write leaves its journal behind.
    QProcess writer;
    // The write runs in another process because it has to be cut off without any cleaning up,
    // which a connection inside this test could not imitate.
    writer.start(QStringLiteral(DB_WORKER), {QStringLiteral("write"), workdir::databaseFile(dir)});
    QVERIFY(writer.waitForReadyRead(20000));
    // The worker reports once it has written. Killing it before this line could leave no journal
    // at all, and the test would have nothing to examine.
    QCOMPARE(writer.readLine().trimmed(), QByteArray("written"));
    // On Unix this is SIGKILL: no destructor runs, so the transaction is neither committed nor
    // rolled back. Waiting for the end makes sure that the process and its file locks are gone
    // before check starts.
    writer.kill();
    QVERIFY(writer.waitForFinished(10000));
    const QString journal = workdir::databaseFile(dir) + QStringLiteral("-journal");
    // SQLite keeps its rollback journal under the database name with -journal added. An empty one
    // would hold nothing to roll back, so the size is checked too.
    QVERIFY(QFileInfo(journal).size() > 0);
    // Listed before the run, so that a removed journal or a copy left behind in the directory
    // shows in the comparison below.
    const QStringList files = QDir(dir).entryList(QDir::Files);
    const Run c = admin({QStringLiteral("check"), dir});
    // An unfinished write is no damage: the check succeeds and only mentions the journal.
    QVERIFY2(c.code == 0 && c.out.contains(QStringLiteral("No problems found.")), qPrintable(c.out + c.err));
    QVERIFY2(c.out.contains(QStringLiteral("Journal: infomatn.mdb-journal holds a write that was never finished; it was "
                                           "rolled back on a copy for this check")),
             qPrintable(c.out));
    QVERIFY(!c.out.contains(QStringLiteral("3027")));
    QCOMPARE(QDir(dir).entryList(QDir::Files), files); // only read: the journal is still there
    // the next opening rolls it back: the uncommitted record is not there
    QCOMPARE(openWorkDir(dir)->scalar(QStringLiteral("SELECT count(*) FROM Reports WHERE ReportName = 'uncommitted'")).toInt(), 0);
}

QTEST_GUILESS_MAIN(AdminTest)
#include "tst_admin.moc"
