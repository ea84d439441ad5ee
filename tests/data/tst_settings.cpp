// Per-user settings and passwords, on both engines.

#include "data/cursor.h"
#include "data/database.h"
#include "data/passwords.h"
#include "data/settings.h"
#include "engine_fixture.h"
#include "test_workdir.h"
#include "version1_database.h"

#include <QtTest>

using namespace caselore;
using caselore::testing::TestWorkDir;

// Edits settings or password rows with SQL in a work directory of the test's own, then checks what
// LoadFeatures and checkEmployeePassword make of them. LoadFeatures takes a database path, a login
// and two structs it fills, so several tests put odd values into those structs first: what is left
// afterwards tells a kept value from a default or a stored one. Tests that change rows through a
// connection of their own release it before loading. The password test instead works on one open
// record set, and on the server engine it ends after its first check.
class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Rows added here are global data in Qt Test: each test runs once per row, combined with every
    // row of its own _data function.
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }

    void missingLoginTakesDefaults();
    void emptyLevelTableLeavesLevelsAtZero();
    void partialRecordKeepsPreviousValues();
    void storedRecordIsLoaded_data();
    void storedRecordIsLoaded();
    void minusOneReadsAsYes();
    void textInANumberFieldKeepsPreviousValue_data();
    void textInANumberFieldKeepsPreviousValue();
    void passwordsAreHashedAndOldValuesUpgraded();
};

// Pictures and StartupScreen start at values that are not the defaults, so 0 and "Log" afterwards
// show that a login without a record overwrites what the caller had, unlike a record with NULL
// fields.
void SettingsTest::missingLoginTakesDefaults()
{
    TestWorkDir wd;
    Features f;
    f.Pictures = 1;
    f.StartupScreen = QStringLiteral("Tree");
    FeatureLevels l;
    LoadFeatures(wd.database(), QStringLiteral("nobody"), f, l);
    QCOMPARE(f.StartupScreen, QStringLiteral("Log"));
    QCOMPARE(f.Pause_interval, 250);
    QCOMPARE(f.Pictures, 0);
    QCOMPARE(l.Category, 5);
    QCOMPARE(l.Employee, 9);
    // An empty login (the "NO LOGIN" state) has no record either.
    Features none;
    // Only the features are checked here, because l still holds the levels of the first load.
    LoadFeatures(wd.database(), QString(), none, l);
    QCOMPARE(none.StartupScreen, QStringLiteral("Log"));
}

void SettingsTest::emptyLevelTableLeavesLevelsAtZero()
{
    TestWorkDir wd;
    // The table stays and only its rows go, so the load meets an empty table, not a missing one.
    wd.open()->execute(QStringLiteral("DELETE FROM level"));
    Features f;
    FeatureLevels l;
    LoadFeatures(wd.database(), QStringLiteral("SA"), f, l);
    QCOMPARE(l.Category, 0);
    QCOMPARE(l.Employee, 0);
    QCOMPARE(l.Pictures, 0);
    QCOMPARE(f.Pause_interval, 250); // SA's own record
}

// A NULL field leaves the caller's value alone: Pictures stays 1 and Employee stays 7.
// Pause_interval is the exception, going from 999 to 250. DoFuzzy and Category still arrive from
// their rows, so one NULL does not end the loading of the others.
void SettingsTest::partialRecordKeepsPreviousValues()
{
    TestWorkDir wd;
    auto db = wd.open();
    db->execute(QStringLiteral("UPDATE Features SET Pictures = NULL, StartupScreen = NULL, Pause_interval = NULL, "
                               "DoFuzzy = 1 WHERE Login = 'SA'"));
    db->execute(QStringLiteral("UPDATE level SET Employee = NULL"));
    db.reset();
    Features f;
    f.Pictures = 1;
    f.StartupScreen = QStringLiteral("Tree");
    f.Pause_interval = 999;
    FeatureLevels l;
    l.Employee = 7;
    // The lower-case login has to find the record stored as SA.
    LoadFeatures(wd.database(), QStringLiteral("sa"), f, l);
    QCOMPARE(f.Pictures, 1);                         // unreadable: kept
    QCOMPARE(f.StartupScreen, QStringLiteral("Tree")); // unreadable: kept
    QCOMPARE(f.Pause_interval, 250);                 // set before the reads, unreadable afterwards
    QCOMPARE(f.DoFuzzy, 1);
    QCOMPARE(l.Employee, 7);
    QCOMPARE(l.Category, 5);
}

// The last two rows need case folding beyond ASCII: folding only A to Z would still leave é and É
// different. Œ and œ lie outside Latin-1 too, so a Latin-1 table would not match them.
void SettingsTest::storedRecordIsLoaded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("login");
    QTest::newRow("existing record") << "SA" << "SA";
    QTest::newRow("accented login in another case") << "josé" << "JOSÉ";
    QTest::newRow("oe in another case") << "Œdipe" << "œDIPE";
}

void SettingsTest::storedRecordIsLoaded()
{
    QFETCH(QString, stored);
    QFETCH(QString, login);
    TestWorkDir wd;
    auto db = wd.open();
    // Adds a record only where the login has none yet, so the UPDATE below has a row to change. ?1
    // appears twice but takes the single bound value.
    db->execute(QStringLiteral("INSERT INTO Features (Login) SELECT ?1 WHERE NOT EXISTS (SELECT 1 FROM Features WHERE "
                               "Login = ?1)"),
                {stored});
    // The values differ from the defaults (400 against 250, Viewer against Log), so a load that
    // misses the record cannot pass.
    db->execute(QStringLiteral("UPDATE Features SET Search_Case = 1, Pause_interval = 400, StartupScreen = "
                               "'Viewer', Escalation = 1 WHERE Login = ?"),
                {stored});
    db.reset();
    Features f;
    FeatureLevels l;
    LoadFeatures(wd.database(), login, f, l);
    QCOMPARE(f.Search_Case, 1);
    QCOMPARE(f.Pause_interval, 400);
    QCOMPARE(f.StartupScreen, QStringLiteral("Viewer"));
    QCOMPARE(f.Escalation, 1);
}

// -1 is yes in a yes/no field, as older tools write it: read as 1 like any yes.
void SettingsTest::minusOneReadsAsYes()
{
    TestWorkDir wd;
    auto db = wd.open();
    // Solution_Req is the control: its 0 must stay 0 while each -1 becomes 1.
    db->execute(QStringLiteral("UPDATE Features SET Pictures = -1, Search_View = -1, DoFuzzy = -1, Search_Case = -1, "
                               "Problem_Req = -1, Solution_Req = 0, LProb_Types = -1, Escalation = -1 WHERE Login = 'SA'"));
    db.reset();
    Features f;
    FeatureLevels l;
    LoadFeatures(wd.database(), QStringLiteral("SA"), f, l);
    for (const int yes : {f.Pictures, f.Search_View, f.DoFuzzy, f.Search_Case, f.Problem_Req, f.LProb_Types, f.Escalation})
        QCOMPARE(yes, 1);
    QCOMPARE(f.Solution_Req, 0);
}

// stored is an SQL literal with its own quotes, written to both Pictures and Pause_interval. Where
// it cannot be read as a number, the expected 1 is the test's own preset and 250 is the value
// LoadFeatures sets. '0' does convert, giving 0 and 0.
void SettingsTest::textInANumberFieldKeepsPreviousValue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("pause");
    QTest::newRow("words") << "'slow'" << 1 << 250;
    QTest::newRow("empty text") << "''" << 1 << 250;
    QTest::newRow("empty field") << "NULL" << 1 << 250;
    QTest::newRow("number as text") << "'0'" << 0 << 0;
    QTest::newRow("number") << "700" << 1 << 700; // a yes/no field reads any yes as 1
}

void SettingsTest::textInANumberFieldKeepsPreviousValue()
{
    QFETCH(QString, stored);
    QFETCH(int, pictures);
    QFETCH(int, pause);
    // An older database (version 1) held whatever SQL wrote into a number field.
    if (caselore::testing::currentEngine() != Engine::SQLite)
        QSKIP("a server number column holds numbers only, and no server database is of version 1");
    TestWorkDir wd(TestWorkDir::Content::Empty);
    caselore::testing::buildVersion1Database(wd.file(QStringLiteral("infomatn.mdb")));
    {
        OpenOptions o;
        o.presence = false;
        // The literal is pasted in, not bound, so that its SQL type reaches the field: text, NULL
        // or number. One arg() fills both %1 markers, giving for example VALUES ('anna', '0', '0',
        // 1). The Database is a temporary, closed at the end of this statement, before the load.
        Database(wd.file(QStringLiteral("infomatn.mdb")), o)
            .execute(QStringLiteral("INSERT INTO Features (Login, Pictures, Pause_interval, DoFuzzy) VALUES ('anna', %1, %1, 1)")
                         .arg(stored));
    }
    Features f;
    f.Pictures = 1;
    FeatureLevels l;
    LoadFeatures(wd.file(QStringLiteral("infomatn.mdb")), QStringLiteral("anna"), f, l);
    QCOMPARE(f.Pictures, pictures);
    QCOMPARE(f.Pause_interval, pause); // 250 is set before the reads
    QCOMPARE(f.DoFuzzy, 1);
}

void SettingsTest::passwordsAreHashedAndOldValuesUpgraded()
{
    TestWorkDir wd;
    auto db = wd.open();
    const QString stored = db->scalar(QStringLiteral("SELECT Password FROM Employees WHERE Login = 'SA'")).toString();
    if (wd.server()) {
        // The server keeps the password (its SCRAM verifier): the row holds nothing of it.
        QVERIFY(stored.isEmpty());
        return;
    }
    QVERIFY(isPasswordHash(stored));
    QVERIFY(!stored.contains(TestWorkDir::saPassword()));
    QVERIFY(passwordMatches(stored, TestWorkDir::saPassword()));
    // Shows that case counts only as long as the SA password contains a lower-case letter.
    QVERIFY(!passwordMatches(stored, TestWorkDir::saPassword().toUpper()));

    // An old database holding the password as typed.
    db->execute(QStringLiteral("UPDATE Employees SET Password = 'Old1' WHERE Login = 'SA'"));
    // checkEmployeePassword works on the record the set stands on, so a seek has to come before
    // it.
    auto employees = db->openTable(QStringLiteral("Employees"));
    employees->setIndex(QStringLiteral("Login"));
    employees->seek(QStringLiteral("="), {QStringLiteral("sa")});
    // A wrong entry must leave the row as it was; only the matching entry below replaces the typed
    // password with a hash.
    QVERIFY(!checkEmployeePassword(*employees, QStringLiteral("old1")));
    QCOMPARE(db->scalar(QStringLiteral("SELECT Password FROM Employees")).toString(), QStringLiteral("Old1"));
    QVERIFY(checkEmployeePassword(*employees, QStringLiteral("Old1")));
    const QString upgraded = db->scalar(QStringLiteral("SELECT Password FROM Employees")).toString();
    QVERIFY(isPasswordHash(upgraded));
    // The same password is now checked against the hash, which shows that the upgrade did not lock
    // the employee out.
    QVERIFY(checkEmployeePassword(*employees, QStringLiteral("Old1")));

    // An empty stored password matches only an empty entry.
    db->execute(QStringLiteral("UPDATE Employees SET Password = NULL"));
    // Seeks again because the UPDATE went past the record set, so the checks do not depend on
    // values read earlier.
    employees->seek(QStringLiteral("="), {QStringLiteral("SA")});
    QVERIFY(!checkEmployeePassword(*employees, QStringLiteral("x")));
    QVERIFY(checkEmployeePassword(*employees, QString()));
}

QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
