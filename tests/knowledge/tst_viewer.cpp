// The Problem Viewer window: load, looks, editing, archive copies, pictures, diagrams.

#include "app/help_window.h"
#include "app/shared_routines.h"
#include "data/access.h"
#include "data/maintenance.h"
#include "data/workdir.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "knowledge/diagrams.h"
#include "app/login.h"
#include "knowledge/knowledge_windows.h"
#include "knowledge/long_listing.h"
#include "picture_files.h"
#include "seed.h"
#include "test_workdir.h"
#include "viewer_fixture.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"
#include "widgets/picture.h"
#include "widgets/picture_box.h"
#include "widgets/spin_button.h"
#include "wmf_writer.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Drives the Problem Viewer and the windows around it against a working database and checks what
// the user would see. Apart from the login hand-over and the demo diagram checks, a test builds
// its own ViewerFixture, usually waits for the first search, acts through the window's widgets or
// commands, and then compares the window, the messages the prompter recorded and the stored rows.
// Answers to questions are queued on the prompter before the action that asks, because the
// question comes up inside that call. Changes by another workstation are played by a second
// connection to the same data. Searches, pictures and focus changes arrive through the event loop,
// so checks on them wait with the QTRY macros.
QString problemOf(Database &db, int quickLogId)
{
    // A record that is gone reads as an empty string here, which the deletion test uses as its
    // proof. A stored but empty problem would look the same, so row counts are checked beside it.
    return db.scalar(QStringLiteral("SELECT Problem FROM solutions WHERE QuickLogID = ?"), {quickLogId}).toString();
}

int count(Database &db, const QString &sql)
{
    return db.scalar(sql).toInt();
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, whatever the order of their
// bodies below. A slot named like a test with _data added fills that test's rows, so the two names
// must change together. The tests share no window or session; each builds its own, and a test that
// opens windows outside its fixture closes or deletes them before it ends.
class ViewerTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are Qt Test's global data: each test function runs once for each of them,
    // multiplied by its own _data rows. A test with three rows of its own therefore runs three
    // times per engine row.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    // Qt Test calls init() before every run of a test function, data rows included, so the engine
    // of the current global row is in force before the test builds its fixture.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void opensWithLogoAllClientsAndFirstRecord();
    void noLoginDisablesEditingSetupAndMail();
    void editSavesWithEditorsNameAndDate();
    void editOfARecordChangedOrDeletedElsewhereSaysSoAndRereads_data();
    void editOfARecordChangedOrDeletedElsewhereSaysSoAndRereads();
    void emptyingBothTextsAsksAndArchivesLikeDelete();
    void deleteArchivesFirstAndCreatesTheArchive();
    void deleteIsRefusedWhenTheArchiveCopyFails();
    void requiredFieldQuestions_data();
    void requiredFieldQuestions();
    void addIsRefusedForAllClientsAndFilesUnderTheClient();
    void steppingWhileEditingSavesFirst();
    void quickLogIdIsNeverTyped();
    void refusedSaveKeepsWhatWasTyped();
    void clientPictures_data();
    void clientPictures();
    void hugeClientPictureIsDrawnInTheBackground();
    void newerPictureCancelsTheOlder();
    void longListingShowsEveryRecordAndJumpsToOne();
    void deletedEmployeeIsToldWhyTheSearchCannotRun();
    void refusedSearchSaysWhy();
    void demoDiagramsAreDrawnWhole_data();
    void demoDiagramsAreDrawnWhole();
    void searchTextStopsAtAKeywordsSize();
    void diagramsListsPicturesAndShowsThem();
    void rightClickOnPanelPopsUpViewMenu();
    void focusMarkingAndGreyFieldsGiveUpTheFocus();
    void loginHandsOverToTheViewer();
    void clientListSortsForReadingAndKeepsTheWindowFont();
    void layoutStaysStillBetweenRecords();
    void disabledClientListStaysReadable();
    void enterOnTheFocusedUpdateButtonSaves();
    void diagramsOpenOnce();
    void f1OpensHelpOnTheViewer();
};

// Checks the window in two stages, before and after the first search, and then what closing leaves
// behind in the session.
void ViewerTest::opensWithLogoAllClientsAndFirstRecord()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    // The picture is loaded in the background, so it may not be there as soon as the window is.
    QTRY_VERIFY(!w.picture().isNull());
    QCOMPARE(w.windowTitle(), QStringLiteral("Problem Viewer  (John Smith)"));
    QCOMPARE(w.clientListing()->currentItem()->text(), QStringLiteral("*"));
    QCOMPARE(w.clientListing()->item(0)->text(), QStringLiteral("*"));
    QCOMPARE(w.searchListings()->currentText(), QStringLiteral("ALL"));
    QCOMPARE(v.session().ViewerOpen, qint16(1));
    // The title, the client list and the search text are ready while no search has run yet. The
    // first one comes later by itself, so the checks on the shown record must stay after
    // waitForFirstSearch().
    QCOMPARE(w.searchCount(), 0);
    v.waitForFirstSearch();
    QCOMPARE(w.problems()->text(), QStringLiteral("Printer jams"));
    QCOMPARE(w.messagePanel()->caption(), QStringLiteral("FOUND"));
    // ViewerTexts is a callable kept in the session that hands out the problem and solution now on
    // screen as a pair. It has to be empty again after closing, as checked below, or a caller
    // would reach into a window that is no longer open.
    QCOMPARE(v.session().ViewerTexts(), (std::pair{QStringLiteral("Printer jams"), QStringLiteral("fix it")}));
    QCOMPARE(w.problems()->mode(), FieldMode::Grey);
    QVERIFY(w.updateButton()->isHidden());
    QCOMPARE(w.viewAction(4)->isEnabled(), false); // Inventory
    QVERIFY(w.viewAction(0)->isEnabled());          // a Log window is registered in the fixture
    // Closing the last main window ends the program.
    w.close();
    // Closing takes back the open flag and the callable, and ends the program exactly once; a
    // count of 2 would mean that two paths both reported the end.
    QCOMPARE(v.session().ViewerOpen, qint16(0));
    QVERIFY(!v.session().ViewerTexts);
    QCOMPARE(v.f.endCount, 1);
}

// A login that is not known may look and search but not change anything, so the edit commands, the
// setup and one View entry are greyed.
void ViewerTest::noLoginDisablesEditingSetupAndMail()
{
    ViewerFixture v(QStringLiteral("nobody"));
    ProblemViewer &w = v.viewer();
    for (int i = 0; i < 3; ++i)
        QVERIFY(!w.editAction(i)->isEnabled());
    QVERIFY(!w.setupAction()->isEnabled());
    QVERIFY(!w.viewAction(2)->isEnabled());
    v.waitForFirstSearch();
    // A double click on the text is a second way into editing that does not pass through the
    // disabled menu actions, so it needs its own refusal. The event goes to the viewport because
    // that is the widget that receives the mouse in a scrolling text box.
    QTest::mouseDClick(w.problems()->viewport(), Qt::LeftButton);
    QCOMPARE(v.f.prompter.texts(), QStringList{QStringLiteral("OPTION NOT AVAILABLE")});
    QCOMPARE(w.editing(), 0);
}

void ViewerTest::editOfARecordChangedOrDeletedElsewhereSaysSoAndRereads_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("keepMine"); // the answer to the question after a change
    QTest::newRow("changed, saved text taken") << false << false;
    QTest::newRow("changed, own text kept") << false << true;
    QTest::newRow("deleted") << true << false;
}

// The window edits a text it read earlier, while a second connection changes or deletes the same
// record before Update is clicked. Update must notice this and neither overwrite the other save
// without asking nor lose what was typed.
void ViewerTest::editOfARecordChangedOrDeletedElsewhereSaysSoAndRereads()
{
    QFETCH(bool, deleted);
    QFETCH(bool, keepMine);
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    const QString shown = w.quickLogId()->text();
    // The client has to be read now: in the deleted case the row is gone later, and the new record
    // is checked against this value.
    const QString client = v.session().MainDatabase->scalar(QStringLiteral("SELECT Client_ID FROM solutions WHERE QuickLogID = ?"),
                                                            {shown.toInt()}).toString();
    w.editAction(0)->trigger();
    // Ctrl+End puts the caret behind the stored text, so the typed words are appended and the
    // result differs from both the stored text and the other workstation's "theirs".
    QTest::keyClick(w.problems(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(w.problems(), QStringLiteral(" - mine"));
    const QString mine = w.problems()->text();
    // An answer is queued only for Yes. Without one the window is expected to take the saved text,
    // so the careful outcome is the one that needs no answer.
    if (keepMine)
        v.f.prompter.answer(Prompter::Answer::Yes);
    auto other = v.f.dir.open(); // another workstation
    if (deleted)
        other->execute(QStringLiteral("DELETE FROM solutions WHERE QuickLogID = ?"), {shown.toInt()});
    else
        other->execute(QStringLiteral("UPDATE solutions SET Problem = 'theirs' WHERE QuickLogID = ?"), {shown.toInt()});
    w.updateButton()->click();
    // Only the first line is compared here, as it tells the two cases apart; the deleted case
    // checks its whole message further down. The \r characters are the line breaks within a
    // message.
    QVERIFY(v.f.prompter.lastText().startsWith(deleted ? QStringLiteral("Record is deleted.\r")
                                                        : QStringLiteral("The data has changed; operation stopped.\r")));
    if (!deleted)
        QCOMPARE(v.f.prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    // Editing is over in all three cases. After a deletion there is no record left to edit, so the
    // boxes stay white although editing() is 0, and the next Update inserts instead of updating.
    QCOMPARE(w.editing(), 0);
    if (deleted) {
        // Nothing typed is lost: the text stays in white boxes, and the next Update
        // stores it as a new record of the same client.
        QCOMPARE(v.f.prompter.lastText(), QStringLiteral("Record is deleted.\rANOTHER WORKSTATION DELETED THIS RECORD WHILE "
                                                         "YOU EDITED IT.\rYOUR TEXT STAYS; \"UPDATE\" STORES IT AS A NEW RECORD."));
        QCOMPARE(v.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
        QCOMPARE(w.problems()->text(), mine);
        QCOMPARE(w.problems()->mode(), FieldMode::White);
        QVERIFY(!w.updateButton()->isHidden());
        QTRY_VERIFY(w.problems()->hasFocus());
        QTest::keyClicks(w.problems(), QStringLiteral(" again"));
        w.updateButton()->click();
        QCOMPARE(w.editing(), 0);
        QCOMPARE(w.problems()->mode(), FieldMode::Grey);
        // The old number must stay unused: the text comes back as a new record, not as the deleted
        // one revived.
        QCOMPARE(other->scalar(QStringLiteral("SELECT count(*) FROM solutions WHERE QuickLogID = ?"), {shown.toInt()}).toInt(), 0);
        const auto rows = other->query(QStringLiteral("SELECT Client_ID, Auth_Name FROM solutions WHERE Problem = ?"),
                                       {mine + QStringLiteral(" again")});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), client);
        QCOMPARE(rows[0][1].toString(), QStringLiteral("John Smith"));
        // The checks below expect grey boxes and a record that still has its number, which holds
        // only when the record was changed, not deleted.
        return;
    }
    QCOMPARE(w.problems()->mode(), FieldMode::Grey);
    if (keepMine) {
        QCOMPARE(w.problems()->text(), mine);
        QCOMPARE(problemOf(*other, shown.toInt()), mine); // written over the other save, knowingly
    } else if (!deleted) {
        QCOMPARE(w.problems()->text(), QStringLiteral("theirs"));
        QCOMPARE(problemOf(*other, shown.toInt()), QStringLiteral("theirs")); // not written over
    }
}

// Follows one edit from the menu action to the stored row. Update writes the text together with
// the editor's name and the day, so the author shown on the panel changes from the one who first
// wrote the record to the one logged in.
void ViewerTest::editSavesWithEditorsNameAndDate()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    w.editAction(0)->trigger();
    QCOMPARE(w.editing(), 1);
    QCOMPARE(w.problems()->mode(), FieldMode::White);
    // Choosing another client or deleting would take the record away from under the open entry, so
    // both are locked until the entry ends; the Delete action is checked to come back afterwards.
    QVERIFY(!w.clientListing()->isEnabled());
    QVERIFY(!w.editAction(2)->isEnabled());
    QVERIFY(!w.updateButton()->isHidden());
    w.problems()->setText(QStringLiteral("Printer jams on A3 paper"));
    w.updateButton()->click();
    Database &db = *v.session().MainDatabase;
    QCOMPARE(problemOf(db, 1), QStringLiteral("Printer jams on A3 paper"));
    // Name and date are joined in SQL so that one comparison covers both. The date is stored as
    // ISO text, year first, for example 2026-01-02.
    QCOMPARE(db.scalar(QStringLiteral("SELECT Auth_Name || ' ' || Auth_Date FROM solutions WHERE QuickLogID = 1")).toString(),
             QStringLiteral("John Smith ") + QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(w.borders(11)->caption(), QStringLiteral("John Smith"));
    QCOMPARE(w.editing(), 0);
    QCOMPARE(w.problems()->mode(), FieldMode::Grey);
    QVERIFY(w.updateButton()->isHidden());
    QVERIFY(w.editAction(2)->isEnabled());
    // Editing with nothing shown asks for a record.
    v.search(QStringLiteral("*"), QStringLiteral("xyzzy"));
    w.editCommand();
    QCOMPARE(v.f.prompter.lastText(), QStringLiteral("You must pick a problem/solution to edit"));
}

// Clearing both boxes is taken as a wish to remove the record, not as an edit that stores two
// empty texts. The test goes through the same steps twice, once answering No and once Yes.
void ViewerTest::emptyingBothTextsAsksAndArchivesLikeDelete()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    Database &db = *v.session().MainDatabase;
    // Emptied and Esc: asked first; No keeps the entry as stored.
    w.editCommand();
    w.problems()->setText(QString());
    w.solutions()->setText(QString());
    v.f.prompter.answer(Prompter::Answer::No);
    QTest::keyClick(w.solutions(), Qt::Key_Escape);
    QCOMPARE(v.f.prompter.lastText(), QStringLiteral("Delete this entry?"));
    QCOMPARE(v.f.prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM solutions")), 8);
    QCOMPARE(problemOf(db, 1), QStringLiteral("Printer jams"));
    // After No the box has to show the stored text again; leaving it empty would make the record
    // look deleted although its row is still there.
    QCOMPARE(w.problems()->text(), QStringLiteral("Printer jams"));
    QCOMPARE(w.editing(), 0);
    // The archive is created only when a first copy has to go into it, so a refused deletion
    // leaves no archive behind.
    QVERIFY(!v.f.dir.archiveExists());
    // Yes deletes it as Delete does: its copy goes to the archive first.
    w.editCommand();
    w.problems()->setText(QString());
    w.solutions()->setText(QString());
    v.f.prompter.answer(Prompter::Answer::Yes);
    QTest::keyClick(w.solutions(), Qt::Key_Escape);
    QCOMPARE(count(db, QStringLiteral("SELECT count(*) FROM solutions")), 7);
    QVERIFY(problemOf(db, 1).isEmpty());
    const auto rows = openArchive(v.f.dir.path())->query(QStringLiteral("SELECT QuickLogID, Problem FROM OldSolutions"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0], (QVariantList{1, "Printer jams"}));
    // Record 1 is gone, so the repeated search starts with record 2.
    QCOMPARE(w.problems()->text(), QStringLiteral("laser streaks")); // searched again
    QCOMPARE(w.editing(), 0);
}

// A deletion asks, copies the record to the archive, deletes it and searches again. The copy has
// to come first: if it fails, the record is still in place, which the next test checks.
void ViewerTest::deleteArchivesFirstAndCreatesTheArchive()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    w.ShowNextListing(); // laser streaks
    // The question is asked and answered inside trigger(), so the answer must be waiting before
    // the action runs.
    v.f.prompter.answer(Prompter::Answer::No);
    w.editAction(2)->trigger();
    QCOMPARE(v.f.prompter.lastText(), QStringLiteral("Delete Current Listing"));
    QCOMPARE(count(*v.session().MainDatabase, QStringLiteral("SELECT count(*) FROM solutions")), 8);
    v.f.prompter.answer(Prompter::Answer::Yes);
    w.deleteCommand();
    QCOMPARE(count(*v.session().MainDatabase, QStringLiteral("SELECT count(*) FROM solutions")), 7);
    auto archive = openArchive(v.f.dir.path());
    const auto rows = archive->query(QStringLiteral("SELECT QuickLogID, Client_ID, Problem, Solution, Auth_Name, Auth_Date FROM OldSolutions"));
    QCOMPARE(rows.size(), size_t(1));
    // The copy keeps the record's own number, author and date. It names Writer, who wrote the
    // entry, and not John Smith, who deletes it.
    QCOMPARE(rows[0], (QVariantList{2, "ACME", "laser streaks", "fix it", "Writer", "2026-01-02"}));
    // The deleted record was the second one, so the new search begins again with record 1, and
    // that is what the next deletion removes.
    QCOMPARE(w.problems()->text(), QStringLiteral("Printer jams"));
    // A second deletion appends to the same archive.
    v.f.prompter.answer(Prompter::Answer::Yes);
    w.deleteCommand();
    // The archive is opened afresh, so the count covers only what was really committed. The table
    // name may be written in small letters here because unquoted names are matched without regard
    // to case.
    QCOMPARE(openArchive(v.f.dir.path())->scalar(QStringLiteral("SELECT count(*) FROM oldsolutions")).toInt(), 2);
    // Nothing shown: nothing to delete.
    v.search(QStringLiteral("*"), QStringLiteral("xyzzy"));
    w.deleteCommand();
    QCOMPARE(v.f.prompter.lastText(), QStringLiteral("No Listings to Delete"));
}

// Makes the copy to the archive fail in the way each engine allows, then expects the deletion to
// stop: the eight rows remain, the same record stays on screen and the message says that nothing
// was deleted.
void ViewerTest::deleteIsRefusedWhenTheArchiveCopyFails()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    // Both objects are declared outside the branch because the refusal must still be in force when
    // deleteCommand() runs. Their order matters too: locals are destroyed in reverse, so the
    // refusal ends before the connection it works through.
    std::unique_ptr<Database> archive;
    std::optional<RefusedWrites> refused;
    if (v.f.dir.engine() == Engine::SQLite) {
        QFile broken(v.f.dir.file(QStringLiteral("OLDINFO.MDB")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // An SQLite file starts with a fixed header text, so a file full of one letter is turned
        // down as soon as it is read.
        broken.write(QByteArray(4096, 'x')); // not a database
        broken.close();
    } else {
        // The server has no file to spoil: its archive refuses the copy instead.
        CreateArchive(v.f.dir.path());
        archive = openArchive(v.f.dir.path());
        refused.emplace(*archive, QStringLiteral("OldSolutions"));
    }
    v.f.prompter.answer(Prompter::Answer::Yes);
    v.viewer().deleteCommand();
    QCOMPARE(count(*v.session().MainDatabase, QStringLiteral("SELECT count(*) FROM solutions")), 8);
    // The middle of the message is the engine's own error text, which differs between engines, so
    // only the beginning and the end are compared.
    QVERIFY(v.f.prompter.lastText().startsWith(QStringLiteral("THE RECORD COULD NOT BE COPIED TO THE ARCHIVE:\r")));
    QVERIFY(v.f.prompter.lastText().endsWith(QStringLiteral("\rIT HAS NOT BEEN DELETED")));
    QCOMPARE(v.viewer().problems()->text(), QStringLiteral("Printer jams"));
}

void ViewerTest::requiredFieldQuestions_data()
{
    QTest::addColumn<int>("problemRequired");
    QTest::addColumn<int>("solutionRequired");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("solution");
    QTest::addColumn<QString>("question"); // empty: filed without asking
    // The question is compared in full, so the space before the exclamation mark and the one after
    // the question mark are part of the expected text.
    QTest::newRow("solution missing") << 1 << 1 << "has a problem" << "" << "Solution is required !\rContinue with entry? ";
    QTest::newRow("problem missing") << 1 << 1 << "" << "has a solution" << "Problem is required !\rContinue with entry? ";
    QTest::newRow("nothing required") << 0 << 0 << "" << "only a solution" << "";
}

// Each row is played with both answers. Yes means go on typing: the commit returns false and the
// entry stays open. No drops the entry: the commit returns true, nothing is stored and the last
// search is shown again.
void ViewerTest::requiredFieldQuestions()
{
    QFETCH(int, problemRequired);
    QFETCH(int, solutionRequired);
    QFETCH(QString, problem);
    QFETCH(QString, solution);
    QFETCH(QString, question);
    for (const bool keepTyping : {true, false}) {
        // A new fixture for each answer gives both passes the same eight records to start from, so
        // the expected counts do not depend on the pass before.
        ViewerFixture v;
        v.waitForFirstSearch();
        v.session().CurrentFeatures.Problem_Req = problemRequired;
        v.session().CurrentFeatures.Solution_Req = solutionRequired;
        ProblemViewer &w = v.viewer();
        // A single client must be chosen first, since adding is refused while all clients are
        // selected.
        v.search(QStringLiteral("Beta"), QStringLiteral("ALL"));
        w.addCommand();
        w.problems()->setText(problem);
        w.solutions()->setText(solution);
        v.f.prompter.answer(keepTyping ? Prompter::Answer::Yes : Prompter::Answer::No);
        // The return value says whether the window may leave the entry, not whether something was
        // written: it is true both for a stored entry and for one that was dropped.
        const bool done = w.CommitPendingEntry();
        const int rows = count(*v.session().MainDatabase, QStringLiteral("SELECT count(*) FROM solutions"));
        if (question.isEmpty()) {
            QVERIFY(done);
            QVERIFY(v.f.prompter.shown.isEmpty());
            QCOMPARE(rows, 9);
            // Nothing was asked, so the queued answer plays no part and a second pass would only
            // repeat this one. The count of 9 is the eight records plus the new one.
            break;
        }
        QCOMPARE(v.f.prompter.texts(), QStringList{question});
        QCOMPARE(done, !keepTyping);
        QCOMPARE(w.adding(), keepTyping ? 1 : 0);
        QCOMPARE(rows, 8);
        if (!keepTyping)
            QCOMPARE(w.problems()->text(), QStringLiteral("printer offline")); // the search shown again
    }
}

// A record belongs to one client, so adding needs a choice other than "*". The client's short ID
// is fixed when the entry begins and the row is stored under it, although the list shows the name.
void ViewerTest::addIsRefusedForAllClientsAndFilesUnderTheClient()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    w.addCommand();
    QCOMPARE(v.f.prompter.texts(), QStringList{QStringLiteral("Please choose a client")});
    QCOMPARE(w.adding(), 0);
    v.search(QStringLiteral("Beta"), QStringLiteral("ALL"));
    w.editAction(1)->trigger();
    QCOMPARE(w.adding(), 1);
    QCOMPARE(w.newClientId(), QStringLiteral("BETA"));
    // The panel already names the user as author while the entry is still empty, before anything
    // is stored.
    QCOMPARE(w.borders(11)->caption(), QStringLiteral("John Smith"));
    QVERIFY(w.problems()->text().isEmpty());
    w.problems()->setText(QStringLiteral("Fax machine eats paper"));
    w.solutions()->setText(QStringLiteral("Replace the separation pad"));
    w.updateButton()->click();
    QCOMPARE(w.adding(), 0);
    QCOMPARE(w.messagePanel()->caption(), QStringLiteral("ADDING RECORD"));
    QCOMPARE(w.problems()->text(), QStringLiteral("Fax machine eats paper"));
    const auto rows = v.session().MainDatabase->query(
        QStringLiteral("SELECT QuickLogID, Client_ID, Auth_Name, Auth_Date FROM solutions WHERE Problem LIKE 'Fax%'"));
    QCOMPARE(rows.size(), size_t(1));
    // The database gave the number: eight records existed, so the new one is 9.
    QCOMPARE(rows[0], (QVariantList{9, "BETA", "John Smith", QDate::currentDate().toString(Qt::ISODate)}));
    // The session's own record set must stand on the new record too, or commands that work from it
    // would act on a different record than the one shown.
    QCOMPARE(v.session().SolutionsDynaset->text(QStringLiteral("Problem")), QStringLiteral("Fax machine eats paper"));
}

// The spin button moves to another record, so the open entry must be stored before the move.
// Reading record 1 afterwards proves that the text went to the record it was typed for and not to
// the one stepped to.
void ViewerTest::steppingWhileEditingSavesFirst()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    w.editCommand();
    w.solutions()->setText(QStringLiteral("changed while stepping"));
    // The inner arrow button is clicked rather than calling the step function, so the wiring
    // between the button and the viewer is tested as well.
    w.searchButton()->findChild<QToolButton *>(QStringLiteral("SpinUp"))->click();
    QCOMPARE(v.session().MainDatabase->scalar(QStringLiteral("SELECT Solution FROM solutions WHERE QuickLogID = 1")).toString(),
             QStringLiteral("changed while stepping"));
    QCOMPARE(w.problems()->text(), QStringLiteral("laser streaks"));
    QCOMPARE(w.editing(), 0);
}

// The record number comes from the database. Its box looks like the other fields and lets the
// number be copied, but takes no input, neither in an edit nor in a new entry.
void ViewerTest::quickLogIdIsNeverTyped()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    const QString shown = w.quickLogId()->text();
    QVERIFY(!shown.isEmpty());
    // Editing: the counter stays as it is, whatever is typed or pasted into it.
    w.editCommand();
    QTest::keyClicks(w.quickLogId(), QStringLiteral("99"));
    // The pasted text must differ from the number on display, or a paste that got through would go
    // unnoticed.
    QApplication::clipboard()->setText(QStringLiteral("77"));
    QTest::keyClick(w.quickLogId(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(w.quickLogId()->text(), shown);
    QVERIFY(w.quickLogId()->isReadOnly());
    // It looks like the other entry fields while editing: white, not greyed out.
    QCOMPARE(w.quickLogId()->mode(), FieldMode::White);
    QCOMPARE(w.quickLogId()->palette().color(QPalette::Base), w.problems()->palette().color(QPalette::Base));
    QCOMPARE(w.quickLogId()->palette().color(QPalette::Base), QColor(Qt::white));
    // A click gives it the caret, for copying the number; the next key changes nothing.
    const QString problem = w.problems()->text();
    QTest::mouseClick(w.quickLogId(), Qt::LeftButton);
    QTRY_VERIFY(w.quickLogId()->hasFocus());
    // Home and Shift+End select the whole number. The clipboard still holds 77 from the paste
    // attempt, so finding the record number there proves that copying worked.
    QTest::keyClick(w.quickLogId(), Qt::Key_Home);
    QTest::keyClick(w.quickLogId(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(w.quickLogId(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), shown);
    // A key pressed in the number box must neither change the number nor be passed on to the
    // problem text, which is why both are compared.
    QTest::keyClicks(w.quickLogId(), QStringLiteral("x"));
    QCOMPARE(w.problems()->text(), problem);
    QCOMPARE(w.quickLogId()->text(), shown);
    QTest::keyClick(w.problems(), Qt::Key_Escape);
    QCOMPARE(w.editing(), 0);
    // The grey returns with the end of the entry; the box follows the state of the other fields in
    // both directions.
    QCOMPARE(w.quickLogId()->palette().color(QPalette::Base), QColor(192, 192, 192));
    // Adding: the box stays empty and the database gives the new record its number.
    v.search(QStringLiteral("Acme"), QStringLiteral("ALL"));
    w.addCommand();
    QTest::keyClicks(w.quickLogId(), QStringLiteral("123"));
    QCOMPARE(w.quickLogId()->text(), QString());
    QTest::keyClicks(w.problems(), QStringLiteral("Fan noise"));
    QTest::keyClicks(w.solutions(), QStringLiteral("Clean the fan"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QCOMPARE(w.adding(), 0);
    Database &db = *v.session().MainDatabase;
    QCOMPARE(db.scalar(QStringLiteral("SELECT QuickLogID FROM solutions WHERE Problem = 'Fan noise'")).toInt(),
             db.scalar(QStringLiteral("SELECT max(QuickLogID) FROM solutions")).toInt());
}

// Holds the locks from a second connection while the viewer tries to save. The save must fail with
// a message and leave the entry open with its text, so that the same commit succeeds once the
// locks are gone.
void ViewerTest::refusedSaveKeepsWhatWasTyped()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    w.editCommand();
    w.problems()->setText(QStringLiteral("typed while locked"));
    // Another workstation is writing, this very record among others: it holds the
    // database's write lock and, on the server, the record's own lock.
    OpenOptions quick = v.f.dir.options();
    // This limits how long the second connection waits for a lock of its own; the viewer's
    // connection keeps its own setting.
    quick.busyTimeoutMs = 50;
    Database other(v.f.dir.database(), quick);
    other.begin();
    // Both updates set a column to itself. They take the locks but leave the data as it was, so
    // the later save does not meet a changed record.
    other.execute(QStringLiteral("UPDATE Reports SET ReportName = ReportName"));
    other.execute(QStringLiteral("UPDATE solutions SET Problem = Problem WHERE QuickLogID = 1"));
    QCOMPARE(w.CommitPendingEntry(), false);
    QVERIFY(v.f.prompter.lastText().startsWith(QStringLiteral("THE RECORD COULD NOT BE SAVED:\r")));
    QCOMPARE(w.editing(), 1);
    QCOMPARE(w.problems()->text(), QStringLiteral("typed while locked"));
    w.ShowNextListing(); // refused as well: stays on the entry
    QCOMPARE(w.problems()->text(), QStringLiteral("typed while locked"));
    other.rollback();
    // The rollback has released the locks, and the entry is stored without being typed again.
    QVERIFY(w.CommitPendingEntry());
    QCOMPARE(problemOf(*v.session().MainDatabase, 1), QStringLiteral("typed while locked"));
}

// The content column says what file the test writes: besides the kinds named below it can be a
// metafile with its end cut off, or the header of a 12000 x 12000 bitmap. A picture that cannot be
// used leaves the old one with a message, while a missing one gives the logo without any.
void ViewerTest::clientPictures_data()
{
    QTest::addColumn<QString>("picture"); // the client's Picture field
    QTest::addColumn<QString>("content"); // bmp, wmf, text or none
    QTest::addColumn<QString>("shows");   // client, logo or unchanged
    QTest::newRow("bitmap") << "acme.bmp" << "bmp" << "client";
    QTest::newRow("metafile") << "acme.wmf" << "wmf" << "client";
    QTest::newRow("not a picture") << "acme.bmp" << "text" << "unchanged";
    QTest::newRow("truncated metafile") << "acme.wmf" << "truncated" << "unchanged";
    QTest::newRow("bitmap over the limit") << "acme.bmp" << "12000 x 12000" << "too large";
    QTest::newRow("missing file") << "gone.bmp" << "none" << "logo";
    QTest::newRow("empty field") << "" << "none" << "logo";
    // The file acme.bmp does exist in the work folder, so a viewer that merely cut the path off
    // would find and show it. The logo is expected because a field with a path is not used at all.
    QTest::newRow("a path is not followed") << "../acme.bmp" << "bmp" << "logo";
}

// Writes the picture file, enters it for Acme and then goes through the clients: Acme with
// pictures off, Beta without a picture, Acme with pictures on, and back to all clients. Comparing
// with the logo at each stop shows whether the picture changed.
void ViewerTest::clientPictures()
{
    QFETCH(QString, picture);
    QFETCH(QString, content);
    QFETCH(QString, shows);
    ViewerFixture v;
    v.waitForFirstSearch();
    const QString file = v.f.dir.file(QFileInfo(picture).fileName());
    if (content == QLatin1String("bmp")) {
        QImage image(33, 22, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(image.save(picture.startsWith(QLatin1String("..")) ? v.f.dir.file(QStringLiteral("acme.bmp")) : file, "BMP"));
    } else if (content == QLatin1String("wmf")) {
        // The frame is given in units of 1440 to the inch. At 96 pixels to the inch 495 units are
        // 495 * 96 / 1440 = 33 pixels and 330 units are 22, the same size as the bitmap above, so
        // both kinds share one size check.
        seed::WmfWriter wmf(QRect(0, 0, 495, 330), true, 1440); // 33 by 22 pixels
        wmf.brush(Qt::green);
        wmf.rectangle(QRect(0, 0, 495, 330));
        QVERIFY(wmf.save(file));
    } else if (content == QLatin1String("truncated")) {
        seed::WmfWriter wmf(QRect(0, 0, 495, 330), true, 1440);
        wmf.brush(Qt::green);
        wmf.rectangle(QRect(0, 0, 495, 330));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The header is whole and the last eight bytes are missing, so the damage shows only when
        // the records are read. Such a file must be refused, not drawn in part.
        f.write(wmf.data().chopped(8));
    } else if (content == QLatin1String("12000 x 12000")) {
        // Only the header: it is refused before any pixel is read.
        const QByteArray header = bitmapHeaderOnly(12000, 12000);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(header);
    } else if (content == QLatin1String("text")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("plain words");
    }
    // An empty name is stored as NULL, the state of a client for whom no picture was ever entered.
    v.session().MainDatabase->execute(QStringLiteral("UPDATE Clients SET Picture = ? WHERE Client_ID = 'ACME'"),
                                      {picture.isEmpty() ? QVariant() : QVariant(picture)});
    ProblemViewer &w = v.viewer();
    auto *box = w.findChild<PictureBox *>(QStringLiteral("IMG_Diagrams"));
    // The logo has to be in place before it is kept for comparison; taken too early, the value
    // would not be the logo.
    QTRY_VERIFY(!box->loading());
    const Picture logo = w.picture();
    QVERIFY(!logo.isNull());
    // Pictures off: a client search never changes the picture.
    w.selectClient(QStringLiteral("Acme"));
    // The first search counted 1 and each choice of a client adds one more, giving 2 for Acme, 3
    // for Beta, 4 for Acme again and 5 for "*".
    QTRY_COMPARE(w.searchCount(), 2);
    QVERIFY(!box->loading());
    QVERIFY(w.picture() == logo);
    v.session().CurrentFeatures.Pictures = 1;
    w.selectClient(QStringLiteral("Beta"));
    QTRY_COMPARE(w.searchCount(), 3);
    QTRY_VERIFY(!box->loading());
    QVERIFY(w.picture() == logo); // no picture for Beta: the logo
    w.selectClient(QStringLiteral("Acme"));
    // Wait for the search first and for the loading second. Right after selectClient() nothing is
    // being loaded yet, so waiting for loading() alone could end before the new picture was even
    // asked for.
    QTRY_COMPARE(w.searchCount(), 4);
    QTRY_VERIFY(!box->loading());
    if (shows == QLatin1String("client")) {
        QCOMPARE(w.picture().size(), QSize(33, 22));
        QVERIFY(v.f.prompter.shown.isEmpty());
    } else if (shows == QLatin1String("logo")) {
        QVERIFY(w.picture() == logo);
        QVERIFY(v.f.prompter.shown.isEmpty());
    } else {
        QVERIFY(w.picture() == logo);
        QCOMPARE(v.f.prompter.texts(), QStringList{shows == QLatin1String("too large")
                                                       ? PictureTooLargeMessage
                                                       : QStringLiteral("INVALID PICTURE FORMAT")});
        QCOMPARE(v.f.prompter.lastTitle(), QStringLiteral("Caselore"));
    }
    // Only here is there a client picture to be replaced; in the other cases the logo never left
    // the window.
    if (shows == QLatin1String("client")) {
        w.selectClient(QStringLiteral("*"));
        QTRY_COMPARE(w.searchCount(), 5);
        QTRY_VERIFY(!box->loading());
        QVERIFY(w.picture() == logo);
    }
}

namespace {

// A client picture of 100,000 rectangles, each over the whole frame: past the drawing budget.
void writeHugeMetafile(const QString &path)
{
    // At 250 units to the inch the frame is 4 inches, or 384 pixels at 96 to the inch. Filling 384
    // x 384 pixels 100,000 times comes to about 14.7 billion pixels, far more than can be drawn
    // while the user waits.
    seed::WmfWriter wmf(QRect(0, 0, 1000, 1000), true, 250);
    wmf.brush(Qt::blue);
    for (int i = 0; i < 100000; ++i)
        wmf.rectangle(QRect(0, 0, 1000, 1000));
    QVERIFY(wmf.save(path));
}

// The viewer on screen, pictures on, Acme's picture the huge metafile.
void showWithHugeAcmePicture(ViewerFixture &v)
{
    v.viewer().resize(620, 680);
    v.viewer().show();
    QVERIFY(QTest::qWaitForWindowExposed(&v.viewer()));
    v.waitForFirstSearch();
    writeHugeMetafile(v.f.dir.file(QStringLiteral("huge.wmf")));
    v.session().MainDatabase->execute(QStringLiteral("UPDATE Clients SET Picture = 'huge.wmf' WHERE Client_ID = 'ACME'"));
    // Pictures are switched on last. The first search has already run without them, so the huge
    // file is not touched until the test chooses Acme.
    v.session().CurrentFeatures.Pictures = 1;
}

} // namespace

// Reading and drawing a picture must not hold up the window. The test checks the state right after
// the command returns, types while the work is going on, and then expects the drawing to be given
// up with a message and the logo still in place.
void ViewerTest::hugeClientPictureIsDrawnInTheBackground()
{
    ViewerFixture v;
    showWithHugeAcmePicture(v);
    ProblemViewer &w = v.viewer();
    auto *box = w.findChild<PictureBox *>(QStringLiteral("IMG_Diagrams"));
    QTRY_VERIFY(!box->loading());
    const Picture logo = w.picture();
    w.selectClient(QStringLiteral("Acme"));
    // Choosing a client starts a pause before the viewer reacts. Stopping that timer and calling
    // the update directly fixes the moment the loading begins, so the next check cannot come too
    // early or too late.
    w.pauseTimer()->stop();
    w.updateClientPicture();
    // The command has returned while the picture is still being read and drawn.
    QVERIFY(box->loading());
    QVERIFY(w.picture() == logo);
    // Meanwhile the window answers the user.
    QTest::keyClicks(w.searchListings()->lineEdit(), QStringLiteral("xy"));
    QVERIFY(w.searchListings()->currentText().endsWith(QStringLiteral("xy")));
    QTRY_VERIFY(!box->loading());
    QCOMPARE(v.f.prompter.texts(), QStringList{PictureTooLargeMessage});
    QCOMPARE(v.f.prompter.lastTitle(), QStringLiteral("Caselore"));
    QVERIFY(w.picture() == logo);
}

// Starts the huge picture and asks for another one before it is done. The older job must end
// without a trace: neither its picture nor its message may turn up after the user has moved on.
void ViewerTest::newerPictureCancelsTheOlder()
{
    ViewerFixture v;
    showWithHugeAcmePicture(v);
    ProblemViewer &w = v.viewer();
    auto *box = w.findChild<PictureBox *>(QStringLiteral("IMG_Diagrams"));
    QTRY_VERIFY(!box->loading());
    const Picture logo = w.picture();
    w.selectClient(QStringLiteral("Acme"));
    w.pauseTimer()->stop();
    w.updateClientPicture();
    w.selectClient(QStringLiteral("*"));
    w.pauseTimer()->stop();
    w.updateClientPicture(); // the logo again: the huge picture's drawing is dropped
    QTRY_VERIFY(!box->loading());
    // Left to finish, the huge picture would have reported that it is too large, as the test
    // before shows. An empty list therefore proves that it was dropped.
    QVERIFY(v.f.prompter.shown.isEmpty());
    QVERIFY(w.picture() == logo);
}

// Follows the listing through its whole use: first page, fetching the rest, opening a record from
// a row, and a new search while it is open. The records are numbered from 0, so row n shows "bulk
// n" and positions are easy to check.
void ViewerTest::longListingShowsEveryRecordAndJumpsToOne()
{
    ViewerFixture v;
    {
        // One transaction for all 450 inserts saves a commit per row and makes the records appear
        // together.
        Transaction t(*v.session().MainDatabase);
        for (int i = 0; i < 450; ++i)
            v.session().MainDatabase->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem) VALUES ('BETA', ?)"),
                                              {QStringLiteral("bulk %1\nsecond line").arg(i)});
        t.commit();
    }
    v.waitForFirstSearch();
    v.search(QStringLiteral("Beta"), QStringLiteral("bulk"));
    ProblemViewer &w = v.viewer();
    w.viewAction(7)->trigger();
    auto *listing = w.findChild<LongListing *>();
    QVERIFY(listing);
    ListingModel *model = listing->model();
    // Only the first page of rows is read at the start; the rest is fetched on demand, as a table
    // view does while it scrolls.
    QCOMPARE(model->rowCount(), ListingModel::PageSize);
    // The count is known before the rows are read, and the client is named.
    QCOMPARE(listing->countLine()->text(), readingLocale().toString(450) + QStringLiteral(" records found"));
    QVERIFY(listing->windowTitle().contains(listing->countLine()->text()));
    QCOMPARE(model->data(model->index(3, 0), Qt::DisplayRole).toString(), QStringLiteral("Beta"));
    while (model->canFetchMore({}))
        model->fetchMore({});
    QCOMPARE(model->rowCount(), 450);
    // The record holds two lines, but a row shows only the first, so the text ends before the line
    // break.
    QCOMPARE(model->data(model->index(3, 1), Qt::DisplayRole).toString(), QStringLiteral("bulk 3"));
    // A second request shows the open listing instead of another one.
    w.viewAction(7)->trigger();
    QCOMPARE(w.findChildren<LongListing *>().size(), 1);
    QCOMPARE(w.longListing(), listing);
    // Enter on a row opens it, as a double click does.
    auto *rows = listing->findChild<QTableView *>(QStringLiteral("lstLongListing"));
    QVERIFY(rows);
    rows->setCurrentIndex(model->index(300, 1));
    QTest::keyClick(rows, Qt::Key_Return);
    QCOMPARE(w.problems()->text(), QStringLiteral("bulk 300\nsecond line"));
    // Opening a row moves the viewer's own position, so stepping goes on from record 300 and not
    // from the one shown before.
    w.ShowNextListing();
    QCOMPARE(w.problems()->text(), QStringLiteral("bulk 301\nsecond line"));
    // A new search while the listing is open: the listing shows the new result, not the
    // records of the last one.
    v.search(QStringLiteral("Beta"), QStringLiteral("bulk 44"));
    QCOMPARE(w.longListing(), listing);
    // The listing is asked for its model again, because the pointer taken before belongs to the
    // last search.
    model = listing->model();
    QCOMPARE(listing->countLine()->text(), QStringLiteral("11 records found")); // 44, 440 ... 449
    // The title names the new count and still the user.
    QCOMPARE(listing->windowTitle(), QStringLiteral("Long Listing - 11 records found  (John Smith)"));
    QCOMPARE(model->rowCount(), 11);
    for (int row = 0; row < model->rowCount(); ++row)
        QVERIFY(model->data(model->index(row, 1), Qt::DisplayRole).toString().startsWith(QStringLiteral("bulk 44")));
    // The eleven rows are "bulk 44" in row 0 and "bulk 440" to "bulk 449" in rows 1 to 10, so row
    // 10 is the last one.
    rows->setCurrentIndex(model->index(10, 1));
    QTest::keyClick(rows, Qt::Key_Return);
    QCOMPARE(w.problems()->text(), QStringLiteral("bulk 449\nsecond line"));
    listing->close();
}

// On the server, another workstation removes the employee while his viewer is open: the
// next fuzzy search says why it cannot run, not a raw "Couldn't find object".
void ViewerTest::deletedEmployeeIsToldWhyTheSearchCannotRun()
{
    if (currentEngine() != Engine::PostgreSQL)
        QSKIP("the file engine checks no rights: a deleted employee's workstation reads on");
    const QString password = QStringLiteral("Known-pw1");
    QString dir;
    // The function passed in works on the session fixture before the viewer is used. It sets the
    // password while the session still has the right to do so, then lets go of that connection and
    // attaches again under the employee's own role.
    ViewerFixture v(QStringLiteral("jsmith"), 250, [&](SessionFixture &f) {
        // This workstation signs in with jsmith's own account, as the login window does.
        Database &db = *f.session->MainDatabase;
        setEmployeePassword(db, QStringLiteral("jsmith"), password);
        const QString role = db.scalar(QStringLiteral("SELECT caselore_login_role(?)"), {QStringLiteral("jsmith")}).toString();
        dir = f.dir.path();
        workdir::connectAs(dir, role, password);
        Session &s = *f.session;
        // The record sets are dropped before the database because they were opened on its
        // connection; attach() then opens everything anew.
        s.EscalationTable.reset();
        s.ClientsTable.reset();
        s.SolutionsTable.reset();
        s.SolutionsDynaset.reset();
        s.MainDatabase.reset();
        f.attach();
        f.login(QStringLiteral("jsmith"));
    });
    workdir::connectAs(dir, QString());
    v.waitForFirstSearch();
    Session &s = v.session();
    s.CurrentFeatures.DoFuzzy = 1; // jsmith searches with related keywords
    auto other = v.f.dir.open(); // the manager's workstation
    {
        // The employee's row and his login go in one transaction, so both are removed or neither
        // is, and the viewer cannot meet a half removed employee.
        Transaction tr(*other);
        other->execute(QStringLiteral("DELETE FROM Employees WHERE Login = 'jsmith'"));
        employeeAccess(*other)->dropLogin(QStringLiteral("jsmith"));
        tr.commit();
    }
    // Earlier messages are cleared so that the comparison below shows exactly one message, the one
    // from this search.
    v.f.prompter.clear();
    v.search(QStringLiteral("*"), QStringLiteral("ip"));
    QCOMPARE(v.f.prompter.texts(),
             QStringList{QStringLiteral("The Search Cannot Be Run\r"
                                        "THE DATABASE REFUSED YOUR LOGIN THE RIGHT TO READ IT.\r"
                                        "YOU MAY NO LONGER BE AN EMPLOYEE: ANOTHER WORKSTATION MAY HAVE REMOVED YOUR LOGIN.\r"
                                        "Ask the manager, then log in again.")});
    QCOMPARE(v.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
}

// The Diagrams window starts with the viewer's picture and lists the picture files of the work
// folder. The test opens a bitmap, a metafile and a file that only bears a picture's name.
void ViewerTest::diagramsListsPicturesAndShowsThem()
{
    ViewerFixture v;
    QTRY_VERIFY(!v.viewer().picture().isNull());
    const Picture viewerPicture = v.viewer().picture();
    seed::WmfWriter wmf(QRect(0, 0, 1440, 720), true, 1440);
    wmf.brush(Qt::blue);
    wmf.ellipse(QRect(0, 0, 1440, 720));
    QVERIFY(wmf.save(v.f.dir.file(QStringLiteral("Wiring.WMF"))));
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(Qt::red);
    QVERIFY(small.save(v.f.dir.file(QStringLiteral("b.bmp")), "BMP"));
    QFile fake(v.f.dir.file(QStringLiteral("fake.bmp")));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("no pixels here");
    fake.close();

    auto *diagrams = new Diagrams(v.session(), viewerPicture);
    diagrams->load();
    QComboBox *files = diagrams->fileList();
    QStringList names;
    for (int i = 0; i < files->count(); ++i)
        names << files->itemText(i);
    // Names are sorted without regard to case, otherwise the capital W would come first, and an
    // extension in capitals counts too. The fake file is listed because its contents are looked at
    // only when it is opened.
    QCOMPARE(names, (QStringList{"b.bmp", "fake.bmp", "logo.bmp", "Wiring.WMF"}));
    QVERIFY(diagrams->picture() == viewerPicture);
    QTest::keyClicks(files->lineEdit(), QStringLiteral("xyz"));
    QVERIFY(files->currentText().isEmpty()); // typed letters do not appear
    files->setCurrentIndex(0);
    QTest::keyClick(files->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(diagrams->picture().size(), QSize(10, 10));
    files->setCurrentIndex(3);
    // Changing the index from code does not emit activated(), which Qt keeps for choices by the
    // user, so the test sends it itself.
    emit files->activated(3);
    // 1440 units at 1440 to the inch make one inch, which is 96 pixels wide; half of that gives
    // the height of 48.
    QTRY_COMPARE(diagrams->picture().size(), QSize(96, 48));
    files->setCurrentIndex(1);
    QTest::keyClick(files->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE(v.f.prompter.texts(), QStringList{QStringLiteral("INVALID PICTURE FORMAT")});
    QCOMPARE(v.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QCOMPARE(diagrams->picture().size(), QSize(96, 48)); // unchanged
    // The window deletes itself once it is closed. The guarded pointer turns null at that moment,
    // which shows that Esc closed it and that the test has nothing to free.
    QPointer<Diagrams> alive(diagrams);
    QTest::keyClick(files->lineEdit(), Qt::Key_Escape);
    QTRY_VERIFY(alive.isNull());
}

void ViewerTest::rightClickOnPanelPopsUpViewMenu()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The click returns while the menu is open, so the menu has to be popped up without blocking;
    // a menu run with exec() would hold the test on this line.
    QTest::mouseClick(w.borders(13), Qt::RightButton);
    QTRY_VERIFY(w.viewMenu()->isVisible());
    // An open popup grabs mouse and keyboard, so it is closed before the test ends.
    w.viewMenu()->close();
}

// Checks which panel is marked as the focus moves, and the difference between a grey field that is
// given the focus and one that is clicked. The marked panels are number 8 for the client list, 1
// for the search box and 6 for the problem text.
void ViewerTest::focusMarkingAndGreyFieldsGiveUpTheFocus()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    w.show();
    w.activateWindow();
    // Widgets gain the keyboard focus only in the active window, so the focus checks have to wait
    // for the activation.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    v.waitForFirstSearch();
    w.clientListing()->setFocus();
    QTRY_COMPARE(w.borders(8)->focusMarking(), 1);
    w.searchListings()->setFocus();
    QTRY_COMPARE(w.borders(1)->focusMarking(), 1);
    QCOMPARE(w.borders(8)->focusMarking(), 0);
    QCOMPARE(w.searchListings()->palette().color(QPalette::Base), WhiteLook);
    // A grey field hands a focus it is given on to the client list.
    w.problems()->setFocus();
    QTRY_VERIFY(w.clientListing()->hasFocus());
    // Clicked, it keeps it: its text can be selected and copied, and takes no typing.
    QTest::mouseClick(w.problems()->viewport(), Qt::LeftButton);
    QTRY_VERIFY(w.problems()->hasFocus());
    // Ctrl+Home and Shift+End select the single line of text, so the clipboard shows that a grey
    // field can be copied from.
    QTest::keyClick(w.problems(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(w.problems(), Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(w.problems(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Printer jams"));
    QTest::keyClicks(w.problems(), QStringLiteral("x"));
    QCOMPARE(w.problems()->text(), QStringLiteral("Printer jams"));
    QVERIFY(w.problems()->hasFocus());
    w.clientListing()->setFocus();
    QTRY_VERIFY(w.clientListing()->hasFocus());
    QCOMPARE(w.searchListings()->palette().color(QPalette::Base), GreyLook);
    // While editing, the field keeps it and marks its panel.
    w.editCommand();
    QTRY_VERIFY(w.problems()->hasFocus());
    QCOMPARE(w.borders(6)->focusMarking(), 1);
    QTest::keyClick(w.problems(), Qt::Key_End);
    QTest::keyClicks(w.problems(), QStringLiteral(" now"));
    QCOMPARE(w.problems()->text(), QStringLiteral("Printer jams now"));
    QTest::keyClick(w.problems(), Qt::Key_Escape);
    // With the entry over the field is grey again, so it hands the focus back to the client list.
    QTRY_VERIFY(w.clientListing()->hasFocus());
    QCOMPARE(w.editing(), 0);
}

// Runs the login window without a viewer fixture and expects it to open the viewer and then remove
// itself. What the login does with the password differs by engine, so the end of the test checks
// each in its own way.
void ViewerTest::loginHandsOverToTheViewer()
{
    SessionFixture f(TestWorkDir::Content::Demo, false);
    // The login opens the viewer through the session's window registry, so the knowledge windows
    // must be registered first.
    registerKnowledgeWindows(*f.session);
    {
        // An old record's password as typed; on the server the password is the role's.
        auto db = f.dir.open();
        db->execute(QStringLiteral("UPDATE Employees SET Password = 'plain' WHERE Login = 'bchen'"));
        employeeAccess(*db)->setPassword(QStringLiteral("bchen"), QStringLiteral("plain"));
    }
    QPointer<Login> login = new Login(*f.session, Login::Options{0});
    login->load();
    QTRY_VERIFY(login->findChild<QPushButton *>(QStringLiteral("BTN_Accept"))->isVisible());
    // The name is typed with capitals while the stored login is bchen, so this also covers
    // matching without regard to case.
    login->findChild<QLineEdit *>(QStringLiteral("Login_name"))->setText(QStringLiteral("BChen"));
    login->findChild<QLineEdit *>(QStringLiteral("Password"))->setText(QStringLiteral("plain"));
    f.prompter.answer(Prompter::Answer::Ok); // the open-incidents warning
    login->acceptLogin();
    QTRY_VERIFY(login.isNull());
    // The login creates the viewer, so the test holds no pointer to it and has to look for it
    // among the top-level windows.
    ProblemViewer *shown = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<ProblemViewer *>(w))
            shown = v;
    QVERIFY(shown);
    QCOMPARE(shown->windowTitle(), QStringLiteral("Problem Viewer  (Betty Chen)"));
    QCOMPARE(f.session->ViewerOpen, qint16(1));
    QTRY_COMPARE(shown->searchCount(), 1);
    QVERIFY(!shown->problems()->text().isEmpty());
    if (f.dir.engine() == Engine::PostgreSQL) {
        // The server checked the password: the connections are now Betty Chen's own role.
        QVERIFY(f.session->MainDatabase->scalar(QStringLiteral("SELECT session_user")).toString().endsWith(
            QStringLiteral(".bchen")));
    } else {
        // The password as typed was replaced by its hash at this login.
        QVERIFY(f.dir.open()->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'bchen'")).toString()
                    .startsWith(QStringLiteral("$argon2id$")));
    }
    shown->close();
    QCOMPARE(f.endCount, 1);
}

// Names are sorted the way a reader expects, ignoring case and accents, with "*" kept at the top.
// A comparison by character code would put "apple farm" behind "Zebra Ltd".
void ViewerTest::clientListSortsForReadingAndKeepsTheWindowFont()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    // The accented capital is written as its two UTF-8 bytes. The literal is split right after
    // them because the next letter, c, is also a hex digit and would be read as part of the
    // escape.
    v.session().MainDatabase->execute(QString::fromUtf8(
        "INSERT INTO Clients (Client_ID, Client_Name) VALUES ('Z', 'Zebra Ltd'), ('A2', 'apple farm'), "
        "('E', '\xc3\x89" "cole Nord'), ('E2', 'eagle air')"));
    // The fixture's viewer filled its list before these clients existed, so a second one is loaded
    // to read them.
    auto *second = new ProblemViewer(v.session());
    second->load();
    QStringList names;
    for (int i = 0; i < second->clientListing()->count(); ++i)
        names << second->clientListing()->item(i)->text();
    QCOMPARE(names, (QStringList{"*", "Acme", "apple farm", "Beta", "eagle air", QString::fromUtf8("\xc3\x89""cole Nord"),
                                 "Zebra Ltd"}));
    QCOMPARE(second->clientListing()->font(), second->problems()->font());
    QCOMPARE(second->clientListing()->font().family(), second->font().family());
    delete second;
}

// The panels must keep their places whatever they show. Positions are recorded once and compared
// after a search without results, which brings a longer caption, and after one that shows a very
// wide author name.
void ViewerTest::layoutStaysStillBetweenRecords()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    v.waitForFirstSearch();
    const auto geometry = [&] {
        QList<QRect> rects;
        for (QWidget *panel : {static_cast<QWidget *>(w.messagePanel()), static_cast<QWidget *>(w.borders(11)),
                               static_cast<QWidget *>(w.borders(12)), static_cast<QWidget *>(w.borders(5)),
                               static_cast<QWidget *>(w.borders(8))})
            rects << panel->geometry();
        return rects;
    };
    // Pending layout work is finished first, so the recorded positions are final; the same is done
    // before each comparison.
    QApplication::processEvents();
    const QList<QRect> before = geometry();
    // A panel of zero width would make the comparisons pass without proving anything.
    QVERIFY(before[2].width() > 0);
    v.search(QStringLiteral("*"), QStringLiteral("xyzzy"));
    QCOMPARE(w.messagePanel()->caption(), QStringLiteral("NO LISTINGS FOUND"));
    QApplication::processEvents();
    QCOMPARE(geometry(), before);
    // the widest name the field holds (24 characters), wider than the panel
    v.session().MainDatabase->execute(QStringLiteral(
        "UPDATE solutions SET Auth_Name = 'WWWWWWWWWWWWWWWWWWWWWWWW' WHERE Problem = 'Modem dead'"));
    v.search(QStringLiteral("*"), QStringLiteral("Modem"));
    QApplication::processEvents();
    QCOMPARE(geometry(), before);
}

// Qt normally greys the text of a disabled widget. The client list is disabled during each edit
// but still tells whose record is open, so its disabled colours must equal the active ones.
void ViewerTest::disabledClientListStaysReadable()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    v.waitForFirstSearch();
    w.editCommand();
    QVERIFY(!w.clientListing()->isEnabled());
    const QPalette p = w.clientListing()->palette();
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Active, QPalette::Text));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Base), p.color(QPalette::Active, QPalette::Base));
}

// Return is sent to the button and not to the problem box, and it must save just as a click does.
// Searching for the new text and finding one row shows that it was stored and stored once.
void ViewerTest::enterOnTheFocusedUpdateButtonSaves()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    v.waitForFirstSearch();
    w.editCommand();
    QTest::keyClick(w.problems(), Qt::Key_End);
    QTest::keyClicks(w.problems(), QStringLiteral(" twice"));
    w.updateButton()->setFocus();
    QTRY_VERIFY(w.updateButton()->hasFocus());
    QTest::keyClick(w.updateButton(), Qt::Key_Return);
    QCOMPARE(w.editing(), 0);
    QCOMPARE(v.session().MainDatabase->scalar(QStringLiteral("SELECT count(*) FROM solutions WHERE Problem = 'Printer jams twice'")).toInt(), 1);
}

// Asking the registry twice for the Diagrams window must bring up the one that is open. Comparing
// the pointer as well as the count rules out that the first was closed and replaced.
void ViewerTest::diagramsOpenOnce()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    registerKnowledgeWindows(v.session());
    // Only visible windows count, since a closed one can stay among the top-level widgets until it
    // is deleted.
    const auto diagramsWindows = [] {
        QList<Diagrams *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<Diagrams *>(w); d && d->isVisible())
                found << d;
        return found;
    };
    QVERIFY(v.session().windows().show(WindowId::Diagrams));
    QTRY_COMPARE(diagramsWindows().size(), 1);
    QPointer<Diagrams> first = diagramsWindows().first();
    QVERIFY(v.session().windows().show(WindowId::Diagrams));
    QApplication::processEvents();
    QCOMPARE(diagramsWindows().size(), 1);
    QCOMPARE(diagramsWindows().first(), first.data());
    first->close();
    QTRY_VERIFY(first.isNull());
    // The fixture's own viewer is left out because the fixture deletes it. Guarded pointers are
    // used so that a viewer that goes away in the meantime turns null, and deleting null does
    // nothing.
    QList<QPointer<ProblemViewer>> opened; // the viewer the registry opened
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *viewer = qobject_cast<ProblemViewer *>(w); viewer && viewer != &v.viewer())
            opened << viewer;
    for (const QPointer<ProblemViewer> &viewer : opened)
        delete viewer.data();
}

// F1 is pressed inside the line edit of the search box, a child deep in the window, and must still
// open the help at the viewer's page.
void ViewerTest::f1OpensHelpOnTheViewer()
{
    ViewerFixture v;
    ProblemViewer &w = v.viewer();
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    v.waitForFirstSearch();
    QLineEdit *line = w.searchListings()->lineEdit();
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    QTest::keyClick(line, Qt::Key_F1);
    HelpWindow *help = HelpWindow::instance();
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), QStringLiteral("viewer.html"));
    // The help window is one instance for the whole program, so it is deleted here to keep it from
    // staying open during later tests.
    delete help;
}

// Provides main() with a QApplication. The bodies below it still belong to the class declared
// above, and the moc file is included here because that Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_MAIN(ViewerTest)
#include "tst_viewer.moc"

void ViewerTest::refusedSearchSaysWhy()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    const QString shown = w.problems()->text();
    auto holder = v.f.dir.open(); // another workstation in the middle of a long write
    // This is set on the viewer's own connection: its search gives up after 50 milliseconds
    // instead of waiting for a lock that this test holds until the block ends.
    setLockTimeout(*v.session().MainDatabase, 50);
    {
        // The hold lasts to the end of the block, so the second search below runs with the
        // database free again.
        ExclusiveHold hold(*holder);
        v.search(QStringLiteral("*"), QStringLiteral("toner"));
        QVERIFY2(w.messagePanel()->caption().startsWith(QStringLiteral("SEARCH NOT RUN: ")),
                 qPrintable(w.messagePanel()->caption()));
        // Something must follow the prefix; a caption without the reason would not help the user.
        QVERIFY(w.messagePanel()->caption().size() > QStringLiteral("SEARCH NOT RUN: ").size());
        QCOMPARE(w.problems()->text(), shown); // the result before stays
    }
    v.search(QStringLiteral("*"), QStringLiteral("laser"));
    QCOMPARE(w.problems()->text(), QStringLiteral("laser streaks"));
    QVERIFY(!w.messagePanel()->caption().startsWith(QStringLiteral("SEARCH NOT RUN")));
}

void ViewerTest::searchTextStopsAtAKeywordsSize()
{
    ViewerFixture v;
    v.waitForFirstSearch();
    ProblemViewer &w = v.viewer();
    QLineEdit *line = w.searchListings()->lineEdit();
    line->setFocus();
    // The first typed letter replaces the selection; otherwise the text already in the box would
    // use up part of the 50 characters.
    line->selectAll();
    QTest::keyClicks(line, QString(60, QLatin1Char('k')));
    // Of 60 typed letters the first 50 stay. The box stops where the keyword column does, so a
    // search text that is registered is not cut short when it is stored.
    QCOMPARE(line->text(), QString(50, QLatin1Char('k')));
    // What is searched for may be registered: all of it is stored.
    v.f.prompter.answer(Prompter::Answer::Ok);
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(v.session().MainDatabase->scalar(QStringLiteral("SELECT count(*) FROM search WHERE keyword = ?"),
                                              {QString(50, QLatin1Char('k'))}).toInt(), 1);
}

void ViewerTest::demoDiagramsAreDrawnWhole_data()
{
    QTest::addColumn<QString>("file");
    for (const char *name : {"toner.wmf", "labelcal.wmf", "drivemap.wmf", "modem.wmf", "ups.wmf", "network.wmf"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Nothing a demo diagram draws (its last text line's letters included) reaches the edge
// of its frame, where the Diagrams window would cut it off.
void ViewerTest::demoDiagramsAreDrawnWhole()
{
    QFETCH(QString, file);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    QFile wmf(QDir(dir.path()).filePath(file));
    QVERIFY2(wmf.open(QIODevice::ReadOnly), qPrintable(file));
    // The diagram is rendered directly from its bytes, without a window, so the check does not
    // depend on a size on screen.
    const QImage drawn = renderMetafile(wmf.readAll(), QSize(960, 600));
    QVERIFY(!drawn.isNull());
    // The pixel near the middle of the top edge stands for the background; any pixel of another
    // colour counts as ink. A diagram must therefore leave that spot empty.
    const QRgb background = drawn.pixel(drawn.width() / 2, 1);
    auto inkInRow = [&](int y) {
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != background)
                return true;
        return false;
    };
    auto inkInColumn = [&](int x) {
        for (int y = 0; y < drawn.height(); ++y)
            if (drawn.pixel(x, y) != background)
                return true;
        return false;
    };
    // Looks at the three outermost rows and columns on each side: in an image 600 pixels high,
    // rows 0 to 2 and 597 to 599. A message names the file and the side, so a failure shows where
    // the drawing runs out of its frame.
    for (int edge = 0; edge < 3; ++edge) {
        QVERIFY2(!inkInRow(drawn.height() - 1 - edge), qPrintable(file + QStringLiteral(": bottom edge")));
        QVERIFY2(!inkInRow(edge), qPrintable(file + QStringLiteral(": top edge")));
        QVERIFY2(!inkInColumn(edge), qPrintable(file + QStringLiteral(": left edge")));
        QVERIFY2(!inkInColumn(drawn.width() - 1 - edge), qPrintable(file + QStringLiteral(": right edge")));
    }
}
