#pragma once

#include "admin/defaults_rules.h"
#include "app/shared_routines.h"

#include <QDialog>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

namespace caselore {

class Session;

// The default settings window (form ManageDefaults, caption "Defaults Setup"): the
// settings a new employee starts with, the level each setting needs, and the shared
// keyword and problem type lists. Leaving stores the settings in one transaction; the
// record rules are DefaultsRules'.
class ManageDefaults final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManageDefaults)

public:
    explicit ManageDefaults(Session &session, QWidget *parent = nullptr);
    ~ManageDefaults() override;

    static void showModal(Session &session);

    void load();
    void exitCommand();      // "E&xit": stores, then closes
    void loadSettings();     // "&More" > "&Load Settings"
    void fuzzySetup();       // "&More" > "&Fuzzy Setup"

    // Controls, for tests
    QLineEdit *levelBox(int index) const { return m_levels[index]; }
    QCheckBox *fuzzy() const { return m_fuzzy; }
    QCheckBox *searchView() const { return m_searchView; }
    QCheckBox *searchCase() const { return m_searchCase; }
    QCheckBox *pictures() const { return m_pictures; }
    QCheckBox *problemRequired() const { return m_problemRequired; }
    QCheckBox *solutionRequired() const { return m_solutionRequired; }
    QCheckBox *problemTypes() const { return m_problemTypes; }
    QCheckBox *escalation() const { return m_escalation; }
    QLineEdit *pause() const { return m_pause; }
    QComboBox *startupScreen() const { return m_startup; }
    QListWidget *keywords() const { return m_keywords; }
    QListWidget *problemTypeList() const { return m_problemTypeList; }
    QAction *exitAction() const { return m_exitAction; }
    QAction *moreAction(int index) const { return m_moreActions[index]; }

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void showSettings(const DefaultSettings &settings);
    DefaultSettings typedSettings() const;
    void fillList(SharedList list);
    void listKey(SharedList list, int key);
    QListWidget *listOf(SharedList list) const;
    // Stores the settings; false when the window is to stay open.
    bool store();

    Session &m_session;
    std::unique_ptr<DefaultsRules> m_rules; // while the database is open
    QLineEdit *m_levels[LevelBoxCount] = {};
    QCheckBox *m_fuzzy = nullptr;
    QCheckBox *m_searchView = nullptr;
    QCheckBox *m_searchCase = nullptr;
    QCheckBox *m_pictures = nullptr;
    QCheckBox *m_problemRequired = nullptr;
    QCheckBox *m_solutionRequired = nullptr;
    QCheckBox *m_problemTypes = nullptr;
    QCheckBox *m_escalation = nullptr;
    QLineEdit *m_pause = nullptr;
    QComboBox *m_startup = nullptr;
    QListWidget *m_keywords = nullptr;
    QListWidget *m_problemTypeList = nullptr;
    QAction *m_exitAction = nullptr;
    QAction *m_moreActions[2] = {};
    bool m_loaded = false;
    Hourglass m_busy;
};

} // namespace caselore
