// The Inventory window driven as a user does, on either engine: Ctrl+I from the log
// window, a printer found by its serial number with the incidents logged for it, and
// an item added, changed and deleted through the buttons and the typed fields.

#include "app/help_window.h"
#include "data/maintenance.h"
#include "data/values.h"
#include "engine_fixture.h"
#include "incidents/log_window.h"
#include "inventory/inventory.h"
#include "session_fixture.h"
#include "widgets/entry_field.h"

#include <QClipboard>
#include <QLabel>
#include <QMenuBar>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Reads the top-level rows from top to bottom, so comparing the result with a list checks the
// order and the number of rows as well as their text. An empty list widget gives an empty list.
QStringList column(QTreeWidget *list, int col)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(col);
    return texts;
}

// Sends real key events, so the field's own key handling and length limits take part, which
// setText() would not show. In a line edit the old text is selected first and the first key
// replaces it; other widgets take the keys at their cursor. An empty text sends no key and leaves
// the old content in place.
void type(QWidget *field, const QString &text)
{
    field->setFocus();
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->selectAll();
    QTest::keyClicks(field, text);
}

// Each test builds its own fixture, which attaches, logs in and then registers the inventory
// windows on that session. Registration dereferences f.session, so it has to come after the steps
// that prepare the session.
struct InventoryFixture {
    explicit InventoryFixture(const QString &login = QStringLiteral("jsmith"))
    {
        f.attach();
        f.login(login);
        registerInventoryWindows(*f.session);
    }
    // Goes straight to Inventory::open() without the log window. The window is made active because
    // focus and key events depend on it; tests of shortcuts also wait until the activation has
    // really happened.
    Inventory *open()
    {
        Inventory *w = Inventory::open(*f.session);
        QApplication::setActiveWindow(w);
        return w;
    }
    // The client names, serial numbers and row orders written out in the tests rest on this Demo
    // content, so a change to it can break them.
    SessionFixture f{TestWorkDir::Content::Demo};
};

} // namespace

// QtTest runs the private slots in the order declared here. The rows from initTestCase_data() are
// global, so each test runs once per engine row, and init() comes before each of those runs. A
// test with its own _data slot runs for every pair: its five date rows are repeated on each
// engine.
class InventoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    // The engine must be chosen here, before the test body builds its InventoryFixture and with it
    // the database.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void ctrlIFindsThePrinterBySerialAndItsIncidents();
    void clientAndLocationFilterTheList();
    void addEditAndDeleteThroughTheWindow();
    void withoutLoginNothingChanges();
    void pastedTextIsCutToItsFieldOnOneLine();
    void datesThatAreNotDatesAreRefused_data();
    void datesThatAreNotDatesAreRefused();
    void duplicateSerialKeepsWhatWasTyped();
    void locationDeletedElsewhereGoesBackToTheList();
    void shortcutsInTheBoxesEditTheText();
    void f1OpensTheInventoryPage();
};

void InventoryTest::ctrlIFindsThePrinterBySerialAndItsIncidents()
{
    InventoryFixture p;
    Log log(*p.f.session);
    QVERIFY(log.load());
    log.show();
    QApplication::setActiveWindow(&log);
    QVERIFY(QTest::qWaitForWindowActive(&log));
    QTest::keyClick(&log, Qt::Key_I, Qt::ControlModifier);
    Inventory *w = nullptr;
    // The shortcut hands back no pointer, so the window is looked for among the top-level widgets.
    // The visibility check passes over an Inventory window that exists but is not shown.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *inventory = qobject_cast<Inventory *>(top); inventory && inventory->isVisible())
            w = inventory;
    QVERIFY2(w, "Ctrl+I opened no Inventory window");
    QCOMPARE(w->windowTitle(), QStringLiteral("Inventory  (John Smith)"));
    // The session's count is 1 while the window is open and must be back at 0 after close() at the
    // end of the test.
    QCOMPARE(p.f.session->InventoryOpen, 1);

    // Typed in small letters while the item is stored as PW42-00173, so this also checks that the
    // search ignores case.
    type(w->searchText(), QStringLiteral("pw42-00173"));
    QTest::keyClick(w->searchText(), Qt::Key_Return);
    QCOMPARE(column(w->items(), 5), QStringList{"PW42-00173"});
    QCOMPARE(column(w->items(), 0), QStringList{"ACME"});
    QCOMPARE(column(w->items(), 1), QStringList{"Head Office"});
    // No row has been clicked: finding the item is enough to fill the fields and the incident
    // list.
    QCOMPARE(w->field(QStringLiteral("TXT_Kind"))->text(), QStringLiteral("Printer"));
    QCOMPARE(column(w->incidentList(), 4), QStringList{"Printer jams on long jobs"});
    // The expected date is worked out from today, because the demo incident is dated two days
    // before the current day.
    QCOMPARE(column(w->incidentList(), 1), QStringList{shortDateText(QDate::currentDate().addDays(-2))});
    w->close();
    QCOMPARE(p.f.session->InventoryOpen, 0);
}

void InventoryTest::clientAndLocationFilterTheList()
{
    InventoryFixture p;
    Inventory *w = p.open();
    w->clientListing()->setCurrentIndex(w->clientListing()->findText(QStringLiteral("Acme Manufacturing")));
    QCOMPARE(w->locationListing()->currentText(), QStringLiteral("ALL"));
    // The extra parentheses keep the commas inside the braces from being read as separators of the
    // macro's arguments. Lists of one entry do not need them.
    QCOMPARE(column(w->items(), 5), (QStringList{"NG5-88812", "PW42-00173", "PW21-55120", "NPR8-1007"}));
    w->locationListing()->setFocus();
    QTest::keyClick(w->locationListing(), Qt::Key_Down); // Head Office
    QCOMPARE(w->locationListing()->currentText(), QStringLiteral("Head Office"));
    QCOMPARE(column(w->items(), 5), (QStringList{"NG5-88812", "PW42-00173"}));
    // Clicking the router's row of another location shows its incident.
    QTest::keyClick(w->locationListing(), Qt::Key_Down); // Warehouse
    // Mouse events for a tree's rows go to its viewport, and visualItemRect() gives coordinates in
    // that viewport. Index 1 is the second row of the list as filtered to the warehouse.
    QTest::mouseClick(w->items()->viewport(), Qt::LeftButton, {},
                      w->items()->visualItemRect(w->items()->topLevelItem(1)).center());
    QCOMPARE(w->field(QStringLiteral("TXT_Serial"))->text(), QStringLiteral("NPR8-1007"));
    QCOMPARE(column(w->incidentList(), 4), QStringList{"Cannot reach shared drive"});
    w->close();
}

void InventoryTest::addEditAndDeleteThroughTheWindow()
{
    InventoryFixture p;
    Inventory *w = p.open();
    w->clientListing()->setCurrentIndex(w->clientListing()->findText(QStringLiteral("Acme Manufacturing")));
    // The location comes after the client, since choosing a client sets the location list back to
    // ALL.
    w->locationListing()->setCurrentIndex(w->locationListing()->findText(QStringLiteral("Warehouse")));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Add")), Qt::LeftButton);
    QVERIFY(w->editing());
    QCOMPARE(w->field(QStringLiteral("TXT_Kind"))->mode(), FieldMode::White);
    type(w->field(QStringLiteral("TXT_Kind")), QStringLiteral("Scanner"));
    type(w->field(QStringLiteral("TXT_Make")), QStringLiteral("Scanright"));
    type(w->field(QStringLiteral("TXT_Serial")), QStringLiteral("SR-77"));
    // There is no month 13 and no day 45, so Save asks for the date again and the item stays open
    // for editing with nothing lost.
    type(w->field(QStringLiteral("TXT_Bought")), QStringLiteral("13/45/2024"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QCOMPARE(p.f.prompter.texts(), QStringList{"PLEASE ENTER THE DATE AS MM/DD/YYYY"});
    QVERIFY(w->editing());
    // type() selects the refused text first, so the new date replaces it and is not added to it.
    type(w->field(QStringLiteral("TXT_Bought")), QStringLiteral("04/02/2024"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QVERIFY(!w->editing());
    QVERIFY(column(w->items(), 5).contains(QStringLiteral("SR-77")));
    QCOMPARE(w->field(QStringLiteral("TXT_Serial"))->text(), QStringLiteral("SR-77"));
    Database &db = *p.f.session->MainDatabase;
    // The date is typed as MM/DD/YYYY but stored as YYYY-MM-DD: 04/02/2024 becomes 2024-04-02.
    QCOMPARE(db.scalar(QStringLiteral("SELECT Bought FROM inventory WHERE Serial_Number = 'SR-77'")).toString(),
             QStringLiteral("2024-04-02"));

    // Edit works without choosing a row again, because the item just saved is still the current
    // one.
    QTest::mouseClick(w->button(QStringLiteral("BTN_Edit")), Qt::LeftButton);
    type(w->field(QStringLiteral("TXT_Model")), QStringLiteral("Flatbed 2"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QCOMPARE(db.scalar(QStringLiteral("SELECT Model FROM inventory WHERE Serial_Number = 'SR-77'")).toString(),
             QStringLiteral("Flatbed 2"));

    // Clearing drops the date message from before, so the later comparison sees the delete
    // question alone. The answer has to be ready before the click, as the click does not return
    // until the question has been dealt with.
    p.f.prompter.clear();
    p.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(w->button(QStringLiteral("BTN_Delete")), Qt::LeftButton);
    QCOMPARE(p.f.prompter.texts(), QStringList{"DELETE THIS ITEM ?\rScanner Scanright Flatbed 2"});
    QVERIFY(!column(w->items(), 5).contains(QStringLiteral("SR-77")));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM inventory WHERE Serial_Number = 'SR-77'")).toInt(), 0);
    w->close();
    // The deleted row must turn up in the archive's oldinventory table. Looking for Flatbed 2
    // shows that the copy was taken from the item as last edited, not as first added.
    auto archive = openArchive(p.f.dir.path());
    QCOMPARE(archive->scalar(QStringLiteral("SELECT Model FROM oldinventory WHERE Serial_Number = 'SR-77'")).toString(),
             QStringLiteral("Flatbed 2"));
}

void InventoryTest::withoutLoginNothingChanges()
{
    InventoryFixture p(QStringLiteral("nobody"));
    Inventory *w = p.open();
    // Without a login the list can still be read; only the three buttons that change items are
    // refused.
    QVERIFY(w->items()->topLevelItemCount() > 0);
    for (const char *name : {"BTN_Add", "BTN_Edit", "BTN_Delete"}) {
        // Cleared on every pass, so each button must give exactly one message of its own.
        p.f.prompter.clear();
        QTest::mouseClick(w->button(QString::fromLatin1(name)), Qt::LeftButton);
        QCOMPARE(p.f.prompter.texts(), QStringList{"OPTION NOT AVAILABLE"});
        QVERIFY(!w->editing());
    }
    w->close();
}

// The Alt keys that more than one of the window's menus, enabled buttons and labelled
// controls have (such a key only moves the focus between them).
static QStringList sharedAltKeys(QWidget *window)
{
    // Gathers the Alt keys of menus, buttons and labels into one list with repeats, then reports
    // those found more than once. The result depends on which controls are enabled at the moment,
    // so it holds only for the window's present state.
    QList<QKeySequence> keys;
    for (QAction *menu : window->findChild<QMenuBar *>()->actions())
        keys << QKeySequence::mnemonic(menu->text());
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (button->isEnabled() && button->isVisible() && !QKeySequence::mnemonic(button->text()).isEmpty())
            keys << QKeySequence::mnemonic(button->text());
    // A label's Alt key moves the focus to its buddy, so a label counts only when it has a buddy
    // that is enabled.
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->buddy() && label->buddy()->isEnabled() && !QKeySequence::mnemonic(label->text()).isEmpty())
            keys << QKeySequence::mnemonic(label->text());
    QStringList shared;
    // The contains() check names a shared key once: Alt+A, Alt+S, Alt+A gives just Alt+A.
    for (const QKeySequence &key : keys)
        if (keys.count(key) > 1 && !shared.contains(key.toString()))
            shared << key.toString();
    return shared;
}

// Opens the window on the Acme warehouse and starts a new item there.
static Inventory *addingAtTheWarehouse(InventoryFixture &p)
{
    // Does not check that editing has begun; tests that depend on it verify editing() themselves.
    Inventory *w = p.open();
    w->clientListing()->setCurrentIndex(w->clientListing()->findText(QStringLiteral("Acme Manufacturing")));
    w->locationListing()->setCurrentIndex(w->locationListing()->findText(QStringLiteral("Warehouse")));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Add")), Qt::LeftButton);
    return w;
}

// Replaces the clipboard's content and pastes at the cursor. Unlike type(), it does not select the
// old text first.
static void paste(QWidget *field, const QString &text)
{
    QApplication::clipboard()->setText(text);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

void InventoryTest::pastedTextIsCutToItsFieldOnOneLine()
{
    InventoryFixture p;
    Inventory *w = addingAtTheWarehouse(p);
    QVERIFY(w->editing());
    // Of the 300 letters only the first 20 fit the field.
    paste(w->field(QStringLiteral("TXT_Kind")), QString(300, QLatin1Char('K')));
    QCOMPARE(w->field(QStringLiteral("TXT_Kind"))->text(), QString(20, QLatin1Char('K')));
    // Each line break becomes one blank, and \r\n counts as a single break, which leaves one blank
    // at the end.
    paste(w->field(QStringLiteral("TXT_Serial")), QStringLiteral("SN-1\nSN-2\r\n"));
    QCOMPARE(w->field(QStringLiteral("TXT_Serial"))->text(), QStringLiteral("SN-1 SN-2 "));
    // The cut at 10 characters leaves exactly the date, so it passes the date check on saving.
    paste(w->field(QStringLiteral("TXT_Bought")), QStringLiteral("04/02/2024 and then some more text"));
    QCOMPARE(w->field(QStringLiteral("TXT_Bought"))->text(), QStringLiteral("04/02/2024"));
    paste(w->notes(), QStringLiteral("First line\nSecond line"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QVERIFY2(p.f.prompter.shown.isEmpty(), qPrintable(p.f.prompter.texts().join(u'|')));
    QVERIFY(!w->editing());
    // LIKE with the prefix finds the row however its ending was stored. The comparison below then
    // shows that the blank at the end of the box's text was dropped, while the notes kept their
    // line break.
    const auto rows = p.f.session->MainDatabase->query(
        QStringLiteral("SELECT Kind, Serial_Number, Bought, Notes FROM inventory WHERE Serial_Number LIKE 'SN-1%'"));
    // QCOMPARE leaves the test when it fails, so rows[0] is read only if the row exists.
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QString(20, QLatin1Char('K')));
    QCOMPARE(rows[0][1].toString(), QStringLiteral("SN-1 SN-2"));
    QCOMPARE(rows[0][2].toString(), QStringLiteral("2024-04-02"));
    QCOMPARE(rows[0][3].toString(), QStringLiteral("First line\nSecond line"));
    w->close();
}

// The column names must match the QFETCH names in the test. Both date fields are covered, and "//"
// stands for input that has no digits yet is not an empty field.
void InventoryTest::datesThatAreNotDatesAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("date");
    QTest::newRow("no 30 February") << "TXT_Bought" << "02/30/2024";
    QTest::newRow("a word") << "TXT_Bought" << "yesterday";
    QTest::newRow("month 13, written the other way") << "TXT_Warranty" << "2024-13-01";
    QTest::newRow("too few digits in the year") << "TXT_Warranty" << "1/2/3";
    QTest::newRow("nothing but marks") << "TXT_Bought" << "//";
}

void InventoryTest::datesThatAreNotDatesAreRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, date);
    InventoryFixture p;
    Inventory *w = addingAtTheWarehouse(p);
    type(w->field(QStringLiteral("TXT_Kind")), QStringLiteral("Scanner"));
    type(w->field(QStringLiteral("TXT_Serial")), QStringLiteral("SR-9"));
    type(w->field(field), date);
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QCOMPARE(p.f.prompter.texts(), QStringList{"PLEASE ENTER THE DATE AS MM/DD/YYYY"});
    QVERIFY(w->editing());
    // The focus must go back to the field with the refused date. The cast is there because
    // QCOMPARE wants both sides to have the same type.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->field(field)));
    QCOMPARE(p.f.session->MainDatabase->scalar(QStringLiteral("SELECT count(*) FROM inventory WHERE Serial_Number = 'SR-9'"))
                 .toInt(),
             0);
    w->close();
}

void InventoryTest::duplicateSerialKeepsWhatWasTyped()
{
    InventoryFixture p;
    Inventory *w = addingAtTheWarehouse(p);
    // Counted before the refused save, so that before + 1 at the end proves the refusal added no
    // row and the second save added one.
    const int before = w->items()->topLevelItemCount();
    type(w->field(QStringLiteral("TXT_Kind")), QStringLiteral("Printer"));
    type(w->field(QStringLiteral("TXT_Make")), QStringLiteral("PRINTWELL"));
    // The item on file is PW42-00173 at Head Office, while this one is being added at the
    // warehouse in small letters. The check therefore ignores case and looks beyond the current
    // location, and the message repeats the serial number as typed.
    type(w->field(QStringLiteral("TXT_Serial")), QStringLiteral("pw42-00173"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QCOMPARE(p.f.prompter.texts(), QStringList{"SERIAL NUMBER pw42-00173 IS ON FILE ALREADY\r(ACME, Head Office)"});
    QVERIFY(w->editing());
    QCOMPARE(w->field(QStringLiteral("TXT_Make"))->text(), QStringLiteral("PRINTWELL"));
    // Another make may have the same serial number.
    type(w->field(QStringLiteral("TXT_Make")), QStringLiteral("Otherco"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QVERIFY(!w->editing());
    QCOMPARE(w->items()->topLevelItemCount(), before + 1);
    w->close();
}

void InventoryTest::locationDeletedElsewhereGoesBackToTheList()
{
    InventoryFixture p;
    Inventory *w = addingAtTheWarehouse(p);
    type(w->field(QStringLiteral("TXT_Kind")), QStringLiteral("Scanner"));
    // Deletes the location through a separate opening of the database, after Add and before Save,
    // so the window still believes that the warehouse exists.
    p.f.dir.open()->execute(QStringLiteral("DELETE FROM Category WHERE Client_ID = 'ACME' AND Category = 'Warehouse'"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QCOMPARE(p.f.prompter.texts(),
             QStringList{"THIS LOCATION IS NOT ON FILE\rIT MAY HAVE BEEN DELETED ON ANOTHER WORKSTATION."});
    // Nothing stored, and the lists show what is on file now.
    QVERIFY(!w->editing());
    // findText() gives -1 when no entry matches, so the location list was read again, while the
    // client stays chosen.
    QCOMPARE(w->locationListing()->findText(QStringLiteral("Warehouse")), -1);
    QCOMPARE(w->clientListing()->currentText(), QStringLiteral("Acme Manufacturing"));
    QCOMPARE(p.f.session->MainDatabase->scalar(QStringLiteral("SELECT count(*) FROM inventory WHERE Kind = 'Scanner'")).toInt(),
             0);
    w->close();
}

void InventoryTest::shortcutsInTheBoxesEditTheText()
{
    InventoryFixture p;
    Inventory *w = addingAtTheWarehouse(p);
    QVERIFY(QTest::qWaitForWindowActive(w));
    EntryField *kind = w->field(QStringLiteral("TXT_Kind"));
    type(kind, QStringLiteral("Scanner"));
    // Ctrl+A in a box selects its text; Alt+D (Delete, disabled while an item is edited)
    // and an Alt key of nothing type no letter.
    QTest::keyClick(kind, Qt::Key_A, Qt::ControlModifier);
    // The selection made by Ctrl+A is replaced by the first letter. Had the key not worked, the
    // box would not hold just the new text.
    QTest::keyClicks(kind, QStringLiteral("Label printer"));
    QCOMPARE(kind->text(), QStringLiteral("Label printer"));
    QTest::keyClick(kind, Qt::Key_D, Qt::AltModifier);
    QTest::keyClick(kind, Qt::Key_Q, Qt::AltModifier);
    // No message means that Alt+D did not start a delete, and the unchanged text below shows that
    // neither Alt key typed its letter.
    QVERIFY(p.f.prompter.shown.isEmpty());
    QVERIFY(w->editing());
    QCOMPARE(kind->text(), QStringLiteral("Label printer"));
    QCOMPARE(sharedAltKeys(w), QStringList()); // each Alt key leads to one control
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QVERIFY(!w->editing());
    // Checked again after saving, because other buttons are enabled once editing has ended and may
    // bring other Alt keys with them.
    QCOMPARE(sharedAltKeys(w), QStringList());
    QCOMPARE(p.f.session->MainDatabase->scalar(QStringLiteral("SELECT count(*) FROM inventory WHERE Kind = 'Label printer'"))
                 .toInt(),
             1);
    // The search box's Enter finds.
    type(w->searchText(), QStringLiteral("label"));
    // "label" finds "Label printer", so the search also covers the kind of item and accepts part
    // of it in any case.
    QTest::keyClick(w->searchText(), Qt::Key_Return);
    QVERIFY(column(w->items(), 2).contains(QStringLiteral("Label printer")));
    w->close();
}

void InventoryTest::f1OpensTheInventoryPage()
{
    InventoryFixture p;
    Inventory *w = p.open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->searchText()->setFocus();
    QTest::keyClick(w->searchText(), Qt::Key_F1);
    HelpWindow *help = HelpWindow::instance();
    // Keeps processing events until the help window is visible or the time runs out, as it need
    // not be shown by the time keyClick() returns.
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), QStringLiteral("inventory.html"));
    // The help window is separate from the Inventory window, so the test deletes it itself and
    // does not leave it to the run on the next engine.
    delete help;
    w->close();
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp file and not in a header.
QTEST_MAIN(InventoryTest)
#include "tst_inventory.moc"
