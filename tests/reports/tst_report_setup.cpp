// The report setup as a user drives it: the lists filled at load, the location list
// following the client, the level and time controls, Esc on Accept, and each output
// (the preview with its pages, the printer through the print dialog, PDF and CSV files).

#include "app/output_dialogs.h"
#include "reports/report_preview.h"
#include "reports/report_setup.h"
#include "reports/report_windows.h"
#include "data/values.h"
#include "engine_fixture.h"
#include "session_fixture.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Answers the save and print dialogs: a file name, or a printer writing a PDF file.
class ScriptedDialogs final : public OutputDialogs {
public:
    // No value until a test sets one, which is the answer of a save dialog the user cancelled.
    std::optional<QString> saveAs;
    QString printTo;   // empty: the print dialog is cancelled
    int fromPage = 0;  // a page range chosen in the print dialog
    int toPage = 0;
    // The file types last offered by the save dialog, kept so that fileSavesPdfOrCsv can count
    // them.
    QStringList filters;

    // Hands back saveAs just as the test set it and adds no extension: "log" goes back as "log",
    // and the file log.pdf that follows shows that the caller completes the name.
    std::optional<QString> saveFileName(QWidget *, const QString &, const QString &, const QStringList &offered,
                                        QString *) override
    {
        filters = offered;
        return saveAs;
    }
    bool setUpPrinter(QPrinter &printer, QWidget *) override
    {
        // False is the answer of a cancelled dialog; printerGetsThePagesOfThePrintDialog relies on
        // it before it sets a file name.
        if (printTo.isEmpty())
            return false;
        // Printing into a PDF file needs no real printer, and pdfText can then read what was
        // printed.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printTo);
        // With fromPage left at 0 the printer keeps its own range. A test that wants page 1 alone
        // sets both ends to 1.
        if (fromPage > 0) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(fromPage, toPage);
        }
        return true;
    }
};

// The texts from top to bottom, so one comparison checks both the entries and their order.
QStringList entries(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QStringList entries(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Needs an entry with exactly this text. If there is none, the failed check returns from this
// helper and not from the test that called it.
void clickEntry(QListWidget *list, const QString &text)
{
    const auto found = list->findItems(text, Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    // The entry's rectangle is measured in the visible area, so an entry further down must be
    // scrolled into view first or the click would miss it.
    list->scrollToItem(found.first());
    // Item views take their mouse events on the viewport; a click on the list widget itself would
    // not reach the entry.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

void chooseReport(QComboBox *box, const QString &name)
{
    // Picked with the mouse from the opened list.
    box->showPopup();
    // The view belongs to the popup opened just above; its rows have places to click once it is
    // laid out and shown.
    QAbstractItemView *view = box->view();
    // findText gives -1 for a name that is not in the box, which the next line reports with the
    // name.
    const int row = box->findText(name);
    QVERIFY2(row >= 0, qPrintable(name));
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    // Keeps handling events until the box shows the name, as the choice may take effect only after
    // the popup has dealt with the click.
    QTRY_COMPARE(box->currentText(), name);
}

// A click on the option's button itself, as the user aims at it.
void clickOption(QRadioButton *option)
{
    // A radio button answers clicks on its mark and label, not on blank space to their right. Six
    // pixels from the left edge hits the mark even where the button is much wider than its text.
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(6, option->height() / 2));
    QVERIFY(option->isChecked());
}

// Types over whatever date the box holds, without clearing it. Home puts the cursor before the
// month, and the typed digits replace those in the box while the slashes are passed over:
// "12282026" gives 12/28/2026. Eight digits are needed to replace a whole date.
void typeDate(QLineEdit *box, const QString &digits)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, box->height() / 2));
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClicks(box, digits);
}

// The text of a PDF through the pdftotext program, which must be installed. "-layout" keeps a
// table row on one line, which the pattern for the Hardware row needs, and the last "-" sends the
// text to standard output. A missing file or program gives an empty text, so the caller's
// contains() check fails.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// `count` incidents of the City Library's Central Branch, numbered from `first`, in one
// transaction.
void addIncidents(Database &db, int count, int first, const QString &level)
{
    // The rows are kept by the commit after the loop; one transaction spares a commit for each of
    // up to 3000 rows.
    Transaction tr(db);
    for (int i = 0; i < count; ++i)
        db.execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Type, Level, Auth_Name, "
                                  "Auth_Date, Time, Tot_Time, Problem) VALUES ('CITY', 'Central Branch', ?, 'Printer', ?, "
                                  "'Betty Chen', '2026-01-05', '09:30', '5', 'Paper jam in tray 2')"),
                   {first + i, level});
    tr.commit();
}

// A logged-in session with the report setup open, made new by each test. The session is declared
// first and so destroyed last, after the dialogs and after the windows that the destructor
// deletes.
struct Fixture {
    SessionFixture f;
    ScriptedDialogs dialogs;
    Report_Setup *window = nullptr;
    // With clearReports the Reports table is emptied before the window is shown, because the
    // window fills its report list when it is made.
    explicit Fixture(bool clearReports = false)
    {
        f.attach();
        f.login(QStringLiteral("manager"));
        if (clearReports)
            f.session->MainDatabase->execute(QStringLiteral("DELETE FROM Reports"));
        // The program now holds a pointer to a member of this fixture, so the destructor must take
        // it back.
        setOutputDialogs(&dialogs);
        registerReportWindows(*f.session);
        f.session->windows().show(WindowId::ReportSetup);
        window = Report_Setup::instance();
    }
    ~Fixture()
    {
        // Taken back first, so that nothing can reach the scripted dialogs once they are
        // destroyed.
        setOutputDialogs(nullptr);
        // Guarded pointers turn null if deleting one preview takes another with it, and deleting
        // null does nothing. The previews are gathered first and deleted afterwards, so the search
        // does not run over widgets that are going away.
        QList<QPointer<QWidget>> previews;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<ReportPreview *>(w))
                previews << w;
        for (const QPointer<QWidget> &w : previews)
            delete w.data();
        // Deleted here while the session still lives. A test that deletes or closes the window
        // itself must set this pointer to the new window or to null, or the same window would be
        // deleted twice.
        delete window;
    }
    // The incident numbers of the last report in row order. Needs a report to have been made, with
    // a column titled "No.".
    QList<int> lastNumbers() const
    {
        QList<int> out;
        const ReportDocument &doc = window->lastReport()->document();
        // Found by its title, so the tests do not depend on where the column stands; its distance
        // from the first column is the index into each row.
        const auto column = std::find_if(doc.columns.begin(), doc.columns.end(),
                                         [](const ReportColumn &c) { return c.title == QLatin1String("No."); });
        for (const QStringList &row : doc.rows)
            out << row[static_cast<qsizetype>(column - doc.columns.begin())].toInt();
        return out;
    }
};

} // namespace

// Qt Test calls the private slots in the order they are declared. The class has no fields: what a
// test needs lives in its own Fixture, so no test builds on what an earlier one did to its session
// or window.
class ReportSetupTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global data: Qt Test repeats each test function for each of them, and a
    // test with its own data table runs once for each pair of rows.
    void initTestCase_data() { addEngineRows(); }
    // Runs before each of those repeats, so the choice of engine is made before the test builds
    // its Fixture.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void loadFillsEveryList();
    void emptyReportsTableLeavesTheListEmpty();
    void clientChoiceFillsAndEmptiesTheLocations();
    void levelOptionsSetTheLevelBox();
    void timeListsRejectTyping();
    void escapeOnAcceptGoesToWindow();
    void previewShowsTheChosenIncidentsPageByPage();
    void previewFillsItsWidthAndFitsASmallScreen();
    void longPreviewShowsItsFirstPageWhileReading();
    void stoppedOrClosedPreviewReadsNoMore();
    void longNamesAndASmallWindowKeepEveryControlReadable();
    void wrongCriteriaAreSaidAndNothingIsMade();
    void pastedDatesFillTheBoxOrAreRefusedAloud_data();
    void pastedDatesFillTheBoxOrAreRefusedAloud();
    void aPastedIsoDateSelectsThatDay();
    void typedSlashesCloseTheMonthAndDay();
    void printerGetsThePagesOfThePrintDialog();
    void fileSavesPdfOrCsv();
    void escapeOnTheProgressStopsALongReport();
    void cancelClosesTheWindowAndItsFlag();
};

void ReportSetupTest::loadFillsEveryList()
{
    Fixture t;
    Report_Setup *w = t.window;
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Caselore - Print Setup  (Pat Manager)"));
    // The flag is 1 while the window is open and must be back at 0 after Cancel, which the last
    // test checks. The cast gives both sides of the comparison the same type.
    QCOMPARE(t.f.session->ReportSetupOpen, qint16(1));
    // By the primary key: the names in order, the first shown.
    QCOMPARE(entries(w->cboReport()),
             (QStringList{"Call-Backs Due by Employee", "Incident Log", "Incidents by Client", "Incidents by Problem Type",
                          "Open Incident Log", "Time Spent by Client", "Time Spent by Employee"}));
    // The first report is chosen without a click, so Accept has a report to make straight away.
    QCOMPARE(w->cboReport()->currentIndex(), 0);
    QCOMPARE(entries(w->employee()).mid(0, 2), (QStringList{"ALL", "System Administrator"}));
    // "ALL" counts as an entry: it and five employees make six.
    QCOMPARE(entries(w->employee()).size(), 6);
    QCOMPARE(entries(w->client()).first(), QStringLiteral("ALL"));
    QVERIFY(entries(w->client()).contains(QStringLiteral("Acme Manufacturing")));
    // As the table stores them.
    QCOMPARE(entries(w->lstProblemType()), (QStringList{"ALL", "Hardware", "Software", "Network", "Printer", "Training",
                                                        "Telephone"}));
    // Each list starts on "ALL", so a report made before anything is clicked is not narrowed by
    // these three.
    for (QListWidget *l : {w->employee(), w->client(), w->lstProblemType()})
        QCOMPARE(l->currentItem()->text(), QStringLiteral("ALL"));
    // Locations belong to a client, so while the client is "ALL" the list is both off and empty.
    QVERIFY(!w->lstLocation()->isEnabled());
    QCOMPARE(w->lstLocation()->count(), 0);
    // An empty date box still shows the slashes of its mask. Its text is these ten characters and
    // not an empty string, so a check for "no date" has to compare with this.
    QCOMPARE(w->from()->text(), QStringLiteral("  /  /    "));
    QCOMPARE(w->to1()->maxLength(), 10);
    // Option 0 goes with a level box that is off, option 1 with one that is on;
    // levelOptionsSetTheLevelBox switches between them.
    QVERIFY(w->OPTIncedent(0)->isChecked());
    QVERIFY(!w->TXTLevel()->isEnabled());
    QVERIFY(w->OPT_Output(0)->isChecked());
    QCOMPARE(w->frame(4)->title(), QStringLiteral("Incedent Level"));
    // The panel is looked up by its object name, so that name is part of what this test fixes.
    QCOMPARE(w->findChild<Panel3D *>(QStringLiteral("Borders_2"))->caption(), QStringLiteral("Report Criteria"));
    // Entry i stands for hour i + 1: entry 0 is 01:00, entry 11 is 12:00 and entry 23 is 24:00,
    // with no 00:00. The index of -1 means that no time is chosen until the user picks one.
    for (QComboBox *box : {w->txtTimeFrom(), w->txtTimeTo()}) {
        QCOMPARE(box->count(), 24);
        QCOMPARE(box->itemText(0), QStringLiteral("01:00"));
        QCOMPARE(box->itemText(11), QStringLiteral("12:00"));
        QCOMPARE(box->itemText(23), QStringLiteral("24:00"));
        QCOMPARE(box->currentIndex(), -1);
    }
    // Every View menu's "&Report" opens this one window again.
    QVERIFY(t.f.session->windows().available(WindowId::ReportSetup));
    // A second show must bring back the window that is open, so the instance stays the same
    // pointer.
    t.f.session->windows().show(WindowId::ReportSetup);
    QCOMPARE(Report_Setup::instance(), w);
}

void ReportSetupTest::emptyReportsTableLeavesTheListEmpty()
{
    Fixture t(true);
    // An empty table is no error at load: the window opens with nothing to choose, and the message
    // comes at Accept.
    QCOMPARE(t.window->cboReport()->count(), 0);
    QTest::mouseClick(t.window->acceptButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("PLEASE CHOOSE A REPORT"));
}

void ReportSetupTest::clientChoiceFillsAndEmptiesTheLocations()
{
    Fixture t;
    Report_Setup *w = t.window;
    // Choosing a client switches the location list on and fills it, with "ALL" on top and already
    // chosen.
    clickEntry(w->client(), QStringLiteral("Acme Manufacturing"));
    QVERIFY(w->lstLocation()->isEnabled());
    QCOMPARE(entries(w->lstLocation()), (QStringList{"ALL", "Head Office", "Warehouse"}));
    QCOMPARE(w->lstLocation()->currentItem()->text(), QStringLiteral("ALL"));
    // The apostrophe in this name would end a quoted SQL text early if the name were put into the
    // statement unescaped. The two entries also show that the list is replaced: added to the three
    // before, they would make five.
    clickEntry(w->client(), QStringLiteral("Delta Freight O'Neil"));
    QCOMPARE(entries(w->lstLocation()), (QStringList{"ALL", "Depot"}));
    // Back at "ALL" the list returns to its state at load, so no location of the former client can
    // stay chosen.
    clickEntry(w->client(), QStringLiteral("ALL"));
    QVERIFY(!w->lstLocation()->isEnabled());
    QCOMPARE(w->lstLocation()->count(), 0);
}

void ReportSetupTest::levelOptionsSetTheLevelBox()
{
    Fixture t;
    Report_Setup *w = t.window;
    // Switching to one level gives the box a valid number at once, so Accept works even if the
    // user types nothing.
    clickOption(w->OPTIncedent(1));
    QVERIFY(w->TXTLevel()->isEnabled());
    QCOMPARE(w->TXTLevel()->text(), QStringLiteral("0"));
    // Going back also clears the number, so a level set earlier does not linger in a box that is
    // off.
    clickOption(w->OPTIncedent(0));
    QVERIFY(!w->TXTLevel()->isEnabled());
    QCOMPARE(w->TXTLevel()->text(), QString());
}

void ReportSetupTest::timeListsRejectTyping()
{
    Fixture t;
    for (QComboBox *box : {t.window->txtTimeFrom(), t.window->txtTimeTo()}) {
        box->setFocus();
        // A QComboBox that cannot be edited normally searches its entries for typed keys, so
        // "13:00" would choose entry 12. The index must stay at -1: a time is chosen from the list
        // and not by typing.
        QTest::keyClicks(box, QStringLiteral("13:00"));
        QCOMPARE(box->currentIndex(), -1);
        QVERIFY(!box->isEditable());
    }
}

void ReportSetupTest::escapeOnAcceptGoesToWindow()
{
    Fixture t;
    // The application's focus widget is the one in the active window, so the comparison below
    // needs this window to be active.
    t.window->activateWindow();
    // Another output option has the focus before Accept does, so finding it on option 0 afterwards
    // shows that Esc moved it there and did not just return it to the last place.
    t.window->OPT_Output(2)->setFocus();
    t.window->acceptButton()->setFocus();
    QTest::keyClick(t.window->acceptButton(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), t.window->OPT_Output(0));
    // Esc on Accept moves the focus and must not close the window as well.
    QVERIFY(t.window->isVisible());
}

void ReportSetupTest::previewShowsTheChosenIncidentsPageByPage()
{
    Fixture t;
    Report_Setup *w = t.window;
    // The demo's open incidents, oldest first: 45, 35, 5 and 1 days old.
    chooseReport(w->cboReport(), QStringLiteral("Open Incident Log"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    // A failure here prints the message the user would have seen, which tells why no report was
    // made.
    QVERIFY2(t.f.prompter.shown.isEmpty(), qPrintable(t.f.prompter.lastText()));
    ReportPreview *preview = w->lastPreview();
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    const ReportDocument &doc = preview->layout().document();
    // Column 2 is the age in days and column 4 the location. The first and last rows hold the
    // largest and the smallest age, which fixes the order from the oldest down.
    QCOMPARE(doc.rows.size(), size_t(4));
    QCOMPARE(doc.rows[0][2], QStringLiteral("45"));
    QCOMPARE(doc.rows[0][4], QStringLiteral("Warehouse"));
    QCOMPARE(doc.rows[3][2], QStringLiteral("1"));

    // Narrowed to one client: the Acme warehouse's one.
    clickEntry(w->client(), QStringLiteral("Acme Manufacturing"));
    clickEntry(w->lstLocation(), QStringLiteral("Warehouse"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QCOMPARE(w->lastReport()->document().rows.size(), size_t(1));

    // A longer report runs over pages: the buttons and the page box move through them.
    clickEntry(w->client(), QStringLiteral("ALL"));
    // Numbers 100 to 249. With three pages or more, the first page, the last and one between them
    // are different pages, so each button has somewhere to go.
    addIncidents(*t.f.session->MainDatabase, 150, 100, QStringLiteral("2"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    // Asked for again, because the pointer from the first Accept belongs to that earlier report.
    preview = w->lastPreview();
    QVERIFY(preview->pageCount() >= 3);
    QCOMPARE(preview->currentPage(), 0);
    auto *next = preview->findChild<QPushButton *>(QStringLiteral("btnNext"));
    auto *last = preview->findChild<QPushButton *>(QStringLiteral("btnLast"));
    auto *previous = preview->findChild<QPushButton *>(QStringLiteral("btnPrevious"));
    // At the first page there is nothing to go back to; at the last one it is Next that is off.
    QVERIFY(!previous->isEnabled());
    QTest::mouseClick(next, Qt::LeftButton);
    // currentPage counts from 0 and the page box from 1, so the second page is 1 here and 2 in the
    // box.
    QCOMPARE(preview->currentPage(), 1);
    QCOMPARE(preview->findChild<QSpinBox *>(QStringLiteral("txtPage"))->value(), 2);
    QTest::mouseClick(last, Qt::LeftButton);
    QCOMPARE(preview->currentPage(), preview->pageCount() - 1);
    QVERIFY(!next->isEnabled());
    // The key goes to the preview window and not to a button, so paging also works from the
    // keyboard.
    QTest::keyClick(preview, Qt::Key_PageUp);
    QCOMPARE(preview->currentPage(), preview->pageCount() - 2);
    // Zoom: a chosen size, then back to the page's width.
    auto *zoom = preview->findChild<QComboBox *>(QStringLiteral("cboZoom"));
    // Taken at the page's width, to compare with the size at 200%.
    const QSize before = preview->findChild<QLabel *>(QStringLiteral("page"))->size();
    zoom->setFocus();
    // Typing picks the entry and Return settles it. The zoom is kept as a factor, so "200%" reads
    // back as 2.0.
    QTest::keyClicks(zoom, QStringLiteral("200%"));
    QTest::keyClick(zoom, Qt::Key_Return);
    QCOMPARE(preview->zoom(), 2.0);
    QVERIFY(preview->findChild<QLabel *>(QStringLiteral("page"))->width() > before.width());
}

void ReportSetupTest::previewFillsItsWidthAndFitsASmallScreen()
{
    Fixture t;
    Report_Setup *w = t.window;
    chooseReport(w->cboReport(), QStringLiteral("Incident Log"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    ReportPreview *preview = w->lastPreview();
    QVERIFY(preview);
    // Sizes are final only once the window is on the screen, and the page's width is worked out
    // from the view's.
    QVERIFY(QTest::qWaitForWindowExposed(preview));
    // "Page Width" as the window first shows: the page as wide as the view leaves room for.
    auto *view = preview->findChild<QScrollArea *>(QStringLiteral("pageView"));
    auto *page = preview->findChild<QLabel *>(QStringLiteral("page"));
    QCOMPARE(preview->findChild<QComboBox *>(QStringLiteral("cboZoom"))->currentText(), QStringLiteral("Page Width"));
    // Retried because the page may be scaled again as the layout settles. The 0.85 leaves room for
    // margins and a scroll bar: in a view 600 wide the page must be wider than 510, and the next
    // check keeps it from being wider than the view.
    QTRY_VERIFY2(page->width() > view->width() * 0.85, qPrintable(QStringLiteral("page %1 in a view of %2")
                                                                     .arg(page->width()).arg(view->width())));
    QVERIFY(page->width() <= view->width());
    // Made narrower, it follows; the bar of buttons fits a screen 800 wide.
    preview->resize(640, preview->height());
    QTRY_VERIFY(page->width() > view->width() * 0.85 && page->width() <= view->width());
    // The minimum size hint is the least width the layout can do with, whatever width the window
    // has now.
    QVERIFY2(preview->minimumSizeHint().width() <= 800, qPrintable(QString::number(preview->minimumSizeHint().width())));
    // The "&" that marks a shortcut letter is not drawn as such, so it is taken out before the
    // text is measured. text() returns a copy, and the button keeps its caption.
    for (QPushButton *b : preview->findChildren<QPushButton *>())
        QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))),
                 qPrintable(b->text()));
}

void ReportSetupTest::longNamesAndASmallWindowKeepEveryControlReadable()
{
    Fixture t;
    const QString longName = QStringLiteral("Northern Regional Hospital Trust, Facilities Wing");
    // Added before the window is made again below, because the client list is filled when the
    // window is made.
    t.f.session->MainDatabase->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name) VALUES ('NRHT', ?)"),
                                       {longName});
    // The fixture's pointer is set to the new window two lines on, so that its destructor does not
    // delete the old one a second time.
    delete t.window;
    t.f.session->windows().show(WindowId::ReportSetup);
    t.window = Report_Setup::instance();
    Report_Setup *w = t.window;
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A long name is cut in its list, not scrolled sideways; its tip is the whole name.
    clickEntry(w->client(), longName);
    QCOMPARE(w->client()->currentItem()->toolTip(), longName);
    QVERIFY(!w->client()->horizontalScrollBar()->isVisible());
    // This client was added without any locations; choosing it still switches the list on.
    QVERIFY(w->lstLocation()->isEnabled());
    // The window on a screen of 800 x 600, and at the smallest it can be made: a whole
    // date fits its box, and the captions of the From and To panels show whole.
    QVERIFY(w->width() <= 800 && w->height() <= 600);
    // Far less than the window allows: Qt holds a window at its minimum size, so this gives the
    // smallest one whatever that is.
    w->resize(100, 100);
    // Gives the layout time to place the controls again before they are measured.
    QTest::qWait(20);
    QCOMPARE(w->size(), w->minimumSize());
    typeDate(w->from(), QStringLiteral("12282026"));
    QCOMPARE(w->from()->text(), QStringLiteral("12/28/2026"));
    // Measured with the box's own font, so the check holds for whatever font the platform gives.
    QVERIFY(w->from()->width() >= w->from()->fontMetrics().horizontalAdvance(QStringLiteral("12/28/2026")));
    for (Panel3D *label : w->findChildren<Panel3D *>())
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->caption()));
    // Four lines of text is the least height at which a list still counts as usable here.
    for (QListWidget *list : w->findChildren<QListWidget *>())
        QVERIFY2(list->height() >= list->fontMetrics().height() * 4, qPrintable(list->objectName()));
}

void ReportSetupTest::wrongCriteriaAreSaidAndNothingIsMade()
{
    Fixture t;
    Report_Setup *w = t.window;
    // The box takes any digits, so month 13 and day 45 can be typed and stay as they are; the date
    // is judged at Accept.
    typeDate(w->from(), QStringLiteral("13452026"));
    QCOMPARE(w->from()->text(), QStringLiteral("13/45/2026"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    // Comparing the whole list of messages shows that exactly one came. The "\r" starts its second
    // line.
    QCOMPARE(t.f.prompter.texts(), QStringList{"THE FROM DATE IS NOT A VALID DATE\rPLEASE TYPE IT AS MONTH/DAY/YEAR"});
    QCOMPARE(t.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
    // No report at all, not even an empty one: the criteria are checked before anything is made.
    QVERIFY(!w->lastReport());

    // With the date put right, Accept gets as far as the level, so the next message can only be
    // about that.
    typeDate(w->from(), QStringLiteral("01012020"));
    clickOption(w->OPTIncedent(1));
    // The box already holds "0" from the option; with it selected, the letter replaces the number
    // and does not join it.
    w->TXTLevel()->selectAll();
    QTest::keyClicks(w->TXTLevel(), QStringLiteral("x"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(), QStringLiteral("THE LEVEL MUST BE A NUMBER FROM 0 TO 9"));
    QVERIFY(!w->lastReport());

    // A name in the table the program has no report for.
    t.f.session->MainDatabase->execute(QStringLiteral("INSERT INTO Reports (ReportName) VALUES ('Aardvark Census')"));
    delete t.window;
    t.f.session->windows().show(WindowId::ReportSetup);
    t.window = Report_Setup::instance();
    QCOMPARE(t.window->cboReport()->currentText(), QStringLiteral("Aardvark Census"));
    QTest::mouseClick(t.window->acceptButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(),
             QStringLiteral("CASELORE CANNOT MAKE THE REPORT \"Aardvark Census\"\rPLEASE CHOOSE ANOTHER REPORT"));
}

namespace {

const QString NotADate = QStringLiteral("THE PASTED TEXT IS NOT A DATE\rPLEASE PASTE A DATE AS MONTH/DAY/YEAR OR YEAR-MONTH-DAY");

// The box's whole text selected with the keys, as a user replaces it.
void selectWholeBox(QLineEdit *box)
{
    // The click gives the box the focus, Home goes to the first place and Shift+End selects from
    // there to the end. The next paste or Backspace then acts on the whole date and not on the
    // part after the cursor.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(3, box->height() / 2));
    QTest::keyClick(box, Qt::Key_Home);
    QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
}

// The two shortcuts reach the box as key presses, the menu's Paste as an action. Each way has to
// be tried, since a box that looked only at keys would miss the menu.
enum class PasteBy { CtrlV, ShiftInsert, ContextMenu };

void pasteInto(QLineEdit *box, const QString &text, PasteBy how)
{
    // Set before the menu opens, as Paste is enabled only when the clipboard has something to
    // paste.
    QApplication::clipboard()->setText(text);
    selectWholeBox(box);
    switch (how) {
    case PasteBy::CtrlV: QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier); break;
    case PasteBy::ShiftInsert: QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier); break;
    case PasteBy::ContextMenu: {
        // The event is made by hand because a simulated right click alone does not bring up the
        // menu on every platform. It carries the same point twice, in the box's coordinates and in
        // the screen's.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box, &event);
        QMenu *menu = nullptr;
        // The menu opens as a popup of its own, so it is waited for and then taken as the active
        // one.
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr);
        // Found by the object name Qt gives the action, so the test does not depend on the
        // language of the menu's captions.
        QAction *paste = menu->findChild<QAction *>(QStringLiteral("edit-paste"));
        QVERIFY(paste && paste->isEnabled());
        // Triggering the action runs it without a click, which leaves the menu open; it is closed
        // here so that it does not swallow the input of the next paste.
        paste->trigger();
        menu->close();
        break;
    }
    }
}

} // namespace

void ReportSetupTest::pastedDatesFillTheBoxOrAreRefusedAloud_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown"); // empty: refused, the box keeps its date
    QTest::newRow("ISO") << "2026-01-05" << "01/05/2026";
    // Blanks and a line break around the date are dropped, and a month or day of one digit is
    // filled up to two.
    QTest::newRow("ISO without leading zeros, blanks around") << " 2026-1-5\n" << "01/05/2026";
    QTest::newRow("month/day/year") << "1/5/2026" << "01/05/2026";
    QTest::newRow("with leading zeros") << "01/05/2026" << "01/05/2026";
    QTest::newRow("the last day of a year") << "12/31/2025" << "12/31/2025";
    // 2028 can be divided by 4, so it has a 29 February.
    QTest::newRow("a leap day") << "2/29/2028" << "02/29/2028";
    // Without separators the text is not read as a date but goes through the mask like typed
    // digits.
    QTest::newRow("digits alone are typed") << "12252024" << "12/25/2024";
    // The form is right but the day does not exist: the date is checked against the calendar, not
    // just by its pattern.
    QTest::newRow("no such day") << "2026-02-30" << "";
    QTest::newRow("month 13") << "13/5/2026" << "";
    // A short year is refused and not completed to 2026.
    QTest::newRow("two-digit year") << "1/5/26" << "";
    QTest::newRow("words") << "5 January 2026" << "";
    // The whole text has to be a date; one at its start is not picked out.
    QTest::newRow("a date and more") << "2026-01-05 and later" << "";
    QTest::newRow("day.month.year") << "05.01.2026" << "";
}

void ReportSetupTest::pastedDatesFillTheBoxOrAreRefusedAloud()
{
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    Fixture t;
    // Two boxes and three ways of pasting make six pastes for each row of the table.
    for (QLineEdit *box : {t.window->from(), t.window->to1()})
        for (const PasteBy how : {PasteBy::CtrlV, PasteBy::ShiftInsert, PasteBy::ContextMenu}) {
            // A known date goes in before each paste. No row of the table shows 03/04/2025, so a
            // refused paste and an accepted one cannot look alike.
            typeDate(box, QStringLiteral("03042025"));
            QCOMPARE(box->text(), QStringLiteral("03/04/2025"));
            // Cleared each time, so the messages counted below belong to this one paste.
            t.f.prompter.clear();
            pasteInto(box, pasted, how);
            if (shown.isEmpty()) {
                QCOMPARE(box->text(), QStringLiteral("03/04/2025"));
                QCOMPARE(t.f.prompter.texts(), QStringList{NotADate});
                QCOMPARE(t.f.prompter.lastTitle(), QStringLiteral("ATTENTION!"));
            } else {
                QCOMPARE(box->text(), shown);
                QVERIFY2(t.f.prompter.shown.isEmpty(), qPrintable(t.f.prompter.lastText()));
            }
        }
    // Into an empty box, a refused text leaves it empty and says so: the report is not
    // run over every date unasked.
    QLineEdit *box = t.window->from();
    selectWholeBox(box);
    // Deleting the selection leaves the mask's blanks and slashes, which is how an empty box
    // reads.
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QStringLiteral("  /  /    "));
    t.f.prompter.clear();
    pasteInto(box, pasted, PasteBy::CtrlV);
    QCOMPARE(box->text(), shown.isEmpty() ? QStringLiteral("  /  /    ") : shown);
    // A refusal says its message once, and an accepted date says nothing.
    QCOMPARE(t.f.prompter.shown.size(), shown.isEmpty() ? 1 : 0);
}

void ReportSetupTest::aPastedIsoDateSelectsThatDay()
{
    Fixture t;
    Report_Setup *w = t.window;
    Database &db = *t.f.session->MainDatabase;
    // Incidents 500, 501 and 502, at first all on 2026-01-05.
    addIncidents(db, 3, 500, QStringLiteral("0"));
    // One of the three moves to the next day, just outside the range, so the report must leave it
    // out.
    db.execute(QStringLiteral("UPDATE log SET Auth_Date = '2026-01-06' WHERE IncedentNumber = 502"));
    chooseReport(w->cboReport(), QStringLiteral("Incident Log"));
    // Both ends are the same day, so the range has to include both to find anything. The two boxes
    // are filled in different ways, by keys and by menu.
    pasteInto(w->from(), QStringLiteral("2026-01-05"), PasteBy::CtrlV);
    pasteInto(w->to1(), QStringLiteral("2026-01-05"), PasteBy::ContextMenu);
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QVERIFY2(t.f.prompter.shown.isEmpty(), qPrintable(t.f.prompter.lastText()));
    QVERIFY(w->lastReport());
    const QList<int> numbers = t.lastNumbers();
    QVERIFY(numbers.contains(500) && numbers.contains(501));
    QVERIFY(!numbers.contains(502));
    // Column 0 is the date as the report writes it. Every row must have this day, so the incidents
    // that were there before are checked too.
    for (const QStringList &row : w->lastReport()->document().rows)
        QCOMPARE(row[0], shortDateText(QDate(2026, 1, 5)));
    QVERIFY(w->lastReport()->document().heading.first().startsWith(QStringLiteral("Logged from")));
}

void ReportSetupTest::typedSlashesCloseTheMonthAndDay()
{
    Fixture t;
    // A slash typed after one digit closes that part and fills it up: "1/" becomes "01/". After
    // two digits, as in "12/", the cursor may already be past the slash, and the typed one must
    // not skip the day. Plain digits and full dates must come out the same way.
    const struct {
        const char *typed, *shown;
    } cases[] = {
        {"1/5/2026", "01/05/2026"},
        {"12/5/2026", "12/05/2026"},
        {"1/25/2026", "01/25/2026"},
        {"01052026", "01/05/2026"},
        {"01/05/2026", "01/05/2026"},
    };
    // The box is emptied before each case, so no digit of the date before can make a wrong result
    // look right.
    for (const auto &c : cases) {
        QLineEdit *box = t.window->from();
        selectWholeBox(box);
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        QCOMPARE(box->text(), QString::fromLatin1(c.shown));
    }
}

namespace {

// `days` days of `perDay` incidents from 2025-06-01 on, in one transaction: more than
// the preview reads before it shows.
void addDaysOfIncidents(Database &db, int days, int perDay, int first)
{
    // The date moves on with each outer step while the number runs on through both loops. With 60
    // days of 200 from 100000, the dates go from 2025-06-01 to 2025-07-30 and the numbers from
    // 100000 to 111999.
    Transaction tr(db);
    for (int d = 0; d < days; ++d)
        for (int i = 0; i < perDay; ++i)
            db.execute(QStringLiteral("INSERT INTO log (Client_ID, Category, IncedentNumber, Type, Level, Auth_Name, "
                                      "Auth_Date, Time, Tot_Time, Problem) VALUES ('CITY', 'Central Branch', ?, 'Printer', "
                                      "'0', 'Betty Chen', ?, '09:30', '5', 'Paper jam in tray 2')"),
                       {first++, QDate(2025, 6, 1).addDays(d).toString(Qt::ISODate)});
    tr.commit();
}

// Finds a button by its object name; null if the window has none of that name.
QPushButton *button(QWidget *w, const char *name)
{
    return w->findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

void ReportSetupTest::longPreviewShowsItsFirstPageWhileReading()
{
    Fixture t;
    Report_Setup *w = t.window;
    addDaysOfIncidents(*t.f.session->MainDatabase, 60, 200, 100000);
    chooseReport(w->cboReport(), QStringLiteral("Incident Log"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QVERIFY2(t.f.prompter.shown.isEmpty(), qPrintable(t.f.prompter.lastText()));
    // A guarded pointer, because the test lets events run for a long time and a preview that was
    // closed and deleted would leave a plain pointer dangling.
    QPointer<ReportPreview> preview = w->lastPreview();
    QVERIFY(preview && preview->isVisible());
    // Shown with its first page while the rest is still to read.
    QVERIFY(preview->reading());
    QVERIFY(preview->pageCount() >= 1);
    auto *pages = preview->findChild<QLabel *>(QStringLiteral("lblPages"));
    // The number of pages is not known yet, so the label gives the count with "so far"; once all
    // is read it changes to "of" and the final count.
    QVERIFY2(pages->text().endsWith(QStringLiteral("so far")), qPrintable(pages->text()));
    QVERIFY(button(preview, "btnStop")->isVisible());
    QVERIFY(button(preview, "btnNext")->isEnabled());
    QVERIFY(button(preview, "btnLast")->isEnabled());
    // The page box goes past the pages read: a page asked for is read at once.
    auto *pageBox = preview->findChild<QSpinBox *>(QStringLiteral("txtPage"));
    // One page more than has been read by now, so the preview can show it only by reading on.
    // Return settles the typed number.
    const int wanted = preview->pageCount() + 1;
    pageBox->selectAll();
    QTest::keyClicks(pageBox, QString::number(wanted));
    QTest::keyClick(pageBox, Qt::Key_Return);
    QCOMPARE(preview->currentPage() + 1, wanted);
    // The rest comes while the window is open; then the count is known and the
    // report is the one made at once.
    QTRY_VERIFY_WITH_TIMEOUT(!preview->reading(), 60000);
    QVERIFY(!button(preview, "btnStop")->isVisible());
    QCOMPARE(pages->text(), QStringLiteral("of %1").arg(preview->pageCount()));
    // The 12,000 incidents added here come on top of those the database already had, hence more
    // than and not equal to.
    QVERIFY(preview->reader()->total() > 12000);
    // No row is lost or read twice between the parts: the document ends with as many rows as the
    // reader counted.
    QCOMPARE(preview->layout().document().rows.size(), size_t(preview->reader()->total()));
    // The same object and not a copy, so what was read later is also in the report the setup
    // window hands out.
    QCOMPARE(w->lastReport().get(), &preview->layout());
    QTest::mouseClick(button(preview, "btnLast"), Qt::LeftButton);
    QCOMPARE(preview->currentPage(), preview->pageCount() - 1);
    // Printed whole, with its page count.
    QTemporaryDir tmp;
    t.dialogs.printTo = tmp.filePath(QStringLiteral("printed.pdf"));
    // One page is enough, as its "Page 1 of" line already names the full count; printing the whole
    // report would only take longer.
    t.dialogs.fromPage = 1;
    t.dialogs.toPage = 1;
    QTest::mouseClick(button(preview, "btnPrint"), Qt::LeftButton);
    QVERIFY(pdfText(t.dialogs.printTo).contains(QStringLiteral("Page 1 of %1").arg(preview->pageCount())));
}

void ReportSetupTest::stoppedOrClosedPreviewReadsNoMore()
{
    Fixture t;
    Report_Setup *w = t.window;
    addDaysOfIncidents(*t.f.session->MainDatabase, 60, 200, 100000);
    chooseReport(w->cboReport(), QStringLiteral("Incident Log"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QPointer<ReportPreview> preview = w->lastPreview();
    QVERIFY(preview && preview->reading());
    // Noted before Stop, to show below that not one more row was read.
    const qint64 read = preview->reader()->read();
    QTest::mouseClick(button(preview, "btnStop"), Qt::LeftButton);
    QVERIFY(preview->stopped());
    // Stopped and finished are different ends: neither is reading any more, but stopped() tells
    // that rows are missing.
    QVERIFY(!preview->reading());
    // Time for a reading step still waiting in the event queue to run, which would raise the
    // count.
    QTest::qWait(200);
    QCOMPARE(preview->reader()->read(), read);
    QVERIFY(!button(preview, "btnStop")->isVisible());
    auto *status = preview->findChild<QLabel *>(QStringLiteral("lblReading"));
    QVERIFY2(status->isVisible() && status->text().startsWith(QStringLiteral("Stopped:")), qPrintable(status->text()));
    // A report not read whole is neither printed nor saved.
    QTemporaryDir tmp;
    // A file name is set, so the print dialog would say yes; the missing file then shows that
    // printing was refused before it.
    t.dialogs.printTo = tmp.filePath(QStringLiteral("printed.pdf"));
    QTest::mouseClick(button(preview, "btnPrint"), Qt::LeftButton);
    QCOMPARE(t.f.prompter.lastText(),
             QStringLiteral("THE REPORT WAS NOT READ TO THE END\rPLEASE MAKE IT AGAIN TO PRINT OR SAVE IT"));
    QVERIFY(!QFile::exists(t.dialogs.printTo));
    // Next stays on the pages read.
    QTest::mouseClick(button(preview, "btnLast"), Qt::LeftButton);
    QCOMPARE(preview->reader()->read(), read);

    // Closed while reading: the window and its reading are gone.
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    preview = w->lastPreview();
    QVERIFY(preview && preview->reading());
    QTest::keyClick(preview, Qt::Key_Escape);
    // Closing must delete the window, not just hide it. The deletion comes through the event loop,
    // so the guarded pointer is watched until it turns null.
    QTRY_VERIFY(preview.isNull());
    QTest::qWait(100); // no part is read for a window that is gone
}

void ReportSetupTest::printerGetsThePagesOfThePrintDialog()
{
    Fixture t;
    Report_Setup *w = t.window;
    QTemporaryDir tmp;
    chooseReport(w->cboReport(), QStringLiteral("Incidents by Problem Type"));
    // Option 1 is the printer, option 0 the preview and option 2 a file.
    clickOption(w->OPT_Output(1));
    // Cancelled in the print dialog: nothing printed, nothing said.
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QVERIFY(t.f.prompter.shown.isEmpty());
    // The same Accept again, this time with a dialog that says yes.
    t.dialogs.printTo = tmp.filePath(QStringLiteral("printed.pdf"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QVERIFY2(t.f.prompter.shown.isEmpty(), qPrintable(t.f.prompter.lastText()));
    const QString text = pdfText(t.dialogs.printTo);
    QVERIFY(text.contains(QStringLiteral("Incidents by Problem Type")));
    QVERIFY(text.contains(QStringLiteral("Incidents per problem type")));
    // The counts follow the name with some number of blanks between, as the columns are spread out
    // in the text.
    QVERIFY(QRegularExpression(QStringLiteral("Hardware\\s+2\\s+1")).match(text).hasMatch());
    // Printing goes straight to the printer and opens no preview on the way.
    QVERIFY(!w->lastPreview());
}

void ReportSetupTest::fileSavesPdfOrCsv()
{
    Fixture t;
    Report_Setup *w = t.window;
    QTemporaryDir tmp;
    chooseReport(w->cboReport(), QStringLiteral("Incident Log"));
    clickOption(w->OPT_Output(2));
    // A name without an extension: the report is saved as PDF and ".pdf" is added.
    t.dialogs.saveAs = tmp.filePath(QStringLiteral("log"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QVERIFY2(t.f.prompter.shown.isEmpty(), qPrintable(t.f.prompter.lastText()));
    const QString text = pdfText(tmp.filePath(QStringLiteral("log.pdf")));
    QVERIFY2(text.contains(QStringLiteral("Printer jams on long jobs")), qPrintable(text));
    QCOMPARE(t.dialogs.filters.size(), 2);

    // Here the extension of the name decides the format.
    t.dialogs.saveAs = tmp.filePath(QStringLiteral("log.csv"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    QFile csv(tmp.filePath(QStringLiteral("log.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // Each line ends with a line break, so splitting leaves one empty piece after the last: one
    // line of titles, seven incidents and that piece make nine.
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 7 + 2); // titles, seven incidents, the end after the last line break
    QVERIFY(lines[0].startsWith("Date,Time,Client,"));

    // A place that cannot be written is said, and nothing is left there.
    t.dialogs.saveAs = tmp.filePath(QStringLiteral("missing/log.pdf"));
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    // Only the start is compared, because the rest names the temporary folder, which differs from
    // run to run.
    QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("THE REPORT COULD NOT BE SAVED IN ")));
    QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("missing"))));
}

void ReportSetupTest::escapeOnTheProgressStopsALongReport()
{
    Fixture t;
    Report_Setup *w = t.window;
    // Numbers 1000 to 3999, enough pages for the progress box to be seen at work before the file
    // is done.
    addIncidents(*t.f.session->MainDatabase, 3000, 1000, QStringLiteral("0"));
    chooseReport(w->cboReport(), QStringLiteral("Incident Log"));
    clickOption(w->OPT_Output(2));
    QTemporaryDir tmp;
    t.dialogs.saveAs = tmp.filePath(QStringLiteral("log.pdf"));
    // Esc on the progress box once the pages are being written.
    bool pressed = false;
    // The click on Accept returns only when the saving has ended, so Esc has to come from a timer
    // that fires while the progress box lets events through.
    QTimer escape;
    connect(&escape, &QTimer::timeout, this, [&] {
        // The label tells the saving from other work shown in a progress box, and a value above 0
        // means that pages are already being written. The flag makes sure Esc is sent once.
        for (QProgressDialog *box : w->findChildren<QProgressDialog *>())
            if (!pressed && box->labelText().startsWith(QStringLiteral("Saving")) && box->value() > 0) {
                pressed = true;
                QTest::keyClick(box, Qt::Key_Escape);
            }
    });
    // An interval of 0 fires each time the event queue has been worked off, so a short-lived
    // progress box is not missed.
    escape.start(0);
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    escape.stop();
    // Without this check a report that finished before Esc could be sent would be judged as if it
    // had been stopped.
    QVERIFY(pressed);
    QVERIFY2(t.f.prompter.shown.isEmpty(), qPrintable(t.f.prompter.lastText()));
    // Hidden files are listed too, so a half-written temporary file left behind would also fail
    // the test.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

    // Left alone, the same report is saved whole.
    QTest::mouseClick(w->acceptButton(), Qt::LeftButton);
    const QString text = pdfText(tmp.filePath(QStringLiteral("log.pdf")));
    // arg() puts the count in both places, so this looks for the last page, such as "Page 60 of
    // 60" for a report of 60 pages, and shows that the file was written to its end.
    QVERIFY(text.contains(QStringLiteral("Page %1 of %1").arg(w->lastReport()->pageCount())));
}

void ReportSetupTest::cancelClosesTheWindowAndItsFlag()
{
    Fixture t;
    // Turns null when the window is destroyed, which is how the test sees that Cancel deletes it.
    QPointer<Report_Setup> w = t.window;
    QTest::mouseClick(w->cancelButton(), Qt::LeftButton);
    // Waited for, since the deletion may come only when the event loop runs again.
    QTRY_VERIFY(!w);
    // The window is gone already; without this the fixture's destructor would delete it again.
    t.window = nullptr;
    QCOMPARE(t.f.session->ReportSetupOpen, qint16(0));
    QCOMPARE(t.f.endCount, 1); // no other main window was open
}

// Makes a main() with a QApplication, which the widgets need, and runs the slots of the class. The
// include after it brings in the meta-object code, needed because a class with Q_OBJECT is defined
// in a source file.
QTEST_MAIN(ReportSetupTest)
#include "tst_report_setup.moc"
