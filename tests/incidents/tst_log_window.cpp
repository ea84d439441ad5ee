// The Logging System, the type dialog and the open incidents list, driven as a user
// drives them: clicks, typed keys, the scripted prompter answering.

#include "data/access.h"
#include "data/values.h"
#include "data/workdir.h"
#include "incidents/incident_rules.h"
#include "incidents/incident_windows.h"
#include "incidents/log_window.h"
#include "incidents/pic_open.h"
#include "incidents/pic_type.h"
#include "incidents/previous_listing.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "modal.h"
#include "session_fixture.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QClipboard>
#include <QLineEdit>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QDialog>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

void clickItem(QListWidget *list, const QString &text)
{
    const QList<QListWidgetItem *> items = list->findItems(text, Qt::MatchExactly);
    QVERIFY(!items.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
}

// Makes a window the active one, as the user's click on it would.
void activate(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void tick(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void replaceText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// A demo directory, logged in, with the Logging System loaded over it.
struct LogFixture {
    explicit LogFixture(const QString &login = QStringLiteral("jsmith"))
    {
        f.attach();
        f.login(login);
    }
    ~LogFixture()
    {
        if (window) {
            window->hide();
            delete window.data();
        }
    }
    bool load()
    {
        window = new Log(*f.session);
        const bool loaded = window->load();
        if (loaded)
            activate(window);
        return loaded;
    }
    Database &db() { return *f.session->MainDatabase; }
    // Clicks into a text box and waits until the entry has begun.
    void startEntry(MemoField *box)
    {
        QTest::mouseClick(box->viewport(), Qt::LeftButton);
        QTRY_VERIFY(window->inEntryState() || !box->hasFocus());
    }
    // Starts an entry in the problem box and types both texts.
    void typeEntry(const QString &problem, const QString &solution)
    {
        startEntry(window->problem());
        QTest::keyClicks(window->problem(), problem);
        QTest::mouseClick(window->solution()->viewport(), Qt::LeftButton);
        QTest::keyClicks(window->solution(), solution);
    }
    // Types a location name and Enter, as a user picks one by keyboard.
    void typeLocation(const QString &name)
    {
        QLineEdit *edit = window->categoryListing()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        replaceText(edit, name);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    SessionFixture f{TestWorkDir::Content::Demo};
    QPointer<Log> window;
};

} // namespace

class LogWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void loadShowsTheFirstClientAndItsFirstLocation();
    void noClientsClosesTheWindow();
    void deletedEmployeeIsToldWhyTheClientsCannotBeRead();
    void registeredWindowOpensFromTheRegistry();
    void viewMenuOpensTheOtherWindowsAndPopsUp();
    void newIncidentGetsTheLocationsNextNumber();
    void cancelledTypeDialogKeepsTheEntry();
    void continuingTheThirdOpenIncidentUpdatesAndClosesIt();
    void continuedIncidentChangedElsewhereIsReadAgain();
    void continuedIncidentChangedElsewhereKeepsTheTypedTextWhenChosen();
    void continuedIncidentClosedElsewhereIsNotContinued();
    void continuedIncidentDeletedElsewhereIsLoggedAnew();
    void decliningOpenIncidentsStartsANewOne();
    void noLoginRefusesToLog();
    void locationNameIsCutAt29Characters();
    void clientListRefusesTyping();
    void unknownLocationDeclinedKeepsThePreviousOne();
    void quickLogNumberFillsBothBoxes();
    void discardAsksAndEmptiesTheEntry();
    void acceptWithOneBoxEmptySaysWhy_data();
    void acceptWithOneBoxEmptySaysWhy();
    void entryKeepsItsClientAndLocation_data();
    void entryKeepsItsClientAndLocation();
    void exitDuringAnEntryAsks();
    void levelCheck_data();
    void levelCheck();
    void longProblemTypeIsStoredCutAndNotSelected();
    void emptyTypeTableAsksForOne();
    void openIncidentsListShowsFixedWidthLines();
    void locationDetailsAreEditedAndStored();
    void detailKeyRules_data();
    void detailKeyRules();
    void greyDetailBoxPassesTheFocusOn();
    void typedLocationNameTakenWithoutOuterBlanks();
    void addedLocationIsStoredAndTakesAnIncidentAtOnce();
    void addedLocationOfAClientWithoutDetailsIsStored();
    void noLoginAndNoDetailsRefuseEditing();
    void locationChangedElsewhereIsShownAgain();
    void previewStepsThroughPreviousLogsAndRestoresTheEntry();
    void previewKeepsTheContinuedIncident();
    void listingPreviewsTheChosenLog();
    void importTakesTheOtherWindowsTexts();
    void clientListRefilledDuringALocationEdit();
    void typedLocationAskedOnlyWhenTheFocusMovesInside();
    void editingKeysEditTheTextBoxes();
    void clientDeletedElsewhereGoesBackToBrowsing_data();
    void clientDeletedElsewhereGoesBackToBrowsing();
    void pastedLinesInAOneLineBoxAreStoredAsShown();
    void phoneStoredAndShownInOneForm();
    void statusLineFollowsTheClient();
    void noInformationCaptionIsNotCovered();
    void refusedSavesKeepWhatWasTyped();
    void chosenItemIsStoredAndShownWhenBrowsing();
    void itemListFollowsTheLocation();
    void itemDeletedBeforeTheAccept_data();
    void itemDeletedBeforeTheAccept();
    void refusedAcceptWithAnItemIsStoredOnceWhenTriedAgain_data();
    void refusedAcceptWithAnItemIsStoredOnceWhenTriedAgain();
    void acceptWhileAnotherWorkstationHoldsTheDatabaseKeepsTheEntry();
    void continuedIncidentKeepsOrChangesItsItem_data();
    void continuedIncidentKeepsOrChangesItsItem();
};

void LogWindowTest::loadShowsTheFirstClientAndItsFirstLocation()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    QCOMPARE(w.windowTitle(), QStringLiteral("Logging System  (John Smith)"));
    QCOMPARE(w.clientListing()->currentText(), QStringLiteral("Acme Manufacturing"));
    QCOMPARE(w.categoryListing()->currentText(), QStringLiteral("Head Office"));
    QCOMPARE(w.detail(QStringLiteral("TXT_Sub"))->text(), QStringLiteral("Head Office"));
    QCOMPARE(w.detail(QStringLiteral("TXT_Contact"))->text(), QStringLiteral("Dana Whitfield"));
    QCOMPARE(w.detail(QStringLiteral("TXT_Category"))->text(), QStringLiteral("ACME"));
    QCOMPARE(w.problem()->mode(), FieldMode::Grey);
    QVERIFY(w.acceptButton()->isHidden());
    QVERIFY(w.closedBox()->isHidden());
    QCOMPARE(t.f.session->LogOpen, qint16(1));
    QVERIFY(t.f.session->ReloadClientPending);
    // A client that keeps no details says so.
    w.clientListing()->setFocus();
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("City Library")));
    QCOMPARE(w.borders(5)->caption(), QStringLiteral("NO INFORMATION AVAILABLE FOR THIS CLIENT"));
    QVERIFY(w.borders(8)->isHidden());
    QCOMPARE(w.categoryListing()->currentText(), QStringLiteral("Central Branch"));
}

void LogWindowTest::noClientsClosesTheWindow()
{
    SessionFixture f{TestWorkDir::Content::Initialised};
    f.attach();
    f.login(QStringLiteral("SA"));
    f.session->ViewerOpen = 1; // another main window is open: the program goes on
    QPointer<Log> w = new Log(*f.session);
    QVERIFY(!w->load());
    QCOMPARE(f.prompter.lastText(), QStringLiteral("No Clients On File\rPlease Add Client Before Using Log !"));
    QCOMPARE(f.prompter.lastTitle(), Attention);
    QTRY_VERIFY(!w);
    QCOMPARE(f.session->LogOpen, qint16(0));
    QCOMPARE(f.endCount, 0);
}

void LogWindowTest::deletedEmployeeIsToldWhyTheClientsCannotBeRead()
{
    LogFixture t;
    if (!t.db().serverConnection())
        QSKIP("the file engine checks no rights: a deleted employee's workstation reads on");
    const QString dir = t.f.dir.path();
    const QString password = QStringLiteral("Known-pw1");
    setEmployeePassword(t.db(), QStringLiteral("jsmith"), password);
    const QString role = t.db().scalar(QStringLiteral("SELECT caselore_login_role(?)"), {QStringLiteral("jsmith")}).toString();
    auto other = t.f.dir.open(); // the manager's workstation
    // This workstation signs in with jsmith's own account, as the login window does.
    workdir::connectAs(dir, role, password);
    Session &s = *t.f.session;
    s.EscalationTable.reset();
    s.ClientsTable.reset();
    s.SolutionsTable.reset();
    s.SolutionsDynaset.reset();
    s.MainDatabase.reset();
    t.f.attach();
    t.f.login(QStringLiteral("jsmith"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Clients")).toInt() > 0, true);
    {
        Transaction tr(*other);
        other->execute(QStringLiteral("DELETE FROM Employees WHERE Login = 'jsmith'"));
        employeeAccess(*other)->dropLogin(QStringLiteral("jsmith"));
        tr.commit();
    }
    const bool loaded = t.load();
    workdir::connectAs(dir, QString());
    QVERIFY(!loaded);
    QCOMPARE(t.f.prompter.texts(),
             QStringList{QStringLiteral("The Client List Cannot Be Read\r"
                                        "THE DATABASE REFUSED YOUR LOGIN THE RIGHT TO READ IT.\r"
                                        "YOU MAY NO LONGER BE AN EMPLOYEE: ANOTHER WORKSTATION MAY HAVE REMOVED YOUR LOGIN.\r"
                                        "Ask the manager, then log in again.")});
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QVERIFY(t.f.opened.isEmpty()); // no client setup offered: the clients are there
    QVERIFY(!t.window || !t.window->isVisible());
}

void LogWindowTest::registeredWindowOpensFromTheRegistry()
{
    SessionFixture f{TestWorkDir::Content::Demo, false};
    f.attach();
    f.login(QStringLiteral("jsmith"));
    registerIncidentWindows(*f.session);
    QVERIFY(f.session->windows().available(WindowId::Log));
    QVERIFY(f.session->windows().show(WindowId::Log));
    Log *w = Log::open(*f.session); // the one window, not a second
    QVERIFY(w && w->isVisible());
    QCOMPARE(f.session->LogOpen, qint16(1));
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(std::count_if(windows.begin(), windows.end(),
                           [](QWidget *widget) { return widget->objectName() == QLatin1String("Log") && widget->isVisible(); }),
             1);
    w->close();
    QCOMPARE(f.session->LogOpen, qint16(0));
    QCOMPARE(f.endCount, 1); // no main window left
}

void LogWindowTest::viewMenuOpensTheOtherWindowsAndPopsUp()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    // The fixture's registry has the Viewer, the Tree and the mail list.
    QCOMPARE(w.viewAction(3)->text(), QStringLiteral("&Viewer"));
    QCOMPARE(w.viewAction(3)->shortcut(), QKeySequence(Qt::Key_F6));
    for (int i : {3, 4, 5})
        QVERIFY(w.viewAction(i)->isEnabled());
    for (int i : {6, 7, 8})
        QVERIFY(!w.viewAction(i)->isEnabled());
    QTest::keyClick(w.clientListing(), Qt::Key_F6);
    QTest::keyClick(w.clientListing(), Qt::Key_F7);
    QCOMPARE(t.f.opened, (QList<WindowId>{WindowId::Viewer, WindowId::Tree}));
    // Right mouse button: the View menu over a panel, the Edit menu over the problem.
    QTest::mouseRelease(w.borders(9), Qt::RightButton, {}, QPoint(4, 4));
    QTRY_VERIFY(w.viewMenu()->isVisible());
    w.viewMenu()->hide();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(4, 4));
    QApplication::sendEvent(w.problem()->viewport(), &menuEvent);
    QTRY_VERIFY(w.editMenu()->isVisible());
    w.editMenu()->hide();
    // Setup in the "NO LOGIN" state is refused in its own words.
    LogFixture noLogin(QStringLiteral("nobody"));
    QVERIFY(noLogin.load());
    QVERIFY(!noLogin.window->setupAction()->isEnabled());
}

void LogWindowTest::newIncidentGetsTheLocationsNextNumber()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.startEntry(w.problem());
    QVERIFY(w.inEntryState());
    QCOMPARE(w.problem()->mode(), FieldMode::White);
    QVERIFY(w.acceptButton()->isVisible());
    QVERIFY(t.f.prompter.shown.isEmpty()); // Head Office has no open incidents
    QTest::keyClicks(w.problem(), QStringLiteral("Scanner offline"));
    QTest::mouseClick(w.solution()->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.solution(), QStringLiteral("Reseated the cable"));
    bool dialogSeen = false;
    whenModal<PIC_TYPE>([&](PIC_TYPE *dialog) {
        dialogSeen = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Logging System"));
        QCOMPARE(dialog->level()->text(), QStringLiteral("0"));
        clickItem(dialog->problemTypes(), QStringLiteral("Network"));
        replaceText(dialog->level(), QStringLiteral("3"));
        tick(dialog->callBack());
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(dialogSeen);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    const auto rows = t.db().query(QStringLiteral("SELECT Type, Level, Problem, Solution, CallBack, Auth_Name, Num_Calls "
                                                  "FROM log WHERE Client_ID = 'ACME' AND Category = 'Head Office' AND "
                                                  "IncedentNumber = 2"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("Network"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("3"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("Scanner offline"));
    QCOMPARE(rows[0][3].toString(), QStringLiteral("Reseated the cable"));
    QCOMPARE(rows[0][4].toInt(), 1);
    QCOMPARE(rows[0][5].toString(), QStringLiteral("John Smith"));
    QCOMPARE(rows[0][6].toString(), QStringLiteral("1"));
    QVERIFY(w.problem()->text().isEmpty());
    QVERIFY(w.solution()->text().isEmpty());
    QVERIFY(t.f.session->ReloadClientPending);
    QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("Incident 2")));
    QTRY_COMPARE(w.focusWidget(), w.clientListing());
}

void LogWindowTest::cancelledTypeDialogKeepsTheEntry()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.typeEntry(QStringLiteral("Monitor flickers"), QStringLiteral("New cable"));
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) { QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); });
    w.editAction(0)->trigger(); // "&Add Log Entry"
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(w.problem()->text(), QStringLiteral("Monitor flickers"));
    QCOMPARE(w.problem()->mode(), FieldMode::Grey);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log WHERE Category = 'Head Office'")).toInt(), 1);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE Category = 'Head Office'")).toInt(), 1);
}

void LogWindowTest::continuingTheThirdOpenIncidentUpdatesAndClosesIt()
{
    LogFixture t;
    {
        IncidentRules rules(t.db());
        auto set = rules.allIncidents();
        for (const char *problem : {"Second open call", "Third open call"}) {
            NewIncident i;
            i.clientId = QStringLiteral("ACME");
            i.category = QStringLiteral("Warehouse");
            i.type = QStringLiteral("Printer");
            i.problem = QString::fromLatin1(problem);
            i.solution = QStringLiteral("Waiting for parts");
            i.author = QStringLiteral("Betty Chen");
            i.entryStart = QStringLiteral("09:00");
            i.level = 4;
            QCOMPARE(rules.acceptNew(*set, i, QDateTime::currentDateTime()).outcome, AcceptResult::Outcome::Saved);
        }
    }
    QVERIFY(t.load());
    Log &w = *t.window;
    QStringList lines;
    whenModal<PicOpen>([&](PicOpen *dialog) {
        QListWidget *list = dialog->openIncidents();
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    });
    t.f.prompter.answer(Prompter::Answer::Yes); // "Open Incidents Remain !"
    t.typeLocation(QStringLiteral("Warehouse"));
    QTRY_VERIFY(w.closedBox()->isVisible());
    QCOMPARE(t.f.prompter.shown.first().text,
             QStringLiteral("Open Incidents Remain !\rWould You Like To Continue With One"));
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[2].startsWith(openIncidentLine(3, QStringLiteral("Printer"), QStringLiteral("1")) + QStringLiteral("  ")));
    QVERIFY(lines[2].endsWith(QStringLiteral("  Third open call"))); // the start of its problem tells it apart
    QCOMPARE(w.problem()->text(), QStringLiteral("Third open call"));
    QCOMPARE(w.solution()->text(), QStringLiteral("Waiting for parts"));

    const QString before = t.db()
                               .scalar(QStringLiteral("SELECT Tot_Time FROM log WHERE Category = 'Warehouse' AND "
                                                      "IncedentNumber = 3"))
                               .toString();
    QTest::mouseClick(w.solution()->viewport(), Qt::LeftButton);
    QTest::keyClick(w.solution(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(w.solution(), QStringLiteral("; fitted the new drum"));
    tick(w.closedBox());
    QVERIFY(w.closedBox()->isChecked());
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.closedBox()->isHidden());

    const auto rows = t.db().query(QStringLiteral("SELECT IncedentNumber, Num_Calls, Level, Solution, Tot_Time, "
                                                  "Auth_Name_Comp, Comp_Date FROM log WHERE Category = 'Warehouse' "
                                                  "ORDER BY IncedentNumber"));
    QCOMPARE(rows.size(), size_t(3)); // updated, not added
    const QVariantList &third = rows[2];
    QCOMPARE(third[1].toString(), QStringLiteral("2"));
    QCOMPARE(third[2].toString(), QStringLiteral("0"));
    QCOMPARE(third[3].toString(), QStringLiteral("Waiting for parts; fitted the new drum"));
    QVERIFY(third[4].toInt() >= before.toInt() + 1);
    QCOMPARE(third[5].toString(), QStringLiteral("John Smith"));
    QCOMPARE(third[6].toString(), QDate::currentDate().toString(Qt::ISODate));
    for (int i : {0, 1}) { // the other open incidents are untouched
        QCOMPARE(rows[i][1].toString(), QStringLiteral("1"));
        QVERIFY(rows[i][2].toString() != QLatin1String("0"));
    }
    QVERIFY(!w.closedBox()->isChecked());
    QVERIFY(w.problem()->text().isEmpty());
    QVERIFY(w.acceptButton()->isHidden());
}

// Continues Warehouse's one open incident through the list, up to the accept.
static void continueWarehouseIncident(LogFixture &t)
{
    whenModal<PicOpen>([](PicOpen *dialog) { QTest::mouseClick(dialog->command(0), Qt::LeftButton); });
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.typeLocation(QStringLiteral("Warehouse"));
    QTRY_VERIFY(t.window->closedBox()->isVisible());
    QTest::mouseClick(t.window->solution()->viewport(), Qt::LeftButton);
    QTest::keyClicks(t.window->solution(), QStringLiteral(" Called back."));
}

void LogWindowTest::continuedIncidentChangedElsewhereIsReadAgain()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    continueWarehouseIncident(t);
    auto other = t.f.dir.open();
    other->execute(QStringLiteral("UPDATE log SET Num_Calls = '4', Solution = 'their solution' WHERE Category = 'Warehouse'"));
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("The data has changed; operation stopped.\r")));
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    // Nothing was overwritten; the saved texts are shown in place of the typed ones.
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Num_Calls FROM log WHERE Category = 'Warehouse'")).toString(),
             QStringLiteral("4"));
    QVERIFY(w.inEntryState());
    QVERIFY(w.closedBox()->isVisible());
    QCOMPARE(w.solution()->text(), QStringLiteral("their solution"));
    // Accepting again keeps what the other workstation saved, and the user's addition.
    QTest::keyClick(w.solution(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(w.solution(), QStringLiteral(" Called back."));
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.closedBox()->isHidden());
    const auto rows = t.db().query(QStringLiteral("SELECT Num_Calls, Solution FROM log WHERE Category = 'Warehouse'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("5"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("their solution Called back."));
}

void LogWindowTest::continuedIncidentChangedElsewhereKeepsTheTypedTextWhenChosen()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    continueWarehouseIncident(t);
    const QString mine = w.solution()->text();
    t.f.dir.open()->execute(QStringLiteral("UPDATE log SET Num_Calls = '4', Solution = 'their solution' WHERE Category = 'Warehouse'"));
    t.f.prompter.answer(Prompter::Answer::Yes); // keep my text, over their save
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QVERIFY(t.f.prompter.lastText().contains(QStringLiteral("ANOTHER WORKSTATION SAVED THIS INCIDENT")));
    QCOMPARE(t.f.prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    QTRY_VERIFY(w.closedBox()->isHidden());
    const auto rows = t.db().query(QStringLiteral("SELECT Num_Calls, Solution FROM log WHERE Category = 'Warehouse'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("5")); // their call counted, and this one
    QCOMPARE(rows[0][1].toString(), mine);
}

void LogWindowTest::continuedIncidentClosedElsewhereIsNotContinued()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    continueWarehouseIncident(t);
    const int incidents = t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt();
    t.f.dir.open()->execute(
        QStringLiteral("UPDATE log SET Level = '0', Solution = 'closed there' WHERE Category = 'Warehouse'"));
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QVERIFY2(t.f.prompter.lastText().contains(QStringLiteral("ANOTHER WORKSTATION CLOSED THIS INCIDENT")),
             qPrintable(t.f.prompter.lastText()));
    QVERIFY(w.closedBox()->isHidden());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Solution FROM log WHERE Category = 'Warehouse'")).toString(),
             QStringLiteral("closed there"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), incidents);
}

void LogWindowTest::continuedIncidentDeletedElsewhereIsLoggedAnew()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    continueWarehouseIncident(t);
    t.f.dir.open()->execute(QStringLiteral("DELETE FROM log WHERE Category = 'Warehouse'"));
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Record is deleted."));
    QVERIFY(w.closedBox()->isHidden());
    QVERIFY(w.inEntryState());
    // The next accept stores the entry as a new incident.
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) { QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton); });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.problem()->text().isEmpty());
    const auto rows = t.db().query(QStringLiteral("SELECT IncedentNumber, Solution FROM log WHERE Category = 'Warehouse'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toInt(), 2);
    QVERIFY(rows[0][1].toString().endsWith(QStringLiteral(" Called back.")));
}

void LogWindowTest::decliningOpenIncidentsStartsANewOne()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.f.prompter.answer(Prompter::Answer::No);
    t.typeLocation(QStringLiteral("Warehouse"));
    QTRY_VERIFY(w.inEntryState());
    QTRY_COMPARE(t.f.prompter.shown.size(), 1);
    QVERIFY(w.closedBox()->isHidden());
    QTest::keyClicks(w.problem(), QStringLiteral("Label printer"));
    QTest::mouseClick(w.solution()->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.solution(), QStringLiteral("Loaded labels"));
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) { QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton); });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.problem()->text().isEmpty());
    const auto rows = t.db().query(
        QStringLiteral("SELECT IncedentNumber, Level, Type FROM log WHERE Category = 'Warehouse' ORDER BY IncedentNumber"));
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[1][0].toInt(), 2);
    QCOMPARE(rows[1][1].toString(), QStringLiteral("0"));
    QCOMPARE(rows[1][2].toString(), QStringLiteral("Hardware")); // the first type is chosen at load
}

void LogWindowTest::noLoginRefusesToLog()
{
    LogFixture t(QStringLiteral("nobody"));
    QCOMPARE(t.f.session->CurrentUserName, QStringLiteral("NO LOGIN"));
    QVERIFY(t.load());
    Log &w = *t.window;
    for (QAction *a : {w.editAction(0), w.editAction(1), w.setupAction(), w.viewAction(4), w.updateAction()})
        QVERIFY(!a->isEnabled());
    t.startEntry(w.problem());
    QTest::keyClicks(w.problem(), QStringLiteral("Keyboard dead"));
    QTest::mouseClick(w.solution()->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.solution(), QStringLiteral("Plugged it in"));
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You Must Login To Log Entries"));
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log WHERE Problem = 'Keyboard dead'")).toInt(), 0);
    QCOMPARE(w.problem()->text(), QStringLiteral("Keyboard dead"));
}

void LogWindowTest::locationNameIsCutAt29Characters()
{
    LogFixture t;
    QVERIFY(t.load());
    QLineEdit *edit = t.window->categoryListing()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    const QString longName = QStringLiteral("Regional Distribution Centre North");
    replaceText(edit, longName);
    QCOMPARE(edit->text(), longName.left(29));
    QCOMPARE(edit->cursorPosition(), 29);
    // A pasted longer text is cut the same way.
    QApplication::clipboard()->setText(QStringLiteral("Second Regional Distribution Centre"));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), QStringLiteral("Second Regional Distribution Centre").left(29));
}

void LogWindowTest::clientListRefusesTyping()
{
    LogFixture t;
    QVERIFY(t.load());
    DropDownList *clients = t.window->clientListing();
    clients->setFocus();
    QTest::keyClicks(clients, QStringLiteral("Delta"));
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_Down, Qt::Key_End})
        QTest::keyClick(clients, key);
    QCOMPARE(clients->currentText(), QStringLiteral("Acme Manufacturing"));
    QVERIFY(t.f.prompter.shown.isEmpty());
    // Enter moves on to the location.
    QTest::keyClick(clients, Qt::Key_Return);
    QTRY_VERIFY(t.window->categoryListing()->hasFocus());
}

void LogWindowTest::unknownLocationDeclinedKeepsThePreviousOne()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.f.prompter.answer(Prompter::Answer::No);
    t.typeLocation(QStringLiteral("Annex"));
    QCOMPARE(t.f.prompter.shown.first().text,
             QStringLiteral("Location Does Not Exist !\r\r") + QString(16, QLatin1Char(' ')) + QStringLiteral("ADD?"));
    QCOMPARE(t.f.prompter.shown.first().buttons, Prompter::Buttons::YesNo);
    QCOMPARE(w.categoryListing()->currentText(), QStringLiteral("Head Office"));
    QCOMPARE(w.detail(QStringLiteral("TXT_Sub"))->text(), QStringLiteral("Head Office"));
    QCOMPARE(w.detail(QStringLiteral("TXT_Contact"))->text(), QStringLiteral("Dana Whitfield"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'Annex'")).toInt(), 0);
}

void LogWindowTest::quickLogNumberFillsBothBoxes()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    const auto kb = t.db().query(QStringLiteral("SELECT Problem, Solution FROM solutions WHERE QuickLogID = 1"));
    t.startEntry(w.problem());
    QTest::keyClicks(w.problem(), QStringLiteral("1"));
    QTest::keyClick(w.problem(), Qt::Key_Return);
    QCOMPARE(w.problem()->text(), kb[0][0].toString());
    QCOMPARE(w.solution()->text(), kb[0][1].toString());
    // A number with no entry is a line break.
    QTest::keyClick(w.problem(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(w.problem(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClicks(w.problem(), QStringLiteral("9999"));
    QTest::keyClick(w.problem(), Qt::Key_Return);
    QCOMPARE(w.problem()->text(), QStringLiteral("9999\n"));
}

void LogWindowTest::discardAsksAndEmptiesTheEntry()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.startEntry(w.problem());
    QTest::keyClicks(w.problem(), QStringLiteral("Mouse sticks"));
    t.f.prompter.answer(Prompter::Answer::Cancel);
    QTest::keyClick(w.problem(), Qt::Key_Escape);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Delete Current Log"));
    QCOMPARE(t.f.prompter.shown.last().buttons, Prompter::Buttons::OkCancel);
    QCOMPARE(w.problem()->text(), QStringLiteral("Mouse sticks"));
    t.f.prompter.answer(Prompter::Answer::Ok);
    QTest::keyClick(w.problem(), Qt::Key_Escape);
    QVERIFY(w.problem()->text().isEmpty());
    QVERIFY(!w.inEntryState());
    QCOMPARE(w.problem()->mode(), FieldMode::Grey);
    QVERIFY(w.acceptButton()->isHidden());
}

void LogWindowTest::exitDuringAnEntryAsks()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.startEntry(w.problem());
    QTest::keyClicks(w.problem(), QStringLiteral("Half typed"));
    t.f.prompter.answer(Prompter::Answer::No);
    w.findChild<QAction *>(QStringLiteral("Menu_File_2"))->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Disregard Current Incident Being Entered"));
    QVERIFY(w.isVisible());
    t.f.prompter.answer(Prompter::Answer::Yes);
    w.findChild<QAction *>(QStringLiteral("Menu_File_2"))->trigger();
    QTRY_VERIFY(!t.window);
    QCOMPARE(t.f.session->LogOpen, qint16(0));
}

void LogWindowTest::levelCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored"); // -1: refused
    QTest::addColumn<bool>("byEnter"); // accepted with Enter on the focused Accept button
    // The box takes one digit and nothing else: a letter is never read as level 0.
    QTest::newRow("10") << "10" << 1 << false;
    QTest::newRow("-1") << "-1" << 1 << false;
    QTest::newRow("x") << "x" << -1 << false;
    QTest::newRow("empty") << "" << -1 << false;
    QTest::newRow("5x") << "5x" << 5 << false;
    QTest::newRow("0") << "0" << 0 << false;
    QTest::newRow("3, Enter on Accept") << "3" << 3 << true;
}

void LogWindowTest::levelCheck()
{
    QFETCH(QString, typed);
    QFETCH(int, stored);
    QFETCH(bool, byEnter);
    LogFixture t;
    t.f.session->EntryStartTime = QDateTime::currentDateTime();
    PIC_TYPE dialog(*t.f.session,
                    {QStringLiteral("Acme Manufacturing"), QStringLiteral("Warehouse"), QStringLiteral("Fax"),
                     QStringLiteral("Reset")});
    dialog.load();
    activate(&dialog);
    QTest::mouseClick(dialog.level(), Qt::LeftButton);
    replaceText(dialog.level(), typed);
    if (byEnter) {
        dialog.acceptButton()->setFocus();
        QTRY_VERIFY(dialog.acceptButton()->hasFocus());
        QTest::keyClick(dialog.acceptButton(), Qt::Key_Return);
    } else {
        QTest::mouseClick(dialog.acceptButton(), Qt::LeftButton);
    }
    const auto rows =
        t.db().query(QStringLiteral("SELECT Level, Comp_Date FROM log WHERE Category = 'Warehouse' AND Problem = 'Fax'"));
    QVERIFY(dialog.level()->text().size() <= 1);
    if (stored < 0) {
        QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Security Level Can Only Be Between 0 and 9"));
        QCOMPARE(dialog.level()->text(), QStringLiteral("0"));
        QVERIFY(dialog.level()->hasFocus());
        QCOMPARE(rows.size(), size_t(0));
        QVERIFY(dialog.isVisible());
        return;
    }
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QString::number(stored));
    QCOMPARE(rows[0][1].isNull(), stored != 0); // level 0 is stored completed
    QCOMPARE(dialog.incidentNumber(), 2);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void LogWindowTest::longProblemTypeIsStoredCutAndNotSelected()
{
    LogFixture t;
    t.f.session->CurrentFeatures.LProb_Types = 1;
    PIC_TYPE dialog(*t.f.session, {QStringLiteral("Acme Manufacturing"), QStringLiteral("Warehouse"),
                                   QStringLiteral("p"), QStringLiteral("s")});
    dialog.load();
    activate(&dialog);
    QCOMPARE(dialog.borders(5)->caption(), QStringLiteral("<F2> Add New Problem Type"));
    const QString answer = QStringLiteral("Uninterruptible power supply");
    t.f.prompter.answerInput(answer);
    t.f.prompter.answer(Prompter::Answer::Ok);
    dialog.problemTypes()->setFocus();
    QTest::keyClick(dialog.problemTypes(), Qt::Key_F2);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Enter ") + answer.left(20) + QStringLiteral(" Into Keyword Listings"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM [Problem Types] WHERE keyword = ?"), {answer.left(20)}).toInt(), 1);
    QVERIFY(!dialog.problemTypes()->findItems(answer.left(20), Qt::MatchExactly).isEmpty());
    QVERIFY(dialog.problemTypes()->selectedItems().isEmpty());
    // A short one is chosen; without the setting F2 does nothing.
    t.f.prompter.answerInput(QStringLiteral("Scanner"));
    t.f.prompter.answer(Prompter::Answer::Ok);
    QTest::keyClick(dialog.problemTypes(), Qt::Key_F2);
    QCOMPARE(dialog.problemTypes()->currentItem()->text(), QStringLiteral("Scanner"));
    QVERIFY(dialog.problemTypes()->currentItem()->isSelected());
    t.f.session->CurrentFeatures.LProb_Types = 0;
    const int shown = t.f.prompter.shown.size();
    QTest::keyClick(dialog.problemTypes(), Qt::Key_F2);
    QCOMPARE(t.f.prompter.shown.size(), shown);
}

void LogWindowTest::emptyTypeTableAsksForOne()
{
    LogFixture t;
    t.db().execute(QStringLiteral("DELETE FROM [Problem Types]"));
    t.f.prompter.answerInput(QStringLiteral("Cabling"));
    t.f.prompter.answer(Prompter::Answer::Ok);
    PIC_TYPE dialog(*t.f.session, {QStringLiteral("Acme Manufacturing"), QStringLiteral("Warehouse"),
                                   QStringLiteral("p"), QStringLiteral("s")});
    dialog.load();
    QCOMPARE(dialog.borders(5)->caption(), QString()); // adding with F2 is not allowed
    QCOMPARE(dialog.problemTypes()->count(), 1);
    QCOMPARE(dialog.problemTypes()->currentItem()->text(), QStringLiteral("Cabling"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT keyword FROM [Problem Types]")).toString(), QStringLiteral("Cabling"));
}

void LogWindowTest::openIncidentsListShowsFixedWidthLines()
{
    LogFixture t;
    t.f.session->LogSet = IncidentRules(t.db()).openIncidents(QStringLiteral("ACME"), QStringLiteral("Warehouse"));
    PicOpen dialog(*t.f.session, QStringLiteral("ACME"), QStringLiteral("Warehouse"));
    dialog.load();
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Open Incidents  (John Smith)"));
    QCOMPARE(dialog.openIncidents()->count(), 1);
    // The columns of number, type and calls, then the date and the start of the problem.
    const QVariantList stored = t.db().query(QStringLiteral("SELECT Auth_Date, Problem FROM log WHERE Category = 'Warehouse' "
                                                            "AND Level <> '0'"))
                                    .at(0);
    QVERIFY(!stored.at(1).toString().isEmpty());
    QCOMPARE(dialog.openIncidents()->item(0)->text(),
             QStringLiteral("   1") + QLatin1Char(' ') + QStringLiteral("Network").rightJustified(20) + QStringLiteral(" 1")
                 + QStringLiteral("  ") + shortDateText(QDate::fromString(stored.at(0).toString().left(10), Qt::ISODate)).rightJustified(10)
                 + QStringLiteral("  ") + stored.at(1).toString().simplified().left(ProblemStartLength));
    QCOMPARE(dialog.openIncidents()->currentRow(), 0);
    // Cancel hands back every incident.
    QTest::mouseClick(dialog.command(1), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(t.f.session->LogSet->recordCount(),
             t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt());
}

namespace {

EntryField *box(Log &w, const char *name)
{
    return w.detail(QString::fromLatin1(name));
}

// Logs `count` more incidents at a location, each with its own problem text.
void addLogs(Database &db, const QString &client, const QString &category, const QStringList &problems)
{
    IncidentRules rules(db);
    auto set = rules.allIncidents();
    for (const QString &problem : problems) {
        NewIncident i;
        i.clientId = client;
        i.category = category;
        i.type = QStringLiteral("Software");
        i.problem = problem;
        i.solution = problem + QStringLiteral(" solved");
        i.author = QStringLiteral("Betty Chen");
        i.entryStart = QStringLiteral("08:15");
        QCOMPARE(rules.acceptNew(*set, i, QDateTime(QDate(2026, 5, 4), QTime(8, 20))).outcome,
                 AcceptResult::Outcome::Saved);
    }
}

QStringList itemTexts(const QComboBox *items)
{
    QStringList out;
    for (int i = 0; i < items->count(); ++i)
        out << items->itemText(i);
    return out;
}

// Picks an item as a user does by keyboard: Alt+T to the item list, then the arrow keys.
void pickItem(Log &w, const QString &label)
{
    activate(&w); // as after a dialog closed
    QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.itemListing()));
    QTest::keyClick(w.itemListing(), Qt::Key_Home);
    for (int i = 0; i < w.itemListing()->count() && w.itemListing()->currentText() != label; ++i)
        QTest::keyClick(w.itemListing(), Qt::Key_Down);
    QCOMPARE(w.itemListing()->currentText(), label);
}

// Accepts the typed entry in the type dialog with type Network and level 0.
void acceptAsNetwork(Log &w)
{
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) {
        clickItem(dialog->problemTypes(), QStringLiteral("Network"));
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

qint64 itemWithSerial(Database &db, const char *serial)
{
    return db.scalar(QStringLiteral("SELECT ItemID FROM inventory WHERE Serial_Number = ?"), {QString::fromLatin1(serial)})
        .toLongLong();
}

const QString HeadOfficePrinter = QStringLiteral("Printer Printwell PW-4200 (PW42-00173)");
const QString WarehousePrinter = QStringLiteral("Printer Printwell PW-2100 (PW21-55120)");
const QString WarehouseRouter = QStringLiteral("Router Netpath R8 (NPR8-1007)");

} // namespace

void LogWindowTest::chosenItemIsStoredAndShownWhenBrowsing()
{
    LogFixture t;
    addLogs(t.db(), QStringLiteral("ACME"), QStringLiteral("Head Office"), {QStringLiteral("Second")});
    QVERIFY(t.load());
    Log &w = *t.window;
    QCOMPARE(itemTexts(w.itemListing()),
             (QStringList{"(none)", "PC Northgate Tower 5 (NG5-88812)", HeadOfficePrinter}));
    QCOMPARE(w.chosenItem(), 0);
    t.typeEntry(QStringLiteral("Paper tray cracked"), QStringLiteral("Ordered a new tray"));
    pickItem(w, HeadOfficePrinter);
    acceptAsNetwork(w);
    const qint64 printer = itemWithSerial(t.db(), "PW42-00173");
    QCOMPARE(t.db()
                 .scalar(QStringLiteral("SELECT ItemID FROM log WHERE Category = 'Head Office' AND "
                                        "Problem = 'Paper tray cracked'"))
                 .toLongLong(),
             printer);
    // The next entry begins with no item.
    QCOMPARE(w.chosenItem(), 0);

    // Browsing shows each incident's item in place of the list.
    w.viewAction(0)->trigger();
    QVERIFY(w.previewing());
    QVERIFY(w.itemShown()->isVisible() && !w.itemListing()->isVisible());
    QCOMPARE(w.problem()->text(), QStringLiteral("Paper tray cracked"));
    QCOMPARE(w.itemShown()->caption(), HeadOfficePrinter);
    QTest::keyClick(w.problem(), Qt::Key_PageUp);
    QCOMPARE(w.problem()->text(), QStringLiteral("Second"));
    QCOMPARE(w.itemShown()->caption(), QString());
    QTest::keyClick(w.problem(), Qt::Key_PageUp);
    QCOMPARE(w.problem()->text(), QStringLiteral("Printer jams on long jobs"));
    QCOMPARE(w.itemShown()->caption(), HeadOfficePrinter);
    // An item deleted since still shows that the incident named one.
    t.f.dir.open()->execute(QStringLiteral("DELETE FROM inventory WHERE ItemID = ?"), {printer});
    QTest::keyClick(w.problem(), Qt::Key_PageDown);
    QTest::keyClick(w.problem(), Qt::Key_PageDown);
    QCOMPARE(w.itemShown()->caption(), QStringLiteral("(no longer in the inventory)"));
    QTest::keyClick(w.problem(), Qt::Key_Escape);
    QVERIFY(!w.previewing());
    QVERIFY(w.itemListing()->isVisible() && w.itemShown()->isHidden());
}

void LogWindowTest::itemListFollowsTheLocation()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    pickItem(w, HeadOfficePrinter);
    // Another workstation adds equipment here: opening the list shows it, and the item
    // chosen stays chosen.
    t.f.dir.open()->execute(QStringLiteral("INSERT INTO inventory (Client_ID, Category, Kind, Make, Serial_Number) "
                                           "VALUES ('ACME', 'Head Office', 'Scanner', 'Scanco', 'SC-1')"));
    QTest::mouseClick(w.itemListing(), Qt::LeftButton);
    QTRY_VERIFY(w.itemListing()->view()->isVisible());
    QTest::keyClick(w.itemListing()->view(), Qt::Key_Escape);
    QCOMPARE(itemTexts(w.itemListing()).size(), 4);
    QVERIFY(itemTexts(w.itemListing()).contains(QStringLiteral("Scanner Scanco (SC-1)")));
    QCOMPARE(w.itemListing()->currentText(), HeadOfficePrinter);
    // Another location: its own equipment, and no item chosen.
    t.typeLocation(QStringLiteral("Warehouse"));
    QCOMPARE(itemTexts(w.itemListing()), (QStringList{"(none)", WarehousePrinter, WarehouseRouter}));
    QCOMPARE(w.chosenItem(), 0);
    pickItem(w, WarehouseRouter);
    t.typeLocation(QStringLiteral("Head Office"));
    QCOMPARE(w.chosenItem(), 0);
    QCOMPARE(itemTexts(w.itemListing()).size(), 4);
    // Another client, and a new location, which has no equipment.
    pickItem(w, HeadOfficePrinter);
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("Evergreen Insurance")));
    QCOMPARE(w.chosenItem(), 0);
    QVERIFY(!itemTexts(w.itemListing()).contains(HeadOfficePrinter));
    t.f.prompter.answer(Prompter::Answer::Yes); // "Location Does Not Exist ! ... ADD?"
    t.typeLocation(QStringLiteral("Annex"));
    QCOMPARE(itemTexts(w.itemListing()), QStringList{"(none)"});
}

void LogWindowTest::itemDeletedBeforeTheAccept_data()
{
    QTest::addColumn<bool>("logWithoutIt");
    QTest::newRow("logged without the item") << true;
    QTest::newRow("back to the log window") << false;
}

void LogWindowTest::itemDeletedBeforeTheAccept()
{
    QFETCH(bool, logWithoutIt);
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.typeEntry(QStringLiteral("Toner low"), QStringLiteral("Ordered toner"));
    pickItem(w, HeadOfficePrinter);
    t.f.dir.open()->execute(QStringLiteral("DELETE FROM inventory WHERE Serial_Number = 'PW42-00173'"));
    t.f.prompter.answer(logWithoutIt ? Prompter::Answer::Yes : Prompter::Answer::No);
    acceptAsNetwork(w);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("THE ITEM CHOSEN IS NO LONGER IN THIS LOCATION'S INVENTORY.\r"
                                                     "LOG THE INCIDENT WITHOUT IT?"));
    const auto rows = t.db().query(QStringLiteral("SELECT ItemID FROM log WHERE Problem = 'Toner low'"));
    QCOMPARE(rows.size(), size_t(logWithoutIt ? 1 : 0));
    if (logWithoutIt)
        QVERIFY(rows[0][0].isNull());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE Category = 'Head Office'")).toInt(),
             logWithoutIt ? 2 : 1);
    // The item is no longer offered; an entry not logged waits with its texts.
    QVERIFY(!itemTexts(w.itemListing()).contains(HeadOfficePrinter));
    QCOMPARE(w.chosenItem(), 0);
    QCOMPARE(w.problem()->text(), logWithoutIt ? QString() : QStringLiteral("Toner low"));
}

void LogWindowTest::refusedAcceptWithAnItemIsStoredOnceWhenTriedAgain_data()
{
    QTest::addColumn<QString>("table"); // whose write is refused
    QTest::newRow("the location's counter") << QStringLiteral("Category");
    QTest::newRow("the incident") << QStringLiteral("log");
}

void LogWindowTest::refusedAcceptWithAnItemIsStoredOnceWhenTriedAgain()
{
    QFETCH(QString, table);
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    const QString counter = QStringLiteral("SELECT IncedentNumber FROM Category WHERE Category = 'Head Office'");
    const int numberBefore = t.db().scalar(counter).toInt();
    const int incidentsBefore = t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt();
    t.typeEntry(QStringLiteral("Paper tray cracked"), QStringLiteral("Ordered a new tray"));
    pickItem(w, HeadOfficePrinter);
    auto refused = std::make_unique<RefusedWrites>(t.db(), table);
    QString title;
    bool stillOpen = false;
    int storedMeanwhile = -1;
    whenModal<PIC_TYPE>([&](PIC_TYPE *dialog) {
        clickItem(dialog->problemTypes(), QStringLiteral("Network"));
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
        title = t.f.prompter.lastTitle();
        stillOpen = dialog->isVisible();
        storedMeanwhile = t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt() - incidentsBefore;
        // The user tries again once the database takes the write.
        refused.reset();
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // Told that nothing was stored and the entry is kept, never that it is lost.
    QCOMPARE(title, Attention);
    const QString said = t.f.prompter.texts().join(u'|');
    QVERIFY2(said.startsWith(QStringLiteral("THE RECORD COULD NOT BE SAVED:\r")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("YOUR ENTRY IS KEPT - ACCEPT AGAIN TO TRY AGAIN")), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("WILL BE LOST")), qPrintable(said));
    QVERIFY(stillOpen);
    QCOMPARE(storedMeanwhile, 0);
    // Stored once, with one number and the item chosen before the refusal.
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), incidentsBefore + 1);
    QCOMPARE(t.db().scalar(counter).toInt(), numberBefore + 1);
    const auto rows = t.db().query(QStringLiteral("SELECT ItemID, IncedentNumber FROM log WHERE Problem = 'Paper tray cracked'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toLongLong(), itemWithSerial(t.db(), "PW42-00173"));
    QCOMPARE(rows[0][1].toInt(), numberBefore + 1);
}

// Another workstation holds the whole database (reads too) through the accept: the
// dialog says the entry is kept, never that it is lost, and the next accept stores it once.
void LogWindowTest::acceptWhileAnotherWorkstationHoldsTheDatabaseKeepsTheEntry()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    const int incidentsBefore = t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt();
    t.typeEntry(QStringLiteral("Scanner jams"), QStringLiteral("Cleaned the rollers"));
    auto other = t.f.dir.open();
    setLockTimeout(t.db(), 100);
    std::unique_ptr<ExclusiveHold> hold;
    QString said;
    QString title;
    bool stillOpen = false;
    whenModal<PIC_TYPE>([&](PIC_TYPE *dialog) {
        clickItem(dialog->problemTypes(), QStringLiteral("Network"));
        hold = std::make_unique<ExclusiveHold>(*other); // taken while the dialog is open
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
        said = t.f.prompter.texts().join(u'|');
        title = t.f.prompter.lastTitle();
        stillOpen = dialog->isVisible();
        hold.reset(); // the other workstation is done
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(stillOpen);
    QCOMPARE(title, Attention);
    QVERIFY2(said.startsWith(QStringLiteral("THE RECORD COULD NOT BE SAVED:\r")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("YOUR ENTRY IS KEPT - ACCEPT AGAIN TO TRY AGAIN")), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("WILL BE LOST")), qPrintable(said));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log WHERE Problem = 'Scanner jams'")).toInt(), 1);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), incidentsBefore + 1);
}

void LogWindowTest::continuedIncidentKeepsOrChangesItsItem_data()
{
    QTest::addColumn<QString>("change"); // what happens between choosing the incident and the accept
    QTest::addColumn<QString>("stored"); // the serial the incident names afterwards
    QTest::newRow("left as it is") << "" << "NPR8-1007";
    QTest::newRow("another item chosen") << "pick" << "PW21-55120";
    QTest::newRow("its item deleted elsewhere, not taken off") << "delete own" << "";
    QTest::newRow("the item chosen deleted elsewhere") << "pick, delete" << "NPR8-1007";
}

void LogWindowTest::continuedIncidentKeepsOrChangesItsItem()
{
    QFETCH(QString, change);
    QFETCH(QString, stored);
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    const qint64 router = itemWithSerial(t.db(), "NPR8-1007");
    continueWarehouseIncident(t);
    // The incident's own item is shown chosen.
    QCOMPARE(w.itemListing()->currentText(), WarehouseRouter);
    auto other = t.f.dir.open();
    if (change.startsWith(QLatin1String("pick")))
        pickItem(w, WarehousePrinter);
    if (change == QLatin1String("delete own"))
        other->execute(QStringLiteral("DELETE FROM inventory WHERE ItemID = ?"), {router});
    if (change == QLatin1String("pick, delete"))
        other->execute(QStringLiteral("DELETE FROM inventory WHERE Serial_Number = 'PW21-55120'"));
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    const auto rows = t.db().query(QStringLiteral("SELECT ItemID, Num_Calls FROM log WHERE Category = 'Warehouse'"));
    QCOMPARE(rows.size(), size_t(1));
    if (change == QLatin1String("pick, delete")) {
        // Refused with a message; nothing written, the entry stays for another accept.
        QCOMPARE(t.f.prompter.lastText(), QStringLiteral("THE ITEM CHOSEN IS NO LONGER IN THIS LOCATION'S INVENTORY.\r"
                                                         "CHOOSE THE ITEM AGAIN."));
        QVERIFY(w.inEntryState());
        QVERIFY(w.closedBox()->isVisible());
        QCOMPARE(rows[0][0].toLongLong(), router);
        QCOMPARE(rows[0][1].toString(), QStringLiteral("1"));
        QCOMPARE(w.chosenItem(), 0);
        return;
    }
    QTRY_VERIFY(w.closedBox()->isHidden());
    QCOMPARE(rows[0][1].toString(), QStringLiteral("2"));
    // A deleted item keeps its number in the incident, as Inventory's archive does.
    const qint64 expected = stored.isEmpty() ? router : itemWithSerial(t.db(), stored.toLatin1().constData());
    QCOMPARE(rows[0][0].toLongLong(), expected);
    QCOMPARE(w.chosenItem(), 0);
}

void LogWindowTest::locationDetailsAreEditedAndStored()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    QTest::mouseDClick(box(w, "TXT_City"), Qt::LeftButton);
    QVERIFY(w.inLocationEdit());
    QVERIFY(w.updateAction()->isChecked());
    QVERIFY(w.updateButton()->isVisible());
    QCOMPARE(box(w, "TXT_Contact")->mode(), FieldMode::White);
    QCOMPARE(box(w, "TXT_Sub")->mode(), FieldMode::Grey);
    QVERIFY(!w.problem()->isEnabled());
    QVERIFY(!w.clientListing()->isEnabled());
    QVERIFY(!w.editAction(0)->isEnabled());
    QVERIFY(!w.viewAction(0)->isEnabled());
    QTRY_COMPARE(w.focusWidget(), box(w, "TXT_Contact"));
    // Enter walks the boxes; what is typed is stored.
    replaceText(box(w, "TXT_Contact"), QStringLiteral("Kim Park"));
    QTest::keyClick(box(w, "TXT_Contact"), Qt::Key_Return);
    QCOMPARE(w.focusWidget(), static_cast<QWidget *>(w.addressBox()));
    // An address holds at most 40 characters.
    QTest::keyClick(w.addressBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.addressBox(), QStringLiteral("Unit 4, 1200 Industrial Way, Building C West"));
    QCOMPARE(w.addressBox()->text(), QStringLiteral("Unit 4, 1200 Industrial Way, Building C West").left(40));
    QTest::keyClick(w.addressBox(), Qt::Key_Return);
    QCOMPARE(w.focusWidget(), box(w, "TXT_City"));
    QTest::keyClick(box(w, "TXT_City"), Qt::Key_Return);
    QTest::keyClick(box(w, "TXT_State"), Qt::Key_Backspace);
    QTest::keyClick(box(w, "TXT_State"), Qt::Key_Backspace);
    QTest::keyClicks(box(w, "TXT_State"), QStringLiteral("wi"));
    QTest::keyClick(box(w, "TXT_State"), Qt::Key_Return);
    QCOMPARE(w.focusWidget(), box(w, "TXT_Zip"));
    QTest::keyClick(box(w, "TXT_Zip"), Qt::Key_Return);
    QCOMPARE(w.focusWidget(), box(w, "TXT_Phone"));
    QTest::keyClick(box(w, "TXT_Phone"), Qt::Key_Return);
    QCOMPARE(w.focusWidget(), box(w, "TXT_Contact"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.inLocationEdit());
    QVERIFY(!w.updateAction()->isChecked());
    QVERIFY(w.updateButton()->isHidden());
    QCOMPARE(box(w, "TXT_Contact")->mode(), FieldMode::Grey);
    QVERIFY(w.problem()->isEnabled() && w.clientListing()->isEnabled() && w.editAction(0)->isEnabled());
    const auto rows = t.db().query(QStringLiteral("SELECT Contact, State, City, IncedentNumber, Address FROM Category "
                                                  "WHERE Client_ID = 'ACME' AND Category = 'Head Office'"));
    QCOMPARE(rows[0][4].toString(), QStringLiteral("Unit 4, 1200 Industrial Way, Building C West").left(40));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("Kim Park"));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("WI"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("Springfield"));
    QCOMPARE(rows[0][3].toInt(), 1);
    QCOMPARE(w.focusWidget(), w.clientListing());
    QVERIFY(t.f.prompter.shown.isEmpty());
}

void LogWindowTest::detailKeyRules_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("state takes capitals") << "TXT_State" << "mn" << "MN";
    QTest::newRow("state refuses digits and marks") << "TXT_State" << "1a-" << "A";
    QTest::newRow("zip takes digits and dash") << "TXT_Zip" << "62701-12" << "62701-12";
    QTest::newRow("zip refuses letters") << "TXT_Zip" << "6a2 b7" << "627";
    QTest::newRow("phone keeps its pattern") << "TXT_Phone" << "2175550100" << "(217) 555-0100     ";
}

void LogWindowTest::detailKeyRules()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    w.updateAction()->trigger(); // "&Edit Category Info"
    QVERIFY(w.inLocationEdit());
    EntryField *edit = w.detail(field);
    QTest::mouseClick(edit, Qt::LeftButton);
    if (field == QLatin1String("TXT_Phone")) {
        QTest::keyClick(edit, Qt::Key_Home);
    } else {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    // A pasted text goes through the same rules.
    if (field == QLatin1String("TXT_State")) {
        QApplication::clipboard()->setText(QStringLiteral("x9"));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), shown);
    }
}

void LogWindowTest::greyDetailBoxPassesTheFocusOn()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    // A grey box that is clicked keeps the focus: its text can be selected and copied,
    // and nothing typed goes into it or into another box.
    for (const char *name : {"TXT_Contact", "TXT_Sub", "TXT_Phone"}) {
        QTest::mouseClick(box(w, name), Qt::LeftButton);
        QTRY_COMPARE(w.focusWidget(), box(w, name));
        box(w, name)->selectAll();
        QTest::keyClick(box(w, name), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), box(w, name)->text());
        QTest::keyClicks(box(w, name), QStringLiteral("xy"));
        QCOMPARE(w.focusWidget(), box(w, name));
    }
    QCOMPARE(box(w, "TXT_Contact")->text(), QStringLiteral("Dana Whitfield"));
    QCOMPARE(box(w, "TXT_Phone")->text(), QStringLiteral("(217) 555-0100     "));
    QVERIFY(w.problem()->text().isEmpty());
    // Focus given another way moves on, so a grey box is never a place to type.
    box(w, "TXT_Contact")->setFocus();
    QTRY_COMPARE(w.focusWidget(), w.clientListing());
    // While the details are edited, a click on the client id or the location name
    // keeps the caret there: the next key changes neither it nor the contact.
    w.updateAction()->trigger();
    QTest::mouseClick(box(w, "TXT_Sub"), Qt::LeftButton);
    QTRY_COMPARE(w.focusWidget(), box(w, "TXT_Sub"));
    QTest::keyClicks(box(w, "TXT_Sub"), QStringLiteral("z"));
    QCOMPARE(box(w, "TXT_Sub")->text(), QStringLiteral("Head Office"));
    QCOMPARE(box(w, "TXT_Contact")->text(), QStringLiteral("Dana Whitfield"));
    box(w, "TXT_City")->setFocus();
    box(w, "TXT_Sub")->setFocus();
    QTRY_COMPARE(w.focusWidget(), box(w, "TXT_Contact"));
}

void LogWindowTest::typedLocationNameTakenWithoutOuterBlanks()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    // A name of blanks is no name.
    t.typeLocation(QStringLiteral("   "));
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("You Must Enter a Sub_Category to Continue")});
    // A real modal question takes the focus away while it is up: asked once all the same.
    t.f.prompter.clear();
    t.f.prompter.answer(Prompter::Answer::Yes);
    int questions = 0;
    t.f.prompter.whileShown = [&] {
        ++questions;
        QDialog box(&w);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    t.typeLocation(QStringLiteral("  Annex  "));
    t.f.prompter.whileShown = {};
    QCOMPARE(questions, 1);
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("Location Does Not Exist !\r\r") + QString(16, QLatin1Char(' '))
                                                   + QStringLiteral("ADD?")});
    QCOMPARE(box(w, "TXT_Sub")->text(), QStringLiteral("Annex*"));
    QCOMPARE(w.categoryListing()->findText(QStringLiteral("Annex")) >= 0, true);
    QCOMPARE(w.categoryListing()->findText(QStringLiteral("  Annex  ")), -1);
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Client_ID = 'ACME' AND Category = 'Annex'")).toInt(), 1);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Category <> trim(Category)")).toInt(), 0);
}

void LogWindowTest::addedLocationIsStoredAndTakesAnIncidentAtOnce()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.f.prompter.answer(Prompter::Answer::Yes); // "Location Does Not Exist !"
    t.typeLocation(QStringLiteral("Annex"));
    QCOMPARE(t.f.prompter.lastText(),
             QStringLiteral("Location Does Not Exist !\r\r") + QString(16, QLatin1Char(' ')) + QStringLiteral("ADD?"));
    QVERIFY(w.inLocationEdit());
    QCOMPARE(box(w, "TXT_Sub")->text(), QStringLiteral("Annex*"));
    QCOMPARE(box(w, "TXT_Phone")->text(), QStringLiteral("(   )    -          "));
    QTRY_COMPARE(w.focusWidget(), box(w, "TXT_Contact"));
    QTest::keyClicks(box(w, "TXT_Contact"), QStringLiteral("Rita Moreno"));
    QTest::mouseClick(box(w, "TXT_Phone"), Qt::LeftButton);
    QTest::keyClick(box(w, "TXT_Phone"), Qt::Key_Home);
    QTest::keyClicks(box(w, "TXT_Phone"), QStringLiteral("2175550123"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'Annex'")).toInt(), 0);
    QTest::mouseClick(w.updateButton(), Qt::LeftButton); // one press stores it
    QVERIFY(!w.inLocationEdit());
    QCOMPARE(box(w, "TXT_Sub")->text(), QStringLiteral("Annex"));
    const auto rows = t.db().query(
        QStringLiteral("SELECT IncedentNumber, Contact, Phone FROM Category WHERE Client_ID = 'ACME' AND Category = 'Annex'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toInt(), 0);
    QVERIFY(!rows[0][0].isNull());
    QCOMPARE(rows[0][1].toString(), QStringLiteral("Rita Moreno"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("(217) 555-0123      "));
    QTRY_COMPARE(w.focusWidget(), w.clientListing());
    // An incident for it is logged as its first.
    t.startEntry(w.problem());
    QTest::keyClicks(w.problem(), QStringLiteral("New desk phones"));
    QTest::mouseClick(w.solution()->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.solution(), QStringLiteral("Patched them in"));
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) { QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton); });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.problem()->text().isEmpty());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT IncedentNumber FROM log WHERE Category = 'Annex'")).toInt(), 1);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE Category = 'Annex'")).toInt(), 1);
    QVERIFY(!t.f.prompter.texts().contains(QStringLiteral("Unable to save log information")));
}

void LogWindowTest::addedLocationOfAClientWithoutDetailsIsStored()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("City Library")));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.typeLocation(QStringLiteral("East Branch"));
    QVERIFY(!w.inLocationEdit());
    QVERIFY(!w.updateAction()->isChecked());
    QCOMPARE(box(w, "TXT_Sub")->text(), QStringLiteral("East Branch"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT IncedentNumber FROM Category WHERE Client_ID = 'CITY' AND "
                                          "Category = 'East Branch'")),
             QVariant(0));
    // Enter went on into the entry, which logs there.
    QTRY_VERIFY(w.inEntryState());
    QTest::keyClicks(w.problem(), QStringLiteral("Catalogue offline"));
    QTest::mouseClick(w.solution()->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.solution(), QStringLiteral("Restarted it"));
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) { QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton); });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.problem()->text().isEmpty());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log WHERE Category = 'East Branch'")).toInt(), 1);
}

void LogWindowTest::noLoginAndNoDetailsRefuseEditing()
{
    {
        LogFixture t(QStringLiteral("nobody"));
        QVERIFY(t.load());
        Log &w = *t.window;
        QTest::mouseDClick(box(w, "TXT_Contact"), Qt::LeftButton);
        QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You Must Login To Edit Client Listings"));
        QCOMPARE(t.f.prompter.lastTitle(), Attention);
        QVERIFY(!w.inLocationEdit());
        QVERIFY(!w.updateAction()->isChecked());
        QCOMPARE(box(w, "TXT_Contact")->mode(), FieldMode::Grey);
    }
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("City Library")));
    w.updateAction()->trigger();
    QVERIFY(!w.inLocationEdit());
    QVERIFY(!w.updateAction()->isChecked());
    QVERIFY(w.updateButton()->isHidden());
    QCOMPARE(w.borders(5)->caption(), QStringLiteral("NO INFORMATION AVAILABLE FOR THIS CLIENT"));
    QVERIFY(t.f.prompter.shown.isEmpty());
}

void LogWindowTest::locationChangedElsewhereIsShownAgain()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    w.updateAction()->trigger();
    replaceText(box(w, "TXT_Contact"), QStringLiteral("Mine"));
    t.f.dir.open()->execute(QStringLiteral("UPDATE Category SET Contact = 'Theirs' WHERE Category = 'Head Office'"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton); // answered No: the saved details are taken
    QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("The data has changed; operation stopped.\r"
                                                              "ANOTHER WORKSTATION SAVED THIS LOCATION WHILE YOU TYPED.")));
    QCOMPARE(t.f.prompter.shown.last().buttons, Prompter::Buttons::YesNo);
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QVERIFY(w.inLocationEdit());
    QVERIFY(w.updateAction()->isChecked());
    QCOMPARE(box(w, "TXT_Contact")->text(), QStringLiteral("Theirs"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Contact FROM Category WHERE Category = 'Head Office'")).toString(),
             QStringLiteral("Theirs"));
    // Typed again over what is stored now, it is saved (Ctrl+E in the box saves too).
    replaceText(box(w, "TXT_Contact"), QStringLiteral("Mine"));
    QTest::keyClick(box(w, "TXT_Contact"), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(!w.inLocationEdit());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Contact FROM Category WHERE Category = 'Head Office'")).toString(),
             QStringLiteral("Mine"));
    // Changed again meanwhile, and this time the user keeps his own details.
    w.updateAction()->trigger();
    replaceText(box(w, "TXT_Contact"), QStringLiteral("Mine again"));
    t.f.dir.open()->execute(QStringLiteral("UPDATE Category SET Contact = 'Theirs again' WHERE Category = 'Head Office'"));
    t.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.inLocationEdit());
    QCOMPARE(box(w, "TXT_Contact")->text(), QStringLiteral("Mine again"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Contact FROM Category WHERE Category = 'Head Office'")).toString(),
             QStringLiteral("Mine again"));
    // Deleted meanwhile: the details typed stay, and the next Update stores them anew.
    w.updateAction()->trigger();
    replaceText(box(w, "TXT_Contact"), QStringLiteral("Kept"));
    t.f.dir.open()->execute(QStringLiteral("DELETE FROM Category WHERE Category = 'Head Office'"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Record is deleted.\r"
                                                     "ANOTHER WORKSTATION DELETED THIS LOCATION WHILE YOU TYPED.\r"
                                                     "YOUR DETAILS STAY; \"UPDATE\" STORES THEM AS A NEW LOCATION."));
    QVERIFY(w.inLocationEdit());
    QCOMPARE(box(w, "TXT_Sub")->text(), QStringLiteral("Head Office*"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.inLocationEdit());
    const auto rows = t.db().query(QStringLiteral("SELECT Contact, IncedentNumber FROM Category WHERE Category = 'Head Office'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("Kept"));
}

void LogWindowTest::previewStepsThroughPreviousLogsAndRestoresTheEntry()
{
    LogFixture t;
    addLogs(t.db(), QStringLiteral("ACME"), QStringLiteral("Head Office"), {QStringLiteral("Second"), QStringLiteral("Third")});
    const QString oldest =
        t.db().scalar(QStringLiteral("SELECT Problem FROM log WHERE Category = 'Head Office' AND IncedentNumber = 1")).toString();
    QVERIFY(t.load());
    Log &w = *t.window;
    t.startEntry(w.problem());
    QTest::keyClicks(w.problem(), QStringLiteral("Typed so far"));
    w.viewAction(0)->trigger(); // "View &Previous"
    QVERIFY(w.previewing());
    QVERIFY(w.viewAction(0)->isChecked());
    QCOMPARE(w.problem()->text(), QStringLiteral("Third"));
    QCOMPARE(w.solution()->text(), QStringLiteral("Third solved"));
    QCOMPARE(w.borders(25)->caption(), QStringLiteral("Software"));
    QCOMPARE(w.borders(20)->caption(), QStringLiteral("Betty Chen"));
    QCOMPARE(w.borders(28)->caption(), shortDateText(QDate(2026, 5, 4)));
    QCOMPARE(w.borders(30)->caption(), QStringLiteral("08:15"));
    QVERIFY(w.borders(25)->isVisible() && w.borders(1)->isHidden());
    QVERIFY(w.acceptButton()->isHidden());
    QCOMPARE(w.problem()->mode(), FieldMode::Grey);
    QTRY_COMPARE(w.focusWidget(), static_cast<QWidget *>(w.problem()));
    // Typing is refused; Page Up and Page Down step, ignoring moves past either end.
    QTest::keyClicks(w.problem(), QStringLiteral("x"));
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You Cannot Edit Previous Logs"));
    QCOMPARE(w.problem()->text(), QStringLiteral("Third"));
    QTest::keyClick(w.problem(), Qt::Key_PageUp);
    QCOMPARE(w.problem()->text(), QStringLiteral("Second"));
    QTest::keyClick(w.problem(), Qt::Key_PageUp);
    QCOMPARE(w.problem()->text(), oldest);
    QTest::keyClick(w.problem(), Qt::Key_PageUp);
    QCOMPARE(w.problem()->text(), oldest);
    QTest::keyClick(w.solution(), Qt::Key_PageDown);
    QCOMPARE(w.problem()->text(), oldest);
    QTest::keyClick(w.solution(), Qt::Key_PageDown);
    QCOMPARE(w.problem()->text(), QStringLiteral("Second"));
    QCOMPARE(w.editAction(0)->isEnabled(), true);
    w.editAction(0)->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("Add/Delete functions not available during preview"));
    // Esc ends the preview with the entry as it was.
    QTest::keyClick(w.problem(), Qt::Key_Escape);
    QVERIFY(!w.previewing());
    QVERIFY(!w.viewAction(0)->isChecked());
    QCOMPARE(w.problem()->text(), QStringLiteral("Typed so far"));
    QVERIFY(w.solution()->text().isEmpty());
    QVERIFY(w.borders(1)->isVisible() && w.borders(25)->isHidden());
    QVERIFY(w.inEntryState());
    QCOMPARE(w.problem()->mode(), FieldMode::White);
    QVERIFY(w.acceptButton()->isVisible());
    // A location without previous logs says so (the entry discarded first: it keeps
    // its client while it is typed).
    t.f.prompter.answer(Prompter::Answer::Ok); // "Delete Current Log"
    w.editAction(1)->trigger();
    QVERIFY(!w.inEntryState());
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("Evergreen Insurance")));
    w.categoryListing()->setCurrentIndex(w.categoryListing()->findText(QStringLiteral("Sales")));
    w.viewAction(0)->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("No previous logs exist for this category"));
    QVERIFY(!w.previewing());
}

void LogWindowTest::previewKeepsTheContinuedIncident()
{
    LogFixture t;
    // A closed incident after the open one: the preview starts on it.
    addLogs(t.db(), QStringLiteral("ACME"), QStringLiteral("Warehouse"), {QStringLiteral("Closed later")});
    QVERIFY(t.load());
    Log &w = *t.window;
    continueWarehouseIncident(t);
    w.viewAction(0)->trigger();
    QVERIFY(w.previewing());
    QVERIFY(w.closedBox()->isHidden());
    w.viewAction(0)->trigger();
    QVERIFY(!w.previewing());
    QVERIFY(w.closedBox()->isVisible());
    QVERIFY(w.solution()->text().endsWith(QStringLiteral(" Called back.")));
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.closedBox()->isHidden());
    const auto rows = t.db().query(
        QStringLiteral("SELECT Num_Calls, Solution FROM log WHERE Category = 'Warehouse' ORDER BY IncedentNumber"));
    QCOMPARE(rows.size(), size_t(2));
    // The continued incident was updated, not the one the preview showed.
    QCOMPARE(rows[0][0].toString(), QStringLiteral("2"));
    QVERIFY(rows[0][1].toString().endsWith(QStringLiteral(" Called back.")));
    QCOMPARE(rows[1][0].toString(), QStringLiteral("1"));
    QCOMPARE(rows[1][1].toString(), QStringLiteral("Closed later solved"));
}

void LogWindowTest::listingPreviewsTheChosenLog()
{
    LogFixture t;
    addLogs(t.db(), QStringLiteral("ACME"), QStringLiteral("Head Office"), {QStringLiteral("Second"), QStringLiteral("Third")});
    QVERIFY(t.load());
    Log &w = *t.window;
    QStringList rows;
    whenModal<PreviousListing>([&](PreviousListing *listing) {
        QTreeWidget *list = listing->logs();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->topLevelItem(i)->text(c);
            rows << cells.join(QLatin1Char('|'));
        }
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Up); // from the newest to the one before
        QTest::keyClick(list, Qt::Key_Return);
    });
    w.viewAction(1)->trigger(); // "View Previous &Listing"
    QTRY_VERIFY(w.previewing());
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1], QStringLiteral("2|") + shortDateText(QDate(2026, 5, 4)) + QStringLiteral("|Software|0|Betty Chen"));
    QCOMPARE(w.problem()->text(), QStringLiteral("Second"));
    QTest::keyClick(w.problem(), Qt::Key_PageDown);
    QCOMPARE(w.problem()->text(), QStringLiteral("Third"));
    // A location without previous logs says so instead.
    w.viewAction(0)->trigger();
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("Evergreen Insurance")));
    w.categoryListing()->setCurrentIndex(w.categoryListing()->findText(QStringLiteral("Sales")));
    w.viewAction(1)->trigger();
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("No previous logs exist for this category"));
}

void LogWindowTest::importTakesTheOtherWindowsTexts()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    w.importAction(0)->trigger();
    QCOMPARE(t.f.prompter.lastText(), QString(11, QLatin1Char(' ')) + QStringLiteral("Viewer not loaded\r\r")
                                          + QString(24, QLatin1Char(' ')) + QStringLiteral("OR\r\rNo problem/solution to transfer"));
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    t.f.session->TreeTexts = [] { return std::pair{QString(), QString()}; }; // open, nothing shown
    w.importAction(1)->trigger();
    QCOMPARE(t.f.prompter.lastText(), QString(12, QLatin1Char(' ')) + QStringLiteral("Tree not loaded\r\r")
                                          + QString(23, QLatin1Char(' ')) + QStringLiteral("OR\r\rNo problem/solution to transfer"));
    QVERIFY(w.problem()->text().isEmpty());
    t.f.session->ViewerTexts = [] { return std::pair{QStringLiteral("Toner smears"), QStringLiteral("Replace the fuser")}; };
    w.importAction(0)->trigger();
    QCOMPARE(w.problem()->text(), QStringLiteral("Toner smears"));
    QCOMPARE(w.solution()->text(), QStringLiteral("Replace the fuser"));
    QTRY_COMPARE(w.focusWidget(), static_cast<QWidget *>(w.solution()));
    // The imported pair is logged like a typed one.
    QTRY_VERIFY(w.inEntryState());
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) { QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton); });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.problem()->text().isEmpty());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Solution FROM log WHERE Problem = 'Toner smears'")).toString(),
             QStringLiteral("Replace the fuser"));
}

void LogWindowTest::clientListRefilledDuringALocationEdit()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    w.updateAction()->trigger();
    replaceText(box(w, "TXT_Contact"), QStringLiteral("Mine"));
    t.f.session->windows().clientsChanged(); // the client setup stored a client
    QVERIFY(w.inLocationEdit());
    QCOMPARE(box(w, "TXT_Contact")->text(), QStringLiteral("Mine"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Contact FROM Category WHERE Category = 'Head Office'")).toString(),
             QStringLiteral("Mine"));
    // The client being edited is deleted meanwhile: the edit ends and nothing is written.
    w.updateAction()->trigger();
    replaceText(box(w, "TXT_Contact"), QStringLiteral("Lost"));
    t.db().execute(QStringLiteral("DELETE FROM Clients WHERE Client_ID = 'ACME'"));
    t.f.session->windows().clientsChanged();
    QVERIFY(!w.inLocationEdit());
    QVERIFY(!w.updateAction()->isChecked());
    QVERIFY(w.clientListing()->isEnabled());
    QCOMPARE(w.clientListing()->currentText(), QStringLiteral("Bright Dental Group"));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Contact FROM Category WHERE Category = 'Head Office'")).toString(),
             QStringLiteral("Mine"));
}

void LogWindowTest::acceptWithOneBoxEmptySaysWhy_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("solution");
    QTest::newRow("problem only") << "Printer offline" << "";
    QTest::newRow("solution only") << "" << "Restarted the spooler";
    QTest::newRow("problem of blanks") << "    " << "Restarted the spooler";
    QTest::newRow("solution of blanks") << "Printer offline" << "   ";
}

void LogWindowTest::acceptWithOneBoxEmptySaysWhy()
{
    QFETCH(QString, problem);
    QFETCH(QString, solution);
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    const int logs = t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt();
    t.typeEntry(problem, solution);
    // A type dialog that opens is seen and cancelled; the watch ends with the test.
    bool dialogSeen = false;
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<PIC_TYPE *>(QApplication::activeModalWidget())) {
            dialogSeen = true;
            dialog->reject();
        }
    });
    watch.start();
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("You Must Enter Both a Problem and Solution")});
    QCOMPARE(t.f.prompter.shown.last().title, Attention);
    QTRY_COMPARE(w.focusWidget(), w.problem());
    QVERIFY(!dialogSeen);
    QVERIFY(w.inEntryState());
    QCOMPARE(w.problem()->text(), problem);
    QCOMPARE(w.solution()->text(), solution);
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), logs);
}

void LogWindowTest::entryKeepsItsClientAndLocation_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a new location typed, Enter") << "new";
    QTest::newRow("another location typed, Enter") << "other";
    QTest::newRow("a location typed, then into the problem") << "leave";
    QTest::newRow("the client list turned by the wheel") << "wheel";
}

void LogWindowTest::entryKeepsItsClientAndLocation()
{
    QFETCH(QString, how);
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.startEntry(w.problem());
    QTest::keyClicks(w.problem(), QStringLiteral("Badge reader dead"));
    t.f.prompter.answer(Prompter::Answer::Yes); // were "Location Does Not Exist !" asked
    QLineEdit *edit = w.categoryListing()->lineEdit();
    if (how == QLatin1String("new")) {
        t.typeLocation(QStringLiteral("Annex"));
    } else if (how == QLatin1String("other")) {
        t.typeLocation(QStringLiteral("Warehouse"));
    } else if (how == QLatin1String("leave")) {
        QTest::mouseClick(edit, Qt::LeftButton);
        replaceText(edit, QStringLiteral("Annex"));
        QTest::mouseClick(w.problem()->viewport(), Qt::LeftButton);
        QTRY_VERIFY(!t.f.prompter.shown.isEmpty());
    } else {
        QWheelEvent wheel(QPointF(5, 5), w.clientListing()->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.clientListing(), &wheel);
    }
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("You must log or delete current category")});
    QCOMPARE(w.clientListing()->currentText(), QStringLiteral("Acme Manufacturing"));
    QCOMPARE(w.categoryListing()->currentText(), QStringLiteral("Head Office"));
    QCOMPARE(box(w, "TXT_Sub")->text(), QStringLiteral("Head Office"));
    QCOMPARE(box(w, "TXT_Contact")->text(), QStringLiteral("Dana Whitfield"));
    QVERIFY(!w.inLocationEdit());
    QVERIFY(w.inEntryState());
    QCOMPARE(w.problem()->text(), QStringLiteral("Badge reader dead"));
    QTRY_COMPARE(w.focusWidget(), w.problem());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'Annex'")).toInt(), 0);
    // Logged, it is the shown location's next incident.
    QTest::mouseClick(w.solution()->viewport(), Qt::LeftButton);
    QTest::keyClicks(w.solution(), QStringLiteral("New reader fitted"));
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) { QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton); });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.problem()->text().isEmpty());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Category FROM log WHERE Problem = 'Badge reader dead'")).toString(),
             QStringLiteral("Head Office"));
}

QTEST_MAIN(LogWindowTest)
#include "tst_log_window.moc"

void LogWindowTest::typedLocationAskedOnlyWhenTheFocusMovesInside()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    QLineEdit *edit = w.categoryListing()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    replaceText(edit, QStringLiteral("Annex"));
    // Another program's window becomes the active one: nothing is asked, and an Enter
    // typed there answers nothing here.
    QWidget other;
    other.resize(200, 100);
    activate(&other);
    QTest::keyClick(&other, Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(t.f.prompter.shown.isEmpty());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Category = 'Annex'")).toInt(), 0);
    QCOMPARE(w.categoryListing()->currentText(), QStringLiteral("Annex"));
    // Back in the window, moving to the problem box asks about the typed name.
    activate(&w);
    t.f.prompter.answer(Prompter::Answer::No);
    QTest::mouseClick(w.problem()->viewport(), Qt::LeftButton);
    QTRY_VERIFY(!t.f.prompter.shown.isEmpty());
    QCOMPARE(t.f.prompter.shown.first().text,
             QStringLiteral("Location Does Not Exist !\r\r") + QString(16, QLatin1Char(' ')) + QStringLiteral("ADD?"));
    QTRY_COMPARE(w.categoryListing()->currentText(), QStringLiteral("Head Office"));
}

void LogWindowTest::editingKeysEditTheTextBoxes()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    const int logs = t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt();
    t.startEntry(w.problem());
    QTRY_VERIFY(w.inEntryState());
    t.f.prompter.clear();
    MemoField *box = w.problem();
    QTest::keyClicks(box, QStringLiteral("Printer jams"));
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);      // select all, not "&Add Log Entry"
    QTest::keyClick(box, Qt::Key_Insert, Qt::ControlModifier); // copy, not "Import Viewer Data"
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Printer jams"));
    QTest::keyClick(box, Qt::Key_Delete, Qt::ShiftModifier);   // cut
    QCOMPARE(box->text(), QString());
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);      // undo the cut
    QCOMPARE(box->text(), QStringLiteral("Printer jams"));
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);   // paste, not "Import Tree Data"
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);      // paste, not "View &Previous"
    QCOMPARE(box->text(), QStringLiteral("Printer jamsPrinter jamsPrinter jams"));
    QVERIFY(t.f.prompter.shown.isEmpty());
    QVERIFY(!w.previewing());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM log")).toInt(), logs);
    // Away from a text box the key is the window's command again.
    w.clientListing()->setFocus();
    QTRY_VERIFY(w.clientListing()->hasFocus());
    QTest::keyClick(w.clientListing(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("You Must Enter Both a Problem and Solution"));
}

void LogWindowTest::clientDeletedElsewhereGoesBackToBrowsing_data()
{
    QTest::addColumn<bool>("newLocation");
    QTest::newRow("details of a stored location") << false;
    QTest::newRow("a location being added") << true;
}

void LogWindowTest::clientDeletedElsewhereGoesBackToBrowsing()
{
    QFETCH(bool, newLocation);
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    QCOMPARE(w.clientListing()->currentText(), QStringLiteral("Acme Manufacturing"));
    if (newLocation) {
        t.f.prompter.answer(Prompter::Answer::Yes);
        t.typeLocation(QStringLiteral("Annex"));
    } else {
        w.updateAction()->trigger();
    }
    QVERIFY(w.inLocationEdit());
    replaceText(box(w, "TXT_Contact"), QStringLiteral("Mine"));
    {
        auto other = t.f.dir.open(); // another workstation deletes the client
        other->execute(QStringLiteral("DELETE FROM Category WHERE Client_ID = 'ACME'"));
        other->execute(QStringLiteral("DELETE FROM Clients WHERE Client_ID = 'ACME'"));
    }
    t.f.prompter.clear();
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.texts(), QStringList{QStringLiteral("ANOTHER WORKSTATION DELETED THE CLIENT 'Acme Manufacturing'\r"
                                                              "WITH ITS LOCATIONS. THE CLIENT LIST IS SHOWN AGAIN.")});
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QVERIFY(!w.inLocationEdit());
    QVERIFY(!w.updateAction()->isChecked());
    QVERIFY(w.clientListing()->isEnabled());
    QVERIFY(w.categoryListing()->isEnabled());
    QCOMPARE(w.clientListing()->findText(QStringLiteral("Acme Manufacturing")), -1);
    QVERIFY(w.clientListing()->currentText() != QStringLiteral("Acme Manufacturing"));
    QVERIFY(!w.clientListing()->currentText().isEmpty());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Client_ID = 'ACME'")).toInt(), 0);
    // The window goes on working for the clients that remain.
    t.f.prompter.clear();
    w.updateAction()->trigger();
    QVERIFY(w.inLocationEdit() || w.infoFormat() == 2);
    QVERIFY(!t.f.prompter.lastText().contains(QStringLiteral("UNKNOWN ERROR")));
}

void LogWindowTest::pastedLinesInAOneLineBoxAreStoredAsShown()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    w.updateAction()->trigger();
    QLineEdit *contact = box(w, "TXT_Contact");
    QTRY_VERIFY(contact->hasFocus());
    QApplication::clipboard()->setText(QStringLiteral("Dana\nWhitfield\r\nJr"));
    contact->selectAll();
    QTest::keyClick(contact, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(contact->text(), QStringLiteral("Dana Whitfield Jr"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.inLocationEdit());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Contact FROM Category WHERE Category = 'Head Office'")).toString(),
             QStringLiteral("Dana Whitfield Jr"));
    // The location box takes a pasted name on one line too.
    QLineEdit *location = w.categoryListing()->lineEdit();
    QTest::mouseClick(location, Qt::LeftButton);
    location->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("North\nAnnex"));
    QTest::keyClick(location, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(location->text(), QStringLiteral("North Annex"));
}

void LogWindowTest::phoneStoredAndShownInOneForm()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    // A number stored with the pattern's marks shows, and is saved, with blanks.
    t.db().execute(QStringLiteral("UPDATE Category SET Phone = '(217)^555-0100^    ' WHERE Category = 'Head Office'"));
    t.typeLocation(QStringLiteral("Warehouse"));
    t.typeLocation(QStringLiteral("Head Office"));
    QCOMPARE(box(w, "TXT_Phone")->text(), QStringLiteral("(217) 555-0100     "));
    w.updateAction()->trigger();
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.inLocationEdit());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Phone FROM Category WHERE Category = 'Head Office'")).toString(),
             QStringLiteral("(217) 555-0100     "));
    // A new location's number is typed into the same form, and a pasted number with
    // blanks for the marks goes in as typed.
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.typeLocation(QStringLiteral("Annex"));
    QVERIFY(w.inLocationEdit());
    QLineEdit *phone = box(w, "TXT_Phone");
    QCOMPARE(phone->text(), QStringLiteral("(   )    -          "));
    QApplication::clipboard()->setText(QStringLiteral("(312) 555-0123 45"));
    phone->setFocus();
    phone->setCursorPosition(0);
    QTest::keyClick(phone, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(phone->text(), QStringLiteral("(312) 555-0123 45   "));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.inLocationEdit());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Phone FROM Category WHERE Category = 'Annex'")).toString(),
             QStringLiteral("(312) 555-0123 45   "));
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Phone LIKE '%^%'")).toInt(), 0);
    // A phone left as the empty pattern is stored empty, and shows the pattern again.
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.typeLocation(QStringLiteral("Loading Bay"));
    QVERIFY(w.inLocationEdit());
    QCOMPARE(phone->text(), QStringLiteral("(   )    -          "));
    QTest::keyClicks(box(w, "TXT_Contact"), QStringLiteral("Ann"));
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.inLocationEdit());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Phone FROM Category WHERE Category = 'Loading Bay'")).toString(), QString());
    t.typeLocation(QStringLiteral("Head Office"));
    t.typeLocation(QStringLiteral("Loading Bay"));
    QCOMPARE(box(w, "TXT_Contact")->text(), QStringLiteral("Ann"));
    QCOMPARE(phone->text(), QStringLiteral("(   )    -          "));
}

void LogWindowTest::statusLineFollowsTheClient()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    t.typeEntry(QStringLiteral("Monitor flickers"), QStringLiteral("New cable"));
    whenModal<PIC_TYPE>([](PIC_TYPE *dialog) { QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton); });
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("Head Office")));
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("Bright Dental Group")));
    QVERIFY(!w.statusBar()->currentMessage().contains(QStringLiteral("Head Office")));
}

void LogWindowTest::noInformationCaptionIsNotCovered()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("City Library")));
    QCOMPARE(w.infoFormat(), 2);
    Panel3D *panel = w.borders(5);
    const QString caption = panel->caption();
    QCOMPARE(caption, QStringLiteral("NO INFORMATION AVAILABLE FOR THIS CLIENT"));
    QTRY_VERIFY(w.borders(6)->isVisible());
    // The caption's line, across the panel, is clear of the boxes that stay shown.
    const QFontMetrics fm(panel->font());
    const QRect line(panel->contentsRect().left(), panel->contentsRect().top(), panel->contentsRect().width(), fm.height() + 2);
    QVERIFY(line.width() >= fm.horizontalAdvance(caption));
    for (int i : {6, 7})
        QTRY_VERIFY2(!w.borders(i)->geometry().intersects(line), qPrintable(QStringLiteral("Borders(%1)").arg(i)));
    // Back to a client with details, the boxes take the line again.
    w.clientListing()->setCurrentIndex(w.clientListing()->findText(QStringLiteral("Delta Freight O'Neil")));
    QCOMPARE(panel->caption(), QString());
    QCOMPARE(panel->layout()->contentsMargins().top(), 8);
}

// A save the database refuses says why and keeps the typed details and texts on screen.
void LogWindowTest::refusedSavesKeepWhatWasTyped()
{
    LogFixture t;
    QVERIFY(t.load());
    Log &w = *t.window;
    {
        RefusedWrites refused(t.db(), QStringLiteral("Category"));
        w.updateAction()->trigger();
        replaceText(box(w, "TXT_Contact"), QStringLiteral("Kept Contact"));
        QTest::mouseClick(w.updateButton(), Qt::LeftButton);
        QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("THE RECORD COULD NOT BE SAVED:\r")));
        QVERIFY(!t.f.prompter.lastText().contains(QStringLiteral("CURRENT DATA WILL BE LOST")));
        QVERIFY(w.inLocationEdit());
        QCOMPARE(box(w, "TXT_Contact")->text(), QStringLiteral("Kept Contact"));
    }
    QTest::mouseClick(w.updateButton(), Qt::LeftButton);
    QVERIFY(!w.inLocationEdit());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Contact FROM Category WHERE Category = 'Head Office'")).toString(),
             QStringLiteral("Kept Contact"));
    // The next call of an open incident, refused, keeps what was typed too.
    continueWarehouseIncident(t);
    const QString typed = w.solution()->text();
    {
        RefusedWrites refused(t.db(), QStringLiteral("log"));
        QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
        QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("THE RECORD COULD NOT BE SAVED:\r")));
        QVERIFY(w.inEntryState());
        QVERIFY(w.closedBox()->isVisible());
        QCOMPARE(w.solution()->text(), typed);
    }
    QTest::mouseClick(w.acceptButton(), Qt::LeftButton);
    QTRY_VERIFY(w.closedBox()->isHidden());
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT Solution FROM log WHERE Category = 'Warehouse'")).toString(), typed);
}
