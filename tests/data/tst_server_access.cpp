// Who may do what: the employee administration seam on both engines, and on the server
// what each account may do when it connects on its own (the program's libpq call and psql).

#include "app/setup_rules.h"
#include "data/access.h"
#include "data/archive_move.h"
#include "data/maintenance.h"
#include "data/cursor.h"
#include "data/passwords.h"
#include "data/postgres/connection.h"
#include "data/workdir.h"
#include "engine_fixture.h"
#include "test_workdir.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace caselore;
using namespace caselore::testing;

namespace {

// A new employee with his Features row, as the employee setup makes one.
void addEmployee(Database &db, const QString &login, const QString &password, int level)
{
    // The two rows and the login are made in one transaction: if any step throws, t goes out of
    // scope uncommitted and all of them are undone together.
    Transaction t(db);
    const auto access = employeeAccess(db);
    // The Name is just the login in capitals. What goes into Password depends on the engine:
    // passwordField gives a hash on the file engine and an empty value on the server, which keeps
    // the password itself.
    db.execute(QStringLiteral("INSERT INTO Employees (Name, Login, Password, Level) VALUES (?, ?, ?, ?)"),
               {login.toUpper(), login, access->passwordField(password), level});
    db.execute(QStringLiteral("INSERT INTO Features (Login, StartupScreen) VALUES (?, 'Log')"), {login});
    access->createLogin(login, password, level);
    t.commit();
}

// The options of `login`'s own connection, as the login window opens it.
OpenOptions own(Database &any, const TestWorkDir &wd, const QString &login, const QString &password)
{
    // Starts from the working directory's options, so host, port and database stay the same and
    // only the account is swapped.
    OpenOptions o = wd.options();
    // The server is asked for the role name, so `any` must already be connected to the PostgreSQL
    // engine. The role is not simply the login; it carries a prefix and ends in a dot and the
    // login.
    o.server.user = any.scalar(QStringLiteral("SELECT caselore_login_role(?)"), {login}).toString();
    o.server.password = password;
    return o;
}

// What one psql run left behind. The callers check both code and err, because a non-zero code
// alone would not tell a denied permission from a failed connection or a mistyped statement. The
// member order matters to the braced return in psql().
struct Psql {
    int code = -1;
    QString out;
    QString err;
};

// psql as the employee would run it, with his credentials (the password in psql's own
// environment variable, as a user may set it).
Psql psql(const ServerConnection &server, const QString &role, const QString &password, const QString &sql)
{
    // The inherited environment is kept so that psql still finds its path and libraries; only the
    // five PG variables are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGHOST"), server.host);
    env.insert(QStringLiteral("PGPORT"), server.port);
    env.insert(QStringLiteral("PGDATABASE"), server.database);
    env.insert(QStringLiteral("PGUSER"), role);
    env.insert(QStringLiteral("PGPASSWORD"), password);
    QProcess p;
    p.setProcessEnvironment(env);
    // -X skips the user's psqlrc and -At prints bare values, so a single result arrives as just
    // "0", ready to compare. The arguments go as a list without a shell, so the quotes inside the
    // SQL need no escaping.
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-At"), QStringLiteral("-v"),
                                     QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql});
    // Waits a minute at most, so a psql that hangs does not hold up the test for ever.
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(p.readAllStandardError()).trimmed()};
}

// A listener on 127.0.0.1 that plays a server without TLS just far enough to see how
// a client starts: it answers a TLS request with "no" and notes every first packet.
class PlainTextServer {
public:
    // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then
    // reads back which. Tests running side by side therefore never compete for a fixed port.
    PlainTextServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The short-circuit keeps the calls in the order they need: bind, then listen, then
        // getsockname, each only after the one before succeeded. size goes in as the buffer's
        // length and getsockname may rewrite it.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            qFatal("no listening socket on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        // Started last, when the socket is listening and the port is known. Since this is the
        // constructor's body, the mutex and the list that serve() uses exist already, although
        // they are declared after the thread.
        m_thread = std::thread([this] { serve(); });
    }
    ~PlainTextServer()
    {
        // The order matters: the flag is set first so that the loop does not go round again, then
        // the shutdown wakes a blocked accept4, and join waits until serve() has returned. A
        // std::thread destroyed while still joinable would end the program.
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    QString port() const { return QString::number(m_port); }
    // "tls" for a TLS request, "plain" for a start-up message in the clear.
    QStringList seen() const
    {
        // serve() appends from its own thread, so the list is copied under the lock and the caller
        // gets a snapshot.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    // Runs on m_thread and handles one client at a time: the outer loop takes connections, the
    // inner one reads packets from the same connection until the client closes it or sends
    // something other than an encryption request.
    void serve()
    {
        while (!m_stop) {
            // Blocks until a client comes. A negative result is also how the thread ends, when the
            // destructor shuts the socket down.
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            for (;;) {
                // Eight bytes are enough to tell the packets apart: a four-byte length, then a
                // four-byte code. MSG_WAITALL waits for all eight, and a shorter read means that
                // the client has gone.
                unsigned char head[8];
                if (::recv(client, head, sizeof head, MSG_WAITALL) != sizeof head)
                    break;
                // The code comes in network byte order: 04 D2 16 2F gives 0x04D2162F, which is
                // 80877103. Each byte is widened to quint32 before the shift, as a plain int would
                // overflow with a first byte of 128 or more.
                const quint32 code = quint32(head[4]) << 24 | quint32(head[5]) << 16 | quint32(head[6]) << 8 | head[7];
                // Taken only after the blocking read and released at the end of each round, so
                // seen() never waits for a silent client.
                std::lock_guard<std::mutex> lock(m_mutex);
                if (code == 80877103) { // the TLS request
                    // Noted before the answer goes out. The client can only fail after it has read
                    // the answer, so by the time a test sees the error the entry is in the list.
                    m_seen << QStringLiteral("tls");
                    const char no = 'N';
                    if (::send(client, &no, 1, MSG_NOSIGNAL) != 1)
                        break;
                    // After a "no" the client may hang up or carry on in the clear on the same
                    // connection, so the next packet is read here. One that falls back would leave
                    // "tls" followed by "plain".
                    continue;
                }
                // Answered but not noted, so the lists that the test compares are the same whether
                // or not the client library asks for GSS first.
                if (code == 80877104) { // a GSS request: no either
                    const char no = 'N';
                    if (::send(client, &no, 1, MSG_NOSIGNAL) != 1)
                        break;
                    continue;
                }
                // Any other code is taken as a start-up message. Nothing more is read or answered;
                // closing the connection makes the client's attempt fail.
                m_seen << QStringLiteral("plain");
                break;
            }
            ::close(client);
        }
    }

    int m_socket = -1;
    quint16 m_port = 0;
    // Atomic because the destructor sets it on one thread while serve() reads it on another.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    // Mutable so that seen(), which is const, can lock it.
    mutable std::mutex m_mutex;
    QStringList m_seen;
};

const QString ZeroPassword = QStringLiteral("zero-pw");
const QString ManagerPassword = QStringLiteral("mgr-pw");

} // namespace

// initTestCase_data supplies global rows, so Qt runs each slot once per engine, multiplied by the
// slot's own data rows where it has a _data function. init() runs before every one of those and
// selects the engine. Tests of the server's checks skip themselves on the file engine.
class ServerAccessTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void employeeAdministrationThroughTheSeam();
    void refusalsAreCountedTogetherAndEndedOnlyByTheirLogin();
    void lowLevelEmployeeCanDoNoMoreAtTheServer_data();
    void lowLevelEmployeeCanDoNoMoreAtTheServer();
    void lowLevelEmployeeWithPsql();
    void ownFeaturesRowIsCheckedWhenMadeOrRemoved();
    void topLevelEmployeeDoesWhatHisLevelAllows();
    void preLoginRoleReadsAndWritesOnlyItsQueries();
    void levelZeroMayNotAdministerRoles();
    void missingArchiveIsLeftToTheAdministrator();
    void tcpHostGoesOnlyOverTlsUnlessDisabled_data();
    void tcpHostGoesOnlyOverTlsUnlessDisabled();
};

// The server's own checks: the file engine has none (anyone who can write the folder
// can change the file).
#define REQUIRE_SERVER()                                                                                             \
    do {                                                                                                             \
        if (currentEngine() != Engine::PostgreSQL)                                                                   \
            QSKIP("the file engine enforces nothing: anyone who can write the folder can change the file");         \
        if (QStandardPaths::findExecutable(QStringLiteral("psql")).isEmpty())                                        \
            QSKIP("no psql");                                                                                        \
    } while (false)

// Takes one employee through creation, rename, password change and removal with the same calls on
// both engines; only what passwordField returns and how roles behave is checked per engine. The
// steps build on each other, so their order matters.
void ServerAccessTest::employeeAdministrationThroughTheSeam()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto admin = wd.open();
    addEmployee(*admin, QStringLiteral("newbie"), QStringLiteral("first"), 2);
    // The login matches in any letter case, the password only exactly: "NEWBIE" gets in, "First"
    // does not.
    QVERIFY(signsIn(*admin, QStringLiteral("NEWBIE"), QStringLiteral("first")));
    QVERIFY(!signsIn(*admin, QStringLiteral("newbie"), QStringLiteral("First")));
    const auto access = employeeAccess(*admin);
    if (admin->serverConnection()) {
        QVERIFY(access->passwordField(QStringLiteral("first")).isEmpty()); // the server keeps it
        // addEmployee made this login already, so a second one is a duplicate; the next line shows
        // that a password for an unknown employee is an error and does not create one.
        QCOMPARE(errorOf([&] { access->createLogin(QStringLiteral("newbie"), QStringLiteral("x"), 2); }), err::DuplicateKey);
        QCOMPARE(errorOf([&] { access->setPassword(QStringLiteral("nobody"), QStringLiteral("x")); }), err::NoCurrentRecord);
        // An employee from before the roles: nothing to drop or rename, a password makes his role.
        admin->execute(QStringLiteral("INSERT INTO Employees (Name, Login, Level) VALUES ('Old Timer', 'oldtimer', 1)"));
        // Neither call may throw although no role exists: an exception here would fail the test.
        // Employees from before the roles can thus be removed or renamed like the others.
        access->dropLogin(QStringLiteral("oldtimer"));
        access->renameLogin(QStringLiteral("oldtimer"), QStringLiteral("oldtimer"));
        QVERIFY(!signsIn(*admin, QStringLiteral("oldtimer"), QStringLiteral("p")));
        access->setPassword(QStringLiteral("oldtimer"), QStringLiteral("p"));
        QVERIFY(signsIn(*admin, QStringLiteral("oldtimer"), QStringLiteral("p")));
    } else {
        QVERIFY(isPasswordHash(access->passwordField(QStringLiteral("first"))));
    }
    // The levels in this file go from 0 to 9, and 10 is refused on both engines, leaving the
    // employee as he was for the steps that follow.
    QCOMPARE(errorOf([&] { access->setLevel(QStringLiteral("newbie"), 10); }), err::ValueTooLarge);

    // A rename keeps the password; a new password replaces the old one.
    {
        // The login is stored in Employees and in Features, and both are updated by the caller;
        // renameLogin takes care of the login itself. One transaction keeps the three in step.
        Transaction t(*admin);
        admin->execute(QStringLiteral("UPDATE Employees SET Login = 'renamed' WHERE Login = 'newbie'"));
        admin->execute(QStringLiteral("UPDATE Features SET Login = 'renamed' WHERE Login = 'newbie'"));
        access->renameLogin(QStringLiteral("newbie"), QStringLiteral("renamed"));
        t.commit();
    }
    QVERIFY(signsIn(*admin, QStringLiteral("renamed"), QStringLiteral("first")));
    setEmployeePassword(*admin, QStringLiteral("renamed"), QStringLiteral("second"));
    QVERIFY(signsIn(*admin, QStringLiteral("renamed"), QStringLiteral("second")));
    QVERIFY(!signsIn(*admin, QStringLiteral("renamed"), QStringLiteral("first")));

    // A rolled-back removal keeps the login; a committed one ends it.
    {
        // There is no commit, so the closing brace rolls back. The sign-in after it shows that
        // dropLogin takes part in the transaction as the DELETE does.
        Transaction t(*admin);
        admin->execute(QStringLiteral("DELETE FROM Employees WHERE Login = 'renamed'"));
        access->dropLogin(QStringLiteral("renamed"));
    }
    QVERIFY(signsIn(*admin, QStringLiteral("renamed"), QStringLiteral("second")));
    {
        Transaction t(*admin);
        admin->execute(QStringLiteral("DELETE FROM Employees WHERE Login = 'renamed'"));
        access->dropLogin(QStringLiteral("renamed"));
        t.commit();
    }
    QVERIFY(!signsIn(*admin, QStringLiteral("renamed"), QStringLiteral("second")));
}

// The count lives in the database and not in a guard, so two connections share it. refused() adds
// a refusal and returns the new state; refusals() only reads it.
void ServerAccessTest::refusalsAreCountedTogetherAndEndedOnlyByTheirLogin()
{
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto one = wd.open();
    auto other = wd.open(); // another workstation
    const auto here = loginGuard(*one);
    const auto there = loginGuard(*other);
    // The rows are run in order and build on each other. jsmith is refused by here, there and
    // there again, so his count goes 1, 2, 3 and his pause 1, 2 and 4 times FirstLoginPauseMs,
    // while bchen and nobody in between each begin at 1.
    const struct {
        LoginGuard &guard;
        const char *login;
        int inARow;
        qint64 waitMs;
    } steps[] = {
        {*here, "jsmith", 1, FirstLoginPauseMs},
        {*there, "JSMITH", 2, 2 * FirstLoginPauseMs}, // one name in any letter case, on any workstation
        {*here, "bchen", 1, FirstLoginPauseMs},       // another name counts apart
        {*there, "jsmith", 3, 4 * FirstLoginPauseMs},
        {*here, "nobody", 1, FirstLoginPauseMs}, // an unknown name counts as a known one
    };
    for (const auto &step : steps) {
        const LoginRefusals r = step.guard.refused(QString::fromLatin1(step.login));
        QCOMPARE(r.inARow, step.inARow);
        QCOMPARE(r.waitMs, step.waitMs);
    }
    const LoginRefusals seen = there->refusals(QStringLiteral("JSmith"));
    QCOMPARE(seen.inARow, 3);
    // This is the time left and not the full pause: some of it has passed since the last refusal,
    // so only a range can be checked.
    QVERIFY(seen.waitMs > 0 && seen.waitMs <= 4 * FirstLoginPauseMs);
    QVERIFY(seen.mark != here->refusals(QStringLiteral("bchen")).mark);
    // Three refusals are counted already; these make 23 and the one after them 24. Doubling that
    // often would be an absurd wait, so the pause has to stop at MaxLoginPauseMs.
    for (int i = 0; i < 20; ++i)
        here->refused(QStringLiteral("jsmith"));
    QCOMPARE(here->refused(QStringLiteral("jsmith")).waitMs, qint64(MaxLoginPauseMs));

    if (one->serverConnection()) {
        // Neither the pre-login role nor another employee can end jsmith's count, by
        // the functions or by the table; his own connection can.
        setEmployeePassword(*one, QStringLiteral("jsmith"), QStringLiteral("js-pw"));
        setEmployeePassword(*one, QStringLiteral("bchen"), QStringLiteral("bc-pw"));
        // The pre-login role is named after the database: one called demo would have
        // demo_prelogin. The test then gives it a password of its own choosing so that psql can
        // connect as it.
        const QString prelogin = one->scalar(QStringLiteral("SELECT current_database() || '_prelogin'")).toString();
        one->serverConnection()->exec(QStringLiteral("ALTER ROLE \"%1\" PASSWORD 'pre-pw'").arg(prelogin));
        const QString bchen = one->scalar(QStringLiteral("SELECT caselore_login_role('bchen')")).toString();
        const ServerConnection &server = *wd.server();
        // Each of the two roles tries all four statements. The table is closed to them even for
        // reading; the functions further down are their only way to it.
        for (const auto &[role, password] : {std::pair{prelogin, QStringLiteral("pre-pw")}, std::pair{bchen, QStringLiteral("bc-pw")}}) {
            for (const char *sql : {"DELETE FROM infomatn.caselore_refusals", "UPDATE infomatn.caselore_refusals SET refusals = 0",
                                    "SELECT * FROM infomatn.caselore_refusals",
                                    "INSERT INTO infomatn.caselore_refusals VALUES ('jsmith', 0, 0)"}) {
                const Psql r = psql(server, role, password, QString::fromLatin1(sql));
                QVERIFY2(r.code != 0 && r.err.contains(QStringLiteral("permission denied")), sql);
            }
            // The call succeeds but must change nothing, since neither role is jsmith's. The proof
            // is the count checked after the loop.
            const Psql r = psql(server, role, password, QStringLiteral("SELECT infomatn.caselore_login_accepted('jsmith')"));
            QVERIFY2(r.code == 0, qPrintable(r.err));
            // what any account may do: count a refusal, and see the count
            const Psql counted =
                psql(server, role, password, QStringLiteral("SELECT refusals FROM infomatn.caselore_login_refused('jsmith')"));
            // psql prints the count including the refusal it has just added, and the
            // administrator's connection must read the same number.
            QCOMPARE(counted.out, QString::number(here->refusals(QStringLiteral("jsmith")).inARow));
        }
        // Had either role ended the count, it would have begun again at 1 and stood far below 20
        // here.
        QVERIFY(here->refusals(QStringLiteral("jsmith")).inARow > 20);
        Database jsmith(wd.database(), own(*one, wd, QStringLiteral("jsmith"), QStringLiteral("js-pw")));
        loginGuard(jsmith)->accepted(QStringLiteral("bchen")); // not his: nothing happens
        // Still the single refusal from the steps above.
        QCOMPARE(here->refusals(QStringLiteral("bchen")).inARow, 1);
        loginGuard(jsmith)->accepted(QStringLiteral("JSMITH"));
    } else {
        // The file engine does not ask whose connection it is, so the other workstation's guard
        // can end the count directly.
        there->accepted(QStringLiteral("JSMITH"));
    }
    QCOMPARE(here->refusals(QStringLiteral("jsmith")).inARow, 0);
    QCOMPARE(here->refusals(QStringLiteral("jsmith")).waitMs, qint64(0));
    // A count that was ended leaves no trace: the next refusal costs the first, shortest pause
    // again and not the longest one.
    QCOMPARE(here->refused(QStringLiteral("jsmith")).waitMs, qint64(FirstLoginPauseMs));
    QCOMPARE(here->refusals(QStringLiteral("bchen")).inARow, 1);
}

// Each row is one statement, run by a level 0 employee on his own connection, with the error
// number it must give; 0 means that it must succeed. The statements use the program's own SQL,
// with bracketed names, which psql would not take.
void ServerAccessTest::lowLevelEmployeeCanDoNoMoreAtTheServer_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("error");
    // The server's "permission denied" reaches the program as err::ReadOnly; the psql test runs
    // this same statement and sees the server's own text.
    QTest::newRow("password data of the server") << "SELECT rolpassword FROM pg_authid" << err::ReadOnly;
    QTest::newRow("raise his own level") << "UPDATE Employees SET Level = 9 WHERE Login = 'zero'" << err::ReadOnly;
    QTest::newRow("raise another's level") << "UPDATE Employees SET Level = 9 WHERE Login = 'bchen'" << err::ReadOnly;
    QTest::newRow("add an employee")
        << "INSERT INTO Employees (Name, Login, Level) VALUES ('Evil', 'evil', 9)" << err::ReadOnly;
    QTest::newRow("remove an employee") << "DELETE FROM Employees WHERE Login = 'SA'" << err::ReadOnly;
    QTest::newRow("lower the levels") << "UPDATE level SET Employee = 0" << err::ReadOnly;
    QTest::newRow("empty the levels") << "DELETE FROM level" << err::ReadOnly;
    QTest::newRow("default features") << "UPDATE [Default Features] SET DoFuzzy = 1" << err::ReadOnly;
    QTest::newRow("start-up options") << "UPDATE PreLogOptions SET RunOptimization = 1" << err::ReadOnly;
    QTest::newRow("another's features") << "UPDATE Features SET DoFuzzy = 0 WHERE Login = 'jsmith'" << err::ReadOnly;
    // The WHERE clause picks his own row, which he may change in part; it is the new owner that
    // has to be refused.
    QTest::newRow("give his features away") << "UPDATE Features SET Login = 'jsmith' WHERE Login = 'zero'" << err::ReadOnly;
    QTest::newRow("a client") << "INSERT INTO Clients (Client_ID, Client_Name) VALUES ('X', 'x')" << err::ReadOnly;
    QTest::newRow("a location's contact") << "UPDATE Category SET Contact = 'me'" << err::ReadOnly;
    QTest::newRow("a shared keyword")
        << "INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES ('a', 'b', 'General')" << err::ReadOnly;
    QTest::newRow("another's keyword") << "DELETE FROM search WHERE auth_name = 'bchen'" << err::ReadOnly;
    QTest::newRow("a problem type") << "INSERT INTO [Problem Types] (keyword) VALUES ('new')" << err::ReadOnly;
    QTest::newRow("the catalogue") << "DELETE FROM caselore_fields" << err::ReadOnly;
    QTest::newRow("a table of his own") << "CREATE TABLE mine (x integer)" << err::ReadOnly;
    QTest::newRow("switch the checks off") << "ALTER TABLE employees DISABLE TRIGGER ALL" << err::ReadOnly;
    QTest::newRow("empty a table") << "TRUNCATE employees" << err::ReadOnly;
    // What the program lets him do he may.
    QTest::newRow("his own keyword")
        << "INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES ('a', 'b', 'zero')" << 0;
    QTest::newRow("a setting of level 0") << "UPDATE Features SET DoFuzzy = 1 WHERE Login = 'zero'" << 0;
    QTest::newRow("count an incident") << "UPDATE Category SET IncedentNumber = IncedentNumber + 1" << 0;
    QTest::newRow("log an incident") << "INSERT INTO log (Client_ID, Category, IncedentNumber) VALUES ('ACME', 'HQ', 1)" << 0;
}

void ServerAccessTest::lowLevelEmployeeCanDoNoMoreAtTheServer()
{
    // QSKIP returns from the function it stands in, so this comes first, before a working
    // directory is made for nothing.
    REQUIRE_SERVER();
    QFETCH(QString, sql);
    QFETCH(int, error);
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto admin = wd.open();
    addEmployee(*admin, QStringLiteral("zero"), ZeroPassword, 0);
    // Gives the "another's keyword" row something to hit: a check made row by row has nothing to
    // refuse when no row matches.
    admin->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES ('k', 'r', 'bchen')"));
    Database zero(wd.database(), own(*admin, wd, QStringLiteral("zero"), ZeroPassword));
    // session_user is the role that authenticated, so this proves that the statements below run as
    // zero and not by mistake as the administrator.
    QVERIFY(zero.scalar(QStringLiteral("SELECT session_user")).toString().endsWith(QStringLiteral(".zero")));
    // Nothing of a password is there to read.
    QCOMPARE(zero.scalar(QStringLiteral("SELECT count(*) FROM Employees WHERE Password <> ''")).toInt(), 0);
    QCOMPARE(errorOf([&] { zero.execute(sql); }), error);
}

// Repeats the main refusals without the program in between, to show that the server itself holds
// them and not the client code.
void ServerAccessTest::lowLevelEmployeeWithPsql()
{
    REQUIRE_SERVER();
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto admin = wd.open();
    addEmployee(*admin, QStringLiteral("zero"), ZeroPassword, 0);
    const QString role = admin->scalar(QStringLiteral("SELECT caselore_login_role('zero')")).toString();
    const ServerConnection &server = *wd.server();

    // psql sends the text as it stands, without the program's translation, so tables and functions
    // are named with their schema and do not depend on a search path.
    Psql r = psql(server, role, ZeroPassword, QStringLiteral("UPDATE infomatn.employees SET level = 9 WHERE login = 'bchen'"));
    QVERIFY2(r.code != 0 && r.err.contains(QStringLiteral("permission denied")), qPrintable(r.err));
    r = psql(server, role, ZeroPassword, QStringLiteral("UPDATE infomatn.employees SET level = 9 WHERE login = 'zero'"));
    QVERIFY2(r.code != 0 && r.err.contains(QStringLiteral("permission denied")), qPrintable(r.err));
    r = psql(server, role, ZeroPassword, QStringLiteral("SELECT rolpassword FROM pg_authid"));
    QVERIFY2(r.code != 0 && r.err.contains(QStringLiteral("permission denied")), qPrintable(r.err));
    // The second argument has the form of a verifier, so it is the missing right that stops the
    // call. Text that is no verifier fails for its form instead, as levelZeroMayNotAdministerRoles
    // shows.
    r = psql(server, role, ZeroPassword,
             QStringLiteral("SELECT infomatn.caselore_set_password('SA', 'SCRAM-SHA-256$4096:AAAA$AAAA:AAAA')"));
    QVERIFY2(r.code != 0 && r.err.contains(QStringLiteral("permission denied")), qPrintable(r.err));
    // His own connection is otherwise usable, and a wrong password is refused at the server.
    r = psql(server, role, ZeroPassword, QStringLiteral("SELECT level FROM infomatn.employees WHERE login = 'zero'"));
    QCOMPARE(r.out, QStringLiteral("0"));
    // SELECT 1 needs no rights at all, so only the password can be the reason for this failure.
    r = psql(server, role, QStringLiteral("guess"), QStringLiteral("SELECT 1"));
    QVERIFY2(r.code != 0 && r.err.contains(QStringLiteral("password authentication failed")), qPrintable(r.err));
    QCOMPARE(admin->scalar(QStringLiteral("SELECT Level FROM Employees WHERE Login = 'bchen'")).toInt(), 3);
}

void ServerAccessTest::ownFeaturesRowIsCheckedWhenMadeOrRemoved()
{
    REQUIRE_SERVER();
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto admin = wd.open();
    addEmployee(*admin, QStringLiteral("zero"), ZeroPassword, 0);
    // Puts three settings out of reach of level 0. Pictures is left alone and stays open to him,
    // which the save at the end of the test relies on.
    admin->execute(QStringLiteral("UPDATE level SET DoFuzzy = 5, StartupScreen = 5, Problem_Req = 5"));
    // A manager made the problem text required for him.
    admin->execute(QStringLiteral("UPDATE Features SET Problem_Req = 1 WHERE Login = 'zero'"));
    const QString role = admin->scalar(QStringLiteral("SELECT caselore_login_role('zero')")).toString();
    const ServerConnection &server = *wd.server();
    // True only for a denied permission. Any other failure gives false, which is why the checks on
    // !refused are followed by a look at the rows themselves.
    auto refused = [&](const QString &sql) {
        const Psql r = psql(server, role, ZeroPassword, sql);
        return r.code != 0 && r.err.contains(QStringLiteral("permission denied"));
    };
    // Counts through the administrator's connection, so the answer does not depend on what zero
    // may see.
    auto rowOf = [&](const QString &login) {
        return admin->scalar(QStringLiteral("SELECT count(*) FROM Features WHERE Login = ?"), {login}).toInt();
    };
    // Removing his row would drop the requirement: as much a change as an update.
    QVERIFY(refused(QStringLiteral("DELETE FROM infomatn.features WHERE login = 'zero'")));
    QCOMPARE(rowOf(QStringLiteral("zero")), 1);
    // With the requirement gone his row holds nothing that is kept from him, so now he may remove
    // it.
    admin->execute(QStringLiteral("UPDATE Features SET Problem_Req = 0 WHERE Login = 'zero'"));
    QVERIFY(!refused(QStringLiteral("DELETE FROM infomatn.features WHERE login = 'zero'")));
    QCOMPARE(rowOf(QStringLiteral("zero")), 0);

    // A new row of his own: only what he runs with without one, where his level says no.
    const struct {
        const char *columns;
        const char *values;
    } aboveHisLevel[] = {
        {"login, dofuzzy", "'zero', 1"},
        {"login, startupscreen", "'zero', 'Viewer'"},
        {"login, startupscreen, problem_req", "'zero', 'Log', 1"},
    };
    for (const auto &row : aboveHisLevel) {
        const QString sql = QStringLiteral("INSERT INTO infomatn.features (%1) VALUES (%2)")
                                .arg(QLatin1String(row.columns), QLatin1String(row.values));
        QVERIFY2(refused(sql), qPrintable(sql));
        QCOMPARE(rowOf(QStringLiteral("zero")), 0);
    }
    // Nor a row for anyone else.
    QVERIFY(refused(QStringLiteral("INSERT INTO infomatn.features (login, startupscreen) VALUES ('ghost', 'Log')")));
    QCOMPARE(rowOf(QStringLiteral("ghost")), 0);

    // The settings window's own first save at level 0 is what the server lets through:
    // the settings of his level as chosen, the others as he runs with them.
    Database mine(wd.database(), own(*admin, wd, QStringLiteral("zero"), ZeroPassword));
    // Loaded while he has no Features row, so running holds the values that apply without one. The
    // check on levels.DoFuzzy shows that the 5 set above has been read.
    Features running;
    FeatureLevels levels;
    LoadFeatures(wd.database(), QStringLiteral("zero"), running, levels);
    QCOMPARE(levels.DoFuzzy, 5);
    Features chosen = running; // the window offers only the settings of his level
    chosen.Pictures = 1;       // level 0
    SetupRules rules(mine, wd.database(), own(*admin, wd, QStringLiteral("zero"), ZeroPassword), QStringLiteral("zero"));
    // Returns nothing on success and the failure otherwise, so the message in the next line may
    // read it only after testing it.
    const auto failed = rules.saveFeatures(chosen, AllowedSettings::forLevel(levels, 0));
    QVERIFY2(!failed, failed ? qPrintable(failed->context()) : "");
    const auto saved = admin->query(QStringLiteral("SELECT Pictures, DoFuzzy, StartupScreen FROM Features WHERE Login = 'zero'"));
    // Must come before the values are read: QCOMPARE leaves the function when it fails, so
    // saved[0] is never touched without a row.
    QCOMPARE(saved.size(), size_t(1));
    QCOMPARE(saved[0][0].toInt(), 1);
    QCOMPARE(saved[0][1].toInt(), 0);
    QCOMPARE(saved[0][2].toString(), QStringLiteral("Log"));
}

void ServerAccessTest::topLevelEmployeeDoesWhatHisLevelAllows()
{
    REQUIRE_SERVER();
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto admin = wd.open();
    setEmployeePassword(*admin, QStringLiteral("manager"), ManagerPassword);
    // The statements on this connection are not wrapped in errorOf: one that is refused throws and
    // so fails the test.
    Database manager(wd.database(), own(*admin, wd, QStringLiteral("manager"), ManagerPassword));
    // Sets the bar that the level 7 employee has to pass further down when he adds a client.
    manager.execute(QStringLiteral("UPDATE level SET Category = 6"));
    manager.execute(QStringLiteral("UPDATE [Default Features] SET DoFuzzy = 1"));
    manager.execute(QStringLiteral("UPDATE PreLogOptions SET KeepLogHistory = 100"));
    manager.execute(QStringLiteral("INSERT INTO [Problem Types] (keyword) VALUES ('Cabling')"));
    manager.execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES ('a', 'b', 'General')"));
    manager.execute(QStringLiteral("UPDATE Category SET Contact = 'Desk'"));
    manager.execute(QStringLiteral("UPDATE Employees SET Level = 4 WHERE Login = 'bchen'"));
    // He sets up an employee through the seam, who then logs in as his own role.
    addEmployee(manager, QStringLiteral("hired"), QStringLiteral("hired-pw"), 1);
    QVERIFY(signsIn(*admin, QStringLiteral("hired"), QStringLiteral("hired-pw")));
    QCOMPARE(admin->scalar(QStringLiteral("SELECT Level FROM Employees WHERE Login = 'bchen'")).toInt(), 4);

    // Level 7 may set up clients (level 6 now) but not employees (level 9).
    setEmployeePassword(*admin, QStringLiteral("mgarcia"), QStringLiteral("mg-pw"));
    Database seven(wd.database(), own(*admin, wd, QStringLiteral("mgarcia"), QStringLiteral("mg-pw")));
    seven.execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES ('NEWCO', 'New Co')"));
    QCOMPARE(errorOf([&] { seven.execute(QStringLiteral("UPDATE Employees SET Level = 9 WHERE Login = 'mgarcia'")); }),
             err::ReadOnly);
    // The function is closed to him as well as the table, so going through the seam gains him
    // nothing.
    QCOMPARE(errorOf([&] { employeeAccess(seven)->createLogin(QStringLiteral("friend"), QStringLiteral("x"), 9); }),
             err::ReadOnly);
    // A setting above his level stays his to keep, not to change.
    manager.execute(QStringLiteral("UPDATE level SET DoFuzzy = 8"));
    // DoFuzzy now needs level 8 and he has 7. The update of Pictures after it, on the same row,
    // goes through, so the check is made per setting and not per row.
    QCOMPARE(errorOf([&] { seven.execute(QStringLiteral("UPDATE Features SET DoFuzzy = 0 WHERE Login = 'mgarcia'")); }),
             err::ReadOnly);
    seven.execute(QStringLiteral("UPDATE Features SET Pictures = 0 WHERE Login = 'mgarcia'"));
}

void ServerAccessTest::preLoginRoleReadsAndWritesOnlyItsQueries()
{
    REQUIRE_SERVER();
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto admin = wd.open();
    const QString role = admin->scalar(QStringLiteral("SELECT current_database() || '_prelogin'")).toString();
    admin->serverConnection()->exec(QStringLiteral("ALTER ROLE \"%1\" PASSWORD 'pre-pw'").arg(role));
    // Everything but the account comes from the working directory, so the only difference from the
    // administrator's connection is the role's rights.
    OpenOptions pre = wd.options();
    pre.server.user = role;
    pre.server.password = QStringLiteral("pre-pw");
    Database before(wd.database(), pre);
    // What the login window and a NO LOGIN user read.
    QVERIFY(before.scalar(QStringLiteral("SELECT count(*) FROM Employees")).toInt() >= 5);
    QVERIFY(before.scalar(QStringLiteral("SELECT count(*) FROM solutions")).toInt() > 0);
    QVERIFY(before.scalar(QStringLiteral("SELECT OpenIncedents FROM PreLogOptions")).toInt() > 0);
    // A NO LOGIN search's stored query.
    before.createQueryDef(QStringLiteral("FSnolog")).setSql(QStringLiteral("SELECT 1"));
    // Run with query() because the last statement is a SELECT that calls a function. It tries to
    // create a login, which must be refused like the direct changes to the tables.
    for (const char *sql : {"UPDATE Employees SET Level = 9", "INSERT INTO Clients (Client_ID, Client_Name) VALUES ('X', 'x')",
                            "INSERT INTO log (Client_ID) VALUES ('ACME')", "DELETE FROM solutions",
                            "UPDATE Features SET DoFuzzy = 1", "UPDATE Category SET IncedentNumber = 0",
                            "SELECT caselore_create_login('x', NULL)"})
        QVERIFY2(errorOf([&] { before.query(QString::fromLatin1(sql)); }) == err::ReadOnly, sql);
}

void ServerAccessTest::levelZeroMayNotAdministerRoles()
{
    REQUIRE_SERVER();
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto admin = wd.open();
    addEmployee(*admin, QStringLiteral("zero"), ZeroPassword, 0);
    Database zero(wd.database(), own(*admin, wd, QStringLiteral("zero"), ZeroPassword));
    // Bound to zero's connection, so every call below is judged by his rights and not by the
    // administrator's.
    const auto access = employeeAccess(zero);
    QCOMPARE(errorOf([&] { access->createLogin(QStringLiteral("evil"), QStringLiteral("x"), 9); }), err::ReadOnly);
    QCOMPARE(errorOf([&] { access->setPassword(QStringLiteral("SA"), QStringLiteral("taken")); }), err::ReadOnly);
    QCOMPARE(errorOf([&] { access->dropLogin(QStringLiteral("SA")); }), err::ReadOnly);
    QCOMPARE(errorOf([&] { access->renameLogin(QStringLiteral("SA"), QStringLiteral("evil")); }), err::ReadOnly);
    // His own login, but the level is not his to set, unlike the password further down.
    QCOMPARE(errorOf([&] { access->setLevel(QStringLiteral("zero"), 9); }), err::ReadOnly);
    // Only a verifier reaches the server, never a password as typed.
    QCOMPARE(errorOf([&] { admin->query(QStringLiteral("SELECT caselore_set_password('zero', 'plain')")); }),
             err::SyntaxError);
    // His own password is his to change.
    access->setPassword(QStringLiteral("zero"), QStringLiteral("changed"));
    QVERIFY(signsIn(*admin, QStringLiteral("zero"), QStringLiteral("changed")));
    // The refused setPassword on SA left the old password in force.
    QVERIFY(signsIn(*admin, QStringLiteral("SA"), TestWorkDir::saPassword()));
}

void ServerAccessTest::missingArchiveIsLeftToTheAdministrator()
{
    REQUIRE_SERVER();
    TestWorkDir wd(TestWorkDir::Content::Demo);
    auto admin = wd.open();
    // On the server the archive is a schema of its own, so dropping it with its tables gives the
    // state in which it is missing.
    if (wd.archiveExists())
        admin->serverConnection()->exec(QStringLiteral("DROP SCHEMA oldinfo CASCADE"));
    setEmployeePassword(*admin, QStringLiteral("manager"), ManagerPassword);
    const QString role = admin->scalar(QStringLiteral("SELECT caselore_login_role('manager')")).toString();
    // Every connection the program opens is his own, as after his login.
    workdir::connectAs(wd.path(), role, ManagerPassword);
    // engineOptions now returns the manager's account, because connectAs was called for this path
    // just before. The order of the two matters.
    Database manager(wd.database(), workdir::engineOptions(wd.path()));
    const QString told = QStringLiteral("the archive is missing on the server, and only the administrative account "
                                        "makes it: run caselore-admin maintain %1 once")
                             .arg(QFileInfo(wd.database()).absolutePath());
    // Caught by hand because both the number and the wording are checked, while errorOf gives only
    // the number.
    try {
        makeMissingArchive(wd.path());
        QFAIL("a workstation's account made the archive");
    } catch (const EngineError &e) {
        QCOMPARE(e.number(), err::NeedsAdministrator);
        QCOMPARE(describeFailure(e), told);
    }
    // A move into it stops before anything is deleted, and says why.
    const ArchiveMoveResult moved = moveToArchive(
        manager, wd.path(), {{"Saving", "INSERT INTO oldclients IN 'OLDINFO.MDB' SELECT * FROM Clients WHERE Client_ID = ?", "copied"}},
        {{"Deleting", "DELETE FROM Clients WHERE Client_ID = ?", "deleted"}}, {QStringLiteral("ACME")});
    // The copy into the archive comes before the delete, so a failure there ends the move with the
    // client still in place, as the count of 1 below confirms.
    QCOMPARE(moved.outcome, ArchiveMoveResult::Outcome::ArchiveFailed);
    QVERIFY(moved.error);
    QCOMPARE(describeFailure(*moved.error), told);
    QCOMPARE(admin->scalar(QStringLiteral("SELECT count(*) FROM Clients WHERE Client_ID = 'ACME'")).toInt(), 1);
    // Ends the manager's turn for this path: the connections opened from here on are the
    // administrator's again, and makeMissingArchive below needs that.
    workdir::connectAs(wd.path(), QString());
    // Neither the direct call nor the failed move has left a half-made archive behind.
    QVERIFY(!wd.archiveExists());
    // The administrative account makes it, and the move then goes through.
    makeMissingArchive(wd.path());
    QVERIFY(wd.archiveExists());
    // The same move on the same connection as before. Only the archive's existence has changed, so
    // that alone decided the outcome.
    const ArchiveMoveResult again = moveToArchive(
        manager, wd.path(), {{"Saving", "INSERT INTO oldclients IN 'OLDINFO.MDB' SELECT * FROM Clients WHERE Client_ID = ?", "copied"}},
        {{"Deleting", "DELETE FROM Clients WHERE Client_ID = ?", "deleted"}}, {QStringLiteral("ACME")});
    QVERIFY2(again.outcome == ArchiveMoveResult::Outcome::Deleted, again.error ? qPrintable(describeFailure(*again.error)) : "");
    QCOMPARE(openArchive(wd.path())->scalar(QStringLiteral("SELECT count(*) FROM oldclients WHERE Client_ID = 'ACME'")).toInt(), 1);
}

void ServerAccessTest::tcpHostGoesOnlyOverTlsUnlessDisabled_data()
{
    // The expected list is complete and in order: "tls" alone means that the client gave up after
    // the "no", and an empty list means that the mode was refused before a single packet was sent.
    // Every row ends in an error, as the listener never completes a login.
    QTest::addColumn<QString>("sslMode");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("seen");
    QTest::newRow("no SslMode: TLS or nothing") << "" << err::DiskOrNetwork << QStringList{"tls"};
    QTest::newRow("require") << "require" << err::DiskOrNetwork << QStringList{"tls"};
    QTest::newRow("prefer would fall back: refused") << "prefer" << err::SystemDatabase << QStringList{};
    QTest::newRow("allow would fall back: refused") << "allow" << err::SystemDatabase << QStringList{};
    QTest::newRow("disable, written out: plain text") << "disable" << err::DiskOrNetwork << QStringList{"plain"};
}

void ServerAccessTest::tcpHostGoesOnlyOverTlsUnlessDisabled()
{
    // The engine under test is named in the INI file written below, so the engine row plays no
    // part; one of them is picked just to run this once.
    if (currentEngine() != Engine::SQLite)
        QSKIP("needs no server: one row is enough");
    QFETCH(QString, sslMode);
    QFETCH(int, error);
    QFETCH(QStringList, seen);
    PlainTextServer listener;
    QTemporaryDir dir;
    {
        // The inner scope matters: QSettings writes its changes out when it is destroyed, and
        // engineOptions has to find them in the file.
        QSettings ini(QDir(dir.path()).filePath(QStringLiteral("CASELORE.INI")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Engine/Name"), QStringLiteral("PostgreSQL"));
        ini.setValue(QStringLiteral("PostgreSQL/Host"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("PostgreSQL/Port"), listener.port());
        ini.setValue(QStringLiteral("PostgreSQL/Database"), QStringLiteral("caselore"));
        ini.setValue(QStringLiteral("PostgreSQL/User"), QStringLiteral("someone"));
        // With no mode given the key is left out altogether, so the row tests the default and not
        // an empty value.
        if (!sslMode.isEmpty())
            ini.setValue(QStringLiteral("PostgreSQL/SslMode"), sslMode);
    }
    OpenOptions options = workdir::engineOptions(dir.path());
    // Names a file that does not exist. The listener turns TLS down before any certificate is
    // exchanged, so the outcome does not hang on one.
    options.server.sslRootCert = QDir(dir.path()).filePath(QStringLiteral("no-such-root.crt"));
    // A temporary that is opened and gone within the lambda, so the attempt is over before the
    // listener's list is read.
    QCOMPARE(errorOf([&] { Database(workdir::databaseFile(dir.path()), options); }), error);
    QCOMPARE(listener.seen(), seen);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included after it.
QTEST_MAIN(ServerAccessTest)
#include "tst_server_access.moc"
