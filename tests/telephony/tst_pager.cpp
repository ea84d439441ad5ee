// The Automatic Pager driven as a user does, on either engine: the employee on call
// shown first, browsing in name order past both ends, the on-call box, the port
// settings written to the port file as they change (and used by the log window's next
// dial), paging a modem on a pseudo-terminal, a busy line and a port that is not there.

#include "app/help_window.h"
#include "engine_fixture.h"
#include "incidents/log_window.h"
#include "modal.h"
#include "pty_modem.h"
#include "session_fixture.h"
#include "telephony/pager.h"
#include "telephony/talk_or_hang_up.h"
#include "widgets/spin_button.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Runs the real Pager window through mouse and key events, then checks the widgets, the OnCall
// marks in the database, the bytes of the port file and the bytes a pseudo-terminal modem
// received. PagerFixture builds the logged-in session and opens the window; init gives each test
// row an absent port file and an empty port map, so the tests share no settings. Answers to
// questions must be queued on the prompter, and handlers for modal windows set, before the click
// or key that brings them up, because that event returns only after the dialog has closed.
const QString Attention = QStringLiteral("ATTENTION!");

// A file that cannot be opened gives "<missing>", so a failed comparison tells an absent file from
// an empty one.
QByteArray portFileBytes()
{
    QFile file(portFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Must run before the pager is opened, because opening is when the settings are read. WriteOnly
// truncates, so the given bytes become the whole file.
void writePortFileBytes(const QByteArray &bytes)
{
    // QFile creates the file but not its directory, so the open below would fail on a fresh
    // settings path.
    QDir().mkpath(QFileInfo(portFilePath()).absolutePath());
    QFile file(portFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Matches exactly 1, the value ticking the box writes, and sorts by login so that the list
// compares the same way on either engine.
QStringList onCallLogins(Database &db)
{
    QStringList logins;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT Login FROM Employees WHERE OnCall = 1 ORDER BY Login")))
        logins << row[0].toString();
    return logins;
}

// A logged-in session over the demo with the real pager registered.
struct PagerFixture {
    // The session has to be attached and logged in before the telephony windows are registered on
    // it.
    explicit PagerFixture(const QString &login = QStringLiteral("SA"))
    {
        f.attach();
        f.login(login);
        registerTelephonyWindows(*f.session);
    }
    // Opens the pager over a modem on COM2 that answers a dial with `dialAnswer`, with
    // `interval` typed as the command interval.
    std::unique_ptr<Pager> openOnModem(const QByteArray &dialAnswer, const QString &interval)
    {
        // init removed the port file, so the pager starts with its default, COM2; mapping that
        // name is what leads its dial to this modem. A test that wrote another port to the file
        // first would not reach it.
        modem.mapPort(QStringLiteral("COM2"));
        modem.answerWith(PtyModem::hayes(dialAnswer));
        auto pager = open();
        // Selecting the old text makes the typed interval replace the default 5 instead of being
        // added to it.
        pager->commandInterval()->selectAll();
        QTest::keyClicks(pager->commandInterval(), interval);
        return pager;
    }
    // The caller owns the window. Declare it after the fixture, as the tests do, so that it is
    // destroyed before the session it was built on.
    std::unique_ptr<Pager> open()
    {
        auto pager = std::make_unique<Pager>(*f.session);
        pager->load();
        pager->show();
        // Makes the pager the active window, which focus and shortcut handling in Qt depend on.
        QApplication::setActiveWindow(pager.get());
        return pager;
    }
    // The tests count on the demo employees in name order: Betty Chen, John Smith, Maria Garcia,
    // Pat Manager, System Administrator, with John Smith on call.
    SessionFixture f{TestWorkDir::Content::Demo};
    PtyModem modem;
};

// Up goes to the later name and down to the earlier one: from John Smith, up gives Maria Garcia
// and down gives Betty Chen.
void clickArrow(Pager &pager, bool up)
{
    QTest::mouseClick(up ? pager.spinButton()->upArrow() : pager.spinButton()->downArrow(), Qt::LeftButton);
}

} // namespace

class PagerTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global test data, so every test function runs once for each engine row.
    void initTestCase_data() { addEngineRows(); }
    // Called before each test function and again for each of its rows. Without the removal, a COM3
    // chosen in one test would be the starting port of the next; without clearing the map, a port
    // name could still lead to the terminal of a finished test.
    void init()
    {
        CASELORE_USE_ROW_ENGINE();
        QFile::remove(portFilePath());
        clearPortMap();
    }
    void opensOnTheOneOnCallAndBrowsesInNameOrder();
    void withNobodyOnCallOpensOnTheFirstEmployee();
    void onCallBoxMovesTheMark();
    void onCallIsRefusedWithoutLogin();
    void missingPortFileGetsThePagersDefaults();
    void openingDoesNotRewriteThePortFile();
    void comSettingChangeIsUsedByTheLogWindowsNextDial();
    void pagesTheModemAndCloses();
    void boxesTakeOnlyWhatCanBeDialled();
    void busyLineKeepsTheWindowOpen();
    void portThatDoesNotExistSaysWhichDevice();
    void ctrlPFromTheLogWindowOpensThePager();
    void f1OpensThePagerPage();
};

void PagerTest::opensOnTheOneOnCallAndBrowsesInNameOrder()
{
    PagerFixture p;
    auto pager = p.open();
    QCOMPARE(pager->windowTitle(), QStringLiteral("Automatic Pager  (System Administrator)"));
    QCOMPARE(pager->employeeName()->text(), QStringLiteral("John Smith"));
    QVERIFY(pager->onCall()->isChecked());
    QCOMPARE(pager->phoneNumber()->text(), QStringLiteral("(555) 010-2900     "));

    QStringList up;
    // Three clicks lead from John Smith to the last name, and the fourth has nowhere to go.
    for (int i = 0; i < 4; ++i) {
        clickArrow(*pager, true);
        up << pager->employeeName()->text();
    }
    // Past the last one the last stays.
    QCOMPARE(up, (QStringList{"Maria Garcia", "Pat Manager", "System Administrator", "System Administrator"}));
    QVERIFY(!pager->onCall()->isChecked());
    // The administrator has no pager number: the box is empty, not the last one's.
    QCOMPARE(pager->phoneNumber()->text(), QString());

    QStringList down;
    // Four clicks lead from the administrator back to Betty Chen, and the last two must leave her
    // shown.
    for (int i = 0; i < 6; ++i) {
        clickArrow(*pager, false);
        down << pager->employeeName()->text();
    }
    QCOMPARE(down, (QStringList{"Pat Manager", "Maria Garcia", "John Smith", "Betty Chen", "Betty Chen", "Betty Chen"}));
    QCOMPARE(pager->phoneNumber()->text(), QStringLiteral("(555) 010-2902     "));
    // One click up is enough to leave Betty Chen, which proves that the two clicks past the start
    // were not stored up.
    clickArrow(*pager, true);
    QCOMPARE(pager->employeeName()->text(), QStringLiteral("John Smith"));
    QVERIFY(pager->onCall()->isChecked());
}

void PagerTest::withNobodyOnCallOpensOnTheFirstEmployee()
{
    PagerFixture p;
    // Has to come before open, since the pager picks its first employee while it loads.
    p.f.session->MainDatabase->execute(QStringLiteral("UPDATE Employees SET OnCall = 0"));
    auto pager = p.open();
    // The first in on-call order is the first made: the administrator.
    QCOMPARE(pager->employeeName()->text(), QStringLiteral("System Administrator"));
    QVERIFY(!pager->onCall()->isChecked());
    clickArrow(*pager, false); // browsing goes on in name order from him
    QCOMPARE(pager->employeeName()->text(), QStringLiteral("Pat Manager"));
}

void PagerTest::onCallBoxMovesTheMark()
{
    PagerFixture p;
    int told = 0;
    // Listens in the place of the log window, so the test can count how often the pager reports a
    // change without opening that window.
    p.f.session->windows().setOnCallListener(WindowId::Log, [&] { ++told; });
    auto pager = p.open();
    clickArrow(*pager, true); // Maria Garcia
    QTest::mouseClick(pager->onCall(), Qt::LeftButton);
    QVERIFY(pager->onCall()->isChecked());
    Database &db = *p.f.session->MainDatabase;
    QCOMPARE(onCallLogins(db), QStringList{"mgarcia"});
    // Moving the mark takes it from one employee and gives it to another, yet the listener is told
    // once.
    QCOMPARE(told, 1);
    clickArrow(*pager, false); // John Smith no longer shows the mark
    QCOMPARE(pager->employeeName()->text(), QStringLiteral("John Smith"));
    QVERIFY(!pager->onCall()->isChecked());

    clickArrow(*pager, true);
    pager->onCall()->setFocus();
    // Space toggles the focused box. Maria Garcia was ticked above, so this press clears her mark
    // and does not hand it back to John Smith.
    QTest::keyClick(pager->onCall(), Qt::Key_Space); // unticking leaves nobody on call
    QVERIFY(!pager->onCall()->isChecked());
    QVERIFY(onCallLogins(db).isEmpty());
    QVERIFY(p.f.prompter.shown.isEmpty());
}

void PagerTest::onCallIsRefusedWithoutLogin()
{
    PagerFixture p(QStringLiteral("nobody"));
    auto pager = p.open();
    // Moves to Maria Garcia, whose box starts unticked. On John Smith the click would be an
    // untick, and an unticked box afterwards would not show a refusal.
    clickArrow(*pager, true);
    QTest::mouseClick(pager->onCall(), Qt::LeftButton);
    QCOMPARE(p.f.prompter.texts(), QStringList{"OPTION NOT AVAILABLE"});
    QVERIFY(!pager->onCall()->isChecked());
    QCOMPARE(onCallLogins(*p.f.session->MainDatabase), QStringList{"jsmith"});
}

void PagerTest::missingPortFileGetsThePagersDefaults()
{
    PagerFixture p;
    auto pager = p.open();
    // Opening alone creates the file. Its five lines, each ended by CR LF, are port, dial method,
    // prefix, pause interval and command interval, in that order.
    QCOMPARE(portFileBytes(), QByteArray("COM2\r\nTone\r\n9\r\n3\r\n5\r\n"));
    QCOMPARE(pager->comSetting()->currentText(), QStringLiteral("COM2"));
    QCOMPARE(pager->dialMethod()->currentText(), QStringLiteral("Tone"));
    QCOMPARE(pager->prefix()->text(), QStringLiteral("9"));
    QCOMPARE(pager->pauseInterval()->text(), QStringLiteral("3"));
    QCOMPARE(pager->commandInterval()->text(), QStringLiteral("5"));
}

void PagerTest::openingDoesNotRewriteThePortFile()
{
    // Quoted values: a rewrite would drop the quotes.
    const QByteArray file("\"COM3\"\r\n\"Pulse\"\r\n\"8\"\r\n\"1\"\r\n\"2\"\r\n");
    // None of these values is a default, so the boxes can show them only if the file was really
    // read.
    writePortFileBytes(file);
    PagerFixture p;
    auto pager = p.open();
    QCOMPARE(pager->comSetting()->currentText(), QStringLiteral("COM3"));
    QCOMPARE(pager->dialMethod()->currentText(), QStringLiteral("Pulse"));
    QCOMPARE(pager->prefix()->text(), QStringLiteral("8"));
    QCOMPARE(portFileBytes(), file);

    // Each change is written at once.
    pager->pauseInterval()->selectAll();
    QTest::keyClicks(pager->pauseInterval(), QStringLiteral("4"));
    // The single key 4 replaced the 1 on the fourth line. The whole file is written again, which
    // is why the quotes are gone from the untouched lines too.
    QCOMPARE(portFileBytes(), QByteArray("COM3\r\nPulse\r\n8\r\n4\r\n2\r\n"));
    // Pulse stands before Tone in the list, so one step down selects Tone and changes the second
    // line.
    QTest::keyClick(pager->dialMethod(), Qt::Key_Down);
    QCOMPARE(portFileBytes(), QByteArray("COM3\r\nTone\r\n8\r\n4\r\n2\r\n"));
}

void PagerTest::comSettingChangeIsUsedByTheLogWindowsNextDial()
{
    PagerFixture p(QStringLiteral("jsmith"));
    // Only COM3 leads to the modem. If the log window still dialled on the default COM2, the modem
    // would receive nothing and the last check would fail.
    p.modem.mapPort(QStringLiteral("COM3"));
    {
        // The block destroys the pager before the log window is made, so the new port can reach
        // that window only through what the pager left behind.
        auto pager = p.open();
        pager->comSetting()->setFocus();
        QTest::keyClick(pager->comSetting(), Qt::Key_Down); // COM2 -> COM3
        QCOMPARE(pager->comSetting()->currentText(), QStringLiteral("COM3"));
        QCOMPARE(portFileBytes(), QByteArray("COM3\r\nTone\r\n9\r\n3\r\n5\r\n"));
        pager->commandInterval()->selectAll();
        QTest::keyClicks(pager->commandInterval(), QStringLiteral("0"));
        QTest::mouseClick(pager->exitButton(), Qt::LeftButton);
        QVERIFY(!pager->isVisible());
    }
    // The interval typed just before Exit is in the file as well, with no separate save step.
    QCOMPARE(portFileBytes(), QByteArray("COM3\r\nTone\r\n9\r\n3\r\n0\r\n"));

    Log w(*p.f.session);
    QVERIFY(w.load());
    p.f.prompter.answer(Prompter::Answer::Yes);
    // Set before the menu action is triggered, because the action stays inside the modal dialog
    // until this handler clicks a button in it.
    whenModal<TalkorHangUp>([](TalkorHangUp *dialog) { QTest::mouseClick(dialog->command(1), Qt::LeftButton); });
    w.findChild<QAction *>(QStringLiteral("Menu_File_0"))->trigger();
    // The line is reset with ATH before the dial. The 9 ahead of the comma matches the prefix on
    // the third line of the port file.
    QCOMPARE(p.modem.lines(), (QStringList{"ATH", "ATDT 9,1 (217) 555-0100", "ATH"}));
}

void PagerTest::pagesTheModemAndCloses()
{
    PagerFixture p;
    auto pager = p.openOnModem("OK", QStringLiteral("1"));
    QTest::keyClicks(pager->areaCode(), QStringLiteral("555"));
    pager->phoneNumber()->selectAll();
    // The number is typed over the stored one without brackets or blanks, and it is dialled just
    // as typed.
    QTest::keyClicks(pager->phoneNumber(), QStringLiteral("0102900"));
    QTest::keyClicks(pager->phoneMessage(), QStringLiteral("4321"));
    p.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(pager->dialButton(), Qt::LeftButton);
    // Prefix 9 and its comma, then 1 with area code 555, the number 0102900, three commas for the
    // default pause of 3, and the message 4321.
    QCOMPARE(p.f.prompter.texts(), QStringList{"Is ATDT 9,15550102900,,,4321 Correct"});
    QCOMPARE(p.modem.received(), QByteArray("ATH\r\nATDT 9,15550102900,,,4321\r\n"));
    QVERIFY(!pager->isVisible());
    // A page that was sent closes the window as accepted; the failing pages in the tests below
    // leave it open.
    QCOMPARE(pager->result(), int(QDialog::Accepted));
}

void PagerTest::boxesTakeOnlyWhatCanBeDialled()
{
    PagerFixture p;
    auto pager = p.openOnModem("OK", QStringLiteral("0"));
    // Letters and signs typed are not taken; a pasted text holding a line break and a
    // command is not taken at all.
    QTest::keyClicks(pager->phoneMessage(), QStringLiteral("12ab;#"));
    QCOMPARE(pager->phoneMessage()->text(), QStringLiteral("12#"));
    QApplication::clipboard()->setText(QStringLiteral("4321\r\nATZ"));
    QTest::keyClick(pager->phoneMessage(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(pager->phoneMessage()->text(), QStringLiteral("12#"));
    // The letter is dropped key by key and the digits around it stay, so 3o3 becomes 33.
    QTest::keyClicks(pager->areaCode(), QStringLiteral("3o3"));
    QCOMPARE(pager->areaCode()->text(), QStringLiteral("33"));
    p.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(pager->dialButton(), Qt::LeftButton);
    // The 1 goes before the area code whatever its length, giving 133. The number is the stored
    // one, without the trailing blanks its box shows.
    QCOMPARE(p.f.prompter.texts(), QStringList{"Is ATDT 9,133(555) 010-2900,,,12# Correct"});
    QCOMPARE(p.modem.received(), QByteArray("ATH\r\nATDT 9,133(555) 010-2900,,,12#\r\n"));
}

void PagerTest::busyLineKeepsTheWindowOpen()
{
    PagerFixture p;
    auto pager = p.openOnModem("BUSY", QStringLiteral("0"));
    p.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(pager->dialButton(), Qt::LeftButton);
    // With no area code there is no 1, and with an empty message the string ends in its three
    // pause commas. The failure comes as a second prompt after the question.
    QCOMPARE(p.f.prompter.texts(),
             (QStringList{"Is ATDT 9,(555) 010-2900,,, Correct", "THE PAGE WAS NOT SENT\rThe modem answered BUSY."}));
    QVERIFY(pager->isVisible());
    // Hang-Up then sends ATH and the window stays.
    QTest::mouseClick(pager->hangUpButton(), Qt::LeftButton);
    QVERIFY(pager->isVisible());
    QCOMPARE(p.modem.received(), QByteArray("ATH\r\nATDT 9,(555) 010-2900,,,\r\nATH\r\n"));
}

void PagerTest::portThatDoesNotExistSaysWhichDevice()
{
    PagerFixture p;
    const QString missing = p.f.dir.file(QStringLiteral("no-such-tty"));
    // Maps the port to a path in the test's own directory where nothing was created, so opening it
    // must fail.
    mapPortToDevice(QStringLiteral("COM2"), missing);
    auto pager = p.open();
    p.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(pager->dialButton(), Qt::LeftButton);
    // The question comes first and the port is opened only after Yes, hence two prompts.
    QCOMPARE(p.f.prompter.shown.size(), 2);
    // Only the text up to the colon is compared; the reason that follows it is left open.
    QVERIFY2(p.f.prompter.lastText().startsWith("Port Setting Incorrect!\rCOM2 is " + missing + ": "),
             qPrintable(p.f.prompter.lastText()));
    QCOMPARE(p.f.prompter.lastTitle(), Attention);
    QVERIFY(pager->isVisible());
}

void PagerTest::ctrlPFromTheLogWindowOpensThePager()
{
    PagerFixture p(QStringLiteral("jsmith"));
    Log w(*p.f.session);
    QVERIFY(w.load());
    w.show();
    QApplication::setActiveWindow(&w);
    // A shortcut fires only in the active window, so the key must wait until activation has
    // arrived.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto *status = w.findChild<QLabel *>(QStringLiteral("OnCallStatus"));
    QCOMPARE(status->text(), QStringLiteral("On call: John Smith"));
    QString shown;
    // The handler runs while the key press below is still being handled, so the locals it captures
    // by reference are alive. It has to click Exit, or the key press would never return.
    whenModal<Pager>([&](Pager *pager) {
        shown = pager->employeeName()->text();
        clickArrow(*pager, true);
        QTest::mouseClick(pager->onCall(), Qt::LeftButton);
        QTest::mouseClick(pager->exitButton(), Qt::LeftButton);
    });
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(shown, QStringLiteral("John Smith"));
    // The log window's status line follows the mark at once.
    QCOMPARE(status->text(), QStringLiteral("On call: Maria Garcia"));
    QVERIFY(w.isVisible());
}

void PagerTest::f1OpensThePagerPage()
{
    PagerFixture p;
    auto pager = p.open();
    QVERIFY(QTest::qWaitForWindowActive(pager.get()));
    pager->phoneMessage()->setFocus();
    QTest::keyClick(pager->phoneMessage(), Qt::Key_F1);
    HelpWindow *help = HelpWindow::instance();
    // Showing the window may need the event loop, so the check is repeated until it holds or times
    // out.
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), QStringLiteral("pager.html"));
    QVERIFY(help->search(QStringLiteral("on call")).contains(QStringLiteral("Paging the employee on call")));
    // The help window comes from instance() and not from the fixture, so it is removed here to
    // keep it from staying open into the next engine's run.
    delete help;
}

QTEST_MAIN(PagerTest)
#include "tst_pager.moc"
