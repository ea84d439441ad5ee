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

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

QStringList column(QTreeWidget *list, int col)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(col);
    return texts;
}

void type(QWidget *field, const QString &text)
{
    field->setFocus();
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->selectAll();
    QTest::keyClicks(field, text);
}

struct InventoryFixture {
    explicit InventoryFixture(const QString &login = QStringLiteral("jsmith"))
    {
        f.attach();
        f.login(login);
        registerInventoryWindows(*f.session);
    }
    Inventory *open()
    {
        Inventory *w = Inventory::open(*f.session);
        QApplication::setActiveWindow(w);
        return w;
    }
    SessionFixture f{TestWorkDir::Content::Demo};
};

} // namespace

class InventoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void ctrlIFindsThePrinterBySerialAndItsIncidents();
    void clientAndLocationFilterTheList();
    void addEditAndDeleteThroughTheWindow();
    void withoutLoginNothingChanges();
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
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *inventory = qobject_cast<Inventory *>(top); inventory && inventory->isVisible())
            w = inventory;
    QVERIFY2(w, "Ctrl+I opened no Inventory window");
    QCOMPARE(w->windowTitle(), QStringLiteral("Inventory  (John Smith)"));
    QCOMPARE(p.f.session->InventoryOpen, 1);

    type(w->searchText(), QStringLiteral("pw42-00173"));
    QTest::keyClick(w->searchText(), Qt::Key_Return);
    QCOMPARE(column(w->items(), 5), QStringList{"PW42-00173"});
    QCOMPARE(column(w->items(), 0), QStringList{"ACME"});
    QCOMPARE(column(w->items(), 1), QStringList{"Head Office"});
    QCOMPARE(w->field(QStringLiteral("TXT_Kind"))->text(), QStringLiteral("Printer"));
    QCOMPARE(column(w->incidentList(), 4), QStringList{"Printer jams on long jobs"});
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
    QCOMPARE(column(w->items(), 5), (QStringList{"NG5-88812", "PW42-00173", "PW21-55120", "NPR8-1007"}));
    w->locationListing()->setFocus();
    QTest::keyClick(w->locationListing(), Qt::Key_Down); // Head Office
    QCOMPARE(w->locationListing()->currentText(), QStringLiteral("Head Office"));
    QCOMPARE(column(w->items(), 5), (QStringList{"NG5-88812", "PW42-00173"}));
    // Clicking the router's row of another location shows its incident.
    QTest::keyClick(w->locationListing(), Qt::Key_Down); // Warehouse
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
    w->locationListing()->setCurrentIndex(w->locationListing()->findText(QStringLiteral("Warehouse")));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Add")), Qt::LeftButton);
    QVERIFY(w->editing());
    QCOMPARE(w->field(QStringLiteral("TXT_Kind"))->mode(), FieldMode::White);
    type(w->field(QStringLiteral("TXT_Kind")), QStringLiteral("Scanner"));
    type(w->field(QStringLiteral("TXT_Make")), QStringLiteral("Scanright"));
    type(w->field(QStringLiteral("TXT_Serial")), QStringLiteral("SR-77"));
    type(w->field(QStringLiteral("TXT_Bought")), QStringLiteral("13/45/2024"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QCOMPARE(p.f.prompter.texts(), QStringList{"PLEASE ENTER THE DATE AS MM/DD/YYYY"});
    QVERIFY(w->editing());
    type(w->field(QStringLiteral("TXT_Bought")), QStringLiteral("04/02/2024"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QVERIFY(!w->editing());
    QVERIFY(column(w->items(), 5).contains(QStringLiteral("SR-77")));
    QCOMPARE(w->field(QStringLiteral("TXT_Serial"))->text(), QStringLiteral("SR-77"));
    Database &db = *p.f.session->MainDatabase;
    QCOMPARE(db.scalar(QStringLiteral("SELECT Bought FROM inventory WHERE Serial_Number = 'SR-77'")).toString(),
             QStringLiteral("2024-04-02"));

    QTest::mouseClick(w->button(QStringLiteral("BTN_Edit")), Qt::LeftButton);
    type(w->field(QStringLiteral("TXT_Model")), QStringLiteral("Flatbed 2"));
    QTest::mouseClick(w->button(QStringLiteral("BTN_Save")), Qt::LeftButton);
    QCOMPARE(db.scalar(QStringLiteral("SELECT Model FROM inventory WHERE Serial_Number = 'SR-77'")).toString(),
             QStringLiteral("Flatbed 2"));

    p.f.prompter.clear();
    p.f.prompter.answer(Prompter::Answer::Yes);
    QTest::mouseClick(w->button(QStringLiteral("BTN_Delete")), Qt::LeftButton);
    QCOMPARE(p.f.prompter.texts(), QStringList{"DELETE THIS ITEM ?\rScanner Scanright Flatbed 2"});
    QVERIFY(!column(w->items(), 5).contains(QStringLiteral("SR-77")));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM inventory WHERE Serial_Number = 'SR-77'")).toInt(), 0);
    w->close();
    auto archive = openArchive(p.f.dir.path());
    QCOMPARE(archive->scalar(QStringLiteral("SELECT Model FROM oldinventory WHERE Serial_Number = 'SR-77'")).toString(),
             QStringLiteral("Flatbed 2"));
}

void InventoryTest::withoutLoginNothingChanges()
{
    InventoryFixture p(QStringLiteral("nobody"));
    Inventory *w = p.open();
    QVERIFY(w->items()->topLevelItemCount() > 0);
    for (const char *name : {"BTN_Add", "BTN_Edit", "BTN_Delete"}) {
        p.f.prompter.clear();
        QTest::mouseClick(w->button(QString::fromLatin1(name)), Qt::LeftButton);
        QCOMPARE(p.f.prompter.texts(), QStringList{"OPTION NOT AVAILABLE"});
        QVERIFY(!w->editing());
    }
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
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->currentPage(), QStringLiteral("inventory.html"));
    delete help;
    w->close();
}

QTEST_MAIN(InventoryTest)
#include "tst_inventory.moc"
