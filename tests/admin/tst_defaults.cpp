// The default settings and system defaults windows, driven as a user drives them (typed
// level boxes, ticked boxes, Ins and Del in the lists, the menu), and their record
// rules: one transaction on closing, a refused write keeping the window open with its
// values, the level that would lock every account out of the employee setup.

#include "admin/defaults_rules.h"
#include "admin/employee_setup.h"
#include "admin/manage_defaults.h"
#include "admin/more_defaults.h"
#include "app/help_window.h"
#include "app/setup.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "modal.h"
#include "session_fixture.h"
#include "widget_checks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

// A logged-in session and up to two windows over it, made anew by each test that uses it. The
// windows are held by QPointer, so one that is already destroyed reads as null and is not deleted
// a second time.
struct Fixture {
    Fixture()
    {
        f.attach();
        f.login(QStringLiteral("SA"));
    }
    ~Fixture()
    {
        // This body runs before the members are destroyed, so the windows go while the session
        // they were built on still exists. A test that fails halfway returns early and relies on
        // this to remove a window it left open.
        for (QWidget *w : {static_cast<QWidget *>(window.data()), static_cast<QWidget *>(more.data())})
            if (w) {
                // Hiding sends no close event, so nothing asks a question or tries to store at
                // this point.
                w->hide();
                delete w;
            }
    }
    void load()
    {
        window = new ManageDefaults(*f.session);
        window->load();
        activate(window);
    }
    void loadMore()
    {
        more = new MoreDefaults(*f.session);
        more->load();
        activate(more);
    }
    Database &db() { return *f.session->MainDatabase; }
    // Gives the first value as text. NULL and an empty string both come out empty here, so a test
    // that must tell them apart calls isNull on the scalar itself.
    QString stored(const QString &sql) { return db().scalar(sql).toString(); }
    // Types over the box's text: entering the box selects it all; in a box that has the
    // focus already it is selected with the keys.
    void typeInto(QLineEdit *box, const QString &text)
    {
        // Read before the click, because the click itself gives the box the focus and the answer
        // would then be true every time.
        const bool focused = box->hasFocus();
        QTest::mouseClick(box, Qt::LeftButton);
        if (focused) {
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
        }
        // The selection may come a moment after the click, so this waits for it; keys sent earlier
        // would be added to the old text instead of replacing it. On failure the macro returns
        // from typeInto only, and the calling test runs on.
        QTRY_COMPARE(box->selectedText(), box->text());
        QTest::keyClicks(box, text);
    }
    // The shared keywords as "keyword/related" in rowid order, with "-" for no related word, so a
    // newly added "laser" reads "laser/-" at the end. The ucase comparison also takes rows stored
    // as 'General'.
    QStringList keywordRows()
    {
        QStringList rows;
        for (const auto &row : db().query(QStringLiteral("SELECT keyword, coalesce(RelatedKeyWord, '-') FROM search "
                                                         "WHERE ucase(auth_name) = 'GENERAL' ORDER BY rowid")))
            rows << row[0].toString() + QLatin1Char('/') + row[1].toString();
        return rows;
    }

    SessionFixture f;
    QPointer<ManageDefaults> window;
    QPointer<MoreDefaults> more;
};

} // namespace

// Some tests drive the windows with keys and clicks, others call DefaultsRules directly, and the
// kill test leaves the store to a helper process. What was stored is then read back with SQL, so a
// window that merely shows the right value does not pass.
class DefaultsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt treats this as global data: each test function runs once for every row added here,
    // multiplied by the rows of its own _data function.
    void initTestCase_data() { addEngineRows(); }
    // Runs before each test and each of its rows, so the choice is made before a test opens its
    // database.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void showsAndStoresInOneGo();
    void labelsUnderACaptionStartWithIt();
    void newEmployeeStartsWithTheStoredDefaults();
    void levelBoxesTakeOnlyDigits();
    void rulesRefuseWhatIsNotALevel_data();
    void rulesRefuseWhatIsNotALevel();
    void employeeLevelThatLocksEveryoneOutIsRefused();
    void refusedWriteKeepsTheWindowOpen();
    void killedMidStoreKeepsBothRecords_data();
    void killedMidStoreKeepsBothRecords();
    void storeWhileAnotherWorkstationHoldsTheDatabase_data();
    void storeWhileAnotherWorkstationHoldsTheDatabase();
    void changedElsewhereIsShownNotOverwritten();
    void missingRecordsAreMade();
    void listKeysAddAndDelete();
    void boxesStopAtTheirFieldSize();
    void deletingAKeywordThatOccursTwiceDeletesTheFirst();
    void allIsNoKeyword();
    void refusedListWriteChangesNothing();
    void historyBoxUsableOnlyWithStartupMaintenance();
    void systemDefaultsRefusedWriteKeepsTheWindowOpen();
    void moreMenuOpensLoadSettings();
    void openedFromSetupOnlyAtLevelNine_data();
    void openedFromSetupOnlyAtLevelNine();
    void f1OpensTheHelpPages();
};

void DefaultsTest::labelsUnderACaptionStartWithIt()
{
    Fixture t;
    t.load();
    ManageDefaults *w = t.window;
    // Finds a label by its exact text, or gives null, which the callers check before they use it.
    // The cast on the last return keeps the lambda's deduced return type the same on both paths.
    auto label = [w](const QString &text) {
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->text() == text)
                return l;
        return static_cast<QLabel *>(nullptr);
    };
    for (const auto &[box, text] : {std::pair{w->searchView(), QStringLiteral("for each client")},
                                    std::pair{w->problemTypes(), QStringLiteral("Types")}}) {
        QLabel *under = label(text);
        QVERIFY(under);
        // Labels and boxes may have different parents, so positions are mapped into the window
        // before they are compared. The label's text begins at its contents rectangle plus its
        // indent, and that must be the x at which the check box's caption begins.
        QCOMPARE(under->mapTo(w, under->contentsRect().topLeft()).x() + under->indent(), checkBoxTextStart(box, w));
        // The label's top must lie below the middle of the box, which rules out a label standing
        // beside it on the same row.
        QVERIFY(under->mapTo(w, QPoint(0, 0)).y() > box->mapTo(w, QPoint(0, box->height() / 2)).y());
    }
    // The pause box follows its caption instead of standing in the column of the squares.
    QLabel *pause = label(QStringLiteral("Pause interval for searches"));
    QVERIFY(pause);
    QCOMPARE(pause->mapTo(w, QPoint(0, 0)).x(), w->searchView()->mapTo(w, QPoint(0, 0)).x());
    // Compares the left edge of the box with the right edge of the caption, so the two may not
    // overlap.
    QVERIFY(w->pause()->mapTo(w, QPoint(0, 0)).x() > pause->mapTo(w, QPoint(pause->width(), 0)).x());
}

void DefaultsTest::showsAndStoresInOneGo()
{
    Fixture t;
    // The box numbers used below stand for columns of level: 2 is Pictures, 7 Pause_interval, 9
    // Category, 10 Employee and 11 DoFuzzy. The NULL in DoFuzzy must show as an empty box, not as
    // 0.
    t.db().execute(QStringLiteral("UPDATE level SET Pictures = 4, Employee = 8, DoFuzzy = NULL"));
    t.load();
    QCOMPARE(t.window->windowTitle(), QStringLiteral("Defaults Setup  (System Administrator)"));
    QCOMPARE(t.window->levelBox(2)->text(), QStringLiteral("4"));
    QCOMPARE(t.window->levelBox(10)->text(), QStringLiteral("8"));
    QCOMPARE(t.window->levelBox(11)->text(), QString()); // empty stays empty
    QCOMPARE(t.window->startupScreen()->currentText(), QStringLiteral("Viewer"));
    QCOMPARE(comboTexts(t.window->startupScreen()), (QStringList{"Log", "Viewer", "Tree", "Email", "Inventory"}));
    QCOMPARE(t.window->pause()->text(), QStringLiteral("250"));

    t.typeInto(t.window->levelBox(2), QStringLiteral("6"));
    // This is the level in level.Pause_interval. The pause itself, typed further down as 500, goes
    // to Pause_Interval in Default Features, so the two must not be mixed up.
    t.typeInto(t.window->levelBox(7), QStringLiteral("3"));
    QTest::mouseClick(t.window->levelBox(9), Qt::LeftButton);
    // Backspace empties the box only once its whole text is selected, hence the wait.
    QTRY_COMPARE(t.window->levelBox(9)->selectedText(), t.window->levelBox(9)->text());
    QTest::keyClick(t.window->levelBox(9), Qt::Key_Backspace); // left empty
    QTest::mouseClick(t.window->fuzzy(), Qt::LeftButton);
    QTest::mouseClick(t.window->escalation(), Qt::LeftButton);
    t.typeInto(t.window->pause(), QStringLiteral("500"));
    t.window->startupScreen()->setFocus();
    // One step down from Viewer in the order checked above.
    QTest::keyClick(t.window->startupScreen(), Qt::Key_Down); // Tree
    t.window->exitAction()->trigger();
    QVERIFY(!t.window->isVisible());
    // A close that stores everything asks nothing.
    QVERIFY(t.f.prompter.shown.isEmpty());

    QCOMPARE(t.stored(QStringLiteral("SELECT Pictures FROM level")), QStringLiteral("6"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Pause_interval FROM level")), QStringLiteral("3"));
    // The emptied box must be stored as NULL; stored() could not tell that from an empty string.
    QVERIFY(t.db().scalar(QStringLiteral("SELECT Category FROM level")).isNull());
    QCOMPARE(t.stored(QStringLiteral("SELECT DoFuzzy FROM [Default Features]")), QStringLiteral("1"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Escalation FROM [Default Features]")), QStringLiteral("1"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Pause_Interval FROM [Default Features]")), QStringLiteral("500"));
    QCOMPARE(t.stored(QStringLiteral("SELECT StartupScreen FROM [Default Features]")), QStringLiteral("Tree"));
    // Still one record in each table: the store changed the existing ones and did not add a
    // second.
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM level")), QStringLiteral("1"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM [Default Features]")), QStringLiteral("1"));
}

// Follows the defaults from the store through a new employee to the session: they are written by
// DefaultsRules, EmployeeRules adds someone, and the login of that person must find the same
// values.
void DefaultsTest::newEmployeeStartsWithTheStoredDefaults()
{
    Fixture t;
    DefaultsRules rules(t.db());
    DefaultSettings s = rules.readDefaults();
    s.DoFuzzy = 1;
    s.Problem_Req = 1;
    s.pause = QStringLiteral("700");
    s.startupScreen = QStringLiteral("Email");
    // storeDefaults gives back a refusal, or nothing when it stored, so the negation means success
    // here and in the tests below.
    QVERIFY(!rules.storeDefaults(s));
    EmployeeRules employees(t.db(), t.f.dir.path());
    auto table = employees.openEmployees();
    // Only name, login and password are filled in, none of the features, so the values found after
    // the login can come only from the defaults. This f is the employee's fields; t.f is still the
    // session fixture.
    EmployeeFields f;
    f.name = QStringLiteral("Dana New");
    f.login = QStringLiteral("dnew");
    f.password = QStringLiteral("pw");
    QCOMPARE(employees.add(*table, f).outcome, EmployeeSaveResult::Outcome::Saved);
    // Replaces the SA login of the fixture, so CurrentFeatures now belongs to the new employee.
    t.f.login(QStringLiteral("dnew"));
    QCOMPARE(t.f.session->CurrentFeatures.DoFuzzy, 1);
    QCOMPARE(t.f.session->CurrentFeatures.Problem_Req, 1);
    // The pause is text in the settings ("700") and a number in the session.
    QCOMPARE(t.f.session->CurrentFeatures.Pause_interval, 700);
    QCOMPARE(t.f.session->CurrentFeatures.StartupScreen, QStringLiteral("Email"));
}

void DefaultsTest::levelBoxesTakeOnlyDigits()
{
    Fixture t;
    t.load();
    QLineEdit *box = t.window->levelBox(3);
    t.typeInto(box, QStringLiteral("x"));
    // The old 0 was selected when the x was typed, so a box that cleared its selection before
    // rejecting the key would be empty here.
    QCOMPARE(box->text(), QStringLiteral("0")); // the letter is not taken
    QTest::keyClick(box, Qt::Key_Backspace);
    // From an empty box the minus is refused, 7 is taken, x is refused and 2 no longer fits, which
    // leaves 7.
    QTest::keyClicks(box, QStringLiteral("-7x2"));
    QCOMPARE(box->text(), QStringLiteral("7"));
    t.typeInto(t.window->pause(), QStringLiteral("1a2b"));
    // The pause box drops the letters and keeps both digits, 1 and 2, since it holds more than
    // one.
    QCOMPARE(t.window->pause()->text(), QStringLiteral("12"));
}

// The level boxes do not let such text be typed, so these rows go straight to the rules, at the
// first box and at others further on.
void DefaultsTest::rulesRefuseWhatIsNotALevel_data()
{
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("text");
    QTest::newRow("a letter") << 3 << "x";
    QTest::newRow("two digits") << 0 << "10";
    QTest::newRow("a sign") << 11 << "-";
}

void DefaultsTest::rulesRefuseWhatIsNotALevel()
{
    QFETCH(int, box);
    QFETCH(QString, text);
    Fixture t;
    DefaultsRules rules(t.db());
    DefaultSettings s = rules.readDefaults();
    const QString before = t.stored(QStringLiteral("SELECT Problem_Req FROM level"));
    // A valid change beside the bad one. In the rows for boxes 0 and 11 it stays in place, and it
    // must not be stored on its own; in the row for box 3 the next line replaces it.
    s.levels[3] = QStringLiteral("9");
    s.levels[box] = text;
    const std::optional<DefaultsRefusal> refused = rules.storeDefaults(s);
    QVERIFY(refused);
    QCOMPARE(refused->reason, DefaultsRefusal::Reason::NotALevel);
    // The refusal names the box at fault: 3, 0 or 11, as the row says.
    QCOMPARE(refused->box, box);
    // Problem_Req is the column behind box 3. An unchanged value shows that the refusal left the
    // valid levels unwritten too.
    if (box != 3)
        QCOMPARE(t.stored(QStringLiteral("SELECT Problem_Req FROM level")), before);
}

void DefaultsTest::employeeLevelThatLocksEveryoneOutIsRefused()
{
    Fixture t;
    // Brings the highest level down to 7. Requiring 8 for the employee setup would then shut out
    // everybody, while 7 still lets someone in; the test tries both, starting from a stored 5.
    t.db().execute(QStringLiteral("UPDATE Employees SET Level = 7 WHERE Level > 7"));
    t.db().execute(QStringLiteral("UPDATE level SET Employee = 5"));
    t.load();
    t.typeInto(t.window->levelBox(EmployeeLevelBox), QStringLiteral("8"));
    t.window->exitAction()->trigger(); // answered No: the window stays
    // No answer was queued, and the prompter then answers No, which keeps the window open. The one
    // question is the only thing shown.
    QCOMPARE(t.f.prompter.shown.size(), 1);
    QVERIFY2(t.f.prompter.lastText().startsWith(QStringLiteral("NO EMPLOYEE HAS LEVEL 8 OR ABOVE")),
             qPrintable(t.f.prompter.lastText()));
    QVERIFY(t.window->isVisible());
    // The refused 8 stays in the box to be corrected, while the record keeps its 5.
    QCOMPARE(t.window->levelBox(EmployeeLevelBox)->text(), QStringLiteral("8"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Employee FROM level")), QStringLiteral("5"));
    // A level someone has is taken.
    t.typeInto(t.window->levelBox(EmployeeLevelBox), QStringLiteral("7"));
    t.window->exitAction()->trigger();
    QVERIFY(!t.window->isVisible());
    QCOMPARE(t.stored(QStringLiteral("SELECT Employee FROM level")), QStringLiteral("7"));
}

void DefaultsTest::refusedWriteKeepsTheWindowOpen()
{
    Fixture t;
    t.load();
    t.typeInto(t.window->levelBox(1), QStringLiteral("7"));
    t.typeInto(t.window->pause(), QStringLiteral("900"));
    // The value of Search_Case, the column behind box 1, before the 7 that was typed is stored.
    const QString level = t.stored(QStringLiteral("SELECT Search_Case FROM level"));
    {
        // The second of the two records is refused: the first is not stored either.
        RefusedWrites refused(t.db(), QStringLiteral("Default Features"));
        // No to closing without storing, so the window stays.
        t.f.prompter.answer(Prompter::Answer::No);
        t.window->exitAction()->trigger();
        QCOMPARE(t.f.prompter.shown.size(), 1);
        QVERIFY2(t.f.prompter.lastText().startsWith(QStringLiteral("THE SETTINGS COULD NOT BE STORED")),
                 qPrintable(t.f.prompter.lastText()));
        QVERIFY(t.f.prompter.lastText().endsWith(QStringLiteral("Close without storing the changes?")));
        QVERIFY(t.window->isVisible());
        QCOMPARE(t.window->levelBox(1)->text(), QStringLiteral("7"));
        QCOMPARE(t.window->pause()->text(), QStringLiteral("900"));
        QCOMPARE(t.stored(QStringLiteral("SELECT Search_Case FROM level")), level);
        // A transaction left open here could keep other workstations locked out while the window
        // waits for the user.
        QVERIFY(!t.db().inTransaction());
    }
    // Once the write goes through, the same close stores both.
    t.window->exitAction()->trigger();
    QVERIFY(!t.window->isVisible());
    QCOMPARE(t.stored(QStringLiteral("SELECT Search_Case FROM level")), QStringLiteral("7"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Pause_Interval FROM [Default Features]")), QStringLiteral("900"));
}

// Each row is a point inside the store at which the helper process kills itself. Even at the later
// one nothing may have been committed.
void DefaultsTest::killedMidStoreKeepsBothRecords_data()
{
    QTest::addColumn<QString>("point");
    for (const char *point : {"levels-stored", "defaults-stored"})
        QTest::newRow(point) << QString::fromLatin1(point);
}

void DefaultsTest::killedMidStoreKeepsBothRecords()
{
    QFETCH(QString, point);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    const QString levels = QStringLiteral("SELECT * FROM level");
    const QString defaults = QStringLiteral("SELECT * FROM [Default Features]");
    // Whole rows are kept, not single columns, so a change to any field of either record is
    // noticed afterwards.
    std::vector<QVariantList> levelsBefore, defaultsBefore;
    {
        // The block closes this connection before the helper starts, so the helper has the
        // database to itself.
        auto db = dir.open();
        levelsBefore = db->query(levels);
        defaultsBefore = db->query(defaults);
    }
    QCOMPARE(levelsBefore.size(), size_t(1));
    // An empty answer means the helper died at the point as planned. Without this check a helper
    // that failed to start would leave the records unchanged and the test would pass for nothing.
    const QString why = whyNotKilled(QStringLiteral("employee_worker"), {"defaults", dir.path(), point});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    auto db = dir.open();
    // The helper was storing 8 in every level box and 900 as the pause. Opening the database again
    // must show neither.
    QVERIFY(db->query(levels) == levelsBefore);
    QVERIFY(db->query(defaults) == defaultsBefore);
    // The settings read back as before, and the next store writes both.
    DefaultsRules rules(*db);
    DefaultSettings settings = rules.readDefaults();
    settings.levels.fill(QStringLiteral("8"));
    settings.pause = QStringLiteral("900");
    QVERIFY(!rules.storeDefaults(settings));
    QCOMPARE(db->scalar(QStringLiteral("SELECT Search_Case FROM level")).toInt(), 8);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Pause_Interval FROM [Default Features]")).toInt(), 900);
}

void DefaultsTest::storeWhileAnotherWorkstationHoldsTheDatabase_data()
{
    QTest::addColumn<bool>("options"); // the system defaults, else the default settings
    QTest::newRow("default settings") << false;
    QTest::newRow("system defaults") << true;
}

void DefaultsTest::storeWhileAnotherWorkstationHoldsTheDatabase()
{
    QFETCH(bool, options);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // The join has no condition, so its row count is the product of the three tables' counts. One
    // row therefore means exactly one record in each, and that row holds every column of all three
    // for the comparison later.
    const QString all = QStringLiteral("SELECT * FROM level, [Default Features], PreLogOptions");
    const std::vector<QVariantList> before = db->query(all);
    QCOMPARE(before.size(), size_t(1));
    DefaultsRules rules(*db);
    // Both sets are read before the hold begins, so the store below is the first thing to meet the
    // lock.
    DefaultSettings settings = rules.readDefaults();
    settings.levels.fill(QStringLiteral("8"));
    MaintenanceOptions maintenance = rules.readOptions();
    maintenance.keepLogHistory = QStringLiteral("45");
    // Both stores return the same optional refusal, which lets one body test either of them. Each
    // call sends the same values again, as a second close of the window would.
    auto store = [&] { return options ? rules.storeOptions(maintenance) : rules.storeDefaults(settings); };
    {
        // A second connection to the same directory plays the other workstation. The hold is
        // declared after it and so ends before that connection closes.
        auto other = dir.open();
        ExclusiveHold hold(*other);
        // A short wait, so that the refusal comes soon; the longer one is set again once the hold
        // is gone.
        setLockTimeout(*db, 100);
        const std::optional<DefaultsRefusal> refused = store();
        QVERIFY(refused);
        QCOMPARE(refused->reason, DefaultsRefusal::Reason::Failed);
        // A store that failed in the engine carries the engine's error, and its number must say
        // locked, not just that something went wrong.
        QCOMPARE(refused->error->number(), err::Locked);
        QVERIFY2(refusalText(*refused).startsWith(QStringLiteral("THE SETTINGS COULD NOT BE STORED: ")),
                 qPrintable(refusalText(*refused)));
        QVERIFY(!db->inTransaction());
    }
    setLockTimeout(*db, 5000);
    // Nothing of the refused store may be left in any of the three tables.
    QVERIFY(db->query(all) == before);
    // The same store, asked again, is not taken for another workstation's change.
    QVERIFY(!store());
    QCOMPARE(db->scalar(options ? QStringLiteral("SELECT KeepLogHistory FROM PreLogOptions")
                                : QStringLiteral("SELECT Search_Case FROM level"))
                 .toInt(),
             options ? 45 : 8);
}

void DefaultsTest::changedElsewhereIsShownNotOverwritten()
{
    Fixture t;
    t.load();
    t.typeInto(t.window->levelBox(2), QStringLiteral("1"));
    // Another connection changes the record after the window has read it. The window still holds
    // its typed 1, and storing that would silently undo the 8.
    t.f.dir.open()->execute(QStringLiteral("UPDATE level SET Pictures = 8"));
    t.window->exitAction()->trigger();
    QCOMPARE(t.f.prompter.shown.size(), 1);
    // The message is the engine's own for data changed by someone else.
    QVERIFY(t.f.prompter.lastText().startsWith(engineMessage(err::DataChanged)));
    QVERIFY(t.window->isVisible());
    // The window has read the record again: the other change is shown and the typed 1 is given up.
    QCOMPARE(t.window->levelBox(2)->text(), QStringLiteral("8"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Pictures FROM level")), QStringLiteral("8"));
    // Closed again, what it now shows is stored.
    t.typeInto(t.window->levelBox(2), QStringLiteral("2"));
    t.window->exitAction()->trigger();
    QVERIFY(!t.window->isVisible());
    QCOMPARE(t.stored(QStringLiteral("SELECT Pictures FROM level")), QStringLiteral("2"));
}

void DefaultsTest::missingRecordsAreMade()
{
    Fixture t;
    // Reading and storing must both cope with empty tables, so all three records go before the
    // rules are used.
    t.db().execute(QStringLiteral("DELETE FROM level"));
    t.db().execute(QStringLiteral("DELETE FROM [Default Features]"));
    t.db().execute(QStringLiteral("DELETE FROM PreLogOptions"));
    DefaultsRules rules(t.db());
    DefaultSettings s = rules.readDefaults();
    QCOMPARE(s.pause, QStringLiteral("250")); // the database's defaults
    QCOMPARE(s.levels[EmployeeLevelBox], QStringLiteral("9"));
    // One value is changed and the rest left as read. Afterwards the new record must hold both
    // kinds: 2 in Search_View and the untouched pause of 250.
    s.levels[0] = QStringLiteral("2");
    QVERIFY(!rules.storeDefaults(s));
    MaintenanceOptions o = rules.readOptions();
    QCOMPARE(o.keepLogHistory, QStringLiteral("365"));
    o.runOptimization = true;
    QVERIFY(!rules.storeOptions(o));
    // The store made the missing record, and only one.
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM level")), QStringLiteral("1"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Search_View FROM level")), QStringLiteral("2"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Pause_Interval FROM [Default Features]")), QStringLiteral("250"));
    QCOMPARE(t.stored(QStringLiteral("SELECT RunOptimization FROM PreLogOptions")), QStringLiteral("1"));
}

void DefaultsTest::boxesStopAtTheirFieldSize()
{
    Fixture t;
    // The history box takes keys only while startup maintenance is on, and its limit is tried at
    // the end of this test.
    t.db().execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 1"));
    t.load();
    for (int i = 0; i < LevelBoxCount; ++i)
        QCOMPARE(typedInto(t.window->levelBox(i), 3, QLatin1Char('7')), QStringLiteral("7"));
    // Eight nines are typed and four fit.
    QCOMPARE(typedInto(t.window->pause(), 8, QLatin1Char('9')), QStringLiteral("9999"));
    // What is typed for a new list entry stops at its field's size, so it is stored.
    const QString longType = QStringLiteral("Uninterruptible power supply");
    t.f.prompter.answerInput(longType);
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->problemTypeList()->setFocus();
    QTest::keyClick(t.window->problemTypeList(), Qt::Key_Insert);
    // The limit is given to the input box itself, so the text is cut before the question is asked.
    QCOMPARE(t.f.prompter.inputLimits.last(), 20);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Add ") + longType.left(20) + QStringLiteral(" to problem types"));
    QCOMPARE(listTexts(t.window->problemTypeList()).last(), longType.left(20));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM [Problem Types] WHERE keyword = ?"), {longType.left(20)}).toInt(), 1);
    // Keywords have a longer field: 60 letters are given and 50 are kept.
    t.f.prompter.answerInput(QString(60, QLatin1Char('k')));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->keywords()->setFocus();
    QTest::keyClick(t.window->keywords(), Qt::Key_Insert);
    QCOMPARE(t.f.prompter.inputLimits.last(), 50);
    QCOMPARE(t.keywordRows().last(), QString(50, QLatin1Char('k')) + QStringLiteral("/-"));
    t.window->exitAction()->trigger();
    // The longest pause the box accepts must also be accepted by the store.
    QCOMPARE(t.stored(QStringLiteral("SELECT Pause_Interval FROM [Default Features]")), QStringLiteral("9999"));

    t.loadMore();
    // Six digits are typed into each of these boxes and three stay.
    QCOMPARE(typedInto(t.more->keepLogHistory(), 6, QLatin1Char('8')), QStringLiteral("888"));
    QCOMPARE(typedInto(t.more->openIncidents(), 6, QLatin1Char('4')), QStringLiteral("444"));
}

void DefaultsTest::listKeysAddAndDelete()
{
    Fixture t;
    t.load();
    QCOMPARE(listTexts(t.window->problemTypeList()),
             (QStringList{"Hardware", "Software", "Network", "Printer", "Training", "Telephone"}));
    QCOMPARE(t.window->problemTypeList()->currentRow(), 0);
    // The window lists the shared keywords only, the same rows that keywordRows selects.
    QCOMPARE(t.window->keywords()->count(), int(t.keywordRows().size()));

    // Answers are queued before the key is sent, because the input box and the question both run
    // inside the key press and are over when keyClick returns.
    t.f.prompter.answerInput(QStringLiteral("Scanner"));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->problemTypeList()->setFocus();
    QTest::keyClick(t.window->problemTypeList(), Qt::Key_Insert);
    QCOMPARE(t.f.prompter.texts(), (QStringList{"Please enter new problem type", "Add Scanner to problem types"}));
    QCOMPARE(t.f.prompter.titles(), (QStringList{"Caselore", Attention}));
    // The new entry stands at the end of the list, not sorted in among the others.
    QCOMPARE(listTexts(t.window->problemTypeList()).last(), QStringLiteral("Scanner"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM [Problem Types] WHERE keyword = 'Scanner'")),
             QStringLiteral("1"));

    // No changes nothing.
    t.f.prompter.answerInput(QStringLiteral("Fax"));
    t.f.prompter.answer(Prompter::Answer::No);
    QTest::keyClick(t.window->problemTypeList(), Qt::Key_Insert);
    // Six types at the start plus Scanner; Fax was typed but declined.
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM [Problem Types]")), QStringLiteral("7"));

    t.f.prompter.answerInput(QStringLiteral("laser"));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->keywords()->setFocus();
    QTest::keyClick(t.window->keywords(), Qt::Key_Insert);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Add laser to keywords"));
    // Added from this window, a keyword is stored as shared and has no related word.
    QCOMPARE(t.keywordRows().last(), QStringLiteral("laser/-"));
    QCOMPARE(listTexts(t.window->keywords()).last(), QStringLiteral("laser"));

    // The first row is Hardware, as the list at the top of this test shows, and Del acts on the
    // current row.
    t.window->problemTypeList()->setCurrentRow(0);
    t.window->problemTypeList()->setFocus();
    t.f.prompter.answer(Prompter::Answer::Yes);
    QTest::keyClick(t.window->problemTypeList(), Qt::Key_Delete);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Delete Hardware"));
    QVERIFY(!listTexts(t.window->problemTypeList()).contains(QStringLiteral("Hardware")));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM [Problem Types] WHERE keyword = 'Hardware'")),
             QStringLiteral("0"));
}

void DefaultsTest::deletingAKeywordThatOccursTwiceDeletesTheFirst()
{
    Fixture t;
    // The same word twice, told apart by its related word, so the test can see which record went.
    // The different spelling of the owner checks that both count as shared.
    t.db().execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                  "('twice', 'first', 'GENERAL'), ('twice', 'second', 'General')"));
    t.db().execute(QStringLiteral("INSERT INTO [Problem Types] (keyword) VALUES ('Dup'), ('Dup')"));
    t.load();
    QListWidget *list = t.window->keywords();
    // indexOf finds the first of the two rows.
    const int at = listTexts(list).indexOf(QStringLiteral("twice"));
    QVERIFY(at >= 0);
    list->setCurrentRow(at);
    list->setFocus();
    t.f.prompter.answer(Prompter::Answer::Yes);
    QTest::keyClick(list, Qt::Key_Delete);
    // One key press removes one row and one record. Deleting by the word alone would have taken
    // both.
    QCOMPARE(listTexts(list).count(QStringLiteral("twice")), 1);
    QVERIFY(!t.keywordRows().contains(QStringLiteral("twice/first")));
    QVERIFY(t.keywordRows().contains(QStringLiteral("twice/second")));

    DefaultsRules rules(t.db());
    // remove returns true when it deleted a record and false when the word is not there, as the
    // last check of this test shows.
    QVERIFY(rules.remove(SharedList::ProblemTypes, QStringLiteral("Dup")));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM [Problem Types] WHERE keyword = 'Dup'")), QStringLiteral("1"));
    QVERIFY(!rules.remove(SharedList::ProblemTypes, QStringLiteral("None such")));
}

void DefaultsTest::allIsNoKeyword()
{
    Fixture t;
    t.load();
    const QStringList before = t.keywordRows();
    for (const QString &word : {QStringLiteral("all"), QStringLiteral("ALL")}) {
        // Forgets the previous round, so the count of two below holds for each word by itself.
        t.f.prompter.clear();
        t.f.prompter.answerInput(word);
        t.window->keywords()->setFocus();
        QTest::keyClick(t.window->keywords(), Qt::Key_Insert);
        QCOMPARE(t.f.prompter.shown.size(), 2); // the input box and why not; no question
        QVERIFY(t.f.prompter.lastText().startsWith(word + QStringLiteral(" CANNOT BE ADDED")));
    }
    // Neither spelling reached the table.
    QCOMPARE(t.keywordRows(), before);
    // As a problem type it is a word like any other.
    QVERIFY(!DefaultsRules::refusal(SharedList::ProblemTypes, QStringLiteral("All")));
}

void DefaultsTest::refusedListWriteChangesNothing()
{
    Fixture t;
    t.load();
    const QStringList shown = listTexts(t.window->problemTypeList());
    // In force until lift is called, so it covers both the adding and the deleting.
    RefusedWrites refused(t.db(), QStringLiteral("Problem Types"));
    t.f.prompter.answerInput(QStringLiteral("Scanner"));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.window->problemTypeList()->setFocus();
    QTest::keyClick(t.window->problemTypeList(), Qt::Key_Insert);
    // The question was answered Yes, so the write was tried, and its failure is reported with the
    // word it concerned.
    QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("Scanner COULD NOT BE ADDED")));
    t.f.prompter.answer(Prompter::Answer::Yes);
    // The failed insertion left the current row on Hardware, which is why the message names it.
    QTest::keyClick(t.window->problemTypeList(), Qt::Key_Delete);
    QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("Hardware COULD NOT BE DELETED")));
    // The list may change only after the database has. Otherwise it would now show Scanner or lack
    // Hardware.
    QCOMPARE(listTexts(t.window->problemTypeList()), shown);
    refused.lift();
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM [Problem Types]")), QStringLiteral("6"));
}

void DefaultsTest::historyBoxUsableOnlyWithStartupMaintenance()
{
    Fixture t;
    // Maintenance off with a number stored: the box must show 120 though it cannot be edited.
    t.db().execute(QStringLiteral("UPDATE PreLogOptions SET RunOptimization = 0, KeepLogHistory = 120"));
    t.loadMore();
    QCOMPARE(t.more->windowTitle(), QStringLiteral("Manage System Defaults"));
    QVERIFY(!t.more->runOptimization()->isChecked());
    QVERIFY(!t.more->keepLogHistory()->isEnabled());
    QCOMPARE(t.more->keepLogHistory()->text(), QStringLiteral("120"));
    QVERIFY(t.more->saveOldClient()->isChecked());
    QCOMPARE(t.more->openIncidents()->text(), QStringLiteral("30"));

    // The box is clicked three times in all: on, off and on again. It ends ticked, so 1 is stored,
    // and the 90 typed in between must outlast the time it was off.
    QTest::mouseClick(t.more->runOptimization(), Qt::LeftButton);
    QVERIFY(t.more->keepLogHistory()->isEnabled());
    t.typeInto(t.more->keepLogHistory(), QStringLiteral("90"));
    QTest::mouseClick(t.more->runOptimization(), Qt::LeftButton); // cleared again: value kept
    QVERIFY(!t.more->keepLogHistory()->isEnabled());
    QCOMPARE(t.more->keepLogHistory()->text(), QStringLiteral("90"));
    QTest::mouseClick(t.more->runOptimization(), Qt::LeftButton);
    // The x is not taken, which leaves 14.
    t.typeInto(t.more->openIncidents(), QStringLiteral("14x"));
    // It was ticked at the start, so one click stores 0.
    QTest::mouseClick(t.more->saveOldClient(), Qt::LeftButton);
    t.more->exitAction()->trigger();
    QVERIFY(!t.more->isVisible());
    QCOMPARE(t.stored(QStringLiteral("SELECT RunOptimization FROM PreLogOptions")), QStringLiteral("1"));
    QCOMPARE(t.stored(QStringLiteral("SELECT KeepLogHistory FROM PreLogOptions")), QStringLiteral("90"));
    // The column is spelled OpenIncedents in the database, and queries must use that spelling.
    QCOMPARE(t.stored(QStringLiteral("SELECT OpenIncedents FROM PreLogOptions")), QStringLiteral("14"));
    QCOMPARE(t.stored(QStringLiteral("SELECT SaveOldClient FROM PreLogOptions")), QStringLiteral("0"));
}

void DefaultsTest::systemDefaultsRefusedWriteKeepsTheWindowOpen()
{
    Fixture t;
    t.loadMore();
    t.typeInto(t.more->openIncidents(), QStringLiteral("7"));
    RefusedWrites refused(t.db(), QStringLiteral("PreLogOptions"));
    // No answer is queued, so the question counts as declined and the typed 7 stays in the open
    // window.
    t.more->exitAction()->trigger(); // answered No
    QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("THE SETTINGS COULD NOT BE STORED")));
    QVERIFY(t.more->isVisible());
    QCOMPARE(t.more->openIncidents()->text(), QStringLiteral("7"));
    // Yes closes without storing.
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.more->exitAction()->trigger();
    QVERIFY(!t.more->isVisible());
    refused.lift();
    // The record still holds the 30 it started with: Yes gave up the 7 instead of trying to store
    // it again.
    QCOMPARE(t.stored(QStringLiteral("SELECT OpenIncedents FROM PreLogOptions")), QStringLiteral("30"));
}

void DefaultsTest::moreMenuOpensLoadSettings()
{
    Fixture t;
    t.load();
    bool seen = false;
    // Set up before the menu entry is triggered, because the modal window blocks that call until
    // it is closed, and the handler is what closes it. A failing QVERIFY in here leaves the
    // handler only, not the test.
    whenModal<MoreDefaults>([&](MoreDefaults *more) {
        seen = true;
        QVERIFY(more->isModal());
        QTest::mouseClick(more->runOptimization(), Qt::LeftButton);
        more->exitAction()->trigger();
    });
    t.window->moreAction(0)->trigger();
    // Without this the test could pass although no window ever opened and the handler never ran.
    QVERIFY(seen);
    QCOMPARE(t.stored(QStringLiteral("SELECT RunOptimization FROM PreLogOptions")), QStringLiteral("1"));
    // Closing the inner window must not close the one it was opened from.
    QVERIFY(t.window->isVisible());
}

void DefaultsTest::openedFromSetupOnlyAtLevelNine_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("opens");
    // Level 7 is high but still not enough; only 9 opens the window.
    QTest::newRow("level 7") << "mgarcia" << false;
    QTest::newRow("level 9") << "manager" << true;
}

void DefaultsTest::openedFromSetupOnlyAtLevelNine()
{
    QFETCH(QString, login);
    QFETCH(bool, opens);
    Fixture t;
    // Takes the place of the SA login made by the fixture, and must come before Setup is built on
    // the session.
    t.f.login(login);
    registerAdminWindows(*t.f.session);
    QPointer<Setup> setup = new Setup(*t.f.session);
    setup->load();
    activate(setup);
    QCOMPARE(setup->adminAction(2)->isEnabled(), opens);
    bool seen = false;
    // The handler is set only where a window is expected; it closes that window so that trigger
    // can return.
    if (opens)
        whenModal<ManageDefaults>([&](ManageDefaults *window) {
            seen = true;
            window->exitAction()->trigger();
        });
    // Triggered in both rows: with level 7 the entry must open nothing, and must not show a
    // message either.
    setup->adminAction(2)->trigger();
    QCOMPARE(seen, opens);
    QVERIFY(t.f.prompter.shown.isEmpty());
    // The fixture knows only its own two windows, so Setup is deleted here. If it is already gone
    // the pointer is null and the deletion does nothing.
    delete setup.data();
}

void DefaultsTest::f1OpensTheHelpPages()
{
    Fixture t;
    t.load();
    // F1 is pressed in a box, not in the window itself, so the key must find its way from the
    // focused field to the help.
    t.window->levelBox(0)->setFocus();
    QTest::keyClick(t.window->levelBox(0), Qt::Key_F1);
    QTRY_COMPARE(HelpWindow::instance()->currentPage(), QStringLiteral("defaults.html"));
    // The system defaults window has no page of its own and shares this one.
    QCOMPARE(HelpWindow::instance()->pageFor(QStringLiteral("MoreDefaults")), QStringLiteral("defaults.html"));
    // The help window is one shared instance and would otherwise stay on screen during later
    // tests.
    HelpWindow::instance()->hide();
}

QTEST_MAIN(DefaultsTest)
#include "tst_defaults.moc"
