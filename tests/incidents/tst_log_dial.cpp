// The Logging System's "&Dial": Ctrl+D dials the shown location's phone on the modem
// (a pseudo-terminal here) and the talk-or-hang-up dialog follows.

#include "incidents/log_window.h"
#include "engine_fixture.h"
#include "modal.h"
#include "pty_modem.h"
#include "session_fixture.h"
#include "telephony/dialling.h"
#include "telephony/port_file.h"
#include "telephony/talk_or_hang_up.h"
#include "widgets/entry_field.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// John's workstation with a modem (a pseudo-terminal) on COM2.
struct DialFixture {
    DialFixture()
    {
        f.attach();
        f.login(QStringLiteral("jsmith"));
        modem.mapPort(QStringLiteral("COM2"));
    }
    SessionFixture f{TestWorkDir::Content::Demo};
    PtyModem modem;
};

// Loads the log window and brings it to the front, where its shortcuts work.
bool showInFront(Log &w)
{
    if (!w.load())
        return false;
    w.show();
    QApplication::setActiveWindow(&w);
    return QTest::qWaitForWindowActive(&w);
}

} // namespace

class LogDialTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    void init()
    {
        CASELORE_USE_ROW_ENGINE();
        QFile::remove(portFilePath());
        clearPortMap();
    }
    void ctrlDDialsTheLocationAndTalks();
    void portThatCannotBeOpenedIsReported();
    void whatTheModemTakesAsACommandIsNotDialled_data();
    void whatTheModemTakesAsACommandIsNotDialled();
};

void LogDialTest::ctrlDDialsTheLocationAndTalks()
{
    DialFixture t;
    SessionFixture &f = t.f;
    PtyModem &modem = t.modem;
    QVERIFY(modem.isOpen());
    Log w(*f.session);
    QVERIFY(showInFront(w));
    QCOMPARE(w.detail(QStringLiteral("TXT_Sub"))->text(), QStringLiteral("Head Office"));
    QVERIFY(w.findChild<QAction *>(QStringLiteral("Menu_File_0"))->isEnabled());

    f.prompter.answer(Prompter::Answer::Yes);
    QStringList beforeTalk;
    whenModal<TalkorHangUp>([&](TalkorHangUp *dialog) {
        beforeTalk = modem.lines();
        QTest::mouseClick(dialog->command(0), Qt::LeftButton);
    });
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier);

    QCOMPARE(f.prompter.texts(), QStringList{"Is ATDT 9,1 (217) 555-0100 Correct"});
    QCOMPARE(beforeTalk, (QStringList{"ATH", "ATDT 9,1 (217) 555-0100"}));
    QCOMPARE(modem.lines(), (QStringList{"ATH", "ATDT 9,1 (217) 555-0100", "ATH1"}));
    // The port file was missing: the log's defaults were written.
    QFile file(portFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("COM2\r\nTone\r\n9\r\n5\r\n3\r\n"));
}

void LogDialTest::portThatCannotBeOpenedIsReported()
{
    SessionFixture f{TestWorkDir::Content::Demo};
    f.attach();
    f.login(QStringLiteral("jsmith"));
    mapPortToDevice(QStringLiteral("COM1"), f.dir.file(QStringLiteral("no-such-tty")));
    WritePortFile({QStringLiteral("COM1"), QStringLiteral("Pulse"), QString(), QStringLiteral("5"), QStringLiteral("0")});
    Log w(*f.session);
    QVERIFY(w.load());
    f.prompter.answer(Prompter::Answer::Yes);
    w.findChild<QAction *>(QStringLiteral("Menu_File_0"))->trigger();
    QCOMPARE(f.prompter.texts(), (QStringList{"Is ATDP 1 (217) 555-0100 Correct",
                                              "Port Setting Incorrect!\rPlease Update in Settings"}));
    QCOMPARE(f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
}

void LogDialTest::whatTheModemTakesAsACommandIsNotDialled_data()
{
    QTest::addColumn<QString>("stored"); // the location's phone, as an import or an older program left it
    QTest::addColumn<QString>("prefix"); // the port file's outside-line prefix
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a semicolon ends the dial command") << "(217) 555-0100;H    " << "9" << PhoneUndiallable;
    QTest::newRow("a letter dials a stored number") << "(217) 555-0100 S=1  " << "9" << PhoneUndiallable;
    QTest::newRow("a prefix in the port file") << "(217) 555-0100      " << "9;H" << PrefixRefused;
}

void LogDialTest::whatTheModemTakesAsACommandIsNotDialled()
{
    QFETCH(QString, stored);
    QFETCH(QString, prefix);
    QFETCH(QString, refusal);
    DialFixture t;
    SessionFixture &f = t.f;
    QVERIFY(t.modem.isOpen());
    f.session->MainDatabase->execute(QStringLiteral("UPDATE Category SET Phone = ? WHERE Category = 'Head Office'"),
                                     {stored});
    WritePortFile({QStringLiteral("COM2"), QStringLiteral("Tone"), prefix, QStringLiteral("5"), QStringLiteral("0")});
    Log w(*f.session);
    QVERIFY(showInFront(w));
    QCOMPARE(w.detail(QStringLiteral("TXT_Sub"))->text(), QStringLiteral("Head Office"));
    QCOMPARE(w.detail(QStringLiteral("TXT_Phone"))->text(), stored);

    // Were the dial string asked about, No: the talk-or-hang-up step would wait.
    f.prompter.answer(Prompter::Answer::No);
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(f.prompter.texts(), QStringList{refusal});
    QCOMPARE(f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QTest::qWait(200);
    QCOMPARE(t.modem.lines(), QStringList());
}

QTEST_MAIN(LogDialTest)
#include "tst_log_dial.moc"
