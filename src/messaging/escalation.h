#pragma once

#include "messaging/mail_dialog.h"

class QAction;
class QLineEdit;
class QListWidget;

namespace caselore {

class MemoField;
class Panel3D;
class Session;

// The composition window (caption "Email"): one message to any of the names of the
// mailing list, each addressee getting a record of their own. Opened from the mail
// list for a plain message and from the type dialog for an escalated call, which ties
// the message to the incident's client and location.
class Escalation final : public MailDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Escalation)

public:
    explicit Escalation(Session &session, QWidget *parent = nullptr);
    ~Escalation() override;

    // Shows the window modally on the session's hand-over values and waits until it closes.
    static void openModal(Session &session);

    void load();
    void Send(); // "&Send"

    QListWidget *names() const { return m_names; }
    QLineEdit *subject() const { return m_subject; }
    MemoField *message() const { return m_message; }
    QAction *sendAction() const { return m_send; }
    QAction *exitAction() const { return m_exit; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Escape asks before it throws away a message being written.
    void keyPressEvent(QKeyEvent *event) override;
    void leaving() override;

private:
    void fillNames(const QStringList &keepSelected);
    // The next name, after the current one, that begins with `typed`; none is chosen.
    void moveToName(const QString &typed);
    // Whether a subject or message text has been typed since the window opened.
    bool typed() const;
    QString m_openedText; // the message box's text as the window opened
    Panel3D *m_from = nullptr;
    Panel3D *m_date = nullptr;
    QListWidget *m_names = nullptr;
    QLineEdit *m_subject = nullptr;
    MemoField *m_message = nullptr;
    QAction *m_send = nullptr;
    QAction *m_exit = nullptr;
};

} // namespace caselore
