/*
 * Shows one employee at a time over a cursor on the employee table and lets the user browse, edit,
 * add and delete; the record rules live in EmployeeRules. The window is read-only (grey) until a
 * menu command sets Editing or Adding, which turns the fields white. Leaving that state goes
 * through storeRecord, which hands the typed fields to the rules and turns the outcome into a
 * message, a focus move and a yes or no for the caller. Browsing and menu commands call it first
 * and stop when it refuses. ShowEmployee then refills the boxes from wherever the cursor stands.
 */
#include "employee_setup.h"

#include "admin/manage_defaults.h"
#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/maintenance.h"
#include "data/passwords.h"
#include "widgets/entry_field.h"
#include "widgets/spin_button.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

// What the password box shows for a stored password: only its place, never the
// stored value, which is a hash. Typing replaces it.
const QString PasswordStandIn(MaxPasswordLength, QLatin1Char('*'));

} // namespace

EmployeeSetup::EmployeeSetup(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    // Without a main database there are no rules and so no cursor; the methods below test for
    // both. The rules keep a reference to the database and the editor's level as it is at this
    // moment, so the database must outlive the window.
    if (session.MainDatabase)
        m_rules = std::make_unique<EmployeeRules>(*session.MainDatabase, session.workDir(), session.CurrentLevel);
    setObjectName(QStringLiteral("EmployeeSetup"));
    setWindowTitle(QStringLiteral("Employee Setup"));
    // The order matters: buildMenus hangs its menu bar on the layout that buildWindow creates.
    buildWindow();
    buildMenus();
}

EmployeeSetup::~EmployeeSetup() = default;

void EmployeeSetup::showModal(Session &session)
{
    if (!session.MainDatabase)
        return;
    showLoadedModal<EmployeeSetup>(session, QApplication::activeWindow());
}

void EmployeeSetup::buildWindow()
{
    // The box's object name and its database field are given separately because they can differ:
    // the box Pager holds the field Secondary Phone.
    auto entry = [](const char *name, const char *field) {
        auto *box = new EntryField;
        box->setObjectName(QString::fromLatin1(name));
        limitToField(box, QStringLiteral("Employees"), QString::fromLatin1(field));
        return box;
    };
    m_name = entry("Name", "Name");
    m_level = entry("Level", "Level");
    // One digit at most gives levels 0 to 9; an empty box is allowed and is stored as no level.
    acceptDigitsOnly(m_level, 1);
    m_address = entry("Address", "Address");
    m_city = entry("City", "City");
    m_state = entry("State", "State");
    m_zip = entry("Zip", "Zip");
    m_country = entry("Country", "Country");
    m_primaryPhone = entry("Primary_Phone", "Primary Phone");
    m_pager = entry("Pager", "Secondary Phone");
    m_notes = new MemoField;
    m_notes->setObjectName(QStringLiteral("Notes"));
    limitToField(m_notes, QStringLiteral("Employees"), QStringLiteral("Notes"));
    m_notes->setTabChangesFocus(true);
    m_notes->setMinimumHeight(m_notes->fontMetrics().height() * 4);
    m_notes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_login = entry("Login", "Login");
    // The password box takes what may be typed as a password; the field holds its hash.
    m_password = new EntryField;
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setMaxLength(MaxPasswordLength);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // typed as asterisks
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_passwordTyped = true; });
    m_mail = new QCheckBox(QStringLiteral("Mail"));
    m_mail->setObjectName(QStringLiteral("Mail"));

    auto *grid = new QGridLayout;
    // Each row puts its caption at the given column and its box one column further. Zip, at row 3
    // column 0, has its box in column 1, beside Country with caption in column 2 and box in column
    // 3. A span of 3 lets Address and Notes reach from column 1 through column 3.
    const struct {
        const char *caption;
        QWidget *field;
        int row, column, span;
    } rows[] = {
        {"Name :", m_name, 0, 0, 1},
        {"Level (0-9) :", m_level, 0, 2, 1},
        {"Address :", m_address, 1, 0, 3},
        {"City :", m_city, 2, 0, 1},
        {"State :", m_state, 2, 2, 1},
        {"Zip :", m_zip, 3, 0, 1},
        {"Country :", m_country, 3, 2, 1},
        {"Primary Phone :", m_primaryPhone, 4, 0, 1},
        {"Pager #", m_pager, 4, 2, 1},
        {"Notes :", m_notes, 5, 0, 3},
        {"Login Name :", m_login, 6, 0, 1},
        {"Password :", m_password, 6, 2, 1},
    };
    for (const auto &r : rows) {
        auto *label = new QLabel(QString::fromLatin1(r.caption));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(r.field);
        grid->addWidget(label, r.row, r.column);
        grid->addWidget(r.field, r.row, r.column + 1, 1, r.span);
    }
    grid->addWidget(m_mail, 7, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    m_spin = new SpinButton(Qt::Horizontal);
    m_spin->setObjectName(QStringLiteral("Spin1"));
    connect(m_spin, &SpinButton::spinDown, this, [this] { spin(false); });
    connect(m_spin, &SpinButton::spinUp, this, [this] { spin(true); });

    m_update = makeUpdateButton();
    // After a refused store the focus is left alone, since storeRecord may already have put it on
    // the field to correct.
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (storeRecord())
            m_name->setFocus();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_spin);
    buttons->addStretch();
    buttons->addWidget(m_update);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // One list serves both the Tab order and the Enter key, so a field added to the window must be
    // added to cycle() too, or it gets neither, nor the event filter.
    const QList<QWidget *> order = cycle();
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    for (QWidget *w : order)
        w->installEventFilter(this);
    // The button is outside the cycle but is watched as well, so that Esc stores from there too.
    m_update->installEventFilter(this);
    setFieldsMode(false);
}

void EmployeeSetup::buildMenus()
{
    auto *bar = new QMenuBar(this);
    layout()->setMenuBar(bar);
    // The index passed to editMenu is also the place in m_editActions: 0 edits, 1 adds and 2
    // deletes. Entry 2 is the action switched off while a record is being changed.
    const RecordMenus menus = addRecordMenus(
        bar, this, QStringLiteral("&Delete"), [this] { exitCommand(); }, [this](int index) { editMenu(index); });
    m_exitAction = menus.exit;
    std::copy(std::begin(menus.edit), std::end(menus.edit), m_editActions);
    addHelpMenu(bar, m_session, this);
}

QList<QWidget *> EmployeeSetup::cycle() const
{
    return {m_name, m_level,  m_address, m_city,  m_state,    m_zip, m_country,
            m_primaryPhone,   m_pager,   m_notes, m_login,    m_password, m_mail};
}

// ---------------------------------------------------------------- showing

void EmployeeSetup::load()
{
    adjustSize(); // centred at the size it shows with
    resize(qMax(width(), 560), height());
    CenterForm(this, true, m_session);
    m_busy.set(true);
    try {
        // If opening fails, m_employees stays null and the window still appears, with empty
        // fields; the commands check for this.
        if (m_rules)
            m_employees = m_rules->openEmployees();
    } catch (const EngineError &e) {
        m_busy.set(false);
        ReportError(m_session.prompter(), QStringLiteral("EmployeeSetup_Form_Load"), e);
    }
    // An empty table has no first record; that error is dropped, and ShowEmployee then leaves the
    // boxes blank.
    ignoreErrors([&] {
        if (m_employees)
            m_employees->moveFirst();
    });
    ShowEmployee();
    LockFields();
    m_busy.set(false);
}

// Besides emptying the boxes this forgets that a password was typed. Otherwise a password typed
// for one employee could be stored with the next one edited.
void EmployeeSetup::clearFields()
{
    for (EntryField *field : {m_name, m_level, m_address, m_city, m_state, m_zip, m_country, m_primaryPhone, m_pager,
                              m_login, m_password})
        field->clear();
    m_notes->clear();
    m_mail->setChecked(false);
    m_passwordTyped = false;
}

// Fills the boxes from the cursor's current record and changes neither the cursor nor the edit
// state. Without a current record the boxes stay empty.
void EmployeeSetup::ShowEmployee()
{
    clearFields();
    if (!m_employees || !m_employees->hasCurrent())
        return;
    const EmployeeFields f = EmployeeRules::read(*m_employees);
    m_name->setText(f.name);
    m_level->setText(f.level);
    m_address->setText(f.address);
    m_city->setText(f.city);
    m_state->setText(f.state);
    m_zip->setText(f.zip);
    m_country->setText(f.country);
    m_primaryPhone->setText(phoneAsShown(f.primaryPhone));
    m_pager->setText(phoneAsShown(f.pager));
    m_notes->setText(f.notes);
    m_login->setText(f.login);
    if (EmployeeRules::hasPassword(*m_employees))
        m_password->setText(PasswordStandIn);
    m_mail->setChecked(f.mail);
}

void EmployeeSetup::setFieldsMode(bool white)
{
    const FieldMode mode = white ? FieldMode::White : FieldMode::Grey;
    for (EntryField *field : {m_name, m_level, m_address, m_city, m_state, m_zip, m_country, m_primaryPhone, m_pager,
                              m_login, m_password})
        field->setMode(mode);
    m_notes->setMode(mode);
    applyFieldLook(m_mail, mode);
}

// Greys the fields unless an addition is under way, so callers ending an addition must reset
// Adding first, or the fields stay white.
void EmployeeSetup::LockFields()
{
    if (Adding != 1)
        setFieldsMode(false);
}

// Resets only the flags and the button. Greying the fields is left to LockFields, and the delete
// action to the callers, because not every way out makes it available again.
void EmployeeSetup::leaveEditMode()
{
    m_update->hide();
    Adding = 0;
    Editing = 0;
}

EmployeeFields EmployeeSetup::typedFields() const
{
    EmployeeFields f;
    f.name = m_name->text();
    f.level = m_level->text();
    f.address = m_address->text();
    f.city = m_city->text();
    f.state = m_state->text();
    f.zip = m_zip->text();
    f.country = m_country->text();
    // Undoes the display form that ShowEmployee gave the two phone numbers, so the table keeps the
    // stored form.
    f.primaryPhone = phoneToStore(m_primaryPhone->text());
    f.pager = phoneToStore(m_pager->text());
    f.notes = m_notes->text();
    f.login = m_login->text();
    if (m_passwordTyped)
        f.password = m_password->text();
    f.mail = m_mail->isChecked();
    return f;
}

// ---------------------------------------------------------------- storing

bool EmployeeSetup::storeRecord()
{
    // The result tells the caller whether its command may go on, not whether something was
    // written. True means that no edit or addition is open any more; false means that the typed
    // text stays in the white fields to be corrected.
    if (Adding != 1 && Editing != 1)
        return true;
    if (!m_rules || !m_employees) {
        leaveEditMode();
        return true;
    }
    const EmployeeFields fields = typedFields();
    m_busy.set(true);
    // A change goes into the cursor's current record, so the cursor must not move between the
    // start of the edit and this call. That is why spin stores before it moves.
    const EmployeeSaveResult result =
        Adding == 1 ? m_rules->add(*m_employees, fields) : m_rules->change(*m_employees, fields);
    m_busy.set(false);
    Session &s = m_session;
    switch (result.outcome) {
    // An edit whose name or login was emptied ends here, and so does an addition without a login.
    // The typed text is dropped and the cursor's record is shown again.
    case EmployeeSaveResult::Outcome::NothingToSave:
        // Nothing stored; "&Delete" stays unavailable until the next store.
        leaveEditMode();
        ShowEmployee();
        LockFields();
        return true;
    case EmployeeSaveResult::Outcome::NameMissing:
        // Nothing stored; what was typed stays for the name to be added.
        s.prompter().ok(QStringLiteral("Unable to update changes\rEVERY EMPLOYEE NEEDS A NAME: NOTHING WAS STORED.\r"
                                       "Type the name, or empty the Login Name to leave the new employee out."),
                        Attention);
        m_name->setFocus();
        return false;
    case EmployeeSaveResult::Outcome::Saved:
        m_editActions[2]->setEnabled(true);
        leaveEditMode();
        // After an addition the rules have moved the cursor to the new record, so this shows the
        // employee just added.
        ShowEmployee();
        LockFields();
        return true;
    case EmployeeSaveResult::Outcome::Duplicate:
        // The typed record stays in the white fields for a new login.
        s.prompter().ok(Adding == 1 ? QStringLiteral("  Duplicate Login Name\rPlease Choose New Login")
                                    : QStringLiteral("Unable to update changes"),
                        Attention);
        m_login->setFocus();
        return false;
    case EmployeeSaveResult::Outcome::LocksOut:
        s.prompter().ok(QStringLiteral("Unable to update changes\rNO EMPLOYEE WOULD KEEP THE LEVEL NEEDED FOR "
                                       "EMPLOYEE SETUP.\rThe level to edit employee information is set in "
                                       "Default Settings."),
                        Attention);
        m_level->setFocus();
        return false;
    // A level equal to the editor's own is allowed: an editor of level 5 may give 5, while 6 ends
    // here.
    case EmployeeSaveResult::Outcome::AboveOwnLevel:
        s.prompter().ok(QStringLiteral("Unable to update changes\rNO ONE MAY GIVE A LEVEL ABOVE HIS OWN, NOR CHANGE AN "
                                       "EMPLOYEE WHOSE LEVEL IS ABOVE HIS OWN."),
                        Attention);
        m_level->setFocus();
        return false;
    // The login is compared without regard to case: "sa" with level 9 is accepted, "SA" with level
    // 8 or with no level is refused.
    case EmployeeSaveResult::Outcome::Administrator:
        s.prompter().ok(QStringLiteral("Unable to update changes\rTHE SYSTEM ADMINISTRATOR KEEPS THE LOGIN SA AND "
                                       "LEVEL 9."),
                        Attention);
        m_level->setFocus();
        return false;
    // True although nothing was written: changedElsewhere has ended the edit and refilled the
    // boxes, so no typed text is left to hold the caller back.
    case EmployeeSaveResult::Outcome::Changed:
    case EmployeeSaveResult::Outcome::Deleted:
        changedElsewhere(result);
        return true;
    // Edit mode stays on with the typed values, so the same store can be tried again. The rules
    // set the error for this outcome, which makes reading it here valid.
    case EmployeeSaveResult::Outcome::Failed:
        s.prompter().ok(QStringLiteral("Unable to update changes\r") + result.error->message(), Attention);
        return false;
    }
    return false;
}

void EmployeeSetup::changedElsewhere(const EmployeeSaveResult &result)
{
    // Another workstation saved or deleted the employee meanwhile: say so and show
    // what the database holds now instead of writing over it.
    const bool deleted = result.outcome == EmployeeSaveResult::Outcome::Deleted;
    m_session.prompter().ok(
        result.error->message()
            + (deleted ? QStringLiteral("\rANOTHER WORKSTATION DELETED THIS EMPLOYEE WHILE YOU EDITED IT.")
                       : QStringLiteral("\rANOTHER WORKSTATION SAVED THIS EMPLOYEE WHILE YOU EDITED IT.\r"
                                        "THE SAVED DETAILS ARE SHOWN; EDIT AGAIN TO MAKE YOUR CHANGES.")),
        Attention);
    // The cursor's record is gone, so it moves to the first one before the boxes are refilled. If
    // none is left, the error is dropped and the boxes come up empty.
    if (deleted)
        ignoreErrors([&] { m_employees->moveFirst(); });
    m_editActions[2]->setEnabled(true);
    leaveEditMode();
    ShowEmployee();
    LockFields();
    m_name->setFocus();
}

// ---------------------------------------------------------------- commands

void EmployeeSetup::editMenu(int index)
{
    // Must be read before storeRecord, which resets both flags when it succeeds.
    const bool wasChanging = Adding == 1 || Editing == 1;
    if (!storeRecord())
        return;
    switch (index) {
    case 0:
        if (!m_employees || !m_employees->hasCurrent())
            return;
        // Checked before the fields turn white, so that nobody types changes the rules would
        // refuse anyway.
        if (!mayChangeCurrent())
            return;
        Editing = 1;
        setFieldsMode(true);
        m_editActions[2]->setEnabled(false);
        m_update->show();
        m_name->setFocus();
        break;
    case 1:
        // Choosing the command during an edit or addition therefore only finishes that one;
        // choosing it again starts a blank record.
        if (wasChanging) {
            // The record was just stored: only leave edit mode.
            Adding = 0;
            LockFields();
            ShowEmployee();
            return;
        }
        // Only the boxes are emptied. The cursor stays on its record, which is what comes back if
        // the addition is dropped.
        clearFields();
        m_level->setText(QStringLiteral("0"));
        setFieldsMode(true);
        Adding = 1;
        m_editActions[2]->setEnabled(false);
        m_update->show();
        m_name->setFocus();
        break;
    case 2:
        // The action is off from the start of an edit or addition and stays off after a store that
        // had nothing to save, so the state is tested after storeRecord has run.
        if (m_editActions[2]->isEnabled())
            deleteEmployee();
        break;
    default:
        break;
    }
}

// Gives an early answer; the rules test the stored level again when they write or delete. An
// editor of level 5 may change a 5 or an employee without a level, but not a 7. Needs m_rules,
// which exists whenever m_employees does, as callers check.
bool EmployeeSetup::mayChangeCurrent()
{
    QVariant level;
    ignoreErrors([&] { level = m_employees->field(QStringLiteral("Level")); });
    if (m_rules->mayChange(level))
        return true;
    m_session.prompter().ok(QStringLiteral("OPTION NOT AVAILABLE\rThis employee's level is above your own."), Attention);
    return false;
}

void EmployeeSetup::deleteEmployee()
{
    Session &s = m_session;
    if (!m_employees || !m_employees->hasCurrent())
        return;
    // Both are copied before the cursor moves on. The login identifies the employee, his settings
    // and personal keywords; the name identifies the entries, nodes and incidents he wrote.
    const QString login = m_login->text();
    const QString name = m_name->text();
    auto refuse = [&](const QString &text) {
        s.prompter().ok(text, Attention);
        ShowEmployee();
        LockFields();
    };
    if (login.compare(QLatin1String("SA"), Qt::CaseInsensitive) == 0) {
        refuse(QStringLiteral("System Administrator May Not Be Deleted"));
        return;
    }
    // Compared without regard to case, as for SA above, so a different spelling of the same login
    // is refused too.
    if (login.compare(s.CurrentLogin, Qt::CaseInsensitive) == 0) {
        refuse(QStringLiteral("      You May Not Delete Yourself   \rUse System Administrator to Delete"));
        return;
    }
    if (!mayChangeCurrent())
        return;
    EmployeeHoldings held;
    // Counted before the question, so the user knows what will leave the live tables. If counting
    // fails, the deletion is not offered.
    try {
        held = m_rules->holdings(name);
    } catch (const EngineError &e) {
        ReportError(s.prompter(), QStringLiteral("EmployeeSetup_Delete_Click"), e);
        return;
    }
    // The name is filled in last because arg replaces the lowest marker found in the whole text. A
    // name containing "%2", put in earlier, would have that part replaced by a count.
    const QString question =
        QStringLiteral("Delete Current Record\r%1 knowledge-base entries, %2 logic-tree nodes and %3 incidents "
                       "written by %4 go to the archive (OLDINFO.MDB).")
            .arg(held.entries)
            .arg(held.nodes)
            .arg(held.incidents)
            .arg(name);
    if (!s.prompter().yes(question, Attention))
        return;
    m_busy.set(true);
    EmployeeRules::DeleteHooks hooks;
    hooks.notice = [&s](const QString &text) { s.prompter().ok(text, Attention); };
    const ArchiveMoveResult result = m_rules->deleteEmployee(login, name, hooks);
    m_busy.set(false);
    switch (result.outcome) {
    case ArchiveMoveResult::Outcome::Deleted:
        break;
    // Both failures return without moving the cursor, so the employee who was not deleted remains
    // on show.
    case ArchiveMoveResult::Outcome::ArchiveFailed:
        s.prompter().ok(QStringLiteral("THE EMPLOYEE'S RECORDS COULD NOT BE COPIED TO THE ARCHIVE:\r")
                            + describeFailure(*result.error) + QStringLiteral("\rNOTHING HAS BEEN DELETED"),
                        Attention);
        return;
    case ArchiveMoveResult::Outcome::Failed:
        s.prompter().ok(QStringLiteral("THE EMPLOYEE COULD NOT BE DELETED:\r") + result.error->message()
                            + QStringLiteral("\rNOTHING HAS BEEN DELETED"),
                        Attention);
        return;
    }
    // The cursor stood on the record just deleted and has to move before ShowEmployee reads it.
    // When no record is left to stand on, the boxes are emptied instead.
    if (!movePreviousOrFirst(*m_employees)) {
        clearFields();
        return;
    }
    ShowEmployee();
    LockFields();
    m_name->setFocus();
}

// Up goes to the next employee in name order, down to the previous one. An open edit or addition
// is stored first, and a refused store cancels the move.
void EmployeeSetup::spin(bool up)
{
    if (!storeRecord())
        return;
    if (!m_employees)
        return;
    try {
        if (up)
            m_employees->moveNext();
        else
            m_employees->movePrevious();
    } catch (const EngineError &) {
        // A failed move that left the cursor on no record, yet at neither end, gives nothing to
        // show, so the boxes keep what they have.
        if (!m_employees->hasCurrent() && !m_employees->bof() && !m_employees->eof())
            return;
    }
    // Moving past an end steps back onto the record there: up from the last employee shows the
    // last one again, without wrapping round. In an empty table the error is dropped and the boxes
    // are blank.
    ignoreErrors([&] {
        if (m_employees->bof())
            m_employees->moveFirst();
        else if (m_employees->eof())
            m_employees->moveLast();
    });
    ShowEmployee();
    LockFields();
}

void EmployeeSetup::exitCommand()
{
    // Closing a visible QDialog calls its reject(), so the menu command passes through the same
    // storing step below as the close box.
    close();
}

void EmployeeSetup::reject()
{
    // Leaving (E&xit, the close box, Esc outside the fields) stores a record being
    // added; one refused keeps the window open to be put right. An edit (not an
    // addition) is not stored by leaving.
    if (Adding == 1 && !storeRecord())
        return;
    QDialog::reject();
}

// ---------------------------------------------------------------- keys

bool EmployeeSetup::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    const bool white = Adding == 1 || Editing == 1;
    if (widget != m_update && menuKeyWins(event, white))
        return true;
    // The selection waits for the event loop because a mouse click sets the text cursor after the
    // focus arrives, which would undo a selection made here.
    if (event->type() == QEvent::FocusIn && white) {
        // The level, and the password's stand-in, are typed over as a whole.
        if (watched == m_level)
            QTimer::singleShot(0, m_level, &QLineEdit::selectAll);
        else if (watched == m_password && !m_passwordTyped)
            QTimer::singleShot(0, m_password, &QLineEdit::selectAll);
    }
    if (watched == m_mail && !white
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick))
        return true; // a grey box is not ticked by a click
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        // Esc stores (it does not cancel) and returns to read-only mode.
        if (white && storeRecord())
            m_name->setFocus();
        // Swallowed in read-only mode too; passed on, Esc would reach QDialog and close the
        // window.
        return true;
    }
    // Other keys on the button keep their usual effect, so Enter there does not step through the
    // fields.
    if (widget == m_update)
        return QDialog::eventFilter(watched, event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const QList<QWidget *> order = cycle();
        const int at = order.indexOf(widget);
        if (at >= 0) {
            // The remainder wraps round: Mail is at place 12 of 13, and (12 + 1) % 13 is 0, the
            // name. Enter in Notes moves on as well instead of starting a new line.
            EnterToNext(order[(at + 1) % order.size()], 13);
            return true;
        }
    }
    // Only in read-only mode do the arrows browse, right to the next employee and left to the
    // previous; in white fields they move the text cursor.
    if (!white) {
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
            spin(key->key() == Qt::Key_Right);
            return true;
        }
        // The space bar would tick the box just as a click does, so it is held back while the box
        // is grey.
        if (watched == m_mail && key->key() == Qt::Key_Space)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The stored callbacks hold the session by reference and build their window only when called, so
// the session must outlive its window registry entries.
void registerAdminWindows(Session &session)
{
    session.windows().registerModalWindow(WindowId::EmployeeSetup, [&session] { EmployeeSetup::showModal(session); });
    session.windows().registerModalWindow(WindowId::DefaultSettings, [&session] { ManageDefaults::showModal(session); });
}

} // namespace caselore
