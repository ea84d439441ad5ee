// Dialling a client against a pseudo-terminal standing in for the modem: the command
// lines and their order, the port file's defaults and shifted fields, port errors,
// and the talk-or-hang-up dialog driven by its buttons.

#include "app/help_window.h"
#include "app/session.h"
#include "modal.h"
#include "pty_modem.h"
#include "scripted_prompter.h"
#include "telephony/dialling.h"
#include "telephony/port_file.h"
#include "telephony/talk_or_hang_up.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace caselore;
using namespace caselore::testing;

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
// 14 characters and six trailing spaces. The expected dial lines end at the last digit, so the
// padding must not reach the modem.
const QString Phone = QStringLiteral("(303) 555-1212      ");

// A failed QVERIFY returns from this helper only; the failure is recorded, but the calling test
// runs on. The file is closed on return, so the bytes are there for the next reader.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A port file, a modem on COM2 and a scripted prompter.
struct DialFixture {
    DialFixture()
    {
        modem.mapPort(QStringLiteral("COM2"));
        // Only the path is set. The file does not exist until `writePortFile` is called, which is
        // how a test gets a missing port file.
        portFile = dir.filePath(QStringLiteral("CLPort.inf"));
    }
    void writePortFile(const QByteArray &bytes) { writeBytes(portFile, bytes); }
    // Dials with the rules alone; the talk-or-hang-up step presses `button`.
    ClientDialler::Outcome dial(const QString &phone, int button = 0)
    {
        ClientDialler dialler(prompter, openSerialModemPort, portFile);
        // Runs in place of the dialog, after the dial command has been sent. Taking the lines
        // before the button acts separates what dialling sent from what the button adds: button 0
        // sends "ATH1", button 1 sends "ATH".
        dialler.talkOrHangUp = [&](const ModemPortOpener &open) {
            linesBeforeTalk = modem.lines();
            sendTalkOrHangUp(button, open, portFile);
        };
        // Errors passed to the report are kept as numbers, apart from the messages shown through
        // the prompter.
        dialler.reportError = [&](const EngineError &e) { reported << e.number(); };
        return dialler.DialClient(phone);
    }

    QTemporaryDir dir;
    QString portFile;
    PtyModem modem;
    ScriptedPrompter prompter;
    QStringList linesBeforeTalk;
    QList<int> reported;
};

} // namespace

class DiallingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void sendsHangUpDialAndTalkInOrder_data();
    void sendsHangUpDialAndTalkInOrder();
    void shortPhoneIsRefused_data();
    void shortPhoneIsRefused();
    void answeringNoSendsNothing();
    void missingPortFileIsWrittenWithTheLogsDefaults();
    void portFileThatIsAFifoDialsWithTheDefaultsAndSaysSo();
    void commaInThePrefixShiftsTheFields();
    void portThatCannotBeOpenedSaysPortSettingIncorrect();
    void unwritablePortFileGoesToTheErrorReport();
    void dialogTalksOrHangsUpOnTheDiallingChannel_data();
    void dialogTalksOrHangsUpOnTheDiallingChannel();
    void dialogClosedWithEscHangsUp();
    void dialogUsesThePortTheFileNamesNow();
    void dialogWithABrokenPortSaysSoAndCloses();
    void f1InTheDialogOpensTheDiallingPage();
};

// Qt Test calls this before each test function and each data row. Port mappings live in the
// settings, not in the fixture, so without clearing them one test's COM3 or COM4 would still be
// mapped in the next.
void DiallingTest::init()
{
    QFile::remove(portFilePath());
    clearPortMap();
}

void DiallingTest::sendsHangUpDialAndTalkInOrder_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("dial");

    // The file's lines are port, method, prefix, pause count and interval. Tone gives "ATDT ",
    // prefix 9 gives "9,", the area code adds "1 ", and the number follows without its padding.
    // The pause count 5 and the interval 1 leave no trace in the command.
    QTest::newRow("tone, prefix, area code") << QByteArray("COM2\r\nTone\r\n9\r\n5\r\n1\r\n") << Phone
                                             << "ATDT 9,1 (303) 555-1212";
    QTest::newRow("pulse, prefix, area code") << QByteArray("COM2\r\nPulse\r\n9\r\n5\r\n0\r\n") << Phone
                                              << "ATDP 9,1 (303) 555-1212";
    QTest::newRow("tone, no prefix") << QByteArray("COM2\r\nTone\r\n\r\n5\r\n0\r\n") << Phone << "ATDT 1 (303) 555-1212";
    // A blank area code drops the "1 ", but its empty brackets stay in the command.
    QTest::newRow("pulse, no prefix, no area code") << QByteArray("COM2\r\nPulse\r\n\r\n5\r\n0\r\n")
                                                    << "(   ) 555-1212      " << "ATDP (   ) 555-1212";
    // The prefix does not depend on the area code: 8 still gives "8,", followed directly by the
    // brackets.
    QTest::newRow("empty method dials tone") << QByteArray("COM2\r\n\r\n8\r\n5\r\n0\r\n") << "(   ) 555-1212      "
                                             << "ATDT 8,(   ) 555-1212";
}

void DiallingTest::sendsHangUpDialAndTalkInOrder()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, phone);
    QFETCH(QString, dial);
    DialFixture f;
    f.writePortFile(file);
    // Without this Yes the prompter would fall back to No, and the call would be declined.
    f.prompter.answer(Prompter::Answer::Yes);
    QCOMPARE(f.dial(phone), ClientDialler::Outcome::Dialled);
    QCOMPARE(f.prompter.texts(), QStringList{QStringLiteral("Is ") + dial + QStringLiteral(" Correct")});
    QCOMPARE(f.prompter.lastTitle(), Attention);
    QCOMPARE(f.prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    // The line is hung up before dialling, so "ATH" has to come first.
    QCOMPARE(f.linesBeforeTalk, (QStringList{QStringLiteral("ATH"), dial}));
    // `lines()` returns everything received so far, so the first two commands appear again,
    // followed by the Talk button's "ATH1".
    QCOMPARE(f.modem.lines(), (QStringList{QStringLiteral("ATH"), dial, QStringLiteral("ATH1")}));
}

void DiallingTest::shortPhoneIsRefused_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("refused");
    // The length counts without the trailing padding: "(303) 555-121" is 13 characters and
    // refused, one digit more is enough.
    QTest::newRow("13 characters") << "(303) 555-121       " << true;
    QTest::newRow("14 characters") << "(303) 555-1212      " << false;
    // The untouched input pattern ends at its dash, which makes 10 characters.
    QTest::newRow("empty pattern") << "(   )    -          " << true;
    QTest::newRow("nothing") << "" << true;
}

void DiallingTest::shortPhoneIsRefused()
{
    QFETCH(QString, phone);
    QFETCH(bool, refused);
    DialFixture f;
    f.writePortFile("COM2\r\nTone\r\n9\r\n5\r\n0\r\n");
    // Queued for the refused rows too, so that silence on the modem there comes from the refusal
    // and not from an unanswered question.
    f.prompter.answer(Prompter::Answer::Yes);
    const auto outcome = f.dial(phone);
    if (refused) {
        QCOMPARE(outcome, ClientDialler::Outcome::Refused);
        // A single message means the "Is ... Correct" question was not reached.
        QCOMPARE(f.prompter.texts(), QStringList{QStringLiteral("Client phone number is incorrect")});
        QCOMPARE(f.prompter.lastTitle(), Attention);
        QCOMPARE(f.prompter.shown.last().buttons, Prompter::Buttons::Ok);
        QVERIFY(f.modem.lines().isEmpty());
    } else {
        QCOMPARE(outcome, ClientDialler::Outcome::Dialled);
        // Hang-up, dial and talk commands.
        QCOMPARE(f.modem.lines().size(), 3);
    }
}

void DiallingTest::answeringNoSendsNothing()
{
    DialFixture f;
    f.writePortFile("COM2\r\nTone\r\n9\r\n5\r\n0\r\n");
    f.prompter.answer(Prompter::Answer::No);
    QCOMPARE(f.dial(Phone), ClientDialler::Outcome::Declined);
    // Even the "ATH" that precedes dialling waits for the user's consent.
    QVERIFY(f.modem.lines().isEmpty());
}

void DiallingTest::missingPortFileIsWrittenWithTheLogsDefaults()
{
    DialFixture f;
    f.prompter.answer(Prompter::Answer::Yes);
    // No port file was written, so dialling has to create one. Button 1 hangs up, which makes the
    // last command "ATH" instead of "ATH1".
    QCOMPARE(f.dial(Phone, 1), ClientDialler::Outcome::Dialled);
    QFile file(f.portFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The default port is COM2, the one the fixture maps to its modem, so the commands below
    // arrive there.
    QCOMPARE(file.readAll(), QByteArray("COM2\r\nTone\r\n9\r\n5\r\n3\r\n"));
    QCOMPARE(f.modem.lines(), (QStringList{"ATH", "ATDT 9,1 (303) 555-1212", "ATH"}));
}

void DiallingTest::portFileThatIsAFifoDialsWithTheDefaultsAndSaysSo()
{
    DialFixture f;
    // Opening a FIFO for reading normally blocks until a writer appears, so code that simply
    // opened the port file would hang here.
    QCOMPARE(::mkfifo(QFile::encodeName(f.portFile).constData(), 0600), 0);
    // The answers are used in order: Ok for the warning about the file, Yes for the dial question.
    f.prompter.answer(Prompter::Answer::Ok);
    f.prompter.answer(Prompter::Answer::Yes);
    QCOMPARE(f.dial(Phone, 1), ClientDialler::Outcome::Dialled);
    // The unusable file is a warning to the user, not a failure of the call, so the error report
    // stays empty.
    QVERIFY(f.reported.isEmpty());
    QCOMPARE(f.prompter.texts().size(), 2);
    QVERIFY2(f.prompter.texts()[0].startsWith(QLatin1String("THE PORT FILE CANNOT BE USED: ")), qPrintable(f.prompter.texts()[0]));
    QCOMPARE(f.prompter.texts()[1], QStringLiteral("Is ATDT 9,1 (303) 555-1212 Correct"));
    QCOMPARE(f.modem.lines(), (QStringList{"ATH", "ATDT 9,1 (303) 555-1212", "ATH"}));
    QVERIFY(QFileInfo(f.portFile).exists() && !QFileInfo(f.portFile).isFile()); // still the FIFO
}

void DiallingTest::commaInThePrefixShiftsTheFields()
{
    // "9," on the prefix line is read as the prefix 9 and an empty pause count; the
    // pause count 1 becomes the interval and the interval 7 is never read.
    DialFixture f;
    f.writePortFile("COM2\r\nTone\r\n9,\r\n1\r\n7\r\n");
    const PortSettings read = ReadPortFile(f.portFile);
    QCOMPARE(read.prefix, QStringLiteral("9"));
    QCOMPARE(read.pauseCount, QString());
    QCOMPARE(read.interval, QStringLiteral("1"));
    f.prompter.answer(Prompter::Answer::Yes);
    QCOMPARE(f.dial(Phone), ClientDialler::Outcome::Dialled);
    // The prefix is 9 with or without the shift, so the command looks like that of a well-formed
    // file; only the fields read above show the difference.
    QCOMPARE(f.prompter.texts(), QStringList{"Is ATDT 9,1 (303) 555-1212 Correct"});
    QCOMPARE(f.modem.lines(), (QStringList{"ATH", "ATDT 9,1 (303) 555-1212", "ATH1"}));
}

void DiallingTest::portThatCannotBeOpenedSaysPortSettingIncorrect()
{
    DialFixture f;
    // COM3 leads to a device that does not exist, while LPT1 has no mapping at all. Both must end
    // in the same message.
    mapPortToDevice(QStringLiteral("COM3"), f.dir.filePath(QStringLiteral("no-such-tty")));
    for (const QByteArray &file : {QByteArray("COM3\r\nTone\r\n9\r\n5\r\n0\r\n"), QByteArray("LPT1\r\nTone\r\n9\r\n5\r\n0\r\n")}) {
        // This clears the record of messages, not the queued answers. Each round uses up its own
        // Yes, so nothing is carried into the next.
        f.prompter.clear();
        f.writePortFile(file);
        f.prompter.answer(Prompter::Answer::Yes);
        bool talked = false;
        ClientDialler dialler(f.prompter, openSerialModemPort, f.portFile);
        // The dialler is built by hand so that this hook only notes whether it was called; after a
        // port error it must not be.
        dialler.talkOrHangUp = [&](const ModemPortOpener &) { talked = true; };
        QCOMPARE(dialler.DialClient(Phone), ClientDialler::Outcome::PortError);
        QVERIFY(!talked);
        // The question comes first and the port error second, because the port is tried only after
        // the user has agreed.
        QCOMPARE(f.prompter.texts().size(), 2);
        QCOMPARE(f.prompter.lastText(), QStringLiteral("Port Setting Incorrect!\rPlease Update in Settings"));
        QCOMPARE(f.prompter.lastTitle(), Attention);
    }
    QVERIFY(f.modem.lines().isEmpty());
}

void DiallingTest::unwritablePortFileGoesToTheErrorReport()
{
    // A file where the port file's folder should be: it can be neither read nor written.
    DialFixture f;
    writeBytes(f.dir.filePath(QStringLiteral("config")), "not a folder");
    f.portFile = f.dir.filePath(QStringLiteral("config/CLPort.inf"));
    f.prompter.answer(Prompter::Answer::Yes);
    QCOMPARE(f.dial(Phone), ClientDialler::Outcome::Failed);
    QCOMPARE(f.reported, QList<int>{err::FileAccess});
    // The failure comes before the question, so the scripted Yes stays unused.
    QVERIFY(f.prompter.shown.isEmpty());
    QVERIFY(f.modem.lines().isEmpty());
}

void DiallingTest::dialogTalksOrHangsUpOnTheDiallingChannel_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("result");
    // The button's index, the command it sends and the dialog result belong together: 0 sends
    // "ATH1" and accepts, 1 sends "ATH" and rejects.
    QTest::newRow("Talk") << 0 << "ATH1" << int(QDialog::Accepted);
    QTest::newRow("Hang-Up") << 1 << "ATH" << int(QDialog::Rejected);
}

void DiallingTest::dialogTalksOrHangsUpOnTheDiallingChannel()
{
    QFETCH(int, button);
    QFETCH(QString, command);
    QFETCH(int, result);
    DialFixture f;
    f.writePortFile("COM2\r\nTone\r\n9\r\n5\r\n1\r\n");
    Session session(f.dir.path(), f.prompter);
    session.CurrentUserName = QStringLiteral("Jane Smith");
    f.prompter.answer(Prompter::Answer::Yes);

    QStringList seen;
    bool closed = false;
    // Has to be set up before `DialClient`, which does not return until the dialog has closed. The
    // callback acts as the user while it is up.
    whenModal<TalkorHangUp>([&](TalkorHangUp *dialog) {
        seen << dialog->windowTitle() << dialog->findChild<QLabel *>(QStringLiteral("Label_0"))->text()
             << dialog->findChild<QLabel *>(QStringLiteral("Label_1"))->text() << dialog->command(0)->text()
             << dialog->command(1)->text();
        // By the time the dialog appears, the hang-up and dial commands have already been sent.
        seen << f.modem.lines();
        QTest::mouseClick(dialog->command(button), Qt::LeftButton);
        // Taken inside the callback, where the dialog is sure to exist, and checked after
        // `DialClient` returns.
        closed = !dialog->isVisible() && dialog->result() == result;
    });
    QCOMPARE(DialClient(session, Phone, nullptr, openSerialModemPort, f.portFile), ClientDialler::Outcome::Dialled);
    QVERIFY(closed);
    QCOMPARE(seen, (QStringList{"Caselore", "Left the receiver and Click Talk.",
                                "To disconnect, click Hang Up and replace the receiver.", "&Talk", "&Hang-Up", "ATH",
                                "ATDT 9,1 (303) 555-1212"}));
    QCOMPARE(f.modem.lines(), (QStringList{"ATH", "ATDT 9,1 (303) 555-1212", command}));
}

void DiallingTest::dialogClosedWithEscHangsUp()
{
    DialFixture f;
    f.writePortFile("COM2\r\nTone\r\n\r\n5\r\n0\r\n");
    Session session(f.dir.path(), f.prompter);
    f.prompter.answer(Prompter::Answer::Yes);
    // Escape rejects a QDialog without pressing a button, yet the line must still be hung up: the
    // last command below is "ATH".
    whenModal<TalkorHangUp>([](TalkorHangUp *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    QCOMPARE(DialClient(session, Phone, nullptr, openSerialModemPort, f.portFile), ClientDialler::Outcome::Dialled);
    QCOMPARE(f.modem.lines(), (QStringList{"ATH", "ATDT 1 (303) 555-1212", "ATH"}));
}

void DiallingTest::dialogUsesThePortTheFileNamesNow()
{
    // The port setting changed while the dialog was up: Talk goes to the new port.
    DialFixture f;
    PtyModem other;
    other.mapPort(QStringLiteral("COM1"));
    f.writePortFile("COM2\r\nTone\r\n9\r\n5\r\n0\r\n");
    Session session(f.dir.path(), f.prompter);
    f.prompter.answer(Prompter::Answer::Yes);
    whenModal<TalkorHangUp>([&](TalkorHangUp *dialog) {
        // Rewrites the file between dialling and the click, so the click must read it again to
        // find COM1.
        WritePortFile({QStringLiteral("COM1"), QStringLiteral("Tone"), QStringLiteral("9"), QStringLiteral("5"),
                       QStringLiteral("0")},
                      f.portFile);
        QTest::mouseClick(dialog->command(0), Qt::LeftButton);
    });
    QCOMPARE(DialClient(session, Phone, nullptr, openSerialModemPort, f.portFile), ClientDialler::Outcome::Dialled);
    // COM2 has only the two commands sent before the change; "ATH1" went to COM1.
    QCOMPARE(f.modem.lines(), (QStringList{"ATH", "ATDT 9,1 (303) 555-1212"}));
    QCOMPARE(other.lines(), QStringList{"ATH1"});
}

void DiallingTest::dialogWithABrokenPortSaysSoAndCloses()
{
    DialFixture f;
    mapPortToDevice(QStringLiteral("COM4"), f.dir.filePath(QStringLiteral("no-such-tty")));
    f.writePortFile("COM4\r\nTone\r\n9\r\n5\r\n0\r\n");
    Session session(f.dir.path(), f.prompter);
    // The dialog is used without dialling first, so the port error is the only message the
    // prompter records.
    TalkorHangUp dialog(session, openSerialModemPort, f.portFile);
    dialog.load();
    dialog.show();
    QTest::mouseClick(dialog.command(0), Qt::LeftButton);
    // The dialog closes even though the command could not be sent, so a broken port does not trap
    // the user in it.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(f.prompter.texts(), QStringList{"Port Setting Incorrect!\rPlease Update in Settings"});

    // A port file that vanished is reported with the dialog's own label.
    f.prompter.clear();
    QFile::remove(f.portFile);
    TalkorHangUp again(session, openSerialModemPort, f.portFile);
    again.show();
    // Dialling replaces a missing port file with the defaults, but the dialog's button reports it
    // as an error.
    QTest::mouseClick(again.command(1), Qt::LeftButton);
    QVERIFY(!again.isVisible());
    QCOMPARE(f.prompter.shown.size(), 1);
    QVERIFY(f.prompter.lastText().contains(QStringLiteral("TalkorHangUp_Command_Click")));
    QVERIFY(f.prompter.lastText().contains(QStringLiteral("53")));
}

void DiallingTest::f1InTheDialogOpensTheDiallingPage()
{
    ScriptedPrompter prompter;
    QTemporaryDir dir;
    Session session(dir.path(), prompter);
    TalkorHangUp dialog(session, openSerialModemPort, dir.filePath(QStringLiteral("CLPort.inf")));
    dialog.show();
    // Key handling and focus depend on the active window, so the test waits for activation before
    // pressing F1.
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.command(0)->setFocus();
    QTest::keyClick(dialog.command(0), Qt::Key_F1);
    HelpWindow *help = HelpWindow::instance();
    // Polls instead of checking once, as the help window may take some turns of the event loop to
    // appear.
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), QStringLiteral("dialling.html"));
    QVERIFY(help->search(QStringLiteral("modem")).contains(QStringLiteral("Dialling a client")));
    QVERIFY(dialog.isVisible()); // F1 sends nothing and leaves the dialog up
    // -1 means that neither button has been pressed.
    QCOMPARE(dialog.pressed(), -1);
    delete help;
}

QTEST_MAIN(DiallingTest)
#include "tst_dialling.moc"
