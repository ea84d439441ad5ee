// The personal settings window driven as a user drives it: clicked boxes, a typed
// pause, Ins and Del in the keyword list with the scripted prompter answering, the
// menu items; opened from the setup menus of the three main windows.

#include "app/help_window.h"
#include "app/setup.h"
#include "data/workdir.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "incidents/client_setup.h"
#include "incidents/incident_windows.h"
#include "incidents/log_window.h"
#include "knowledge/tree.h"
#include "widget_checks.h"
#include "modal.h"
#include "viewer_fixture.h"
#include "widgets/panel3d.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// The keyword questions, the notices for unavailable windows and the refusal without a login all
// carry this title; a failed write is told apart by the title "UNKNOWN ERROR!".
const QString Attention = QStringLiteral("ATTENTION!");


// The viewer's data (jsmith, level 5, pause 250, start-up "Viewer", case off ticked;
// keyword "printer" general and his own), with the personal settings and the
// category setup registered, and the Setup window over it.
struct SetupFixture {
    // The prepare callback runs while the viewer fixture is being built, so its database changes
    // are in place before open() creates the Setup window. It is kept by value in the inner
    // lambda.
    explicit SetupFixture(const std::function<void(SessionFixture &)> &prepare = {},
                          const QString &login = QStringLiteral("jsmith"))
        : v(login, 250, [prepare](SessionFixture &f) {
              if (prepare) {
                  prepare(f);
                  // The user is logged in a second time because prepare may have changed his level
                  // or his Features row, and CurrentLevel and CurrentFeatures must reflect that.
                  f.login(f.session->CurrentLogin.isEmpty() ? QStringLiteral("nobody") : f.session->CurrentLogin);
              }
              registerIncidentWindows(*f.session);
              registerSetupWindow(*f.session);
          })
    {
    }
    // The body runs before v is destroyed, so the windows built on the session are deleted while
    // that session still exists.
    ~SetupFixture()
    {
        // This is null when the test never called open(). Like a window that has already been
        // deleted, it is then skipped by the check in the loop.
        others << window.data();
        for (QWidget *w : others)
            if (w) {
                w->hide();
                delete w;
            }
    }
    Session &s() { return v.session(); }
    ScriptedPrompter &prompter() { return v.f.prompter; }
    Database &db() { return *s().MainDatabase; }
    // Reads the value from the database and not from CurrentFeatures, so a test can tell a saved
    // setting from one that is merely in effect. The column name is pasted into the statement,
    // since only values can be bound, so pass a plain column name.
    QVariant stored(const QString &field)
    {
        return db().scalar(QStringLiteral("SELECT %1 FROM Features WHERE Login = 'jsmith'").arg(field));
    }
    // Gives one "keyword/related" string per row in the order of insertion, with "-" for a missing
    // related keyword: the fixture's own row reads "printer/toner", a newly added word "modem/-".
    QStringList personalRows()
    {
        QStringList rows;
        for (const auto &row : db().query(QStringLiteral("SELECT keyword, coalesce(RelatedKeyWord, '-') FROM search "
                                                         "WHERE auth_name = 'jsmith' ORDER BY rowid")))
            rows << row[0].toString() + QLatin1Char('/') + row[1].toString();
        return rows;
    }
    // Shows the window directly and not modally, so a test can go on driving it after this
    // returns. Call it once per fixture: the destructor deletes only the window that the pointer
    // holds last.
    void open()
    {
        window = new Setup(s());
        window->load();
        activate(window);
    }
    // The Problem Viewer, or a Logic Tree or Logging System loaded beside it, with its
    // setup menu item; the fixture deletes the other windows.
    QMainWindow *openMain(const QString &from, QAction **setupItem)
    {
        if (from == QLatin1String("Tree")) {
            auto *tree = new Tree(s());
            tree->load();
            others << tree;
            *setupItem = tree->setupAction();
            return tree;
        }
        if (from == QLatin1String("Log")) {
            auto *log = new Log(s());
            // Listed before load(), so the window is deleted by the fixture even when load() fails
            // and the caller gets null.
            others << log;
            *setupItem = log->setupAction();
            return log->load() ? log : nullptr;
        }
        *setupItem = v.viewer().setupAction();
        // The viewer belongs to v and is therefore not put into others, which would delete it a
        // second time.
        return &v.viewer();
    }
    void click(QWidget *control) { QTest::mouseClick(control, Qt::LeftButton); }
    // Replaces the whole pause text. An empty text sends no keys at all, so the old text then
    // stays, selected.
    void typePause(const QString &text)
    {
        click(window->pause());
        // The typed keys must find the old text selected. Otherwise "900" would be inserted into
        // "250" and not replace it.
        QTRY_COMPARE(window->pause()->selectedText(), window->pause()->text());
        QTest::keyClicks(window->pause(), text);
    }
    void key(QWidget *control, Qt::Key key)
    {
        control->setFocus();
        QTest::keyClick(control, key);
    }

    ViewerFixture v;
    // Tests ask for isVisible() and result() after the window has closed, so closing must not
    // delete it. The guarded pointer would turn null if it did.
    QPointer<Setup> window;
    QList<QPointer<QWidget>> others;
};

} // namespace

// Each test builds its own fixture, so no change carries over to the next one. Most checks weigh
// three places against each other: what the window shows, the session's CurrentFeatures, which
// clicks change at once, and the Features row, which changes only on Exit.
class SetupTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global test data: Qt Test runs each test function once per global row,
    // multiplied by the rows of its own data function.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    // This runs before every test function and data row, so the engine is chosen before the
    // fixture opens its database.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void showsTheSettings();
    void continuedCaptionsReadAsOneLine();
    void levelZeroUserSeesHigherSettingsDisabled();
    void clicksChangeTheSettingsAtOnce();
    void closeBoxDoesNotSave();
    void exitCreatesTheMissingRow();
    void exitWritesThePause_data();
    void exitWritesThePause();
    void failedSaveKeepsTheWindowOpen_data();
    void failedSaveKeepsTheWindowOpen();
    void keywordNotAdded_data();
    void keywordNotAdded();
    void addedKeywordReachesBothLists();
    void keywordTheDatabaseRefusesIsReported();
    void keywordListedOnceGoesWithAllItsRows();
    void deletingTheLastKeywordEmptiesTheViewerList();
    void clientSetupOpensModallyFromTheAdministrativeMenu();
    void windowsNotBuiltYetSaySo();
    void opensModallyFromEachMainWindow_data();
    void opensModallyFromEachMainWindow();
    void refusedWithoutLogin_data();
    void refusedWithoutLogin();
    void f1OpensItsHelpPage();
};

void SetupTest::continuedCaptionsReadAsOneLine()
{
    SetupFixture t;
    t.open();
    Setup *w = t.window;
    // The blank is measured in the window's own font, so the allowed gap follows the font of the
    // machine running the test.
    const int blank = w->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // A check box's caption and the label that continues it are one blank apart, on
    // one line.
    for (const auto &[box, label] : {std::pair{w->problemTypes(), w->borders(6)}, std::pair{w->pictures(), w->borders(2)}}) {
        // The inset is added because the caption starts inside the label's frame. Both ends are
        // converted to window coordinates, which makes them comparable whatever their parents are.
        const int labelText = label->mapTo(w, QPoint(label->textInset(), 0)).x();
        const int gap = labelText - checkBoxTextEnd(box, w);
        // Anything from half a blank to a blank and two pixels passes; with a blank of 4 pixels
        // that is a gap of 2 to 6.
        QVERIFY2(gap >= blank / 2 && gap <= blank + 2, qPrintable(QStringLiteral("%1: gap %2, blank %3").arg(label->caption()).arg(gap).arg(blank)));
        // The centres are compared and not the top edges, since a box and a label may differ in
        // height; two pixels of difference are let through.
        QVERIFY(qAbs(label->mapTo(w, label->rect().center()).y() - box->mapTo(w, box->rect().center()).y()) <= 2);
    }
    // The pause's caption starts where the check boxes of its group do.
    QCOMPARE(w->borders(4)->mapTo(w, QPoint(w->borders(4)->textInset(), 0)).x(), w->fuzzy()->mapTo(w, QPoint(0, 0)).x());
}

void SetupTest::showsTheSettings()
{
    SetupFixture t([](SessionFixture &f) {
        // The second personal keyword shows that the list keeps the order of insertion: "fuser"
        // comes after "printer" and is not sorted before it.
        f.session->MainDatabase->execute(QStringLiteral("INSERT INTO search (keyword, auth_name) VALUES ('fuser', 'jsmith')"));
    });
    t.open();
    Setup *w = t.window;
    // The title carries the user's full name and not his login, after two blanks.
    QCOMPARE(w->windowTitle(), QStringLiteral("Setup  (John Smith)"));
    QVERIFY(w->caseOff()->isChecked());
    QVERIFY(!w->fuzzy()->isChecked());
    QVERIFY(!w->pictures()->isChecked());
    QCOMPARE(w->pause()->text(), QStringLiteral("250"));
    QCOMPARE(w->startupScreen()->currentText(), QStringLiteral("Viewer"));
    // The order matters to other tests too: from "Viewer" the Down key must reach "Tree" and the
    // Up key "Log".
    QCOMPARE(comboTexts(w->startupScreen()), QStringList({"Log", "Viewer", "Tree", "Email", "Inventory"}));
    QCOMPARE(listTexts(w->listbox()), QStringList({"printer", "fuser"}));
    QCOMPARE(w->borders(2)->caption(), QStringLiteral("for each client"));
    QCOMPARE(w->borders(4)->caption(), QStringLiteral("Pause Interval for Searches"));
    QCOMPARE(w->borders(6)->caption(), QStringLiteral("Types."));
    // The numbered labels are found by object name as well as through borders(), and both ways
    // must lead to the same object.
    QCOMPARE(w->findChild<Panel3D *>(QStringLiteral("Borders_4")), w->borders(4));
    // The object names are matched letter by letter, including "begining", which is spelled
    // differently from its accessor beginning().
    for (const char *name : {"Escalation", "StartupScreen", "Problem_Types", "Fuzzy", "s_required", "p_required",
                             "Pause", "Pict", "Case1", "begining", "Listbox"})
        QVERIFY2(w->findChild<QWidget *>(QString::fromLatin1(name)), name);
    // Level 5 opens the category setup (level 5) only.
    QVERIFY(w->adminAction(0)->isEnabled());
    // The index follows the order of the administrative menu: 0 is the category setup, 1 the
    // employee setup and 2 the default settings.
    QVERIFY(!w->adminAction(1)->isEnabled());
    QVERIFY(!w->adminAction(2)->isEnabled());
    for (QCheckBox *box : w->findChildren<QCheckBox *>())
        QVERIFY2(box->isEnabled(), qPrintable(box->objectName()));
}

// A setting is open when the user's level reaches the level stored for it. With the user at 0, a
// stored level of 1 or more closes a control and a stored 0 leaves it open.
void SetupTest::levelZeroUserSeesHigherSettingsDisabled()
{
    SetupFixture t([](SessionFixture &f) {
        Database &db = *f.session->MainDatabase;
        db.execute(QStringLiteral("UPDATE Employees SET Level = 0 WHERE Login = 'jsmith'"));
        // A stored 1 makes the closed box meaningful: it must still show as ticked, and Exit must
        // not reset it.
        db.execute(QStringLiteral("UPDATE Features SET Pictures = 1 WHERE Login = 'jsmith'"));
        db.execute(QStringLiteral("UPDATE level SET Pictures = 1, Pause_interval = 2, LProb_Types = 1, "
                                  "StartupScreen = 1, Search_View = 3, Solution_Req = 1, Escalation = 0, DoFuzzy = 0, "
                                  "Search_Case = 0, Problem_Req = 0, Category = 1, Employee = 1"));
    });
    // Confirms that the fixture's second login picked up the changed Employees record, without
    // which the checks below would test level 5.
    QCOMPARE(t.s().CurrentLevel, 0);
    t.open();
    Setup *w = t.window;
    // The labels that caption a closed control are closed along with it, so borders 2, 4 and 6 go
    // with the pictures, the pause and the problem types.
    const QList<QWidget *> disabled = {w->pictures(),     w->borders(2),         w->pause(),
                                       w->borders(4),     w->problemTypes(),     w->borders(6),
                                       w->startupScreen(), w->beginning(),       w->solutionRequired()};
    for (QWidget *control : disabled)
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    for (QWidget *control : {static_cast<QWidget *>(w->escalation()), static_cast<QWidget *>(w->fuzzy()),
                             static_cast<QWidget *>(w->caseOff()), static_cast<QWidget *>(w->problemRequired())})
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!w->adminAction(i)->isEnabled());
    // The disabled list shows the current window without offering the others.
    QCOMPARE(w->startupScreen()->count(), 0);
    // The current value moves to the placeholder because the list itself is empty and has no item
    // to select.
    QCOMPARE(w->startupScreen()->placeholderText(), QStringLiteral("Viewer"));
    QCOMPARE(w->pause()->text(), QStringLiteral("250"));

    QVERIFY(w->pictures()->isChecked());

    // Exit writes what he may change and leaves the rest as stored.
    t.click(w->fuzzy());
    // The Exit item is the way out that saves; closeBoxDoesNotSave covers the other one.
    w->exitAction()->trigger();
    QVERIFY(!w->isVisible());
    QCOMPARE(t.stored(QStringLiteral("DoFuzzy")).toInt(), 1);
    QCOMPARE(t.stored(QStringLiteral("Pictures")).toInt(), 1);
    // The combo box is empty here, so writing its current text would have wiped the stored
    // start-up window.
    QCOMPARE(t.stored(QStringLiteral("StartupScreen")).toString(), QStringLiteral("Viewer"));
}

void SetupTest::clicksChangeTheSettingsAtOnce()
{
    SetupFixture t;
    t.open();
    Setup *w = t.window;
    // This is a reference to the live settings, so the pointers in the table below see each click
    // as it takes effect.
    Features &f = t.s().CurrentFeatures;
    // Pairs each box with the field it drives. Two names do not match: caseOff() stands for
    // Search_Case and beginning() for Search_View.
    const std::pair<QCheckBox *, int *> boxes[] = {
        {w->escalation(), &f.Escalation},     {w->problemTypes(), &f.LProb_Types},
        {w->fuzzy(), &f.DoFuzzy},             {w->solutionRequired(), &f.Solution_Req},
        {w->problemRequired(), &f.Problem_Req}, {w->pictures(), &f.Pictures},
        {w->caseOff(), &f.Search_Case},       {w->beginning(), &f.Search_View},
    };
    for (const auto &[box, setting] : boxes) {
        const int before = *setting;
        t.click(box);
        // Each box is tried from its own starting value. Case off starts at 1, so it goes 1, 0, 1,
        // while fuzzy goes 0, 1, 0; both directions are covered this way.
        QCOMPARE(*setting, before ? 0 : 1);
        QCOMPARE(box->isChecked(), *setting == 1);
        t.click(box);
        QCOMPARE(*setting, before);
    }
    // The loop put each setting back, so this click leaves a lasting change that the following
    // steps must not disturb.
    t.click(w->fuzzy());
    QCOMPARE(f.DoFuzzy, 1);
    // The key goes to the closed combo box, where Down selects the next entry at once, here "Tree"
    // after "Viewer".
    t.key(w->startupScreen(), Qt::Key_Down);
    QCOMPARE(w->startupScreen()->currentText(), QStringLiteral("Tree"));
    QCOMPARE(f.StartupScreen, QStringLiteral("Tree"));
    // The pause takes effect only when saved.
    t.typePause(QStringLiteral("900"));
    QCOMPARE(f.Pause_interval, 250);
}

void SetupTest::closeBoxDoesNotSave()
{
    SetupFixture t;
    t.open();
    t.click(t.window->fuzzy());
    // Up from "Viewer" selects "Log", a value that differs from the stored one and so would show
    // up if closing wrote the row.
    t.key(t.window->startupScreen(), Qt::Key_Up);
    t.typePause(QStringLiteral("900"));
    t.window->close();
    QVERIFY(!t.window->isVisible());
    // The row must hold the old values for all three kinds of control: a box, the list and the
    // typed text.
    QCOMPARE(t.stored(QStringLiteral("DoFuzzy")).toInt(), 0);
    QCOMPARE(t.stored(QStringLiteral("StartupScreen")).toString(), QStringLiteral("Viewer"));
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), 250);
    // What was clicked stays in effect until the program ends.
    QCOMPARE(t.s().CurrentFeatures.DoFuzzy, 1);
    QCOMPARE(t.s().CurrentFeatures.StartupScreen, QStringLiteral("Log"));
    // The typed 900 is lost altogether, because the text becomes a setting only through a
    // successful save.
    QCOMPARE(t.s().CurrentFeatures.Pause_interval, 250);
}

void SetupTest::exitCreatesTheMissingRow()
{
    SetupFixture t([](SessionFixture &f) {
        // With the row gone before the second login, the user runs with default settings, which
        // the next check recognises by the start-up window "Log".
        f.session->MainDatabase->execute(QStringLiteral("DELETE FROM Features WHERE Login = 'jsmith'"));
    });
    QCOMPARE(t.s().CurrentFeatures.StartupScreen, QStringLiteral("Log"));
    t.open();
    QCOMPARE(t.window->startupScreen()->currentText(), QStringLiteral("Log"));
    t.click(t.window->pictures());
    t.window->exitAction()->trigger();
    QVERIFY(!t.window->isVisible());
    // A saved Exit ends the dialog as accepted, so the result is checked as well as the window
    // being hidden.
    QCOMPARE(t.window->result(), int(QDialog::Accepted));
    // The new row must hold the complete settings and not only the clicked one: Pictures is 1 from
    // the click, the pause 250, the window "Log" and Search_Case 0 come from what he ran with.
    const auto rows = t.db().query(QStringLiteral("SELECT Login, Pictures, Pause_interval, StartupScreen, Search_Case "
                                                  "FROM Features WHERE Login = 'jsmith'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("jsmith"));
    QCOMPARE(rows[0][1].toInt(), 1);
    QCOMPARE(rows[0][2].toInt(), 250);
    QCOMPARE(rows[0][3].toString(), QStringLiteral("Log"));
    QCOMPARE(rows[0][4].toInt(), 0);
}

void SetupTest::exitWritesThePause_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("pause");
    QTest::newRow("0 becomes 1") << "0" << 1;
    QTest::newRow("300") << "300" << 300;
    // A text that is no number neither blocks Exit nor changes anything: the window closes and the
    // earlier pause of 250 stays.
    QTest::newRow("not a number") << "abc" << 250;
    QTest::newRow("empty") << "" << 250;
}

void SetupTest::exitWritesThePause()
{
    QFETCH(QString, typed);
    QFETCH(int, pause);
    SetupFixture t;
    t.open();
    t.typePause(typed);
    // An empty string types nothing, but typePause() has left the old text selected, so one Del
    // clears the field.
    if (typed.isEmpty())
        QTest::keyClick(t.window->pause(), Qt::Key_Delete);
    // The field takes letters as typed; it is the save that sorts out what counts as a number.
    QCOMPARE(t.window->pause()->text(), typed);
    t.window->exitAction()->trigger();
    QVERIFY(!t.window->isVisible());
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), pause);
    QCOMPARE(t.s().CurrentFeatures.Pause_interval, pause);
}

void SetupTest::failedSaveKeepsTheWindowOpen_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("another workstation writing") << true;
    QTest::newRow("row changed meanwhile") << false;
}

// A failed Exit must leave the window open with the user's input intact and must write nothing, so
// that a second Exit can finish the job.
void SetupTest::failedSaveKeepsTheWindowOpen()
{
    QFETCH(bool, locked);
    SetupFixture t;
    {
        // The block ends the life of the QSettings object, which writes the file before the window
        // is opened. The short wait keeps the locked case from holding up the test.
        QSettings ini(workdir::iniFile(t.s().workDir()), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Engine/BusyTimeout"), 200);
    }
    t.open();
    // A second connection to the same database plays the other workstation.
    auto other = t.v.f.dir.open();
    if (locked) {
        // The transaction is left open on purpose. It touches Clients and not Features, so the
        // save fails because another connection is writing and not because its own row changed.
        other->begin();
        other->execute(QStringLiteral("UPDATE Clients SET Picture = NULL"));
    } else {
        // Without begin() this takes effect at once. It has to come after open(), because the save
        // compares the row with what was there when the window read it.
        other->execute(QStringLiteral("UPDATE Features SET Escalation = 1 WHERE Login = 'jsmith'"));
    }
    t.click(t.window->fuzzy());
    t.typePause(QStringLiteral("400"));
    t.window->exitAction()->trigger();

    QCOMPARE(t.prompter().lastTitle(), QStringLiteral("UNKNOWN ERROR!"));
    // The message names the handler in which the error was caught, which tells this failure from
    // one reported elsewhere.
    QVERIFY2(t.prompter().lastText().contains(QStringLiteral("Called From : Setup_Menu_Exit_Click")),
             qPrintable(t.prompter().lastText()));
    // Only the changed row has a fixed number here; the number for a locked database is left open.
    if (!locked)
        QVERIFY(t.prompter().lastText().startsWith(QStringLiteral("Error ( 3197) ")));
    QVERIFY(t.window->isVisible());
    QVERIFY(t.window->fuzzy()->isChecked());
    QCOMPARE(t.window->pause()->text(), QStringLiteral("400"));
    // The pause in effect must not run ahead of the database: it moves to 400 only with the save
    // that succeeds below.
    QCOMPARE(t.s().CurrentFeatures.Pause_interval, 250);
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), 250);
    QCOMPARE(t.stored(QStringLiteral("DoFuzzy")).toInt(), 0);

    // The lock has to go before the second try. In the other case nothing needs undoing, since the
    // first refusal has made the change known.
    if (locked)
        other->rollback();
    t.prompter().clear();
    t.window->exitAction()->trigger();
    // The retry must be silent, which is why the earlier message was cleared first.
    QVERIFY(t.prompter().shown.isEmpty());
    QVERIFY(!t.window->isVisible());
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), 400);
    QCOMPARE(t.stored(QStringLiteral("DoFuzzy")).toInt(), 1);
    QCOMPARE(t.s().CurrentFeatures.Pause_interval, 400);
}

void SetupTest::keywordNotAdded_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("asked"); // the Yes/No question comes, answered No
    QTest::newRow("all") << "all" << false;
    QTest::newRow("ALL") << "ALL" << false;
    // The capital letter checks that an existing keyword is recognised whatever its case.
    QTest::newRow("general") << "Printer" << false;
    QTest::newRow("personal") << "fuser" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("answered No") << "scanner" << true;
}

void SetupTest::keywordNotAdded()
{
    QFETCH(QString, word);
    QFETCH(bool, asked);
    SetupFixture t([](SessionFixture &f) {
        f.session->MainDatabase->execute(QStringLiteral("INSERT INTO search (keyword, auth_name) VALUES ('fuser', 'jsmith')"));
    });
    t.open();
    // The three places a new keyword would show up are noted beforehand: the window's list, the
    // viewer's search list and the table.
    const QStringList listed = listTexts(t.window->listbox());
    const QStringList viewerList = comboTexts(t.v.viewer().searchListings());
    const QStringList rows = t.personalRows();
    t.prompter().answerInput(word);
    // The No is prepared for each row but used only where the question comes, so a question asked
    // by mistake shows in the count of prompts and not as a new row.
    t.prompter().answer(Prompter::Answer::No);
    t.key(t.window->listbox(), Qt::Key_Insert);

    QCOMPARE(t.prompter().shown.first().text, QStringLiteral("Please enter new personal keyword"));
    if (asked) {
        // The input box counts as a prompt too: entry 0 is the box asking for the word, entry 1
        // the question.
        QCOMPARE(t.prompter().texts().size(), 2);
        QCOMPARE(t.prompter().shown[1].text, QStringLiteral("Add scanner to personal keywords"));
        QCOMPARE(t.prompter().shown[1].buttons, Prompter::Buttons::YesNo);
        QCOMPARE(t.prompter().shown[1].title, Attention);
    } else {
        // A word that cannot be added is dropped without any message, so only the input box has
        // been shown.
        QCOMPARE(t.prompter().texts().size(), 1);
    }
    QCOMPARE(listTexts(t.window->listbox()), listed);
    QCOMPARE(comboTexts(t.v.viewer().searchListings()), viewerList);
    QCOMPARE(t.personalRows(), rows);
}

void SetupTest::addedKeywordReachesBothLists()
{
    SetupFixture t;
    t.open();
    QVERIFY(!comboTexts(t.v.viewer().searchListings()).contains(QStringLiteral("modem")));
    // A half-typed search stands in the viewer so that the reading of its list after the new
    // keyword can be seen to keep that text.
    t.v.viewer().searchListings()->setEditText(QStringLiteral("laser"));
    // "modem" is another user's keyword, not his.
    t.prompter().answerInput(QStringLiteral("modem"));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(t.window->listbox(), Qt::Key_Insert);
    QCOMPARE(t.prompter().lastText(), QStringLiteral("Add modem to personal keywords"));
    QCOMPARE(listTexts(t.window->listbox()), QStringList({"printer", "modem"}));
    QCOMPARE(t.personalRows(), QStringList({"printer/toner", "modem/-"}));
    // The viewer lists "ALL" first and then each word once, with "modem" before "printer" although
    // it was added later.
    QCOMPARE(comboTexts(t.v.viewer().searchListings()), QStringList({"ALL", "modem", "printer"}));
    QCOMPARE(t.v.viewer().searchListings()->currentText(), QStringLiteral("laser"));

    // Added once, the same word (in any case) is not offered again.
    t.prompter().clear();
    t.prompter().answerInput(QStringLiteral("MODEM"));
    t.key(t.window->listbox(), Qt::Key_Insert);
    // Just the input box came up and no question, since "MODEM" matches the "modem" added above.
    QCOMPARE(t.prompter().texts().size(), 1);
}

void SetupTest::keywordTheDatabaseRefusesIsReported()
{
    SetupFixture t;
    t.open();
    const QStringList viewerList = comboTexts(t.v.viewer().searchListings());
    // The input box takes no more than the keyword field holds.
    t.prompter().answerInput(QString(51, QLatin1Char('k')));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(t.window->listbox(), Qt::Key_Insert);
    // The limit is handed to the input box, so the 51 letters come back as 50 and the database
    // never sees a word that is too long.
    QCOMPARE(t.prompter().inputLimits.last(), 50);
    QCOMPARE(t.prompter().lastText(), QStringLiteral("Add ") + QString(50, QLatin1Char('k')) + QStringLiteral(" to personal keywords"));
    QCOMPARE(t.personalRows(), QStringList({"printer/toner", QString(50, QLatin1Char('k')) + QStringLiteral("/-")}));

    // A write the database refuses is reported, and nothing changes.
    {
        // Writes to the search table are refused for as long as this object lives; the end of the
        // block lets them through again.
        RefusedWrites refused(t.db(), QStringLiteral("search"));
        t.prompter().answerInput(QStringLiteral("modem"));
        t.prompter().answer(Prompter::Answer::Yes);
        t.key(t.window->listbox(), Qt::Key_Insert);
        QCOMPARE(t.prompter().lastTitle(), QStringLiteral("UNKNOWN ERROR!"));
        QVERIFY2(t.prompter().lastText().contains(QStringLiteral("Called From : Setup_Listbox_KeyDown")),
                 qPrintable(t.prompter().lastText()));
        // The refused word must not be left in the list, which would then show a keyword that has
        // no row.
        QCOMPARE(listTexts(t.window->listbox()), QStringList({"printer", QString(50, QLatin1Char('k'))}));
        QCOMPARE(t.personalRows().size(), 2);
    }
    // One entry more than at the start: the long word was added, the refused "modem" was not.
    QCOMPARE(comboTexts(t.v.viewer().searchListings()).size(), viewerList.size() + 1);

    // The keyword set still works for the next word.
    t.prompter().answerInput(QStringLiteral("fax"));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(t.window->listbox(), Qt::Key_Insert);
    QCOMPARE(t.personalRows().last(), QStringLiteral("fax/-"));
}

void SetupTest::keywordListedOnceGoesWithAllItsRows()
{
    SetupFixture t([](SessionFixture &f) {
        // Together with the fixture's own row this makes three rows for "printer", each with a
        // different related keyword or none.
        f.session->MainDatabase->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                                        "('printer', 'fuser', 'jsmith'), ('printer', NULL, 'jsmith')"));
    });
    t.open();
    QListWidget *list = t.window->listbox();
    QCOMPARE(listTexts(list), QStringList({"printer"}));
    QCOMPARE(t.personalRows().size(), 3);
    t.v.viewer().searchListings()->setEditText(QStringLiteral("laser"));

    // Nothing selected: Del asks nothing.
    t.key(list, Qt::Key_Delete);
    QVERIFY(t.prompter().shown.isEmpty());

    // The items are drawn on the list's viewport, and visualItemRect() is given in its
    // coordinates, so the click goes there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    t.prompter().answer(Prompter::Answer::No);
    t.key(list, Qt::Key_Delete);
    QCOMPARE(t.prompter().lastText(), QStringLiteral("Delete printer"));
    QCOMPARE(t.prompter().lastTitle(), Attention);
    QCOMPARE(t.personalRows().size(), 3);
    QCOMPARE(list->count(), 1);

    // A delete the database refuses is reported and takes none of the rows.
    {
        // The refusal strikes after the user has said Yes, so the list must keep its line until
        // the rows are really gone.
        RefusedWrites refused(t.db(), QStringLiteral("search"));
        t.prompter().answer(Prompter::Answer::Yes);
        t.key(list, Qt::Key_Delete);
        QCOMPARE(t.prompter().lastTitle(), QStringLiteral("UNKNOWN ERROR!"));
        QVERIFY2(t.prompter().lastText().contains(QStringLiteral("Called From : Setup_Listbox_KeyDown")),
                 qPrintable(t.prompter().lastText()));
        QCOMPARE(list->count(), 1);
        QCOMPARE(t.personalRows().size(), 3);
        // The failed delete must have ended its own transaction; one left open would keep the
        // later delete from working on its own.
        QVERIFY(!t.db().inTransaction());
    }

    // The item is still selected after the refusal, so Del can be pressed again without another
    // click.
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 0);
    QVERIFY(t.personalRows().isEmpty());
    // The viewer's list is read again (the general "printer" stays) and shows "ALL".
    QCOMPARE(comboTexts(t.v.viewer().searchListings()), QStringList({"ALL", "printer"}));
    // The typed "laser" gives way to "ALL" here, whereas adding a keyword leaves the typed text
    // alone.
    QCOMPARE(t.v.viewer().searchListings()->currentText(), QStringLiteral("ALL"));
}

void SetupTest::deletingTheLastKeywordEmptiesTheViewerList()
{
    SetupFixture t([](SessionFixture &f) {
        // Only his own rows remain, so the "printer" in the viewer's list rests on them alone and
        // has to disappear with them.
        f.session->MainDatabase->execute(QStringLiteral("DELETE FROM search WHERE auth_name <> 'jsmith'"));
    });
    t.open();
    QCOMPARE(comboTexts(t.v.viewer().searchListings()), QStringList({"ALL", "printer"}));
    QListWidget *list = t.window->listbox();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(list, Qt::Key_Delete);
    QCOMPARE(list->count(), 0);
    QVERIFY(t.personalRows().isEmpty());
    // "ALL" is no keyword from the table and stays even when the table has nothing to offer.
    QCOMPARE(comboTexts(t.v.viewer().searchListings()), QStringList({"ALL"}));
}

void SetupTest::clientSetupOpensModallyFromTheAdministrativeMenu()
{
    SetupFixture t;
    t.open();
    QVERIFY(t.window->adminAction(0)->isEnabled());
    // Records that the callback ran. If no window opened, the checks inside it would be skipped
    // without a trace.
    bool seen = false;
    // Has to be set up before the menu item is triggered, because the trigger returns only after
    // the modal window has closed.
    whenModal<Client_Setup>([&](Client_Setup *setup) {
        seen = true;
        // The counter is 1 while the category setup is open and must be back at 0 once it is left.
        QCOMPARE(t.s().CategorySetupOpen, 1);
        QVERIFY(setup->isModal());
        setup->exitAction()->trigger();
    });
    t.window->adminAction(0)->trigger();
    QVERIFY(seen);
    QCOMPARE(t.s().CategorySetupOpen, 0);
    // Left while the settings window shows, it opens no start-up window.
    QVERIFY(t.v.f.opened.isEmpty());
    QVERIFY(t.window->isVisible());
    QVERIFY(t.prompter().shown.isEmpty());
}

void SetupTest::windowsNotBuiltYetSaySo()
{
    SetupFixture t([](SessionFixture &f) {
        // Level 9 opens all three administrative items, so the notices can be reached through the
        // menu.
        f.session->MainDatabase->execute(QStringLiteral("UPDATE Employees SET Level = 9 WHERE Login = 'jsmith'"));
    });
    t.open();
    for (int i = 0; i < 3; ++i)
        QVERIFY(t.window->adminAction(i)->isEnabled());
    t.window->adminAction(1)->trigger();
    QCOMPARE(t.prompter().lastTitle(), Attention);
    QVERIFY(t.prompter().lastText().startsWith(QStringLiteral("EMPLOYEE SETUP IS NOT AVAILABLE YET")));
    t.window->adminAction(2)->trigger();
    QVERIFY(t.prompter().lastText().startsWith(QStringLiteral("DEFAULT SETTINGS IS NOT AVAILABLE YET")));
    // One message per item, so neither notice is shown twice or followed by another.
    QCOMPARE(t.prompter().shown.size(), 2);
    QVERIFY(t.window->isVisible());
}

void SetupTest::opensModallyFromEachMainWindow_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("Problem Viewer") << "Viewer";
    QTest::newRow("Logic Tree") << "Tree";
    QTest::newRow("Logging System") << "Log";
}

void SetupTest::opensModallyFromEachMainWindow()
{
    QFETCH(QString, from);
    SetupFixture t;
    QAction *setupItem = nullptr;
    QPointer<QMainWindow> main = t.openMain(from, &setupItem);
    QVERIFY(main);
    activate(main);
    QVERIFY(setupItem->isEnabled());
    QString title;
    QWidget *over = nullptr;
    // The callback only takes notes and closes the window; the comparisons follow after the
    // trigger has returned.
    whenModal<Setup>([&](Setup *setup) {
        title = setup->windowTitle();
        over = setup->parentWidget();
        setup->close();
    });
    setupItem->trigger();
    QCOMPARE(title, QStringLiteral("Setup  (John Smith)"));
    // The dialog must have the window it was called from as its parent, whichever of the three
    // that is.
    QCOMPARE(over, main.data());
    QVERIFY(!QApplication::activeModalWidget());
}

void SetupTest::refusedWithoutLogin_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("Problem Viewer") << "Viewer";
    QTest::newRow("Logging System") << "Log";
    QTest::newRow("Logic Tree") << "Tree";
}

void SetupTest::refusedWithoutLogin()
{
    QFETCH(QString, from);
    SetupFixture t({}, QStringLiteral("nobody"));
    QVERIFY(t.s().notLoggedIn());
    QAction *setupItem = nullptr;
    QPointer<QMainWindow> main = t.openMain(from, &setupItem);
    QVERIFY(main);
    activate(main);
    // The first barrier is the closed menu item; the second, in the window itself, is tested
    // further down.
    QVERIFY(!setupItem->isEnabled());
    // Opening the main window may have shown messages, which must not count against the silent
    // trigger below.
    t.prompter().clear();
    // Triggering a disabled action does nothing, so neither a window nor a message may appear.
    setupItem->trigger();
    QVERIFY(t.prompter().shown.isEmpty());
    // Asked for all the same, the window itself refuses to open.
    t.s().windows().show(WindowId::Setup);
    QCOMPARE(t.prompter().lastText(), QStringLiteral("OPTION NOT AVAILABLE"));
    QCOMPARE(t.prompter().lastTitle(), Attention);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!main->findChild<Setup *>());
}

void SetupTest::f1OpensItsHelpPage()
{
    SetupFixture t;
    t.open();
    // F1 is sent to the keyword list and not to the window, so help has to work from a control
    // inside it.
    t.key(t.window->listbox(), Qt::Key_F1);
    HelpWindow *help = HelpWindow::instance();
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), QStringLiteral("setup.html"));
    QVERIFY(help->search(QStringLiteral("personal keyword")).contains(QStringLiteral("Your personal settings")));
    // The help window is shared and not owned by the fixture, so the test removes it itself.
    delete help;
}

QTEST_MAIN(SetupTest)
#include "tst_setup.moc"
