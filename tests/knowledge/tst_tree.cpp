// The Logic Tree window driven as a user does: walking, editing, adding, deleting,
// the "NO LOGIN" restrictions, popup menus, the View menu and the hand-over of texts.

#include "app/help_window.h"
#include "app/login.h"
#include "data/passwords.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "knowledge/knowledge_windows.h"
#include "knowledge/problem_viewer.h"
#include "knowledge/tree.h"
#include "session_fixture.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// 1 Printing                 2 Network           9 Old branch (deleted)
//   3 Nothing prints           8 No connection     10 Hidden child
//     5 Offline
//       7 Network printer
//     6 Jam light
//   4 Poor quality
struct TreeFixture {
    // Rows go in before the session is attached and the window built, so the first load() already
    // lists them. A login with no row in Employees, such as "nobody", gives a window titled "NO
    // LOGIN"; the default "jsmith" is the one employee added here.
    explicit TreeFixture(const QString &login = QStringLiteral("jsmith"), bool withNodes = true)
    {
        {
            // This connection lives only in the inner block, so it is out of scope before
            // f.attach() runs.
            auto db = f.dir.open();
            db->execute(QStringLiteral("INSERT INTO Employees (Name, Login, Password, Level) VALUES ('John Smith', "
                                       "'jsmith', ?, 5)"),
                        {hashPassword(QStringLiteral("x"))});
            // A parent of 0 marks a top-level node. Row 10 is not flagged as deleted itself; it is
            // out of reach only because its parent, row 9, is. That makes it the check that a
            // deleted node takes its branch with it.
            const struct {
                int code, parent;
                const char *title;
                int deleted;
            } nodes[] = {{1, 0, "Printing", 0},  {2, 0, "Network", 0},        {3, 1, "Nothing prints", 0},
                         {4, 1, "Poor quality", 0}, {5, 3, "Offline", 0},     {6, 3, "Jam light", 0},
                         {7, 5, "Network printer", 0}, {8, 2, "No connection", 0}, {9, 0, "Old branch", 1},
                         {10, 9, "Hidden child", 0}};
            // With withNodes false the loop leaves on its first pass and adds no node.
            for (const auto &n : nodes) {
                if (!withNodes)
                    break;
                // The texts are built from the title, so "Offline" gets "Offline problem" and
                // "Offline solution", and a test can tell from any text which node is shown.
                // Author and date are the same for every node; the opening test expects them in
                // the border captions.
                db->execute(QStringLiteral("INSERT INTO Tree (code, parent, title, problem, solution, auth_name, auth_date, "
                                           "deleted) VALUES (?, ?, ?, ?, ?, 'Writer', '2026-01-02', ?)"),
                            {n.code, n.parent, QString::fromLatin1(n.title),
                             QString::fromLatin1(n.title) + QStringLiteral(" problem"),
                             QString::fromLatin1(n.title) + QStringLiteral(" solution"), n.deleted});
            }
        }
        f.attach();
        f.login(login);
        tree = new Tree(*f.session);
        tree->load();
    }
    // The window goes before the session it was built on, because this body runs before the
    // members are destroyed. If the window has already deleted itself, as after the Exit command,
    // the pointer is null and the delete does nothing.
    ~TreeFixture() { delete tree.data(); }

    Tree &w() { return *tree; }
    // Reads one column straight from the table, so a test can tell what was saved from what the
    // window merely shows. The column name is pasted into the SQL because a name cannot be bound
    // as a parameter; pass literals only.
    QString stored(int code, const char *field)
    {
        return f.session->MainDatabase
            ->scalar(QStringLiteral("SELECT %1 FROM Tree WHERE code = ?").arg(QString::fromLatin1(field)), {code})
            .toString();
    }
    // Counts rows flagged as deleted too: the ten nodes of the fixture stay ten after a delete,
    // and the number grows only when a node is really inserted.
    int nodeCount() { return f.session->MainDatabase->scalar(QStringLiteral("SELECT count(*) FROM Tree")).toInt(); }
    // Needed by tests that rely on keyboard focus, since hasFocus() is true only for a widget in
    // the active window. A failing QVERIFY in here returns from this helper, not from the test
    // that called it.
    void activate()
    {
        tree->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(tree));
    }

    SessionFixture f{TestWorkDir::Content::Initialised};
    // A QPointer turns null when the window is deleted, which lets a test wait for the window to
    // go and keeps the destructor from deleting it twice.
    QPointer<Tree> tree;
};

// Keeps the row order, so comparing with a list of titles checks the order as well as the content.
QStringList titles(const QListWidget *list)
{
    QStringList t;
    for (int i = 0; i < list->count(); ++i)
        t << list->item(i)->text();
    return t;
}

// Gives an empty string when the list has no current row, so callers need no null check of their
// own.
QString selected(const QListWidget *list)
{
    return list->currentItem() ? list->currentItem()->text() : QString();
}

// The point is in viewport coordinates, so events using it must be sent to the viewport and not to
// the list. Pass a title that is listed: for an unknown one the result is a null point, which
// QTest replaces with the centre of the widget. Of equal titles the first one counts.
QPoint rowCentre(QListWidget *list, const QString &title)
{
    const QList<QListWidgetItem *> found = list->findItems(title, Qt::MatchExactly);
    return found.isEmpty() ? QPoint() : list->visualItemRect(found.first()).center();
}

void click(QListWidget *list, const QString &title)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, title));
}

// The point is a fixed spot near the corner instead of a row, so this also works on an empty list.
void rightPress(QListWidget *list)
{
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, QPoint(5, 5));
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, QPoint(5, 5));
}

// Replaces the text of a line edit by typing.
void retype(QLineEdit *field, const QString &text)
{
    // Select all, erase, then type, so the field sees real key events as it would from a user,
    // which setText() would not produce. With an empty text nothing is typed and the field is left
    // blank.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

// Except for the demo test, each test builds a TreeFixture of its own, so no test depends on what
// another one left in the database. A slot ending in _data supplies the rows for the test of the
// same name. A new test must be declared among the private slots, or QtTest does not run it.
class TreeTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest treats rows added in initTestCase_data() as global data: the whole set of tests is
    // repeated for each of them. A test with its own rows runs once for each pair of global and
    // own row.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    // Runs before each test and each data row, so the engine is set before the test body creates
    // its fixture.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void opensAtTheTopLevelWithoutDeletedNodes();
    void emptyTableOpensEmptyAndAddToChildAddsATopLevelNode();
    void walksDownAndUp();
    void rightOnALeafDoesNothing();
    void walkingUpFromTheTopKeepsTheTopLevel();
    void deleteHidesTheNodeAndItsBranch();
    void deletingTheLastNodeOfALevelShowsTheLevelAbove();
    void renamingShowsInTheListWhileTyping();
    void emptyTitleSavesNothing_data();
    void emptyTitleSavesNothing();
    void addsBesideAndBelow();
    void focusOnAListSavesThePendingEdit();
    void editingKeysPasteInsteadOfAddingNodes();
    void refusedSaveKeepsTheTypedNode();
    void editOfANodeChangedElsewhereIsReportedAndReread_data();
    void editOfANodeChangedElsewhereIsReportedAndReread();
    void exitSavesAPendingEdit();
    void noLoginRefusesEditing();
    void popupMenus();
    void viewMenuOpensRegisteredWindows();
    void handsOverTheShownTexts();
    void helpMenuFindsTheTreePage();
    void demoTreeFromTheLoginAndTheViewer();
};

void TreeTest::opensAtTheTopLevelWithoutDeletedNodes()
{
    TreeFixture t;
    Tree &w = t.w();
    QCOMPARE(w.windowTitle(), QStringLiteral("Logic Tree  (John Smith)"));
    QCOMPARE(t.f.session->TreeOpen, qint16(1));
    // "Old branch" is missing here although it is a top-level row, because its deleted flag is 1.
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Printing"), QStringLiteral("Network")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Printing"));
    QCOMPARE(titles(w.childList()), (QStringList{QStringLiteral("Nothing prints"), QStringLiteral("Poor quality")}));
    // Only the parent list has a current row. The child list is a preview of what lies below the
    // selected node, and nothing in it is selected.
    QCOMPARE(w.childList()->currentRow(), -1);
    QCOMPARE(w.title()->text(), QStringLiteral("Printing"));
    QCOMPARE(w.problem()->text(), QStringLiteral("Printing problem"));
    QCOMPARE(w.solution()->text(), QStringLiteral("Printing solution"));
    QCOMPARE(w.borders(16)->caption(), QStringLiteral("Writer"));
    // Stored as 2026-01-02 and shown with the month first and without leading zeros.
    QCOMPARE(w.borders(1)->caption(), QStringLiteral("1/2/2026"));
    QCOMPARE(w.borders(8)->caption(), QStringLiteral("Parent"));
    QCOMPARE(w.borders(9)->caption(), QStringLiteral("Child"));
    // This is the resting state that other tests return to after a save: grey fields, a hidden
    // update button and an enabled delete command. Starting an edit reverses all three.
    QVERIFY(!w.pending());
    QCOMPARE(w.title()->mode(), FieldMode::Grey);
    QCOMPARE(w.title()->palette().color(QPalette::Base), GreyLook);
    QCOMPARE(w.parentList()->palette().color(QPalette::Base), GreyLook);
    QVERIFY(w.updateButton()->isHidden());
    QVERIFY(w.editAction(3)->isEnabled());
    // A grey field swallows typing.
    QTest::keyClicks(w.title(), QStringLiteral("xyz"));
    QCOMPARE(w.title()->text(), QStringLiteral("Printing"));
    // Another entry of the parent list shows its own children and texts.
    click(w.parentList(), QStringLiteral("Network"));
    QCOMPARE(titles(w.childList()), QStringList{QStringLiteral("No connection")});
    QCOMPARE(w.problem()->text(), QStringLiteral("Network problem"));
    QVERIFY(t.f.prompter.shown.isEmpty());
}

void TreeTest::emptyTableOpensEmptyAndAddToChildAddsATopLevelNode()
{
    TreeFixture t(QStringLiteral("jsmith"), false);
    Tree &w = t.w();
    QCOMPARE(w.parentList()->count(), 0);
    QCOMPARE(w.childList()->count(), 0);
    // With no node to start from, walking down, up and by right click must all leave the window as
    // it is, without a message.
    QTest::keyClick(w.parentList(), Qt::Key_Right);
    QTest::keyClick(w.parentList(), Qt::Key_Left);
    rightPress(w.childList());
    w.editAction(3)->trigger(); // nothing to delete, nothing asked
    w.editAction(0)->trigger(); // nothing to edit
    QVERIFY(!w.pending());
    QVERIFY(t.f.prompter.shown.isEmpty());

    w.editAction(2)->trigger(); // "Add to &Child" with an empty list
    QVERIFY(w.pending());
    // An empty list has no node to add below, so the command falls back to adding at the current
    // level. That is why the mode is Beside and the saved row gets parent 0, not a parent that
    // does not exist.
    QCOMPARE(w.treeAddWhere(), int(TreeRecords::Beside));
    QVERIFY(w.updateButton()->isVisible());
    // The author caption changes to the user as soon as the edit begins, before anything is saved.
    QCOMPARE(w.borders(16)->caption(), QStringLiteral("John Smith"));
    QTest::keyClicks(w.title(), QStringLiteral("Printers"));
    QTest::keyClicks(w.problem(), QStringLiteral("It will not print"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.pending());
    QCOMPARE(titles(w.parentList()), QStringList{QStringLiteral("Printers")});
    QCOMPARE(selected(w.parentList()), QStringLiteral("Printers"));
    // The first node in an empty table gets code 1, which the lookups here rely on.
    QCOMPARE(t.stored(1, "parent"), QStringLiteral("0"));
    QCOMPARE(t.stored(1, "problem"), QStringLiteral("It will not print"));
    QCOMPARE(t.stored(1, "auth_name"), QStringLiteral("John Smith"));
    QVERIFY(t.f.prompter.shown.isEmpty());
}

void TreeTest::walksDownAndUp()
{
    // The walk goes from the top through the levels below Printing, Nothing prints and Offline,
    // then returns by one Left key and two right clicks. Each step up must select the node the
    // walk went down through, so the order of the steps matters.
    TreeFixture t;
    Tree &w = t.w();
    // Right arrow: down into Printing; the key does not move the selection itself.
    QTest::keyClick(w.parentList(), Qt::Key_Right);
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Nothing prints"), QStringLiteral("Poor quality")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Nothing prints"));
    QCOMPARE(titles(w.childList()), (QStringList{QStringLiteral("Offline"), QStringLiteral("Jam light")}));
    // A click on a child goes down into that child's level with the child selected.
    click(w.childList(), QStringLiteral("Jam light"));
    // The child list becomes the parent list. The row that was clicked is selected, not the first
    // one as after the Right key.
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Offline"), QStringLiteral("Jam light")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Jam light"));
    QCOMPARE(w.title()->text(), QStringLiteral("Jam light"));
    // Jam light has no children, so the preview is empty while its own texts are shown.
    QCOMPARE(w.childList()->count(), 0);
    // A double click goes down into the selected node.
    click(w.parentList(), QStringLiteral("Offline"));
    QCOMPARE(titles(w.childList()), QStringList{QStringLiteral("Network printer")});
    QTest::mouseDClick(w.parentList()->viewport(), Qt::LeftButton, {}, rowCentre(w.parentList(), QStringLiteral("Offline")));
    QCOMPARE(titles(w.parentList()), QStringList{QStringLiteral("Network printer")});
    QCOMPARE(w.problem()->text(), QStringLiteral("Network printer problem"));
    // Left arrow: up one level, the node we came from selected and shown.
    QTest::keyClick(w.parentList(), Qt::Key_Left);
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Offline"), QStringLiteral("Jam light")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Offline"));
    QCOMPARE(titles(w.childList()), QStringList{QStringLiteral("Network printer")});
    QCOMPARE(w.problem()->text(), QStringLiteral("Offline problem"));
    // The right mouse button in either list also goes up.
    rightPress(w.childList());
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Nothing prints"), QStringLiteral("Poor quality")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Nothing prints"));
    rightPress(w.parentList());
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Printing"), QStringLiteral("Network")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Printing"));
    QCOMPARE(w.title()->text(), QStringLiteral("Printing"));
    QVERIFY(t.f.prompter.shown.isEmpty());
}

void TreeTest::rightOnALeafDoesNothing()
{
    TreeFixture t;
    Tree &w = t.w();
    // One step down reaches the level holding Poor quality, a node without children. Both ways of
    // going down, the key and the double click, are then tried on it, and the level must stay
    // listed with the same node selected, since a move would leave the user in an empty level.
    QTest::keyClick(w.parentList(), Qt::Key_Right);
    click(w.parentList(), QStringLiteral("Poor quality"));
    QCOMPARE(w.childList()->count(), 0);
    QTest::keyClick(w.parentList(), Qt::Key_Right);
    QTest::mouseDClick(w.parentList()->viewport(), Qt::LeftButton, {},
                       rowCentre(w.parentList(), QStringLiteral("Poor quality")));
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Nothing prints"), QStringLiteral("Poor quality")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Poor quality"));
    QCOMPARE(w.title()->text(), QStringLiteral("Poor quality"));
}

void TreeTest::walkingUpFromTheTopKeepsTheTopLevel()
{
    TreeFixture t;
    Tree &w = t.w();
    // Network is selected first so that the effect of the Left key can be seen: at the top there
    // is no node to come back from, so the level is listed afresh and the selection falls to its
    // first row, Printing.
    click(w.parentList(), QStringLiteral("Network"));
    QTest::keyClick(w.parentList(), Qt::Key_Left);
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Printing"), QStringLiteral("Network")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Printing"));
    QCOMPARE(titles(w.childList()), (QStringList{QStringLiteral("Nothing prints"), QStringLiteral("Poor quality")}));
    QCOMPARE(w.title()->text(), QStringLiteral("Printing"));
}

void TreeTest::deleteHidesTheNodeAndItsBranch()
{
    TreeFixture t;
    Tree &w = t.w();
    // No: nothing changes.
    t.f.prompter.answer(Prompter::Answer::No);
    // The answer has to be queued before the command is triggered, because the question is asked
    // and answered inside trigger().
    w.editAction(3)->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Delete Current Listing"));
    QCOMPARE(t.f.prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    QCOMPARE(t.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    QCOMPARE(t.stored(1, "deleted"), QStringLiteral("0"));
    // Yes: the node goes from the list; the level is listed again.
    t.f.prompter.answer(Prompter::Answer::Yes);
    w.editAction(3)->trigger();
    QCOMPARE(t.stored(1, "deleted"), QStringLiteral("1"));
    // Deleting sets the flag and keeps the row, so the count is still ten.
    QCOMPARE(t.nodeCount(), 10);
    QCOMPARE(titles(w.parentList()), QStringList{QStringLiteral("Network")});
    // The next remaining node takes over the selection, and its texts replace those of the deleted
    // one.
    QCOMPARE(selected(w.parentList()), QStringLiteral("Network"));
    QCOMPARE(w.title()->text(), QStringLiteral("Network"));
    // Its branch can no longer be reached from anywhere.
    QTest::keyClick(w.parentList(), Qt::Key_Right);
    QCOMPARE(titles(w.parentList()), QStringList{QStringLiteral("No connection")});
    // The first Left returns from No connection to the top; the second is pressed at the top
    // already and must not bring Printing back.
    QTest::keyClick(w.parentList(), Qt::Key_Left);
    QTest::keyClick(w.parentList(), Qt::Key_Left);
    QCOMPARE(titles(w.parentList()), QStringList{QStringLiteral("Network")});
    // One question for the refused delete and one for the confirmed delete; walking asked nothing.
    QCOMPARE(t.f.prompter.shown.size(), 2);
}

void TreeTest::deletingTheLastNodeOfALevelShowsTheLevelAbove()
{
    TreeFixture t;
    Tree &w = t.w();
    // No connection is the only node below Network, so deleting it empties the level that is being
    // shown.
    click(w.parentList(), QStringLiteral("Network"));
    QTest::keyClick(w.parentList(), Qt::Key_Right);
    QCOMPARE(titles(w.parentList()), QStringList{QStringLiteral("No connection")});
    t.f.prompter.answer(Prompter::Answer::Yes);
    w.editAction(3)->trigger();
    QCOMPARE(t.stored(8, "deleted"), QStringLiteral("1"));
    // Not an empty list the user cannot leave: the level above, its parent selected.
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Printing"), QStringLiteral("Network")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Network"));
    // Network has lost its only child, so there is nothing to preview either.
    QCOMPARE(w.childList()->count(), 0);
}

void TreeTest::renamingShowsInTheListWhileTyping()
{
    TreeFixture t;
    Tree &w = t.w();
    click(w.parentList(), QStringLiteral("Network"));
    w.editAction(0)->trigger();
    QVERIFY(w.pending());
    QCOMPARE(w.title()->mode(), FieldMode::White);
    QCOMPARE(w.problem()->palette().color(QPalette::Base), WhiteLook);
    QVERIFY(w.updateButton()->isVisible());
    // Deleting is blocked while an edit is open and allowed again after the save.
    QVERIFY(!w.editAction(3)->isEnabled());
    QCOMPARE(w.borders(16)->caption(), QStringLiteral("John Smith"));
    QCOMPARE(w.title()->text(), QStringLiteral("Network"));
    QTest::keyClick(w.title(), Qt::Key_End);
    QTest::keyClicks(w.title(), QStringLiteral(" li"));
    // The list row follows the title key by key, while the table keeps the old title until the
    // save further down.
    QCOMPARE(selected(w.parentList()), QStringLiteral("Network li"));
    QTest::keyClicks(w.title(), QStringLiteral("nks"));
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Printing"), QStringLiteral("Network links")}));
    QCOMPARE(t.stored(2, "title"), QStringLiteral("Network")); // not saved yet
    QTest::keyClick(w.problem(), Qt::Key_End);
    QTest::keyClicks(w.problem(), QStringLiteral(" again"));
    // Escape in a field saves the edit, it does not discard it: the new title and problem are both
    // in the table afterwards.
    QTest::keyClick(w.problem(), Qt::Key_Escape);
    QVERIFY(!w.pending());
    QVERIFY(w.updateButton()->isHidden());
    QVERIFY(w.editAction(3)->isEnabled());
    QCOMPARE(t.stored(2, "title"), QStringLiteral("Network links"));
    QCOMPARE(t.stored(2, "problem"), QStringLiteral("Network problem again"));
    QCOMPARE(t.stored(2, "auth_name"), QStringLiteral("John Smith"));
    // The save replaces "Writer" and 2026-01-02 with the user and today's date, and the date is
    // stored in ISO form.
    QCOMPARE(t.stored(2, "auth_date"), QDate::currentDate().toString(Qt::ISODate));
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Printing"), QStringLiteral("Network links")}));
    QCOMPARE(t.nodeCount(), 10);
}

void TreeTest::emptyTitleSavesNothing_data()
{
    // The number is the index handed to editAction(): 0 edits the selected node, 1 adds beside it
    // and 2 adds below it.
    QTest::addColumn<int>("command"); // Edit menu item
    QTest::newRow("edit") << 0;
    QTest::newRow("add to parent") << 1;
    QTest::newRow("add to child") << 2;
}

void TreeTest::emptyTitleSavesNothing()
{
    QFETCH(int, command);
    TreeFixture t;
    Tree &w = t.w();
    w.editAction(command)->trigger();
    QVERIFY(w.pending());
    // For the edit command this wipes "Printing"; for the two add commands the field is blank
    // already and stays so.
    retype(w.title(), QString());
    // Text in another field does not rescue the edit: without a title the whole entry is dropped,
    // silently, and this word must not reach the table.
    QTest::keyClicks(w.problem(), QStringLiteral("typed"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.pending());
    // Mode and add position must both fall back to 0, otherwise the next command would start from
    // the abandoned one.
    QCOMPARE(w.treeMode(), 0);
    QCOMPARE(w.treeAddWhere(), 0);
    QVERIFY(w.editAction(3)->isEnabled());
    QCOMPARE(t.nodeCount(), 10);
    QCOMPARE(t.stored(1, "title"), QStringLiteral("Printing"));
    QCOMPARE(t.stored(1, "problem"), QStringLiteral("Printing problem"));
    // The list and the fields show the node as it is stored.
    QCOMPARE(titles(w.parentList()), (QStringList{QStringLiteral("Printing"), QStringLiteral("Network")}));
    QCOMPARE(w.title()->text(), QStringLiteral("Printing"));
    QVERIFY(t.f.prompter.shown.isEmpty());
}

void TreeTest::addsBesideAndBelow()
{
    TreeFixture t;
    Tree &w = t.w();
    QTest::keyClick(w.parentList(), Qt::Key_Right); // Nothing prints, Poor quality
    // "Parent" here means the parent list: the new node joins the level shown there. That level
    // lies below Printing, so the row is stored with parent 1.
    w.editAction(1)->trigger();
    QCOMPARE(w.title()->text(), QString());
    QCOMPARE(w.problem()->text(), QString());
    QTest::keyClicks(w.title(), QStringLiteral("Paper"));
    QTest::keyClick(w.title(), Qt::Key_Escape);
    // The fixture uses codes 1 to 10, so the first node added is 11 and the next one 12.
    QCOMPARE(t.stored(11, "parent"), QStringLiteral("1"));
    QCOMPARE(titles(w.parentList()),
             (QStringList{QStringLiteral("Nothing prints"), QStringLiteral("Poor quality"), QStringLiteral("Paper")}));
    QCOMPARE(selected(w.parentList()), QStringLiteral("Paper"));
    QCOMPARE(w.title()->text(), QStringLiteral("Paper"));
    // Paper is still selected after the first save, so this node goes below it and is stored with
    // parent 11.
    w.editAction(2)->trigger();
    QTest::keyClicks(w.title(), QStringLiteral("Cut sheets"));
    QTest::keyClicks(w.solution(), QStringLiteral("Use the tray"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QCOMPARE(t.stored(12, "parent"), QStringLiteral("11"));
    QCOMPARE(t.stored(12, "solution"), QStringLiteral("Use the tray"));
    // After an add below, the selection and the texts stay with Paper and the new node appears
    // only in the child list. After an add beside, the new node itself is selected.
    QCOMPARE(selected(w.parentList()), QStringLiteral("Paper"));
    QCOMPARE(titles(w.childList()), QStringList{QStringLiteral("Cut sheets")});
    QCOMPARE(w.title()->text(), QStringLiteral("Paper"));
}

void TreeTest::focusOnAListSavesThePendingEdit()
{
    TreeFixture t;
    Tree &w = t.w();
    // The save under test is set off by a change of focus, so the window has to be active first.
    t.activate();
    w.editAction(0)->trigger();
    QTRY_VERIFY(w.title()->hasFocus());
    QTest::keyClick(w.title(), Qt::Key_End);
    QTest::keyClicks(w.title(), QStringLiteral("!"));
    // Aims three pixels above the lower edge, below the two rows, so that the click moves the
    // focus to the list without choosing a child and walking down.
    QTest::mouseClick(w.childList()->viewport(), Qt::LeftButton, {}, QPoint(3, w.childList()->viewport()->height() - 3));
    QTRY_VERIFY(!w.pending());
    QCOMPARE(t.stored(1, "title"), QStringLiteral("Printing!"));
    // A grey field hands the focus on to the parent list.
    w.problem()->setFocus();
    QTRY_VERIFY(w.parentList()->hasFocus());
}

void TreeTest::editOfANodeChangedElsewhereIsReportedAndReread_data()
{
    // The first column is the SQL that the other side runs. The error number also decides which
    // dialog the test expects: 3197 for a changed node, a Yes/No question, and 3167 for a removed
    // one, a plain error message.
    QTest::addColumn<QString>("otherWorkstation");
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("keepMine"); // the answer to the question after a change
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("renamed, saved text taken")
        << "UPDATE Tree SET title = 'Theirs', problem = 'Their problem' WHERE code = 2" << 3197 << false
        << QStringList{QStringLiteral("Printing"), QStringLiteral("Theirs")};
    QTest::newRow("renamed, own text kept")
        << "UPDATE Tree SET title = 'Theirs', problem = 'Their problem' WHERE code = 2" << 3197 << true
        << QStringList{QStringLiteral("Printing"), QStringLiteral("Mine")};
    // No question is asked for a removed node, so keepMine is false and no answer is queued.
    QTest::newRow("removed") << "DELETE FROM Tree WHERE code = 2" << 3167 << false << QStringList{QStringLiteral("Printing")};
}

// Another workstation changes or removes the node while it is being edited here.
void TreeTest::editOfANodeChangedElsewhereIsReportedAndReread()
{
    QFETCH(QString, otherWorkstation);
    QFETCH(int, error);
    QFETCH(bool, keepMine);
    QFETCH(QStringList, listed);
    TreeFixture t;
    Tree &w = t.w();
    click(w.parentList(), QStringLiteral("Network"));
    w.editAction(0)->trigger();
    retype(w.title(), QStringLiteral("Mine"));
    // Runs on a connection of its own, after the edit has begun and before it is saved. Only in
    // that order does the save meet a row that differs from the one the window read.
    t.f.dir.open()->execute(otherWorkstation);
    // An answer is queued only for the row that keeps the user's text; in the other rows the test
    // queues none and expects the stored state to win.
    if (keepMine)
        t.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.pending());
    QCOMPARE(t.f.prompter.shown.size(), 1);
    if (error == 3197) {
        // The user chooses: his text over the other save, or the saved one.
        QCOMPARE(t.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
        QCOMPARE(t.f.prompter.shown.last().buttons, Prompter::Buttons::YesNo);
        QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("The data has changed; operation stopped.\r")));
    } else {
        QCOMPARE(t.f.prompter.lastTitle(), QStringLiteral("UNKNOWN ERROR!"));
        QVERIFY2(t.f.prompter.lastText().startsWith(QStringLiteral("Error ( %1) \r").arg(error)), qPrintable(t.f.prompter.lastText()));
        QVERIFY(t.f.prompter.lastText().contains(QStringLiteral("Called From : Tree_Update_Records")));
    }
    QCOMPARE(titles(w.parentList()), listed);
    if (keepMine) {
        QCOMPARE(selected(w.parentList()), QStringLiteral("Mine"));
        QCOMPARE(t.stored(2, "title"), QStringLiteral("Mine"));
        // Keeping one's own text writes the whole node and not just the edited title: the problem
        // goes back to "Network problem" although the other side had stored "Their problem".
        QCOMPARE(t.stored(2, "problem"), QStringLiteral("Network problem"));
    } else if (error == 3197) {
        // The window shows what the database holds now, not the unsaved title.
        QCOMPARE(selected(w.parentList()), QStringLiteral("Theirs"));
        QCOMPARE(w.title()->text(), QStringLiteral("Theirs"));
        QCOMPARE(w.problem()->text(), QStringLiteral("Their problem"));
        QCOMPARE(t.stored(2, "title"), QStringLiteral("Theirs"));
    } else {
        // With its node gone, the window selects the first one left.
        QCOMPARE(selected(w.parentList()), QStringLiteral("Printing"));
        QCOMPARE(w.title()->text(), QStringLiteral("Printing"));
    }
}

// A title stops at its field's size, and a save the database refuses keeps what was typed.
void TreeTest::refusedSaveKeepsTheTypedNode()
{
    TreeFixture t;
    Tree &w = t.w();
    t.activate();
    const int nodes = t.nodeCount();
    w.editAction(1)->trigger(); // "Add to &Parent"
    QTRY_VERIFY(w.title()->hasFocus());
    QTest::keyClicks(w.title(), QString(70, QLatin1Char('t')));
    // Seventy characters are typed and the field keeps the first fifty, so the length is limited
    // while typing and not at the save.
    QCOMPARE(w.title()->text(), QString(50, QLatin1Char('t')));
    QTest::mouseClick(w.problem()->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.problem(), QStringLiteral("Fan loud"));
    QTest::mouseClick(w.solution()->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.solution(), QStringLiteral("Clean it"));
    {
        // Writes to Tree are refused for as long as this object exists. The closing brace ends
        // that, and the same button then saves the same entry.
        RefusedWrites refused(*t.f.session->MainDatabase, QStringLiteral("Tree"));
        QTest::mouseClick(w.updateButton(), Qt::LeftButton);
        QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("THE RECORD COULD NOT BE SAVED:\r")));
        QVERIFY(!t.f.prompter.lastText().contains(QStringLiteral("CURRENT DATA WILL BE LOST")));
        // A refused save leaves the edit open, with the fields white and the three texts intact,
        // so the user can try again without typing anything anew.
        QVERIFY(w.pending());
        QCOMPARE(w.title()->mode(), FieldMode::White);
        QCOMPARE(w.title()->text(), QString(50, QLatin1Char('t')));
        QCOMPARE(w.problem()->text(), QStringLiteral("Fan loud"));
        QCOMPARE(w.solution()->text(), QStringLiteral("Clean it"));
        // Going to another command does not drop it either.
        w.editAction(1)->trigger();
        // A second add command would normally start with blank fields; while the save is refused
        // it must leave the typed node in place and insert nothing.
        QCOMPARE(w.problem()->text(), QStringLiteral("Fan loud"));
        QCOMPARE(t.nodeCount(), nodes);
    }
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.pending());
    QCOMPARE(t.nodeCount(), nodes + 1);
    // Looks the row up by its shortened title, which shows that the fifty characters were stored
    // together with the problem typed before the refusal.
    QCOMPARE(t.f.session->MainDatabase->scalar(QStringLiteral("SELECT problem FROM Tree WHERE title = ?"),
                                               {QString(50, QLatin1Char('t'))}).toString(),
             QStringLiteral("Fan loud"));
}

void TreeTest::exitSavesAPendingEdit()
{
    TreeFixture t;
    Tree &w = t.w();
    w.editAction(0)->trigger();
    QTest::keyClick(w.solution(), Qt::Key_End);
    QTest::keyClicks(w.solution(), QStringLiteral(" first"));
    w.exitAction()->trigger();
    // The window is deleted while events are processed, so the test has to wait. From here on w
    // refers to a destroyed object, and the remaining checks go through the fixture only.
    QTRY_VERIFY(t.tree.isNull());
    QCOMPARE(t.stored(1, "solution"), QStringLiteral("Printing solution first"));
    QCOMPARE(t.f.session->TreeOpen, qint16(0));
    // Closing the only open window ends the session, and it must do so exactly once.
    QCOMPARE(t.f.endCount, 1);
}

void TreeTest::noLoginRefusesEditing()
{
    TreeFixture t(QStringLiteral("nobody"));
    Tree &w = t.w();
    QCOMPARE(w.windowTitle(), QStringLiteral("Logic Tree  (NO LOGIN)"));
    // Covers the four Edit menu commands: edit, both adds and delete.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!w.editAction(i)->isEnabled());
    QVERIFY(!w.setupAction()->isEnabled());
    QVERIFY(!w.viewAction(2)->isEnabled()); // "&Mail"
    QVERIFY(w.viewAction(1)->isEnabled());  // "&Viewer"
    // A double click on the title does not pass through the disabled menu, so it needs its own
    // refusal: a message, and no edit begun.
    QTest::mouseDClick(w.title(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("OPTION NOT AVAILABLE")});
    QVERIFY(!w.pending());
    // Walking still works.
    QTest::keyClick(w.parentList(), Qt::Key_Right);
    QCOMPARE(selected(w.parentList()), QStringLiteral("Nothing prints"));
}

void TreeTest::popupMenus()
{
    TreeFixture t;
    Tree &w = t.w();
    t.activate();
    // The event is built by hand and sent directly to the title, with the global position worked
    // out from the same point inside the field.
    QContextMenuEvent onTitle(QContextMenuEvent::Mouse, QPoint(4, 4), w.title()->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(w.title(), &onTitle);
    QTRY_VERIFY(w.editMenu()->isVisible());
    // Choosing from the popup runs the command.
    QTest::keyClick(w.editMenu(), Qt::Key_E);
    // The key goes to the open menu and not to the window. The menu closes by itself, and the
    // pending edit proves that the command ran.
    QTRY_VERIFY(!w.editMenu()->isVisible());
    QVERIFY(w.pending());
    QTest::keyClick(w.title(), Qt::Key_Escape);
    QVERIFY(!w.pending());

    QContextMenuEvent onSolution(QContextMenuEvent::Mouse, QPoint(4, 4));
    // This field scrolls, so its mouse events arrive at the viewport and the event is sent there.
    QApplication::sendEvent(w.solution()->viewport(), &onSolution);
    QTRY_VERIFY(w.editMenu()->isVisible());
    // Hidden by hand before the next step; a menu still open from here would get in the way of the
    // clicks that follow.
    w.editMenu()->hide();

    // The View menu belongs to the frame, the caption border and the message panel, while the
    // fields above open the Edit menu.
    QTest::mouseClick(w.borders(8), Qt::RightButton);
    QTRY_VERIFY(w.viewMenu()->isVisible());
    w.viewMenu()->hide();
    QTest::mouseClick(w.messagePanel(), Qt::RightButton);
    QTRY_VERIFY(w.viewMenu()->isVisible());
    w.viewMenu()->hide();
}

void TreeTest::viewMenuOpensRegisteredWindows()
{
    TreeFixture t; // the fixture registers stand-ins for the Viewer, Log and Email windows
    Tree &w = t.w();
    const QString captions[] = {QStringLiteral("&Log"),    QStringLiteral("&Viewer"),    QStringLiteral("&Mail"),
                                QStringLiteral("&Report"), QStringLiteral("&Inventory"), QStringLiteral("&Pager")};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(w.viewAction(i)->text(), captions[i]);
    QVERIFY(w.viewAction(0)->isEnabled());
    QVERIFY(w.viewAction(1)->isEnabled());
    QVERIFY(w.viewAction(2)->isEnabled());
    // Report, Inventory and Pager have no window registered in this fixture, so their items stay
    // disabled even for a user who is logged in.
    QVERIFY(!w.viewAction(3)->isEnabled());
    QVERIFY(!w.viewAction(4)->isEnabled());
    QVERIFY(!w.viewAction(5)->isEnabled());
    QCOMPARE(w.viewAction(1)->shortcut(), QKeySequence(Qt::Key_F6));
    w.viewAction(1)->trigger();
    w.viewAction(0)->trigger();
    // The order follows the two triggers, Viewer before Log, and not the order of the menu.
    QCOMPARE(t.f.opened, (QList<WindowId>{WindowId::Viewer, WindowId::Log}));
}

void TreeTest::handsOverTheShownTexts()
{
    TreeFixture t;
    Tree &w = t.w();
    QTest::keyClick(w.parentList(), Qt::Key_Right);
    // The session holds a callable that other windows can use to fetch the texts. It returns the
    // problem first and the solution second, for the node shown at the moment of the call.
    QVERIFY(t.f.session->TreeTexts);
    QCOMPARE(t.f.session->TreeTexts(), std::pair(QStringLiteral("Nothing prints problem"), QStringLiteral("Nothing prints solution")));
    w.close();
    // Closing must clear the callable, since it would otherwise reach into a window that is gone.
    QVERIFY(!t.f.session->TreeTexts);
    QCOMPARE(t.f.endCount, 1);
}

void TreeTest::helpMenuFindsTheTreePage()
{
    TreeFixture t;
    Tree &w = t.w();
    // The menu item is found by its object name, so renaming it breaks this test without any
    // compile error.
    auto *contents = w.findChild<QAction *>(QStringLiteral("Help_Menu_0"));
    QVERIFY(contents);
    contents->trigger();
    HelpWindow *help = HelpWindow::instance();
    QTRY_VERIFY(help->isVisible());
    QVERIFY(help->search(QStringLiteral("Import Tree Data")).contains(QStringLiteral("The Logic Tree")));
    QVERIFY(help->search(QStringLiteral("Add to Child")).contains(QStringLiteral("The Logic Tree")));
    // The help window is a shared instance and not part of the fixture, so the test closes it
    // itself.
    help->close();
}

// On the demo directory: the login's start-up screen opens the tree, the viewer's View
// menu reaches it, and the demo tree is deep enough to walk three levels down and back.
void TreeTest::demoTreeFromTheLoginAndTheViewer()
{
    SessionFixture f(TestWorkDir::Content::Demo, false);
    registerKnowledgeWindows(*f.session);
    // Gives the demo user a known password before the login window is created, so the form can be
    // filled in below.
    f.dir.open()->execute(QStringLiteral("UPDATE Employees SET Password = 'plain' WHERE Login = 'mgarcia'"));
    QPointer<Login> login = new Login(*f.session, Login::Options{0});
    login->load();
    QTRY_VERIFY(login->findChild<QPushButton *>(QStringLiteral("BTN_Accept"))->isVisible());
    login->findChild<QLineEdit *>(QStringLiteral("Login_name"))->setText(QStringLiteral("mgarcia"));
    login->findChild<QLineEdit *>(QStringLiteral("Password"))->setText(QStringLiteral("plain"));
    // Queued ahead of acceptLogin(), which shows the warning before it returns.
    f.prompter.answer(Prompter::Answer::Ok); // the open-incidents warning
    login->acceptLogin();
    QTRY_VERIFY(login.isNull());
    QPointer<Tree> tree;
    // The login opens the tree itself and hands back no pointer, so the window is searched for
    // among the top-level widgets.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<Tree *>(widget))
            tree = found;
    QVERIFY(tree);
    QCOMPARE(tree->windowTitle(), QStringLiteral("Logic Tree  (Maria Garcia)"));
    const QStringList top = titles(tree->parentList());
    QVERIFY(top.size() >= 2);
    // Holds the selected title of every level passed. Three steps down make four entries, and on
    // the way up the loop expects path[2], path[1] and path[0] in turn.
    QStringList path{selected(tree->parentList())};
    for (int level = 0; level < 3; ++level) {
        // Checked before each step, because Right on a node without children does nothing and the
        // recorded path would then be wrong. On failure the path so far is printed.
        QVERIFY2(tree->childList()->count() > 0, qPrintable(path.join(u'/')));
        QTest::keyClick(tree->parentList(), Qt::Key_Right);
        path << selected(tree->parentList());
    }
    QVERIFY(tree->childList()->count() > 0); // and deeper still
    for (int level = 0; level < 3; ++level) {
        QTest::keyClick(tree->parentList(), Qt::Key_Left);
        QCOMPARE(selected(tree->parentList()), path[2 - level]);
    }
    QCOMPARE(titles(tree->parentList()), top);
    QCOMPARE(tree->shownLevel(), 0);

    // The Problem Viewer's "&Tree" brings the one tree window forward.
    auto *viewer = new ProblemViewer(*f.session);
    viewer->load();
    QVERIFY(viewer->viewAction(1)->isEnabled());
    viewer->viewAction(1)->trigger();
    // Counts visible windows only. The tree opened by the login is still there, so a second one
    // would make this 2.
    int trees = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        trees += qobject_cast<Tree *>(widget) && widget->isVisible() ? 1 : 0;
    QCOMPARE(trees, 1);
    tree->close();
    // The session ends with the last window, whichever that is: closing the tree alone leaves the
    // count at 0, and closing the viewer raises it to 1.
    QCOMPARE(f.endCount, 0); // the viewer is still open
    viewer->close();
    QCOMPARE(f.endCount, 1);
}

// The widgets need the full QApplication that this macro creates. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TreeTest)
#include "tst_tree.moc"

void TreeTest::editingKeysPasteInsteadOfAddingNodes()
{
    TreeFixture t;
    Tree &w = t.w();
    t.activate();
    const int nodes = t.nodeCount();
    // While a field has the focus, the Insert and Delete keys must act on its text even though the
    // window uses the same keys as shortcuts. An edit is opened first because a grey field takes
    // no typing.
    w.editAction(0)->trigger();
    QTRY_VERIFY(w.title()->hasFocus());
    QApplication::clipboard()->setText(QStringLiteral(" now"));
    QTest::keyClick(w.title(), Qt::Key_End);
    QTest::keyClick(w.title(), Qt::Key_Insert, Qt::ShiftModifier);   // paste, not "Add to &Child"
    QCOMPARE(w.title()->text(), QStringLiteral("Printing now"));
    // Selects back from the end to the start, so the copy takes the whole title and replaces "
    // now" on the clipboard.
    QTest::keyClick(w.title(), Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(w.title(), Qt::Key_Insert, Qt::ControlModifier); // copy, not "Add to &Parent"
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Printing now"));
    // End drops the selection, so Backspace removes just the "w" and "Printing now" becomes
    // "Printing no", the title saved below. Delete then finds nothing to its right.
    QTest::keyClick(w.title(), Qt::Key_End);
    QTest::keyClick(w.title(), Qt::Key_Backspace);
    QTest::keyClick(w.title(), Qt::Key_Delete);                       // nothing after the caret, not "&Delete Record"
    QVERIFY(w.pending());
    QTest::keyClick(w.title(), Qt::Key_Escape);
    QTRY_VERIFY(!w.pending());
    QCOMPARE(t.stored(1, "title"), QStringLiteral("Printing no"));
    QCOMPARE(t.stored(1, "deleted"), QStringLiteral("0"));
    // No key press was taken as an add command, and the flag checked above shows that none was
    // taken as a delete.
    QCOMPARE(t.nodeCount(), nodes);
    // With the focus on a list the keys are the window's.
    w.parentList()->setFocus();
    QTest::keyClick(w.parentList(), Qt::Key_Insert, Qt::ShiftModifier);
    // The same Shift+Insert that pasted in the title now starts a new node, recognisable by the
    // open edit and the blank title.
    QVERIFY(w.pending());
    QCOMPARE(w.title()->text(), QString());
}
