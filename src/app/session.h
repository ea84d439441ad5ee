#pragma once

#include "app/prompter.h"
#include "app/window_registry.h"
#include "data/cursor.h"
#include "data/database.h"
#include "data/settings.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace caselore {

// What every window shares: the database and the shared record sets, the login
// state, the settings, the window-open flags and the few hand-over values.
class Session {
public:

    Session(QString workDir, Prompter &prompter);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    QString workDir() const { return m_workDir; }
    QString databaseFile() const;
    Prompter &prompter() { return m_prompter; }
    WindowRegistry &windows() { return m_windows; }

    // Ends the program: every window closes and the database is released. Tests
    // replace the handler to observe it instead of quitting.
    void endProgram();
    bool programEnded() const { return m_ended; }
    void setEndProgramHandler(std::function<void()> handler) { m_endHandler = std::move(handler); }

    // Releases the database and the shared record sets.
    void closeDatabase();

    std::unique_ptr<Database> MainDatabase;
    std::unique_ptr<RecordSet> SolutionsDynaset;
    std::unique_ptr<Table> SolutionsTable;
    std::unique_ptr<Table> ClientsTable;
    std::unique_ptr<Table> EscalationTable;
    std::unique_ptr<RecordSet> LogSet;

    QString CurrentUserName;
    QString CurrentLogin;
    qint16 CurrentLevel = 0;
    Features CurrentFeatures;
    caselore::FeatureLevels FeatureLevels;

    qint16 ViewerOpen = 0;
    qint16 LogOpen = 0;
    qint16 TreeOpen = 0;
    qint16 EmailOpen = 0;
    qint16 CategorySetupOpen = 0;
    qint16 ReportSetupOpen = 0;
    qint16 InventoryOpen = 0;
    qint16 EmailCheckerOpen = 0;

    QString ViewerStatus;
    QDateTime EntryStartTime;
    bool ReloadClientPending = false;
    QString EscalationText;
    bool EscalationFromLog = false;
    // The client id and location of the incident an escalation is about, set with
    // EscalationFromLog.
    QString EscalationClient;
    QString EscalationCategory;
    // The problem and solution the Problem Viewer shows, while it is open (the
    // Logging System imports them).
    std::function<std::pair<QString, QString>()> ViewerTexts;
    // The problem and solution the Logic Tree shows, while it is open.
    std::function<std::pair<QString, QString>()> TreeTexts;

    bool notLoggedIn() const { return CurrentUserName == NoLogin; }
    static inline const QString NoLogin = QStringLiteral("NO LOGIN");

private:
    QString m_workDir;
    Prompter &m_prompter;
    WindowRegistry m_windows;
    std::function<void()> m_endHandler;
    bool m_ended = false;
};

} // namespace caselore
