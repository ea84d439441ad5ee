#pragma once

#include "admin/employee_rules.h"
#include "app/shared_routines.h"

#include <QDialog>

#include <memory>

class QAction;
class QCheckBox;
class QPushButton;

namespace caselore {

class EntryField;
class MemoField;
class Session;
class SpinButton;

// The employee setup window (caption "Employee Setup"): browse the staff in name
// order, change, add and delete employees. The record rules are EmployeeRules'.
class EmployeeSetup final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmployeeSetup)

public:
    explicit EmployeeSetup(Session &session, QWidget *parent = nullptr);
    ~EmployeeSetup() override;

    // Loads the window and shows it modally over the active window; returns when it
    // has closed.
    static void showModal(Session &session);

    void load();
    void editMenu(int index); // "&Edit Record", "&Add Record", "&Delete"
    void spin(bool up);       // the spin button: down the previous employee, up the next
    void exitCommand();       // "E&xit"
    // Stores the record being added or edited; false when the store was refused and
    // the record stays in the white fields to be put right.
    bool storeRecord();

    // Controls and state, for tests
    EntryField *nameField() const { return m_name; }
    EntryField *levelField() const { return m_level; }
    EntryField *addressField() const { return m_address; }
    EntryField *cityField() const { return m_city; }
    EntryField *stateField() const { return m_state; }
    EntryField *zipField() const { return m_zip; }
    EntryField *countryField() const { return m_country; }
    EntryField *primaryPhoneField() const { return m_primaryPhone; }
    EntryField *pagerField() const { return m_pager; }
    MemoField *notesField() const { return m_notes; }
    EntryField *loginField() const { return m_login; }
    EntryField *passwordField() const { return m_password; }
    QCheckBox *mailBox() const { return m_mail; }
    SpinButton *spinButton() const { return m_spin; }
    QPushButton *updateButton() const { return m_update; }
    QAction *editAction(int index) const { return m_editActions[index]; }
    QAction *exitAction() const { return m_exitAction; }
    bool adding() const { return Adding == 1; }
    bool editing() const { return Editing == 1; }

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void ShowEmployee();
    void clearFields();
    void setFieldsMode(bool white);
    void LockFields();
    void leaveEditMode();
    void deleteEmployee();
    // Whether the user's level allows changing the employee shown; says so when not.
    bool mayChangeCurrent();
    void changedElsewhere(const EmployeeSaveResult &result);
    EmployeeFields typedFields() const;
    QList<QWidget *> cycle() const; // the Enter order

    Session &m_session;
    std::unique_ptr<EmployeeRules> m_rules; // while the database is open
    std::unique_ptr<Table> m_employees;
    EntryField *m_name = nullptr;
    EntryField *m_level = nullptr;
    EntryField *m_address = nullptr;
    EntryField *m_city = nullptr;
    EntryField *m_state = nullptr;
    EntryField *m_zip = nullptr;
    EntryField *m_country = nullptr;
    EntryField *m_primaryPhone = nullptr;
    EntryField *m_pager = nullptr;
    MemoField *m_notes = nullptr;
    EntryField *m_login = nullptr;
    EntryField *m_password = nullptr;
    QCheckBox *m_mail = nullptr;
    SpinButton *m_spin = nullptr;
    QPushButton *m_update = nullptr;
    QAction *m_editActions[3] = {};
    QAction *m_exitAction = nullptr;
    int Adding = 0;
    int Editing = 0;
    bool m_passwordTyped = false; // the password box holds a typed text, not the stand-in
    Hourglass m_busy;
};

// Registers the administration windows with the session's window registry.
void registerAdminWindows(Session &session);

} // namespace caselore
