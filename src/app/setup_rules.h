#pragma once

#include "data/crash_point.h"
#include "data/cursor.h"
#include "data/database.h"
#include "data/settings.h"

#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

namespace caselore {

// The settings a user may change: those whose level is at most his own.
struct AllowedSettings {
    bool Search_View = false;
    bool StartupScreen = false;
    bool Search_Case = false;
    bool Pictures = false;
    bool Pause_interval = false;
    bool Problem_Req = false;
    bool Solution_Req = false;
    bool LProb_Types = false;
    bool Escalation = false;
    bool DoFuzzy = false;
    bool clientSetup = false;
    bool employeeSetup = false;
    bool defaultSettings = false;

    static AllowedSettings forLevel(const FeatureLevels &levels, int level);
};

// Why a word typed as a new personal keyword is or is not added.
enum class NewKeyword {
    New,    // may be added
    Empty,  // nothing typed
    All,    // "ALL" in any letter case, the pick-list's own first item
    Exists, // a general keyword or one of the user's own already
};

// The record rules of the personal settings window: the user's own keywords in table
// `search` and his row of `Features`. Uses only the engine layer, so a test can drive
// every command without a window.
class SetupRules {
public:
    // `db` is the shared connection the keywords are read and written on; the
    // settings are saved on a private connection to `databaseFile`.
    SetupRules(Database &db, QString databaseFile, OpenOptions options, QString login);

    // Every column of the user's own rows of `search`, in stored order. The login
    // goes into the statement as a bound value. Throws EngineError.
    std::unique_ptr<RecordSet> openPersonalKeywords();

    // Whether `word` may be added: not empty, not "ALL", and neither a general
    // keyword nor one of the user's. Throws EngineError when it cannot be looked up.
    NewKeyword checkNewKeyword(const QString &word);
    // Adds the row (word, no related keyword, login) through the personal record set,
    // where it joins the end. Throws EngineError (3163 for a word too long).
    void addKeyword(RecordSet &personal, const QString &word);
    // Each of the user's keywords once, in the order of its first row (a keyword with
    // several related keywords has a row for each). Throws EngineError.
    static QStringList keywordList(RecordSet &personal);
    // Deletes every one of the user's rows whose keyword is `word` (as listed), so the
    // keyword leaves the list, in one transaction: all of them or none. False when there
    // is none. Throws EngineError; `personal` may then still skip rows that are there, so
    // open it again. Crash point: "keyword-row-deleted" after each row.
    bool deleteKeyword(RecordSet &personal, const QString &word, const CrashPoint &crashPoint = {});

    // The pause a text stands for: a number rounded to a whole one, from 1 (0 and below
    // count as 1) to 9999; empty when the text is not a number.
    static std::optional<int> pauseValue(const QString &text);

    // Remembers the user's `Features` row as it is stored now, so that a save can
    // tell when another workstation changed it meanwhile. Never throws: a row that
    // cannot be read is not checked later.
    void rememberStored();

    // Writes the allowed settings of `values` into the user's `Features` row in one
    // write transaction on a private connection; a row made because there was none
    // takes all of `values`.
    // Returns the error when nothing was written: the engine's own (a lock held too
    // long, a read-only or full disk, a value the field refuses), or 3197 when the row
    // changed since it was remembered; the changed row is then remembered, so that
    // the same save asked again writes over it. Never throws.
    std::optional<EngineError> saveFeatures(const Features &values, const AllowedSettings &allowed);

private:
    // The user's row of `Features` on `db`: every field, or empty without a row.
    std::optional<QVariantList> storedRow(Database &db);

    Database &m_db;
    QString m_databaseFile;
    OpenOptions m_options;
    QString m_login;
    bool m_storedKnown = false;
    std::optional<QVariantList> m_stored;
};

} // namespace caselore
