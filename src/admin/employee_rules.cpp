#include "employee_rules.h"

#include "data/access.h"
#include "data/passwords.h"

#include <stdexcept>
#include <utility>

namespace caselore {

namespace {

// The text fields of the window and the `Employees` fields they are stored in.
const struct {
    QString EmployeeFields::*member;
    const char *field;
} TextFields[] = {
    {&EmployeeFields::name, "Name"},
    {&EmployeeFields::address, "Address"},
    {&EmployeeFields::city, "City"},
    {&EmployeeFields::state, "State"},
    {&EmployeeFields::zip, "Zip"},
    {&EmployeeFields::country, "Country"},
    {&EmployeeFields::primaryPhone, "Primary Phone"},
    {&EmployeeFields::pager, "Secondary Phone"},
    {&EmployeeFields::notes, "Notes"},
    {&EmployeeFields::login, "Login"},
};

// The settings a new employee starts with, as `Default Features` holds them; the
// defaults table spells the pause `Pause_Interval`. The fuzzy search is among them:
// the default settings window sets its default too.
const char *const CopiedSettings[] = {"Pictures",     "Search_View", "Search_Case", "Pause_interval", "Problem_Req",
                                      "Solution_Req", "LProb_Types", "Escalation",  "StartupScreen",  "DoFuzzy"};

EmployeeSaveResult failed(const EngineError &e)
{
    EmployeeSaveResult result;
    result.error = e;
    switch (e.number()) {
    case err::DuplicateKey:
        result.outcome = EmployeeSaveResult::Outcome::Duplicate;
        break;
    case err::DataChanged:
        result.outcome = EmployeeSaveResult::Outcome::Changed;
        break;
    case err::RecordDeleted:
        result.outcome = EmployeeSaveResult::Outcome::Deleted;
        break;
    default:
        result.outcome = EmployeeSaveResult::Outcome::Failed;
    }
    return result;
}

// Thrown inside a save's transaction when no one could open the employee setup after it.
struct LocksOut {};
// Thrown when the employee is above the editor's level.
struct AboveOwnLevel {};

QVariant levelValue(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text.toInt());
}

// The level as a number to compare, -1 for none.
int levelNumber(const QVariant &level)
{
    return level.isNull() || !level.isValid() ? -1 : level.toInt();
}

void refreshIfPossible(Cursor &cursor)
{
    try {
        cursor.refresh();
    } catch (const EngineError &) {
    }
}

} // namespace

EmployeeRules::EmployeeRules(Database &db, QString workDir, int editorLevel)
    : m_db(db), m_workDir(std::move(workDir)), m_editorLevel(editorLevel)
{
}

bool EmployeeRules::mayChange(const QVariant &storedLevel) const
{
    return levelNumber(storedLevel) <= m_editorLevel;
}

std::unique_ptr<Table> EmployeeRules::openEmployees()
{
    auto employees = m_db.openTable(QStringLiteral("Employees"));
    employees->setIndex(QStringLiteral("Name"));
    return employees;
}

EmployeeFields EmployeeRules::read(const Cursor &employees)
{
    EmployeeFields fields;
    if (!employees.hasCurrent())
        return fields;
    for (const auto &f : TextFields)
        fields.*f.member = employees.textOrEmpty(QString::fromLatin1(f.field));
    const QVariant level = employees.field(QStringLiteral("Level"));
    fields.level = level.isNull() ? QString() : QString::number(level.toInt());
    fields.mail = employees.field(QStringLiteral("Email")).toInt() == 1;
    return fields;
}

bool EmployeeRules::hasPassword(const Cursor &employees)
{
    // On the server the password is the role's, which the server keeps and never shows.
    return employees.hasCurrent()
        && (employees.database().engine() == Engine::PostgreSQL
            || !employees.textOrEmpty(QStringLiteral("Password")).isEmpty());
}

bool EmployeeRules::employeeSetupOpen()
{
    const QVariant open = m_db.scalar(
        QStringLiteral("SELECT count(*) FROM Employees WHERE Level >= "
                       "ifnull((SELECT Employee FROM level ORDER BY rowid LIMIT 1), 0)"));
    return open.toLongLong() > 0;
}

void EmployeeRules::addFeatures(const QString &login)
{
    auto defaults = m_db.openTable(QStringLiteral("Default Features"));
    auto features = m_db.openTable(QStringLiteral("Features"));
    bool haveDefaults = true;
    try {
        defaults->moveFirst();
    } catch (const EngineError &e) {
        if (e.number() != err::NoCurrentRecord)
            throw;
        haveDefaults = false; // the new row keeps the database defaults
    }
    features->addNew();
    features->setField(QStringLiteral("Login"), login);
    if (haveDefaults) {
        for (const char *name : CopiedSettings) {
            const QString field = QString::fromLatin1(name);
            features->setField(field, defaults->field(field));
        }
    }
    features->update();
}

EmployeeSaveResult EmployeeRules::write(Table &employees, const EmployeeFields &given, bool adding,
                                        const CrashPoint &crashPoint)
{
    // A login is typed at the login box without the blanks around it: it is stored so.
    EmployeeFields fields = given;
    fields.login = fields.login.trimmed();
    // A new employee given a login but no name is not dropped unseen: the window keeps
    // what was typed and asks for the name. Blanks alone are no name and no login.
    const bool noName = fields.name.trimmed().isEmpty();
    const bool noLogin = fields.login.trimmed().isEmpty();
    if (adding && noName && !noLogin)
        return {EmployeeSaveResult::Outcome::NameMissing, std::nullopt};
    if (noName || noLogin)
        return {EmployeeSaveResult::Outcome::NothingToSave, std::nullopt};
    QString hash;
    if (fields.password || adding) {
        try {
            hash = employeeAccess(m_db)->passwordField(fields.password.value_or(QString()));
        } catch (const std::runtime_error &) {
            return failed(EngineError(7, QStringLiteral("the password could not be hashed")));
        }
    }
    // Giving a level above one's own would let an editor raise himself or a friend
    // past what he may do.
    if (levelNumber(levelValue(fields.level)) > m_editorLevel)
        return {EmployeeSaveResult::Outcome::AboveOwnLevel, std::nullopt};
    try {
        Transaction transaction(m_db);
        const bool openBefore = employeeSetupOpen();
        QString oldLogin;
        QVariant oldLevel;
        if (adding) {
            addFeatures(fields.login);
            reach(crashPoint, "features-added");
            employees.addNew();
        } else {
            if (!employees.hasCurrent())
                throw EngineError(err::NoCurrentRecord);
            oldLogin = employees.textOrEmpty(QStringLiteral("Login"));
            oldLevel = employees.field(QStringLiteral("Level"));
            if (!mayChange(oldLevel))
                throw AboveOwnLevel{};
            // Another level-9 employee demoting or renaming the System Administrator would
            // leave the site without the one account that is always there to mend it.
            if (oldLogin.compare(QLatin1String("SA"), Qt::CaseInsensitive) == 0
                && (fields.login.compare(QLatin1String("SA"), Qt::CaseInsensitive) != 0
                    || levelNumber(levelValue(fields.level)) != 9))
                return {EmployeeSaveResult::Outcome::Administrator, std::nullopt};
            employees.edit();
        }
        for (const auto &f : TextFields)
            employees.setField(QString::fromLatin1(f.field), fields.*f.member);
        employees.setField(QStringLiteral("Level"), levelValue(fields.level));
        employees.setField(QStringLiteral("Email"), fields.mail ? 1 : 0);
        if (!hash.isEmpty())
            employees.setField(QStringLiteral("Password"), hash);
        employees.update();
        reach(crashPoint, "employee-written");
        const bool loginChanged = !adding && oldLogin != fields.login;
        if (loginChanged) {
            // His settings and personal keywords belong to the login: they go with it.
            m_db.execute(QStringLiteral("UPDATE Features SET Login = ? WHERE Login = ?"), {fields.login, oldLogin});
            reach(crashPoint, "features-moved");
            m_db.execute(QStringLiteral("UPDATE search SET auth_name = ? WHERE auth_name = ?"),
                         {fields.login, oldLogin});
            reach(crashPoint, "keywords-moved");
        }
        if (openBefore && !employeeSetupOpen())
            throw LocksOut{};
        AccessChange access;
        access.oldLogin = oldLogin;
        access.login = fields.login;
        access.password = fields.password;
        if (adding || levelNumber(levelValue(fields.level)) != levelNumber(oldLevel))
            access.level = fields.level.toInt();
        if (adding || loginChanged || access.password || access.level)
            changeServerAccess(access);
        reach(crashPoint, "access-changed");
        transaction.commit();
    } catch (const LocksOut &) {
        if (employees.isEditing())
            employees.cancelUpdate();
        if (employees.hasCurrent())
            refreshIfPossible(employees);
        return {EmployeeSaveResult::Outcome::LocksOut, std::nullopt};
    } catch (const AboveOwnLevel &) {
        return {EmployeeSaveResult::Outcome::AboveOwnLevel, std::nullopt};
    } catch (const EngineError &e) {
        if (employees.isEditing())
            employees.cancelUpdate();
        // A write rolled back leaves the cursor's copy of the row ahead of the table.
        if (e.number() != err::DataChanged && e.number() != err::RecordDeleted && employees.hasCurrent())
            refreshIfPossible(employees);
        return failed(e);
    }
    if (adding) {
        // The new record is the current one: sought by its login, which is unique.
        try {
            employees.setIndex(QStringLiteral("Login"));
            employees.seek(QStringLiteral("="), {fields.login});
            const qint64 added = employees.currentRowId();
            employees.setIndex(QStringLiteral("Name"));
            employees.moveFirst();
            while (!employees.eof() && employees.currentRowId() != added)
                employees.moveNext();
        } catch (const EngineError &) {
            // stored all the same; the window shows what the cursor stands on
        }
    }
    return {EmployeeSaveResult::Outcome::Saved, std::nullopt};
}

EmployeeSaveResult EmployeeRules::add(Table &employees, const EmployeeFields &fields, const CrashPoint &crashPoint)
{
    return write(employees, fields, true, crashPoint);
}

EmployeeSaveResult EmployeeRules::change(Table &employees, const EmployeeFields &fields, const CrashPoint &crashPoint)
{
    return write(employees, fields, false, crashPoint);
}

EmployeeHoldings EmployeeRules::holdings(const QString &name)
{
    auto count = [&](const char *table) {
        return m_db
            .scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE auth_name = ?").arg(QLatin1String(table)), {name})
            .toInt();
    };
    return {count("solutions"), count("tree"), count("log")};
}

ArchiveMoveResult EmployeeRules::deleteEmployee(const QString &login, const QString &name, const DeleteHooks &hooks)
{
    // What he wrote leaves the live tables for the archive; his settings and personal
    // keywords go; messages addressed to him stay.
    static const std::vector<ArchiveStep> copies = {
        {"", "INSERT INTO oldsolutions IN 'oldinfo.mdb' SELECT * FROM solutions WHERE auth_name = ?",
         "archived-solutions"},
        {"", "INSERT INTO oldtree IN 'oldinfo.mdb' SELECT * FROM tree WHERE auth_name = ?", "archived-tree"},
        {"", "INSERT INTO oldlog IN 'oldinfo.mdb' SELECT * FROM log WHERE auth_name = ?", "archived-log"},
    };
    static const std::vector<ArchiveStep> byName = {
        {"", "DELETE FROM solutions WHERE auth_name = ?", "deleted-solutions"},
        {"", "DELETE FROM tree WHERE auth_name = ?", "deleted-tree"},
        {"", "DELETE FROM log WHERE auth_name = ?", "deleted-log"},
    };
    try {
        const auto rows = m_db.query(QStringLiteral("SELECT Level FROM Employees WHERE Login = ?"), {login});
        if (!rows.empty() && !mayChange(rows.front().value(0))) {
            ArchiveMoveResult refused;
            refused.error = EngineError(err::ReadOnly, QStringLiteral("an employee above your level"));
            return refused;
        }
    } catch (const EngineError &e) {
        ArchiveMoveResult failed;
        failed.error = e;
        return failed;
    }
    return moveToArchive(m_db, m_workDir, copies, byName, {name}, hooks, [&] {
        m_db.execute(QStringLiteral("DELETE FROM Employees WHERE Login = ?"), {login});
        reach(hooks.crashPoint, "deleted-employee");
        m_db.execute(QStringLiteral("DELETE FROM features WHERE login = ?"), {login});
        reach(hooks.crashPoint, "deleted-features");
        m_db.execute(QStringLiteral("DELETE FROM search WHERE auth_name = ?"), {login});
        reach(hooks.crashPoint, "deleted-search");
        changeServerAccess({login, QString(), std::nullopt, std::nullopt});
    });
}

void EmployeeRules::changeServerAccess(const AccessChange &change)
{
    // In the caller's transaction: on the server the role changes with the row.
    const auto access = employeeAccess(m_db);
    if (change.login.isEmpty()) {
        access->dropLogin(change.oldLogin);
        return;
    }
    if (change.oldLogin.isEmpty()) {
        access->createLogin(change.login, change.password.value_or(QString()), change.level.value_or(0));
        return;
    }
    if (change.oldLogin.compare(change.login, Qt::CaseInsensitive) != 0)
        access->renameLogin(change.oldLogin, change.login);
    if (change.password)
        access->setPassword(change.login, *change.password);
    if (change.level)
        access->setLevel(change.login, *change.level);
}

} // namespace caselore
