#pragma once

#include "app/setup_rules.h"
#include "app/shared_routines.h"
#include "widgets/panel3d.h"

#include <QDialog>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace caselore {

class Session;

// The personal settings window (caption "Setup"): the user's own settings, his
// personal keywords and the administrative windows his level opens. The settings
// change in memory at once and are written by "E&xit"; the record rules are
// SetupRules'.
class Setup final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Setup)

public:
    explicit Setup(Session &session, QWidget *parent = nullptr);
    ~Setup() override;

    // Loads the window and shows it modally over the active window; returns when it
    // has closed.
    static void showModal(Session &session);

    void load();
    void exitCommand(); // "E&xit": saves, then closes
    void adminCommand(int index); // the three "&Administrative" items

    // Controls, for tests
    QCheckBox *escalation() const { return m_escalation; }
    QComboBox *startupScreen() const { return m_startup; }
    QCheckBox *problemTypes() const { return m_problemTypes; }
    QCheckBox *fuzzy() const { return m_fuzzy; }
    QCheckBox *solutionRequired() const { return m_solutionRequired; }
    QCheckBox *problemRequired() const { return m_problemRequired; }
    QLineEdit *pause() const { return m_pause; }
    QCheckBox *pictures() const { return m_pictures; }
    QCheckBox *caseOff() const { return m_caseOff; }
    QCheckBox *beginning() const { return m_beginning; }
    QListWidget *listbox() const { return m_list; }
    Panel3D *borders(int index) const { return m_borders.at(index); }
    QAction *exitAction() const { return m_exitAction; }
    QAction *adminAction(int index) const { return m_adminActions[index]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void insertKeyword();
    void deleteKeyword();
    QString startupText() const;
    void keywordFailed(const EngineError &error);

    Session &m_session;
    std::unique_ptr<SetupRules> m_rules; // while the database is open
    std::unique_ptr<RecordSet> m_keywords;
    AllowedSettings m_allowed;

    QCheckBox *m_escalation = nullptr;
    QComboBox *m_startup = nullptr;
    QCheckBox *m_problemTypes = nullptr;
    QCheckBox *m_fuzzy = nullptr;
    QCheckBox *m_solutionRequired = nullptr;
    QCheckBox *m_problemRequired = nullptr;
    QLineEdit *m_pause = nullptr;
    QCheckBox *m_pictures = nullptr;
    QCheckBox *m_caseOff = nullptr;
    QCheckBox *m_beginning = nullptr;
    QListWidget *m_list = nullptr;
    PanelArray m_borders{7};
    QAction *m_exitAction = nullptr;
    QAction *m_adminActions[3] = {};
    Hourglass m_busy;
};

// Registers the personal settings window with the session's window registry.
void registerSetupWindow(Session &session);

} // namespace caselore
