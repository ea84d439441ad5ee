// The employee setup's record rules without a window: adding an employee with his
// settings, duplicates and empty keys, passwords kept or changed, a changed login, the
// level that keeps the employee setup reachable, edits another workstation overtook,
// and the delete that moves what the employee wrote to the archive in one transaction.

#include "admin/employee_rules.h"
#include "data/maintenance.h"
#include "data/passwords.h"
#include "engine_faults.h"
#include "engine_fixture.h"
#include "test_workdir.h"

#include <QProcess>
#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

// Registers the outcome enum with Qt's meta-type system so that emptyNameOrLoginStoresNothing can
// carry it in a data column and take it back with QFETCH. The macro has to stand outside any
// namespace, hence the fully qualified name.
Q_DECLARE_METATYPE(caselore::EmployeeSaveResult::Outcome)

namespace {

// Builds a complete record that differs between calls only in name, login and password. The
// password is always set here, unlike in a record from EmployeeRules::read(), where an unset
// password means "leave it alone". Level 4 lies under the editor levels 5 and 9 used below, so the
// level rule stays out of the way unless a test raises it.
EmployeeFields newEmployee(const QString &name, const QString &login, const QString &password = QStringLiteral("pw1"))
{
    EmployeeFields f;
    f.name = name;
    f.login = login;
    f.level = QStringLiteral("4");
    f.city = QStringLiteral("Shelbyville");
    f.pager = QStringLiteral("555-0100");
    f.notes = QStringLiteral("night shift");
    f.password = password;
    f.mail = true;
    return f;
}

// Returns the first value of the result as an int, so it also serves to read a single number such
// as Level or Pause_interval. A null or non-numeric value turns into 0, which means that an
// emptied level fails a comparison with 9.
int count(Database &db, const QString &sql, const QVariantList &params = {})
{
    return db.scalar(sql, params).toInt();
}

// Stands the cursor on the employee with this login.
void standOn(Table &employees, const QString &login)
{
    // Starting from the first record makes the search independent of where an earlier save left
    // the cursor. The comparison is case-sensitive: the administrator is found as "SA", not as
    // "sa".
    employees.moveFirst();
    while (!employees.eof() && employees.textOrEmpty(QStringLiteral("Login")) != login)
        employees.moveNext();
    // The login serves as the failure text, so the report names the employee who was not found.
    QVERIFY2(!employees.eof(), qPrintable(login));
}

bool logsIn(Database &db, const QString &login, const QString &typed)
{
    return caselore::testing::signsIn(db, login, typed);
}

// What a working directory holds under John Smith's name and jsmith's login, live and
// archived (-1: no archive).
struct Holdings {
    // Live counts start at 0 because their tables are read each time. Archived counts start at -1,
    // which keeps "no archive" apart from "an archive without his rows", which is 0.
    int solutions = 0, tree = 0, log = 0, employee = 0, features = 0, search = 0, messages = 0;
    int oldsolutions = -1, oldtree = -1, oldlog = -1;
};

// Opens its own connections and closes them before returning, so the counts show what is on file
// and not what a test's own connection sees inside a transaction. Callers take it once before the
// action and once after.
Holdings holdings(const TestWorkDir &dir)
{
    Holdings h;
    {
        // The block ends the live connection before the archive is opened.
        auto db = dir.open();
        const QVariantList name{QStringLiteral("John Smith")};
        const QVariantList login{QStringLiteral("jsmith")};
        // What he wrote is keyed by his full name: solutions, tree and log, and Escalation by its
        // Name column. Employees and Features go by login.
        h.solutions = count(*db, QStringLiteral("SELECT count(*) FROM solutions WHERE auth_name = ?"), name);
        h.tree = count(*db, QStringLiteral("SELECT count(*) FROM tree WHERE auth_name = ?"), name);
        h.log = count(*db, QStringLiteral("SELECT count(*) FROM log WHERE auth_name = ?"), name);
        h.employee = count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login = ?"), login);
        h.features = count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login = ?"), login);
        // The column is called auth_name here too, but in search it holds the login. Asking with
        // the full name would count nothing.
        h.search = count(*db, QStringLiteral("SELECT count(*) FROM search WHERE auth_name = ?"), login);
        h.messages = count(*db, QStringLiteral("SELECT count(*) FROM Escalation WHERE Name = ?"), name);
    }
    // Without an archive the three archived counts keep their -1.
    if (!dir.archiveExists())
        return h;
    auto archive = openArchive(dir.path());
    const QVariantList name{QStringLiteral("John Smith")};
    h.oldsolutions = count(*archive, QStringLiteral("SELECT count(*) FROM oldsolutions WHERE auth_name = ?"), name);
    // An archive may lack oldtree, as the "earlier" row of the delete test arranges. Counting in a
    // missing table would fail, so its absence is reported as -1, the same as no archive.
    h.oldtree = archive->tableExists(QStringLiteral("oldtree"))
                    ? count(*archive, QStringLiteral("SELECT count(*) FROM oldtree WHERE auth_name = ?"), name)
                    : -1;
    h.oldlog = count(*archive, QStringLiteral("SELECT count(*) FROM oldlog WHERE auth_name = ?"), name);
    return h;
}

// The shared check after a delete or rename that did not go through: every live row is still there
// and none has reached the archive. Solutions and keywords are compared with the earlier count,
// the rest with the fixed numbers of the demo data: 20 nodes, 7 log rows, one employee, one
// settings record.
void verifyWhole(const Holdings &h, const Holdings &before)
{
    QCOMPARE(h.solutions, before.solutions);
    QCOMPARE(h.tree, 20);
    QCOMPARE(h.log, 7);
    QCOMPARE(h.employee, 1);
    QCOMPARE(h.features, 1);
    QCOMPARE(h.search, before.search);
    // Both -1 and 0 pass. The interrupted delete may have created the archive before it was
    // undone, and an empty archive does no harm, while a single row in it would mean that half of
    // the move survived.
    for (int archived : {h.oldsolutions, h.oldtree, h.oldlog})
        QVERIFY2(archived <= 0, "the archive holds rows of an employee who was not deleted");
}

} // namespace

class EmployeeRulesTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest treats these rows as global data: each test below runs once for each of them,
    // multiplied by its own data rows.
    void initTestCase_data() { addEngineRows(); }
    // Runs before every test and every data row, so the engine is chosen before a test opens its
    // working directory.
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void addCopiesTheDefaultSettings();
    void loginTypedWithBlanksIsStoredWithout();
    void addWithoutDefaultsRecordKeepsTheDatabaseDefaults();
    void duplicateLoginStoresNeitherRecord_data();
    void duplicateLoginStoresNeitherRecord();
    void emptyNameOrLoginStoresNothing_data();
    void emptyNameOrLoginStoresNothing();
    void passwordKeptOrChanged();
    void changedLoginTakesSettingsAndKeywordsAlong();
    void noEditLocksEveryoneOutOfEmployeeSetup();
    void noOneGoesAboveTheEditorsLevel();
    void administratorKeepsLoginAndLevel();
    void editOvertakenByAnotherWorkstation();
    void deleteMovesHisRowsToTheArchive_data();
    void deleteMovesHisRowsToTheArchive();
    void deleteWithWriteLockedArchiveDeletesNothing();
    void killedMidDeleteLeavesTheEmployeeWhole_data();
    void killedMidDeleteLeavesTheEmployeeWhole();
    void deleteRefusedMidwayDeletesNothing_data();
    void deleteRefusedMidwayDeletesNothing();
    void killedMidAddLeavesNoEmployeeNorLogin_data();
    void killedMidAddLeavesNoEmployeeNorLogin();
    void killedMidRenameKeepsTheOldLogin_data();
    void killedMidRenameKeepsTheOldLogin();
    void saveWhileAnotherWorkstationHoldsTheDatabase_data();
    void saveWhileAnotherWorkstationHoldsTheDatabase();
};

void EmployeeRulesTest::addCopiesTheDefaultSettings()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // Gives the defaults record recognisable values. A pause interval of 420, for example, can
    // only come from this record, since the database's own default is 250, as the test without a
    // defaults record shows.
    db->execute(QStringLiteral("UPDATE [Default Features] SET Pictures = 1, Search_View = 1, Search_Case = 0, "
                               "Pause_Interval = 420, Problem_Req = 1, Solution_Req = 1, LProb_Types = 1, "
                               "Escalation = 1, StartupScreen = 'Tree', DoFuzzy = 1"));
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    // Puts the cursor somewhere else first, so that its position after the save is the work of
    // add().
    employees->moveFirst();
    const EmployeeSaveResult result = rules.add(*employees, newEmployee(QStringLiteral("Dana New"), QStringLiteral("dnew")));
    QCOMPARE(result.outcome, EmployeeSaveResult::Outcome::Saved);
    // The cursor stands on the new employee, in name order.
    QCOMPARE(EmployeeRules::read(*employees).login, QStringLiteral("dnew"));
    QCOMPARE(EmployeeRules::read(*employees).level, QStringLiteral("4"));
    QVERIFY(EmployeeRules::read(*employees).mail);
    // The record before the new one shows the order: "Betty Chen" comes directly before "Dana New"
    // by name.
    employees->movePrevious();
    QCOMPARE(EmployeeRules::read(*employees).name, QStringLiteral("Betty Chen"));

    const auto rows = db->query(QStringLiteral("SELECT Pictures, Search_View, Search_Case, Pause_interval, Problem_Req, "
                                               "Solution_Req, LProb_Types, Escalation, StartupScreen, DoFuzzy "
                                               "FROM Features WHERE Login = 'dnew'"));
    QCOMPARE(rows.size(), size_t(1));
    // In the order of the SELECT above. The values are compared as text, so an integer that one
    // engine returns in another width still matches.
    const QVariantList expected{1, 1, 0, 420, 1, 1, 1, 1, QStringLiteral("Tree"), 1};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rows[0][i].toString(), expected[i].toString());
    // Stored as a hash the login checks, never as typed; on the server not stored at all.
    const QString stored = db->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'dnew'")).toString();
    QVERIFY(db->serverConnection() ? stored.isEmpty() : isPasswordHash(stored));
    // The two checks belong together: the first alone would also pass if any password were
    // accepted.
    QVERIFY(logsIn(*db, QStringLiteral("dnew"), QStringLiteral("pw1")));
    QVERIFY(!logsIn(*db, QStringLiteral("dnew"), QStringLiteral("pw2")));
}

// A login typed with blanks around it is stored without them, so that the login box,
// which is typed without them, finds it.
void EmployeeRulesTest::loginTypedWithBlanksIsStoredWithout()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    employees->moveFirst();
    // One blank before and two after: " bob  " has to become "bob". The checks below look under
    // the bare login only.
    QCOMPARE(rules.add(*employees, newEmployee(QStringLiteral("Bob Blank"), QStringLiteral(" bob  "))).outcome,
             EmployeeSaveResult::Outcome::Saved);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Login FROM Employees WHERE Name = 'Bob Blank'")).toString(),
             QStringLiteral("bob"));
    // The settings record is tied to the employee by login, so it needs the same trimmed form.
    // Stored with the blanks, it would not be found for him.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'bob'")).toInt(), 1);
    QVERIFY(logsIn(*db, QStringLiteral("bob"), QStringLiteral("pw1")));
}

void EmployeeRulesTest::addWithoutDefaultsRecordKeepsTheDatabaseDefaults()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // Leaves nothing to copy from. The add must still succeed and still create the settings
    // record, whose columns then take the defaults of the table definition.
    db->execute(QStringLiteral("DELETE FROM [Default Features]"));
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    QCOMPARE(rules.add(*employees, newEmployee(QStringLiteral("Dana New"), QStringLiteral("dnew"))).outcome,
             EmployeeSaveResult::Outcome::Saved);
    // count() is used here to read the value itself, not a number of rows.
    QCOMPARE(count(*db, QStringLiteral("SELECT Pause_interval FROM Features WHERE Login = 'dnew'")), 250);
}

// The stored logins are "jsmith" and "SA", so the second and third rows differ from them in letter
// case only. Logins that differ only in case count as the same key on each engine.
void EmployeeRulesTest::duplicateLoginStoresNeitherRecord_data()
{
    QTest::addColumn<QString>("login");
    QTest::newRow("as stored") << "jsmith";
    QTest::newRow("in other letters") << "JSmith";
    QTest::newRow("the administrator") << "sa";
}

void EmployeeRulesTest::duplicateLoginStoresNeitherRecord()
{
    QFETCH(QString, login);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    const int employeesBefore = count(*db, QStringLiteral("SELECT count(*) FROM Employees"));
    const int featuresBefore = count(*db, QStringLiteral("SELECT count(*) FROM Features"));
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    employees->moveFirst();
    // The name is a new one, so the login is the only thing that collides.
    const EmployeeSaveResult result = rules.add(*employees, newEmployee(QStringLiteral("Second Smith"), login));
    QCOMPARE(result.outcome, EmployeeSaveResult::Outcome::Duplicate);
    QCOMPARE(result.error->number(), err::DuplicateKey);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees")), employeesBefore);
    // An add writes to two tables. A settings record left behind by the refused add would show up
    // in this count.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features")), featuresBefore);
    // The refusal must leave neither an open transaction nor a cursor in edit mode, because the
    // same connection and cursor are used for the next edit right below.
    QVERIFY(!db->inTransaction());
    QVERIFY(!employees->isEditing());

    // Changing another employee's login to it is refused the same way.
    standOn(*employees, QStringLiteral("bchen"));
    EmployeeFields betty = EmployeeRules::read(*employees);
    betty.login = login;
    QCOMPARE(rules.change(*employees, betty).outcome, EmployeeSaveResult::Outcome::Duplicate);
    // Her old login still being on file shows that the refused change was undone.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'bchen'")), 1);
}

void EmployeeRulesTest::emptyNameOrLoginStoresNothing_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("login");
    QTest::addColumn<EmployeeSaveResult::Outcome>("outcome");
    using O = EmployeeSaveResult::Outcome;
    // For a new employee the login is looked at first: without one there is nothing to save,
    // whether or not a name was typed. Only a record with a login and no name is reported as
    // NameMissing.
    QTest::newRow("new, no login") << true << "Dana New" << "" << O::NothingToSave;
    QTest::newRow("new, no name") << true << "" << "dnew" << O::NameMissing;
    QTest::newRow("new, neither") << true << "" << "" << O::NothingToSave;
    // Blanks count as empty for both fields, so three blanks give the same outcome as no name at
    // all.
    QTest::newRow("new, name of blanks") << true << "   " << "dnew" << O::NameMissing;
    QTest::newRow("new, login of blanks") << true << "Dana New" << "  " << O::NothingToSave;
    // A change has just one outcome for either field: emptying the name gives NothingToSave here,
    // where an add would give NameMissing.
    QTest::newRow("change, login emptied") << false << "Betty Chen" << "" << O::NothingToSave;
    QTest::newRow("change, name emptied") << false << "" << "bchen" << O::NothingToSave;
}

void EmployeeRulesTest::emptyNameOrLoginStoresNothing()
{
    QFETCH(bool, adding);
    QFETCH(QString, name);
    QFETCH(QString, login);
    QFETCH(EmployeeSaveResult::Outcome, outcome);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    // The change rows edit this record. For the add rows it is the record under the cursor, which
    // a refused add must not touch.
    standOn(*employees, QStringLiteral("bchen"));
    const int before = count(*db, QStringLiteral("SELECT count(*) FROM Employees"));
    // The record brings the city Shelbyville, while Betty Chen is on file with Springfield. The
    // check on her City below therefore notices even a partly written change.
    EmployeeFields f = newEmployee(name, login);
    const EmployeeSaveResult result = adding ? rules.add(*employees, f) : rules.change(*employees, f);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees")), before);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'bchen' AND Name = 'Betty Chen' "
                                       "AND City = 'Springfield'")),
             1);
    // The NameMissing rows do have a usable login, so they could have left a settings record under
    // it.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'dnew'")), 0);
}

void EmployeeRulesTest::passwordKeptOrChanged()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    QCOMPARE(rules.add(*employees, newEmployee(QStringLiteral("Dana New"), QStringLiteral("dnew"), QStringLiteral("first")))
                 .outcome,
             EmployeeSaveResult::Outcome::Saved);
    // On the server this column is empty, so comparing it later proves something only for the file
    // engines. There the sign-in check after the edit shows that the password was kept.
    const QString hash = db->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'dnew'")).toString();

    // An edit that leaves the password alone keeps the stored hash as it is.
    EmployeeFields f = EmployeeRules::read(*employees);
    // read() leaves the password unset instead of returning the stored hash. If it handed the hash
    // back, the next change would take it for a newly typed password.
    QVERIFY(!f.password);
    f.city = QStringLiteral("Capital City");
    QCOMPARE(rules.change(*employees, f).outcome, EmployeeSaveResult::Outcome::Saved);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'dnew'")).toString(), hash);
    QVERIFY(logsIn(*db, QStringLiteral("dnew"), QStringLiteral("first")));

    // A typed one replaces it: the new text logs in, the old one no more.
    f.password = QStringLiteral("second");
    // The same record is saved a second time without being read again, so the first save must have
    // left the cursor on her and up to date. Otherwise this one would be taken for an overtaken
    // edit.
    QCOMPARE(rules.change(*employees, f).outcome, EmployeeSaveResult::Outcome::Saved);
    QVERIFY(logsIn(*db, QStringLiteral("dnew"), QStringLiteral("second")));
    QVERIFY(!logsIn(*db, QStringLiteral("dnew"), QStringLiteral("first")));
    const QString stored = db->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'dnew'")).toString();
    QVERIFY(db->serverConnection() ? stored.isEmpty() : isPasswordHash(stored)); // the server keeps his
}

void EmployeeRulesTest::changedLoginTakesSettingsAndKeywordsAlong()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    const int keywords = count(*db, QStringLiteral("SELECT count(*) FROM search WHERE auth_name = 'jsmith'"));
    // Guards the comparison below: with no keywords to begin with, 0 moved out of 0 would pass as
    // well.
    QVERIFY(keywords > 0);
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    standOn(*employees, QStringLiteral("jsmith"));
    EmployeeFields f = EmployeeRules::read(*employees);
    f.login = QStringLiteral("jsmith2");
    QCOMPARE(rules.change(*employees, f).outcome, EmployeeSaveResult::Outcome::Saved);
    // Asking for his StartupScreen as well ties the record under the new login to the settings he
    // had, and not merely to some record with that login.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'jsmith2' AND StartupScreen = 'Viewer'")),
             1);
    // Nothing may stay under the old login, or the next employee to be given it would inherit
    // these settings and keywords.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'jsmith'")), 0);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM search WHERE auth_name = 'jsmith2'")), keywords);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM search WHERE auth_name = 'jsmith'")), 0);
}

void EmployeeRulesTest::noEditLocksEveryoneOutOfEmployeeSetup()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // Makes level 9 the one that opens the employee setup, so that with the demo data the rule
    // depends on just a few accounts.
    db->execute(QStringLiteral("UPDATE level SET Employee = 9"));
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    // Pat Manager may go down to 5: the administrator keeps level 9.
    standOn(*employees, QStringLiteral("manager"));
    EmployeeFields pat = EmployeeRules::read(*employees);
    pat.level = QStringLiteral("5");
    QCOMPARE(rules.change(*employees, pat).outcome, EmployeeSaveResult::Outcome::Saved);
    // The last one at that level then may not go below it: no one could open the employee
    // setup any more. (The SA record itself always keeps level 9; here the site's last
    // level-9 account has another login.)
    db->execute(QStringLiteral("UPDATE Employees SET Login = 'chief' WHERE Login = 'SA'"));
    // The login was changed by SQL past the open cursor, so the employees are read anew before
    // "chief" is looked for.
    employees = rules.openEmployees();
    // Level 8 is just below the required 9, and an empty level counts as below it too.
    for (const QString &level : {QStringLiteral("8"), QString()}) {
        standOn(*employees, QStringLiteral("chief"));
        EmployeeFields chief = EmployeeRules::read(*employees);
        chief.level = level;
        QCOMPARE(rules.change(*employees, chief).outcome, EmployeeSaveResult::Outcome::LocksOut);
        QCOMPARE(count(*db, QStringLiteral("SELECT Level FROM Employees WHERE Login = 'chief'")), 9);
        // After the refusal the cursor shows the level on file again, not the rejected one.
        QCOMPARE(EmployeeRules::read(*employees).level, QStringLiteral("9"));
        QVERIFY(!db->inTransaction());
    }
}

void EmployeeRulesTest::administratorKeepsLoginAndLevel()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    // With an editor at level 9 no level is above his own, so a refusal here cannot come from that
    // rule.
    EmployeeRules rules(*db, dir.path(), 9); // Pat Manager, level 9 like the administrator
    auto employees = rules.openEmployees();
    const struct {
        const char *login;
        const char *level;
    } refused[] = {{"SA", "0"}, {"SA", "8"}, {"SA", ""}, {"SA2", "9"}};
    for (const auto &change : refused) {
        // Each pass reads the record afresh, so a rejected value is not carried over into the next
        // one.
        standOn(*employees, QStringLiteral("SA"));
        EmployeeFields sa = EmployeeRules::read(*employees);
        sa.login = QString::fromLatin1(change.login);
        sa.level = QString::fromLatin1(change.level);
        QCOMPARE(rules.change(*employees, sa).outcome, EmployeeSaveResult::Outcome::Administrator);
        QCOMPARE(count(*db, QStringLiteral("SELECT Level FROM Employees WHERE Login = 'SA'")), 9);
        QVERIFY(!db->inTransaction());
    }
    // What is not his login or level may be changed.
    standOn(*employees, QStringLiteral("SA"));
    EmployeeFields sa = EmployeeRules::read(*employees);
    sa.name = QStringLiteral("Site Administrator");
    QCOMPARE(rules.change(*employees, sa).outcome, EmployeeSaveResult::Outcome::Saved);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Name FROM Employees WHERE Login = 'SA'")).toString(),
             QStringLiteral("Site Administrator"));
}

void EmployeeRulesTest::noOneGoesAboveTheEditorsLevel()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    const int before = count(*db, QStringLiteral("SELECT count(*) FROM Employees"));
    // The third argument is the level of the person editing. With 5, levels 6 and 9 are refused
    // below and 5 itself is accepted.
    EmployeeRules rules(*db, dir.path(), 5); // John Smith's level
    auto employees = rules.openEmployees();
    EmployeeFields friendly = newEmployee(QStringLiteral("Dana New"), QStringLiteral("dnew"));
    friendly.level = QStringLiteral("6");
    QCOMPARE(rules.add(*employees, friendly).outcome, EmployeeSaveResult::Outcome::AboveOwnLevel);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees")), before);

    standOn(*employees, QStringLiteral("bchen"));
    EmployeeFields betty = EmployeeRules::read(*employees);
    betty.level = QStringLiteral("9");
    QCOMPARE(rules.change(*employees, betty).outcome, EmployeeSaveResult::Outcome::AboveOwnLevel);
    betty.level = QStringLiteral("5"); // up to his own is his to give
    QCOMPARE(rules.change(*employees, betty).outcome, EmployeeSaveResult::Outcome::Saved);
    QCOMPARE(count(*db, QStringLiteral("SELECT Level FROM Employees WHERE Login = 'bchen'")), 5);

    // The administrator's password is not his to change, nor the administrator his to delete.
    const QString hash = db->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'SA'")).toString();
    standOn(*employees, QStringLiteral("SA"));
    EmployeeFields sa = EmployeeRules::read(*employees);
    // Login and level stay as they were, so only the password is at stake. It is refused because
    // the record itself has level 9, above the editor's 5, even though no level is being raised.
    sa.password = QStringLiteral("mine now");
    QCOMPARE(rules.change(*employees, sa).outcome, EmployeeSaveResult::Outcome::AboveOwnLevel);
    QCOMPARE(db->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'SA'")).toString(), hash);
    // Pat Manager has level 9 too. A delete has no outcome of its own for this rule: it reports
    // Failed, and the error number ReadOnly tells the reason.
    const ArchiveMoveResult deleted = rules.deleteEmployee(QStringLiteral("manager"), QStringLiteral("Pat Manager"));
    QCOMPARE(deleted.outcome, ArchiveMoveResult::Outcome::Failed);
    QCOMPARE(deleted.error->number(), err::ReadOnly);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'manager'")), 1);
    // The delete must be refused before anything is moved, so his entries are still in the live
    // table.
    QVERIFY(count(*db, QStringLiteral("SELECT count(*) FROM solutions WHERE auth_name = 'Pat Manager'")) > 0);
}

void EmployeeRulesTest::editOvertakenByAnotherWorkstation()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    standOn(*employees, QStringLiteral("bchen"));
    // Read before the other workstation writes, so these fields are out of date by the time they
    // are saved.
    EmployeeFields f = EmployeeRules::read(*employees);
    // Another workstation saves her meanwhile.
    dir.open()->execute(QStringLiteral("UPDATE Employees SET City = 'Ogdenville' WHERE Login = 'bchen'"));
    // The other workstation changed City and this edit changes Zip. It is refused all the same:
    // what counts is whether the record changed, not whether the same field did.
    f.zip = QStringLiteral("12345");
    const EmployeeSaveResult changed = rules.change(*employees, f);
    QCOMPARE(changed.outcome, EmployeeSaveResult::Outcome::Changed);
    QCOMPARE(changed.error->number(), err::DataChanged);
    QCOMPARE(EmployeeRules::read(*employees).city, QStringLiteral("Ogdenville")); // what is on file now
    // Zip is still null, so nothing of the refused edit was written beside the other workstation's
    // city.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'bchen' AND Zip IS NULL")), 1);

    // And deletes her.
    dir.open()->execute(QStringLiteral("DELETE FROM Employees WHERE Login = 'bchen'"));
    // The fields now come from the refreshed record, so they are no longer out of date. What stops
    // this save is that the record is gone.
    const EmployeeSaveResult deleted = rules.change(*employees, EmployeeRules::read(*employees));
    QCOMPARE(deleted.outcome, EmployeeSaveResult::Outcome::Deleted);
    QCOMPARE(deleted.error->number(), err::RecordDeleted);
    // The save must not bring her back as a new record.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'bchen'")), 0);
}

void EmployeeRulesTest::deleteMovesHisRowsToTheArchive_data()
{
    QTest::addColumn<QString>("archive");
    QTest::newRow("archive made by the delete") << "none";
    QTest::newRow("archive on file") << "current";
    QTest::newRow("archive of an earlier build, without oldtree") << "earlier";
}

void EmployeeRulesTest::deleteMovesHisRowsToTheArchive()
{
    QFETCH(QString, archive);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    if (archive != QLatin1String("none"))
        CreateArchive(dir.path());
    // Dropping the table gives the archive the older layout. The delete then has to create oldtree
    // before it can move the nodes, which the 20 archived ones below confirm.
    if (archive == QLatin1String("earlier"))
        openArchive(dir.path())->execute(QStringLiteral("DROP TABLE oldtree"));
    const Holdings before = holdings(dir);
    // These guards make sure there is something to move. With 0 rows the checks after the delete
    // would pass without proving anything.
    QVERIFY(before.solutions > 0);
    QVERIFY(before.search > 0);
    QCOMPARE(before.messages, 1);
    int othersBefore = 0;
    {
        // The connection lives in this block only, so it is closed before holdings() opens the
        // files again.
        auto db = dir.open();
        othersBefore = count(*db, QStringLiteral("SELECT count(*) FROM solutions WHERE auth_name <> 'John Smith'"));
        EmployeeRules rules(*db, dir.path());
        // These are the same numbers under other names: entries are his solutions, nodes his tree
        // rows, incidents his log rows. They are taken before the delete, while there is still
        // something to count.
        const EmployeeHoldings held = rules.holdings(QStringLiteral("John Smith"));
        QCOMPARE(held.entries, before.solutions);
        QCOMPARE(held.nodes, 20);
        QCOMPARE(held.incidents, 7);
        const ArchiveMoveResult result = rules.deleteEmployee(QStringLiteral("jsmith"), QStringLiteral("John Smith"));
        QCOMPARE(result.outcome, ArchiveMoveResult::Outcome::Deleted);
    }
    const Holdings h = holdings(dir);
    // Counts cannot be negative, so the sum is 0 only if each of them is. Messages are left out
    // because they stay.
    QCOMPARE(h.solutions + h.tree + h.log + h.employee + h.features + h.search, 0);
    QCOMPARE(h.oldsolutions, before.solutions);
    QCOMPARE(h.oldtree, 20);
    QCOMPARE(h.oldlog, 7);
    QCOMPARE(h.messages, 1); // messages addressed to him stay
    auto db = dir.open();
    // The total now equals what the others had before, so all of his solutions are gone and none
    // of theirs.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM solutions")), othersBefore);
    // Settings and keywords are deleted by login, so another employee's must still be there.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'mgarcia'")), 1);
    QVERIFY(count(*db, QStringLiteral("SELECT count(*) FROM search WHERE auth_name = 'mgarcia'")) > 0);
    // The archived node is the whole record.
    QCOMPARE(openArchive(dir.path())
                 ->scalar(QStringLiteral("SELECT title FROM oldtree WHERE code = 1"))
                 .toString(),
             QStringLiteral("Printing"));
}

void EmployeeRulesTest::deleteWithWriteLockedArchiveDeletesNothing()
{
    TestWorkDir dir(TestWorkDir::Content::Demo);
    // The archive has to exist beforehand, so that there is a file to lock and the delete does not
    // create its own.
    CreateArchive(dir.path());
    const Holdings before = holdings(dir);
    auto holder = openArchive(dir.path());
    ExclusiveHold hold(*holder);
    auto db = dir.open();
    // A short wait makes the delete give up on the held archive quickly instead of sitting out the
    // normal timeout.
    setLockTimeout(*db, 100);
    const ArchiveMoveResult result =
        EmployeeRules(*db, dir.path()).deleteEmployee(QStringLiteral("jsmith"), QStringLiteral("John Smith"));
    // ArchiveFailed sets trouble with the archive apart from Failed, which
    // deleteRefusedMidwayDeletesNothing expects when the live database refuses.
    QCOMPARE(result.outcome, ArchiveMoveResult::Outcome::ArchiveFailed);
    QCOMPARE(result.error->number(), err::Locked);
    // Released before the final count, because holdings() has to read the archive too.
    hold.release();
    QVERIFY(!db->inTransaction());
    db.reset();
    verifyWhole(holdings(dir), before);
}

void EmployeeRulesTest::killedMidDeleteLeavesTheEmployeeWhole_data()
{
    QTest::addColumn<QString>("point");
    // Three points follow the copies into the archive and six the deletes from the live tables.
    // Each name goes to the worker as the place where it is to die.
    for (const char *point : {"archived-solutions", "archived-tree", "archived-log", "deleted-solutions",
                              "deleted-tree", "deleted-log", "deleted-employee", "deleted-features", "deleted-search"})
        QTest::newRow(point) << QString::fromLatin1(point);
}

void EmployeeRulesTest::killedMidDeleteLeavesTheEmployeeWhole()
{
    QFETCH(QString, point);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    const Holdings before = holdings(dir);
    // A separate process is needed because the connection must end without any cleanup. Inside the
    // test, destructors would run and roll the transaction back in an orderly way.
    QProcess worker;
    worker.setProcessChannelMode(QProcess::MergedChannels);
    worker.start(helperProgram(QStringLiteral("employee_worker")),
                 {"delete", dir.path(), "jsmith", "John Smith", point});
    QVERIFY(worker.waitForFinished(60000));
    // A worker that never reached the point would exit normally, possibly having changed nothing,
    // and the check below would pass for the wrong reason. Only a crash shows that it was stopped
    // midway.
    QCOMPARE(worker.exitStatus(), QProcess::CrashExit);
    // Opening the files again takes back the unfinished transaction in both.
    verifyWhole(holdings(dir), before);
}

void EmployeeRulesTest::deleteRefusedMidwayDeletesNothing_data()
{
    QTest::addColumn<QString>("table");
    for (const char *table : {"solutions", "log", "Employees", "Features", "search"})
        QTest::newRow(table) << QString::fromLatin1(table);
}

void EmployeeRulesTest::deleteRefusedMidwayDeletesNothing()
{
    QFETCH(QString, table);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    const Holdings before = holdings(dir);
    {
        auto db = dir.open();
        // Writes to the named table are refused until this object goes out of scope. It is
        // declared after db, so it is destroyed first, while the connection it works on is still
        // open.
        RefusedWrites refused(*db, table);
        const ArchiveMoveResult result =
            EmployeeRules(*db, dir.path()).deleteEmployee(QStringLiteral("jsmith"), QStringLiteral("John Smith"));
        // The copies to the archive may already have been made when the live table refuses, so the
        // rows there have to be taken back as well. verifyWhole() checks that after the block.
        QCOMPARE(result.outcome, ArchiveMoveResult::Outcome::Failed);
        QVERIFY(result.error);
        QVERIFY(!db->inTransaction());
    }
    verifyWhole(holdings(dir), before);
}

void EmployeeRulesTest::killedMidAddLeavesNoEmployeeNorLogin_data()
{
    QTest::addColumn<QString>("point");
    for (const char *point : {"features-added", "employee-written", "access-changed"})
        QTest::newRow(point) << QString::fromLatin1(point);
}

void EmployeeRulesTest::killedMidAddLeavesNoEmployeeNorLogin()
{
    QFETCH(QString, point);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    // An empty text means that the worker was killed at the point as intended. Otherwise the text
    // tells what happened instead and becomes the failure message.
    const QString why = whyNotKilled(QStringLiteral("employee_worker"), {"add", dir.path(), "dnew", "Dana New", point});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    auto db = dir.open();
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'dnew'")), 0);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'dnew'")), 0);
    // On the server no role was left behind: he cannot sign in, and adding him again
    // finds no login in the way.
    QVERIFY(!logsIn(*db, QStringLiteral("dnew"), QStringLiteral("pw1")));
    EmployeeRules rules(*db, dir.path());
    auto employees = rules.openEmployees();
    // The same login again: anything the killed add had left behind, in a table or as a login on
    // the server, would make this a duplicate.
    const EmployeeSaveResult again = rules.add(*employees, newEmployee(QStringLiteral("Dana New"), QStringLiteral("dnew")));
    QVERIFY2(again.outcome == EmployeeSaveResult::Outcome::Saved, again.error ? again.error->what() : "refused");
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'dnew'")), 1);
    QVERIFY(logsIn(*db, QStringLiteral("dnew"), QStringLiteral("pw1")));
}

void EmployeeRulesTest::killedMidRenameKeepsTheOldLogin_data()
{
    QTest::addColumn<QString>("point");
    for (const char *point : {"employee-written", "features-moved", "keywords-moved", "access-changed"})
        QTest::newRow(point) << QString::fromLatin1(point);
}

void EmployeeRulesTest::killedMidRenameKeepsTheOldLogin()
{
    QFETCH(QString, point);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    int levelBefore = 0;
    {
        auto db = dir.open();
        // Sets a known password first, so that the sign-in at the end can prove that it survived.
        setEmployeePassword(*db, QStringLiteral("jsmith"), QStringLiteral("old-pw"));
        levelBefore = count(*db, QStringLiteral("SELECT Level FROM Employees WHERE Login = 'jsmith'"));
    }
    // If he were at level 3 already, a level that the killed change had let through could not be
    // told from the old one.
    QVERIFY(levelBefore != 3); // the worker sets 3
    const Holdings before = holdings(dir);
    const QString why = whyNotKilled(QStringLiteral("employee_worker"), {"change", dir.path(), "jsmith", "jsmith2", point});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Shows that everything is still under the old login. The counts for jsmith2 below cover the
    // other half: nothing may have been stored under the new one either.
    verifyWhole(holdings(dir), before);
    auto db = dir.open();
    QCOMPARE(count(*db, QStringLiteral("SELECT Level FROM Employees WHERE Login = 'jsmith'")), levelBefore);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login = 'jsmith2'")), 0);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'jsmith2'")), 0);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM search WHERE auth_name = 'jsmith2'")), 0);
    // The role kept its name and password along with the row.
    QVERIFY(logsIn(*db, QStringLiteral("jsmith"), QStringLiteral("old-pw")));
    QVERIFY(!logsIn(*db, QStringLiteral("jsmith2"), QStringLiteral("new-pw")));
}

void EmployeeRulesTest::saveWhileAnotherWorkstationHoldsTheDatabase_data()
{
    QTest::addColumn<bool>("adding"); // else jsmith's login and password change
    QTest::newRow("add") << true;
    QTest::newRow("rename") << false;
}

void EmployeeRulesTest::saveWhileAnotherWorkstationHoldsTheDatabase()
{
    QFETCH(bool, adding);
    TestWorkDir dir(TestWorkDir::Content::Demo);
    auto db = dir.open();
    setEmployeePassword(*db, QStringLiteral("jsmith"), QStringLiteral("old-pw"));
    const int employees = count(*db, QStringLiteral("SELECT count(*) FROM Employees"));
    EmployeeRules rules(*db, dir.path());
    // The cursor is opened, placed and read before the other workstation takes hold, so the save
    // is the only step that meets the lock.
    auto cursor = rules.openEmployees();
    EmployeeFields fields = newEmployee(QStringLiteral("Dana New"), QStringLiteral("dnew"));
    if (!adding) {
        standOn(*cursor, QStringLiteral("jsmith"));
        fields = EmployeeRules::read(*cursor);
        fields.login = QStringLiteral("jsmith2");
        fields.password = QStringLiteral("new-pw");
    }
    // Captures by reference, so both calls use the same cursor and the same fields. The second is
    // a true repeat of the first.
    auto save = [&] { return adding ? rules.add(*cursor, fields) : rules.change(*cursor, fields); };
    {
        auto other = dir.open();
        // The hold ends with the block, before the connection it belongs to is closed.
        ExclusiveHold hold(*other);
        setLockTimeout(*db, 100);
        const EmployeeSaveResult result = save();
        QCOMPARE(result.outcome, EmployeeSaveResult::Outcome::Failed);
        QVERIFY(result.error);
        QCOMPARE(result.error->number(), err::Locked);
        QVERIFY(!db->inTransaction());
        // A cursor left in edit mode, or a transaction left open, would get in the way of the
        // repeated save at the end.
        QVERIFY(!cursor->isEditing());
    }
    // Back to a longer wait for the rest of the test, where nothing is held any more.
    setLockTimeout(*db, 5000);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees")), employees);
    // Covers both data rows at once: dnew belongs to the add, jsmith2 to the rename.
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Employees WHERE Login IN ('dnew', 'jsmith2')")), 0);
    QCOMPARE(count(*db, QStringLiteral("SELECT count(*) FROM Features WHERE Login IN ('dnew', 'jsmith2')")), 0);
    QVERIFY(logsIn(*db, QStringLiteral("jsmith"), QStringLiteral("old-pw")));
    // The password is set in both cases, "pw1" for the add and "new-pw" for the rename, so it can
    // be dereferenced. The refused save must not have created this sign-in.
    QVERIFY(!logsIn(*db, fields.login, *fields.password));
    // Once the other workstation is done, the same save goes through.
    const EmployeeSaveResult again = save();
    QVERIFY2(again.outcome == EmployeeSaveResult::Outcome::Saved, again.error ? again.error->what() : "refused");
    QVERIFY(logsIn(*db, fields.login, *fields.password));
}

// Supplies main(). The class with Q_OBJECT is defined in a source file and not in a header, so its
// moc output has to be included after it.
QTEST_MAIN(EmployeeRulesTest)
#include "tst_employee_rules.moc"
