// The shared routines every window uses.

#include "app/about.h"
#include "app/help_window.h"
#include "app/main_frame.h"
#include "app/prompter.h"
#include "app/shared_routines.h"
#include "engine_fixture.h"
#include "session_fixture.h"
#include "widgets/entry_field.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QFormLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QMessageBox>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

// Drives the routines that the windows share through live Qt widgets and compares what a user
// would see: texts, caret positions, titles, icons and focus. Qt Test runs the private slots as
// tests, and a slot ending in _data fills the table from which its partner fetches one row per
// run. Blocking dialogs are handled by a zero timer queued beforehand, which reads the box and
// closes it from inside the dialog's own event loop. Tests share the clipboard, the active window
// and the single help window, so those that open help delete it or close it before they end.
class SharedRoutinesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt treats this as the global data table: each test is repeated for each row added here, on
    // top of the rows of its own.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    // Qt calls this before each run of a test, data rows included, so what the macro sets up is in
    // place before a test body builds its SessionFixture.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void reportErrorText();
    void centerFormTwiceAppendsNameTwice();
    void exitIfNoWindowsEndsOnlyAfterTheLast();
    void fillListOnEmptyAndFullSets();
    void enterAndEscKeys();
    void patternKeyPress_data();
    void patternKeyPress();
    void patternDelete_data();
    void patternDelete();
    void patternFocusFindsFirstBlank();
    void patternFieldTakesPastedTextOnlyWhenItFits_data();
    void patternFieldTakesPastedTextOnlyWhenItFits();
    void patternFieldMenuCutAndDrop();
    void typingOverASelectionWorksFromItsStart();
    void sortForReadingIgnoresCaseAndAccents();
    void messageBoxesCarryTheIconOfTheirTitle_data();
    void messageBoxesCarryTheIconOfTheirTitle();
    void inputBoxAnswersOnOneLineWithoutControls();
    void longTextsKeepTheBoxOnTheScreen_data();
    void longTextsKeepTheBoxOnTheScreen();
    void messageBoxLinesBreakBetweenWords();
    void helpSearchTabListsEveryPageAndTakesTheFocus();
    void escClosesTheHelpWindowFromAnyPane();
    void f1OpensThePageOfItsWindow_data();
    void f1OpensThePageOfItsWindow();
    void helpFindsPagesByKeywordAndText();
    void aboutShowsVersionAndFigures();
    void destroyedMainWindowHearsNothingFromItsControls();
};

namespace {

// A main window with one typing box and one choice box whose signals count in the window's
// handlers, as every main window's own handlers do.
class CountingWindow final : public MainFrame {
public:
    // The handlers write straight to the caller's counter through the reference, so the counter
    // has to outlive the window.
    CountingWindow(Session &session, int &heard)
        : MainFrame(session, QStringLiteral("CountingWindow"), QStringLiteral("Counting"), 0, &Session::ViewerOpen)
    {
        auto *panel = new QWidget(this);
        auto *layout = new QFormLayout(panel);
        m_line = new QLineEdit(panel);
        m_choice = new QComboBox(panel);
        // Only an editable combo box has a line edit. Without this, lineEdit() would be null and
        // the destruction test would have nothing to type into.
        m_choice->setEditable(true);
        // The destruction test types "second", which is an item but not the current one, so ending
        // that edit can raise activated.
        m_choice->addItems({QStringLiteral("first"), QStringLiteral("second")});
        layout->addRow(m_line);
        layout->addRow(m_choice);
        setCentralWidget(panel);
        // With the window as context, Qt drops this connection by itself only when the QObject
        // base is destroyed, which is after the CountingWindow part has gone. That gap is what the
        // destruction test looks into.
        connect(m_line, &QLineEdit::editingFinished, this, [&heard] { ++heard; });
        connect(m_choice, &QComboBox::activated, this, [&heard] { ++heard; });
    }
    QLineEdit *line() const { return m_line; }
    QComboBox *choice() const { return m_choice; }

private:
    // Both controls belong to the panel through Qt's parent links, and the panel to the window, so
    // these are plain pointers that are not deleted here.
    QLineEdit *m_line;
    QComboBox *m_choice;
};

} // namespace

void SharedRoutinesTest::reportErrorText()
{
    ScriptedPrompter prompter;
    // The scripted prompter keeps the text and title it is given, so no box opens and the test
    // does not block.
    ReportError(prompter, QStringLiteral("Tree_Update_Records"), 91, QStringLiteral("Object variable not set"));
    // The blank before 91 comes from the number's own format, in which a positive number has a
    // blank where a minus sign would stand. Lines are parted by a bare \r, and the doubled one
    // leaves an empty line.
    QCOMPARE(prompter.lastText(), QStringLiteral("Error ( 91) \rObject variable not set\rCalled From : "
                                                 "Tree_Update_Records\r\rCURRENT DATA WILL BE LOST"));
    QCOMPARE(prompter.lastTitle(), QStringLiteral("UNKNOWN ERROR!"));
    // The sign and the blank share one place: -5 gives "-5" and 30 gives " 30".
    QCOMPARE(numberText(-5), QStringLiteral("-5"));
    QCOMPARE(numberText(30), QStringLiteral(" 30"));
}

void SharedRoutinesTest::centerFormTwiceAppendsNameTwice()
{
    SessionFixture f;
    f.session->CurrentUserName = QStringLiteral("John Smith");
    QWidget window;
    window.setWindowTitle(QStringLiteral("Problem Viewer"));
    window.resize(300, 200);
    CenterForm(&window, true, *f.session);
    // The name is appended on each call without a look at what the title already holds, so a
    // window that is centred twice carries it twice.
    CenterForm(&window, true, *f.session);
    QCOMPARE(window.windowTitle(), QStringLiteral("Problem Viewer  (John Smith)  (John Smith)"));
    const QRect screen = window.screen()->availableGeometry();
    // The expected place counts the frame and not just the client area, and starts from the left
    // edge of the available area. With a left edge of 0, a width of 1000 and a frame of 300, x
    // would be 350.
    QCOMPARE(window.x(), screen.left() + (screen.width() - window.frameGeometry().width()) / 2);
    // With false the window is centred but its title stays as it was, so the two names from before
    // are still there and no third is added.
    CenterForm(&window, false, *f.session);
    QCOMPARE(window.windowTitle(), QStringLiteral("Problem Viewer  (John Smith)  (John Smith)"));
}

void SharedRoutinesTest::exitIfNoWindowsEndsOnlyAfterTheLast()
{
    SessionFixture f;
    f.session->ViewerOpen = 1;
    f.session->LogOpen = 1;
    // The flag goes in by reference and is set to 0 by the call. LogOpen is still 1 at this point,
    // so the session must not end yet.
    ExitIfNoWindows(*f.session, f.session->ViewerOpen);
    QCOMPARE(f.session->ViewerOpen, qint16(0));
    QCOMPARE(f.endCount, 0);
    // This clears the last flag that was set, and only now does the end count go from 0 to 1.
    ExitIfNoWindows(*f.session, f.session->LogOpen);
    QCOMPARE(f.endCount, 1);
}

void SharedRoutinesTest::fillListOnEmptyAndFullSets()
{
    SessionFixture f;
    auto db = f.dir.open();
    auto empty = db->openRecordSet(QStringLiteral("SELECT * FROM search WHERE keyword = 'none'"));
    QListWidget list;
    list.addItem(QStringLiteral("old"));
    // On an empty set this variant returns before it clears the list, so the old item has to
    // survive.
    FillListIfAny(*empty, &list, QStringLiteral("keyword"), 1);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.item(0)->text(), QStringLiteral("old"));
    // FillList clears the list even when the set is empty. The last argument of 1 puts "ALL" at
    // the top, so one row remains; with 0 below, none does.
    FillList(*empty, &list, QStringLiteral("keyword"), 1);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.item(0)->text(), QStringLiteral("ALL"));
    FillList(*empty, &list, QStringLiteral("keyword"), 0);
    QCOMPARE(list.count(), 0);

    auto types = db->openRecordSet(QStringLiteral("SELECT * FROM [Problem Types]"));
    QComboBox combo;
    FillList(*types, &combo, QStringLiteral("keyword"), 1);
    // Six problem types and the "ALL" row make seven.
    QCOMPARE(combo.count(), 7);
    QCOMPARE(combo.itemText(0), QStringLiteral("ALL"));
    QCOMPARE(types->text(QStringLiteral("keyword")), QStringLiteral("Hardware")); // back on the first record
    // Starts from the first record, where FillList left the set. The six rows without "ALL"
    // replace the earlier seven, and this variant leaves the set at its end instead of going back.
    FillListIfAny(*types, &combo, QStringLiteral("keyword"), 0);
    QCOMPARE(combo.count(), 6);
    QVERIFY(types->eof());
}

void SharedRoutinesTest::enterAndEscKeys()
{
    QWidget window;
    auto *a = new QLineEdit(&window);
    auto *b = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus only inside the active window, so the hasFocus checks mean nothing
    // until the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    a->setFocus();
    // A key other than 13 comes back unchanged and the focus stays. Key 13 comes back as 0, which
    // marks it as used, and moves the focus to the given field.
    QCOMPARE(EnterToNext(b, 65), 65);
    QVERIFY(a->hasFocus());
    QCOMPARE(EnterToNext(b, 13), 0);
    QVERIFY(b->hasFocus());
    // EscToField leaves 13 alone and moves the focus only for 27, so the two helpers do not react
    // to each other's key.
    EscToField(a, 13);
    QVERIFY(b->hasFocus());
    EscToField(a, 27);
    QVERIFY(a->hasFocus());
}

void SharedRoutinesTest::patternKeyPress_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("caretAfter");
    // In a pattern a blank is a position that can be typed into, and the other characters are
    // fixed separators. The date has separators at 2 and 5, counted from 0.
    const QString date = DatePattern;
    const QString phone = PhonePattern;
    QTest::newRow("digit on a blank") << date << date << 0 << int('1') << "1 /  /    " << 1;
    // The caret is on the slash at 2, so the digit goes to position 3 and the caret ends after it,
    // at 4.
    QTest::newRow("digit on the slash goes to the next position") << date << "12/  /    " << 2 << int('2')
                                                                   << "12/2 /    " << 4;
    // Typing the separator that is already under the caret writes nothing and steps over it, from
    // 2 to 3, so a date can be typed with its slashes.
    QTest::newRow("slash on the slash only moves") << date << "12/  /    " << 2 << int('/') << "12/  /    " << 3;
    QTest::newRow("letter refused") << date << date << 0 << int('a') << date << 0;
    QTest::newRow("x accepted") << phone << phone << 15 << int('x') << "(   )^   -    ^x    " << 16;
    // Position 0 is the bracket, so the 5 lands at 1 and the caret goes to 2.
    QTest::newRow("digit skips the bracket") << phone << phone << 0 << int('5') << "(5  )^   -    ^     " << 2;
    // The caret is at 10, the length of the text, where no position is left to fill.
    QTest::newRow("past the end refused") << date << "12/25/1994" << 10 << int('1') << "12/25/1994" << 10;
    // Backspace does not close the gap as in a plain field. The character at 1 becomes a blank,
    // the rest stays in place and the caret moves from 2 to 1.
    QTest::newRow("backspace blanks an editable position") << date << "12/25/1994" << 2 << 8 << "1 /25/1994" << 1;
    // The character before the caret is the slash at 2. It is stepped over and the digit at 1 is
    // blanked, so the caret moves two places.
    QTest::newRow("backspace over a separator") << date << "12/25/1994" << 3 << 8 << "1 /25/1994" << 1;
    // Left of the caret there is only the bracket at 0 and no editable position beyond it, so
    // neither text nor caret changes.
    QTest::newRow("backspace on the opening bracket") << phone << "(555)^123-4567^89   " << 1 << 8
                                                      << "(555)^123-4567^89   " << 1;
    QTest::newRow("backspace at the start") << date << "12/25/1994" << 0 << 8 << "12/25/1994" << 0;
    // A typed blank moves the caret past the digit and does not erase it.
    QTest::newRow("blank on an editable position moves") << date << "12/25/1994" << 0 << int(' ') << "12/25/1994" << 1;
}

void SharedRoutinesTest::patternKeyPress()
{
    QFETCH(QString, pattern);
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(QString, after);
    QFETCH(int, caretAfter);
    QLineEdit field;
    field.setMaxLength(static_cast<int>(pattern.size()));
    field.setText(before);
    // The caret is set after the text because setText moves it to the end.
    field.setCursorPosition(caret);
    int k = key;
    PatternKeyPress(&field, k, pattern);
    // The key is passed by reference and must come back as 0 in each row, refused keys included,
    // so that the field does not act on it a second time.
    QCOMPARE(k, 0);
    QCOMPARE(field.text(), after);
    QCOMPARE(field.cursorPosition(), caretAfter);
}

void SharedRoutinesTest::patternDelete_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("after");
    // Delete pulls the later characters left across the separators. From position 6 the editable
    // run 1234567 89 becomes 2345678 9, and the freed place at the end is blanked.
    QTest::newRow("phone") << PhonePattern << "(555)^123-4567^89   " << 6 << "(555)^234-5678^9    ";
    // Deleting at 7 removes the first 9 of 1994. The remaining 1, 9 and 4 close up and a blank
    // fills the last place, so the length stays 10.
    QTest::newRow("date") << DatePattern << "12/25/1994" << 7 << "12/25/194 ";
    // A separator cannot be deleted, and what follows it does not move either.
    QTest::newRow("on a separator") << DatePattern << "12/25/1994" << 2 << "12/25/1994";
}

void SharedRoutinesTest::patternDelete()
{
    QFETCH(QString, pattern);
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(QString, after);
    QLineEdit field;
    field.setMaxLength(static_cast<int>(pattern.size()));
    field.setText(before);
    field.setCursorPosition(caret);
    // PatternKeyDown acts on 46 and sets it to 0, even when the caret is on a separator. The 37
    // further down must come back untouched, so that the field still handles its other keys.
    int key = 46;
    PatternKeyDown(&field, key, pattern);
    QCOMPARE(key, 0);
    QCOMPARE(field.text(), after);
    QCOMPARE(field.cursorPosition(), caret);
    int other = 37;
    PatternKeyDown(&field, other, pattern);
    QCOMPARE(other, 37);
}

void SharedRoutinesTest::patternFocusFindsFirstBlank()
{
    QLineEdit field;
    field.setText(PhonePattern);
    PatternFocus(&field, PhonePattern);
    // Position 0 holds the bracket, so the first blank is at 1.
    QCOMPARE(field.cursorPosition(), 1);
    // Neither text nor pattern has a blank here. setText leaves the caret at 3, and PatternFocus
    // has to bring it back to 2.
    field.setText(QStringLiteral("xx/"));
    PatternFocus(&field, QStringLiteral("///"));
    QCOMPARE(field.cursorPosition(), 2);
}

void SharedRoutinesTest::helpFindsPagesByKeywordAndText()
{
    HelpWindow *help = HelpWindow::instance();
    QVERIFY(help->pages().size() >= 5);
    QVERIFY(help->search(QStringLiteral("password")).contains(QStringLiteral("Starting Caselore and logging in")));
    // This checks the order as well as the hit: the page must come first. value(0) gives an empty
    // string on an empty result, so a miss fails the comparison and does not stop the program.
    QCOMPARE(help->search(QStringLiteral("fuzzy")).value(0), QStringLiteral("Searching the knowledge base"));
    QVERIFY(help->search(QStringLiteral("infomatn.001")).contains(QStringLiteral("Administering a working directory")));
    QVERIFY(help->search(QStringLiteral("zzzz-nothing")).isEmpty());
    help->showContents();
    QCOMPARE(help->currentPage(), QStringLiteral("index.html"));
    // Every start-up message has its page, found by the words on the screen.
    for (const QString &message : {QStringLiteral("Trying to Attach"), QStringLiteral("Not able to attach"),
                                   QStringLiteral("Driver or Network Error"),
                                   QStringLiteral("SOMEONE HAS THE DATABASE OPENED EXCLUSIVELY"),
                                   QStringLiteral("IS CORRUPT - REPAIR"), QStringLiteral("UNKNOWN ERROR!"),
                                   QStringLiteral("infomatn-DATE-TIME.bad")})
        QVERIFY2(help->search(message).contains(QStringLiteral("Messages at start-up and what to do")),
                 qPrintable(message));

    SessionFixture f;
    QMenuBar bar;
    QWidget owner;
    // The loop below finds the three actions by object names numbered from 0, and the result is
    // dereferenced unchecked, so renaming one would crash the test instead of failing it.
    addHelpMenu(&bar, *f.session, &owner);
    QStringList captions;
    for (int i = 0; i < 3; ++i)
        captions << bar.findChild<QAction *>(QStringLiteral("Help_Menu_%1").arg(i))->text();
    QCOMPARE(captions, (QStringList{"&Contents", "&Search", "&About"}));
    // The window is shared through instance(), so it is deleted here and the next test begins with
    // a new one.
    delete help;
}

void SharedRoutinesTest::aboutShowsVersionAndFigures()
{
    SessionFixture f;
    About about(*f.session);
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("lblVersion"))->text(), QStringLiteral("Caselore - Version 2.1"));
    const QString memory = about.findChild<QLabel *>(QStringLiteral("lblMemory"))->text();
    // Digits in groups of three: "23,644,776 KB Free".
    QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{0,2}(,[0-9]{3})* KB Free$")).match(memory).hasMatch(),
             qPrintable(memory));
    // Each figure stands beside a label that says what it is.
    auto *form = about.findChild<QFormLayout *>();
    // Checked before use, since the loop below goes through this pointer.
    QVERIFY(form);
    QStringList labels;
    for (int row = 0; row < form->rowCount(); ++row)
        labels << qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget())->text();
    // The whole list is compared, so a figure added to the form, removed or moved must be changed
    // here too.
    QCOMPARE(labels, (QStringList{"Memory available:", "Share of memory free:", "Disk space free (working directory):"}));
    QCOMPARE(readingLocale().toString(23644776), QStringLiteral("23,644,776"));
    QVERIFY(about.findChild<QLabel *>(QStringLiteral("lblResources"))->text().endsWith(QLatin1Char('%')));
    const SystemFigures figures = readSystemFigures(f.dir.path());
    QVERIFY(figures.freeMemoryPercent > 0 && figures.freeMemoryPercent <= 100);
    // Free disk space may be 0, as on a full disk, while the share of free memory above must be
    // more than 0.
    QVERIFY(figures.freeDiskPercent >= 0 && figures.freeDiskPercent <= 100);
}

namespace {

// A pattern field as a window has it, shown so it takes keys and menus.
struct PatternField {
    explicit PatternField(const QString &pattern, const QString &text)
    {
        installPattern(&field, pattern);
        field.setText(text);
        field.show();
        field.activateWindow();
        // Key clicks and the context menu need an active window, so the field is waited for before
        // a test goes on.
        QVERIFY(QTest::qWaitForWindowActive(&field));
    }
    QLineEdit field;
};

// Runs `act` once the field's context menu is open and returns what it did.
template <typename F>
void withContextMenu(QLineEdit &field, F act)
{
    // The menu has to open without an event loop of its own. If it ran one, sendEvent would return
    // only after the menu had closed, and act would have no menu to work on.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), field.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&field, &event);
    QMenu *menu = nullptr;
    // The popup may take a moment to appear, so it is polled for until the active popup is a menu.
    QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
    act(*menu);
    menu->close();
}

// Looks an action up by its object name and not by its caption, which changes with language and
// shortcut text. Returns null when there is no match.
QAction *menuAction(QMenu &menu, const QString &name)
{
    for (QAction *a : menu.actions())
        if (a->objectName() == name)
            return a;
    return nullptr;
}

} // namespace

void SharedRoutinesTest::patternFieldTakesPastedTextOnlyWhenItFits_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selectionStart"); // caret when the length is 0
    QTest::addColumn<int>("selectionLength");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    const QString date = DatePattern;
    QTest::newRow("words refused") << date << "12/25/1994" << 0 << 10 << "hello" << "12/25/1994";
    QTest::newRow("a whole date over the whole text") << date << "12/25/1994" << 0 << 10 << "01/02/2003"
                                                       << "01/02/2003";
    // Digits pasted without separators are spread over the editable positions: 12, 25 and 1994
    // fall on either side of the slashes.
    QTest::newRow("digits into an empty date") << date << date << 0 << 0 << "12251994" << "12/25/1994";
    // Only four positions remain from 6 on and six digits are pasted. The text is refused as a
    // whole and not cut to 1994.
    QTest::newRow("too long refused") << date << date << 6 << 0 << "199412" << date;
    // The 0 would fit and the a does not. Nothing is written, so a refused paste cannot leave half
    // its text behind.
    QTest::newRow("a digit and a letter refused whole") << date << "12/25/1994" << 0 << 2 << "0a" << "12/25/1994";
    QTest::newRow("into the selected year") << date << "12/25/1994" << 6 << 4 << "2001" << "12/25/2001";
    // The selection covers 25/1994. The 7 goes to position 3, the other selected positions turn
    // blank, and the slash at 5 stays.
    QTest::newRow("shorter than the selection blanks the rest") << date << "12/25/1994" << 3 << 7 << "7"
                                                                << "12/7 /    ";
    // The pasted separators line up with those of the pattern. The text ends before the last
    // separator, so the five positions after it stay blank.
    QTest::newRow("a telephone number") << PhonePattern << PhonePattern << 0 << 0 << "(555)^123-4567"
                                        << "(555)^123-4567^     ";
}

void SharedRoutinesTest::patternFieldTakesPastedTextOnlyWhenItFits()
{
    QFETCH(QString, pattern);
    QFETCH(QString, before);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    PatternField f(pattern, before);
    QLineEdit &field = f.field;
    // A length of 0 stands for a plain caret position, so those rows place the caret and select
    // nothing.
    const auto select = [&] {
        if (selectionLength > 0)
            field.setSelection(selectionStart, selectionLength);
        else
            field.setCursorPosition(selectionStart);
    };
    // Ctrl+V with the real clipboard.
    QApplication::clipboard()->setText(pasted);
    select();
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field.text(), after);
    // The same through the context menu's Paste.
    field.setText(before);
    // setText drops the selection and moves the caret to the end, so the start position is set
    // again before each way of pasting.
    select();
    withContextMenu(field, [](QMenu &menu) {
        QAction *paste = menuAction(menu, QStringLiteral("edit-paste"));
        // Checked here because menuAction returns null when the menu has no such entry.
        QVERIFY(paste);
        paste->trigger();
    });
    QCOMPARE(field.text(), after);
    // Shift+Insert is a paste too.
    field.setText(before);
    select();
    QTest::keyClick(&field, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(field.text(), after);
}

void SharedRoutinesTest::patternFieldMenuCutAndDrop()
{
    PatternField f(DatePattern, QStringLiteral("12/25/1994"));
    QLineEdit &field = f.field;
    // Cut keeps the separators and puts the text on the clipboard.
    field.setSelection(0, 5);
    // The selection is 12/25. The four digits turn blank and the slash stays in the field, while
    // the clipboard gets all five characters.
    QTest::keyClick(&field, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(field.text(), QStringLiteral("  /  /1994"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("12/25"));
    field.setSelection(6, 4);
    // The menu's Cut must follow the same path as Ctrl+X. With the year gone too, the text equals
    // the bare pattern.
    withContextMenu(field, [](QMenu &menu) { menuAction(menu, QStringLiteral("edit-cut"))->trigger(); });
    QCOMPARE(field.text(), DatePattern);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1994"));
    // A dropped text goes in where it is dropped, or not at all.
    // Dropped at the field's left end, before its first character.
    const auto drop = [&](const QString &text) {
        QMimeData data;
        data.setText(text);
        const QPoint point(2, field.height() / 2);
        // Qt sends a drop to the widget that the drag enter settled on, so the enter event has to
        // go first.
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &enter);
        QDropEvent dropped(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&field, &dropped);
    };
    drop(QStringLiteral("hello"));
    QCOMPARE(field.text(), DatePattern);
    // Four digits fill the month and the day. The year stays blank, since a text shorter than the
    // pattern is accepted.
    drop(QStringLiteral("0704"));
    QCOMPARE(field.text(), QStringLiteral("07/04/    "));
}

void SharedRoutinesTest::typingOverASelectionWorksFromItsStart()
{
    PatternField f(DatePattern, QStringLiteral("12/25/1994"));
    QLineEdit &field = f.field;
    // Selected from left to right, the caret is at the selection's end.
    field.setSelection(3, 2);
    QCOMPARE(field.cursorPosition(), 5);
    // The caret is at 5, but the digit must go to the selection's start at 3. The rest of the
    // selection is blanked, so 25 becomes "3 " and the caret ends at 4.
    QTest::keyClicks(&field, QStringLiteral("3"));
    QCOMPARE(field.text(), QStringLiteral("12/3 /1994"));
    QCOMPARE(field.cursorPosition(), 4);
    // A refused key leaves the selection's text as it was.
    field.setSelection(0, 2);
    // The key is judged before the selection is blanked; otherwise the refused q would cost the
    // user the 12.
    QTest::keyClicks(&field, QStringLiteral("q"));
    QCOMPARE(field.text(), QStringLiteral("12/3 /1994"));
    // Backspace on a selection blanks it and keeps the separators.
    field.setSelection(1, 5);
    // The selection runs from 1 to 5 and takes in both slashes. Only its editable positions are
    // blanked, and the caret goes to its start.
    QTest::keyClick(&field, Qt::Key_Backspace);
    QCOMPARE(field.text(), QStringLiteral("1 /  /1994"));
    QCOMPARE(field.cursorPosition(), 1);
}

void SharedRoutinesTest::sortForReadingIgnoresCaseAndAccents()
{
    QStringList texts{QStringLiteral("Zebra"), QStringLiteral("apple"), QString::fromUtf8("\xc3\x89lan"),
                      QStringLiteral("eagle"), QStringLiteral("item 10"), QStringLiteral("item 9"),
                      QStringLiteral("Apple")};
    sortForReading(texts);
    // Capitals do not come first as a block, the accented word sorts among the words with a plain
    // e, and 9 comes before 10 because numbers compare by value. "Apple" stands before "apple"
    // although the input has them the other way round, so the tie does not rest on input order.
    QCOMPARE(texts, (QStringList{QStringLiteral("Apple"), QStringLiteral("apple"), QStringLiteral("eagle"),
                                 QString::fromUtf8("\xc3\x89lan"), QStringLiteral("item 9"), QStringLiteral("item 10"),
                                 QStringLiteral("Zebra")}));
}

void SharedRoutinesTest::messageBoxesCarryTheIconOfTheirTitle_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    const int ok = int(Prompter::Buttons::Ok);
    QTest::newRow("critical warning") << "Cannot find INFOMATN.MDB, Call support desk or restore from backup!" << ok
                                      << "CRITICAL WARNING!" << int(QMessageBox::Critical);
    QTest::newRow("unknown error") << errorReportText(QStringLiteral("X_Y"), 3011, QStringLiteral("gone")) << ok
                                   << "UNKNOWN ERROR!" << int(QMessageBox::Critical);
    // The title "ATTENTION!" does not settle the icon: the rows with it expect Critical, Warning,
    // Information or Question. Here the error named in the text makes it Critical.
    QTest::newRow("driver or network") << "Error : Driver or Network Error\r\rCause : ..." << ok << "ATTENTION!"
                                       << int(QMessageBox::Critical);
    QTest::newRow("not able to attach") << "Error : Not able to attach\r\rCause : ..." << ok << "ATTENTION!"
                                        << int(QMessageBox::Critical);
    QTest::newRow("attention") << "OPTION NOT AVAILABLE" << ok << "ATTENTION!" << int(QMessageBox::Warning);
    QTest::newRow("message sent") << "Message Sent" << ok << "ATTENTION!" << int(QMessageBox::Information);
    QTest::newRow("reply sent") << "Message Sent Succesfully" << ok << "ATTENTION!" << int(QMessageBox::Information);
    // A box that offers a choice is a question, whatever its text says; the same holds for OK and
    // Cancel below.
    QTest::newRow("yes/no question") << "Delete Current Listing" << int(Prompter::Buttons::YesNo) << "ATTENTION!"
                                     << int(QMessageBox::Question);
    QTest::newRow("ok/cancel question") << "        New Keyword    \rAdd to Keyword Listings"
                                        << int(Prompter::Buttons::OkCancel) << "ATTENTION!"
                                        << int(QMessageBox::Question);
    QTest::newRow("program title") << "INVALID PICTURE FORMAT" << ok << "Caselore" << int(QMessageBox::Information);
}

void SharedRoutinesTest::messageBoxesCarryTheIconOfTheirTitle()
{
    QFETCH(QString, text);
    QFETCH(int, buttons);
    QFETCH(QString, title);
    QFETCH(int, icon);
    // No icon has the value -1, so a box that was never read fails the comparison.
    int shownIcon = -1;
    QString shownTitle;
    // The real prompter's box, read and closed with Esc once it is up.
    QTimer::singleShot(0, [&] {
        // The timer was queued before message() blocks, so this runs inside the box's own loop and
        // waits until the box is the active modal widget.
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        shownIcon = int(box->icon());
        shownTitle = box->windowTitle();
        // Closing the box is what lets message() return; without it the test would hang.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    DialogPrompter prompter;
    prompter.message(text, Prompter::Buttons(buttons), title);
    QCOMPARE(shownTitle, title);
    QCOMPARE(shownIcon, icon);
}

void SharedRoutinesTest::inputBoxAnswersOnOneLineWithoutControls()
{
    // A keyword pasted with an escape sequence, a bell, a tab and line breaks: the input
    // box shows and answers one line of plain text, cut to the limit it was given.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\x01" "b\x07" "c\x1b[31md\te\rf\ng\r\nh"));
    QString shown;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        auto *box = QApplication::activeModalWidget()->findChild<QLineEdit *>();
        QVERIFY(box);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        shown = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    DialogPrompter prompter;
    // The limit is 12 characters. Each control character counts as one blank, so the result is cut
    // right after the d and the blank that replaced the tab.
    const std::optional<QString> answer = prompter.input(QStringLiteral("Please enter new keyword"),
                                                         QStringLiteral("Caselore"), {}, 12);
    QVERIFY(answer);
    QCOMPARE(shown, QStringLiteral("a b c [31md "));
    QCOMPARE(*answer, shown);
    // Without a limit the whole line comes back, and \r\n gives one blank, not two. The literal is
    // split after \x01 and \x07 because a hex escape would otherwise swallow the b or c that
    // follows.
    QCOMPARE(shownOnOneLine(QStringLiteral("a\x01" "b\x07" "c\x1b[31md\te\rf\ng\r\nh")),
             QStringLiteral("a b c [31md e f g h"));
}

void SharedRoutinesTest::longTextsKeepTheBoxOnTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("whole"); // shown whole, else cut in the middle
    QTest::newRow("a pager's dial string")
        << QStringLiteral("Is ATDT 9,1 (217) 555-0100") + QString(60, QLatin1Char(',')) + QString(120, QLatin1Char('7'))
               + QStringLiteral(" Correct")
        << true;
    // The path is 420 characters without a blank, so it can fit only if the box may break inside
    // it.
    QTest::newRow("a path without blanks") << QStringLiteral("Error : ") + QStringLiteral("/folder").repeated(60)
                                            + QStringLiteral("\r\rFix : ask the administrator")
                                     << true;
    QTest::newRow("long words and lines") << QStringLiteral("word ").repeated(300) << true;
    // 20000 digits cannot fit on the screen at all, so this row expects a cut in the middle with
    // both ends kept.
    QTest::newRow("more than a screen holds") << QStringLiteral("First ") + QString(20000, QLatin1Char('9'))
                                                  + QStringLiteral(" Last")
                                           << false;
}

// The real prompter's box stays within the screen whatever the length of its text,
// and shows the text's own characters.
void SharedRoutinesTest::longTextsKeepTheBoxOnTheScreen()
{
    QFETCH(QString, text);
    QFETCH(bool, whole);
    QRect frame;
    QRect screen;
    QString shown;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The frame's size includes the window's borders only once the box is shown, so it is read
        // after that.
        QTRY_VERIFY(box->isVisible());
        frame = box->frameGeometry();
        screen = box->screen()->availableGeometry();
        // This is the object name Qt itself gives to the text label of a message box.
        shown = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    DialogPrompter prompter;
    // Esc on a box with Yes and No must count as No, so dismissing a question does not confirm it.
    QCOMPARE(prompter.message(text, Prompter::Buttons::YesNo, QStringLiteral("ATTENTION!")), Prompter::Answer::No);
    QVERIFY2(frame.width() <= screen.width() && frame.height() <= screen.height(),
             qPrintable(QStringLiteral("box %1 x %2 on %3 x %4")
                            .arg(frame.width()).arg(frame.height()).arg(screen.width()).arg(screen.height())));
    // Zero-width spaces are put into long runs as places to break. They cannot be seen, so they
    // are taken out before the texts are compared.
    shown.remove(QChar(0x200B));
    if (whole) {
        QCOMPARE(shown, displayText(text));
    } else {
        QVERIFY(shown.size() < text.size());
        QVERIFY(shown.startsWith(QStringLiteral("First 999")));
        QVERIFY(shown.endsWith(QStringLiteral("999 Last")));
        // The ellipsis character marks the place of the cut.
        QVERIFY(shown.contains(QChar(0x2026)));
    }
}

// Words that fit a line stay whole: only a blank-free run wider than the box may be
// broken inside (a pager's dial string), and only that run.
void SharedRoutinesTest::messageBoxLinesBreakBetweenWords()
{
    const QFont font;
    const int width = 300;
    const QString words = displayText(QStringLiteral(
        "INFOMATN.MDB IS EMPTY OR IS NOT A CASELORE DATABASE; IT WAS LEFT AS IT IS.\r"
        "There is no backup (infomatn.001 ... .007) that checks out: call the support desk."));
    // The text must come back equal to the character, so no break mark has been put into words
    // that fit the width and nothing has been cut for the height.
    QCOMPARE(fittedText(words, font, width, 4000), words);

    const QString dial = QStringLiteral("ATDT9,1,2175550100") + QString(200, QLatin1Char('7'));
    const QString fitted = fittedText(QStringLiteral("Is ") + dial + QStringLiteral(" Correct"), font, width, 4000);
    const QStringList parts = fitted.split(QLatin1Char(' '));
    // The dial string has no blanks, so splitting at blanks gives exactly the word before it, the
    // run and the word after it. Break marks may be found in the middle part only.
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0], QStringLiteral("Is"));
    QCOMPARE(parts[2], QStringLiteral("Correct"));
    QVERIFY(parts[1].contains(QChar(0x200B)));
    // Without the marks the run equals the input, so no digit has been lost or changed.
    QCOMPARE(QString(parts[1]).remove(QChar(0x200B)), dial);
}

void SharedRoutinesTest::helpSearchTabListsEveryPageAndTakesTheFocus()
{
    HelpWindow *help = HelpWindow::instance();
    help->showSearch();
    QVERIFY(QTest::qWaitForWindowActive(help));
    QCOMPARE(help->searchResults()->count(), help->pages().size()); // before anything is typed
    // The focus may arrive a little after the window becomes active, so it is polled for.
    QTRY_VERIFY(help->searchText()->hasFocus());
    // Centred on the screen.
    const QPoint centre = help->screen()->availableGeometry().center();
    // A few pixels are allowed, because halving odd sizes rounds.
    QVERIFY2((help->frameGeometry().center() - centre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("%1,%2").arg(help->frameGeometry().center().x()).arg(help->frameGeometry().center().y())));
    QTest::keyClicks(help->searchText(), QStringLiteral("corrupt"));
    QCOMPARE(help->searchResults()->item(0)->text(), QStringLiteral("Messages at start-up and what to do"));
    // Back to the contents, then a click on the search tab: the focus is in the box again.
    help->tabs()->setCurrentIndex(0);
    // The focus is moved away first, so the last check cannot pass on focus left over from before.
    help->tabs()->widget(0)->setFocus();
    QTabBar *bar = help->tabs()->tabBar();
    // A real click is used and not setCurrentIndex, because the path under test is the mouse one,
    // where the search box has to get the focus after the click on the bar.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    QCOMPARE(help->tabs()->currentIndex(), 1);
    QTRY_VERIFY(help->searchText()->hasFocus());
    delete help;
}

void SharedRoutinesTest::f1OpensThePageOfItsWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("page");
    QTest::newRow("login") << "Login" << "login.html";
    QTest::newRow("viewer") << "ProblemViewer" << "viewer.html";
    // Several windows may share one page; this one has the same page as the viewer.
    QTest::newRow("long listing") << "LongListing" << "viewer.html";
    QTest::newRow("diagrams") << "Diagrams" << "diagrams.html";
    QTest::newRow("logic tree") << "Tree" << "tree.html";
    QTest::newRow("category setup") << "Client_Setup" << "clients.html";
    QTest::newRow("personal settings") << "Setup" << "setup.html";
    QTest::newRow("default settings") << "ManageDefaults" << "defaults.html";
    // A name without a page of its own falls back to the contents page, so F1 always has something
    // to show.
    QTest::newRow("a window without a page") << "NoSuchWindow" << "index.html";
}

void SharedRoutinesTest::f1OpensThePageOfItsWindow()
{
    QFETCH(QString, window);
    QFETCH(QString, page);
    QWidget w;
    // The page is chosen by the window's object name, so renaming a window changes the help it
    // opens.
    w.setObjectName(window);
    auto *child = new QLineEdit(&w);
    installHelpKey(&w);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    child->setFocus();
    // The key goes to the child field while the help key was installed on the window, so F1 must
    // work wherever the focus is inside it.
    QTest::keyClick(child, Qt::Key_F1);
    HelpWindow *help = HelpWindow::instance();
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), page);
    delete help;
}

void SharedRoutinesTest::escClosesTheHelpWindowFromAnyPane()
{
    for (const char *pane : {"HelpBrowser", "HelpSearchText", "HelpContents"}) {
        // QPointer turns null when the window is destroyed. Each round asks for the instance
        // again, because the Esc of the round before has destroyed the last one.
        QPointer<HelpWindow> help = HelpWindow::instance();
        help->showSearch();
        QVERIFY(QTest::qWaitForWindowActive(help));
        QWidget *target = help->findChild<QWidget *>(QString::fromLatin1(pane));
        QVERIFY(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        // Polled, since the window may be deleted only when control is back in the event loop.
        QTRY_VERIFY2(help.isNull(), pane); // closed, and so let go
    }
}

void SharedRoutinesTest::destroyedMainWindowHearsNothingFromItsControls()
{
    // The focused box ends its edit when the destroyed window closes; by then the window's
    // own parts are gone, so its handlers must not run.
    SessionFixture f;
    for (const bool inChoice : {false, true}) {
        int heard = 0;
        auto *w = new CountingWindow(*f.session, heard);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // For the choice box the keys go to the line edit inside it, which is the part that holds
        // the focus and ends the edit.
        QLineEdit *box = inChoice ? w->choice()->lineEdit() : w->line();
        box->setFocus();
        // Selecting everything makes the typed word replace "first" in the choice box, so its text
        // becomes exactly "second".
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("second"));
        // Typing alone does not end the edit, so the count is still 0 and a later change could
        // come only from the deletion.
        QCOMPARE(heard, 0);
        delete w;
        QVERIFY2(heard == 0, inChoice ? "choice box" : "line box");
    }
    // While the window lives, the same edit is heard.
    int heard = 0;
    CountingWindow w(*f.session, heard);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.line()->setFocus();
    QTest::keyClicks(w.line(), QStringLiteral("x"));
    // Moving the focus away ends the edit in the line box, and its handler runs once.
    w.choice()->setFocus();
    QCOMPARE(heard, 1);
}

// QTEST_MAIN supplies the application object that the widgets need. The moc output is included
// below it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(SharedRoutinesTest)
#include "tst_shared_routines.moc"
