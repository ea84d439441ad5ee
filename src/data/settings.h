#pragma once

#include <QString>

namespace caselore {

// The logged-in user's settings (one value per field of `Features`).
struct Features {
    int Search_View = 0;
    int Search_Case = 0;
    int Pictures = 0;
    int Pause_interval = 0;
    int Problem_Req = 0;
    int Solution_Req = 0;
    int DoFuzzy = 0;
    int LProb_Types = 0;
    int Escalation = 0;
    QString StartupScreen;
};

// The lowest user level allowed to change each setting (first record of `level`).
struct FeatureLevels {
    int Search_View = 0;
    int Search_Case = 0;
    int Pictures = 0;
    int Pause_interval = 0;
    int Problem_Req = 0;
    int Solution_Req = 0;
    int DoFuzzy = 0;
    int LProb_Types = 0;
    int Escalation = 0;
    int StartupScreen = 0;
    int Category = 0;
    int Employee = 0;
};

// Fills both records for a login on a private connection to the database file.
// A login without a `Features` record gets the defaults; a value that cannot be
// read for another reason keeps its previous value. Never throws.
void LoadFeatures(const QString &databaseFile, const QString &login, Features &current, FeatureLevels &levels);

} // namespace caselore
