#pragma once

#include "app/main_frame.h"

#include <QElapsedTimer>
#include <QPointer>

class QAction;
class QListWidget;
class QMenu;

namespace caselore {

class EmailChecker;

// The mail list (caption "Email"): one fixed-column line per message addressed to the
// user, newest first; reads, sends and deletes messages and switches the mail checker.
// It is one of the main windows, reached from the others' View menus.
class Email final : public MainFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Email)

public:
    explicit Email(Session &session, QWidget *parent = nullptr);
    ~Email() override;

    // Shows the one mail list, loading it when it is not open.
    static Email *open(Session &session);

    void load();
    // Fills the list with the user's messages, each line keeping its record's key.
    void Global_Load_Mail();
    void Read();
    void Send();
    void Delete();
    void EmailAlert();

    QListWidget *EmailListing() const { return m_listing; }
    QMenu *optionsMenu() const { return m_options; }
    QAction *readAction() const { return m_read; }
    QAction *sendAction() const { return m_send; }
    QAction *deleteAction() const { return m_delete; }
    QAction *emailAlertAction() const { return m_alert; }
    QAction *exitAction() const { return m_exit; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void unload() override;

private:
    // The key of the selected line's record; 0 when no line is selected.
    qint64 selectedKey() const;
    // Follows the loaded checker: its question asks for the list, its unloading
    // clears the alert's mark.
    void watchChecker();
    // The message behind a line is gone (deleted on another workstation).
    void messageGone();

    QListWidget *m_listing = nullptr;
    QMenu *m_options = nullptr;
    QAction *m_read = nullptr;
    QAction *m_send = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_alert = nullptr;
    QAction *m_exit = nullptr;
    QPointer<EmailChecker> m_watched;
    QElapsedTimer m_readAt; // when the list was last read
};

} // namespace caselore
