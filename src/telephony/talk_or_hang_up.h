#pragma once

#include "telephony/dialling.h"

#include <QDialog>

class QPushButton;

namespace caselore {

class Session;

// "Caselore": after dialling, the user lifts the handset and clicks Talk (the modem
// stays off-hook and the call goes on on the handset) or clicks Hang Up. Each button
// sends its command on the channel `open` hands out and closes the dialog; closing
// the dialog another way hangs up too, so the modem is never left dialling.
class TalkorHangUp final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TalkorHangUp)

public:
    TalkorHangUp(Session &session, ModemPortOpener open, QString portFile = portFilePath(), QWidget *parent = nullptr);

    void load();
    // Talk (0) or Hang-Up (1): sends the command and closes the dialog.
    void commandClick(int index);
    QPushButton *command(int index) const { return m_commands[index]; }
    // The button that closed the dialog, -1 before.
    int pressed() const { return m_pressed; }

protected:
    void reject() override;

private:
    Session &m_session;
    ModemPortOpener m_open;
    QString m_portFile;
    QPushButton *m_commands[2] = {};
    int m_pressed = -1;
};

// The incident log's dial: DialClient of the dialling rules with this dialog as its
// talk-or-hang-up step and errors reported as "Log_Menu_File_Click".
ClientDialler::Outcome DialClient(Session &session, const QString &phoneText, QWidget *parent,
                                  const ModemPortOpener &open = openSerialModemPort,
                                  const QString &portFile = portFilePath());

} // namespace caselore
