/*
 * Shows the user's messages as a list and lets him read, send and delete them through MailRules.
 * Each line carries the key of its record, and every action fetches the message again by that key,
 * so one deleted elsewhere is noticed and not acted on. The list is read anew after a dialog
 * closes, when the window comes to the front and when the mail checker asks for it. The alert menu
 * item loads and unloads that checker, and its check mark follows the checker's state.
 */
#include "email.h"

#include "app/session.h"
#include "app/shared_routines.h"
#include "messaging/email_checker.h"
#include "messaging/escalation.h"
#include "messaging/mail_rules.h"
#include "messaging/view_email.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
const QString OptionsLabel = QStringLiteral("Email_Menu_Options_Click");

// The pointer turns null by itself when the window is destroyed, so it never refers to a dead one.
QPointer<Email> &theEmail()
{
    static QPointer<Email> window;
    return window;
}

} // namespace

Email::Email(Session &session, QWidget *parent)
    : MainFrame(session, QStringLiteral("Email"), QStringLiteral("Email"), 0, &Session::EmailOpen, parent)
{
    m_listing = new QListWidget;
    m_listing->setObjectName(QStringLiteral("EmailListing"));
    // The lines are laid out in columns by character position, so the font must have a fixed
    // pitch. The style hint asks for a similar one where Courier New is missing.
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setFixedPitch(true);
    m_listing->setFont(courier);
    m_listing->setUniformItemSizes(true);
    m_listing->installEventFilter(this);
    // Qt delivers key presses to the list itself but mouse events to its viewport, so
    // eventFilter() has to be installed on both.
    m_listing->viewport()->installEventFilter(this);
    setCentralWidget(m_listing);
    connect(m_listing, &QListWidget::itemDoubleClicked, this, &Email::Read);

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("Menu_File"));
    m_exit = file->addAction(QStringLiteral("E&xit"), this, &Email::close);
    m_exit->setObjectName(QStringLiteral("Menu_File_Exit"));

    m_options = menuBar()->addMenu(QStringLiteral("&Options"));
    m_options->setObjectName(QStringLiteral("Menu_Options"));
    m_read = m_options->addAction(QStringLiteral("&Read"), QKeySequence(Qt::CTRL | Qt::Key_R), this, &Email::Read);
    m_send = m_options->addAction(QStringLiteral("&Send"), QKeySequence(Qt::CTRL | Qt::Key_S), this, &Email::Send);
    m_delete = m_options->addAction(QStringLiteral("&Delete"), QKeySequence(Qt::Key_Delete), this, &Email::Delete);
    m_options->addSeparator();
    m_alert = m_options->addAction(QStringLiteral("Email Alert"), this, &Email::EmailAlert);
    m_alert->setCheckable(true);
    // These names must stay in the order of the actions in the loop below, which pairs them by
    // position.
    const char *names[] = {"Menu_Options_Read", "Menu_Options_Send", "Menu_Options_Delete", "Menu_Options_Alert"};
    int i = 0;
    for (QAction *a : {m_read, m_send, m_delete, m_alert})
        a->setObjectName(QLatin1String(names[i++]));

    addViewMenu({
        {"&Log", QKeySequence(Qt::Key_F5), WindowId::Log},
        {"&Viewer", QKeySequence(Qt::Key_F6), WindowId::Viewer},
        {"&Tree", QKeySequence(Qt::Key_F7), WindowId::Tree},
        {"&Report", QKeySequence(Qt::Key_F9), WindowId::ReportSetup},
        {"&Inventory", QKeySequence(Qt::CTRL | Qt::Key_I), WindowId::Inventory},
        {"&Pager", QKeySequence(Qt::CTRL | Qt::Key_P), WindowId::Pager},
    });
    addHelp();
    resize(620, 360);
}

Email::~Email() = default;

Email *Email::open(Session &session)
{
    return openOne(theEmail(), session);
}

void Email::load()
{
    markOpen();
    // setChecked() does not emit triggered(), so setting the mark here does not run EmailAlert().
    m_alert->setChecked(m_session.EmailCheckerOpen == 1);
    watchChecker();
    show();
    Global_Load_Mail();
}

// Called wherever a checker may have been loaded meanwhile. The test against m_watched prevents a
// second set of connections, which would read the list twice for one signal. After an unload the
// next checker is a new object and is connected afresh.
void Email::watchChecker()
{
    EmailChecker *checker = EmailChecker::loaded();
    if (!checker || checker == m_watched)
        return;
    m_watched = checker;
    connect(checker, &EmailChecker::mailListWanted, this, &Email::Global_Load_Mail);
    connect(checker, &EmailChecker::unloading, this, [this] { m_alert->setChecked(false); });
}

void Email::Global_Load_Mail()
{
    std::vector<MailLine> lines;
    try {
        lines = MailRules(*m_session.MainDatabase, m_session.workDir()).mailLines(m_session.CurrentUserName);
    } catch (const EngineError &e) {
        // After a failed read `lines` is empty, so the list is emptied too and shows no outdated
        // messages.
        ReportError(m_session.prompter(), QStringLiteral("Global_Load_Mail"), e);
    }
    m_listing->setUpdatesEnabled(false);
    m_listing->clear();
    for (const MailLine &line : lines) {
        auto *item = new QListWidgetItem(line.line);
        item->setData(Qt::UserRole, line.key);
        m_listing->addItem(item);
    }
    // Every reload puts the choice back on the first line.
    if (m_listing->count() > 0)
        m_listing->setCurrentRow(0);
    m_listing->setUpdatesEnabled(true);
    // Started once the list is filled, so the time a long list takes does not use up the pause
    // that event() checks.
    m_readAt.start();
}

// The callers take 0 as "nothing chosen". A current line that is not selected counts as nothing
// too.
qint64 Email::selectedKey() const
{
    const QListWidgetItem *item = m_listing->currentItem();
    if (!item || !item->isSelected() || item->text().isEmpty())
        return 0;
    return item->data(Qt::UserRole).toLongLong();
}

void Email::messageGone()
{
    // The error object is built only for its message text; nothing is thrown.
    m_session.prompter().ok(EngineError(err::RecordDeleted).message(), Attention);
    Global_Load_Mail();
}

void Email::Read()
{
    Prompter &prompter = m_session.prompter();
    const qint64 key = selectedKey();
    if (key == 0) {
        prompter.ok(QStringLiteral("No Email to Read"), Attention);
        return;
    }
    std::optional<MailMessage> message;
    try {
        message = MailRules(*m_session.MainDatabase, m_session.workDir()).message(key, m_session.CurrentUserName);
    } catch (const EngineError &e) {
        ReportError(prompter, OptionsLabel, e);
        prompter.ok(QStringLiteral("There is a Problem Reading Email"), Attention);
        return;
    }
    if (!message) {
        messageGone();
        return;
    }
    // The dialog gets the message already fetched and blocks in exec() until it is closed.
    ViewEmail view(m_session, *message, this);
    view.load();
    // A mail window may have loaded a checker just to suspend it, so it is followed from here on.
    watchChecker();
    view.exec();
    // Read again here, not only when the window comes to the front: without a window
    // manager the list is never activated again after a dialog closes.
    Global_Load_Mail();
}

void Email::Send()
{
    // Escalation::load() puts this text into the message box; a text left from an earlier call
    // would turn up in a new message.
    m_session.EscalationText.clear();
    Escalation window(m_session, this);
    window.load();
    watchChecker();
    window.exec();
    Global_Load_Mail(); // a message to oneself shows at once (see Read)
}

void Email::Delete()
{
    const qint64 key = selectedKey();
    if (key == 0)
        return;
    // The message is fetched before the question, both to name its subject and to find out whether
    // it still exists.
    MailRules rules(*m_session.MainDatabase, m_session.workDir());
    std::optional<MailMessage> message;
    try {
        message = rules.message(key, m_session.CurrentUserName);
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), OptionsLabel, e);
        return;
    }
    if (!message) {
        messageGone();
        return;
    }
    if (!m_session.prompter().yes(QStringLiteral("Delete (") + message->subject + QLatin1Char(')'), Attention))
        return;
    // The outcome comes back as a value: only Failed carries an error to report, and Gone means
    // the record vanished while the question was open.
    const DeleteResult result = rules.deleteMessage(key, m_session.CurrentUserName);
    switch (result.outcome) {
    case DeleteResult::Outcome::Failed:
        ReportError(m_session.prompter(), OptionsLabel, *result.error);
        return;
    case DeleteResult::Outcome::Gone:
        messageGone();
        return;
    case DeleteResult::Outcome::Deleted:
        break;
    }
    // The line at the same place is chosen next, or the one before it at the end.
    const int row = m_listing->currentRow();
    // takeItem() hands the item over to the caller, so it must be deleted here. The row is noted
    // beforehand because removing the item moves the current row.
    delete m_listing->takeItem(row);
    if (m_listing->count() == 0) {
        m_listing->setCurrentItem(nullptr);
        return;
    }
    // Of five lines, deleting row 1 leaves row 1 chosen; deleting row 4 leaves four lines, so
    // min(4, 3) chooses row 3.
    m_listing->setCurrentRow(std::min(row, m_listing->count() - 1));
}

void Email::EmailAlert()
{
    // The action has toggled already: checked now means it was clear.
    if (!m_alert->isChecked()) {
        // Closing the checker emits unloading(), which clears the mark through watchChecker().
        EmailChecker::unloadChecker();
        return;
    }
    EmailChecker *checker = EmailChecker::load(m_session);
    watchChecker();
    checker->show();
    m_alert->setChecked(true);
    // Showing the checker may take the focus, so the window and its list take it back.
    activateWindow();
    m_listing->setFocus();
}

bool Email::event(QEvent *event)
{
    const bool handled = MainFrame::event(event);
    // Each time the window comes to the front the list is read again, so it shows
    // what was read, sent or deleted meanwhile; not once more right after it was read
    // (a window just opened comes to the front too), as a long list takes a while.
    if (event->type() == QEvent::WindowActivate && m_session.EmailOpen == 1
        && (!m_readAt.isValid() || m_readAt.elapsed() > 500))
        Global_Load_Mail();
    return handled;
}

bool Email::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the key from the list, which would otherwise handle it as well.
    if (watched == m_listing && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Read();
            return true;
        }
    }
    if (watched == m_listing->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            // popup() returns at once; the chosen action runs later through its own connection.
            m_options->popup(mouse->globalPosition().toPoint());
            return true;
        }
    }
    return MainFrame::eventFilter(watched, event);
}

void Email::unload()
{
    m_listing->clear();
}

} // namespace caselore
