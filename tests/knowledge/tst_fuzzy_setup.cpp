// The fuzzy search setup driven as a user drives it: Ins, Del, double clicks and the
// arrow keys in its two lists with the scripted prompter answering; what it writes to
// the shared keywords, and the open Problem Viewer's pick-list and fuzzy search after it.

#include "admin/manage_defaults.h"
#include "app/help_window.h"
#include "data/maintenance.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "knowledge/fuzzy_rules.h"
#include "knowledge/fuzzy_setup.h"
#include "knowledge/knowledge_windows.h"
#include "modal.h"
#include "viewer_fixture.h"
#include "widget_checks.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Title of the box that asks for confirmation; the input box before it carries the program's name
// instead.
const QString Attention = QStringLiteral("ATTENTION!");

// The viewer's data (printer -> printer, laser General; printer -> toner jsmith; modem
// -> dial another's), with the fuzzy search on, the window loaded over it.
struct Fixture {
    // Rows a test needs must be stored through prepare, which runs on the session's database while
    // the viewer fixture is being set up. The window itself does not exist until load() is called,
    // so a test can first use the viewer alone.
    explicit Fixture(const std::function<void(Database &)> &prepare = {})
        : v(QStringLiteral("jsmith"), 250, [prepare](SessionFixture &f) {
              if (prepare)
                  prepare(*f.session->MainDatabase);
              f.session->CurrentFeatures.DoFuzzy = 1;
          })
    {
    }
    ~Fixture()
    {
        // The pointer turns null when the window has been deleted elsewhere, so it is not deleted
        // twice. The window goes here, in the destructor's body, because it uses the session
        // inside v, and v is destroyed after the body has run.
        if (window) {
            window->hide();
            delete window.data();
        }
    }
    void load()
    {
        window = new FuzzySetup(v.session());
        window->load();
        activate(window);
    }
    Database &db() { return *v.session().MainDatabase; }
    ScriptedPrompter &prompter() { return v.f.prompter; }
    // List 0 holds the keywords and list 1 the words related to the chosen keyword. Calls that
    // reach for a list need load() first.
    QListWidget *list(int i) { return window->listBox(i); }
    // Chooses a keyword with a real mouse click, so the window's own handling fills the related
    // list. A failed check inside returns from this helper and marks the test as failed.
    void select(const QString &keyword)
    {
        const int at = listTexts(list(0)).indexOf(keyword);
        QVERIFY2(at >= 0, qPrintable(keyword));
        QTest::mouseClick(list(0)->viewport(), Qt::LeftButton, {}, list(0)->visualItemRect(list(0)->item(at)).center());
        QCOMPARE(list(0)->currentItem()->text(), keyword);
    }
    void key(int listIndex, Qt::Key key)
    {
        // Focus is moved first, as a user's click would do, because Ins and Del act on the list
        // that receives the key.
        list(listIndex)->setFocus();
        QTest::keyClick(list(listIndex), key);
    }
    // The shared rows as keyword/related, in stored order.
    QStringList sharedRows()
    {
        // ucase() takes in each spelling of the owner, such as general and GENERAL, and leaves out
        // personal rows such as those of jsmith. Read from the table and not from the window, so
        // it shows what was really written.
        QStringList rows;
        for (const auto &row : db().query(QStringLiteral("SELECT keyword, RelatedKeyWord FROM search WHERE "
                                                         "ucase(auth_name) = 'GENERAL' ORDER BY rowid")))
            rows << row[0].toString() + QLatin1Char('/') + row[1].toString();
        return rows;
    }

    ViewerFixture v;
    QPointer<FuzzySetup> window;
};

// Passed as prepare to tests that attach laser themselves. It removes printer/laser, so that the
// shared rows for printer start with printer/printer alone.
void withoutLaser(Database &db)
{
    db.execute(QStringLiteral("DELETE FROM search WHERE RelatedKeyWord = 'laser'"));
}

} // namespace

// As each test builds its own Fixture, the keywords start afresh each time. Answers must be queued
// on the prompter before the key or click that asks for them, because the question is answered
// while that event is handled.
class FuzzySetupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void showsSharedKeywordsOfEveryOwnerSpelling();
    void attachingTwiceAddsEachDirectionOnce();
    void attachedKeywordServesTheViewersFuzzySearch();
    void addAndDeleteKeywords();
    void deletingARelatedKeywordLeavesTheReversePair();
    void noAnswerOrNoChangesNothing();
    void allIsRefused();
    void longKeywordStopsAtTheFieldSize();
    void doubleClickAndArrowKeys();
    void refusedWriteChangesNothing();
    void openedFromTheDefaultSettings();
    void f1OpensItsHelpPage();
};

void FuzzySetupTest::showsSharedKeywordsOfEveryOwnerSpelling()
{
    // Two spellings of the shared owner and one personal keyword. network has two rows but must
    // show as one keyword, and private must not show at all.
    Fixture t([](Database &db) {
        db.execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                  "('network', 'network', 'general'), ('network', 'VPN', 'GENERAL'), "
                                  "('private', 'secret', 'jsmith')"));
    });
    t.load();
    QCOMPARE(t.window->windowTitle(), QStringLiteral("Fuzzy Search Setup"));
    QCOMPARE(t.window->labels(0)->text(), QStringLiteral("Keyword Listing"));
    QCOMPARE(t.window->labels(1)->text(), QStringLiteral("Related KeyWords"));
    QCOMPARE(listTexts(t.list(0)), (QStringList{"network", "printer"})); // no personal keyword
    QCOMPARE(t.list(0)->currentRow(), 0);
    QCOMPARE(listTexts(t.list(1)), (QStringList{"network", "VPN"}));
    QCOMPARE(t.list(1)->currentRow(), 0);
    t.select(QStringLiteral("printer"));
    // The related words come in stored order, not sorted: printer stands before laser. The
    // keywords in the left list are sorted.
    QCOMPARE(listTexts(t.list(1)), (QStringList{"printer", "laser"})); // not jsmith's toner
    // The arrow keys choose a keyword too.
    t.list(0)->setFocus();
    QTest::keyClick(t.list(0), Qt::Key_Up);
    QCOMPARE(listTexts(t.list(1)), (QStringList{"network", "VPN"}));
}

void FuzzySetupTest::attachingTwiceAddsEachDirectionOnce()
{
    Fixture t(withoutLaser);
    t.load();
    const int before = t.sharedRows().size();
    // The first round writes two rows and the second must write none, so both rounds expect the
    // same total of before + 2.
    for (int round = 0; round < 2; ++round) {
        t.select(QStringLiteral("printer"));
        t.prompter().answerInput(QStringLiteral("laser"));
        t.prompter().answer(Prompter::Answer::Yes);
        t.key(1, Qt::Key_Insert);
        // Each round adds two texts, the input question and the confirmation. mid(0) gives the
        // first pair and mid(2) the second.
        QCOMPARE(t.prompter().texts().mid(round * 2),
                 (QStringList{"Please enter new related search name for printer", "Attach laser to printers"}));
        QCOMPARE(t.sharedRows().size(), before + 2);
        QCOMPARE(t.sharedRows().count(QStringLiteral("printer/laser")), 1);
        QCOMPARE(t.sharedRows().count(QStringLiteral("laser/printer")), 1);
        // The new keyword shows in the list at once; the keyword stays selected.
        QCOMPARE(listTexts(t.list(0)), (QStringList{"laser", "printer"}));
        QCOMPARE(t.list(0)->currentItem()->text(), QStringLiteral("printer"));
        QCOMPARE(listTexts(t.list(1)), (QStringList{"printer", "laser"}));
    }
    // Attaching wrote printer/laser and laser/printer but no laser/laser row, so the new keyword
    // lists printer alone.
    t.select(QStringLiteral("laser"));
    QCOMPARE(listTexts(t.list(1)), QStringList{"printer"});
}

void FuzzySetupTest::attachedKeywordServesTheViewersFuzzySearch()
{
    Fixture t(withoutLaser);
    // Searched once before the change, to show that the hit further down comes from the new pair
    // and was not there anyway.
    t.v.search(QStringLiteral("*"), QStringLiteral("printer"));
    QVERIFY(!t.v.found().contains(QStringLiteral("laser streaks")));
    t.load();
    t.select(QStringLiteral("printer"));
    t.prompter().answerInput(QStringLiteral("laser"));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(1, Qt::Key_Insert);
    // The viewer's pick-list is rebuilt with the new shared keyword.
    QVERIFY(comboTexts(t.v.viewer().searchListings()).contains(QStringLiteral("laser")));
    // The viewer stayed open all the time: its next search must follow the new pair without being
    // reopened.
    t.v.search(QStringLiteral("*"), QStringLiteral("printer"));
    QVERIFY2(t.v.found().contains(QStringLiteral("laser streaks")), qPrintable(t.v.found().join(u'|')));
    // And the other way round.
    t.v.search(QStringLiteral("*"), QStringLiteral("laser"));
    // Works through the reverse row laser/printer, which the same single attachment wrote.
    QVERIFY(t.v.found().contains(QStringLiteral("Printer jams")));
}

void FuzzySetupTest::addAndDeleteKeywords()
{
    // Two rows that the deletion of printer further down must not touch: another keyword's pair
    // that names printer, and a personal row of jsmith under the same keyword.
    Fixture t([](Database &db) {
        db.execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                  "('toner', 'printer', 'General'), ('printer', 'fuser', 'jsmith')"));
    });
    t.load();
    t.prompter().answerInput(QStringLiteral("scanner"));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(0, Qt::Key_Insert);
    QCOMPARE(t.prompter().texts(), (QStringList{"Please enter new keyword", "Add scanner to keywords"}));
    QCOMPARE(t.prompter().titles(), (QStringList{"Caselore", Attention}));
    // A new keyword is stored as a pair with itself. That gives it a row of its own before any
    // word is attached, and makes it the first entry in its related list.
    QVERIFY(t.sharedRows().contains(QStringLiteral("scanner/scanner")));
    QCOMPARE(listTexts(t.list(0)), (QStringList{"printer", "scanner", "toner"}));
    QCOMPARE(t.list(0)->currentItem()->text(), QStringLiteral("scanner"));
    QCOMPARE(listTexts(t.list(1)), QStringList{"scanner"});
    QVERIFY(comboTexts(t.v.viewer().searchListings()).contains(QStringLiteral("scanner")));
    // The same keyword again adds no second row.
    t.prompter().answerInput(QStringLiteral("Scanner"));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(0, Qt::Key_Insert);
    QCOMPARE(t.sharedRows().count(QStringLiteral("scanner/scanner")), 1);

    // Deleting a keyword takes all its shared rows: it leaves the list for good. The pair
    // toner holds with it, and jsmith's own row, stay.
    t.select(QStringLiteral("printer"));
    // Del asks for confirmation too. The deletion takes the shared rows whose keyword is printer,
    // so toner/printer stays, as there printer is the related word.
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(0, Qt::Key_Delete);
    QCOMPARE(t.prompter().lastText(), QStringLiteral("Delete printer"));
    QCOMPARE(listTexts(t.list(0)), (QStringList{"scanner", "toner"}));
    QVERIFY(!t.sharedRows().contains(QStringLiteral("printer/printer")));
    QVERIFY(!t.sharedRows().contains(QStringLiteral("printer/laser")));
    QVERIFY(t.sharedRows().contains(QStringLiteral("toner/printer")));
    // The two rows are printer/toner from the fixture's data and printer/fuser added above.
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM search WHERE auth_name = 'jsmith'")).toInt(), 2);
    // Among the shared rows laser was held just by printer/laser, so with that row gone the
    // viewer's pick-list must drop it as well.
    QVERIFY(!comboTexts(t.v.viewer().searchListings()).contains(QStringLiteral("laser")));
}

void FuzzySetupTest::deletingARelatedKeywordLeavesTheReversePair()
{
    // Gives laser rows of its own, so that the reverse pair exists and laser remains a keyword
    // after the deletion.
    Fixture t([](Database &db) {
        db.execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                  "('laser', 'printer', 'General'), ('laser', 'laser', 'General')"));
    });
    t.load();
    t.select(QStringLiteral("printer"));
    // Row 0 is printer itself and row 1 is laser, by the order in which the rows were stored.
    t.list(1)->setCurrentRow(1);
    QCOMPARE(t.list(1)->currentItem()->text(), QStringLiteral("laser"));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(1, Qt::Key_Delete);
    QCOMPARE(t.prompter().lastText(), QStringLiteral("Delete laser"));
    QVERIFY(!t.sharedRows().contains(QStringLiteral("printer/laser")));
    // Attaching writes both directions but deleting removes one. The reverse pair has to be
    // deleted under the other keyword.
    QVERIFY(t.sharedRows().contains(QStringLiteral("laser/printer")));
    // Both lists are read again, from their first lines.
    QCOMPARE(listTexts(t.list(0)), (QStringList{"laser", "printer"}));
    // Unlike attaching, a deletion does not keep the chosen keyword: the selection moves from
    // printer to laser, the first line, and the right list then shows the words of laser.
    QCOMPARE(t.list(0)->currentRow(), 0);
    QCOMPARE(listTexts(t.list(1)), (QStringList{"printer", "laser"}));
    QCOMPARE(t.list(1)->currentRow(), 0);
}

void FuzzySetupTest::noAnswerOrNoChangesNothing()
{
    Fixture t;
    t.load();
    const QStringList before = t.sharedRows();
    // No value means the input box was cancelled, while the empty text further down means it was
    // accepted with nothing typed. Neither may lead to a confirmation, so no Yes or No is queued
    // for them.
    t.prompter().answerInput(std::nullopt);
    t.key(0, Qt::Key_Insert);
    t.prompter().answerInput(QString());
    t.key(1, Qt::Key_Insert);
    // Here a word is typed, so the confirmation does appear and its No has to stop the write. The
    // Del that follows is refused in the same way.
    t.prompter().answerInput(QStringLiteral("laserjet"));
    t.prompter().answer(Prompter::Answer::No);
    t.key(1, Qt::Key_Insert);
    t.prompter().answer(Prompter::Answer::No);
    t.key(0, Qt::Key_Delete);
    QCOMPARE(t.sharedRows(), before);
    QCOMPARE(listTexts(t.list(0)), QStringList{"printer"});
}

void FuzzySetupTest::allIsRefused()
{
    Fixture t;
    t.load();
    const QStringList before = t.sharedRows();
    for (int list : {0, 1}) {
        // Forgets the texts of the previous round, so the count below covers this list alone.
        t.prompter().clear();
        t.prompter().answerInput(QStringLiteral("all"));
        t.key(list, Qt::Key_Insert);
        // Two boxes: the input question and the refusal. A third would mean that the user was
        // asked to confirm a word that cannot be stored.
        QCOMPARE(t.prompter().shown.size(), 2);
        QVERIFY(t.prompter().lastText().startsWith(QStringLiteral("all CANNOT BE A KEYWORD")));
    }
    QCOMPARE(t.sharedRows(), before);
}

void FuzzySetupTest::longKeywordStopsAtTheFieldSize()
{
    Fixture t(withoutLaser);
    t.load();
    // Both input boxes take no more than the keyword field holds.
    const QString typed(60, QLatin1Char('k'));
    // The field holds 50 characters, so of the 60 typed the first 50 are kept, and the
    // confirmation must already show the shortened word.
    const QString kept(50, QLatin1Char('k'));
    t.prompter().answerInput(typed);
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(0, Qt::Key_Insert);
    QCOMPARE(t.prompter().inputLimits, QList<int>{50});
    QCOMPARE(t.prompter().lastText(), QStringLiteral("Add ") + kept + QStringLiteral(" to keywords"));
    QVERIFY(t.sharedRows().contains(kept + QLatin1Char('/') + kept));
    t.select(QStringLiteral("printer"));
    t.prompter().answerInput(QString(55, QLatin1Char('r')));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(1, Qt::Key_Insert);
    // The second input box, for related words, has to pass the same limit; 55 characters typed
    // become 50 stored.
    QCOMPARE(t.prompter().inputLimits.last(), 50);
    QVERIFY(t.sharedRows().contains(QStringLiteral("printer/") + QString(50, QLatin1Char('r'))));
    // Looks through the texts shown so far: shortening happens in the input box, so no database
    // failure may have reached the user.
    for (const QString &text : t.prompter().texts())
        QVERIFY2(!text.contains(QLatin1String("CHECK"), Qt::CaseInsensitive) && !text.contains(QLatin1String("COULD NOT")),
                 qPrintable(text));

    // A word longer than the field is refused before anything is written, and a refusal
    // of the database names the field, not its constraint.
    FuzzyRules rules(t.db());
    // refusal() gives an optional reason. value_or() turns a missing one into an empty text, so
    // the comparison fails plainly instead of reading an empty optional.
    QCOMPARE(FuzzyRules::refusal(typed).value_or(QString()), QStringLiteral("a keyword takes at most 50 characters"));
    const QStringList before = t.sharedRows();
    try {
        // Must throw; reaching the next line means that the long word was accepted, and the test
        // fails there.
        rules.addKeyword(typed);
        QFAIL("a keyword longer than its field was stored");
    } catch (const EngineError &e) {
        QCOMPARE(e.number(), 3163);
        QCOMPARE(describeFailure(e), QStringLiteral("the text is longer than the keyword field holds, error 3163"));
    }
    QCOMPARE(t.sharedRows(), before);
}

void FuzzySetupTest::doubleClickAndArrowKeys()
{
    Fixture t;
    t.load();
    t.key(0, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), t.list(1));
    QCOMPARE(t.list(0)->currentRow(), 0); // the key moves between the lists, not in them
    QTest::keyClick(t.list(1), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), t.list(0));
    const QRect item = t.list(1)->visualItemRect(t.list(1)->item(0));
    t.prompter().answerInput(std::nullopt);
    // A double click asks the same question as Ins in that list. The input is cancelled, so
    // nothing is written and the two lists stay as they are for the second double click.
    QTest::mouseDClick(t.list(1)->viewport(), Qt::LeftButton, {}, item.center());
    QCOMPARE(t.prompter().texts(), QStringList{"Please enter new related search name for printer"});
    t.prompter().answerInput(std::nullopt);
    QTest::mouseDClick(t.list(0)->viewport(), Qt::LeftButton, {}, t.list(0)->visualItemRect(t.list(0)->item(0)).center());
    QCOMPARE(t.prompter().lastText(), QStringLiteral("Please enter new keyword"));
}

void FuzzySetupTest::refusedWriteChangesNothing()
{
    Fixture t(withoutLaser);
    t.load();
    const QStringList before = t.sharedRows();
    // Set up after the window has loaded and the rows have been read, so the refusal strikes just
    // the write that Ins leads to.
    RefusedWrites refused(t.db(), QStringLiteral("search"));
    t.prompter().answerInput(QStringLiteral("laser"));
    t.prompter().answer(Prompter::Answer::Yes);
    t.key(1, Qt::Key_Insert);
    QVERIFY2(t.prompter().lastText().startsWith(QStringLiteral("THE KEYWORDS COULD NOT BE CHANGED")),
             qPrintable(t.prompter().lastText()));
    // The lists must show what is stored: a word whose write failed may not appear on either side.
    QCOMPARE(listTexts(t.list(0)), QStringList{"printer"});
    QCOMPARE(listTexts(t.list(1)), QStringList{"printer"});
    refused.lift();
    QCOMPARE(t.sharedRows(), before);
}

void FuzzySetupTest::openedFromTheDefaultSettings()
{
    Fixture t;
    // Registered before the default settings window is built, which reaches the setup through its
    // second menu action. The action is checked to be enabled before it is used.
    registerFuzzySetupWindow(t.v.session());
    auto *defaults = new ManageDefaults(t.v.session());
    defaults->load();
    activate(defaults);
    QVERIFY(defaults->moreAction(1)->isEnabled());
    const int before = defaults->keywords()->count();
    bool seen = false;
    // Has to be arranged before the action is triggered, since trigger() does not return while the
    // modal window is open. The lambda runs inside that wait and does the user's part.
    whenModal<FuzzySetup>([&](FuzzySetup *window) {
        seen = true;
        QVERIFY(window->isModal());
        t.prompter().answerInput(QStringLiteral("scanner"));
        t.prompter().answer(Prompter::Answer::Yes);
        window->listBox(0)->setFocus();
        QTest::keyClick(window->listBox(0), Qt::Key_Insert);
        // Closes the setup window; without it the modal wait, and with it the trigger() call,
        // would not end.
        window->exitAction()->trigger();
    });
    defaults->moreAction(1)->trigger();
    // The checks inside the lambda count for nothing if the window never opened, so this makes
    // sure that it ran.
    QVERIFY(seen);
    // The default settings' keyword list shows what the setup added.
    QCOMPARE(defaults->keywords()->count(), before + 1);
    // Created with new and no parent here, so the test deletes it, while the fixture's session it
    // uses still exists.
    defaults->hide();
    delete defaults;
}

void FuzzySetupTest::f1OpensItsHelpPage()
{
    Fixture t;
    t.load();
    t.list(0)->setFocus();
    QTest::keyClick(t.list(0), Qt::Key_F1);
    // Waits with a time limit instead of comparing once, because the help page may not be current
    // at the moment the key returns.
    QTRY_COMPARE(HelpWindow::instance()->currentPage(), QStringLiteral("fuzzy.html"));
    // The help window is one shared instance that outlives this test, so it is hidden and not
    // deleted.
    HelpWindow::instance()->hide();
}

QTEST_MAIN(FuzzySetupTest)
#include "tst_fuzzy_setup.moc"
