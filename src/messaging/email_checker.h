#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QSystemTrayIcon;
class QTimer;

namespace caselore {

class ServerSignalListener;
class Session;

// The mail checker (caption "EmailChecker"): a small window, hidden unless the user
// asks for it, that looks for the user's mail flag every five seconds and, when it
// finds one, deletes it and asks whether to view the mail. On the server engine it
// also listens for the server's signal and asks at once.
class EmailChecker final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmailChecker)

public:
    static constexpr int CheckInterval = 5000;

    // The checker of the program, loaded hidden when it is not loaded yet.
    static EmailChecker *load(Session &session);
    // The loaded checker; null when none is loaded.
    static EmailChecker *loaded();
    // Unloads the checker when one is loaded.
    static void unloadChecker();
    // Switches the check off while a mail window is open (and on again after): the
    // checker is loaded for it when it is not loaded.
    static void suspend(Session &session);
    static void resume(Session &session);

    ~EmailChecker() override;

    QTimer *checkMail() const { return m_checkMail; }
    bool listening() const { return m_listener != nullptr; }
    // One tick of the check.
    void CheckMail_Timer();

    // Whether the program is the active application (a desktop notice is shown
    // besides the question when it is not), and how the notice is shown.
    void setProgramActive(std::function<bool()> active) { m_programActive = std::move(active); }
    void setDesktopNotice(std::function<void(const QString &)> notice) { m_notice = std::move(notice); }

signals:
    // The mail list window should read the user's mail again.
    void mailListWanted();
    // The checker is unloading.
    void unloading();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    explicit EmailChecker(Session &session);
    void openListener();
    void signalled();
    void announce();
    void showDesktopNotice(const QString &text);

    Session &m_session;
    QTimer *m_checkMail;
    std::unique_ptr<ServerSignalListener> m_listener;
    qint64 m_lastReconnect = 0;
    QDateTime m_stuckFlag; // when the flag that could not be deleted was written
    bool m_asking = false;
    bool m_pending = false; // a signal came while suspended or asking
    std::function<bool()> m_programActive;
    std::function<void(const QString &)> m_notice;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace caselore
