#pragma once

#include "data/archive_move.h"
#include "data/crash_point.h"
#include "data/cursor.h"
#include "data/database.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace caselore {

// One employee as the employee setup shows it. The password is the text typed for it,
// or empty when it was left as it is stored.
struct EmployeeFields {
    QString name;
    QString level; // one digit, or empty
    QString address;
    QString city;
    QString state;
    QString zip;
    QString country;
    QString primaryPhone;
    QString pager; // `Secondary Phone`
    QString notes;
    QString login;
    std::optional<QString> password;
    bool mail = false;
};

struct EmployeeSaveResult {
    enum class Outcome {
        Saved,
        NothingToSave, // no name or no login: nothing was written
        Duplicate,     // another employee has this login (3022)
        Changed,       // another workstation saved the record meanwhile (3197)
        Deleted,       // another workstation deleted it meanwhile (3167)
        LocksOut,      // no employee would keep the level that opens the employee setup
        AboveOwnLevel, // the employee, or the level given, is above the editor's own
        Administrator, // the System Administrator keeps his login "SA" and level 9
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    std::optional<EngineError> error; // set for Duplicate, Changed, Deleted and Failed
};

// What deleting an employee takes along to the archive.
struct EmployeeHoldings {
    int entries = 0;   // knowledge-base entries (`solutions`)
    int nodes = 0;     // logic-tree nodes (`tree`)
    int incidents = 0; // logged incidents (`log`)
};

// The record rules of the employee setup: adding, changing and deleting employees in
// table `Employees`, their `Features` rows, and the archive copy of what a deleted
// employee wrote. Uses only the engine layer, so a test can drive it without a window.
class EmployeeRules {
public:
    // `editorLevel` is the level of the employee who makes the changes: no one is
    // given a level above it, and no employee above it is changed or deleted.
    EmployeeRules(Database &db, QString workDir, int editorLevel = 9);

    // Whether the editor may change or delete the employee with this stored level.
    bool mayChange(const QVariant &storedLevel) const;

    // The window's cursor on `Employees` in name order. Throws EngineError.
    std::unique_ptr<Table> openEmployees();
    // The current record of `employees`, the password left out; empty fields without
    // a current record.
    static EmployeeFields read(const Cursor &employees);
    // Whether the current record has a password stored.
    static bool hasPassword(const Cursor &employees);

    // Adds an employee with his `Features` row taken from `Default Features`, both in
    // one transaction; `employees` then stands on the new record. Never throws.
    // Crash points (of add and change): "features-added", "employee-written",
    // "features-moved", "keywords-moved", "access-changed" (before the commit).
    EmployeeSaveResult add(Table &employees, const EmployeeFields &fields, const CrashPoint &crashPoint = {});
    // Writes the fields into the current record; a password left out stays as stored.
    // A changed login takes the employee's settings and personal keywords along.
    // Never throws.
    EmployeeSaveResult change(Table &employees, const EmployeeFields &fields, const CrashPoint &crashPoint = {});

    // How many entries, nodes and incidents carry this author's name. Throws EngineError.
    EmployeeHoldings holdings(const QString &name);

    using DeleteHooks = ArchiveMoveHooks;
    // Deletes the employee with this login, his settings and personal keywords, and the
    // entries, nodes and incidents written under his name after copying them to
    // OLDINFO.MDB (made when missing). One transaction over both files: on any failure
    // the employee stays whole and the archive holds nothing of this delete. Messages
    // addressed to him stay. An employee above the editor's level is not deleted (3027).
    // Never throws.
    ArchiveMoveResult deleteEmployee(const QString &login, const QString &name, const DeleteHooks &hooks = {});

private:
    EmployeeSaveResult write(Table &employees, const EmployeeFields &fields, bool adding, const CrashPoint &crashPoint);
    void addFeatures(const QString &login);
    // Whether some employee's level reaches the level the employee setup needs.
    // Throws EngineError.
    bool employeeSetupOpen();

    // The server engine's own accounts. Each employee is a server role there: these
    // calls make, rename and drop it, and give it its password and level, inside the
    // transaction of the change, so that a refused one takes the change back. Only
    // the server engine has them.
    struct AccessChange {
        QString oldLogin;                // empty for a new employee
        QString login;                   // empty for a deleted one
        std::optional<QString> password; // the typed text, when one was typed
        std::optional<int> level;        // when it was set or changed
    };
    void changeServerAccess(const AccessChange &change);

    Database &m_db;
    QString m_workDir;
    int m_editorLevel;
};

} // namespace caselore
