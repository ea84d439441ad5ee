// The mail checker: the flag file found within a tick, deleted before the question,
// an empty file left alone, suspension by the mail windows, the desktop notice, and
// two workstations (two processes) on one folder, or on one server with no folder
// shared.

#include "data/workdir.h"
#include "engine_fixture.h"
#include "messaging/email_checker.h"
#include "messaging/mail_rules.h"
#include "session_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace caselore;
using namespace caselore::testing;

namespace {

const QString John = QStringLiteral("John Smith");
const QString Maria = QStringLiteral("Maria Garcia");
const QString Question = QStringLiteral("YOU HAVE MAIL\rWOULD YOU LIKE TO VIEW");

// John's workstation, with his checker loaded.
struct Workstation {
    Workstation()
    {
        f.attach();
        f.login(QStringLiteral("jsmith"));
        checker = EmailChecker::load(*f.session);
        checker->setProgramActive([] { return true; });
    }
    ~Workstation()
    {
        EmailChecker::unloadChecker();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString flag() const { return mailFlagPath(f.dir.path(), John); }

    SessionFixture f;
    EmailChecker *checker = nullptr;
};

// Another workstation sends John a message through `workDir`, as its own process.
void sendFromAnotherWorkstation(const QString &workDir, const QString &subject)
{
    QProcess worker;
    worker.start(helperProgram(QStringLiteral("mail_worker")),
        {QStringLiteral("send"), workDir, Maria, subject, QStringLiteral("Call ACME back"), John});
    QVERIFY(worker.waitForFinished(30000));
    QVERIFY2(worker.exitCode() == 0, worker.readAllStandardError().constData());
}

// Keeps a file from being deleted while it lives: the immutable flag as root (who may
// delete in any folder), else the folder made read-only.
class Undeletable {
public:
    explicit Undeletable(const QString &file) : m_file(file), m_folder(QFileInfo(file).absolutePath())
    {
        if (::geteuid() == 0)
            m_ok = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_file}) == 0;
        else
            m_ok = QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    ~Undeletable() { lift(); }
    bool ok() const { return m_ok; }
    void lift()
    {
        if (!m_ok)
            return;
        m_ok = false;
        if (::geteuid() == 0)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_file});
        else
            QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private:
    QString m_file;
    QString m_folder;
    bool m_ok = false;
};

int questionsAsked(const ScriptedPrompter &prompter)
{
    return int(prompter.texts().count(Question));
}

} // namespace

class EmailCheckerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }

    void loadingAndUnloadingSetTheOpenFlag();
    void tickWithoutFlagAsksNothing();
    void emptyFlagFileIsLeftAlone();
    void flagIsDeletedBeforeTheQuestion_data();
    void flagIsDeletedBeforeTheQuestion();
    void anotherWorkstationsMessageIsFoundWithinOneTick();
    void serverSignalReachesAWorkstationWithoutASharedFolder();
    void flagThatCannotBeDeletedIsToldOfOnce();
    void suspendedCheckerLeavesTheFlagUntilResumed();
    void desktopNoticeOnlyWhileTheProgramIsNotActive();
};

void EmailCheckerTest::loadingAndUnloadingSetTheOpenFlag()
{
    SessionFixture f;
    f.attach();
    f.login(QStringLiteral("jsmith"));
    QVERIFY(!EmailChecker::loaded());
    // Switching the check off loads the checker, hidden, as it was not loaded.
    EmailChecker::suspend(*f.session);
    EmailChecker *checker = EmailChecker::loaded();
    QVERIFY(checker);
    QVERIFY(!checker->isVisible());
    QCOMPARE(f.session->EmailCheckerOpen, qint16(1));
    QVERIFY(!checker->checkMail()->isActive());
    EmailChecker::resume(*f.session);
    QVERIFY(checker->checkMail()->isActive());
    QCOMPARE(checker->checkMail()->interval(), 5000);
    QCOMPARE(checker->windowTitle(), QStringLiteral("EmailChecker"));
    QCOMPARE(checker->listening(), f.dir.engine() == Engine::PostgreSQL);

    QSignalSpy unloading(checker, &EmailChecker::unloading);
    EmailChecker::unloadChecker();
    QCOMPARE(unloading.count(), 1);
    QCOMPARE(f.session->EmailCheckerOpen, qint16(0));
    QVERIFY(!EmailChecker::loaded());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void EmailCheckerTest::tickWithoutFlagAsksNothing()
{
    Workstation w;
    w.checker->CheckMail_Timer();
    QVERIFY(w.f.prompter.shown.isEmpty());
}

void EmailCheckerTest::emptyFlagFileIsLeftAlone()
{
    Workstation w;
    QFile file(w.flag());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    w.checker->CheckMail_Timer();
    QVERIFY(w.f.prompter.shown.isEmpty());
    QVERIFY(QFile::exists(w.flag()));
}

void EmailCheckerTest::flagIsDeletedBeforeTheQuestion_data()
{
    QTest::addColumn<bool>("view");
    QTest::addColumn<bool>("listOpen");
    QTest::newRow("yes opens the mail list") << true << false;
    QTest::newRow("no with the list closed leaves it closed") << false << false;
    QTest::newRow("no with the list open reads it again") << false << true;
}

void EmailCheckerTest::flagIsDeletedBeforeTheQuestion()
{
    QFETCH(bool, view);
    QFETCH(bool, listOpen);
    Workstation w;
    w.f.session->EmailOpen = listOpen ? 1 : 0;
    // The fake mail list marks itself open, as the real one does when it loads.
    w.f.session->windows().registerWindow(WindowId::Email, [&] {
        w.f.opened << WindowId::Email;
        w.f.session->EmailOpen = 1;
    });
    QSignalSpy reread(w.checker, &EmailChecker::mailListWanted);
    CreateMailFlag(w.f.dir.path(), John);
    bool flagGoneWhileAsked = false;
    int ticksWhileAsked = 0;
    w.f.prompter.whileShown = [&] {
        flagGoneWhileAsked = !QFile::exists(w.flag());
        // A tick while the question is open finds a new flag but asks nothing more.
        CreateMailFlag(w.f.dir.path(), John);
        w.checker->CheckMail_Timer();
        ++ticksWhileAsked;
    };
    w.f.prompter.answer(view ? Prompter::Answer::Yes : Prompter::Answer::No);
    w.checker->CheckMail_Timer();
    w.f.prompter.whileShown = {};
    QCOMPARE(w.f.prompter.shown.size(), 1);
    QCOMPARE(w.f.prompter.lastText(), Question);
    QCOMPARE(w.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QCOMPARE(w.f.prompter.shown[0].buttons, Prompter::Buttons::YesNo);
    QVERIFY(flagGoneWhileAsked);
    QCOMPARE(ticksWhileAsked, 1);
    QCOMPARE(w.f.opened.contains(WindowId::Email), view);
    QCOMPARE(reread.count(), view || listOpen ? 1 : 0);
    // The flag raised while asking is there for the next tick, which asks again.
    QVERIFY(QFile::exists(w.flag()));
    w.checker->CheckMail_Timer();
    QCOMPARE(questionsAsked(w.f.prompter), 2);
}

void EmailCheckerTest::flagThatCannotBeDeletedIsToldOfOnce()
{
    Workstation w;
    CreateMailFlag(w.f.dir.path(), John);
    {
        Undeletable stuck(w.flag());
        if (!stuck.ok())
            QSKIP("this file system cannot keep a file from being deleted");
        for (int tick = 0; tick < 3; ++tick)
            w.checker->CheckMail_Timer();
        // The error and the question once, not on every tick.
        QCOMPARE(w.f.prompter.shown.size(), 2);
        QVERIFY2(w.f.prompter.shown[0].text.contains(QStringLiteral("EmailChecker_CheckMail_Timer")),
            qPrintable(w.f.prompter.shown[0].text));
        QCOMPARE(w.f.prompter.lastText(), Question);
    }
    // Gone, then written anew by a sender and stuck again: told of once more.
    QVERIFY(QFile::remove(w.flag()));
    w.checker->CheckMail_Timer();
    QCOMPARE(questionsAsked(w.f.prompter), 1);
    CreateMailFlag(w.f.dir.path(), John);
    Undeletable stuckAgain(w.flag());
    QVERIFY(stuckAgain.ok());
    w.checker->CheckMail_Timer();
    w.checker->CheckMail_Timer();
    QCOMPARE(questionsAsked(w.f.prompter), 2);
}

void EmailCheckerTest::anotherWorkstationsMessageIsFoundWithinOneTick()
{
    Workstation w;
    QSignalSpy reread(w.checker, &EmailChecker::mailListWanted);
    w.f.session->EmailOpen = 1;
    sendFromAnotherWorkstation(w.f.dir.path(), QStringLiteral("From next door"));
    // A flag file on the file engine; the server engine's signal needs none.
    QCOMPARE(QFile::exists(w.flag()), w.f.dir.engine() == Engine::SQLite);
    // The real timer: one tick of five seconds, and a little for the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(questionsAsked(w.f.prompter) == 1, EmailChecker::CheckInterval + 1500);
    QVERIFY(!QFile::exists(w.flag()));
    QCOMPARE(reread.count(), 1);
    const std::vector<MailLine> lines
        = MailRules(*w.f.session->MainDatabase, w.f.dir.path()).mailLines(w.f.session->CurrentUserName);
    QVERIFY(!lines.empty());
    QVERIFY(lines.front().line.startsWith(QStringLiteral("From next door ")));
}

void EmailCheckerTest::serverSignalReachesAWorkstationWithoutASharedFolder()
{
    Workstation w;
    if (w.f.dir.engine() != Engine::PostgreSQL)
        QSKIP("the file engine signals through the shared folder alone");
    QVERIFY(w.checker->listening());
    // Only the signal can bring the question: the tick is far away.
    w.checker->checkMail()->start(3600 * 1000);
    // The other workstation runs from a folder of its own against the same server.
    QTemporaryDir elsewhere;
    workdir::writeEngineFiles(elsewhere.path(), w.f.dir.options());
    sendFromAnotherWorkstation(elsewhere.path(), QStringLiteral("Over the server"));
    // No flag file anywhere: the signal alone brings the question.
    QVERIFY(!QFile::exists(w.flag()));
    QVERIFY(!QFile::exists(mailFlagPath(elsewhere.path(), John)));
    QTRY_COMPARE_WITH_TIMEOUT(questionsAsked(w.f.prompter), 1, 5000);
    const std::vector<MailLine> lines
        = MailRules(*w.f.session->MainDatabase, w.f.dir.path()).mailLines(w.f.session->CurrentUserName);
    QVERIFY(!lines.empty());
    QVERIFY(lines.front().line.startsWith(QStringLiteral("Over the server ")));

    // While suspended the signal waits; it is asked about once the check runs again.
    EmailChecker::suspend(*w.f.session);
    sendFromAnotherWorkstation(elsewhere.path(), QStringLiteral("While reading"));
    QTest::qWait(500);
    QCOMPARE(questionsAsked(w.f.prompter), 1);
    EmailChecker::resume(*w.f.session);
    QTRY_COMPARE_WITH_TIMEOUT(questionsAsked(w.f.prompter), 2, 3000);
}

void EmailCheckerTest::suspendedCheckerLeavesTheFlagUntilResumed()
{
    Workstation w;
    EmailChecker::suspend(*w.f.session);
    CreateMailFlag(w.f.dir.path(), John);
    QTest::qWait(200);
    QVERIFY(!w.checker->checkMail()->isActive());
    QVERIFY(QFile::exists(w.flag()));
    EmailChecker::resume(*w.f.session);
    QVERIFY(w.checker->checkMail()->isActive());
    w.checker->CheckMail_Timer();
    QCOMPARE(questionsAsked(w.f.prompter), 1);
    QVERIFY(!QFile::exists(w.flag()));
}

void EmailCheckerTest::desktopNoticeOnlyWhileTheProgramIsNotActive()
{
    Workstation w;
    QStringList notices;
    bool active = false;
    w.checker->setProgramActive([&] { return active; });
    w.checker->setDesktopNotice([&](const QString &text) { notices << text; });
    CreateMailFlag(w.f.dir.path(), John);
    w.checker->CheckMail_Timer();
    QCOMPARE(notices, QStringList {QStringLiteral("YOU HAVE MAIL")});
    QCOMPARE(questionsAsked(w.f.prompter), 1);
    active = true;
    CreateMailFlag(w.f.dir.path(), John);
    w.checker->CheckMail_Timer();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(questionsAsked(w.f.prompter), 2);
}

QTEST_MAIN(EmailCheckerTest)
#include "tst_email_checker.moc"
