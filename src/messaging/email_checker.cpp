/*
 * Tells the user of new mail. A timer tick and the server's signal both lead to CheckMail_Timer(),
 * which takes the flag file and, if there is mail, has announce() ask whether to view it. While
 * the question is open, or the timer is stopped by suspend(), a signal is only noted in m_pending
 * and dealt with afterwards. One checker serves the program at a time; closing it stops the timer
 * and the listener and tells the mail list.
 */
#include "email_checker.h"

#include "app/session.h"
#include "app/shared_routines.h"
#include "data/server_signal.h"
#include "data/workdir.h"
#include "messaging/mail_rules.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace caselore {

namespace {

// Null when no checker is loaded. closeEvent() clears it before the object is destroyed, so a
// closing checker is not handed out again.
QPointer<EmailChecker> TheChecker;

const QString TimerLabel = QStringLiteral("EmailChecker_CheckMail_Timer");
// A lost server connection is tried again at most this often, as each try may wait
// for the server's connect timeout.
constexpr qint64 ReconnectEveryMs = 60000;

} // namespace

EmailChecker *EmailChecker::load(Session &session)
{
    if (!TheChecker)
        TheChecker = new EmailChecker(session);
    return TheChecker;
}

EmailChecker *EmailChecker::loaded()
{
    return TheChecker;
}

void EmailChecker::unloadChecker()
{
    if (TheChecker)
        TheChecker->close();
}

void EmailChecker::suspend(Session &session)
{
    // Only the timer stops; the listener stays open. signalled() reads the stopped timer as
    // "suspended" and leaves its signal in m_pending.
    load(session)->m_checkMail->stop();
}

void EmailChecker::resume(Session &session)
{
    EmailChecker *checker = load(session);
    checker->m_checkMail->start();
    // A signal that came meanwhile is handled as soon as the event loop runs, not a full interval
    // later.
    if (checker->m_pending)
        QTimer::singleShot(0, checker, &EmailChecker::CheckMail_Timer);
}

EmailChecker::EmailChecker(Session &session) : QWidget(nullptr), m_session(session)
{
    setObjectName(QStringLiteral("EmailChecker"));
    setWindowTitle(QStringLiteral("EmailChecker"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Caselore Escalation Tracker"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    resize(260, 60);

    m_checkMail = new QTimer(this);
    m_checkMail->setObjectName(QStringLiteral("CheckMail"));
    m_checkMail->setInterval(CheckInterval);
    connect(m_checkMail, &QTimer::timeout, this, &EmailChecker::CheckMail_Timer);
    // Both functions are defaults that the setters can replace; announce() also copes with empty
    // ones.
    m_programActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    m_notice = [this](const QString &text) { showDesktopNotice(text); };

    m_session.EmailCheckerOpen = 1;
    openListener();
    m_checkMail->start();
}

EmailChecker::~EmailChecker() = default;

void EmailChecker::openListener()
{
    // Without a database there is nothing to listen on, and the timer alone finds mail.
    if (!m_session.MainDatabase)
        return;
    try {
        // The listener waits for a signal named like the user's flag file, so both ways of telling
        // concern the same user.
        m_listener = ServerSignalListener::open(m_session.MainDatabase->fileName(),
            workdir::engineOptions(m_session.workDir()), MailFlagFileName(m_session.CurrentUserName));
    } catch (const EngineError &e) {
        // The tick and the flag file still work; the listener is tried again later.
        m_lastReconnect = QDateTime::currentMSecsSinceEpoch();
        ReportError(m_session.prompter(), QStringLiteral("EmailChecker_Form_Load"), e);
        return;
    }
    if (m_listener)
        connect(m_listener.get(), &ServerSignalListener::signalled, this, &EmailChecker::signalled);
}

void EmailChecker::signalled()
{
    m_pending = true;
    if (!m_asking && m_checkMail->isActive())
        CheckMail_Timer();
}

void EmailChecker::CheckMail_Timer()
{
    if (m_asking)
        return; // the file stays for the tick after the answer
    if (m_listener && m_listener->lost()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The time is noted before the try, so a failed one counts too. After a failure, ticks at
        // 5 to 55 seconds skip this and the one at 60 tries again. It starts at 0, so a first loss
        // is tried at once.
        if (now - m_lastReconnect >= ReconnectEveryMs) {
            m_lastReconnect = now;
            try {
                m_listener->reconnect();
            } catch (const EngineError &) {
                // still away: the flag file alone until the next try
            }
        }
    }
    // Cleared before the question is asked, so that a signal arriving during it sets m_pending
    // anew and is not lost.
    bool mail = m_pending;
    m_pending = false;
    try {
        // Also done when a signal already told of mail: otherwise the flag would remain and the
        // next tick would ask a second time.
        if (takeMailFlag(m_session.workDir(), m_session.CurrentUserName) == MailFlag::Taken)
            mail = true;
        m_stuckFlag = QDateTime();
    } catch (const EngineError &e) {
        // The flag is there but cannot be deleted (a folder the user may not write to):
        // told of once, and again only when a sender writes it anew, not every tick.
        const QDateTime written = QFileInfo(mailFlagPath(m_session.workDir(), m_session.CurrentUserName)).lastModified();
        // A flag written at 10:00 is reported once and the ticks after it stay silent; written
        // again at 10:07, it differs from m_stuckFlag and is reported again.
        if (!m_stuckFlag.isValid() || written != m_stuckFlag) {
            m_stuckFlag = written.isValid() ? written : QDateTime::currentDateTime();
            ReportError(m_session.prompter(), TimerLabel, e);
            mail = true;
        }
    }
    if (mail)
        announce();
}

void EmailChecker::announce()
{
    // The checker may be closed and destroyed while the question waits for its answer. After that
    // no member may be touched, hence the test of `self` below.
    QPointer<EmailChecker> self(this);
    Session &s = m_session;
    m_asking = true;
    // Shown before the question, because yes() returns only when it is answered.
    if (m_programActive && !m_programActive() && m_notice)
        m_notice(QStringLiteral("YOU HAVE MAIL"));
    const bool view
        = s.prompter().yes(QStringLiteral("YOU HAVE MAIL\rWOULD YOU LIKE TO VIEW"), QStringLiteral("ATTENTION!"));
    if (!self)
        return;
    m_asking = false;
    if (view)
        s.windows().show(WindowId::Email);
    // Tested whatever the answer was: a list already open is refreshed even when the user says no.
    if (s.EmailOpen == 1)
        emit mailListWanted();
    // Run from the event loop so that this call ends first. When suspended, resume() picks the
    // signal up instead.
    if (m_pending && m_checkMail->isActive())
        QTimer::singleShot(0, this, &EmailChecker::CheckMail_Timer);
}

void EmailChecker::showDesktopNotice(const QString &text)
{
    // Without a system tray there is simply no notice; the question is asked all the same.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation), this);
        m_tray->setToolTip(QStringLiteral("Caselore"));
    }
    // Qt shows a tray message only while its icon is visible.
    m_tray->show();
    m_tray->showMessage(QStringLiteral("Caselore"), text, QSystemTrayIcon::Information);
}

void EmailChecker::closeEvent(QCloseEvent *event)
{
    // The object lives on until Qt deletes it after the close, so the timer and the listener are
    // stopped now and start no further check.
    m_checkMail->stop();
    m_listener.reset();
    if (TheChecker == this)
        TheChecker = nullptr; // a load from now on makes a new one
    // Reset before the signal, so that whoever handles unloading() already finds the checker
    // marked as closed.
    m_session.EmailCheckerOpen = 0;
    emit unloading();
    event->accept();
}

} // namespace caselore
