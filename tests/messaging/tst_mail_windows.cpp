// The viewing window (reading, reply, send, print to PDF), the composition window
// (mailing list, subject limit, one record and flag per addressee, failures) and the
// type dialog's escalation, driven through their controls on both engines.

#include "app/help_window.h"
#include "app/output_dialogs.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "incidents/pic_type.h"
#include "messaging/email_checker.h"
#include "messaging/escalation.h"
#include "messaging/mail_rules.h"
#include "messaging/messaging_windows.h"
#include "messaging/view_email.h"
#include "modal.h"
#include "session_fixture.h"
#include "telephony/pager_rules.h"
#include "widget_checks.h"
#include "widgets/entry_field.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// The names are people of the demo directory the fixture loads, and they must match its rows: the
// tests look them up in the mailing list and in the Employees table by exact text.
const QString John = QStringLiteral("John Smith");
const QString Maria = QStringLiteral("Maria Garcia");
const QString Betty = QStringLiteral("Betty Chen");
const QString Pat = QStringLiteral("Pat Manager");
const QString Attention = QStringLiteral("ATTENTION!");
// The prompt text breaks its line with a lone \r, and the comparisons are exact, so a \n here
// would fail both the reply test and the composition test that use it.
const QString SendError = QStringLiteral("THERE WAS AN ERROR WHILE SENDING EMAIL\rPLEASE TRY AGAIN");

// John's workstation on the demo directory, with no mail yet.
struct MailFixture {
    // The demo's own rows are deleted after the login so that counts start from nothing: after one
    // received() message records() is 1, and a test can compare exact totals.
    MailFixture()
    {
        f.attach();
        f.login(QStringLiteral("jsmith"));
        db().execute(QStringLiteral("DELETE FROM Escalation"));
        registerMessagingWindows(*f.session);
    }
    // This body runs before the member f is destroyed, so the checker is unloaded while its
    // session still exists. Objects waiting on deleteLater are then removed at once; Qt does not
    // do that in ordinary event processing outside the loop, so the DeferredDelete type is asked
    // for by name.
    ~MailFixture()
    {
        EmailChecker::unloadChecker();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Database &db() { return *f.session->MainDatabase; }
    // A new rules object at each call, on the same connection and folder as the window under test.
    // What a test reads through it comes from the database and not from what a window remembers.
    MailRules rules() { return MailRules(db(), f.dir.path()); }
    // QFile::exists is also true for a folder, so a test that puts a folder in the flag's place
    // cannot use this to learn whether a flag was written.
    bool flagged(const QString &name) const { return QFile::exists(mailFlagPath(f.dir.path(), name)); }
    // Flag files are the file engine's; the server engine signals through the server.
    bool flagFiles() const { return f.dir.engine() == Engine::SQLite; }
    int records() { return db().scalar(QStringLiteral("SELECT count(*) FROM Escalation")).toInt(); }
    // A message to John as another workstation stores it.
    MailMessage received(const QString &from, const QString &subject, int type = 1, const QString &client = {},
        const QString &category = {}, const QDate &date = QDate(2026, 12, 24))
    {
        // The message goes through the same send the windows rely on, so the record has its real
        // stored form. The default date with 09:15:00 is fixed, which lets tests compare the texts
        // "12/24/2026" and "09:15:00".
        OutgoingMail mail;
        mail.from = from;
        mail.subject = subject;
        mail.message = QStringLiteral("Line one\r\nLine two");
        mail.clientId = client;
        mail.category = category;
        mail.type = type;
        const SendResult r = rules().send(mail, {John}, QDateTime(date, QTime(9, 15, 0)));
        // Sending to John may leave a flag for him. It is removed so that a later check on his
        // flag speaks only of what the window did; removing a file that is not there just returns
        // false.
        QFile::remove(mailFlagPath(f.dir.path(), John));
        // John is the one addressee, so the first key is his record. The result is dereferenced
        // without a check: a test whose message cannot be read back has nothing to work on.
        return *rules().message(r.keys.at(0), John);
    }

    // The tests expect particular names, clients and an employee on call, and these come from the
    // demo content chosen here.
    SessionFixture f {TestWorkDir::Content::Demo};
};

void trigger(QWidget *window, const QKeySequence &keys)
{
    // The keys go to the window rather than to an action, so a test that uses this also proves
    // that the shortcut is bound. Tests that call an action's trigger() skip that part.
    QTest::keySequence(window, keys);
}

// Clicks a name of the list, which toggles it.
void clickName(QListWidget *names, const QString &name)
{
    const QList<QListWidgetItem *> found = names->findItems(name, Qt::MatchExactly);
    // A failed check returns from this helper alone. The failure is recorded with the name that
    // was missing, but the calling test runs on.
    QVERIFY2(!found.isEmpty(), qPrintable(name));
    // The item must be in view first: visualItemRect gives viewport coordinates, and the centre of
    // a row scrolled out of sight would lie outside the viewport that is clicked.
    names->scrollToItem(found.first());
    // Item views take mouse events on their viewport, so a click sent to the list widget itself
    // would not reach the row.
    QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(found.first()).center());
}

QStringList selectedNames(const QListWidget *names)
{
    // The rows are walked from top to bottom, so the names come out in list order whatever order
    // they were clicked in, and a test can compare them with a fixed list.
    QStringList out;
    for (int i = 0; i < names->count(); ++i)
        if (names->item(i)->isSelected())
            out << names->item(i)->text();
    return out;
}

// The print dialog answered with a PDF file on letter paper.
class PdfPrinter final : public OutputDialogs {
public:
    // Building the object installs it and destroying it clears the pointer again, so it must live
    // as long as the printing it answers, and two of them must not overlap.
    explicit PdfPrinter(QString file) : m_file(std::move(file)) { setOutputDialogs(this); }
    ~PdfPrinter() override { setOutputDialogs(nullptr); }
    std::optional<QString> saveFileName(QWidget *, const QString &, const QString &, const QStringList &,
                                        QString *) override
    {
        // No file name is given here; the tests print, and printing is answered in setUpPrinter.
        return std::nullopt;
    }
    bool setUpPrinter(QPrinter &printer, QWidget *) override
    {
        ++chosen;
        // Read before the output is turned to the test's own file, so this is the name the window
        // gave the job.
        docName = printer.docName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_file);
        // The wrapping test counts characters for this paper. Without a fixed size the line length
        // would follow the default of the machine the test runs on.
        printer.setPageSize(QPageSize(QPageSize::Letter));
        return true;
    }
    int chosen = 0;
    QString docName; // what the print dialog offers as the file's name

private:
    QString m_file;
};

QString pdfText(const QString &pdf)
{
    QProcess p;
    // Needs the pdftotext program on the search path. -layout keeps the lines as they stand on the
    // page, and the final "-" sends the text to standard output instead of a file.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The wait ends after 30 seconds and also returns false when the program could not be started.
    // The reason is returned as the text, so a caller that prints the text on failure shows it.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class MailWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global data: Qt Test runs the test functions once for each of them. A
    // function with rows of its own is run for each pairing, so 3 message types on 2 engines make
    // 6 runs.
    void initTestCase_data() { addEngineRows(); }
    // Runs before each test function and row, so the engine is chosen before the function body
    // builds its MailFixture.
    void init() { CASELORE_USE_ROW_ENGINE(); }

    void viewingShowsTheMessageReadOnly_data();
    void viewingShowsTheMessageReadOnly();
    void replyToOneselfIsRefused();
    void replyIsStoredForTheSenderWithItsFlag();
    void emptyReplyIsRefused();
    void replyToADeletedSenderIsRefused();
    void failedReplyStoresNothingAndStaysOpen();
    void printWrapsTheTextIntoAPdf();
    void printedFileNameStandsForAnySubject();
    void replyToAMessageDeletedMeanwhileGoes();

    void compositionOffersTheMailingList();
    void compositionMarksWhoIsOnCall();
    void escapeAsksBeforeLosingWhatWasTyped_data();
    void escapeAsksBeforeLosingWhatWasTyped();
    void subjectTakesThirtyCharacters();
    void pastedTextKeepsTheSubjectOneLineAndTheMessageWhole();
    void sendingToThreeNamesStoresThreeRecordsAndFlags();
    void sendingNeedsSubjectAndMessage();
    void sendingToNobodyIsRefused_data();
    void sendingToNobodyIsRefused();
    void failedSendStoresNothingAndStaysOpen();
    void sendToAReadOnlyDatabaseSaysSoOnce();
    void lettersTypedInTheNamesChooseNobody();
    void flagThatCannotBeWrittenStillDeliversAndSaysSo();
    void nameDeletedMeanwhileIsRefused();
    void escalatedCallCarriesItsClientAndLocation();
    void levelZeroOffersNoEscalation();
    void f1OpensTheMailPage();
};

void MailWindowsTest::viewingShowsTheMessageReadOnly_data()
{
    // The number is the type as stored with the message, and the text is what the window must show
    // for it.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("kind");
    QTest::newRow("escalation") << 1 << "ESCALATION";
    QTest::newRow("reply") << 3 << "REPLY";
    QTest::newRow("other") << 2 << "INNER OFFICE";
}

void MailWindowsTest::viewingShowsTheMessageReadOnly()
{
    QFETCH(int, type);
    QFETCH(QString, kind);
    MailFixture t;
    const MailMessage m = t.received(
        Maria, QStringLiteral("Printer at Acme"), type, QStringLiteral("ACME"), QStringLiteral("Warehouse"));
    // The window gets the message already read, not a key. This is why a reply can still quote it
    // after its record is gone.
    ViewEmail view(*t.f.session, m);
    view.load();
    activate(&view);
    QCOMPARE(view.kindText(), kind);
    QCOMPARE(view.windowTitle(), QStringLiteral("Email  (John Smith)"));
    // Stored text separates lines with \r\n and the box shows \n, so the same message is compared
    // in two forms in these tests.
    QCOMPARE(view.messageBox()->text(), QStringLiteral("Line one\nLine two"));
    // The panels are found by object name. Their presence is checked first because the captions
    // below are read through the pointer without another check.
    for (const char *name : {"PNL_Client", "PNL_Location", "PNL_Subject", "PNL_From", "PNL_Date", "PNL_Time"})
        QVERIFY2(view.findChild<Panel3D *>(QLatin1String(name)), name);
    QCOMPARE(view.findChild<Panel3D *>(QStringLiteral("PNL_Client"))->caption(), QStringLiteral("ACME"));
    QCOMPARE(view.findChild<Panel3D *>(QStringLiteral("PNL_Location"))->caption(), QStringLiteral("Warehouse"));
    QCOMPARE(view.findChild<Panel3D *>(QStringLiteral("PNL_Date"))->caption(), QStringLiteral("12/24/2026"));
    QCOMPARE(view.findChild<Panel3D *>(QStringLiteral("PNL_Time"))->caption(), QStringLiteral("09:15:00"));
    QCOMPARE(view.messageBox()->mode(), FieldMode::Grey);
    // Send stays off until Reply has turned the box into one that can be written in; before that
    // there is nothing to send.
    QVERIFY(!view.sendAction()->isEnabled());
    QVERIFY(view.replyAction()->isEnabled());
    // Typed keys go nowhere while the box is grey.
    QTest::keyClicks(view.messageBox(), QStringLiteral("xyz"));
    QCOMPARE(view.messageBox()->text(), QStringLiteral("Line one\nLine two"));
    // The checker waits while the message is read.
    QVERIFY(!EmailChecker::loaded()->checkMail()->isActive());
    // Leaving the window is what starts the checker again. A window that closed without doing so
    // would leave the user without news of mail.
    view.exitAction()->trigger();
    QVERIFY(EmailChecker::loaded()->checkMail()->isActive());
}

void MailWindowsTest::replyToOneselfIsRefused()
{
    MailFixture t;
    const MailMessage m = t.received(John, QStringLiteral("Note to self"));
    ViewEmail view(*t.f.session, m);
    view.load();
    activate(&view);
    view.replyAction()->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You cannot reply to yourself"));
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    // A refusal must leave the window as it was for reading: not replying, the box grey, Send off.
    QVERIFY(!view.replying());
    QCOMPARE(view.messageBox()->mode(), FieldMode::Grey);
    QVERIFY(!view.sendAction()->isEnabled());
}

void MailWindowsTest::replyIsStoredForTheSenderWithItsFlag()
{
    MailFixture t;
    // The length is chosen to pass the limit by one: "R: " and 28 characters make 31, and a
    // subject holds 30. The reply keeps the first 27, so it ends in "agai".
    const QString subject28 = QStringLiteral("Warehouse printer jams again");
    QCOMPARE(subject28.size(), 28);
    const MailMessage m = t.received(Maria, subject28, 1, QStringLiteral("ACME"), QStringLiteral("Warehouse"));
    ViewEmail view(*t.f.session, m);
    view.load();
    activate(&view);
    view.replyAction()->trigger();
    QVERIFY(view.replying());
    QCOMPARE(view.messageBox()->mode(), FieldMode::White);
    // Reply empties the box for the answer. The text that was read is not lost: it is added below
    // the answer when the reply is sent.
    QVERIFY(view.messageBox()->text().isEmpty());
    QVERIFY(view.messageBox()->hasFocus());
    QVERIFY(!view.replyAction()->isEnabled());
    QTest::keyClicks(view.messageBox(), QStringLiteral("Rollers cleaned."));
    // Return makes a new line in the message box, which is stored as \r\n. In the composition
    // window's subject the same key moves on instead.
    QTest::keyClick(view.messageBox(), Qt::Key_Return);
    QTest::keyClicks(view.messageBox(), QStringLiteral("All fine now."));
    trigger(&view, QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent Succesfully"));
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    // A box that says it went through is no warning.
    const ScriptedPrompter::Shown &done = t.f.prompter.shown.last();
    QCOMPARE(messageIcon(done.text, done.buttons, done.title), MessageIcon::Information);
    QCOMPARE(view.result(), int(QDialog::Accepted));

    const std::vector<MailLine> lines = t.rules().mailLines(Maria);
    QCOMPARE(lines.size(), size_t(1));
    // Read back as Maria's, through her list, which proves that the record is stored for the
    // sender of the first message and can be opened from there.
    const MailMessage reply = *t.rules().message(lines[0].key, Maria);
    QCOMPARE(reply.subject, QStringLiteral("R: ") + subject28.left(27));
    QCOMPARE(reply.subject.size(), 30);
    QCOMPARE(reply.from, John);
    // The reply has its own type, 3, though the message it answers has type 1. Client and location
    // are taken over from that message.
    QCOMPARE(reply.type.toInt(), 3);
    QCOMPARE(reply.clientId, QStringLiteral("ACME"));
    QCOMPARE(reply.category, QStringLiteral("Warehouse"));
    const QString stars(58, QLatin1Char('*'));
    // The stored text is the answer, a line of 58 stars, a FROM line with the date and time of the
    // answered message, the stars again, and then the answered text. Its line ends are \r\n
    // throughout.
    QCOMPARE(reply.message,
        QStringLiteral("Rollers cleaned.\r\nAll fine now.\r\n") + stars
            + QStringLiteral("\r\nFROM : John Smith - 12/24/2026 - 09:15:00\r\n") + stars
            + QStringLiteral("\r\nLine one\r\nLine two"));
    QCOMPARE(t.flagged(Maria), t.flagFiles());
    // This holds because received() took away the flag its own send may have left for John.
    QVERIFY(!t.flagged(John));
}

void MailWindowsTest::emptyReplyIsRefused()
{
    MailFixture t;
    ViewEmail view(*t.f.session, t.received(Maria, QStringLiteral("Hello")));
    view.load();
    activate(&view);
    view.replyAction()->trigger();
    // Counted after received(), so it is 1 here. The refused send must leave that number as it is.
    const int before = t.records();
    view.sendAction()->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You Must Reply With a Message"));
    QCOMPARE(t.records(), before);
    QVERIFY(view.isVisible());
}

void MailWindowsTest::replyToADeletedSenderIsRefused()
{
    MailFixture t;
    ViewEmail view(*t.f.session, t.received(Pat, QStringLiteral("Leaving")));
    view.load();
    activate(&view);
    // Another workstation deletes the sender while the message is read.
    t.db().execute(QStringLiteral("DELETE FROM Employees WHERE Name = ?"), {Pat});
    view.replyAction()->trigger();
    // The refusal comes when Reply is pressed, before an answer is typed. The employee was still
    // there when the window was loaded, so the name must be looked up afresh at this point.
    QCOMPARE(t.f.prompter.lastText(), notEmployeeMessage({Pat}));
    QVERIFY(!view.replying());
}

void MailWindowsTest::failedReplyStoresNothingAndStaysOpen()
{
    MailFixture t;
    ViewEmail view(*t.f.session, t.received(Maria, QStringLiteral("Hello")));
    view.load();
    activate(&view);
    view.replyAction()->trigger();
    QTest::keyClicks(view.messageBox(), QStringLiteral("Answer"));
    const int before = t.records();
    {
        // Writes to the table are refused until the end of this block. The block is kept to the
        // one send so that the second try below meets a working database.
        RefusedWrites refused(t.db(), QStringLiteral("Escalation"));
        view.sendAction()->trigger();
    }
    // Two boxes are expected: first the error, which names the handler it came from, and then the
    // plain request to try again.
    QCOMPARE(t.f.prompter.shown.size(), 2);
    QVERIFY(t.f.prompter.shown[0].text.contains(QStringLiteral("ViewMail_Menu_File_Click")));
    QCOMPARE(t.f.prompter.lastText(), SendError);
    QCOMPARE(t.f.prompter.lastTitle(), QStringLiteral("ERROR!"));
    QCOMPARE(t.records(), before);
    QVERIFY(!t.flagged(Maria));
    QVERIFY(view.isVisible());
    // The box must hold just what was typed. If the failed send had already put the answered text
    // below it, the second try would store that text twice.
    QCOMPARE(view.messageBox()->text(), QStringLiteral("Answer"));
    // Once the database takes writes again the same reply goes.
    view.sendAction()->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent Succesfully"));
    QCOMPARE(t.records(), before + 1);
}

void MailWindowsTest::printWrapsTheTextIntoAPdf()
{
    MailFixture t;
    // Letter paper: 68 characters a line. The first line ends 58 letters into a long
    // word: its last 15 go down to the next line, and the line carries "-".
    const QString word = QStringLiteral("AntidisestablishmentarianismPneumonoultramicroscopicsilicovolcanoconiosis");
    // The sums below rest on this length. "Read this " takes 10 of the 68 places, which leaves 58
    // for the word; 58 less 15 gives 43 letters on the first line, and 73 less 43 gives 30 on the
    // second.
    QCOMPARE(word.size(), 73);
    const QString body = QStringLiteral("Read this ") + word + QStringLiteral(" please.");
    OutgoingMail mail;
    mail.from = Maria;
    mail.subject = QStringLiteral("Print me");
    mail.message = body;
    mail.clientId = QStringLiteral("ACME");
    mail.category = QStringLiteral("Warehouse");
    // Sent directly because received() has a fixed two-line text, and this test needs its own
    // body.
    const SendResult sent = t.rules().send(mail, {John}, QDateTime(QDate(2026, 12, 24), QTime(9, 15, 0)));
    ViewEmail view(*t.f.session, *t.rules().message(sent.keys.at(0), John));
    view.load();
    activate(&view);

    const QString pdf = t.f.dir.file(QStringLiteral("mail.pdf"));
    PdfPrinter dialogs(pdf);
    // A reference, not a copy, so the checks below see the count as it stands after each print.
    const int &chosen = dialogs.chosen;
    // No: nothing is printed.
    t.f.prompter.answer(Prompter::Answer::No);
    trigger(&view, QKeySequence(Qt::CTRL | Qt::Key_P));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Print Current Email"));
    QCOMPARE(chosen, 0);
    t.f.prompter.answer(Prompter::Answer::Yes);
    // The first try used the shortcut and this one the action, so both ways to print are covered.
    view.printAction()->trigger();
    QCOMPARE(chosen, 1);
    QVERIFY(QFile::exists(pdf));

    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("EMAIL - ESCALATION")), qPrintable(text));
    for (const char *line :
        {"FROM : Maria Garcia", "DATE : 12/24/2026", "TIME : 09:15:00", "Client : ACME", "Location : Warehouse"})
        QVERIFY2(text.contains(QLatin1String(line)), line);
    // The layout output pads lines with blanks to keep their place on the page. They are trimmed
    // so that the checks below can compare whole lines, which also proves where a line ends.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines)
        l = l.trimmed();
    // The line has 10 + 43 + 1 = 54 characters. An exact match shows that the "-" follows the 43rd
    // letter and that nothing more of the word stands on this line.
    QVERIFY2(lines.contains(QStringLiteral("Read this ") + word.left(43) + QLatin1Char('-')), qPrintable(text));
    QVERIFY2(lines.contains(word.mid(43) + QStringLiteral(" please.")), qPrintable(text));
}

void MailWindowsTest::printedFileNameStandsForAnySubject()
{
    MailFixture t;
    // A date's slashes would make the offered file a folder that is not there.
    ViewEmail view(*t.f.session, t.received(Maria, QStringLiteral("Invoice 12/24: paid?")));
    view.load();
    activate(&view);
    const QString pdf = t.f.dir.file(QStringLiteral("invoice.pdf"));
    PdfPrinter dialogs(pdf);
    t.f.prompter.answer(Prompter::Answer::Yes);
    view.printAction()->trigger();
    // The slash, the colon and the question mark each become "_", while blanks and digits stay:
    // "12/24: paid?" turns into "12_24_ paid_".
    QCOMPARE(dialogs.docName, QStringLiteral("Email - Invoice 12_24_ paid_"));
    QVERIFY(QFile::exists(pdf));
}

void MailWindowsTest::replyToAMessageDeletedMeanwhileGoes()
{
    MailFixture t;
    const MailMessage m = t.received(Maria, QStringLiteral("Going away"));
    ViewEmail view(*t.f.session, m);
    view.load();
    activate(&view);
    // Another workstation of the same user deletes the message being read.
    auto other = t.f.dir.open();
    // The outcome is checked so that the test cannot pass with the message still there.
    QCOMPARE(MailRules(*other, t.f.dir.path()).deleteMessage(m.key, John).outcome, DeleteResult::Outcome::Deleted);
    // The reply carries the answered text itself, so it still goes, and prints.
    view.replyAction()->trigger();
    QTest::keyClicks(view.messageBox(), QStringLiteral("Seen it"));
    trigger(&view, QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent Succesfully"));
    const auto rows = t.db().query(QStringLiteral("SELECT message FROM Escalation WHERE Name = ?"), {Maria});
    QCOMPARE(rows.size(), size_t(1));
    QVERIFY(rows[0][0].toString().startsWith(QStringLiteral("Seen it\r\n")));
    // The quoted text can only come from the copy the window holds, since the record was deleted
    // above.
    QVERIFY(rows[0][0].toString().endsWith(QStringLiteral("Line one\r\nLine two")));
    // John's message is gone and the reply is there, so one record is left in the table.
    QCOMPARE(t.records(), 1);
}

void MailWindowsTest::compositionOffersTheMailingList()
{
    MailFixture t;
    // The session's text must be set before the window is loaded, because it is then put into the
    // message box. Each \r here is shown as a line break.
    t.f.session->EscalationText = QStringLiteral("Problem : \r\rFax is down");
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    QCOMPARE(window.windowTitle(), QStringLiteral("Email  (John Smith)"));
    const QStringList list = t.rules().mailingList();
    // The other tests click John, Maria, Betty and Pat, so the list needs at least four names.
    QVERIFY(list.size() >= 4);
    QCOMPARE(listTexts(window.names()), list);
    // Nobody is chosen before the user clicks; the keyboard starts in the subject, so
    // words typed at once (blanks among them) choose nobody.
    QVERIFY(selectedNames(window.names()).isEmpty());
    // The current row and the chosen rows are two things here: the keyboard has a place in the
    // list, while no name is selected.
    QCOMPARE(window.names()->currentRow(), 0);
    // Waits for the focus instead of testing it once, since the window may set it only after
    // events have run.
    QTRY_VERIFY(window.subject()->hasFocus());
    // The keys go to whatever has the focus, as a user's would. Sent straight to the subject, they
    // would arrive there even if the names had the keyboard, and the blanks could not show a wrong
    // choice.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Fax is down again"));
    QCOMPARE(window.subject()->text(), QStringLiteral("Fax is down again"));
    QVERIFY(selectedNames(window.names()).isEmpty());
    window.subject()->clear();
    QCOMPARE(window.message()->text(), QStringLiteral("Problem : \n\nFax is down"));
    QCOMPARE(window.findChild<Panel3D *>(QStringLiteral("PNL_From"))->caption(), John);
    QVERIFY(!EmailChecker::loaded()->checkMail()->isActive());
    // Enter in the list and in the subject moves on and is not typed.
    window.names()->setFocus();
    QTest::keyClick(window.names(), Qt::Key_Return);
    QVERIFY(window.subject()->hasFocus());
    QTest::keyClick(window.subject(), Qt::Key_Return);
    QVERIFY(window.message()->hasFocus());
    // The message is compared again because a Return passed on to it would have added an empty
    // line.
    QCOMPARE(window.message()->text(), QStringLiteral("Problem : \n\nFax is down"));
    window.exitAction()->trigger();
    QVERIFY(EmailChecker::loaded()->checkMail()->isActive());
    QCOMPARE(t.records(), 0);
}

void MailWindowsTest::escapeAsksBeforeLosingWhatWasTyped_data()
{
    QTest::addColumn<QString>("subject"); // typed into the boxes
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("fromLog"); // opened with the incident's text
    // This is an object name, looked up with findChild, so it must match the name given to the
    // control in the window.
    QTest::addColumn<QString>("focus"); // the control Escape is pressed in
    QTest::addColumn<bool>("keep"); // the answer: No keeps the window
    QTest::newRow("nothing typed: closes at once") << "" << "" << false << "Message" << false;
    QTest::newRow("the incident's text alone: closes at once") << "" << "" << true << "Message" << false;
    QTest::newRow("a subject, No: stays") << "Printer" << "" << false << "Subject" << true;
    QTest::newRow("a message, No: stays") << "" << "Jammed" << false << "Message" << true;
    // The text counts as typed once it differs from what the window was opened with; the row with
    // the incident's text alone must close without a question.
    QTest::newRow("added to the incident's text, No: stays") << "" << " again" << true << "Message" << true;
    QTest::newRow("from the names, Yes: closes") << "Printer" << "Jammed" << false << "names" << false;
}

void MailWindowsTest::escapeAsksBeforeLosingWhatWasTyped()
{
    QFETCH(QString, subject);
    QFETCH(QString, message);
    QFETCH(bool, fromLog);
    QFETCH(QString, focus);
    QFETCH(bool, keep);
    MailFixture t;
    t.f.session->EscalationText = fromLog ? QStringLiteral("Problem : \r\n\r\nFax is down") : QString();
    Escalation window(*t.f.session);
    window.load();
    window.show();
    activate(&window);
    QTest::keyClicks(window.subject(), subject);
    window.message()->setFocus();
    // The incident's text may already stand in the box. Typed in front of it, " again" would not
    // be what the message ends with, and the check below would fail.
    window.message()->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.message(), message);
    const bool typed = !subject.isEmpty() || !message.isEmpty();
    QWidget *control = window.findChild<QWidget *>(focus);
    QVERIFY(control);
    control->setFocus();
    // The answer is set even for the rows that expect no question; those rows check that no box
    // was shown.
    t.f.prompter.answer(keep ? Prompter::Answer::No : Prompter::Answer::Yes);
    QTest::keyClick(control, Qt::Key_Escape);
    if (typed) {
        // The whole list of prompts is compared, so a question asked twice fails too.
        QCOMPARE(t.f.prompter.texts(),
                 QStringList{QStringLiteral("THIS MESSAGE HAS NOT BEEN SENT\rCLOSE IT AND LOSE WHAT YOU TYPED?")});
        QCOMPARE(t.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    } else {
        QVERIFY(t.f.prompter.shown.isEmpty());
    }
    QCOMPARE(window.isVisible(), keep);
    if (keep) {
        // What was typed is all there, and can still be sent.
        QCOMPARE(window.subject()->text(), subject);
        QVERIFY(window.message()->text().endsWith(message));
        // QDialog::Rejected is 0 as well, so the result cannot tell a window still open from one
        // that was closed. The visibility check above does that.
        QCOMPARE(window.result(), 0);
    } else {
        QCOMPARE(window.result(), int(QDialog::Rejected));
    }
    QCOMPARE(t.records(), 0);
}

// The names of the list shown in bold, and what the marked one's item says.
QStringList boldNames(const QListWidget *names)
{
    // Name and tooltip are joined with a slash, so one comparison covers both: "John Smith/On
    // call". A bold name without its tooltip would read "John Smith/" and fail.
    QStringList out;
    for (int i = 0; i < names->count(); ++i)
        if (names->item(i)->font().bold())
            out << names->item(i)->text() + QLatin1Char('/') + names->item(i)->toolTip();
    return out;
}

void MailWindowsTest::compositionMarksWhoIsOnCall()
{
    MailFixture t;
    // The on-call mark is set by rowid while the tests know people by name, so the number is
    // looked up when it is needed.
    auto rowOf = [&](const QString &name) {
        return t.db().scalar(QStringLiteral("SELECT rowid FROM Employees WHERE Name = ?"), {name}).toLongLong();
    };
    {
        // The demo has John on call.
        Escalation window(*t.f.session);
        window.load();
        activate(&window);
        QCOMPARE(boldNames(window.names()), QStringList{John + QStringLiteral("/On call")});
        window.exitAction()->trigger();
    }
    // Another employee marked in the pager: the mark follows him, and his name is still
    // the name a message is stored for.
    OnCallRules(t.db()).setOnCall(rowOf(Maria), true);
    {
        Escalation window(*t.f.session);
        window.load();
        activate(&window);
        // The whole list of bold names is compared, so this also shows that John's mark went away
        // when Maria was marked, though the test did not clear it.
        QCOMPARE(boldNames(window.names()), QStringList{Maria + QStringLiteral("/On call")});
        // The mark is in the font and the tooltip. Put into the item's text, it would break this
        // comparison and the lookup by exact name that clickName makes.
        QCOMPARE(listTexts(window.names()), t.rules().mailingList());
        clickName(window.names(), Maria);
        QTest::keyClicks(window.subject(), QStringLiteral("Night call"));
        QTest::keyClicks(window.message(), QStringLiteral("Please ring the depot."));
        trigger(&window, QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
        QCOMPARE(t.db().scalar(QStringLiteral("SELECT Name FROM Escalation")).toString(), Maria);
    }
    // Nobody on call: nobody marked.
    OnCallRules(t.db()).setOnCall(rowOf(Maria), false);
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    QVERIFY(boldNames(window.names()).isEmpty());
}

void MailWindowsTest::subjectTakesThirtyCharacters()
{
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    // The last five of the 35 characters must be dropped, not refuse the whole entry.
    QTest::keyClicks(window.subject(), QString(35, QLatin1Char('x')));
    QCOMPARE(window.subject()->text(), QString(30, QLatin1Char('x')));
}

void MailWindowsTest::pastedTextKeepsTheSubjectOneLineAndTheMessageWhole()
{
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    // 10,000 characters with line breaks, tabs and other control characters.
    QString pasted;
    // The piece has 22 characters, and 455 of them are cut to 10,000. The blank after \x1b is
    // needed: a hex escape takes in all hex digits that follow, so the "e" of "end" would become
    // part of it.
    const QString piece = QStringLiteral("Line\tone\x01\x1b end\r\nnext \x7f");
    while (pasted.size() < 10000)
        pasted += piece;
    pasted.truncate(10000);
    QApplication::clipboard()->setText(pasted);
    window.subject()->setFocus();
    QTest::keySequence(window.subject(), QKeySequence::Paste);
    // The expected subject is built one character for one, so it stays at 30: the first piece
    // gives 22, and "Line", a tab and "one" make up the other 8. The pair \r\n becomes two blanks,
    // not one.
    QString subject = pasted.left(30);
    for (QChar &c : subject)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    QCOMPARE(window.subject()->text(), subject);

    clickName(window.names(), window.names()->item(0)->text());
    window.message()->setFocus();
    QTest::keySequence(window.message(), QKeySequence::Paste);
    // The shortcut is sent to the message box, where the keyboard is after a paste, so this shows
    // that the box does not keep Ctrl+S for itself.
    QTest::keySequence(window.message(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
    // The rowid is the key a message is read by, so it is passed on to message() below.
    const auto rows = t.db().query(QStringLiteral("SELECT rowid, subject FROM Escalation WHERE Name = ?"),
        {window.names()->item(0)->text()});
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][1].toString(), subject);
    const std::optional<MailMessage> stored = t.rules().message(rows[0][0].toLongLong(), window.names()->item(0)->text());
    QVERIFY(stored);
    // The full length is compared, so a message cut short or freed of its control characters in
    // some other way than storedText does it would fail.
    QCOMPARE(stored->message, storedText(pasted));
    QCOMPARE(boxText(stored->message), boxText(pasted));
    // A line break that got into the stored subject would split the message's entry in the mail
    // list.
    QVERIFY(!mailListLine(stored->subject, stored->date, stored->time).contains(QLatin1Char('\n')));
}

void MailWindowsTest::sendingToThreeNamesStoresThreeRecordsAndFlags()
{
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    // The names are clicked in another order than they are read back in. The query sorts by name,
    // so the row checks do not depend on the order of clicking or storing.
    for (const QString &name : {Maria, Betty, John})
        clickName(window.names(), name);
    QCOMPARE(selectedNames(window.names()).size(), 3);
    QTest::keyClicks(window.subject(), QStringLiteral("Server room"));
    QTest::keyClicks(window.message(), QStringLiteral("The air conditioning failed."));
    trigger(&window, QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
    QCOMPARE(window.result(), int(QDialog::Accepted));
    // From is a keyword of SQL, so the column needs its brackets.
    const auto rows = t.db().query(QStringLiteral("SELECT Name, subject, Esc_Date, Esc_Time, type, Client_Id, "
                                                  "Category, [From] FROM Escalation ORDER BY Name"));
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0][0].toString(), Betty);
    QCOMPARE(rows[1][0].toString(), John);
    QCOMPARE(rows[2][0].toString(), Maria);
    for (const QVariantList &row : rows) {
        QCOMPARE(row[1].toString(), QStringLiteral("Server room"));
        // The three records carry the same date and time: one send has one moment, even if storing
        // takes longer.
        QCOMPARE(row[2], rows[0][2]);
        QCOMPARE(row[3], rows[0][3]);
        QCOMPARE(row[4].toInt(), int(InnerOfficeType)); // a plain message, not an escalation
        QVERIFY(row[5].toString().isEmpty());
        QVERIFY(row[6].toString().isEmpty());
        QCOMPARE(row[7].toString(), John);
    }
    QCOMPARE(t.flagged(Maria), t.flagFiles());
    QCOMPARE(t.flagged(Betty), t.flagFiles());
    QVERIFY(!t.flagged(John)); // none for oneself
}

void MailWindowsTest::sendingNeedsSubjectAndMessage()
{
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    // Nobody is chosen here either, yet the box speaks of subject and message. The test thus also
    // fixes the order of the checks: the text comes before the names.
    QTest::keyClicks(window.subject(), QStringLiteral("Only a subject"));
    window.sendAction()->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You Must Include Both a Subject and Message"));
    QCOMPARE(t.records(), 0);
    QVERIFY(window.isVisible());
}

void MailWindowsTest::sendingToNobodyIsRefused_data()
{
    QTest::addColumn<bool>("toggled"); // a name clicked on and off again before the send
    QTest::newRow("no name clicked") << false;
    QTest::newRow("a name clicked twice") << true;
}

void MailWindowsTest::sendingToNobodyIsRefused()
{
    QFETCH(bool, toggled);
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    if (toggled) {
        // The second click takes the choice back. The name stays the current row, so this row
        // shows that the send goes by the selection and not by where the keyboard is.
        clickName(window.names(), Maria);
        clickName(window.names(), Maria);
    }
    QTest::keyClicks(window.subject(), QStringLiteral("Nobody"));
    QTest::keyClicks(window.message(), QStringLiteral("Nothing"));
    trigger(&window, QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You Must Select at Least One Name to Send To"));
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QCOMPARE(t.records(), 0);
    QVERIFY(window.isVisible());
    // What was typed stays; a name chosen now, the send goes to that name alone.
    clickName(window.names(), Maria);
    trigger(&window, QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
    // Together with the count below, this proves that the earlier refused send left nothing behind
    // and that the later one reached a single person.
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Name FROM Escalation WHERE subject = 'Nobody'")).toString(), Maria);
    QCOMPARE(t.records(), 1);
}

void MailWindowsTest::failedSendStoresNothingAndStaysOpen()
{
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    clickName(window.names(), Maria);
    clickName(window.names(), Betty);
    QTest::keyClicks(window.subject(), QStringLiteral("Locked"));
    QTest::keyClicks(window.message(), QStringLiteral("Will it go?"));
    // A second connection is needed because a hold on the window's own connection would not shut
    // that connection out.
    auto other = t.f.dir.open();
    {
        // Another workstation holds the database for the whole send.
        setLockTimeout(t.db(), 100);
        // The hold ends with the block, before the records are counted through the other
        // connection.
        ExclusiveHold hold(*other);
        window.sendAction()->trigger();
    }
    // One box: nothing was sent, try again; not an error that calls the typed text lost.
    QCOMPARE(t.f.prompter.texts(), QStringList{SendError});
    QVERIFY(window.isVisible());
    QCOMPARE(t.records(), 0);
    // Flags are checked on their own since they are files: undoing the database work would not
    // take them away again.
    for (const QString &name : {Maria, Betty})
        QVERIFY(!t.flagged(name));
}

// Letters typed while the keyboard is in the names (a subject typed before clicking its
// box) move through the names and choose nobody; Space chooses the name the keyboard is on.
void MailWindowsTest::lettersTypedInTheNamesChooseNobody()
{
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    QListWidget *names = window.names();
    // Hyphens stand where a subject would have blanks, because Space does choose a name in this
    // list.
    QTest::keyClicks(names, QStringLiteral("Subject-that-is-much-longer"));
    QVERIFY2(selectedNames(names).isEmpty(), qPrintable(selectedNames(names).join(u',')));
    QTest::keyClick(names, Qt::Key_M);
    QCOMPARE(names->currentItem()->text(), Maria);
    QVERIFY(selectedNames(names).isEmpty());
    QTest::keyClick(names, Qt::Key_Space);
    QCOMPARE(selectedNames(names), QStringList{Maria});
    // Further letters may move the current row, but Maria must stay chosen and nobody may join
    // her.
    QTest::keyClicks(names, QStringLiteral("bp"));
    QCOMPARE(selectedNames(names), QStringList{Maria});
}

// A database this workstation may only read: one box says the message was not sent
// and why, not an "unknown" error that claims the typed text is lost and a "try again".
void MailWindowsTest::sendToAReadOnlyDatabaseSaysSoOnce()
{
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    clickName(window.names(), Maria);
    QTest::keyClicks(window.subject(), QStringLiteral("Read only"));
    QTest::keyClicks(window.message(), QStringLiteral("Is it kept?"));
    {
        // The file engine's connection set to read only; on the server a read-only
        // transaction's refusal (SQLSTATE 25006), as a role without write rights gets.
        std::optional<RefusedWrites> refused;
        // flagFiles() serves here as the question which engine is running. The optional is filled
        // on the server alone, so its refusal is set up only there and ends with the block.
        if (t.flagFiles())
            t.db().execute(QStringLiteral("PRAGMA query_only = 1"));
        else
            refused.emplace(t.db(), QStringLiteral("Escalation"), QStringLiteral("25006"));
        window.sendAction()->trigger();
        // The setting belongs to the connection and not to the block, so it has to be switched
        // back by hand.
        if (t.flagFiles())
            t.db().execute(QStringLiteral("PRAGMA query_only = 0"));
    }
    QCOMPARE(t.f.prompter.texts(), QStringList{ReadOnlySendText});
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QVERIFY(window.isVisible());
    QCOMPARE(window.subject()->text(), QStringLiteral("Read only"));
    QVERIFY(window.message()->text().contains(QStringLiteral("Is it kept?")));
    QCOMPARE(t.records(), 0);
    QVERIFY(!t.flagged(Maria));
}

void MailWindowsTest::flagThatCannotBeWrittenStillDeliversAndSaysSo()
{
    MailFixture t;
    // A folder in the flag's place: the flag cannot be written (as on a full disk or
    // in a folder the sender may not write to), while the database takes the record.
    QVERIFY(QDir().mkpath(mailFlagPath(t.f.dir.path(), Maria)));
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    clickName(window.names(), Maria);
    // Checks that the click took effect, so a later failure points at the sending and not at the
    // choice.
    QCOMPARE(selectedNames(window.names()), QStringList{Maria});
    QTest::keyClicks(window.subject(), QStringLiteral("No flag"));
    QTest::keyClicks(window.message(), QStringLiteral("Stored all the same"));
    trigger(&window, QKeySequence(Qt::CTRL | Qt::Key_S));
    // The error first, then "Message Sent": the mail is there and shows when her list is
    // next read. The server engine writes no flag file, and so has nothing to report.
    QCOMPARE(t.f.prompter.shown.size(), t.flagFiles() ? 2 : 1);
    if (t.flagFiles())
        QVERIFY2(t.f.prompter.shown[0].text.contains(QStringLiteral("Escalation_Menu_File_Click")),
            qPrintable(t.f.prompter.shown[0].text));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
    QCOMPARE(window.result(), int(QDialog::Accepted));
    // Read through Maria's own list, because the point is that the mail reaches her without the
    // flag.
    QCOMPARE(int(t.rules().mailLines(Maria).size()), 1);
}

void MailWindowsTest::nameDeletedMeanwhileIsRefused()
{
    MailFixture t;
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    clickName(window.names(), Maria);
    clickName(window.names(), Pat);
    t.db().execute(QStringLiteral("DELETE FROM Employees WHERE Name = ?"), {Pat});
    QTest::keyClicks(window.subject(), QStringLiteral("Hello"));
    QTest::keyClicks(window.message(), QStringLiteral("Text"));
    window.sendAction()->trigger();
    // The box names Pat alone. One name that is gone stops the whole send, so Maria gets neither a
    // record nor a flag until the user sends again.
    QCOMPARE(t.f.prompter.lastText(), notEmployeeMessage({Pat}));
    QCOMPARE(t.records(), 0);
    QVERIFY(!t.flagged(Maria));
    // The list no longer offers the name; the other stays chosen and the send goes.
    QVERIFY(window.names()->findItems(Pat, Qt::MatchExactly).isEmpty());
    // The list was rebuilt without Pat, and the choice must survive that, or the second send would
    // be refused for want of a name.
    QVERIFY(selectedNames(window.names()).contains(Maria));
    window.sendAction()->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
    QCOMPARE(t.flagged(Maria), t.flagFiles());
}

void MailWindowsTest::escalatedCallCarriesItsClientAndLocation()
{
    MailFixture t;
    t.f.session->EntryStartTime = QDateTime::currentDateTime();
    // The dialog is given the client's name, while the stored messages carry the id: "Acme
    // Manufacturing" goes in and "ACME" is expected below.
    PIC_TYPE dialog(*t.f.session,
        { QStringLiteral("Acme Manufacturing"), QStringLiteral("Warehouse"), QStringLiteral("Fax is down"),
            QStringLiteral("") });
    dialog.load();
    activate(&dialog);
    QTest::mouseClick(dialog.level(), Qt::LeftButton);
    // The level's content is selected first so that the 3 replaces it; typed beside a digit
    // already there, it would make another number.
    QTest::keyClick(dialog.level(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog.level(), QStringLiteral("3"));
    t.f.prompter.answer(Prompter::Answer::Yes); // escalate
    // Without this mark the checks inside the callback could be skipped unseen: if the window did
    // not open, the callback would not run and nothing in it could fail.
    bool composed = false;
    // Must be set up before Accept is clicked. The composition window is modal, so the click does
    // not return until that window has been closed by the send in here.
    whenModal<Escalation>([&](Escalation *window) {
        composed = true;
        QCOMPARE(window->message()->text(), QStringLiteral("Problem : \n\nFax is down"));
        clickName(window->names(), Maria);
        clickName(window->names(), Pat);
        QTest::keyClicks(window->subject(), QStringLiteral("Escalated call"));
        window->sendAction()->trigger();
    });
    QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    QVERIFY(composed);
    // Searched for among the prompts because it is not the last one: "Message Sent" follows it.
    QVERIFY(t.f.prompter.texts().contains(QStringLiteral("Would you like to escalate call")));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The mark on the session must be gone afterwards, or a message composed later could be taken
    // for one that belongs to this call.
    QVERIFY(!t.f.session->EscalationFromLog);
    const auto rows = t.db().query(QStringLiteral("SELECT Name, Client_Id, Category, message, type FROM Escalation "
                                                  "ORDER BY Name"));
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0][0].toString(), Maria);
    QCOMPARE(rows[1][0].toString(), Pat);
    for (const QVariantList &row : rows) {
        QCOMPARE(row[1].toString(), QStringLiteral("ACME"));
        QCOMPARE(row[2].toString(), QStringLiteral("Warehouse"));
        // The box showed single \n line breaks; the stored form has \r\n for each of them, so the
        // blank line between the two parts is \r\n\r\n.
        QCOMPARE(row[3].toString(), QStringLiteral("Problem : \r\n\r\nFax is down"));
        // The type is 1, an escalation. The same window opened without a call stores
        // InnerOfficeType, as the test with three names checks.
        QCOMPARE(row[4].toInt(), 1);
    }
    // Read, it is an escalation about the incident's client and location.
    const std::vector<MailLine> lines = t.rules().mailLines(Maria);
    QCOMPARE(lines.size(), size_t(1));
    ViewEmail view(*t.f.session, *t.rules().message(lines[0].key, Maria));
    view.load();
    activate(&view);
    QCOMPARE(view.kindText(), QStringLiteral("ESCALATION"));
    QCOMPARE(view.findChild<Panel3D *>(QStringLiteral("PNL_Client"))->caption(), QStringLiteral("ACME"));
    QCOMPARE(view.findChild<Panel3D *>(QStringLiteral("PNL_Location"))->caption(), QStringLiteral("Warehouse"));
    view.exitAction()->trigger();
    // The incident itself was stored first.
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log WHERE Problem = 'Fax is down'")).toInt(), 1);
}

void MailWindowsTest::levelZeroOffersNoEscalation()
{
    MailFixture t;
    t.f.session->EntryStartTime = QDateTime::currentDateTime();
    // The level is not touched in this test, so the dialog keeps the one it loads with. No
    // callback waits for a composition window, as none is expected.
    PIC_TYPE dialog(*t.f.session,
        { QStringLiteral("Acme Manufacturing"), QStringLiteral("Warehouse"), QStringLiteral("Done at once"),
            QStringLiteral("Fixed") });
    dialog.load();
    activate(&dialog);
    QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The question is looked for in all prompts shown, because other boxes may come up when the
    // dialog is accepted.
    QVERIFY(!t.f.prompter.texts().contains(QStringLiteral("Would you like to escalate call")));
    QCOMPARE(t.records(), 0);
}

void MailWindowsTest::f1OpensTheMailPage()
{
    MailFixture t;
    ViewEmail view(*t.f.session, t.received(Maria, QStringLiteral("Hello")));
    view.load();
    activate(&view);
    QTest::keyClick(view.messageBox(), Qt::Key_F1);
    HelpWindow *help = HelpWindow::instance();
    // The help window may take a few events to appear, so the check waits for it instead of
    // looking once.
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), QStringLiteral("mail.html"));
    view.reject();
    // Hidden between the two parts; otherwise the second wait would pass at once on the window
    // still open from the first F1.
    help->hide();
    Escalation window(*t.f.session);
    window.load();
    activate(&window);
    QTest::keyClick(window.subject(), Qt::Key_F1);
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), QStringLiteral("mail.html"));
    // Besides opening the right page, the help must let a user find it by a word: the search gives
    // page titles, and the mail page has to be among them.
    QVERIFY(help->search(QStringLiteral("escalate")).contains(QStringLiteral("Mail and escalations")));
    // The help window belongs to no window of this test, so it is deleted here, while the fixture
    // is still alive.
    delete help;
}

// Supplies main() with the application object. The moc file is included after it because the class
// with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(MailWindowsTest)
#include "tst_mail_windows.moc"
