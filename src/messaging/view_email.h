#pragma once

#include "messaging/mail_dialog.h"
#include "messaging/mail_rules.h"

class QAction;
class QLabel;
class QMenuBar;

namespace caselore {

class MemoField;
class Panel3D;
class Session;

// The viewing window (caption "Email"): one message with its kind, client, location,
// subject, body, sender, date and time; replies to the sender and prints.
class ViewEmail final : public MailDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ViewEmail)

public:
    ViewEmail(Session &session, MailMessage message, QWidget *parent = nullptr);
    ~ViewEmail() override;

    void load();
    void Reply(); // "&Reply"
    void Send(); // "&Send" in reply mode
    void Print(); // "&Print"

    bool replying() const { return m_replying; }
    MemoField *messageBox() const { return m_message; }
    QAction *sendAction() const { return m_send; }
    QAction *printAction() const { return m_print; }
    QAction *replyAction() const { return m_reply; }
    QAction *exitAction() const { return m_exit; }
    QString kindText() const;

private:
    void setReplying(bool replying);

    MailMessage m_mail;
    QString m_answeredBody; // the body being answered, while replying
    bool m_replying = false;
    QLabel *m_kind = nullptr;
    Panel3D *m_client = nullptr;
    Panel3D *m_category = nullptr;
    Panel3D *m_subject = nullptr;
    MemoField *m_message = nullptr;
    Panel3D *m_from = nullptr;
    Panel3D *m_date = nullptr;
    Panel3D *m_time = nullptr;
    QAction *m_send = nullptr;
    QAction *m_print = nullptr;
    QAction *m_exit = nullptr;
    QAction *m_reply = nullptr;
};

} // namespace caselore
