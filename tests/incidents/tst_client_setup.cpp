// The category setup window driven as a user drives it: the spin button and the
// arrow keys, typed names, Enter and Esc, the menu keys, the scripted prompter
// answering; and the client lists of the open Logging System and Problem Viewer.

#include "data/maintenance.h"
#include "data/workdir.h"
#include "incidents/client_setup.h"
#include "incidents/incident_windows.h"
#include "incidents/log_window.h"
#include "knowledge/problem_viewer.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "widget_checks.h"
#include "session_fixture.h"
#include "widgets/entry_field.h"
#include "widgets/spin_button.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Types and clicks into a category setup window over a demo work directory and checks the outcome
// both in the widgets and in the stored Clients rows. Each test builds its own SetupFixture, which
// logs in but leaves the window closed, so data, options or locks can be changed before load()
// opens it. Answers to questions are queued on the prompter before the action that asks, and the
// messages it recorded are compared afterwards. A second connection from the work directory, or a
// held archive, plays the other workstation. Windows the test has put into the fixture are deleted
// with it while its session still exists.
const QString Attention = QStringLiteral("ATTENTION!");

// Replaces the whole text by key strokes, so the box's own key handling is exercised and a box
// that refuses typing would keep its old text. End followed by Shift+Home selects everything
// wherever the click put the caret, and it does not depend on what the window does with Ctrl+A.
void replaceText(QLineEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// A demo directory, logged in, with the category setup loaded over it.
struct SetupFixture {
    // Attaches the session and logs in, but does not create the window. A test can therefore still
    // delete clients, set the startup screen or lock the archive before it calls load().
    explicit SetupFixture(const QString &login = QStringLiteral("jsmith"),
                          TestWorkDir::Content content = TestWorkDir::Content::Demo)
        : f(content)
    {
        f.attach();
        f.login(login);
    }
    // Deletes the windows in the destructor body, which runs before the members are destroyed, so
    // each window goes while the session it was built on is still there. A pointer that is already
    // null, because the window closed itself or was not opened, is skipped.
    ~SetupFixture()
    {
        for (QWidget *w : {static_cast<QWidget *>(window.data()), static_cast<QWidget *>(log.data()),
                           static_cast<QWidget *>(viewer.data())})
            if (w) {
                w->hide();
                delete w;
            }
    }
    // Activates the window because key() sends to the application's focus widget, and there is
    // none without an active window. Call it once per fixture: a second call would overwrite the
    // pointer, and the destructor would no longer reach the first window.
    void load()
    {
        window = new Client_Setup(*f.session);
        window->load();
        activate(window);
    }
    QString shownName() const { return window->majorCategory()->text(); }
    // Reads one value through the session's own connection and returns it as text, which is why
    // counts are compared with strings such as "5". A null value comes back as an empty string.
    QString stored(const QString &sql) { return f.session->MainDatabase->scalar(sql).toString(); }
    // Sends the key to whatever widget has the focus, as a real keyboard would, so a test sets the
    // focus first. This also lets the Enter test follow the focus from box to box without naming
    // the target.
    void key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    }
    // The up arrow goes on to the next client and the down arrow goes back to the previous one.
    void clickUp() { QTest::mouseClick(window->spinButton()->upArrow(), Qt::LeftButton); }
    void clickDown() { QTest::mouseClick(window->spinButton()->downArrow(), Qt::LeftButton); }

    // Declared before the window pointers and holding the session they were built on; the
    // destructor above relies on it outliving the windows.
    SessionFixture f;
    // These pointers turn null by themselves when the window is destroyed, which the exit test
    // waits for and the destructor depends on.
    QPointer<Client_Setup> window;
    QPointer<Log> log;
    QPointer<ProblemViewer> viewer;
};


} // namespace

// Qt Test runs the private slots as tests in the order declared here, and a slot whose name ends
// in _data supplies the rows for the test of the same name. A new test must be declared among
// these slots, or it will not be run.
class ClientSetupTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test's hook for global data: the test functions are run again for each row added here, so
    // one test body serves the different engines.
    void initTestCase_data() { addEngineRows(); }
    // Runs before each test function and data row, so the engine is chosen before the test creates
    // its SetupFixture and with it the work directory.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void browsesWithSpinAndArrowKeys();
    void greyBoxesSwallowKeys();
    void editSavedByEsc();
    void ctrlAInAWhiteBoxSelectsItsText();
    void addClientWithEnterThroughTheFields();
    void saveWithEmptyNameOrIdDoesNothing();
    void duplicateNameRefused();
    void browsingWhileAdding();
    void deleteMovesTheClientToTheArchive();
    void deleteRefusedWhenTheArchiveCannotBeWritten();
    void deleteAnswerNoKeepsTheClient();
    void deletingTheLastClient();
    void formatStoredAtOnceAndListsRefilled();
    void editOvertakenByAnotherWorkstation();
    void noLoginMayNotChange();
    void exitOpensTheStartupWindow_data();
    void exitOpensTheStartupWindow();
    void logWithoutClientsOpensTheSetupAddingOne();
};

// The demo directory holds five clients, browsed in the order Acme, Bright, City, Delta,
// Evergreen. The first three have formats 0, 1 and 2, so checking the format button along with the
// name shows that the whole record moved and not just the name box.
void ClientSetupTest::browsesWithSpinAndArrowKeys()
{
    SetupFixture t;
    t.load();
    QCOMPARE(t.window->windowTitle(), QStringLiteral("Category Setup  (John Smith)"));
    QCOMPARE(t.shownName(), QStringLiteral("Acme Manufacturing"));
    QCOMPARE(t.window->categoryId()->text(), QStringLiteral("ACME"));
    QCOMPARE(t.window->pictures()->text(), QStringLiteral("acme.bmp"));
    QVERIFY(t.window->infoFormat(0)->isChecked());
    QVERIFY(!t.window->editing());
    QVERIFY(!t.window->updateButton()->isVisible());
    // Counts the open setup window: 1 while it is open, and back to 0 once it is left, as the exit
    // tests check.
    QCOMPARE(t.f.session->CategorySetupOpen, 1);

    t.clickUp();
    QCOMPARE(t.shownName(), QStringLiteral("Bright Dental Group"));
    QVERIFY(t.window->infoFormat(1)->isChecked());
    // The arrow keys are sent to the focus widget, so the grey name box must have the focus. Being
    // grey, it passes them on to move through the records.
    t.window->majorCategory()->setFocus();
    t.key(Qt::Key_Right);
    QCOMPARE(t.shownName(), QStringLiteral("City Library"));
    QVERIFY(t.window->infoFormat(2)->isChecked());
    t.key(Qt::Key_Left);
    t.key(Qt::Key_Left);
    QCOMPARE(t.shownName(), QStringLiteral("Acme Manufacturing"));
    // At the first record the down arrow stays on it.
    t.clickDown();
    QCOMPARE(t.shownName(), QStringLiteral("Acme Manufacturing"));
    // From the first of five clients four clicks reach the last one, so the remaining two must
    // stay there.
    for (int i = 0; i < 6; ++i)
        t.clickUp();
    QCOMPARE(t.shownName(), QStringLiteral("Evergreen Insurance"));
    // Running into either end of the list is silent.
    QVERIFY(t.f.prompter.shown.isEmpty());
}

// Outside an edit the three text boxes take the focus but ignore both typed letters and Backspace.
// The stored name is read at the end as well, since a box could look unchanged while something had
// been written.
void ClientSetupTest::greyBoxesSwallowKeys()
{
    SetupFixture t;
    t.load();
    for (EntryField *box : {t.window->majorCategory(), t.window->categoryId(), t.window->pictures()}) {
        const QString before = box->text();
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClicks(box, QStringLiteral("xyz"));
        QTest::keyClick(box, Qt::Key_Backspace);
        QCOMPARE(box->text(), before);
    }
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'ACME'")),
             QStringLiteral("Acme Manufacturing"));
}

// Esc saves here; it does not cancel. It is pressed in the picture box after two boxes were
// changed, so the test also shows that the save covers the whole record and not just the box with
// the focus.
void ClientSetupTest::editSavedByEsc()
{
    SetupFixture t;
    t.load();
    t.window->majorCategory()->setFocus();
    // Ctrl+E turns the grey boxes white and shows the update button, the same state that
    // editAction(0) leads to in other tests.
    t.key(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(t.window->editing());
    QVERIFY(t.window->updateButton()->isVisible());
    // The delete entry is disabled while a stored client is edited and enabled again after the
    // save. For a new client it stays usable, because there it is the way to give the client up.
    QVERIFY(!t.window->editAction(2)->isEnabled());
    // While white the arrow keys move the caret, not the record.
    QTest::keyClick(t.window->majorCategory(), Qt::Key_Home);
    QTest::keyClick(t.window->majorCategory(), Qt::Key_Right);
    QCOMPARE(t.window->categoryId()->text(), QStringLiteral("ACME"));
    // Home and then Right leave the caret after the first character, at position 1, while the id
    // still reads ACME.
    QCOMPARE(t.window->majorCategory()->cursorPosition(), 1);

    replaceText(t.window->majorCategory(), QStringLiteral("Acme Tools"));
    replaceText(t.window->pictures(), QStringLiteral("tools.bmp"));
    QTest::keyClick(t.window->pictures(), Qt::Key_Escape);
    QVERIFY(!t.window->editing());
    QVERIFY(!t.window->updateButton()->isVisible());
    QVERIFY(t.window->editAction(2)->isEnabled());
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'ACME'")),
             QStringLiteral("Acme Tools"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Picture FROM Clients WHERE Client_ID = 'ACME'")),
             QStringLiteral("tools.bmp"));
    // The focus returns to the name box after the save, so the browsing keys work again at once.
    QCOMPARE(QApplication::focusWidget(), t.window->majorCategory());
    QVERIFY(t.f.prompter.shown.isEmpty());
}

// Enter walks from the name to the id, the picture and the first format button. The focus is
// checked after each Enter, before the next text is typed.
void ClientSetupTest::addClientWithEnterThroughTheFields()
{
    SetupFixture t;
    t.load();
    t.window->majorCategory()->setFocus();
    // In a grey box Ctrl+A starts a new client. In a white one it selects text, which has a test
    // of its own.
    t.key(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(t.window->adding());
    QVERIFY(t.window->editing());
    QVERIFY(t.window->majorCategory()->text().isEmpty());
    QVERIFY(t.window->categoryId()->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), t.window->majorCategory());
    QTest::keyClicks(t.window->majorCategory(), QStringLiteral("Foxtrot Travel"));
    t.key(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), t.window->categoryId());
    QTest::keyClicks(t.window->categoryId(), QStringLiteral("FOX"));
    t.key(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), t.window->pictures());
    QTest::keyClicks(t.window->pictures(), QStringLiteral("fox.bmp"));
    t.key(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), t.window->infoFormat(0));
    // The format chosen for a new client is stored with it.
    QTest::mouseClick(t.window->infoFormat(2), Qt::LeftButton, {}, QPoint(6, t.window->infoFormat(2)->height() / 2));
    QVERIFY(t.window->infoFormat(2)->isChecked());
    // Until the update button is clicked the new client exists in the boxes alone. This differs
    // from a stored client, whose format is written as soon as its button is clicked.
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients WHERE Client_ID = 'FOX'")), QStringLiteral("0"));
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    QVERIFY(!t.window->adding());
    QVERIFY(!t.window->editing());
    // Joins three columns into one text so that a single scalar read checks them together; the
    // trailing 2 is the index of the format button clicked above.
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name || '|' || Picture || '|' || Memo_Or_Address FROM Clients "
                                     "WHERE Client_ID = 'FOX'")),
             QStringLiteral("Foxtrot Travel|fox.bmp|2"));
    QCOMPARE(t.shownName(), QStringLiteral("Foxtrot Travel"));
    // The new client is the last one.
    t.clickUp();
    QCOMPARE(t.shownName(), QStringLiteral("Foxtrot Travel"));
    t.clickDown();
    QCOMPARE(t.shownName(), QStringLiteral("Evergreen Insurance"));
}

// The name is typed but the id left empty. Update then writes nothing, shows no message and leaves
// the window in its adding state, so what was typed is not lost.
void ClientSetupTest::saveWithEmptyNameOrIdDoesNothing()
{
    SetupFixture t;
    t.load();
    t.window->editAction(1)->trigger();
    QTest::keyClicks(t.window->majorCategory(), QStringLiteral("Nameless"));
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    QVERIFY(t.window->editing());
    QVERIFY(t.window->adding());
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("5"));
    // "&Delete Record" gives the new client up.
    t.window->editAction(2)->trigger();
    QVERIFY(!t.window->adding());
    QVERIFY(!t.window->editing());
    // Giving up the new client brings back the stored client that was shown before the add began.
    QCOMPARE(t.shownName(), QStringLiteral("Acme Manufacturing"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("5"));
    QVERIFY(t.f.prompter.shown.isEmpty());
}

// The name must be unique regardless of letter case and of blanks at either end. The ids typed
// here are free, so the refusal can come from the name alone.
void ClientSetupTest::duplicateNameRefused()
{
    SetupFixture t;
    t.load();
    t.window->editAction(1)->trigger();
    QTest::keyClicks(t.window->majorCategory(), QStringLiteral("city library"));
    QTest::keyClicks(t.window->categoryId(), QStringLiteral("CITY2"));
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You cannot add duplicate categories"));
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    // Blanks at the ends do not make another client.
    t.f.prompter.clear();
    replaceText(t.window->majorCategory(), QStringLiteral("  City Library  "));
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You cannot add duplicate categories"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("5"));
    // The new client waits in the white boxes to be put right, and is then added.
    QVERIFY(t.window->editing());
    QVERIFY(t.window->adding());
    replaceText(t.window->majorCategory(), QStringLiteral(" City Archive "));
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    // Typed as " City Archive " and stored without the blanks, so the stored text is in the same
    // form that later comparisons use.
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'CITY2'")),
             QStringLiteral("City Archive"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("6"));

    // Renaming a client to another client's name is refused as well.
    t.f.prompter.clear();
    t.window->editAction(0)->trigger();
    // The client being edited is the City Archive just added, since the save left it on show.
    replaceText(t.window->majorCategory(), QStringLiteral("Acme Manufacturing"));
    QTest::keyClick(t.window->majorCategory(), Qt::Key_Escape);
    // A refused rename gives a different message from a refused add, and exactly one of them. The
    // window stays in the edit so that the name can still be corrected.
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("Unable to update changes")});
    QVERIFY(t.window->editing());
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'CITY2'")),
             QStringLiteral("City Archive"));
}

// Browsing away from a new client has two outcomes. With empty boxes the add is dropped silently;
// with typed values it is saved first, and the move happens only if that save succeeds.
void ClientSetupTest::browsingWhileAdding()
{
    SetupFixture t;
    t.load();
    // A new client with nothing typed is given up by browsing: the stored client shown
    // is grey, and browsing on moves through the clients without a message.
    t.window->editAction(1)->trigger();
    QVERIFY(t.window->adding());
    t.clickUp();
    QVERIFY(!t.window->adding());
    QVERIFY(!t.window->editing());
    // The name is remembered instead of fixed, because the test asks only that some stored client
    // is shown and that the next click moves on from it.
    const QString first = t.shownName();
    QVERIFY(!first.isEmpty());
    t.clickUp();
    QVERIFY(t.shownName() != first);
    QVERIFY(t.f.prompter.shown.isEmpty());
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("5"));

    // A new client whose save is refused stays where it is, typed, until put right.
    t.window->editAction(1)->trigger();
    QTest::keyClicks(t.window->majorCategory(), QStringLiteral("City Library"));
    QTest::keyClicks(t.window->categoryId(), QStringLiteral("CITY3"));
    // The click tries to save first. The duplicate name is refused, so the window does not move,
    // and both typed values are still in the boxes afterwards.
    t.clickDown();
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("You cannot add duplicate categories")});
    QVERIFY(t.window->adding());
    QCOMPARE(t.shownName(), QStringLiteral("City Library"));
    QCOMPARE(t.window->categoryId()->text(), QStringLiteral("CITY3"));
    t.f.prompter.clear();
    replaceText(t.window->majorCategory(), QStringLiteral("City Annex"));
    t.clickDown(); // saved, then browsed away from
    QVERIFY(t.f.prompter.shown.isEmpty());
    QVERIFY(!t.window->editing());
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'CITY3'")),
             QStringLiteral("City Annex"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("6"));
}

// Deleting copies the client's records to the archive first and removes them from the main
// database afterwards, as the order of the ten captions shows. Copying first means that a failing
// archive can stop the deletion before anything is lost.
void ClientSetupTest::deleteMovesTheClientToTheArchive()
{
    SetupFixture t;
    t.load();
    t.clickUp(); // Bright Dental Group
    t.window->majorCategory()->setFocus();
    QStringList captions;
    t.f.prompter.answer(Prompter::Answer::Yes);
    // The delete runs inside a single key press, so its captions have to be collected while that
    // call is still running. The timer does this whenever the delete lets events be processed.
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        if (t.window && t.window->message()->isVisible() && !captions.contains(t.window->message()->text()))
            captions << t.window->message()->text();
    });
    // An interval of 0 fires on each pass through the event loop, so the same caption is seen many
    // times and is kept once. If the delete stopped processing events between its steps, captions
    // would be absent from the list.
    watcher.start(0);
    t.key(Qt::Key_Delete);
    watcher.stop();
    QCOMPARE(t.f.prompter.texts().join(u'|'), QStringLiteral("Delete Current Entry"));
    QCOMPARE(t.f.prompter.shown.first().buttons, Prompter::Buttons::YesNo);
    // Each step is announced while it runs.
    QCOMPARE(captions, (QStringList{"Saving Log Information", "Saving Viewer Information",
                                    "Saving Inventory Information", "Saving Category Information",
                                    "Saving Client Information", "Deleting Log Information",
                                    "Deleting Viewer Information", "Deleting Inventory Information",
                                    "Deleting Category Information", "Deleting Client Information"}));
    QVERIFY(!t.window->message()->isVisible());
    // The previous client is shown.
    QCOMPARE(t.shownName(), QStringLiteral("Acme Manufacturing"));
    QVERIFY(!t.window->editing());

    Database &db = *t.f.session->MainDatabase;
    // The client's row in Clients has to go as well as the rows that carry its id in the other
    // tables; one left behind would point to a client that no longer exists.
    for (const char *table : {"log", "solutions", "Category", "Clients"})
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE Client_ID = 'BRIGHT'").arg(QLatin1String(table)))
                     .toInt(),
                 0);
    auto archive = openArchive(t.f.dir.path());
    // The expected counts are the rows the demo data holds for BRIGHT, so a partial copy would be
    // noticed as well as none.
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldlog WHERE Client_ID = 'BRIGHT'")).toInt(), 2);
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldsolutions WHERE Client_ID = 'BRIGHT'")).toInt(), 12);
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldcategory WHERE Client_ID = 'BRIGHT'")).toInt(), 2);
    QCOMPARE(archive->scalar(QStringLiteral("SELECT Client_Name FROM oldclients")).toString(),
             QStringLiteral("Bright Dental Group"));
}

// The archive is created and locked before the window loads, so the copy step fails. Since copying
// comes before deleting, the client and its two log records must still be there afterwards.
void ClientSetupTest::deleteRefusedWhenTheArchiveCannotBeWritten()
{
    SetupFixture t;
    CreateArchive(t.f.dir.path());
    auto holder = openArchive(t.f.dir.path()); // another workstation keeps it locked
    ExclusiveHold hold(*holder);
    t.load();
    // A short lock timeout makes the blocked write fail quickly instead of holding up the test
    // run.
    setLockTimeout(*t.f.session->MainDatabase, 100);
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->editAction(2)->trigger();
    // The question and the failure message. The failure is checked at its beginning and end only,
    // because the reason in the middle comes from the engine.
    QCOMPARE(t.f.prompter.shown.size(), 2);
    QVERIFY2(t.f.prompter.lastText().startsWith(QStringLiteral("THE CLIENT COULD NOT BE COPIED TO THE ARCHIVE:\r")),
             qPrintable(t.f.prompter.lastText()));
    QVERIFY(t.f.prompter.lastText().endsWith(QStringLiteral("\rNOTHING HAS BEEN DELETED")));
    QCOMPARE(t.shownName(), QStringLiteral("Acme Manufacturing"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM log WHERE Client_ID = 'ACME'")), QStringLiteral("2"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients WHERE Client_ID = 'ACME'")), QStringLiteral("1"));
}

// After No the rows are untouched and the archive has not even been created.
void ClientSetupTest::deleteAnswerNoKeepsTheClient()
{
    SetupFixture t;
    t.load();
    t.f.prompter.answer(Prompter::Answer::No);
    t.window->editAction(2)->trigger();
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("Delete Current Entry")});
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("5"));
    QVERIFY(!t.f.dir.archiveExists());
}

// Leaves CITY as the sole client before loading, so that deleting it empties the window and brings
// a second message after the question.
void ClientSetupTest::deletingTheLastClient()
{
    SetupFixture t;
    t.f.session->MainDatabase->execute(QStringLiteral("DELETE FROM Clients WHERE Client_ID <> 'CITY'"));
    t.f.session->MainDatabase->execute(QStringLiteral("UPDATE PreLogOptions SET SaveOldClient = 0"));
    t.load();
    QCOMPARE(t.shownName(), QStringLiteral("City Library"));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->editAction(2)->trigger();
    QCOMPARE(t.f.prompter.texts(), (QStringList{"Delete Current Entry", "No Categories on File"}));
    QVERIFY(t.shownName().isEmpty());
    QVERIFY(t.window->categoryId()->text().isEmpty());
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("0"));
    // With no client left, leaving the window ends the program.
    t.window->exitAction()->trigger();
    // The program ends and no startup window is opened, unlike the exit with clients on file.
    QCOMPARE(t.f.endCount, 1);
    QVERIFY(t.f.opened.isEmpty());
    QCOMPARE(t.f.session->CategorySetupOpen, 0);
}

// The log and viewer windows are opened before the setup, so each holds a client list that the
// setup's changes must refill. Every change is made in the setup window and then looked for in the
// other two.
void ClientSetupTest::formatStoredAtOnceAndListsRefilled()
{
    SetupFixture t;
    t.log = new Log(*t.f.session);
    QVERIFY(t.log->load());
    t.viewer = new ProblemViewer(*t.f.session);
    t.viewer->load();
    t.viewer->selectClient(QStringLiteral("Acme Manufacturing"));
    QCOMPARE(t.log->clientListing()->currentText(), QStringLiteral("Acme Manufacturing"));
    QCOMPARE(t.log->infoFormat(), 0);
    t.load();

    // A radio button reacts to clicks on its indicator and label only. The point near the left
    // edge hits the indicator even when the widget is much wider than its text. No edit is begun
    // first: the format is written by the click itself.
    QTest::mouseClick(t.window->infoFormat(2), Qt::LeftButton, {}, QPoint(6, t.window->infoFormat(2)->height() / 2));
    QCOMPARE(t.stored(QStringLiteral("SELECT Memo_Or_Address FROM Clients WHERE Client_ID = 'ACME'")),
             QStringLiteral("2"));
    // The log window shows the client whose format changed, so it must take over the new format
    // without being loaded again.
    QCOMPARE(t.log->infoFormat(), 2);
    QCOMPARE(t.log->clientListing()->currentText(), QStringLiteral("Acme Manufacturing"));

    // A new client joins both lists; the viewer keeps the client chosen there.
    t.window->editAction(1)->trigger();
    QTest::keyClicks(t.window->majorCategory(), QStringLiteral("Aardvark Labs"));
    QTest::keyClicks(t.window->categoryId(), QStringLiteral("AARD"));
    QTest::keyClick(t.window->categoryId(), Qt::Key_Escape);
    QVERIFY(comboTexts(t.log->clientListing()).contains(QStringLiteral("Aardvark Labs")));
    const QStringList viewerClients = listTexts(t.viewer->clientListing());
    // The viewer's list has "*" at the top and then the six clients, seven entries in all.
    // Aardvark Labs comes first among the names here, although in the setup window it is the last
    // record.
    QCOMPARE(viewerClients.value(0), QStringLiteral("*"));
    QCOMPARE(viewerClients.value(1), QStringLiteral("Aardvark Labs"));
    QCOMPARE(viewerClients.size(), 7);
    QCOMPARE(t.viewer->clientListing()->currentItem()->text(), QStringLiteral("Acme Manufacturing"));

    // A deleted client leaves both lists. The new client is the last on file.
    t.clickDown();
    QCOMPARE(t.shownName(), QStringLiteral("Evergreen Insurance"));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->editAction(2)->trigger();
    QVERIFY(!comboTexts(t.log->clientListing()).contains(QStringLiteral("Evergreen Insurance")));
    QVERIFY(!listTexts(t.viewer->clientListing()).contains(QStringLiteral("Evergreen Insurance")));
    // After a delete the setup window shows the previous record, which is Delta Freight once
    // Evergreen is gone. The next delete relies on this.
    QCOMPARE(t.shownName(), QStringLiteral("Delta Freight O'Neil"));

    // Deleting the client the log window shows moves it on to another one.
    t.log->clientListing()->setCurrentIndex(t.log->clientListing()->findText(QStringLiteral("Delta Freight O'Neil")));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->editAction(2)->trigger();
    QVERIFY(!comboTexts(t.log->clientListing()).contains(QStringLiteral("Delta Freight O'Neil")));
    // With its current client gone the log window falls back to the first entry of its list.
    QCOMPARE(t.log->clientListing()->currentIndex(), 0);
}

// Another workstation writes to the same client while its boxes are white. The three rounds cover
// taking the other save, overwriting it, and finding the client deleted.
void ClientSetupTest::editOvertakenByAnotherWorkstation()
{
    SetupFixture t;
    t.load();
    t.window->editAction(0)->trigger();
    replaceText(t.window->majorCategory(), QStringLiteral("Acme Mine"));
    // Opens a separate connection for this one statement, so the change reaches the database
    // without the window knowing of it.
    t.f.dir.open()->execute(QStringLiteral("UPDATE Clients SET Client_Name = 'Acme Works' WHERE Client_ID = 'ACME'"));
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton); // answered No: the saved name is taken
    QCOMPARE(t.f.prompter.shown.size(), 1);
    QVERIFY(t.f.prompter.lastText().startsWith(engineMessage(err::DataChanged)));
    QVERIFY(t.f.prompter.lastText().contains(QStringLiteral("ANOTHER WORKSTATION SAVED THIS CLIENT")));
    QCOMPARE(t.f.prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    QCOMPARE(t.shownName(), QStringLiteral("Acme Works"));
    QVERIFY(!t.window->editing());
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'ACME'")),
             QStringLiteral("Acme Works"));

    // Saved there again, and this time the user keeps his own name, over that save.
    t.f.prompter.clear();
    t.window->editAction(0)->trigger();
    replaceText(t.window->majorCategory(), QStringLiteral("Acme Mine"));
    // The picture is changed, not the name being edited, and the save still asks. The check
    // therefore covers the stored record and not just the fields the user has changed.
    t.f.dir.open()->execute(QStringLiteral("UPDATE Clients SET Picture = 'works.bmp' WHERE Client_ID = 'ACME'"));
    t.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.shown.size(), 1);
    QVERIFY(!t.window->editing());
    QCOMPARE(t.shownName(), QStringLiteral("Acme Mine"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'ACME'")),
             QStringLiteral("Acme Mine"));

    // Deleted meanwhile: said so, and the first client on file is shown.
    t.f.prompter.clear();
    t.window->editAction(0)->trigger();
    replaceText(t.window->majorCategory(), QStringLiteral("Acme Again"));
    t.f.dir.open()->execute(QStringLiteral("DELETE FROM Clients WHERE Client_ID = 'ACME'"));
    QTest::keyClick(t.window->majorCategory(), Qt::Key_Escape);
    QVERIFY(t.f.prompter.lastText().startsWith(engineMessage(err::RecordDeleted)));
    QCOMPARE(t.shownName(), QStringLiteral("Bright Dental Group"));
    // Five demo clients less the one deleted: the save did not bring the deleted client back under
    // its new name.
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("4"));
}

// Without a known login the window can be browsed but not used to change anything. Edit, add and
// delete are each tried once, hence three identical messages.
void ClientSetupTest::noLoginMayNotChange()
{
    SetupFixture t(QStringLiteral("nobody"));
    t.load();
    t.window->majorCategory()->setFocus();
    for (int key : {int(Qt::Key_E), int(Qt::Key_A)})
        t.key(key, Qt::ControlModifier);
    t.key(Qt::Key_Delete);
    QCOMPARE(t.f.prompter.texts(), QStringList(3, QStringLiteral("OPTION NOT AVAILABLE")));
    QVERIFY(!t.window->editing());
    QTest::mouseClick(t.window->infoFormat(1), Qt::LeftButton, {}, QPoint(6, t.window->infoFormat(1)->height() / 2));
    // The click must not stay visible either: the button goes on showing the stored format 0.
    QVERIFY(t.window->infoFormat(0)->isChecked());
    QCOMPARE(t.stored(QStringLiteral("SELECT Memo_Or_Address FROM Clients WHERE Client_ID = 'ACME'")),
             QStringLiteral("0"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), QStringLiteral("5"));
}

// The window id is passed as an int and cast back in the test. The Email row expects the viewer,
// so a startup name need not have a window of its own.
void ClientSetupTest::exitOpensTheStartupWindow_data()
{
    QTest::addColumn<QString>("startup");
    QTest::addColumn<int>("window");
    QTest::newRow("Tree") << "Tree" << int(WindowId::Tree);
    QTest::newRow("Log") << "Log" << int(WindowId::Log);
    QTest::newRow("Viewer") << "Viewer" << int(WindowId::Viewer);
    QTest::newRow("Email") << "Email" << int(WindowId::Viewer);
}

void ClientSetupTest::exitOpensTheStartupWindow()
{
    QFETCH(QString, startup);
    QFETCH(int, window);
    SetupFixture t;
    t.f.session->CurrentFeatures.StartupScreen = startup;
    t.load();
    // What is being typed is saved on the way out.
    t.window->editAction(0)->trigger();
    replaceText(t.window->pictures(), QStringLiteral("new.bmp"));
    t.window->exitAction()->trigger();
    QVERIFY(!t.window->isVisible());
    // The window is destroyed through the event loop, so the test waits for the pointer to turn
    // null. After this, helpers that use the window, such as shownName(), must not be called.
    QTRY_VERIFY(!t.window); // closed and gone
    QCOMPARE(t.f.opened, QList<WindowId>{static_cast<WindowId>(window)});
    QCOMPARE(t.f.endCount, 0);
    QCOMPARE(t.f.session->CategorySetupOpen, 0);
    QCOMPARE(t.stored(QStringLiteral("SELECT Picture FROM Clients WHERE Client_ID = 'ACME'")), QStringLiteral("new.bmp"));
}

// A log window that finds no clients refuses to load and opens the setup already adding one. The
// setup is created by the log window here, so the test has to look for it.
void ClientSetupTest::logWithoutClientsOpensTheSetupAddingOne()
{
    SetupFixture t(QStringLiteral("jsmith"));
    registerIncidentWindows(*t.f.session);
    t.f.session->MainDatabase->execute(QStringLiteral("DELETE FROM Clients"));
    t.log = new Log(*t.f.session);
    QVERIFY(!t.log->load());
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("No Clients On File\rPlease Add Client Before Using Log !")});
    QPointer<Client_Setup> setup;
    // Searches the top-level windows and takes a visible setup window, so one that is merely
    // hidden and waiting to be destroyed is not picked up.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *s = qobject_cast<Client_Setup *>(w); s && s->isVisible())
            setup = s;
    QVERIFY(setup);
    // Handed to the fixture so that its destructor deletes this window too.
    t.window = setup;
    QVERIFY(setup->adding());
    QVERIFY(setup->editing());
    QCOMPARE(t.f.session->CategorySetupOpen, 1);
    activate(setup);
    QTest::keyClicks(setup->majorCategory(), QStringLiteral("First Client"));
    QTest::keyClicks(setup->categoryId(), QStringLiteral("FIRST"));
    QTest::mouseClick(setup->updateButton(), Qt::LeftButton);
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients")), QStringLiteral("First Client"));
}

// Creates the program's main function. The class is declared in a source file, so its moc output
// has to be included here as well. A member defined below still belongs to the run, because its
// slot is declared in the class.
QTEST_MAIN(ClientSetupTest)
#include "tst_client_setup.moc"

void ClientSetupTest::ctrlAInAWhiteBoxSelectsItsText()
{
    SetupFixture t;
    t.load();
    const QString clients = t.stored(QStringLiteral("SELECT count(*) FROM Clients"));
    t.window->majorCategory()->setFocus();
    t.key(Qt::Key_E, Qt::ControlModifier);
    QVERIFY(t.window->editing());
    QLineEdit *name = t.window->majorCategory();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier); // select all, not "&Add Record"
    // Typing replaces a selection, so the box holds exactly "New Co" only if Ctrl+A selected the
    // old name. Without the selection the letters would have been added to it.
    QTest::keyClicks(name, QStringLiteral("New Co"));
    QCOMPARE(name->text(), QStringLiteral("New Co"));
    QTest::keyClick(name, Qt::Key_Escape);
    QCOMPARE(t.stored(QStringLiteral("SELECT Client_Name FROM Clients WHERE Client_ID = 'ACME'")), QStringLiteral("New Co"));
    // The number of clients is unchanged, so the key did not also start a new client that Esc
    // would have saved.
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Clients")), clients);
    // A grey box leaves the key to the window: Ctrl+A there starts a new client.
    QVERIFY(!t.window->editing());
    t.key(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(t.window->editing());
    QCOMPARE(name->text(), QString());
}
