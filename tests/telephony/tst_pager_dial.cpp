// The pager's dial string and its dialling against a pseudo-terminal that answers as a
// Hayes modem: the exact bytes sent, the modem's answers read during the waits, a
// modem that says nothing, and a port that cannot be opened.

#include "pty_modem.h"
#include "scripted_prompter.h"
#include "telephony/pager_rules.h"

#include <QTemporaryDir>
#include <QtTest>

// Checks the pager's rules without its window: first the plain functions that build the dial
// string, count the pause and refuse a field, then PageDialler against a pseudo-terminal with
// scripted answers. A dial goes through fixed stages, and the tests stop it at each: a bad field
// or no number ends it before the question, No ends it before anything is sent, and an ATH that is
// refused or unanswered ends it before the number goes out. The metatype declaration lets
// PageFields travel through the test tables and must stand before their first use.
Q_DECLARE_METATYPE(caselore::PageFields)

using namespace caselore;
using namespace caselore::testing;

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

// The method comes last here so that it can default to Tone, but it is the first member of
// PageFields. The braces below fill the members by position, so their order must follow the struct
// and not this parameter list.
PageFields page(const QString &prefix, const QString &areaCode, const QString &number, const QString &pause,
                const QString &message, const QString &method = QStringLiteral("Tone"))
{
    return {method, prefix, areaCode, number, pause, message};
}

} // namespace

class PagerDialTest : public QObject {
    Q_OBJECT

private slots:
    // Clears the map before each row, so a port name never leads to the terminal of an earlier
    // one.
    void init() { clearPortMap(); }
    void dialString_data();
    void dialString();
    void pauseCounts_data();
    void pauseCounts();
    void modemTakesThePage_data();
    void modemTakesThePage();
    void modemAnswerStopsThePage_data();
    void modemAnswerStopsThePage();
    void silentModemIsTold();
    void portThatCannotBeOpenedSaysWhichDeviceAndWhy();
    void noNumberOrNoSendsNothing();
    void onlyWhatCanBeDialledIsSent_data();
    void onlyWhatCanBeDialledIsSent();
    void hangUpSendsATH();
};

void PagerDialTest::dialString_data()
{
    QTest::addColumn<PageFields>("fields");
    QTest::addColumn<QString>("dial");
    // Built as ATDT, prefix 9 and a comma, 1 and area code 303, the number, three commas for pause
    // 3, then the message.
    QTest::newRow("the example") << page("9", "303", "5551212", "3", "4321") << "ATDT 9,13035551212,,,4321";
    // A prefix that already ends in a comma does not get a second one.
    QTest::newRow("prefix with its comma") << page("9,", "303", "5551212", "3", "4321") << "ATDT 9,13035551212,,,4321";
    // Likewise, an area code that already starts with 1 is not given another.
    QTest::newRow("area code with its 1") << page("9", "1303", "5551212", "3", "4321") << "ATDT 9,13035551212,,,4321";
    // The two literals are joined by the compiler; the gap only marks where the pause commas would
    // stand. With pause 0 the message follows the number directly.
    QTest::newRow("pause 0") << page("9", "303", "5551212", "0", "4321") << "ATDT 9,13035551212" "4321";
    QTest::newRow("pause empty") << page("9", "303", "5551212", "", "4321") << "ATDT 9,13035551212" "4321";
    QTest::newRow("pause x") << page("9", "303", "5551212", "x", "4321") << "ATDT 9,13035551212" "4321";
    // An empty prefix brings no comma and an empty area code brings no 1, so the number comes
    // right after the command.
    QTest::newRow("no prefix, no area code") << page("", "", "5551212", "2", "77") << "ATDT 5551212,,77";
    QTest::newRow("pulse") << page("", "", "5551212", "1", "1", "Pulse") << "ATDP 5551212,1";
    QTest::newRow("no method dials tone") << page("", "", "5551212", "1", "1", "") << "ATDT 5551212,1";
    // The first caret turns into a blank, while the last one disappears together with the blanks
    // after it. The one comma is pause 1.
    QTest::newRow("stored phone pattern") << page("9", "", "(555)^010-2900^    ", "1", "42")
                                          << "ATDT 9,(555) 010-2900,42";
}

void PagerDialTest::dialString()
{
    QFETCH(PageFields, fields);
    QFETCH(QString, dial);
    // The function may return no string at all; the substitute text differs from every expected
    // one, so such a row fails and shows why.
    QCOMPARE(pagerDialString(fields).value_or(QStringLiteral("<none>")), dial);
}

void PagerDialTest::pauseCounts_data()
{
    QTest::addColumn<QString>("pause");
    QTest::addColumn<int>("count");
    // A digit counts as its own value. Everything else in the table counts as 0, so an unusable
    // pause yields no commas instead of stopping the page.
    QTest::newRow("digit") << "3" << 3;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letter") << "x" << 0;
    QTest::newRow("blank") << " " << 0;
    QTest::newRow("minus") << "-" << 0;
}

void PagerDialTest::pauseCounts()
{
    QFETCH(QString, pause);
    QFETCH(int, count);
    QCOMPARE(pauseCount(pause), count);
}

void PagerDialTest::modemTakesThePage_data()
{
    QTest::addColumn<QByteArray>("dialAnswer");
    QTest::addColumn<bool>("echo");
    QTest::newRow("OK") << QByteArray("OK") << false;
    // This modem still answers ATH and is silent only after the number, which counts as sent.
    // Silence after ATH is a different outcome, tested in silentModemIsTold.
    QTest::newRow("quiet after the digits") << QByteArray() << false;
    QTest::newRow("echo on, then OK") << QByteArray("OK") << true;
}

void PagerDialTest::modemTakesThePage()
{
    QFETCH(QByteArray, dialAnswer);
    QFETCH(bool, echo);
    PtyModem modem;
    modem.mapPort(QStringLiteral("COM3"));
    const auto hayes = PtyModem::hayes(dialAnswer);
    modem.answerWith([&](const QString &line) {
        // With echo on, the modem returns the command itself before its answer, so the dialler
        // reads "ATH" ahead of the OK and must not take it for the result.
        return (echo ? line.toLatin1() + "\r" : QByteArray()) + hayes(line);
    });
    ScriptedPrompter prompter;
    prompter.answer(Prompter::Answer::Yes);
    PageDialler dialler(prompter);
    QCOMPARE(dialler.Dial(page("9", "303", "5551212", "3", "4321"), QStringLiteral("COM3"), QStringLiteral("1")),
             PageDialler::Outcome::Sent);
    QCOMPARE(prompter.texts(), QStringList{"Is ATDT 9,13035551212,,,4321 Correct"});
    QCOMPARE(prompter.lastTitle(), Attention);
    QCOMPARE(prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    // Each command ends in CR LF, and ATH goes first to reset the line. The echo changes nothing
    // in what is sent.
    QCOMPARE(modem.received(), QByteArray("ATH\r\nATDT 9,13035551212,,,4321\r\n"));
}

void PagerDialTest::modemAnswerStopsThePage_data()
{
    QTest::addColumn<QByteArray>("athAnswer");
    QTest::addColumn<QByteArray>("dialAnswer");
    QTest::addColumn<QString>("result");
    QTest::newRow("BUSY") << QByteArray("OK") << QByteArray("BUSY") << "BUSY";
    QTest::newRow("NO CARRIER") << QByteArray("OK") << QByteArray("NO CARRIER") << "NO CARRIER";
    QTest::newRow("NO DIALTONE") << QByteArray("OK") << QByteArray("NO DIALTONE") << "NO DIALTONE";
    // The refusal comes at the reset, so the empty dial answer is never asked for.
    QTest::newRow("ERROR to ATH") << QByteArray("ERROR") << QByteArray() << "ERROR";
}

void PagerDialTest::modemAnswerStopsThePage()
{
    QFETCH(QByteArray, athAnswer);
    QFETCH(QByteArray, dialAnswer);
    QFETCH(QString, result);
    PtyModem modem;
    modem.mapPort(QStringLiteral("COM2"));
    modem.answerWith([&](const QString &line) -> QByteArray {
        // ATD matches a tone or a pulse dial, so anything else, here ATH, gets the other answer.
        const QByteArray answer = line.startsWith(QLatin1String("ATD")) ? dialAnswer : athAnswer;
        return answer.isEmpty() ? QByteArray() : "\r\n" + answer + "\r\n";
    });
    ScriptedPrompter prompter;
    prompter.answer(Prompter::Answer::Yes);
    PageDialler dialler(prompter);
    // Here the answer after the number decides: BUSY, NO CARRIER and NO DIALTONE give Refused,
    // where silence would have given Sent.
    QCOMPARE(dialler.Dial(page("", "", "5551212", "1", "9"), QStringLiteral("COM2"), QStringLiteral("0")),
             PageDialler::Outcome::Refused);
    QCOMPARE(dialler.lastResult(), result);
    // The question and then the failure; the modem's own words are both kept in lastResult and
    // shown to the user.
    QCOMPARE(prompter.shown.size(), 2);
    QCOMPARE(prompter.lastText(), "THE PAGE WAS NOT SENT\rThe modem answered " + result + ".");
    QCOMPARE(prompter.lastTitle(), Attention);
    // A modem that refuses the reset is not given the number.
    QCOMPARE(modem.received(), athAnswer == "OK" ? QByteArray("ATH\r\nATDT 5551212,9\r\n") : QByteArray("ATH\r\n"));
}

void PagerDialTest::silentModemIsTold()
{
    PtyModem modem; // nobody answers on the other side
    modem.mapPort(QStringLiteral("COM2"));
    ScriptedPrompter prompter;
    prompter.answer(Prompter::Answer::Yes);
    PageDialler dialler(prompter);
    // The port opens, so this is not a port error, but with no answer to ATH the dialler gives up
    // before sending the number.
    QCOMPARE(dialler.Dial(page("", "", "5551212", "1", "9"), QStringLiteral("COM2"), QStringLiteral("0")),
             PageDialler::Outcome::NoAnswer);
    QCOMPARE(prompter.lastText(),
             "THE PAGE WAS NOT SENT\rThe modem on COM2 (" + modem.device() + ") does not answer.");
    QCOMPARE(modem.received(), QByteArray("ATH\r\n"));
}

void PagerDialTest::portThatCannotBeOpenedSaysWhichDeviceAndWhy()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-tty"));
    mapPortToDevice(QStringLiteral("COM4"), missing);
    ScriptedPrompter prompter;
    prompter.answer(Prompter::Answer::Yes);
    PageDialler dialler(prompter);
    QCOMPARE(dialler.Dial(page("", "", "5551212", "1", "9"), QStringLiteral("COM4"), QStringLiteral("0")),
             PageDialler::Outcome::PortError);
    // Kept to compare with what HangUp says about the same port further down.
    const QString told = prompter.lastText();
    QVERIFY2(told.startsWith(QStringLiteral("Port Setting Incorrect!\rCOM4 is ") + missing + QStringLiteral(": ")),
             qPrintable(told));
    // The literal is the whole message without path and reason. Adding the length of the path
    // gives the size of a message with an empty reason, so a longer text proves that a reason
    // follows the colon.
    QVERIFY2(told.size() > QStringLiteral("Port Setting Incorrect!\rCOM4 is : ").size() + missing.size(),
             "the reason is missing");
    QCOMPARE(prompter.lastTitle(), Attention);

    // Hang-Up on it says the same.
    prompter.clear();
    // HangUp tells the user about the failure itself and returns false, so a caller need not
    // prompt again.
    QVERIFY(!dialler.HangUp(QStringLiteral("COM4")));
    QCOMPARE(prompter.lastText(), told);
}

void PagerDialTest::noNumberOrNoSendsNothing()
{
    PtyModem modem;
    modem.mapPort(QStringLiteral("COM2"));
    modem.answerWith(PtyModem::hayes("OK"));
    ScriptedPrompter prompter;
    PageDialler dialler(prompter);
    // The second number is the stored pattern with only its punctuation and blanks. It holds no
    // digit and so counts as no number, just like the empty one.
    for (const QString &number : {QString(), QStringLiteral("(   )^   -    ^    ")}) {
        prompter.clear();
        QCOMPARE(dialler.Dial(page("9", "303", number, "3", "4321"), QStringLiteral("COM2"), QStringLiteral("0")),
                 PageDialler::Outcome::NoNumber);
        QCOMPARE(prompter.texts(), QStringList{"You Must Enter a Phone Number"});
        QCOMPARE(prompter.lastTitle(), QStringLiteral("Caselore"));
    }
    prompter.answer(Prompter::Answer::No);
    QCOMPARE(dialler.Dial(page("9", "303", "5551212", "3", "4321"), QStringLiteral("COM2"), QStringLiteral("0")),
             PageDialler::Outcome::Declined);
    // The string is made before the question and can still be read after a No.
    QCOMPARE(dialler.lastDialString(), QStringLiteral("ATDT 9,13035551212,,,4321"));
    // Covers all three calls above: not even the ATH goes out unless the user has said Yes.
    QCOMPARE(modem.received(), QByteArray());
}

void PagerDialTest::onlyWhatCanBeDialledIsSent_data()
{
    QTest::addColumn<PageFields>("fields");
    QTest::addColumn<QString>("refusal"); // empty: dialled
    // The brackets and carets of the stored pattern are accepted, as are * and # in the message,
    // so refusing stray characters does not block normal numbers.
    QTest::newRow("digits and the stored pattern") << page("9,", "(303)", "(555)^010-2900^", "3", "43*21#") << "";
    // A carriage return ends a modem command, so the text after it would be taken as a command of
    // its own.
    QTest::newRow("a line break in the message, then a command")
        << page("9", "", "5551212", "1", "4321\rATZ") << "THE MESSAGE MAY HOLD ONLY DIGITS AND * #";
    QTest::newRow("a letter in the message") << page("9", "", "5551212", "1", "12A") << "THE MESSAGE MAY HOLD ONLY DIGITS AND * #";
    // The semicolon, the S and the equals sign are outside the number's set, although the digits
    // around them are fine.
    QTest::newRow("a stored number dialled from the number")
        << page("", "", "555;S=0", "1", "1") << "THE PAGER NUMBER MAY HOLD ONLY DIGITS, BLANKS AND ( ) - , * #";
    QTest::newRow("a letter O in the area code") << page("", "3O3", "5551212", "1", "1") << "THE AREA CODE MAY HOLD ONLY DIGITS";
    // In a Hayes dial string P switches to pulse dialling. Here the choice belongs to the method
    // field, so the prefix may not carry it.
    QTest::newRow("pulse switched on in the prefix") << page("9P", "", "5551212", "1", "1")
                                                    << "THE PREFIX MAY HOLD ONLY DIGITS AND , * #";
}

void PagerDialTest::onlyWhatCanBeDialledIsSent()
{
    QFETCH(PageFields, fields);
    QFETCH(QString, refusal);
    // An empty result means the fields can be dialled; otherwise it is the very text that Dial
    // shows further down.
    QCOMPARE(undiallableField(fields), refusal);
    PtyModem modem;
    modem.mapPort(QStringLiteral("COM2"));
    modem.answerWith(PtyModem::hayes("OK"));
    ScriptedPrompter prompter;
    // Yes is ready for the refused rows too. If the question were asked there, it would show up in
    // the list of texts and fail the row.
    prompter.answer(Prompter::Answer::Yes);
    const PageDialler::Outcome outcome = PageDialler(prompter).Dial(fields, QStringLiteral("COM2"), QStringLiteral("0"));
    if (refusal.isEmpty()) {
        QCOMPARE(outcome, PageDialler::Outcome::Sent);
        // The checks below hold only for refused fields.
        return;
    }
    // Refused before the question: nothing reaches the modem.
    QCOMPARE(outcome, PageDialler::Outcome::Undiallable);
    QCOMPARE(prompter.texts(), QStringList{refusal});
    QCOMPARE(prompter.lastTitle(), Attention);
    QCOMPARE(modem.received(), QByteArray());
}

void PagerDialTest::hangUpSendsATH()
{
    PtyModem modem;
    modem.mapPort(QStringLiteral("COM1"));
    ScriptedPrompter prompter;
    // No answer is scripted for this modem, yet HangUp succeeds and shows nothing: it needs only
    // to send ATH, while Dial treats the same silence as a failure.
    QVERIFY(PageDialler(prompter).HangUp(QStringLiteral("COM1")));
    QCOMPARE(modem.received(), QByteArray("ATH\r\n"));
    QVERIFY(prompter.shown.isEmpty());
}

QTEST_MAIN(PagerDialTest)
#include "tst_pager_dial.moc"
