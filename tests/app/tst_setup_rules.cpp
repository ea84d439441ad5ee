// The record rules of the personal settings, without a window: the user's keywords,
// the pause a typed text stands for, and saving his settings row against locks and
// another workstation's changes.

#include "app/setup_rules.h"
#include "engine_fixture.h"
#include "test_workdir.h"

#include <QtTest>

using namespace caselore;
using namespace caselore::testing;

namespace {

// A fresh working directory with one open connection and the rules built on it. The login goes to
// the rules only; the keyword rows are the same for each test: one general, two of jsmith's and
// one of another user's. No Features row is made, so a test that needs one inserts it.
struct RulesFixture {
    explicit RulesFixture(const QString &login = QStringLiteral("jsmith"))
    {
        db = dir.open();
        db->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                   "('printer', 'laser', 'GENERAL'), ('toner', NULL, 'jsmith'), "
                                   "('Café', NULL, 'jsmith'), ('modem', 'dial', 'other')"));
        rules = std::make_unique<SetupRules>(*db, dir.database(), quick(), login);
    }
    // Shortens the wait for a locked database to 200 milliseconds, so a save that must fail
    // against a lock does so quickly.
    OpenOptions quick() const
    {
        OpenOptions options = dir.options();
        options.busyTimeoutMs = 200;
        return options;
    }
    // The login is bound as a value, the column name is pasted in. When the user has no row the
    // result is an invalid QVariant, which saveCreatesTheMissingRow relies on.
    QVariant stored(const QString &field, const QString &login = QStringLiteral("jsmith"))
    {
        return db->scalar(QStringLiteral("SELECT %1 FROM Features WHERE Login = ?").arg(field), {login});
    }
    // Reads jsmith's rows whatever login the rules were given, so a test under another login can
    // check that his rows were left alone.
    QStringList personalRows()
    {
        QStringList rows;
        for (const auto &row : db->query(QStringLiteral("SELECT keyword, coalesce(RelatedKeyWord, '-') FROM search "
                                                        "WHERE auth_name = 'jsmith' ORDER BY rowid")))
            rows << row[0].toString() + QLatin1Char('/') + row[1].toString();
        return rows;
    }

    TestWorkDir dir;
    // The order of these members matters: the last is destroyed first, so the rules go before the
    // connection they use, and the connection before its directory.
    std::unique_ptr<Database> db;
    std::unique_ptr<SetupRules> rules;
};

// The values are picked to differ from the rows the tests store, such as a pause of 400 against
// 250 and "Tree" against "Log", so each written field can be told from an untouched one.
Features someValues()
{
    Features f;
    f.Pictures = 1;
    f.Search_View = 1;
    f.DoFuzzy = 0;
    f.Search_Case = 1;
    f.Pause_interval = 400;
    f.Problem_Req = 1;
    f.Solution_Req = 0;
    f.LProb_Types = 1;
    f.Escalation = 1;
    f.StartupScreen = QStringLiteral("Tree");
    return f;
}

// The error text of a save, empty when it saved.
QString failure(const std::optional<EngineError> &error)
{
    // Comparing this text with an empty string makes a failed test print the error's number and
    // message, where a bare check would only say that there was one.
    return error ? QString::number(error->number()) + QLatin1Char(' ') + error->message() : QString();
}

// Permits every setting, for the tests in which levels play no part.
AllowedSettings everything()
{
    return AllowedSettings::forLevel(FeatureLevels{}, 9);
}

} // namespace

// The tests read the database directly to see what the rules did, and a second connection stands
// for another workstation. Saving follows a fixed sequence: rememberStored() notes the row as it
// stands, and saveFeatures() compares against that note before it writes.
class SetupRulesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { caselore::testing::addEngineRows(); }
    void init() { CASELORE_USE_ROW_ENGINE(); }
    void levelsGateTheSettings_data();
    void levelsGateTheSettings();
    void defaultSettingsNeedLevelNine();
    void pauseValue_data();
    void pauseValue();
    void newKeyword_data();
    void newKeyword();
    void addedKeywordJoinsTheSet();
    void keywordsListedOnceAndDeletedWithAllTheirRows();
    void killedMidKeywordDeleteKeepsAllItsRows_data();
    void killedMidKeywordDeleteKeepsAllItsRows();
    void loginIsABoundValue();
    void saveCreatesTheMissingRow();
    void saveWritesOnlyAllowedSettings();
    void saveRefusedWhileAnotherConnectionWrites();
    void saveRefusedWhenTheRowChangedMeanwhile();
    void saveRefusedForAValueTheFieldCannotHold();
};

namespace {

// Each setting a user may change, with the level record's field that gates it.
struct GatedSetting {
    const char *name;
    // Pointers to members let one test body go through all settings, reading the level and the
    // matching permission by the same entry.
    int FeatureLevels::*level;
    bool AllowedSettings::*allowed;
};

// A new gated setting needs a line here to be covered. The last two entries pair fields whose
// names differ: Category opens the client setup and Employee the employee setup.
const GatedSetting GatedSettings[] = {
    {"Search_View", &FeatureLevels::Search_View, &AllowedSettings::Search_View},
    {"StartupScreen", &FeatureLevels::StartupScreen, &AllowedSettings::StartupScreen},
    {"Search_Case", &FeatureLevels::Search_Case, &AllowedSettings::Search_Case},
    {"Pictures", &FeatureLevels::Pictures, &AllowedSettings::Pictures},
    {"Pause_interval", &FeatureLevels::Pause_interval, &AllowedSettings::Pause_interval},
    {"Problem_Req", &FeatureLevels::Problem_Req, &AllowedSettings::Problem_Req},
    {"Solution_Req", &FeatureLevels::Solution_Req, &AllowedSettings::Solution_Req},
    {"LProb_Types", &FeatureLevels::LProb_Types, &AllowedSettings::LProb_Types},
    {"Escalation", &FeatureLevels::Escalation, &AllowedSettings::Escalation},
    {"DoFuzzy", &FeatureLevels::DoFuzzy, &AllowedSettings::DoFuzzy},
    {"client setup", &FeatureLevels::Category, &AllowedSettings::clientSetup},
    {"employee setup", &FeatureLevels::Employee, &AllowedSettings::employeeSetup},
};

} // namespace

void SetupRulesTest::levelsGateTheSettings_data()
{
    QTest::addColumn<int>("setting"); // index into GatedSettings
    for (int i = 0; i < int(std::size(GatedSettings)); ++i)
        QTest::newRow(GatedSettings[i].name) << i;
}

// Checks two things at once: that a level closes its own setting, and that it closes no other,
// which would reveal two fields mixed up.
void SetupRulesTest::levelsGateTheSettings()
{
    QFETCH(int, setting);
    const GatedSetting &gated = GatedSettings[setting];
    // Only this setting's level is raised: it alone closes to a user below it.
    FeatureLevels levels;
    // The raised level is 5 while the others stay at 0, so level 4 lies just below the limit and
    // level 5 exactly on it.
    levels.*gated.level = 5;
    const AllowedSettings four = AllowedSettings::forLevel(levels, 4);
    const AllowedSettings five = AllowedSettings::forLevel(levels, 5);
    for (const GatedSetting &other : GatedSettings) {
        // Addresses are compared, so gated must stay a reference into the table; a copy would
        // never equal any entry.
        const bool same = &other == &gated;
        // At level 4 the raised setting must be closed and each other one open.
        QVERIFY2(four.*other.allowed == !same, other.name);
        QVERIFY2(five.*other.allowed, other.name);
    }
    // The default settings do not follow the level record and remain closed at both levels.
    QVERIFY(!four.defaultSettings && !five.defaultSettings);
}

void SetupRulesTest::defaultSettingsNeedLevelNine()
{
    // With every level 0 all settings are open; the default settings still need 9.
    const AllowedSettings zero = AllowedSettings::forLevel(FeatureLevels{}, 0);
    QVERIFY(zero.Pictures && zero.StartupScreen && zero.clientSetup && zero.employeeSetup);
    QVERIFY(!zero.defaultSettings);
    // Levels 8 and 9 mark the two sides of the fixed limit.
    QVERIFY(!AllowedSettings::forLevel(FeatureLevels{}, 8).defaultSettings);
    QVERIFY(AllowedSettings::forLevel(FeatureLevels{}, 9).defaultSettings);
}

void SetupRulesTest::pauseValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: not a number
    QTest::newRow("zero counts as one") << "0" << 1;
    QTest::newRow("zero with decimals") << "0.0" << 1;
    QTest::newRow("plain") << "300" << 300;
    QTest::newRow("blanks round it") << " 300 " << 300;
    // A half goes to the even neighbour, so 2.5 gives 2 and not 3.
    QTest::newRow("rounded half to even") << "2.5" << 2;
    QTest::newRow("rounded up") << "3.6" << 4;
    // Rounding comes to 0 here, which is then raised to the smallest pause of 1.
    QTest::newRow("below one counts as one") << "0.4" << 1;
    QTest::newRow("negative counts as one") << "-5" << 1;
    QTest::newRow("longer than the field holds") << "99999" << 9999;
    QTest::newRow("longest the field holds") << "9999" << 9999;
    QTest::newRow("letters") << "abc" << -1;
    // The text must be a number as a whole; leading digits are not picked out of it.
    QTest::newRow("digits then letters") << "12abc" << -1;
    QTest::newRow("empty") << "" << -1;
}

void SetupRulesTest::pauseValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const std::optional<int> got = SetupRules::pauseValue(text);
    // The marker -1 cannot clash with a real result, since even "-5" gives 1.
    if (value == -1)
        QVERIFY(!got);
    else {
        QVERIFY(got);
        QCOMPARE(*got, value);
    }
}

void SetupRulesTest::newKeyword_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("verdict");
    QTest::newRow("empty") << "" << int(NewKeyword::Empty);
    QTest::newRow("all") << "all" << int(NewKeyword::All);
    QTest::newRow("ALL") << "ALL" << int(NewKeyword::All);
    QTest::newRow("general, other case") << "Printer" << int(NewKeyword::Exists);
    QTest::newRow("own") << "toner" << int(NewKeyword::Exists);
    // Ignoring case has to reach beyond the plain alphabet: the capital É must match the é of the
    // stored "Café".
    QTest::newRow("own, accented capitals") << "CAFÉ" << int(NewKeyword::Exists);
    // Only general keywords and the user's own count as existing, so a word held by someone else
    // is still new to him.
    QTest::newRow("another user's") << "modem" << int(NewKeyword::New);
    QTest::newRow("new") << "scanner" << int(NewKeyword::New);
    // An apostrophe would end a text inside a pasted statement, so this word also checks that it
    // is passed as a value.
    QTest::newRow("apostrophe") << "it's" << int(NewKeyword::New);
}

void SetupRulesTest::newKeyword()
{
    QFETCH(QString, word);
    QFETCH(int, verdict);
    RulesFixture t;
    QCOMPARE(int(t.rules->checkNewKeyword(word)), verdict);
}

void SetupRulesTest::addedKeywordJoinsTheSet()
{
    RulesFixture t;
    auto personal = t.rules->openPersonalKeywords();
    // The set holds only his own "toner" and "Café", without the general or the other user's word.
    QCOMPARE(personal->recordCount(), 2);
    t.rules->addKeyword(*personal, QStringLiteral("scanner"));
    QCOMPARE(t.personalRows(), QStringList({"toner/-", "Café/-", "scanner/-"}));
    // The new record is found in the set that was already open, so a caller need not open it again
    // after adding.
    personal->moveLast();
    QCOMPARE(personal->text(QStringLiteral("keyword")), QStringLiteral("scanner"));
    QCOMPARE(t.rules->checkNewKeyword(QStringLiteral("SCANNER")), NewKeyword::Exists);

    // A word longer than the field is refused and leaves the set usable.
    QCOMPARE(errorOf([&] { t.rules->addKeyword(*personal, QString(51, QLatin1Char('x'))); }), 3163);
    t.rules->addKeyword(*personal, QStringLiteral("fax"));
    // The rows are toner, Café, scanner and fax; the refused word in between has left nothing
    // behind.
    QCOMPARE(t.personalRows().size(), 4);
}

void SetupRulesTest::keywordsListedOnceAndDeletedWithAllTheirRows()
{
    RulesFixture t;
    // He now has three rows for the word in two spellings, and the other user has one, which must
    // survive.
    t.db->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                 "('toner', 'second', 'jsmith'), ('TONER', 'fourth', 'jsmith'), "
                                 "('toner', 'third', 'other')"));
    auto personal = t.rules->openPersonalKeywords();
    // One line per keyword, whatever its letter case, however many related keywords it has.
    QCOMPARE(SetupRules::keywordList(*personal), QStringList({"toner", "Café"}));
    // One call takes all three rows, the one spelled "TONER" included, and reports true because
    // something was deleted.
    QVERIFY(t.rules->deleteKeyword(*personal, QStringLiteral("toner")));
    QCOMPARE(t.personalRows(), QStringList({"Café/-"}));
    QCOMPARE(SetupRules::keywordList(*personal), QStringList({"Café"}));
    // Another user's row of the same word stays; a word not listed deletes nothing.
    QVERIFY(!t.rules->deleteKeyword(*personal, QStringLiteral("toner")));
    // Case is ignored but accents are not: "cafe" does not reach "Café".
    QVERIFY(!t.rules->deleteKeyword(*personal, QStringLiteral("cafe")));
    // The two rows left are the "modem" from the fixture and the "toner" added above.
    QCOMPARE(t.db->scalar(QStringLiteral("SELECT count(*) FROM search WHERE auth_name = 'other'")).toInt(), 2);
}

void SetupRulesTest::killedMidKeywordDeleteKeepsAllItsRows_data()
{
    QTest::addColumn<QString>("point");
    QTest::newRow("after the first row") << QStringLiteral("keyword-row-deleted@1");
    QTest::newRow("after the second row") << QStringLiteral("keyword-row-deleted@2");
    // Even with all three rows deleted the work is not final until it is committed, so a kill at
    // this point must bring them all back.
    QTest::newRow("after the last row") << QStringLiteral("keyword-row-deleted@3");
}

void SetupRulesTest::killedMidKeywordDeleteKeepsAllItsRows()
{
    QFETCH(QString, point);
    RulesFixture t;
    t.db->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                 "('toner', 'second', 'jsmith'), ('TONER', 'fourth', 'jsmith')"));
    const QStringList before = t.personalRows();
    // Makes sure there are three rows to delete, one for each of the points at which the worker is
    // stopped.
    QCOMPARE(before.filter(QStringLiteral("toner"), Qt::CaseInsensitive).size(), 3);
    // The delete runs in a separate process that is killed at the given point, since a kill cannot
    // be tried in the test's own process. An empty answer means it was killed as planned;
    // otherwise the text gives the reason.
    const QString why = whyNotKilled(QStringLiteral("app_worker"), {"delete-keyword", t.dir.path(), "jsmith", "toner", point});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // The keyword keeps every one of its related keywords; the next delete takes them all.
    QCOMPARE(t.personalRows(), before);
    auto personal = t.rules->openPersonalKeywords();
    QVERIFY(t.rules->deleteKeyword(*personal, QStringLiteral("toner")));
    QCOMPARE(t.personalRows(), QStringList({"Café/-"}));
}

void SetupRulesTest::loginIsABoundValue()
{
    // A login that would change a statement built by pasting it in finds only its own rows.
    const QString login = QStringLiteral("x' OR '1'='1");
    RulesFixture t(login);
    // The row is inserted with the login bound as well, so the odd characters are stored exactly
    // as they are.
    t.db->execute(QStringLiteral("INSERT INTO search (keyword, auth_name) VALUES ('mine', ?)"), {login});
    auto personal = t.rules->openPersonalKeywords();
    QCOMPARE(personal->recordCount(), 1);
    QCOMPARE(personal->text(QStringLiteral("keyword")), QStringLiteral("mine"));
    // "toner" belongs to jsmith. If the login were read as part of the condition, every row would
    // match and the word would count as existing.
    QCOMPARE(t.rules->checkNewKeyword(QStringLiteral("toner")), NewKeyword::New);
    QVERIFY(!t.rules->deleteKeyword(*personal, QStringLiteral("toner")));
    // The delete above must not have touched jsmith's "toner" and "Café".
    QCOMPARE(t.personalRows().size(), 2);
}

void SetupRulesTest::saveCreatesTheMissingRow()
{
    RulesFixture t(QStringLiteral("newuser"));
    // Remembering works without a row too: what is noted then is that there was none.
    t.rules->rememberStored();
    QVERIFY(!t.stored(QStringLiteral("Login"), QStringLiteral("newuser")).isValid());
    // Settings the user may not change go into a new row with the values he runs with.
    FeatureLevels levels;
    // The user has level 0, so both settings are closed to him, yet the new row must still receive
    // them: Pictures 1 and "Tree".
    levels.StartupScreen = 3;
    levels.Pictures = 3;
    Features values = someValues();
    QCOMPARE(failure(t.rules->saveFeatures(values, AllowedSettings::forLevel(levels, 0))), QString());
    const auto rows = t.db->query(QStringLiteral("SELECT Login, Pictures, Pause_interval, StartupScreen, Escalation "
                                                 "FROM Features WHERE Login = 'newuser'"));
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows[0][0].toString(), QStringLiteral("newuser"));
    QCOMPARE(rows[0][1].toInt(), 1);
    QCOMPARE(rows[0][2].toInt(), 400);
    QCOMPARE(rows[0][3].toString(), QStringLiteral("Tree"));
    QCOMPARE(rows[0][4].toInt(), 1);
    // Saved once more, the row is edited, not doubled.
    values.Pause_interval = 500;
    // No rememberStored() comes in between, so the first save must itself have noted the row it
    // created; otherwise this one would be refused as a change.
    QCOMPARE(failure(t.rules->saveFeatures(values, everything())), QString());
    QCOMPARE(t.db->scalar(QStringLiteral("SELECT count(*) FROM Features WHERE Login = 'newuser'")).toInt(), 1);
    QCOMPARE(t.stored(QStringLiteral("Pause_interval"), QStringLiteral("newuser")).toInt(), 500);
}

void SetupRulesTest::saveWritesOnlyAllowedSettings()
{
    RulesFixture t;
    // Each value differs from the one to be saved, so a column left alone and a column written can
    // both be recognised.
    t.db->execute(QStringLiteral("INSERT INTO Features (Login, Pictures, Pause_interval, StartupScreen, DoFuzzy) "
                                 "VALUES ('jsmith', 0, 250, 'Log', 1)"));
    t.rules->rememberStored();
    FeatureLevels levels;
    // Level 6 against a user of level 5 closes just these two settings; the others stay at 0 and
    // are open.
    levels.Pictures = 6;
    levels.StartupScreen = 6;
    QCOMPARE(failure(t.rules->saveFeatures(someValues(), AllowedSettings::forLevel(levels, 5))), QString());
    QCOMPARE(t.stored(QStringLiteral("Pictures")).toInt(), 0);
    QCOMPARE(t.stored(QStringLiteral("StartupScreen")).toString(), QStringLiteral("Log"));
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), 400);
    // Going from 1 to 0 shows that an allowed setting is written when it is switched off as well.
    QCOMPARE(t.stored(QStringLiteral("DoFuzzy")).toInt(), 0);
    QCOMPARE(t.stored(QStringLiteral("Escalation")).toInt(), 1);
}

void SetupRulesTest::saveRefusedWhileAnotherConnectionWrites()
{
    RulesFixture t;
    t.db->execute(QStringLiteral("INSERT INTO Features (Login, Pause_interval) VALUES ('jsmith', 250)"));
    t.rules->rememberStored();
    auto other = t.dir.open();
    // The open transaction holds the database for writing, although it changes a different table
    // from the one being saved.
    other->begin();
    other->execute(QStringLiteral("UPDATE Clients SET Picture = NULL"));
    const std::optional<EngineError> failed = t.rules->saveFeatures(someValues(), everything());
    QVERIFY(failed);
    // The exact number is left open, but it must not be the one for a changed row, since waiting
    // helps here and nothing in the row differs.
    QVERIFY2(failed->number() != 0 && failed->number() != err::DataChanged, qPrintable(failed->message()));
    other->rollback();
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), 250);
    // Once the other workstation is done the same save goes through.
    QCOMPARE(failure(t.rules->saveFeatures(someValues(), everything())), QString());
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), 400);
}

void SetupRulesTest::saveRefusedWhenTheRowChangedMeanwhile()
{
    RulesFixture t;
    t.db->execute(QStringLiteral("INSERT INTO Features (Login, Pause_interval, StartupScreen) "
                                 "VALUES ('jsmith', 250, 'Log')"));
    t.rules->rememberStored();
    // The change is made after rememberStored() and over a connection of its own that lasts for
    // this statement only, so no lock is left to disturb the save.
    t.dir.open()->execute(QStringLiteral("UPDATE Features SET StartupScreen = 'Viewer' WHERE Login = 'jsmith'"));
    const std::optional<EngineError> failed = t.rules->saveFeatures(someValues(), everything());
    QVERIFY(failed);
    QCOMPARE(failed->number(), err::DataChanged);
    QCOMPARE(t.stored(QStringLiteral("StartupScreen")).toString(), QStringLiteral("Viewer"));
    // The refusal covers the whole row: the pause was not changed by anyone, and still it is not
    // written.
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), 250);
    // Asked again, knowing of the change, the save writes the user's values.
    QCOMPARE(failure(t.rules->saveFeatures(someValues(), everything())), QString());
    QCOMPARE(t.stored(QStringLiteral("StartupScreen")).toString(), QStringLiteral("Tree"));

    // A row another workstation made meanwhile counts as a change as well.
    RulesFixture fresh(QStringLiteral("late"));
    // There is no row yet, and this is noted; the row inserted next then differs from the note.
    fresh.rules->rememberStored();
    fresh.dir.open()->execute(QStringLiteral("INSERT INTO Features (Login, StartupScreen) VALUES ('late', 'Email')"));
    QCOMPARE(fresh.rules->saveFeatures(someValues(), everything())->number(), err::DataChanged);
    // The other workstation's row stays as it was and is neither overwritten nor doubled by a new
    // one.
    QCOMPARE(fresh.stored(QStringLiteral("StartupScreen"), QStringLiteral("late")).toString(), QStringLiteral("Email"));
}

void SetupRulesTest::saveRefusedForAValueTheFieldCannotHold()
{
    RulesFixture t;
    t.db->execute(QStringLiteral("INSERT INTO Features (Login, Pause_interval, Pictures) VALUES ('jsmith', 250, 0)"));
    t.rules->rememberStored();
    Features values = someValues();
    // The value goes past pauseValue(), which would have limited a typed text to 9999, so the
    // refusal comes from writing the field.
    values.Pause_interval = 100000;
    const std::optional<EngineError> failed = t.rules->saveFeatures(values, everything());
    QVERIFY(failed);
    // A caller can thus tell a value that does not fit from a row that someone else changed.
    QVERIFY(failed->number() != err::DataChanged);
    // One write: the settings before the refused one are not written either.
    QCOMPARE(t.stored(QStringLiteral("Pictures")).toInt(), 0);
    QCOMPARE(t.stored(QStringLiteral("Pause_interval")).toInt(), 250);
}

QTEST_MAIN(SetupRulesTest)
#include "tst_setup_rules.moc"
