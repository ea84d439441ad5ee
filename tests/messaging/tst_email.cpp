// The mail list window: its lines and their records, Read and Delete from a line,
// the selection after a deletion, messages deleted elsewhere, the mail alert, the
// menus, and the checker's question opening it with another workstation's message.

#include "engine_faults.h"
#include "engine_fixture.h"
#include "messaging/email.h"
#include "messaging/email_checker.h"
#include "messaging/escalation.h"
#include "messaging/mail_rules.h"
#include "messaging/messaging_windows.h"
#include "messaging/view_email.h"
#include "modal.h"
#include "session_fixture.h"
#include "widget_checks.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// The user behind the login jsmith, and so the receiver of what the fixture mails.
const QString John = QStringLiteral("John Smith");
const QString Maria = QStringLiteral("Maria Garcia");
const QString Pat = QStringLiteral("Pat Manager");
// The text shown when the record behind a line no longer exists.
const QString Gone = QStringLiteral("Record is deleted.");

// John's workstation with no mail yet, the real mail windows registered.
struct ListFixture {
    ListFixture()
    {
        f.attach();
        f.login(QStringLiteral("jsmith"));
        // Empties the message table of the demo data, so that tests can count lines and records
        // from zero.
        db().execute(QStringLiteral("DELETE FROM Escalation"));
        registerMessagingWindows(*f.session);
    }
    ~ListFixture()
    {
        // The window has to go while the session it refers to is still alive. The QPointer is null
        // if a test has already deleted it or never opened one.
        if (window) {
            window->hide();
            delete window.data();
        }
        // The checker is reached through static functions and not owned by the fixture, so one
        // left loaded would carry over into the next test. Deferred deletions are then run at
        // once, because no event loop is running here to do it.
        EmailChecker::unloadChecker();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Database &db() { return *f.session->MainDatabase; }
    MailRules rules() { return MailRules(db(), f.dir.path()); }
    // Stores one message to John through the real mail rules and returns its key. John is the only
    // receiver, so the key wanted is the first; taking it relies on the send having succeeded.
    qint64 mail(const QString &subject, const QDateTime &at, const QString &from = Maria)
    {
        OutgoingMail m;
        m.from = from;
        m.subject = subject;
        m.message = QStringLiteral("About ") + subject;
        return rules().send(m, {John}, at).keys.at(0);
    }
    Email *open()
    {
        // Email::open hands back the window already open, if there is one. It is brought to the
        // front because the tests drive it with keys and shortcuts.
        window = Email::open(*f.session);
        activate(window);
        return window;
    }
    QListWidget *list() const { return window->EmailListing(); }
    // Asks the database and not the list, so a test can tell a deleted record from a line that
    // merely disappeared.
    bool exists(qint64 key) { return rules().message(key, John).has_value(); }

    SessionFixture f{TestWorkDir::Content::Demo};
    QPointer<Email> window;
};

QDateTime at(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, 0));
}

// Reads the line at `row` by keyboard and returns the subject the viewing window shows.
QString readLine(ListFixture &t, int row)
{
    t.list()->setFocus();
    t.list()->setCurrentRow(row);
    QString subject;
    // Set up before the key is pressed: Return opens a modal dialog, and control comes back here
    // only after the handler has closed it. If no dialog opens, the subject stays empty and the
    // caller's comparison fails.
    whenModal<ViewEmail>([&](ViewEmail *view) {
        subject = view->findChild<Panel3D *>(QStringLiteral("PNL_Subject"))->caption();
        view->exitAction()->trigger();
    });
    QTest::keyClick(t.list(), Qt::Key_Return);
    // The list comes to the front again, as it does for the user.
    activate(t.window);
    return subject;
}

} // namespace

// Each test builds its own ListFixture, so nothing is handed from one to the next and they can run
// in any order.
class EmailTest : public QObject {
    Q_OBJECT

private slots:
    // This is Qt's global data table: the tests are repeated for each engine row, and one with a
    // _data function of its own runs each of its rows on each engine.
    void initTestCase_data() { addEngineRows(); }
    // Runs before each test function and data row, and so before the ListFixture in the test body
    // opens a database.
    void init() { CASELORE_USE_ROW_ENGINE(); }

    void opensWithTheUsersLinesNewestFirst();
    void readOnAnEmptyListSaysSo();
    void readAndDeleteFindTheLinesOwnRecord();
    void sameSubjectDateAndTimeAreEachRead();
    void deletingMovesTheSelection_data();
    void deletingMovesTheSelection();
    void deleteOnAFullDiskKeepsTheMessageAndItsLine();
    void messageDeletedElsewhereIsSaidAndTheListReadAgain_data();
    void messageDeletedElsewhereIsSaidAndTheListReadAgain();
    void emailAlertLoadsAndUnloadsTheChecker();
    void menusAndPopup();
    void sendOpensAnEmptyComposition();
    void messageFromTheListGoesOnlyToTheNamesClickedAsInnerOffice();
    void listIsReadAgainWhenTheDialogCloses_data();
    void listIsReadAgainWhenTheDialogCloses();
    void closingClearsTheOpenFlag();
    void checkersQuestionOpensTheListWithTheNewMessage();
};

void EmailTest::opensWithTheUsersLinesNewestFirst()
{
    ListFixture t;
    const QString subject30(30, QLatin1Char('S'));
    // The older message is stored first, so a list in order of insertion would fail the comparison
    // below.
    t.mail(QStringLiteral("Older"), at(2026, 1, 5, 8));
    t.mail(subject30, at(2026, 12, 25, 14, 35));
    Email *w = t.open();
    QCOMPARE(w->windowTitle(), QStringLiteral("Email  (John Smith)"));
    QCOMPARE(t.f.session->EmailOpen, qint16(1));
    QVERIFY(QFontInfo(t.list()->font()).fixedPitch());
    // The date starts at column 35 in both lines: 30 letters and 5 spaces in the first, 5 letters
    // and 30 spaces in the second. This lines up on screen only in the fixed pitch font checked
    // above.
    QCOMPARE(listTexts(t.list()),
             (QStringList{subject30 + QStringLiteral("     12/25/2026    14:35:00"),
                          QStringLiteral("Older") + QString(30, QLatin1Char(' ')) + QStringLiteral("1/5/2026    08:00:00")}));
    QCOMPARE(t.list()->currentRow(), 0);
    QVERIFY(t.list()->currentItem()->isSelected());
    // No checker has been loaded, so the alert carries no mark.
    QVERIFY(!w->emailAlertAction()->isChecked());
    // A second open shows the same window.
    QCOMPARE(Email::open(*t.f.session), w);
}

void EmailTest::readOnAnEmptyListSaysSo()
{
    ListFixture t;
    t.open();
    QCOMPARE(t.list()->count(), 0);
    // Sent to the window and not the list, so it is the menu's shortcut that is tried.
    QTest::keySequence(t.window, QKeySequence(Qt::CTRL | Qt::Key_R));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("No Email to Read"));
    QCOMPARE(t.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    // Delete on an empty list does nothing at all.
    t.f.prompter.clear();
    // The earlier prompt was cleared first, so anything recorded from here on would come from
    // Delete.
    QTest::keyClick(t.list(), Qt::Key_Delete);
    QVERIFY(t.f.prompter.shown.isEmpty());
}

void EmailTest::readAndDeleteFindTheLinesOwnRecord()
{
    ListFixture t;
    // Four-digit years, and dates of 9 and 10 characters side by side.
    const qint64 december = t.mail(QStringLiteral("Year end"), at(2026, 12, 24, 9));
    const qint64 may = t.mail(QStringLiteral("Spring"), at(2026, 5, 1, 9));
    t.open();
    // The December message is the newer and stands on row 0, the May one on row 1. Reading both,
    // the lower first, shows that the line chosen decides which record opens.
    QCOMPARE(readLine(t, 1), QStringLiteral("Spring"));
    QCOMPARE(readLine(t, 0), QStringLiteral("Year end"));
    // The checker waits while reading and runs again afterwards.
    QVERIFY(EmailChecker::loaded());
    QVERIFY(EmailChecker::loaded()->checkMail()->isActive());

    t.list()->setCurrentRow(0);
    // The answer has to be waiting before the key is pressed, because the question is asked while
    // the key is handled.
    t.f.prompter.answer(Prompter::Answer::Yes);
    QTest::keyClick(t.list(), Qt::Key_Delete);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Delete (Year end)"));
    // Both keys are looked up, since a count of one line would not tell which message went.
    QVERIFY(!t.exists(december));
    QVERIFY(t.exists(may));
    QCOMPARE(t.list()->count(), 1);

    // No keeps the message.
    t.f.prompter.answer(Prompter::Answer::No);
    // No row is chosen here: the deletion above left "Spring" as the only line, and the selection
    // moved to it.
    t.window->deleteAction()->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Delete (Spring)"));
    QVERIFY(t.exists(may));
    QCOMPARE(t.list()->count(), 1);
}

void EmailTest::sameSubjectDateAndTimeAreEachRead()
{
    ListFixture t;
    const QDateTime same = at(2026, 12, 25, 10);
    // The two messages differ only in their sender, which the line does not show. The sender in
    // the viewing window is therefore what tells the records apart.
    const qint64 first = t.mail(QStringLiteral("Same"), same, Maria);
    const qint64 second = t.mail(QStringLiteral("Same"), same, Pat);
    t.open();
    QCOMPARE(t.list()->count(), 2);
    QCOMPARE(t.list()->item(0)->text(), t.list()->item(1)->text());
    QStringList senders;
    for (int row : {0, 1}) {
        t.list()->setCurrentRow(row);
        whenModal<ViewEmail>([&](ViewEmail *view) {
            senders << view->findChild<Panel3D *>(QStringLiteral("PNL_From"))->caption();
            view->exitAction()->trigger();
        });
        // A double click: the first click, then the second.
        const QPoint centre = t.list()->visualItemRect(t.list()->item(row)).center();
        QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(t.list()->viewport(), Qt::LeftButton, {}, centre);
        activate(t.window);
    }
    // Which of the two equal lines comes first is left open, so the names are sorted before
    // comparing. Had both lines opened the same record, one name would appear twice.
    senders.sort();
    QCOMPARE(senders, (QStringList{Maria, Pat}));
    // Deleting the second line deletes its own record, not the first with the same text.
    t.list()->setCurrentRow(1);
    // Each item carries its record's key under Qt::UserRole. It is taken before the deletion,
    // which removes the item.
    const qint64 behindSecond = t.list()->item(1)->data(Qt::UserRole).toLongLong();
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->deleteAction()->trigger();
    QCOMPARE(t.exists(behindSecond), false);
    // The message with the other key must survive, whichever of the two stood on the second line.
    QCOMPARE(t.exists(behindSecond == first ? second : first), true);
}

void EmailTest::deletingMovesTheSelection_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("deleted");
    // Counted in the list as it stands after the deletion, while "deleted" is a row of the list
    // before it.
    QTest::addColumn<int>("selected"); // -1: none
    QTest::newRow("a middle line: the next one") << 3 << 1 << 1;
    QTest::newRow("the last line: the new last") << 3 << 2 << 1;
    QTest::newRow("the only line: nothing") << 1 << 0 << -1;
}

void EmailTest::deletingMovesTheSelection()
{
    QFETCH(int, lines);
    QFETCH(int, deleted);
    QFETCH(int, selected);
    ListFixture t;
    // Each message is an hour later than the one before, so the list runs backwards: with three
    // lines, row 0 is "Message 2" and row 2 is "Message 0".
    for (int i = 0; i < lines; ++i)
        t.mail(QStringLiteral("Message %1").arg(i), at(2026, 3, 1, 8 + i));
    t.open();
    t.list()->setCurrentRow(deleted);
    // Turns the row expected afterwards into its row before the deletion, to fetch the text while
    // it is still there. Rows from the deleted one on move up by one: deleting 1 of 3 and
    // expecting row 1 gives old row 2, while deleting row 2 and expecting row 1 gives old row 1.
    const QString after = selected >= 0 ? t.list()->item(selected + (selected >= deleted ? 1 : 0))->text() : QString();
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->deleteAction()->trigger();
    QCOMPARE(t.list()->count(), lines - 1);
    QCOMPARE(t.list()->currentRow(), selected);
    if (selected >= 0) {
        QCOMPARE(t.list()->currentItem()->text(), after);
        QVERIFY(t.list()->currentItem()->isSelected());
    } else {
        QVERIFY(t.list()->selectedItems().isEmpty());
    }
    // The stored messages are counted too, so a line taken off the screen without its record would
    // be noticed.
    QCOMPARE(int(t.rules().mailLines(John).size()), lines - 1);
}

void EmailTest::deleteOnAFullDiskKeepsTheMessageAndItsLine()
{
    ListFixture t;
    const qint64 key = t.mail(QStringLiteral("Keep me"), at(2026, 6, 1, 9));
    t.open();
    {
        // Writes to Escalation are refused only while this object lives. The block ends before the
        // second deletion below, which has to succeed.
        RefusedWrites full(t.db(), QStringLiteral("Escalation"), QStringLiteral("53100"));
        t.f.prompter.answer(Prompter::Answer::Yes);
        QTest::keyClick(t.list(), Qt::Key_Delete);
    }
    // First the question, answered Yes, and then the error, whose text names the procedure it came
    // from.
    QCOMPARE(t.f.prompter.shown.size(), 2);
    QCOMPARE(t.f.prompter.shown[0].text, QStringLiteral("Delete (Keep me)"));
    QVERIFY2(t.f.prompter.lastText().contains(QStringLiteral("Email_Menu_Options_Click")),
        qPrintable(t.f.prompter.lastText()));
    QVERIFY(t.exists(key));
    QCOMPARE(t.list()->count(), 1);
    // The line kept must still hold the key of its record and be the current one, since the second
    // Delete acts on it without choosing a row.
    QCOMPARE(t.list()->currentItem()->data(Qt::UserRole).toLongLong(), key);
    // With room again the same key deletes it.
    t.f.prompter.answer(Prompter::Answer::Yes);
    QTest::keyClick(t.list(), Qt::Key_Delete);
    QVERIFY(!t.exists(key));
    QCOMPARE(t.list()->count(), 0);
}

void EmailTest::messageDeletedElsewhereIsSaidAndTheListReadAgain_data()
{
    // Selects the command tried on the missing message: Read when true, Delete when false.
    QTest::addColumn<bool>("reading");
    QTest::newRow("read") << true;
    QTest::newRow("delete") << false;
}

void EmailTest::messageDeletedElsewhereIsSaidAndTheListReadAgain()
{
    QFETCH(bool, reading);
    ListFixture t;
    // "Going" is an hour newer than "Staying" and so stands on row 0, the row chosen below.
    const qint64 key = t.mail(QStringLiteral("Going"), at(2026, 6, 1, 9));
    t.mail(QStringLiteral("Staying"), at(2026, 6, 1, 8));
    t.open();
    // Another workstation of the same user deletes the message.
    auto other = t.f.dir.open();
    // Deleted through a second database handle and rules object, after the list was filled. The
    // window still shows both lines when the command is given.
    QCOMPARE(MailRules(*other, t.f.dir.path()).deleteMessage(key, John).outcome, DeleteResult::Outcome::Deleted);
    t.list()->setCurrentRow(0);
    if (reading)
        t.window->readAction()->trigger();
    else
        t.window->deleteAction()->trigger();
    QCOMPARE(t.f.prompter.lastText(), Gone);
    QCOMPARE(t.f.prompter.shown.size(), 1); // no question about deleting what is gone
    // One line left, and the right one, shows that the list was read again after the notice.
    QCOMPARE(t.list()->count(), 1);
    QVERIFY(t.list()->item(0)->text().startsWith(QStringLiteral("Staying")));
}

void EmailTest::emailAlertLoadsAndUnloadsTheChecker()
{
    ListFixture t;
    Email *w = t.open();
    QAction *alert = w->emailAlertAction();
    QVERIFY(!EmailChecker::loaded());
    // The same action switches both ways, so the mark, the checker and the session's
    // EmailCheckerOpen have to change together at each trigger.
    alert->trigger();
    QVERIFY(alert->isChecked());
    QVERIFY(EmailChecker::loaded());
    QVERIFY(EmailChecker::loaded()->isVisible());
    QCOMPARE(t.f.session->EmailCheckerOpen, qint16(1));
    alert->trigger();
    QVERIFY(!alert->isChecked());
    QVERIFY(!EmailChecker::loaded());
    QCOMPARE(t.f.session->EmailCheckerOpen, qint16(0));
    // A checker loaded before the list opens shows as a mark; its unloading clears it.
    delete t.window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EmailChecker::load(*t.f.session);
    Email *again = t.open();
    QVERIFY(again->emailAlertAction()->isChecked());
    // Unloaded from outside while the list stays open, so the mark has to follow without the
    // action being triggered.
    EmailChecker::unloadChecker();
    QVERIFY(!again->emailAlertAction()->isChecked());
}

void EmailTest::menusAndPopup()
{
    ListFixture t;
    Email *w = t.open();
    QCOMPARE(w->readAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    QCOMPARE(w->sendAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    QCOMPARE(w->deleteAction()->shortcut(), QKeySequence(Qt::Key_Delete));
    const QStringList captions{QStringLiteral("&Log"),       QStringLiteral("&Viewer"),    QStringLiteral("&Tree"),
                               QStringLiteral("&Report"),    QStringLiteral("&Inventory"), QStringLiteral("&Pager")};
    // Matched by position with the captions above, and both with the index given to viewAction:
    // index 3 is "&Report" with F9. A new entry belongs at the same place in both lists.
    const QList<QKeySequence> keys{QKeySequence(Qt::Key_F5), QKeySequence(Qt::Key_F6),
                                   QKeySequence(Qt::Key_F7), QKeySequence(Qt::Key_F9),
                                   QKeySequence(Qt::CTRL | Qt::Key_I), QKeySequence(Qt::CTRL | Qt::Key_P)};
    for (int i = 0; i < captions.size(); ++i) {
        QCOMPARE(w->viewAction(i)->text(), captions[i]);
        QCOMPARE(w->viewAction(i)->shortcut(), keys[i]);
    }
    // The fixture registers the viewer, the log and the tree; the report setup is not there.
    QVERIFY(w->viewAction(0)->isEnabled());
    QVERIFY(!w->viewAction(3)->isEnabled());
    QTest::keyClick(w, Qt::Key_F5);
    // The fixture records the windows asked for, so exactly one request, for the log, is expected
    // from F5.
    QCOMPARE(t.f.opened, QList<WindowId>{WindowId::Log});
    // The right button released over the list pops up the Options menu.
    QTest::mouseRelease(t.list()->viewport(), Qt::RightButton, {}, QPoint(10, 10));
    // Waits with the event loop running, since the menu need not be up as soon as the release
    // returns. It is hidden again so that no popup is left open when the test ends.
    QTRY_VERIFY(w->optionsMenu()->isVisible());
    w->optionsMenu()->hide();
}

void EmailTest::sendOpensAnEmptyComposition()
{
    ListFixture t;
    // Text left in the session from earlier must neither appear in the new composition nor remain
    // in the session afterwards.
    t.f.session->EscalationText = QStringLiteral("left over");
    t.open();
    // If the dialog never opened, the checks in the handler would not run at all; this flag makes
    // that a failure.
    bool opened = false;
    whenModal<Escalation>([&](Escalation *window) {
        opened = true;
        QVERIFY(window->message()->toPlainText().isEmpty());
        window->exitAction()->trigger();
    });
    QTest::keySequence(t.window, QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(opened);
    QVERIFY(t.f.session->EscalationText.isEmpty());
}

// Written from the mail list, a message goes to the names clicked and nobody else, and is
// stored and read as a plain message between staff, with no client or location.
void EmailTest::messageFromTheListGoesOnlyToTheNamesClickedAsInnerOffice()
{
    const QString admin = QStringLiteral("System Administrator");
    ListFixture t;
    t.open();
    bool composed = false;
    whenModal<Escalation>([&](Escalation *window) {
        composed = true;
        // The clicks and typing below need the composition window to be active.
        QTest::qWaitForWindowActive(window);
        QListWidget *names = window->names();
        for (const QString &name : {admin, John}) {
            const QList<QListWidgetItem *> found = names->findItems(name, Qt::MatchExactly);
            QVERIFY2(!found.isEmpty(), qPrintable(name));
            // A name further down the list may be out of sight, and a click at its place would
            // miss it.
            names->scrollToItem(found.first());
            QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(found.first()).center());
        }
        QTest::keyClicks(window->subject(), QStringLiteral("Backup tonight"));
        QTest::keyClicks(window->message(), QStringLiteral("Please log off by six."));
        window->sendAction()->trigger(); // File > Send
        if (window->isVisible())
            window->reject(); // the send did not go: the test fails below, it does not hang
    });
    QTest::keySequence(t.window, QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(composed);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
    // Each receiver has a record of his own. The fixture emptied the table, so exactly two rows
    // mean that nobody else was sent the message. Ordering by name puts John before System
    // Administrator.
    const auto rows = t.db().query(
        QStringLiteral("SELECT Name, type, Client_Id, Category FROM Escalation ORDER BY Name"));
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0][0].toString(), John);
    QCOMPARE(rows[1][0].toString(), admin);
    for (const QVariantList &row : rows) {
        QCOMPARE(row[1].toInt(), int(InnerOfficeType));
        QVERIFY(row[2].toString().isEmpty());
        QVERIFY(row[3].toString().isEmpty());
    }
    // John's own copy, read from his list.
    QCOMPARE(t.list()->count(), 1);
    QString kind;
    QString client;
    // What the window shows is copied into locals while it is open, and compared after it has
    // closed.
    whenModal<ViewEmail>([&](ViewEmail *view) {
        kind = view->kindText();
        client = view->findChild<Panel3D *>(QStringLiteral("PNL_Client"))->caption();
        view->exitAction()->trigger();
    });
    t.list()->setFocus();
    t.list()->setCurrentRow(0);
    QTest::keyClick(t.list(), Qt::Key_Return);
    QCOMPARE(kind, QStringLiteral("INNER OFFICE"));
    QVERIFY(client.isEmpty());
}

void EmailTest::listIsReadAgainWhenTheDialogCloses_data()
{
    QTest::addColumn<bool>("sending"); // else reading
    QTest::newRow("a message to oneself sent") << true;
    QTest::newRow("a message read while another arrived") << false;
}

// Without a window manager the list is not activated again when the dialog over it
// closes: it must be read again all the same.
void EmailTest::listIsReadAgainWhenTheDialogCloses()
{
    QFETCH(bool, sending);
    ListFixture t;
    if (!sending)
        t.mail(QStringLiteral("First"), at(2026, 6, 1, 9));
    t.open();
    // 0 in the sending case and 1 in the reading case, so the list must end with 1 and 2 lines.
    const int before = t.list()->count();
    bool shown = false;
    if (sending) {
        whenModal<Escalation>([&](Escalation *window) {
            shown = true;
            // The shortcuts below need the window in front.
            activate(window);
            QListWidget *names = window->names();
            // Only oneself chosen: each click toggles a name.
            for (int i = 0; i < names->count(); ++i) {
                QListWidgetItem *item = names->item(i);
                // Clicks only where the state differs from the one wanted: John if he is not
                // selected, another name if it is. This gives the same result whatever was
                // selected when the window opened.
                if (item->isSelected() != (item->text() == John))
                    QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(item).center());
            }
            QTest::keyClicks(window->subject(), QStringLiteral("Note to self"));
            QTest::keyClicks(window->message(), QStringLiteral("Call Acme back"));
            QTest::keySequence(window, QKeySequence(Qt::CTRL | Qt::Key_S));
            if (window->isVisible())
                window->reject(); // the send did not go: the test fails below, it does not hang
        });
        QTest::keySequence(t.window, QKeySequence(Qt::CTRL | Qt::Key_S));
        QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Message Sent"));
    } else {
        whenModal<ViewEmail>([&](ViewEmail *view) {
            shown = true;
            // Stored while the viewing window is open, and an hour later than "First", so it has
            // to head the list once that closes.
            t.mail(QStringLiteral("Second"), at(2026, 6, 1, 10)); // from another workstation
            view->exitAction()->trigger();
        });
        t.list()->setFocus();
        QTest::keyClick(t.list(), Qt::Key_Return);
    }
    // Checked first, so that a dialog that never opened is not mistaken for a list that was not
    // read again.
    QVERIFY(shown);
    QCOMPARE(t.list()->count(), before + 1);
    QVERIFY(t.list()->item(0)->text().startsWith(sending ? QStringLiteral("Note to self") : QStringLiteral("Second")));
}

void EmailTest::closingClearsTheOpenFlag()
{
    ListFixture t;
    t.open();
    t.window->exitAction()->trigger();
    // The flag was 1 while the window was open; closing through Exit has to reset it.
    QCOMPARE(t.f.session->EmailOpen, qint16(0));
    QCOMPARE(t.f.endCount, 1); // no other main window was open
}

void EmailTest::checkersQuestionOpensTheListWithTheNewMessage()
{
    ListFixture t;
    EmailChecker *checker = EmailChecker::load(*t.f.session);
    // A fixed yes keeps the result from depending on whether the test program is in front.
    checker->setProgramActive([] { return true; });
    QProcess worker;
    // The order is the worker's own: directory, sender, subject, message, then the receivers. It
    // exits with 0 only if the message was sent.
    worker.start(helperProgram(QStringLiteral("mail_worker")),
                 {QStringLiteral("send"), t.f.dir.path(), Maria, QStringLiteral("From next door"),
                  QStringLiteral("Hello"), John});
    // Blocks without running the event loop, so the checker's timer cannot fire yet. The answer
    // below is therefore in place before the question can be asked.
    QVERIFY(worker.waitForFinished(30000));
    QCOMPARE(worker.exitCode(), 0);
    t.f.prompter.answer(Prompter::Answer::Yes);
    // Within one tick of the checker.
    QTRY_VERIFY_WITH_TIMEOUT(t.f.session->EmailOpen == 1, EmailChecker::CheckInterval + 1500);
    // The checker has already opened the list, so this hands back that window for the checks below
    // and for the fixture to clean up.
    t.window = Email::open(*t.f.session);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("YOU HAVE MAIL\rWOULD YOU LIKE TO VIEW"));
    QVERIFY(t.window->isVisible());
    QCOMPARE(t.list()->count(), 1);
    // The space at the end is part of the check: the subject must stop there and be followed by
    // padding.
    QVERIFY(t.list()->item(0)->text().startsWith(QStringLiteral("From next door ")));
    QVERIFY(t.window->emailAlertAction()->isChecked());
}

// EmailTest is declared in this source and not in a header, so the moc output has to be included
// after it for its slots to be found.
QTEST_MAIN(EmailTest)
#include "tst_email.moc"
