/*
 * Decides which settings a user may change, keeps his personal keywords and stores his row of
 * `Features`. The keyword methods work on a record set that openPersonalKeywords returns and the
 * caller passes back in; listing and deleting both move its cursor, starting again from the first
 * row. Keywords are compared with each other in folded form, so letter case makes no second
 * keyword. For the settings, rememberStored keeps a copy of the stored row, and saveFeatures
 * compares that copy with the row it finds inside its own transaction before it writes.
 */
#include "setup_rules.h"

#include "data/text_fold.h"

#include <QLocale>
#include <QSet>

#include <cmath>
#include <limits>

namespace caselore {

// A setting opens when its level is at most the user's: at level 5, a feature of level 5 is
// allowed and one of level 6 is not.
AllowedSettings AllowedSettings::forLevel(const FeatureLevels &levels, int level)
{
    AllowedSettings a;
    a.Search_View = levels.Search_View <= level;
    a.StartupScreen = levels.StartupScreen <= level;
    a.Search_Case = levels.Search_Case <= level;
    a.Pictures = levels.Pictures <= level;
    a.Pause_interval = levels.Pause_interval <= level;
    a.Problem_Req = levels.Problem_Req <= level;
    a.Solution_Req = levels.Solution_Req <= level;
    a.LProb_Types = levels.LProb_Types <= level;
    a.Escalation = levels.Escalation <= level;
    a.DoFuzzy = levels.DoFuzzy <= level;
    a.clientSetup = levels.Category <= level;
    a.employeeSetup = levels.Employee <= level;
    // Depends on a fixed level instead of `levels`: 8 gives false, 9 gives true.
    a.defaultSettings = level >= 9;
    return a;
}

SetupRules::SetupRules(Database &db, QString databaseFile, OpenOptions options, QString login)
    : m_db(db), m_databaseFile(std::move(databaseFile)), m_options(options), m_login(std::move(login))
{
}

std::unique_ptr<RecordSet> SetupRules::openPersonalKeywords()
{
    return m_db.openRecordSet(QStringLiteral("SELECT * FROM search WHERE auth_name = ?"), {m_login});
}

NewKeyword SetupRules::checkNewKeyword(const QString &word)
{
    if (word.isEmpty())
        return NewKeyword::Empty;
    if (word.toUpper() == QLatin1String("ALL"))
        return NewKeyword::All;
    // Keywords are one word whatever their letter case, as the index compares them.
    const QVariant found = m_db.scalar(
        QStringLiteral("SELECT count(*) FROM search WHERE %1 AND (auth_name = ? OR auth_name = 'General')")
            .arg(sqlFoldedEquals(m_db.engine(), QStringLiteral("search"), QStringLiteral("keyword"))),
        foldedEqualsParams(word) << m_login);
    return found.toLongLong() > 0 ? NewKeyword::Exists : NewKeyword::New;
}

void SetupRules::addKeyword(RecordSet &personal, const QString &word)
{
    personal.addNew();
    try {
        personal.setField(QStringLiteral("keyword"), word);
        personal.setField(QStringLiteral("auth_name"), m_login);
        personal.update();
    } catch (const EngineError &) {
        // Ends the addition that was begun, so the record set is not left in the middle of a new
        // row when the error reaches the caller.
        personal.cancelUpdate();
        throw;
    }
}

QStringList SetupRules::keywordList(RecordSet &personal)
{
    QStringList words;
    QSet<QString> seen;
    try {
        personal.moveFirst();
    } catch (const EngineError &e) {
        // A record set without rows has no first row to move to. That means an empty list here;
        // other errors go on to the caller.
        if (e.number() == err::NoCurrentRecord)
            return words;
        throw;
    }
    for (; !personal.eof(); personal.moveNext()) {
        const QString word = personal.textOrEmpty(QStringLiteral("keyword"));
        // One keyword whatever its letter case, as the index compares them.
        if (!seen.contains(foldKey(word))) {
            seen.insert(foldKey(word));
            // The spelling met first is the one listed: rows "Printer", "printer", "Paper" give
            // "Printer", "Paper".
            words << word;
        }
    }
    return words;
}

bool SetupRules::deleteKeyword(RecordSet &personal, const QString &word, const CrashPoint &crashPoint)
{
    try {
        personal.moveFirst();
    } catch (const EngineError &e) {
        if (e.number() == err::NoCurrentRecord)
            return false;
        throw;
    }
    // A keyword with several related keywords has a row for each: a keyword left with
    // some of them would come back in the list with only part of its related words.
    Transaction transaction(m_db);
    bool deleted = false;
    for (; !personal.eof(); personal.moveNext()) {
        // Both sides are folded, so deleting "Printer" also takes a row spelled "printer", which
        // keywordList had merged into it.
        if (foldKey(personal.textOrEmpty(QStringLiteral("keyword"))) == foldKey(word)) {
            personal.deleteCurrent();
            reach(crashPoint, "keyword-row-deleted");
            deleted = true;
        }
    }
    // An error thrown in the loop passes this line by, so a partial deletion is not committed.
    transaction.commit();
    return deleted;
}

std::optional<int> SetupRules::pauseValue(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    // An infinite value would pass the clamp as 9999 and a NaN has no int value, so both count as
    // no number.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // The viewer searches only after a pause of 1 ms or more, and the field holds four
    // digits: 0 counts as 1 as before, and so does anything below it; a longer pause is
    // the longest the field holds. Rounded half to even.
    constexpr double shortest = 1;
    constexpr double longest = 9999;
    // Clamped while still a double, because converting an out-of-range double to int is undefined.
    // 2.5 gives 2, 3.5 gives 4, 0.4 gives 0 and then 1, 12000 gives 9999.
    return static_cast<int>(std::clamp(std::nearbyint(value), shortest, longest));
}

std::optional<QVariantList> SetupRules::storedRow(Database &db)
{
    auto features = db.openTable(QStringLiteral("Features"));
    features->setIndex(QStringLiteral("Login"));
    features->seek(QStringLiteral("="), {m_login});
    if (features->noMatch())
        return std::nullopt;
    QVariantList row;
    for (const QString &name : features->fieldNames())
        row << features->field(name);
    return row;
}

void SetupRules::rememberStored()
{
    try {
        // An empty m_stored with m_storedKnown set means "there was no row", so a row created
        // elsewhere since then counts as a change too.
        m_stored = storedRow(m_db);
        m_storedKnown = true;
    } catch (const EngineError &) {
        m_storedKnown = false;
    }
}

std::optional<EngineError> SetupRules::saveFeatures(const Features &values, const AllowedSettings &allowed)
{
    try {
        Database db(m_databaseFile, m_options);
        Transaction transaction(db);
        if (m_storedKnown) {
            // Read inside the transaction that also writes, so the comparison and the update
            // belong to one unit of work.
            std::optional<QVariantList> now = storedRow(db);
            if (now != m_stored) {
                m_stored = std::move(now);
                return EngineError(err::DataChanged, QStringLiteral("Features"));
            }
        }
        auto features = db.openTable(QStringLiteral("Features"));
        features->setIndex(QStringLiteral("Login"));
        features->seek(QStringLiteral("="), {m_login});
        // A new row takes every value the user runs with, so that the settings he may
        // not change start as they were (the start-up window above all).
        const bool adding = features->noMatch();
        if (adding) {
            features->addNew();
            features->setField(QStringLiteral("Login"), m_login);
        } else {
            features->edit();
        }
        // On an existing row a field the user may not change is left as stored; on a new row
        // `adding` lets every value through.
        auto put = [&](bool mayWrite, const char *field, const QVariant &value) {
            if (mayWrite || adding)
                features->setField(QString::fromLatin1(field), value);
        };
        put(allowed.Pictures, "Pictures", values.Pictures);
        put(allowed.Search_View, "Search_View", values.Search_View);
        put(allowed.DoFuzzy, "DoFuzzy", values.DoFuzzy);
        put(allowed.Search_Case, "Search_Case", values.Search_Case);
        put(allowed.Pause_interval, "Pause_interval", values.Pause_interval);
        put(allowed.Problem_Req, "Problem_Req", values.Problem_Req);
        put(allowed.Solution_Req, "Solution_Req", values.Solution_Req);
        put(allowed.LProb_Types, "LProb_Types", values.LProb_Types);
        put(allowed.Escalation, "Escalation", values.Escalation);
        put(allowed.StartupScreen, "StartupScreen", values.StartupScreen);
        features->update();
        transaction.commit();
    } catch (const EngineError &e) {
        return e;
    }
    // The row just written becomes the one to compare with; otherwise the next save would take the
    // user's own change for somebody else's.
    rememberStored();
    return std::nullopt;
}

} // namespace caselore
