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
    SessionFixture f{TestWorkDir::Content::Demo};
    f.attach();
    f.login(QStringLiteral("jsmith"));
    PtyModem modem;
    QVERIFY(modem.isOpen());
    modem.mapPort(QStringLiteral("COM2"));
    Log w(*f.session);
    QVERIFY(w.load());
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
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
    SessionFixture f{TestWorkDir::Content::Demo};
    f.attach();
    f.login(QStringLiteral("jsmith"));
    f.session->MainDatabase->execute(QStringLiteral("UPDATE Category SET Phone = ? WHERE Category = 'Head Office'"),
                                     {stored});
    PtyModem modem;
    QVERIFY(modem.isOpen());
    modem.mapPort(QStringLiteral("COM2"));
    WritePortFile({QStringLiteral("COM2"), QStringLiteral("Tone"), prefix, QStringLiteral("5"), QStringLiteral("0")});
    Log w(*f.session);
    QVERIFY(w.load());
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.detail(QStringLiteral("TXT_Sub"))->text(), QStringLiteral("Head Office"));
    QCOMPARE(w.detail(QStringLiteral("TXT_Phone"))->text(), stored);

    // Were the dial string asked about, No: the talk-or-hang-up step would wait.
    f.prompter.answer(Prompter::Answer::No);
    QTest::keyClick(&w, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(f.prompter.texts(), QStringList{refusal});
    QCOMPARE(f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QTest::qWait(200);
    QCOMPARE(modem.lines(), QStringList());
}

QTEST_MAIN(LogDialTest)
#include "tst_log_dial.moc"
