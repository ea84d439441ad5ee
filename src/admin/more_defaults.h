#pragma once

#include "admin/defaults_rules.h"

#include <QDialog>

#include <memory>

class QAction;
class QCheckBox;
class QLineEdit;

namespace caselore {

class Session;

// The system defaults window (form MoreDefaults, caption "Manage System Defaults"):
// the start-up maintenance options of `PreLogOptions`, stored when it closes.
class MoreDefaults final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MoreDefaults)

public:
    explicit MoreDefaults(Session &session, QWidget *parent = nullptr);
    ~MoreDefaults() override;

    static void showModal(Session &session, QWidget *parent);

    void load();
    void exitCommand();

    // Controls, for tests
    QCheckBox *saveOldClient() const { return m_saveOldClient; }
    QCheckBox *runOptimization() const { return m_runOptimization; }
    QLineEdit *keepLogHistory() const { return m_keepLogHistory; }
    QLineEdit *openIncidents() const { return m_openIncidents; }
    QAction *exitAction() const { return m_exitAction; }

protected:
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showOptions(const MaintenanceOptions &options);

    Session &m_session;
    std::unique_ptr<DefaultsRules> m_rules;
    QCheckBox *m_saveOldClient = nullptr;
    QCheckBox *m_runOptimization = nullptr;
    QLineEdit *m_keepLogHistory = nullptr;
    QLineEdit *m_openIncidents = nullptr;
    QAction *m_exitAction = nullptr;
    bool m_loaded = false;
};

// Asks what to do when closing one of the default windows was refused: false (stay
// open with the typed values) unless the user chooses to close without storing.
bool closeWithoutStoring(Session &session, const QString &why);

} // namespace caselore
