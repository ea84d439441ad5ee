#pragma once

#include "widgets/panel3d.h"
#include "data/cursor.h"
#include "data/statements.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace caselore {

class PictureBox;
class Session;

// The login window: splash and start-up step, then the login box, then the hand-over
// to the user's start-up window.
class Login final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Login)

public:
    struct Options {
        int startupIntervalMs = 2000; // the start-up step's timer
        // Waits before a refused login is answered (the login box meanwhile shut);
        // unset: the window waits, its events still served.
        std::function<void(int ms)> pause;
    };
    explicit Login(Session &session, Options options, QWidget *parent = nullptr);
    explicit Login(Session &session, QWidget *parent = nullptr) : Login(session, Options{}, parent) {}
    ~Login() override;

    // The window's load step: checks, centring, showing; the start-up step follows on the timer.
    void load();
    // The start-up step (the timer's tick).
    void runStartupStep();
    // The Accept command.
    void acceptLogin();

    Panel3D *borders(int index) const { return m_borders.at(index); }
    int retryCount() const { return m_retries; }
    bool handedOver() const { return m_handedOver; }

    static constexpr int MaxAttachRetries = 30;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    StepAction startupError(const EngineError &error);
    bool askRepair();
    // Offers to put the newest backup in place of a database that is missing or not this
    // program's; true when the offer was taken (the step then runs again, or the program
    // ends with the reason the restore failed).
    bool offerRestore(const QString &what);
    void restoreAndRestart();
    bool m_restoreAsked = false;
    bool onServer() const; // the working directory names a database server
    void repairAndRestart();
    void closeConnections();
    void showNotice(const QString &text);
    // Says once that the working directory or database may only be read.
    void tellIfReadOnly();
    void showStatus(const QString &caption);
    void fatal(const QString &text, const QString &title);
    void handOver();
    void fillDefaults();
    // On the server engine the server checks the password: connects as the login's
    // own role and, when the server accepts it, moves the shared connection and tables
    // to that connection. False when the server refused it. Throws EngineError.
    bool serverLogin(const QString &login, const QString &password);
    void openSharedTables();
    void waitBeforeAnswer(int ms);

    Session &m_session;
    Options m_options;
    PanelArray m_borders{6};
    PictureBox *m_logo = nullptr;
    QLineEdit *m_loginName = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_accept = nullptr;
    QTimer *m_timer = nullptr;
    std::unique_ptr<Table> m_employees;
    int m_retries = 0;
    int m_days = 0;
    bool m_exclusive = false;
    bool m_endRequested = false;
    bool m_handedOver = false;
    bool m_busy = false;
    bool m_readOnlyTold = false; // the read-only working directory was said, once
    qint64 m_pauseServed = 0; // the last refusal whose pause this window waited out
};

} // namespace caselore
