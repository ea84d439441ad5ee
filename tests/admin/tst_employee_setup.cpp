// The employee setup window driven as a user drives it: the spin button and the arrow
// keys, typed fields, Enter and Esc, the menu keys, the scripted prompter answering;
// and opened from the personal settings window by the user's level.

#include "admin/employee_setup.h"
#include "app/help_window.h"
#include "app/setup.h"
#include "data/maintenance.h"
#include "data/passwords.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "modal.h"
#include "session_fixture.h"
#include "widget_checks.h"
#include "widgets/entry_field.h"
#include "widgets/spin_button.h"

#include <QAction>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// The title the prompter's messages are checked against with lastTitle(). The comparison is exact,
// so a change of wording or punctuation in the window has to be made here too.
const QString Attention = QStringLiteral("ATTENTION!");

// A demo directory, logged in, with the employee setup loaded over it.
struct Fixture {
    // Attaching comes before the login, which needs a database to look the user up in. The window
    // isn't created yet, so a test can still change rows through db() and have load() read them.
    // The login decides the level and the "oneself" the window works with.
    explicit Fixture(const QString &login = QStringLiteral("manager"))
    {
        f.attach();
        f.login(login);
    }
    // The window was built on *f.session, so it is deleted here in the body, while the members
    // still exist. The QPointer is null when load() was never called or the window has already
    // gone, and then there is nothing to do.
    ~Fixture()
    {
        if (window) {
            window->hide();
            delete window.data();
        }
    }
    // Activation comes last because key() and typeOver() act on QApplication::focusWidget(), which
    // needs an active window.
    void load()
    {
        window = new EmployeeSetup(*f.session);
        window->load();
        activate(window);
    }
    Database &db() { return *f.session->MainDatabase; }
    // Returns the first value as text whatever its column type, so counts and levels are compared
    // with strings such as "3". A null comes back as an empty string.
    QString stored(const QString &sql, const QVariantList &params = {}) { return db().scalar(sql, params).toString(); }
    QString shownName() const { return window->nameField()->text(); }
    // The key goes to whichever widget has the focus at that moment. A test can so follow the
    // Enter cycle without naming the next field, but it must know where the focus is before it
    // calls this.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // Walks forward only, so the wanted employee must be the shown one or come later in name
    // order. From Betty Chen to System Administrator takes four steps. The window has to be
    // browsing, not editing, for Right to change the record.
    void showEmployee(const QString &name)
    {
        window->nameField()->setFocus();
        // The limit of eight steps ends the walk when the name doesn't exist, since Right stays on
        // the last employee. The comparison below then reports the name that was reached.
        for (int i = 0; i < 8 && shownName() != name; ++i)
            key(Qt::Key_Right);
        QCOMPARE(shownName(), name);
    }
    // Types into the field that has the focus, over what it holds.
    void typeOver(const QString &text)
    {
        // A focused widget that is no QLineEdit fails the check. QVERIFY leaves only this helper,
        // so the calling test runs on, marked as failed.
        auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(edit);
        // The old text is removed by its own keystroke before the typing, so the field is emptied
        // even when the new text is empty, and a full box has room for the new characters.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Checks a password by signing in with it instead of reading the column, because on a server
    // connection the Password column is empty.
    bool logsIn(const QString &login, const QString &typed) { return caselore::testing::signsIn(db(), login, typed); }

    SessionFixture f;
    QPointer<EmployeeSetup> window;
};

} // namespace

// Each test makes its own Fixture, with its own login and window, so the tests depend neither on
// their order nor on rows another one stored. The slots ending in _data only supply rows to the
// test of the same name.
class EmployeeSetupTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global test data: Qt runs every test once for each of them, and combines
    // them with a test's own rows where it has some.
    void initTestCase_data() { addEngineRows(); }
    // Runs before every test and so before its Fixture attaches a database, which is why the
    // engine of the current row is chosen here.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void browsesInNameOrder();
    void greyFieldsSwallowKeys();
    void escStoresAnEdit();
    void addThroughTheEnterCycle();
    void addRecordWhileEditingStoresFirst();
    void emptyLoginStoresNothing();
    void newEmployeeWithoutNameKeepsTheTypedRecord();
    void duplicateLoginKeepsTheTypedRecord();
    void levelTakesOnlyDigits();
    void boxesStopAtTheirFieldSize();
    void phonesShownAndStoredInOneForm();
    void passwordUntouchedOrRetyped();
    void administratorAndOneselfNotDeleted_data();
    void administratorAndOneselfNotDeleted();
    void deleteAsksWithCountsAndArchives();
    void deleteWithLockedArchiveDeletesNothing();
    void editOvertakenByAnotherWorkstation();
    void higherLevelNotChanged();
    void openedFromSetupByLevel_data();
    void openedFromSetupByLevel();
    void f1OpensItsHelpPage();
};

// The demo directory's order is by whole name, not surname: Betty Chen, John Smith, Maria Garcia,
// Pat Manager, System Administrator. The window opens on the first of them, in grey fields.
void EmployeeSetupTest::browsesInNameOrder()
{
    Fixture t;
    t.load();
    QCOMPARE(t.window->windowTitle(), QStringLiteral("Employee Setup  (Pat Manager)"));
    QCOMPARE(t.shownName(), QStringLiteral("Betty Chen"));
    QCOMPARE(t.window->levelField()->text(), QStringLiteral("3"));
    QCOMPARE(t.window->loginField()->text(), QStringLiteral("bchen"));
    QCOMPARE(t.window->cityField()->text(), QStringLiteral("Springfield"));
    QVERIFY(!t.window->editing());
    QCOMPARE(t.window->nameField()->mode(), FieldMode::Grey);
    QVERIFY(!t.window->updateButton()->isVisible());

    // The up arrow goes forward in name order, as Right does, and the down arrow goes back, as
    // Left does.
    QTest::mouseClick(t.window->spinButton()->upArrow(), Qt::LeftButton);
    QCOMPARE(t.shownName(), QStringLiteral("John Smith"));
    t.window->nameField()->setFocus();
    t.key(Qt::Key_Right);
    QCOMPARE(t.shownName(), QStringLiteral("Maria Garcia"));
    // Two steps from Maria Garcia, over Pat Manager to the last employee.
    t.key(Qt::Key_Right);
    t.key(Qt::Key_Right);
    QCOMPARE(t.shownName(), QStringLiteral("System Administrator"));
    t.key(Qt::Key_Right); // past the last it stays there
    QCOMPARE(t.shownName(), QStringLiteral("System Administrator"));
    t.key(Qt::Key_Left);
    QCOMPARE(t.shownName(), QStringLiteral("Pat Manager"));
    QTest::mouseClick(t.window->spinButton()->downArrow(), Qt::LeftButton);
    QCOMPARE(t.shownName(), QStringLiteral("Maria Garcia"));
}

// Outside an edit, typing and clicking change nothing, and they do so silently: the prompter must
// have shown no message.
void EmployeeSetupTest::greyFieldsSwallowKeys()
{
    Fixture t;
    t.load();
    t.window->cityField()->setFocus();
    QTest::keyClicks(t.window->cityField(), QStringLiteral("xyz"));
    QCOMPARE(t.window->cityField()->text(), QStringLiteral("Springfield"));
    // The state is read first and compared afterwards, so the check holds whether the demo
    // employee's box is ticked or not.
    const bool mail = t.window->mailBox()->isChecked();
    QTest::mouseClick(t.window->mailBox(), Qt::LeftButton);
    QCOMPARE(t.window->mailBox()->isChecked(), mail);
    QVERIFY(t.f.prompter.shown.isEmpty());
}

// Esc stores here, it doesn't cancel. The test changes two fields, leaves with Esc and looks for
// both values in the table. In editAction(), 0 edits, 1 adds and 2 deletes.
void EmployeeSetupTest::escStoresAnEdit()
{
    Fixture t;
    t.load();
    t.window->editAction(0)->trigger();
    QVERIFY(t.window->editing());
    QCOMPARE(t.window->nameField()->mode(), FieldMode::White);
    QVERIFY(t.window->updateButton()->isVisible());
    // Deleting is barred while an edit is open and comes back once the record has been stored.
    QVERIFY(!t.window->editAction(2)->isEnabled());
    QCOMPARE(QApplication::focusWidget(), t.window->nameField());
    t.key(Qt::Key_Return); // Level, its text selected
    QCOMPARE(QApplication::focusWidget(), t.window->levelField());
    // The selection may arrive only after the focus event, hence the waiting comparison. Typing
    // before it would fail: the box holds one digit, so "6" gets in only by replacing the selected
    // "3".
    QTRY_COMPARE(t.window->levelField()->selectedText(), QStringLiteral("3"));
    QTest::keyClicks(t.window->levelField(), QStringLiteral("6"));
    // Two more steps of the Enter cycle, from Level over Address to City.
    t.key(Qt::Key_Return);
    t.key(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), t.window->cityField());
    t.typeOver(QStringLiteral("Ogdenville"));
    t.key(Qt::Key_Escape);
    QVERIFY(!t.window->editing());
    QCOMPARE(t.window->nameField()->mode(), FieldMode::Grey);
    QVERIFY(t.window->editAction(2)->isEnabled());
    QCOMPARE(t.stored(QStringLiteral("SELECT City FROM Employees WHERE Login = 'bchen'")), QStringLiteral("Ogdenville"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Level FROM Employees WHERE Login = 'bchen'")), QStringLiteral("6"));
    QVERIFY(t.f.prompter.shown.isEmpty());
}

// Fills a whole record with the keyboard alone and compares every stored column, so a field bound
// to the wrong column or a step missing from the Enter cycle shows up as a shifted value.
void EmployeeSetupTest::addThroughTheEnterCycle()
{
    Fixture t;
    // The defaults get recognisable values before the employee is added. Finding 'Tree' and 1 in
    // the new Features row later proves that the row was copied from them.
    t.db().execute(QStringLiteral("UPDATE [Default Features] SET StartupScreen = 'Tree', Escalation = 1"));
    t.load();
    // Ctrl+A is the keyboard way to what editAction(1) does in the other tests.
    t.key(Qt::Key_A, Qt::ControlModifier);
    QVERIFY(t.window->adding());
    QCOMPARE(t.window->levelField()->text(), QStringLiteral("0"));
    QCOMPARE(t.shownName(), QString());
    // Name, Level, Address, City, State, Zip, Country, Primary Phone, Pager, Notes,
    // Login, Password, then Mail.
    const QStringList typed{"Dana New", "2", "1 Elm St", "Shelbyville", "IL", "62565", "USA", "555-0101", "555-0199",
                            "evenings", "dnew", "secret1"};
    // Each round types into the focused field and presses Return, so twelve texts and twelve
    // Returns end on the mail box. The list must stay in the order of the cycle.
    for (const QString &text : typed) {
        if (auto *edit = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
            // Level already holds "0" and takes one character, so without the selection its "2"
            // would be refused.
            edit->selectAll();
            QTest::keyClicks(edit, text);
        } else {
            QTest::keyClicks(QApplication::focusWidget(), text);
        }
        t.key(Qt::Key_Return);
    }
    QCOMPARE(QApplication::focusWidget(), t.window->mailBox());
    // Space ticks the box, which is stored as 1 in Email, the last value compared below.
    QTest::keyClick(t.window->mailBox(), Qt::Key_Space);
    t.key(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), t.window->nameField()); // the cycle closes
    QCOMPARE(t.window->passwordField()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    QVERIFY(!t.window->adding());
    QVERIFY(t.f.prompter.shown.isEmpty());

    // The pager field is stored in [Secondary Phone], hence 555-0199 in that place.
    const auto rows = t.db().query(QStringLiteral("SELECT Name, Level, Address, City, State, Zip, Country, [Primary Phone], "
                                                  "[Secondary Phone], Notes, Email FROM Employees WHERE Login = 'dnew'"));
    QCOMPARE(rows.size(), size_t(1));
    QStringList values;
    for (const QVariant &v : rows[0])
        values << v.toString();
    QCOMPARE(values, (QStringList{"Dana New", "2", "1 Elm St", "Shelbyville", "IL", "62565", "USA", "555-0101",
                                  "555-0199", "evenings", "1"}));
    QVERIFY(t.logsIn(QStringLiteral("dnew"), QStringLiteral("secret1")));
    // Storing a new employee also writes a Features row under the same login, filled from the
    // defaults.
    QCOMPARE(t.stored(QStringLiteral("SELECT StartupScreen FROM Features WHERE Login = 'dnew'")), QStringLiteral("Tree"));
    QCOMPARE(t.stored(QStringLiteral("SELECT Escalation FROM Features WHERE Login = 'dnew'")), QStringLiteral("1"));
    // The window shows the new employee, the password only by its place.
    QCOMPARE(t.shownName(), QStringLiteral("Dana New"));
    QVERIFY(!t.window->passwordField()->text().isEmpty());
    QVERIFY(!t.window->passwordField()->text().contains(QStringLiteral("secret1")));
}

// The add action does two things by turns: during an edit it stores and stops there, and only when
// no edit is open does it start a new record.
void EmployeeSetupTest::addRecordWhileEditingStoresFirst()
{
    Fixture t;
    t.load();
    t.window->editAction(0)->trigger();
    t.window->cityField()->setFocus();
    t.typeOver(QStringLiteral("Capital City"));
    t.window->editAction(1)->trigger(); // stores the edit and stays on her
    QVERIFY(!t.window->adding());
    QVERIFY(!t.window->editing());
    QCOMPARE(t.shownName(), QStringLiteral("Betty Chen"));
    QCOMPARE(t.stored(QStringLiteral("SELECT City FROM Employees WHERE Login = 'bchen'")), QStringLiteral("Capital City"));
    t.window->editAction(1)->trigger(); // again: a new record
    QVERIFY(t.window->adding());
    QCOMPARE(t.shownName(), QString());
}

// An empty login is the way out of adding. The typed name is dropped without a message, and the
// window returns to the employee shown before.
void EmployeeSetupTest::emptyLoginStoresNothing()
{
    Fixture t;
    t.load();
    const QString before = t.stored(QStringLiteral("SELECT count(*) FROM Employees"));
    t.window->editAction(1)->trigger();
    QTest::keyClicks(t.window->nameField(), QStringLiteral("No Login"));
    t.key(Qt::Key_Escape);
    QVERIFY(!t.window->adding());
    QCOMPARE(t.window->nameField()->mode(), FieldMode::Grey);
    QCOMPARE(t.shownName(), QStringLiteral("Betty Chen"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Employees")), before);
    QVERIFY(t.f.prompter.shown.isEmpty());
    // "&Delete" stays unavailable until the next store.
    QVERIFY(!t.window->editAction(2)->isEnabled());
}

// Once a login has been typed, a missing name is an error and no longer a way out. Neither an
// Employees nor a Features row may be left behind by the refused store, so both tables are
// counted.
void EmployeeSetupTest::newEmployeeWithoutNameKeepsTheTypedRecord()
{
    Fixture t;
    t.load();
    const QString employees = t.stored(QStringLiteral("SELECT count(*) FROM Employees"));
    const QString features = t.stored(QStringLiteral("SELECT count(*) FROM Features"));
    t.window->editAction(1)->trigger();
    QTest::mouseClick(t.window->loginField(), Qt::LeftButton);
    QTest::keyClicks(t.window->loginField(), QStringLiteral("dnew"));
    QTest::mouseClick(t.window->passwordField(), Qt::LeftButton);
    t.typeOver(QStringLiteral("first1"));
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    QCOMPARE(t.f.prompter.texts(),
             QStringList{"Unable to update changes\rEVERY EMPLOYEE NEEDS A NAME: NOTHING WAS STORED.\r"
                         "Type the name, or empty the Login Name to leave the new employee out."});
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Employees")), employees);
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Features")), features);
    // Nothing lost: the new employee waits, in the white fields, for his name.
    QVERIFY(t.window->adding());
    QCOMPARE(t.window->nameField()->mode(), FieldMode::White);
    QVERIFY(t.shownName().isEmpty());
    QCOMPARE(t.window->loginField()->text(), QStringLiteral("dnew"));
    QTRY_COMPARE(QApplication::focusWidget(), t.window->nameField());
    // Esc, which stores too, is refused the same way.
    t.f.prompter.clear();
    t.key(Qt::Key_Escape);
    QCOMPARE(t.f.prompter.texts().size(), 1);
    QVERIFY(t.window->adding());
    QTest::keyClicks(t.window->nameField(), QStringLiteral("Dana New"));
    QTest::mouseClick(t.window->updateButton(), Qt::LeftButton);
    QVERIFY(!t.window->adding());
    QCOMPARE(t.stored(QStringLiteral("SELECT Name FROM Employees WHERE Login = 'dnew'")), QStringLiteral("Dana New"));
    // The password typed before the two refusals is the one that signs in, so they didn't lose it.
    QVERIFY(t.logsIn(QStringLiteral("dnew"), QStringLiteral("first1")));
}

// Logins are compared without regard to case: "JSMITH" collides with the demo employee's "jsmith".
// The refusal puts the focus on the login, the field to be corrected.
void EmployeeSetupTest::duplicateLoginKeepsTheTypedRecord()
{
    Fixture t;
    t.load();
    const QString employees = t.stored(QStringLiteral("SELECT count(*) FROM Employees"));
    const QString features = t.stored(QStringLiteral("SELECT count(*) FROM Features"));
    t.window->editAction(1)->trigger();
    QTest::keyClicks(t.window->nameField(), QStringLiteral("Second Smith"));
    t.window->loginField()->setFocus();
    QTest::keyClicks(t.window->loginField(), QStringLiteral("JSMITH"));
    t.key(Qt::Key_Escape);
    QCOMPARE(t.f.prompter.texts(), QStringList{"  Duplicate Login Name\rPlease Choose New Login"});
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Employees")), employees);
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Features")), features);
    // The typed record waits for a new login.
    QVERIFY(t.window->adding());
    QCOMPARE(t.shownName(), QStringLiteral("Second Smith"));
    QCOMPARE(QApplication::focusWidget(), t.window->loginField());
    // Goes into the login field because the refusal left the focus there, as the line above
    // checks.
    t.typeOver(QStringLiteral("ssmith"));
    t.key(Qt::Key_Escape);
    QVERIFY(!t.window->adding());
    QCOMPARE(t.stored(QStringLiteral("SELECT Name FROM Employees WHERE Login = 'ssmith'")), QStringLiteral("Second Smith"));
}

// The box filters while typing: "x" and "-" leave it empty, and of "75" only the "7" gets in,
// because it holds a single digit. That "7" is then what Esc stores.
void EmployeeSetupTest::levelTakesOnlyDigits()
{
    Fixture t;
    t.load();
    t.window->editAction(0)->trigger();
    t.key(Qt::Key_Return);
    QTRY_COMPARE(t.window->levelField()->selectedText(), QStringLiteral("3"));
    QTest::keyClick(t.window->levelField(), Qt::Key_Backspace);
    QTest::keyClicks(t.window->levelField(), QStringLiteral("x-"));
    QCOMPARE(t.window->levelField()->text(), QString());
    QTest::keyClicks(t.window->levelField(), QStringLiteral("75"));
    QCOMPARE(t.window->levelField()->text(), QStringLiteral("7"));
    t.key(Qt::Key_Escape);
    QCOMPARE(t.stored(QStringLiteral("SELECT Level FROM Employees WHERE Login = 'bchen'")), QStringLiteral("7"));
}

// Each box is given five characters more than its column takes and must keep just the first ones:
// seven S typed into State leave "SS". The second loop checks that what the box kept is stored
// without a message or further cutting.
void EmployeeSetupTest::boxesStopAtTheirFieldSize()
{
    Fixture t;
    t.load();
    t.window->editAction(0)->trigger();
    const struct {
        EntryField *box;
        const char *field;
        int size;
        QChar typed;
    } boxes[] = {
        {t.window->nameField(), "Name", 24, u'n'},
        {t.window->levelField(), "Level", 1, u'4'},
        {t.window->addressField(), "Address", 40, u'a'},
        {t.window->cityField(), "City", 20, u'c'},
        {t.window->stateField(), "State", 2, u'S'},
        {t.window->zipField(), "Zip", 10, u'9'},
        {t.window->countryField(), "Country", 20, u'o'},
        {t.window->primaryPhoneField(), "[Primary Phone]", 22, u'5'},
        {t.window->pagerField(), "[Secondary Phone]", 22, u'6'},
        {t.window->loginField(), "Login", 10, u'l'},
    };
    for (const auto &b : boxes)
        QCOMPARE(typedInto(b.box, b.size + 5, b.typed), QString(b.size, b.typed));
    // The notes take any length, as their field does.
    QTest::keyClicks(t.window->notesField(), QString(300, QLatin1Char('x')));
    QCOMPARE(t.window->notesField()->text().size(), 300);
    t.key(Qt::Key_Escape);
    QVERIFY(t.f.prompter.shown.isEmpty());
    QVERIFY(!t.window->editing());
    // The edit has changed the login too, so the record is now found under ten l's, no longer
    // under 'bchen'. The column name is put into the statement because only values can be bound as
    // parameters.
    for (const auto &b : boxes)
        QCOMPARE(t.stored(QStringLiteral("SELECT %1 FROM Employees WHERE Login = ?").arg(QString::fromLatin1(b.field)),
                          {QString(10, QLatin1Char('l'))}),
                 QString(b.size, b.typed));
}

// Each ^ turns into one blank and the other characters keep their places, so '(555)^010-2002^'
// with four blanks after it shows five blanks at its end.
void EmployeeSetupTest::phonesShownAndStoredInOneForm()
{
    Fixture t;
    // A number stored with the phone pattern's marks shows, and is stored, with blanks.
    t.db().execute(QStringLiteral("UPDATE Employees SET [Primary Phone] = '(555)^010-2002^    ', "
                                  "[Secondary Phone] = '(555)^010-2902^12  ' WHERE Login = 'bchen'"));
    t.load();
    QCOMPARE(t.shownName(), QStringLiteral("Betty Chen"));
    QCOMPARE(t.window->primaryPhoneField()->text(), QStringLiteral("(555) 010-2002     "));
    QCOMPARE(t.window->pagerField()->text(), QStringLiteral("(555) 010-2902 12  "));
    t.window->editAction(0)->trigger();
    t.window->primaryPhoneField()->setFocus();
    t.typeOver(QStringLiteral("(   )    -"));
    t.key(Qt::Key_Escape);
    QVERIFY(!t.window->editing());
    // The phone left with the pattern's separators only is stored empty.
    QCOMPARE(t.db().scalar(QStringLiteral("SELECT [Primary Phone] FROM Employees WHERE Login = 'bchen'")).toString(), QString());
    // The pager wasn't touched in this edit, yet it is stored in the form with blanks: storing
    // rewrites both phones.
    QCOMPARE(t.stored(QStringLiteral("SELECT [Secondary Phone] FROM Employees WHERE Login = 'bchen'")),
             QStringLiteral("(555) 010-2902 12  "));
    QCOMPARE(t.window->primaryPhoneField()->text(), QString());
}

void EmployeeSetupTest::passwordUntouchedOrRetyped()
{
    Fixture t;
    // Read before the window loads, as the value that must still be there after the first edit. On
    // a server connection it is empty and has to stay so.
    const QString hash = t.stored(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'bchen'"));
    t.load();
    QVERIFY(!t.window->passwordField()->text().isEmpty());
    QVERIFY(t.window->passwordField()->text() != hash);
    // An edit that passes over the password keeps it as stored.
    t.window->editAction(0)->trigger();
    t.window->passwordField()->setFocus();
    // Return passes through the field without typing, the case most likely to be mistaken for a
    // change.
    t.key(Qt::Key_Return);
    t.window->zipField()->setFocus();
    QTest::keyClicks(t.window->zipField(), QStringLiteral("99999"));
    t.key(Qt::Key_Escape);
    QCOMPARE(t.stored(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'bchen'")), hash);
    QCOMPARE(t.stored(QStringLiteral("SELECT Zip FROM Employees WHERE Login = 'bchen'")), QStringLiteral("99999"));

    // A typed one replaces it, typed over the stand-in as a whole.
    t.window->editAction(0)->trigger();
    t.window->loginField()->setFocus();
    t.key(Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), t.window->passwordField());
    QTRY_COMPARE(t.window->passwordField()->selectedText().size(), t.window->passwordField()->text().size());
    QTest::keyClicks(t.window->passwordField(), QStringLiteral("newpass"));
    QCOMPARE(t.window->passwordField()->text(), QStringLiteral("newpass"));
    t.key(Qt::Key_Escape);
    QVERIFY(t.logsIn(QStringLiteral("bchen"), QStringLiteral("newpass")));
    // Mask characters must not have been stored as the password.
    QVERIFY(!t.logsIn(QStringLiteral("bchen"), QStringLiteral("**********")));
    const QString stored = t.stored(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'bchen'"));
    QVERIFY(t.db().serverConnection() ? stored.isEmpty() : isPasswordHash(stored)); // the server keeps his
}

// Both cases run as the default user, Pat Manager, which makes his own row the "oneself" one. The
// messages are compared to the character, padding blanks and the \r between lines included.
void EmployeeSetupTest::administratorAndOneselfNotDeleted_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("SA") << "System Administrator" << "System Administrator May Not Be Deleted";
    QTest::newRow("oneself") << "Pat Manager"
                             << "      You May Not Delete Yourself   \rUse System Administrator to Delete";
}

void EmployeeSetupTest::administratorAndOneselfNotDeleted()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    Fixture t;
    t.load();
    t.showEmployee(name);
    const QString before = t.stored(QStringLiteral("SELECT count(*) FROM Employees"));
    // The refusal comes before the question. Had the window asked first, the prompter would hold
    // two texts and the comparison below would fail.
    t.key(Qt::Key_Delete);
    QCOMPARE(t.f.prompter.texts(), QStringList{message}); // no question asked
    QCOMPARE(t.f.prompter.lastTitle(), Attention);
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Employees")), before);
    QCOMPARE(t.shownName(), name);
}

// The same record is tried twice: No must leave it alone, Yes must move it. The archive has to
// receive as many rows as the question announced, in three tables.
void EmployeeSetupTest::deleteAsksWithCountsAndArchives()
{
    Fixture t;
    // Counted before the deletion, for both the question's text and the archive check, as no
    // entries are left under his name afterwards.
    const int entries = t.stored(QStringLiteral("SELECT count(*) FROM solutions WHERE auth_name = 'John Smith'")).toInt();
    t.load();
    t.showEmployee(QStringLiteral("John Smith"));
    t.f.prompter.answer(Prompter::Answer::No);
    t.window->editAction(2)->trigger();
    const QString question = QStringLiteral("Delete Current Record\r%1 knowledge-base entries, 20 logic-tree nodes "
                                            "and 7 incidents written by John Smith go to the archive (OLDINFO.MDB).")
                                 .arg(entries);
    QCOMPARE(t.f.prompter.texts(), QStringList{question});
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'jsmith'")), QStringLiteral("1"));

    t.f.prompter.answer(Prompter::Answer::Yes);
    t.key(Qt::Key_Delete);
    // One question for each attempt and nothing more, so the successful deletion reports no error.
    QCOMPARE(t.f.prompter.shown.size(), 2);
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'jsmith'")), QStringLiteral("0"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM solutions WHERE auth_name = 'John Smith'")), QStringLiteral("0"));
    QCOMPARE(t.shownName(), QStringLiteral("Betty Chen")); // the previous one
    // Opened by the test itself, from the directory the fixture works in, to read what was really
    // written there.
    auto archive = openArchive(t.f.dir.path());
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldsolutions")).toInt(), entries);
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldtree")).toInt(), 20);
    QCOMPARE(archive->scalar(QStringLiteral("SELECT count(*) FROM oldlog")).toInt(), 7);
}

// The archive is written before anything is deleted, so when it can't be written the employee and
// his records must all remain.
void EmployeeSetupTest::deleteWithLockedArchiveDeletesNothing()
{
    Fixture t;
    // The archive has to exist beforehand, since the hold below needs an open one to lock.
    CreateArchive(t.f.dir.path());
    auto holder = openArchive(t.f.dir.path());
    ExclusiveHold hold(*holder);
    // A short wait, so that the blocked copy gives up quickly and the test doesn't sit through a
    // long timeout.
    setLockTimeout(t.db(), 100);
    t.load();
    t.showEmployee(QStringLiteral("John Smith"));
    t.f.prompter.answer(Prompter::Answer::Yes);
    t.key(Qt::Key_Delete);
    // The question, answered with Yes, and then the refusal.
    QCOMPARE(t.f.prompter.shown.size(), 2);
    QVERIFY2(t.f.prompter.lastText().startsWith(QStringLiteral("THE EMPLOYEE'S RECORDS COULD NOT BE COPIED TO THE ARCHIVE")),
             qPrintable(t.f.prompter.lastText()));
    QVERIFY(t.f.prompter.lastText().endsWith(QStringLiteral("NOTHING HAS BEEN DELETED")));
    // The lock is given up before the tables are counted. The 20 tree nodes still there show that
    // no part of the deletion was kept.
    hold.release();
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'jsmith'")), QStringLiteral("1"));
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM tree WHERE auth_name = 'John Smith'")), QStringLiteral("20"));
    QCOMPARE(t.shownName(), QStringLiteral("John Smith"));
}

// The first to store wins. The window notices that the row has changed since it was read, reports
// it, drops "Mine" and shows the other value without staying in the edit.
void EmployeeSetupTest::editOvertakenByAnotherWorkstation()
{
    Fixture t;
    t.load();
    t.window->editAction(0)->trigger();
    t.window->cityField()->setFocus();
    t.typeOver(QStringLiteral("Mine"));
    // A second connection to the same directory plays the other workstation. It must write after
    // the edit has begun and before Esc, or there would be no conflict.
    t.f.dir.open()->execute(QStringLiteral("UPDATE Employees SET City = 'Theirs' WHERE Login = 'bchen'"));
    t.key(Qt::Key_Escape);
    QCOMPARE(t.f.prompter.shown.size(), 1);
    QVERIFY(t.f.prompter.lastText().startsWith(engineMessage(err::DataChanged)));
    QCOMPARE(t.window->cityField()->text(), QStringLiteral("Theirs"));
    QVERIFY(!t.window->editing());
    QCOMPARE(t.stored(QStringLiteral("SELECT City FROM Employees WHERE Login = 'bchen'")), QStringLiteral("Theirs"));
}

// John Smith's level limits him in two ways: he can't edit or delete an employee above it, and he
// can't give a new one a level above it. With level 5, a 7 is refused and a 4 is stored.
void EmployeeSetupTest::higherLevelNotChanged()
{
    Fixture t(QStringLiteral("jsmith")); // level 5
    t.load();
    t.showEmployee(QStringLiteral("Pat Manager"));
    t.key(Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(t.f.prompter.texts(), QStringList{"OPTION NOT AVAILABLE\rThis employee's level is above your own."});
    QVERIFY(!t.window->editing());
    QCOMPARE(t.window->nameField()->mode(), FieldMode::Grey);
    t.key(Qt::Key_Delete);
    QCOMPARE(t.f.prompter.shown.size(), 2); // the same answer, and no question
    QCOMPARE(t.stored(QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'manager'")), QStringLiteral("1"));
    // A new employee above his level is refused and waits in the fields.
    t.window->editAction(1)->trigger();
    QTest::keyClicks(t.window->nameField(), QStringLiteral("Dana New"));
    // Level is entered with Return so that its "0" gets selected and the "7" can replace it in the
    // one-digit box.
    t.key(Qt::Key_Return);
    QTRY_COMPARE(t.window->levelField()->selectedText(), QStringLiteral("0"));
    QTest::keyClicks(t.window->levelField(), QStringLiteral("7"));
    t.window->loginField()->setFocus();
    QTest::keyClicks(t.window->loginField(), QStringLiteral("dnew"));
    t.key(Qt::Key_Escape);
    QVERIFY(t.f.prompter.lastText().startsWith(QStringLiteral("Unable to update changes\rNO ONE MAY GIVE A LEVEL ABOVE")));
    QVERIFY(t.window->adding());
    // The focus goes to the field at fault, away from the login where Esc was pressed, with its
    // text selected, so the next digit replaces the "7" at once.
    QCOMPARE(QApplication::focusWidget(), t.window->levelField());
    QTRY_COMPARE(t.window->levelField()->selectedText(), QStringLiteral("7"));
    QTest::keyClicks(t.window->levelField(), QStringLiteral("4"));
    t.key(Qt::Key_Escape);
    QVERIFY(!t.window->adding());
    QCOMPARE(t.stored(QStringLiteral("SELECT Level FROM Employees WHERE Login = 'dnew'")), QStringLiteral("4"));
}

// The test sets the required level to 9, so 0 lies below it and 9 just meets it: an equal level is
// enough.
void EmployeeSetupTest::openedFromSetupByLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("opens");
    QTest::newRow("level 0") << 0 << false;
    QTest::newRow("level 9") << 9 << true;
}

void EmployeeSetupTest::openedFromSetupByLevel()
{
    QFETCH(int, level);
    QFETCH(bool, opens);
    Fixture t(QStringLiteral("bchen"));
    t.db().execute(QStringLiteral("UPDATE level SET Employee = 9"));
    // The session's level is set directly, so one login serves both rows and the level stored for
    // Betty Chen plays no part.
    t.f.session->CurrentLevel = static_cast<qint16>(level);
    // Both registrations come before the settings window is used, because it opens the employee
    // setup through them.
    registerSetupWindow(*t.f.session);
    registerAdminWindows(*t.f.session);
    QPointer<Setup> setup = new Setup(*t.f.session);
    setup->load();
    activate(setup);
    QCOMPARE(setup->adminAction(1)->isEnabled(), opens);
    bool seen = false;
    if (opens) {
        // Prepared before the action is triggered: the window is modal, so trigger() returns only
        // once it has been closed. The callback notes that it came up, checks the employee shown
        // and closes it through its own exit action.
        whenModal<EmployeeSetup>([&](EmployeeSetup *window) {
            seen = true;
            QCOMPARE(window->nameField()->text(), QStringLiteral("Betty Chen"));
            window->exitAction()->trigger();
        });
    }
    // At level 0 the action is disabled and triggering it does nothing, so seen stays false.
    setup->adminAction(1)->trigger();
    QCOMPARE(seen, opens);
    QVERIFY(t.f.prompter.shown.isEmpty());
    // The fixture deletes only its own window, so this one is deleted here, while the session it
    // was built on still exists.
    delete setup.data();
}

// The help page is looked up by the window's object name, so renaming that object would break the
// link. The lookup is checked first, then the key itself.
void EmployeeSetupTest::f1OpensItsHelpPage()
{
    Fixture t;
    t.load();
    QCOMPARE(HelpWindow::instance()->pageFor(t.window->objectName()), QStringLiteral("employees.html"));
    t.window->nameField()->setFocus();
    t.key(Qt::Key_F1);
    QTRY_COMPARE(HelpWindow::instance()->currentPage(), QStringLiteral("employees.html"));
    // The help window is reached through instance() and not owned by the fixture. Hiding it keeps
    // it from standing over the windows of later tests.
    HelpWindow::instance()->hide();
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(EmployeeSetupTest)
#include "tst_employee_setup.moc"
