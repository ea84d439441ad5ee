// The login window: start-up step, its failures, and the Accept command.

#include "app/login.h"
#include "data/access.h"
#include "data/cursor.h"
#include "data/passwords.h"
#include "data/postgres/connection.h"
#include "data/schema.h"
#include "data/workdir.h"
#include "data/presence_lock.h"
#include "data/workdir.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "session_fixture.h"
#include "widgets/panel3d.h"
#include "widgets/picture_box.h"
#include "wmf_writer.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <unistd.h>

using namespace caselore;
using namespace caselore::testing;

namespace {

const QString KnownPassword = QStringLiteral("Pa55word");

// A demo directory where jsmith's password is known.
std::unique_ptr<SessionFixture> makeFixture()
{
    auto f = std::make_unique<SessionFixture>();
    setEmployeePassword(*f->dir.open(), QStringLiteral("jsmith"), KnownPassword);
    return f;
}

struct Started {
    QPointer<Login> login;
    QLineEdit *name = nullptr;
    QLineEdit *password = nullptr;
    std::shared_ptr<QList<int>> pauses = std::make_shared<QList<int>>(); // before each refusal's answer
};

Started start(SessionFixture &f, int interval = 0)
{
    Started s;
    s.login = new Login(*f.session, Login::Options{interval, [pauses = s.pauses](int ms) { pauses->append(ms); }});
    s.login->load();
    s.name = s.login->findChild<QLineEdit *>(QStringLiteral("Login_name"));
    s.password = s.login->findChild<QLineEdit *>(QStringLiteral("Password"));
    return s;
}

bool ready(const Started &s)
{
    auto *accept = s.login ? s.login->findChild<QPushButton *>(QStringLiteral("BTN_Accept")) : nullptr;
    return accept && accept->isVisible();
}

void type(Started &s, const QString &name, const QString &password)
{
    s.name->setText(name);
    s.password->setText(password);
    QTest::keyClick(s.password, Qt::Key_Return);
}

const QString Incorrect = QStringLiteral("Your Login Was Incorrect\rWould you like to retry ?");

// Keeps a folder or file from being written while it lives: the immutable flag as root
// (whom the permission bits do not stop), else the write bits taken away.
class WriteProtected {
public:
    explicit WriteProtected(const QString &path) : m_path(path), m_permissions(QFile::permissions(path))
    {
        if (::geteuid() == 0)
            m_ok = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
        else
            m_ok = QFile::setPermissions(m_path, m_permissions & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser
                                                                   | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    }
    ~WriteProtected()
    {
        if (!m_ok)
            return;
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        else
            QFile::setPermissions(m_path, m_permissions);
    }
    WriteProtected(const WriteProtected &) = delete;
    WriteProtected &operator=(const WriteProtected &) = delete;
    bool ok() const { return m_ok; }

private:
    QString m_path;
    QFileDevice::Permissions m_permissions;
    bool m_ok = false;
};

} // namespace

class LoginTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void wrongNameAndWrongPasswordAskTheSame_data();
    void wrongNameAndWrongPasswordAskTheSame();
    void nameIgnoresCaseAndOpensStartupWindow();
    void refusalsCountOnInAnotherProgramUntilASuccess();
    void refusalThatCannotBeCountedStillWaits_data();
    void refusalThatCannotBeCountedStillWaits();
    void killedWhileCountingARefusal_data();
    void killedWhileCountingARefusal();
    void initsRoleLogsInAndEveryConnectionIsHisOwn();
    void accentedNameInAnotherCaseLogsIn();
    void answeringNoEntersNoLoginWithDefaults();
    void answeringYesClearsBothBoxes();
    void openIncidentsWarningShowsThreshold();
    void startupScreenChoosesWindow_data();
    void startupScreenChoosesWindow();
    void enterInNameMovesToPassword();
    void enterOnTheFocusedAcceptButtonLogsIn();
    void missingEngineFileEndsProgram_data();
    void missingEngineFileEndsProgram();
    void missingDatabaseOrTableIsCritical_data();
    void missingDatabaseOrTableIsCritical();
    void databaseHeldByMaintenanceRetriesThenGivesUp();
    void corruptDatabaseAsksToRepair();
    void unrepairableDatabaseOffersTheNewestBackup();
    void emptyDatabaseOffersTheNewestBackup_data();
    void emptyDatabaseOffersTheNewestBackup();
    void newerDatabaseIsRefusedAndLeftAlone();
    void olderDatabaseIsUpgradedOrLeftToTheAdministrator();
    void engineFileThatCannotBeUsedIsReported_data();
    void engineFileThatCannotBeUsedIsReported();
    void maintenanceRunsBeforeTheLoginBoxWhenAsked();
    void damagedDataPageIsRepairedAtStartUp();
    void repairWaitsWhileAnotherWorkstationHasItOpen();
    void writeLockedDatabaseRetriesTheAttach();
    void oldPasswordRecordLogsInWhenItCannotBeRewritten();
    void archiveThatCannotBeMadeIsReportedAndTheLoginGoesOn();
    void logoThatIsReallyAMetafileDoesNotHoldUpTheWindow();
    void lockFileThatCannotBeOpenedStopsAtOnce();
    void readOnlyWorkingDirectoryIsSaidOnceAtStart_data();
    void readOnlyWorkingDirectoryIsSaidOnceAtStart();
    void serverThatCannotBeReachedStopsAtOnce_data();
    void serverThatCannotBeReachedStopsAtOnce();
};

void LoginTest::wrongNameAndWrongPasswordAskTheSame_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("plainStored"); // an old-style record's password in plain text; empty: hashed
    QTest::newRow("unknown name") << "nobody" << KnownPassword << "";
    QTest::newRow("wrong password") << "jsmith" << "wrong" << "";
    QTest::newRow("password case differs") << "jsmith" << KnownPassword.toLower() << "";
    QTest::newRow("empty password") << "jsmith" << "" << "";
    QTest::newRow("old-style record, password case differs") << "jsmith" << "PLAIN1" << "plain1";
}

void LoginTest::wrongNameAndWrongPasswordAskTheSame()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, plainStored);
    auto f = makeFixture();
    if (!plainStored.isEmpty())
        f->dir.open()->execute(QStringLiteral("UPDATE Employees SET Password = ? WHERE Login = 'jsmith'"), {plainStored});
    f->prompter.answer(Prompter::Answer::Yes);
    f->prompter.answer(Prompter::Answer::Yes);
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    type(s, name, password);
    QCOMPARE(f->prompter.texts(), QStringList{Incorrect});
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QCOMPARE(f->prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    // The answer waited, and waits longer at the next refusal in a row.
    type(s, name, password);
    QCOMPARE(*s.pauses, (QList<int>{FirstLoginPauseMs, 2 * FirstLoginPauseMs}));
    // Nothing of the login was taken: the connections are still the workstation's own.
    QVERIFY(workdir::connectedAs(f->dir.path()).isEmpty());
    QVERIFY(f->session->CurrentLogin.isEmpty());
    delete s.login;
}

void LoginTest::nameIgnoresCaseAndOpensStartupWindow()
{
    auto f = makeFixture();
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    QVERIFY(f->session->MainDatabase && f->session->SolutionsDynaset && f->session->ClientsTable
            && f->session->SolutionsTable && f->session->EscalationTable);
    type(s, QStringLiteral("JSMITH"), KnownPassword);
    QCOMPARE(f->session->CurrentUserName, QStringLiteral("John Smith"));
    QCOMPARE(f->session->CurrentLogin, QStringLiteral("jsmith"));
    QCOMPARE(f->session->CurrentLevel, qint16(5));
    QCOMPARE(f->opened, QList<WindowId>{WindowId::Viewer}); // the demo's StartupScreen
    QTRY_VERIFY(s.login.isNull());                            // the login window unloads
    QCOMPARE(f->endCount, 0);
}

void LoginTest::refusalsCountOnInAnotherProgramUntilASuccess()
{
    auto f = makeFixture();
    f->prompter.answer(Prompter::Answer::Yes);
    f->prompter.answer(Prompter::Answer::Yes);
    {
        Started s = start(*f);
        QTRY_VERIFY(ready(s));
        type(s, QStringLiteral("jsmith"), QStringLiteral("guess1"));
        type(s, QStringLiteral("JSMITH"), QStringLiteral("guess2")); // one name in any letter case
        QCOMPARE(*s.pauses, (QList<int>{FirstLoginPauseMs, 2 * FirstLoginPauseMs}));
        delete s.login; // the program ended before the pause was over
    }
    // The program started again (or on another workstation): the count goes on, and
    // what is left of the last pause is waited out before the password is even checked.
    ScriptedPrompter prompter;
    Session again(f->dir.path(), prompter);
    int ended = 0;
    QList<WindowId> opened;
    again.setEndProgramHandler([&] { ++ended; });
    for (WindowId id : {WindowId::Viewer, WindowId::Log, WindowId::Tree, WindowId::Email, WindowId::EmailChecker})
        again.windows().registerWindow(id, [&opened, id] { opened << id; });
    auto pauses = std::make_shared<QList<int>>();
    auto *login = new Login(again, Login::Options{0, [pauses](int ms) { pauses->append(ms); }});
    login->load();
    QTRY_VERIFY(login->findChild<QPushButton *>(QStringLiteral("BTN_Accept"))->isVisible());
    login->findChild<QLineEdit *>(QStringLiteral("Login_name"))->setText(QStringLiteral("jsmith"));
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("Password"));
    password->setText(KnownPassword);
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(pauses->size(), 1);
    QVERIFY2(pauses->at(0) > 0 && pauses->at(0) <= 2 * FirstLoginPauseMs, qPrintable(QString::number(pauses->at(0))));
    QCOMPARE(again.CurrentLogin, QStringLiteral("jsmith"));
    // His success ended the count: a later refusal waits the first pause again.
    workdir::connectAs(f->dir.path(), QString());
    auto db = f->dir.open();
    QCOMPARE(loginGuard(*db)->refusals(QStringLiteral("jsmith")).inARow, 0);
    QCOMPARE(loginGuard(*db)->refused(QStringLiteral("jsmith")).waitMs, qint64(FirstLoginPauseMs));
}

void LoginTest::refusalThatCannotBeCountedStillWaits_data()
{
    QTest::addColumn<QString>("sqlState"); // how the count's write is refused
    QTest::newRow("writes refused") << QStringLiteral("P0001");
    QTest::newRow("disk full") << QStringLiteral("53100");
}

void LoginTest::refusalThatCannotBeCountedStillWaits()
{
    QFETCH(QString, sqlState);
    auto f = makeFixture();
    f->prompter.answer(Prompter::Answer::Yes);
    f->prompter.answer(Prompter::Answer::Yes);
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    type(s, QStringLiteral("jsmith"), QStringLiteral("guess1"));
    {
        auto db = f->dir.open();
        RefusedWrites refused(*db, QStringLiteral("caselore_refusals"), sqlState);
        type(s, QStringLiteral("jsmith"), QStringLiteral("guess2"));
        // The second refusal in a row waits the second pause and is answered as any
        // other, although it could not be counted.
        QCOMPARE(*s.pauses, (QList<int>{FirstLoginPauseMs, 2 * FirstLoginPauseMs}));
        QCOMPARE(f->prompter.lastText(), Incorrect);
        QCOMPARE(f->prompter.shown.size(), 2);
        QCOMPARE(loginGuard(*db)->refusals(QStringLiteral("jsmith")).inARow, 1);
        QVERIFY(!db->inTransaction());
    }
    // The count kept what it had; the password accepted ends it.
    type(s, QStringLiteral("jsmith"), KnownPassword);
    QCOMPARE(f->session->CurrentLogin, QStringLiteral("jsmith"));
    workdir::connectAs(f->dir.path(), QString());
    QCOMPARE(loginGuard(*f->dir.open())->refusals(QStringLiteral("jsmith")).inARow, 0);
}

void LoginTest::killedWhileCountingARefusal_data()
{
    QTest::addColumn<QString>("point");
    QTest::newRow("old counts forgotten") << QStringLiteral("forgotten");
    QTest::newRow("counted") << QStringLiteral("counted");
}

void LoginTest::killedWhileCountingARefusal()
{
    QFETCH(QString, point);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    // The server counts in one statement of its own: nothing lies between two of them.
    if (dir.engine() == Engine::PostgreSQL && point == QLatin1String("forgotten"))
        QSKIP("the server forgets and counts in one statement");
    const QString stale = QStringLiteral("SELECT count(*) FROM caselore_refusals WHERE login = 'olduser'");
    {
        auto db = dir.open();
        loginGuard(*db)->refused(QStringLiteral("jsmith"));
        QCOMPARE(loginGuard(*db)->refused(QStringLiteral("jsmith")).inARow, 2);
        // A count of two days ago, which the next refusal forgets (the file's rows are
        // the program's own to read).
        if (dir.engine() == Engine::SQLite)
            db->execute(QStringLiteral("INSERT INTO caselore_refusals (login, refusals, answer_at) VALUES ('olduser', 4, ?)"),
                        {QDateTime::currentMSecsSinceEpoch() - 2 * 86400000LL});
    }
    const QString why = whyNotKilled(QStringLiteral("app_worker"), {"refuse-login", dir.path(), "jsmith", point});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The file takes the unfinished count back; the server's statement had ended.
    const int counted = dir.engine() == Engine::PostgreSQL ? 3 : 2;
    auto db = dir.open();
    QCOMPARE(loginGuard(*db)->refusals(QStringLiteral("jsmith")).inARow, counted);
    if (dir.engine() == Engine::SQLite)
        QCOMPARE(db->scalar(stale).toInt(), 1);
    // Nothing is left locked, and the next refusal counts one more, not two.
    const LoginRefusals next = loginGuard(*db)->refused(QStringLiteral("JSmith"));
    QCOMPARE(next.inARow, counted + 1);
    QCOMPARE(next.waitMs, qint64(loginPauseMs(counted + 1)));
    if (dir.engine() == Engine::SQLite)
        QCOMPARE(db->scalar(stale).toInt(), 0);
}

void LoginTest::initsRoleLogsInAndEveryConnectionIsHisOwn()
{
    auto f = makeFixture();
    f->prompter.answer(Prompter::Answer::Yes);
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    type(s, QStringLiteral("sa"), QStringLiteral("wrong"));
    QCOMPARE(loginGuard(*f->dir.open())->refusals(QStringLiteral("SA")).inARow, 1);
    // SA as init made him: on the server his role, with the password init was given.
    type(s, QStringLiteral("SA"), TestWorkDir::saPassword());
    QCOMPARE(f->session->CurrentLogin, QStringLiteral("SA"));
    QCOMPARE(f->session->CurrentLevel, qint16(9));
    QCOMPARE(loginGuard(*f->dir.open())->refusals(QStringLiteral("SA")).inARow, 0);
    if (currentEngine() == Engine::PostgreSQL) {
        const QString role = workdir::connectedAs(f->dir.path());
        QVERIFY(role.endsWith(QStringLiteral(".sa")));
        QCOMPARE(f->session->MainDatabase->scalar(QStringLiteral("SELECT session_user")).toString(), role);
        // A window's private connection, opened afterwards, is his as well.
        Database later(f->dir.database(), workdir::engineOptions(f->dir.path()));
        QCOMPARE(later.scalar(QStringLiteral("SELECT session_user")).toString(), role);
        workdir::connectAs(f->dir.path(), QString());
    }
}

void LoginTest::accentedNameInAnotherCaseLogsIn()
{
    auto f = makeFixture();
    {
        auto db = f->dir.open();
        Transaction t(*db);
        const auto access = employeeAccess(*db);
        db->execute(QStringLiteral("INSERT INTO Employees (Name, Login, Password, Level) VALUES ('José Núñez', 'josé', ?, 3)"),
                    {access->passwordField(KnownPassword)});
        db->execute(QStringLiteral("INSERT INTO Features (Login, StartupScreen) VALUES ('josé', 'Tree')"));
        access->createLogin(QStringLiteral("josé"), KnownPassword, 3);
        t.commit();
    }
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    QTest::keyClicks(s.name, QStringLiteral("JOSÉ"));
    QTest::keyClicks(s.password, KnownPassword);
    QTest::keyClick(s.password, Qt::Key_Return);
    QCOMPARE(f->session->CurrentUserName, QStringLiteral("José Núñez"));
    QCOMPARE(f->session->CurrentLogin, QStringLiteral("josé"));
    QCOMPARE(f->session->CurrentLevel, qint16(3));
    QCOMPARE(f->opened.value(f->opened.size() - 1), WindowId::Tree); // josé's own settings were found
}

void LoginTest::answeringNoEntersNoLoginWithDefaults()
{
    auto f = makeFixture();
    f->dir.open()->execute(QStringLiteral("UPDATE Features SET Escalation = 1"));
    f->prompter.answer(Prompter::Answer::No);
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    type(s, QStringLiteral("jsmith"), QStringLiteral("bad"));
    QCOMPARE(f->session->CurrentUserName, QStringLiteral("NO LOGIN"));
    QCOMPARE(f->session->CurrentLevel, qint16(0));
    QVERIFY(f->session->CurrentLogin.isEmpty());
    QCOMPARE(f->session->CurrentFeatures.StartupScreen, QStringLiteral("Log"));
    QCOMPARE(f->session->CurrentFeatures.Pause_interval, 250);
    QCOMPARE(f->opened, QList<WindowId>{WindowId::Log}); // and no mail checker
}

void LoginTest::answeringYesClearsBothBoxes()
{
    auto f = makeFixture();
    f->prompter.answer(Prompter::Answer::Yes);
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    type(s, QStringLiteral("jsmith"), QStringLiteral("bad"));
    QVERIFY(s.name->text().isEmpty());
    QVERIFY(s.password->text().isEmpty());
    QVERIFY(f->opened.isEmpty());
    QVERIFY(s.login->isVisible());
    delete s.login;
}

void LoginTest::openIncidentsWarningShowsThreshold()
{
    auto f = makeFixture(); // the demo has two open incidents older than 30 days
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    type(s, QStringLiteral("jsmith"), KnownPassword);
    QCOMPARE(f->prompter.texts(),
             QStringList{QStringLiteral("YOU HAVE 2 OPEN INCIDENTS ON FILE THAT ARE OVER  30 DAYS OLD!\r\r"
                                        "PLEASE PRINT AN OPEN INCIDENT LOG!")});
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("ATTENTION!"));
}

void LoginTest::startupScreenChoosesWindow_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<int>("window");
    QTest::newRow("Tree") << "Tree" << int(WindowId::Tree);
    QTest::newRow("Log") << "Log" << int(WindowId::Log);
    QTest::newRow("Viewer") << "Viewer" << int(WindowId::Viewer);
    QTest::newRow("tree in lower case") << "tree" << int(WindowId::Email);
    QTest::newRow("Email") << "Email" << int(WindowId::Email);
}

void LoginTest::startupScreenChoosesWindow()
{
    QFETCH(QString, screen);
    QFETCH(int, window);
    auto f = makeFixture();
    {
        auto db = f->dir.open();
        db->execute(QStringLiteral("UPDATE Features SET StartupScreen = ?, Escalation = 1 WHERE Login = 'jsmith'"), {screen});
        db->execute(QStringLiteral("DELETE FROM log"));
    }
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    type(s, QStringLiteral("jsmith"), KnownPassword);
    QCOMPARE(f->opened, (QList<WindowId>{WindowId::EmailChecker, WindowId(window)}));
    QVERIFY(f->prompter.shown.isEmpty()); // no open incidents: no warning
}

void LoginTest::enterInNameMovesToPassword()
{
    auto f = makeFixture();
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    s.login->activateWindow();
    s.name->setFocus();
    QTest::keyClick(s.name, Qt::Key_Return);
    QTRY_VERIFY(s.password->hasFocus());
    QVERIFY(f->prompter.shown.isEmpty());
    delete s.login;
}

void LoginTest::enterOnTheFocusedAcceptButtonLogsIn()
{
    auto f = makeFixture();
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    s.login->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(s.login));
    s.name->setFocus();
    QTest::keyClicks(s.name, QStringLiteral("jsmith"));
    QTest::keyClick(s.name, Qt::Key_Return);
    QTRY_VERIFY(s.password->hasFocus());
    QTest::keyClicks(s.password, KnownPassword);
    auto *accept = s.login->findChild<QPushButton *>(QStringLiteral("BTN_Accept"));
    accept->setFocus(); // as Tab from the password box does
    QTRY_VERIFY(accept->hasFocus());
    QTest::keyClick(accept, Qt::Key_Return);
    QCOMPARE(f->session->CurrentLogin, QStringLiteral("jsmith"));
    QVERIFY(!f->prompter.texts().contains(Incorrect));
    QTRY_VERIFY(s.login.isNull());
}

void LoginTest::missingEngineFileEndsProgram_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("ini") << "CASELORE.INI";
    QTest::newRow("mda") << "CASELORE.MDA";
}

void LoginTest::missingEngineFileEndsProgram()
{
    QFETCH(QString, file);
    if (file == QLatin1String("CASELORE.MDA") && currentEngine() == Engine::PostgreSQL)
        QSKIP("CASELORE.MDA: the server engine has no such file");
    auto f = makeFixture();
    QVERIFY(QFile::remove(f->dir.file(file)));
    Started s = start(*f);
    QCOMPARE(f->endCount, 1);
    QCOMPARE(f->prompter.texts(),
             QStringList{QStringLiteral("CONTACT SUPPORT DESK !\r\rMISSING 'CASELORE.INI' OR 'CASELORE.MDA'\r"
                                        "CHECK WORKING DIRECTORY AND MAKE THE SAME AS THE APPLICATION PATH ....")});
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    delete s.login;
}

void LoginTest::missingDatabaseOrTableIsCritical_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("no database") << "file" << "Cannot find INFOMATN.MDB, Call support desk or restore from backup!";
    QTest::newRow("no table") << "table" << "Cannot find table in INFOMATN.MDB, Call support desk!";
}

void LoginTest::missingDatabaseOrTableIsCritical()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    auto f = makeFixture();
    if (damage == QLatin1String("file"))
        f->dir.removeDatabase();
    else
        f->dir.open()->execute(QStringLiteral("DROP TABLE Escalation"));
    Started s = start(*f);
    QTRY_COMPARE(f->endCount, 1);
    QCOMPARE(f->prompter.texts(), QStringList{message});
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("CRITICAL WARNING!"));
    QVERIFY(!ready(s));
    delete s.login;
}

void LoginTest::databaseHeldByMaintenanceRetriesThenGivesUp()
{
    auto f = makeFixture();
    PresenceLock maintenance; // another workstation's maintenance pass
    QVERIFY(maintenance.tryLock(f->dir.database(), PresenceLock::Mode::Exclusive, f->dir.server()));
    Started s = start(*f, 1);
    QTRY_VERIFY(s.login->retryCount() >= 1);
    QCOMPARE(s.login->borders(3)->caption(), QStringLiteral("Trying to Attach"));
    QVERIFY(f->prompter.shown.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(f->endCount, 1, 20000);
    QCOMPARE(s.login->retryCount(), Login::MaxAttachRetries); // 31 failed attempts in all
    QCOMPARE(f->prompter.texts(),
             QStringList{QStringLiteral("Error : Not able to attach\r\r"
                                        "Cause : a maintenance pass holds the database\r"
                                        "        OR the shared folder is off line\r\r"
                                        "Fix : let the maintenance pass end and restart\r"
                                        "or re-attach to the network and restart")});
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    delete s.login;

    // Released in time, the next attempt attaches.
    auto g = makeFixture();
    PresenceLock briefly;
    QVERIFY(briefly.tryLock(g->dir.database(), PresenceLock::Mode::Exclusive, g->dir.server()));
    Started t = start(*g, 5);
    QTRY_VERIFY(t.login->retryCount() >= 2);
    briefly.unlock();
    QTRY_VERIFY(ready(t));
    QCOMPARE(g->endCount, 0);
    delete t.login;
}

void LoginTest::corruptDatabaseAsksToRepair()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("a damaged database file: the server engine has no such file");
    for (const bool repair : {true, false}) {
        auto f = makeFixture();
        {
            QFile db(f->dir.database());
            QVERIFY(db.open(QIODevice::ReadWrite));
            db.write("garbled header!!"); // the file's first 16 bytes
        }
        f->prompter.answer(repair ? Prompter::Answer::Yes : Prompter::Answer::No);
        Started s = start(*f);
        if (repair) {
            QTRY_VERIFY(ready(s));
            QCOMPARE(f->prompter.texts().size(), 2);
            QCOMPARE(f->prompter.texts()[0], QStringLiteral("INFOMATN.MDB IS CORRUPT - REPAIR"));
            QCOMPARE(f->prompter.shown[0].title, QStringLiteral("WARNING!"));
            QVERIFY2(f->prompter.texts()[1].startsWith(
                         QStringLiteral("INFOMATN.MDB WAS REPAIRED.\rThe damaged file was kept as infomatn-")),
                     qPrintable(f->prompter.texts()[1]));
            const QStringList kept = QDir(f->dir.path()).entryList({QStringLiteral("*.bad")});
            QCOMPARE(kept.size(), 1);
            QFile original(f->dir.file(kept[0]));
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(original.read(16), QByteArray("garbled header!!"));
            type(s, QStringLiteral("jsmith"), KnownPassword);
            QCOMPARE(f->session->CurrentUserName, QStringLiteral("John Smith"));
        } else {
            QTRY_COMPARE(f->endCount, 1);
            QCOMPARE(f->prompter.shown.size(), 2);
            QCOMPARE(f->prompter.shown[1].title, QStringLiteral("UNKNOWN ERROR!"));
            QVERIFY(f->prompter.shown[1].text.startsWith(QStringLiteral("Error ( 3049) \r")));
            QVERIFY(f->prompter.shown[1].text.contains(QStringLiteral("Called From : Login_Login_Timer1_Timer")));
            delete s.login;
        }
    }
}

// A file of random bytes cannot be rebuilt: the failed repair offers the newest backup, and
// without one says so once, never pointing to a backup that is not there.
void LoginTest::unrepairableDatabaseOffersTheNewestBackup()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("a damaged database file: the server engine has no such file");
    for (const bool backup : {true, false}) {
        auto f = makeFixture();
        if (backup)
            f->dir.writeBackup(QStringLiteral("infomatn.001"));
        {
            QFile db(f->dir.database());
            QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QRandomGenerator random(7);
            QByteArray bytes(64 * 1024, Qt::Uninitialized);
            for (char &b : bytes)
                b = static_cast<char>(random.bounded(256));
            db.write(bytes);
        }
        f->prompter.answer(Prompter::Answer::Yes); // repair
        f->prompter.answer(Prompter::Answer::Yes); // restore
        Started s = start(*f);
        const QString failed = QStringLiteral("INFOMATN.MDB COULD NOT BE REPAIRED: ");
        if (backup) {
            QTRY_VERIFY2_WITH_TIMEOUT(ready(s), qPrintable(f->prompter.texts().join(u'|')), 30000);
            QCOMPARE(f->prompter.texts().size(), 3);
            QCOMPARE(f->prompter.texts()[0], QStringLiteral("INFOMATN.MDB IS CORRUPT - REPAIR"));
            QVERIFY2(f->prompter.texts()[1].startsWith(failed), qPrintable(f->prompter.texts()[1]));
            QVERIFY2(f->prompter.texts()[1].contains(QStringLiteral("\rRESTORE THE NEWEST BACKUP, INFOMATN.001 OF ")),
                     qPrintable(f->prompter.texts()[1]));
            // One way on in one box: the restore it offers, not a copy by hand as well.
            QVERIFY2(!f->prompter.texts()[1].contains(QStringLiteral("copy infomatn.001"), Qt::CaseInsensitive),
                     qPrintable(f->prompter.texts()[1]));
            QCOMPARE(f->prompter.texts()[2], QStringLiteral("INFOMATN.MDB WAS RESTORED FROM INFOMATN.001."));
            type(s, QStringLiteral("jsmith"), KnownPassword);
            QCOMPARE(f->session->CurrentUserName, QStringLiteral("John Smith"));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(f->endCount, 1, 30000);
            QCOMPARE(f->prompter.texts().size(), 2);
            const QString said = f->prompter.texts()[1];
            QVERIFY2(said.startsWith(failed), qPrintable(said));
            QVERIFY2(!said.contains(QStringLiteral("RESTORE")) && !said.contains(QStringLiteral("copy infomatn.001")),
                     qPrintable(said));
            QCOMPARE(said.count(QStringLiteral("support desk"), Qt::CaseInsensitive), 1);
            QCOMPARE(f->prompter.lastTitle(), QStringLiteral("CRITICAL WARNING!"));
            delete s.login;
        }
    }
}

void LoginTest::emptyDatabaseOffersTheNewestBackup_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("empty") << "empty";
    QTest::newRow("missing") << "missing";
}

void LoginTest::emptyDatabaseOffersTheNewestBackup()
{
    QFETCH(QString, damage);
    const bool server = currentEngine() == Engine::PostgreSQL;
    const bool missing = damage == QLatin1String("missing");
    for (const bool restore : {true, false}) {
        auto f = makeFixture();
        f->dir.writeBackup(QStringLiteral("infomatn.001")); // last night's backup
        if (missing)
            f->dir.removeDatabase();
        else if (server) // a schema of the server that is not this program's
            f->dir.open()->execute(QStringLiteral("DELETE FROM caselore_meta"));
        else {
            QFile db(f->dir.database());
            QVERIFY(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        f->prompter.answer(restore ? Prompter::Answer::Yes : Prompter::Answer::No);
        Started s = start(*f);
        if (restore)
            QTRY_VERIFY_WITH_TIMEOUT(ready(s), 30000);
        else
            QTRY_COMPARE(f->endCount, 1);
        QVERIFY(f->prompter.texts().size() == 2);
        const QString notOurs = server ? QStringLiteral("THE DATABASE ON THE SERVER HOLDS NO CASELORE SCHEMA")
                                       : QStringLiteral("INFOMATN.MDB IS EMPTY OR IS NOT A CASELORE DATABASE");
        const QString what = missing ? QStringLiteral("INFOMATN.MDB IS MISSING.") : notOurs + QLatin1Char('.');
        QVERIFY2(f->prompter.texts()[0].startsWith(what + QStringLiteral("\rRESTORE THE NEWEST BACKUP, INFOMATN.001 OF ")),
                 qPrintable(f->prompter.texts()[0]));
        QCOMPARE(f->prompter.shown[0].title, QStringLiteral("WARNING!"));
        if (restore) {
            QCOMPARE(f->prompter.texts()[1], QStringLiteral("INFOMATN.MDB WAS RESTORED FROM INFOMATN.001."));
            if (!server) {
                const QStringList kept = QDir(f->dir.path()).entryList({QStringLiteral("infomatn-*.bad")});
                QCOMPARE(kept.size(), missing ? 0 : 1);
                if (!missing)
                    QCOMPARE(QFileInfo(f->dir.file(kept[0])).size(), 0); // the empty file, kept
            }
            type(s, QStringLiteral("jsmith"), KnownPassword);
            QCOMPARE(f->session->CurrentUserName, QStringLiteral("John Smith"));
        } else {
            if (missing)
                QCOMPARE(f->prompter.texts()[1],
                         QStringLiteral("Cannot find INFOMATN.MDB, Call support desk or restore from backup!"));
            else
                QVERIFY2(f->prompter.texts()[1].startsWith(
                             notOurs + QStringLiteral("; IT WAS LEFT AS IT IS.\rThe newest backup is infomatn.001 of ")),
                         qPrintable(f->prompter.texts()[1]));
            if (!server && !missing)
                QCOMPARE(QFileInfo(f->dir.database()).size(), 0); // never made a new database
            if (server && !missing)
                QCOMPARE(schemaVersionOf(*f->dir.open()), 0); // left as it was
            delete s.login;
        }
    }
}

void LoginTest::newerDatabaseIsRefusedAndLeftAlone()
{
    auto f = makeFixture();
    f->dir.open()->execute(QStringLiteral("UPDATE caselore_meta SET value = '99' WHERE key = 'schema_version'"));
    Started s = start(*f);
    QTRY_COMPARE(f->endCount, 1);
    QCOMPARE(f->prompter.texts(),
             QStringList{QStringLiteral("INFOMATN.MDB WAS WRITTEN BY A NEWER VERSION OF CASELORE; IT WAS LEFT AS IT IS.\r"
                                        "infomatn.mdb holds schema version 99; this program knows versions up to ")
                             + QString::number(SchemaVersion) + QStringLiteral("\r"
                                        "Install that version on this workstation.")});
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("CRITICAL WARNING!"));
    OpenOptions plain = f->dir.options();
    plain.presence = false;
    Database db(f->dir.database(), plain);
    QCOMPARE(schemaVersionOf(db), 99);
    delete s.login;
}

void LoginTest::olderDatabaseIsUpgradedOrLeftToTheAdministrator()
{
    auto f = makeFixture();
    auto admin = f->dir.open();
    admin->execute(QStringLiteral("UPDATE caselore_meta SET value = ? WHERE key = 'schema_version'"), {SchemaVersion - 1});
    const bool server = currentEngine() == Engine::PostgreSQL;
    const QString prelogin = server ? admin->scalar(QStringLiteral("SELECT current_database() || '_prelogin'")).toString()
                                    : QString();
    if (server) {
        // The workstation's own account, as CASELORE.INI names it, not the tests' administrative one.
        admin->serverConnection()->exec(QStringLiteral("ALTER ROLE \"%1\" PASSWORD 'pre-pw'").arg(prelogin));
        workdir::connectAs(f->dir.path(), prelogin, QStringLiteral("pre-pw"));
    }
    Started s = start(*f);
    if (!server) {
        // The file is the workstation's to bring up to date.
        QTRY_VERIFY(ready(s));
        QCOMPARE(schemaVersionOf(*admin), SchemaVersion);
        QVERIFY(f->prompter.texts().isEmpty());
        delete s.login;
        return;
    }
    // On the server only the administrative account may: the user is told how, plainly.
    QTRY_COMPARE(f->endCount, 1);
    QCOMPARE(f->prompter.texts(),
             QStringList{QStringLiteral("INFOMATN.MDB ON THE DATABASE SERVER WAS MADE BY AN EARLIER VERSION OF CASELORE; "
                                        "IT WAS LEFT AS IT IS.\r"
                                        "the database on the server holds schema version %1, and this program needs "
                                        "version %2, which only the administrative account makes: run "
                                        "caselore-admin maintain %3 once.\r"
                                        "Until then Caselore cannot start in this working directory.")
                             .arg(SchemaVersion - 1)
                             .arg(SchemaVersion)
                             .arg(QFileInfo(f->dir.database()).absolutePath())});
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("CRITICAL WARNING!"));
    QCOMPARE(schemaVersionOf(*admin), SchemaVersion - 1);
    delete s.login;
    // What maintenance does with its own account; then the workstation starts.
    QVERIFY(upgradeSchema(*admin));
    f->prompter.shown.clear();
    Started again = start(*f);
    QTRY_VERIFY2(ready(again), qPrintable(f->prompter.texts().join(u'|')));
    type(again, QStringLiteral("jsmith"), KnownPassword);
    QCOMPARE(f->session->CurrentLogin, QStringLiteral("jsmith"));
    workdir::connectAs(f->dir.path(), QString());
}

void LoginTest::engineFileThatCannotBeUsedIsReported_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: the engine's name changed only
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown engine") << QByteArray()
                                    << "CASELORE.INI names the engine \"Access\" in [Engine] Name; this program has "
                                       "SQLite and PostgreSQL";
    QTest::newRow("not text") << QByteArray("\xff\xfe[\0E\0n\0g\0i\0n\0e\0]\0", 18)
                              << "CASELORE.INI cannot be read as text: write it again with caselore-admin init, or as "
                                 "the README shows";
}

void LoginTest::engineFileThatCannotBeUsedIsReported()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, message);
    auto f = makeFixture();
    if (ini.isEmpty()) {
        QSettings settings(workdir::iniFile(f->dir.path()), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Engine/Name"), QStringLiteral("Access"));
    } else {
        QFile file(workdir::iniFile(f->dir.path()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
    }
    Started s = start(*f);
    QTRY_COMPARE(f->endCount, 1);
    QCOMPARE(f->prompter.texts(), QStringList{QStringLiteral("Error : CASELORE.INI cannot be used\r\r") + message});
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QVERIFY(!ready(s));
    delete s.login;
}

void LoginTest::maintenanceRunsBeforeTheLoginBoxWhenAsked()
{
    auto f = makeFixture();
    f->dir.open()->execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 1, KeepLogHistory = 30"));
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    QVERIFY(QFileInfo::exists(f->dir.file(QStringLiteral("infomatn.001"))));
    QVERIFY(f->dir.archiveExists()); // the demo has incidents older than 30 days
    QCOMPARE(s.login->borders(3)->caption(), QStringLiteral("Login Name"));
    QCOMPARE(s.login->borders(3)->textColour(), QColor(128, 0, 0));
    QVERIFY(f->prompter.shown.isEmpty());
    type(s, QStringLiteral("jsmith"), KnownPassword);
    QCOMPARE(f->session->CurrentUserName, QStringLiteral("John Smith"));
}


void LoginTest::logoThatIsReallyAMetafileDoesNotHoldUpTheWindow()
{
    auto f = makeFixture();
    // 62 bytes: one ellipse drawn with a dashed pen 16,000 units wide.
    seed::WmfWriter wmf(QRect(0, 0, 100, 100), false);
    wmf.pen(Qt::black, 16000, 1);
    wmf.ellipse(QRect(10, 10, 80, 80));
    QVERIFY(wmf.save(f->dir.file(QStringLiteral("logo.bmp"))));
    Started s = start(*f, 60000);
    QVERIFY(s.login->isVisible());
    auto *logo = s.login->findChild<PictureBox *>(QStringLiteral("Logo"));
    QVERIFY(logo->loading()); // the window is up before its logo is drawn
    QTRY_VERIFY(!logo->loading());
    QVERIFY(logo->picture().isMetafile());
    QVERIFY(!logo->pixmap().isNull());
    delete s.login;
}

void LoginTest::damagedDataPageIsRepairedAtStartUp()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("a damaged page of the database file: the server engine has no such file");
    auto f = makeFixture();
    int before = 0;
    qint64 page = 0, pageSize = 0;
    {
        auto db = f->dir.open();
        db->execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 1, KeepLogHistory = 999"));
        // enough incidents for the table to span many pages
        db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                   "INSERT INTO log (Client_ID, Category, IncedentNumber, Problem, Level, Auth_Date) "
                                   "SELECT 'C', 'L', i, 'problem text ' || i, '0', date('now') FROM n"));
        before = db->scalar(QStringLiteral("SELECT count(*) FROM log")).toInt();
        pageSize = db->scalar(QStringLiteral("PRAGMA page_size")).toLongLong();
        // a leaf page of the incident table, in the middle of it
        page = db->scalar(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'log' AND pagetype = 'leaf' "
                                         "ORDER BY pageno LIMIT 1 OFFSET 2"))
                   .toLongLong();
    }
    QVERIFY(page > 1);
    {
        QFile file(f->dir.database());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek((page - 1) * pageSize));
        file.write(QByteArray(static_cast<int>(pageSize), '\x5a'));
    }
    f->prompter.answer(Prompter::Answer::Yes);
    Started s = start(*f);
    QTRY_VERIFY2_WITH_TIMEOUT(ready(s), qPrintable(f->prompter.texts().join(u'|')), 20000);
    QCOMPARE(f->prompter.texts().value(0), QStringLiteral("INFOMATN.MDB IS CORRUPT - REPAIR"));
    const QString report = f->prompter.texts().value(1);
    QVERIFY2(report.startsWith(QStringLiteral("INFOMATN.MDB was repaired.")), qPrintable(report));
    QVERIFY2(report.contains(QRegularExpression(QStringLiteral("log: \\d+ of %1 records could not be recovered").arg(before))),
             qPrintable(report));
    auto db = f->dir.open();
    QCOMPARE(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    const int after = db->scalar(QStringLiteral("SELECT count(*) FROM log")).toInt();
    QVERIFY(after > 0 && after < before);
    QCOMPARE(QDir(f->dir.path()).entryList({QStringLiteral("*.bad")}).size(), 1);
    type(s, QStringLiteral("jsmith"), KnownPassword);
    QCOMPARE(f->session->CurrentUserName, QStringLiteral("John Smith"));
}

void LoginTest::repairWaitsWhileAnotherWorkstationHasItOpen()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("repairing a damaged database file: the server engine has no such file");
    auto f = makeFixture();
    {
        QFile db(f->dir.database());
        QVERIFY(db.open(QIODevice::ReadWrite));
        db.write("garbled header!!");
    }
    PresenceLock otherWorkstation;
    QVERIFY(otherWorkstation.tryLock(f->dir.database(), PresenceLock::Mode::Shared));
    f->prompter.answer(Prompter::Answer::Yes);
    Started s = start(*f);
    QTRY_COMPARE(f->endCount, 1);
    QCOMPARE(f->prompter.texts().size(), 2);
    QVERIFY(f->prompter.texts()[1].startsWith(QStringLiteral("OTHER WORKSTATIONS HAVE THE DATABASE OPEN.")));
    QFile db(f->dir.database());
    QVERIFY(db.open(QIODevice::ReadOnly));
    QCOMPARE(db.read(16), QByteArray("garbled header!!")); // not touched under the other workstation
    QVERIFY(QDir(f->dir.path()).entryList({QStringLiteral("*.bad")}).isEmpty());
    QVERIFY(!QApplication::overrideCursor());
    delete s.login;
}

void LoginTest::writeLockedDatabaseRetriesTheAttach()
{
    auto f = makeFixture();
    {
        QSettings ini(f->dir.file(QStringLiteral("CASELORE.INI")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Engine/BusyTimeout"), 100);
    }
    // Another process writing: it holds the file's write lock.
    auto writer = f->dir.open();
    ExclusiveHold hold(*writer);
    Started s = start(*f, 5);
    QTRY_VERIFY(s.login->retryCount() >= 2);
    QCOMPARE(s.login->borders(3)->caption(), QStringLiteral("Trying to Attach"));
    QVERIFY(f->prompter.shown.isEmpty()); // no error report while it waits
    QCOMPARE(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor,
             Qt::WaitCursor);
    hold.release();
    QTRY_VERIFY(ready(s));
    QCOMPARE(f->endCount, 0);
    delete s.login;
}

void LoginTest::oldPasswordRecordLogsInWhenItCannotBeRewritten()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("the server checks the passwords itself: the row's Password is never read there");
    auto f = makeFixture();
    f->dir.open()->execute(QStringLiteral("UPDATE Employees SET Password = 'plain1' WHERE Login = 'jsmith'"));
    Started s = start(*f);
    QTRY_VERIFY(ready(s));
    // Another workstation keeps the file write-locked while this one logs in.
    auto writer = f->dir.open();
    setLockTimeout(*writer, 0);
    setLockTimeout(*f->session->MainDatabase, 50);
    writer->begin();
    // on the server the lock that matters is the record's own
    writer->execute(QStringLiteral("UPDATE Employees SET Name = Name WHERE Login = 'jsmith'"));
    type(s, QStringLiteral("jsmith"), QStringLiteral("plain1"));
    QCOMPARE(f->session->CurrentUserName, QStringLiteral("John Smith"));
    for (const auto &shown : std::as_const(f->prompter.shown)) // the open-incidents warning only
        QVERIFY2(shown.title == QLatin1String("ATTENTION!") && shown.text.startsWith(QLatin1String("YOU HAVE")),
                 qPrintable(shown.text));
    writer->commit();
    QCOMPARE(writer->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'jsmith'")).toString(),
             QStringLiteral("plain1")); // left for a later login
}

void LoginTest::archiveThatCannotBeMadeIsReportedAndTheLoginGoesOn()
{
    auto f = makeFixture();
    f->dir.open()->execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 1, KeepLogHistory = 30"));
    // Something in the way of the archive being built.
    if (currentEngine() == Engine::PostgreSQL)
        refuseNewSchemas(*f->dir.open());
    else
        QVERIFY(QDir(f->dir.path()).mkpath(QStringLiteral("OLDINFO.MDB.new%1/x").arg(QCoreApplication::applicationPid())));
    const int before = f->dir.open()->scalar(QStringLiteral("SELECT count(*) FROM log")).toInt();
    Started s = start(*f);
    QTRY_VERIFY2(ready(s), qPrintable(f->prompter.texts().join(u'|')));
    QCOMPARE(f->prompter.texts().size(), 1);
    QVERIFY2(f->prompter.texts()[0].startsWith(QStringLiteral("OLDINFO.MDB cannot be created: ")),
             qPrintable(f->prompter.texts()[0]));
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(f->dir.open()->scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), before); // nothing moved, nothing lost
    type(s, QStringLiteral("jsmith"), KnownPassword);
    QCOMPARE(f->session->CurrentUserName, QStringLiteral("John Smith"));
}

void LoginTest::lockFileThatCannotBeOpenedStopsAtOnce()
{
    if (currentEngine() == Engine::PostgreSQL)
        QSKIP("INFOMATN.LCK: the server engine has no such file");
    auto f = makeFixture();
    const QString lock = PresenceLock::lockFileFor(f->dir.database());
    QFile::remove(lock);
    QVERIFY(QDir().mkdir(lock)); // in the way of the lock file, as a read-only folder would be
    Started s = start(*f, 5);
    QTRY_COMPARE(f->endCount, 1);
    QCOMPARE(s.login ? s.login->retryCount() : 0, 0); // no attach retries
    QVERIFY2(f->prompter.lastText().startsWith(QStringLiteral("Error : INFOMATN.LCK cannot be opened or created")),
             qPrintable(f->prompter.lastText()));
    QVERIFY(!QApplication::overrideCursor());
    delete s.login;
}

void LoginTest::serverThatCannotBeReachedStopsAtOnce_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no server at the socket") << "PostgreSQL/Host" << "no-server-here"
                                             << "Error : Driver or Network Error\r\rCause : the database server cannot be reached"
                                             << "no-server-here";
    QTest::newRow("no such database") << "PostgreSQL/Database" << "caselore_nowhere"
                                      << "Error : Driver or Network Error\r\rCause : the database server cannot be reached"
                                      << "caselore_nowhere";
    QTest::newRow("a password in CASELORE.INI") << "PostgreSQL/Password" << "secret"
                                                << "Error : The database server refused the connection"
                                                << "CASELORE.INI holds a password, which is never used";
}

void LoginTest::serverThatCannotBeReachedStopsAtOnce()
{
    if (currentEngine() == Engine::SQLite)
        QSKIP("a database server that cannot be reached: the SQLite engine has no server");
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, heading);
    QFETCH(QString, reason);
    auto f = makeFixture();
    {
        QSettings ini(f->dir.file(QStringLiteral("CASELORE.INI")), QSettings::IniFormat);
        ini.setValue(key, key.endsWith(QLatin1String("Host")) ? f->dir.file(value) : value);
    }
    Started s = start(*f, 5);
    QTRY_COMPARE(f->endCount, 1);
    QCOMPARE(s.login ? s.login->retryCount() : 0, 0);
    QCOMPARE(f->prompter.texts().size(), 1);
    // What went wrong, in the server's words, and where the connection is set.
    const QString text = f->prompter.lastText();
    QVERIFY2(text.startsWith(heading), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("check the [PostgreSQL] section of CASELORE.INI")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String("secret")), qPrintable(text));
    QCOMPARE(f->prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QVERIFY(!ready(s));
    QVERIFY(!QApplication::overrideCursor());
    delete s.login;
}

void LoginTest::readOnlyWorkingDirectoryIsSaidOnceAtStart_data()
{
    QTest::addColumn<bool>("folder"); // the working directory, else the database file
    QTest::newRow("working directory") << true;
    QTest::newRow("database file") << false;
}

void LoginTest::readOnlyWorkingDirectoryIsSaidOnceAtStart()
{
    QFETCH(bool, folder);
    auto f = makeFixture();
    const QString place = folder ? QFileInfo(f->dir.path()).absoluteFilePath()
                                 : QFileInfo(workdir::databaseFile(f->dir.path())).absoluteFilePath();
    // A file engine's database that is not there to protect: the server's is in the server.
    const bool fileEngine = currentEngine() == Engine::SQLite;
    if (!fileEngine && !folder)
        QSKIP("the server engine has no database file");
    WriteProtected protectedPlace(place);
    QVERIFY(protectedPlace.ok());
    Started s = start(*f);
    QTRY_VERIFY2(ready(s), qPrintable(f->prompter.texts().join(u'|')));
    if (fileEngine) {
        const QString said = (folder ? QStringLiteral("THE WORKING DIRECTORY %1 IS READ-ONLY.")
                                     : QStringLiteral("THE DATABASE FILE %1 IS READ-ONLY."))
                                 .arg(place)
            + QStringLiteral("\rCaselore runs read-only: you can look things up, but nothing you change or send can "
                             "be saved.\rAsk the administrator for write access to it.");
        QCOMPARE(f->prompter.texts(), QStringList{said});
        QCOMPARE(f->prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    } else {
        // On the server the folder holds no data: nothing to say.
        QVERIFY2(f->prompter.texts().isEmpty(), qPrintable(f->prompter.texts().join(u'|')));
    }
    // The login goes on, reading the database; nothing more is said about it.
    const int before = int(f->prompter.shown.size());
    type(s, QStringLiteral("jsmith"), KnownPassword);
    QCOMPARE(f->session->CurrentLogin, QStringLiteral("jsmith"));
    for (int i = before; i < f->prompter.shown.size(); ++i)
        QVERIFY2(!f->prompter.shown[i].text.contains(QStringLiteral("READ-ONLY")), qPrintable(f->prompter.shown[i].text));
}

QTEST_MAIN(LoginTest)
#include "tst_login.moc"
