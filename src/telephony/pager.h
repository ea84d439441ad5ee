#pragma once

#include "data/cursor.h"
#include "telephony/pager_rules.h"
#include "telephony/port_file.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace caselore {

class Session;
class SpinButton;

// "Automatic Pager": marks the employee on call and pages him through the modem with
// a numeric message; the only place where the port file's settings are edited. The
// record rules are OnCallRules', the dialling PageDialler's.
class Pager final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Pager)

public:
    Pager(Session &session, ModemPortOpener open = openSerialModemPort, QString portFile = portFilePath(),
          QWidget *parent = nullptr);
    ~Pager() override;

    // Loads the window and shows it modally over the active window; returns when it
    // has closed.
    static void showModal(Session &session);

    void load();
    void onCallClick();   // the check box changed state
    void spin(bool up);   // up: next employee in name order, down: previous
    void dialClick();     // "&Dial"
    void hangUpClick();   // "&Hang-Up"
    void SavePortSettings();

    // Controls, for tests
    QLineEdit *employeeName() const { return m_employeeName; }
    QCheckBox *onCall() const { return m_onCall; }
    SpinButton *spinButton() const { return m_spin; }
    QLineEdit *phoneNumber() const { return m_phoneNumber; }
    QLineEdit *areaCode() const { return m_areaCode; }
    QLineEdit *prefix() const { return m_prefix; }
    QLineEdit *pauseInterval() const { return m_pause; }
    QLineEdit *phoneMessage() const { return m_message; }
    QComboBox *comSetting() const { return m_comSetting; }
    QComboBox *dialMethod() const { return m_dialMethod; }
    QLineEdit *commandInterval() const { return m_interval; }
    QPushButton *dialButton() const { return m_dial; }
    QPushButton *hangUpButton() const { return m_hangUp; }
    QPushButton *exitButton() const { return m_exit; }

private:
    void buildWindow();
    void ShowEmployee();
    PortSettings shownPortSettings() const;
    void showPortSettings(const PortSettings &settings);

    Session &m_session;
    ModemPortOpener m_open;
    QString m_portFile;
    std::unique_ptr<Table> m_employees;
    int m_loading = 0; // 1 while the window is filled: nothing is written then

    QLineEdit *m_employeeName = nullptr;
    QCheckBox *m_onCall = nullptr;
    SpinButton *m_spin = nullptr;
    QLineEdit *m_phoneNumber = nullptr;
    QLineEdit *m_areaCode = nullptr;
    QLineEdit *m_prefix = nullptr;
    QLineEdit *m_pause = nullptr;
    QLineEdit *m_message = nullptr;
    QComboBox *m_comSetting = nullptr;
    QComboBox *m_dialMethod = nullptr;
    QLineEdit *m_interval = nullptr;
    QPushButton *m_dial = nullptr;
    QPushButton *m_hangUp = nullptr;
    QPushButton *m_exit = nullptr;
};

// Registers the pager with the session's window registry.
void registerTelephonyWindows(Session &session);

} // namespace caselore
