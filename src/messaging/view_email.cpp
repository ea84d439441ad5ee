/*
 * Shows one mail message in a dialog and lets the user answer or print it. The constructor only
 * builds the menu and empty fields, so load() must run before the window has anything to show.
 * From there one flag, set through setReplying(), decides whether the message box is a read-only
 * view of the mail or an editor for an answer. Reply() switches to the editor once the sender
 * passes its checks, and Send() hands the typed text to MailRules and closes the window when the
 * send is reported as done.
 */
#include "view_email.h"

#include "app/help_window.h"
#include "app/output_dialogs.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/values.h"
#include "messaging/mail_print.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPrinter>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
const QString FileLabel = QStringLiteral("ViewMail_Menu_File_Click");

// Makes an inset, left-aligned panel for one value. It has no parent yet: adding it to the
// dialog's grid gives it one, and with that an owner that deletes it. A panel that never reaches
// the layout would leak.
Panel3D *field(const char *name)
{
    auto *panel = new Panel3D;
    panel->setObjectName(QLatin1String(name));
    panel->setBevel(Panel3D::Bevel::Inset);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return panel;
}

} // namespace

// Takes the message by value and moves it into m_mail, so the window works on its own copy
// whatever the caller does with the original.
ViewEmail::ViewEmail(Session &session, MailMessage message, QWidget *parent)
    : MailDialog(session, QStringLiteral("ViewEmail"), parent), m_mail(std::move(message))
{

    auto *bar = new QMenuBar(this);
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("Menu_File"));
    // The shortcut belongs to the action, so Ctrl+S is dead whenever setReplying() has disabled
    // Send.
    m_send = file->addAction(QStringLiteral("&Send"), QKeySequence(Qt::CTRL | Qt::Key_S), this, &ViewEmail::Send);
    m_send->setObjectName(QStringLiteral("Menu_File_Send"));
    m_print = file->addAction(QStringLiteral("&Print"), QKeySequence(Qt::CTRL | Qt::Key_P), this, &ViewEmail::Print);
    m_print->setObjectName(QStringLiteral("Menu_File_Print"));
    file->addSeparator();
    // Leaving goes through reject(), while a sent reply ends in accept(), so the dialog's result
    // tells the two apart.
    m_exit = file->addAction(QStringLiteral("E&xit"), this, &ViewEmail::reject);
    m_exit->setObjectName(QStringLiteral("Menu_File_Exit"));
    m_reply = bar->addAction(QStringLiteral("&Reply"));
    m_reply->setObjectName(QStringLiteral("Menu_Reply"));
    connect(m_reply, &QAction::triggered, this, &ViewEmail::Reply);
    addHelpMenu(bar, session, this);

    m_kind = new QLabel;
    m_kind->setObjectName(QStringLiteral("LBL_Kind"));
    QFont large = m_kind->font();
    // The size is scaled from the label's own font, not fixed: a 10 point default gives an 18
    // point heading.
    large.setPointSizeF(large.pointSizeF() * 1.8);
    large.setBold(true);
    m_kind->setFont(large);
    m_kind->setAlignment(Qt::AlignCenter);
    m_client = field("PNL_Client");
    m_category = field("PNL_Location");
    m_subject = field("PNL_Subject");
    m_message = new MemoField;
    m_message->setObjectName(QStringLiteral("TXT_Message"));
    m_message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_from = field("PNL_From");
    m_date = field("PNL_Date");
    m_time = field("PNL_Time");

    auto *grid = new QGridLayout(this);
    grid->setMenuBar(bar);
    grid->addWidget(m_kind, 0, 0, 1, 6);
    grid->addWidget(new Panel3D(this, QStringLiteral("Client")), 1, 0);
    grid->addWidget(m_client, 1, 1, 1, 2);
    grid->addWidget(new Panel3D(this, QStringLiteral("Location")), 1, 3);
    grid->addWidget(m_category, 1, 4, 1, 2);
    grid->addWidget(new Panel3D(this, QStringLiteral("Subject")), 2, 0);
    grid->addWidget(m_subject, 2, 1, 1, 5);
    grid->addWidget(new Panel3D(this, QStringLiteral("Message")), 3, 0, 1, 6);
    grid->addWidget(m_message, 4, 0, 1, 6);
    grid->addWidget(new Panel3D(this, QStringLiteral("From")), 5, 0);
    grid->addWidget(m_from, 5, 1);
    grid->addWidget(new Panel3D(this, QStringLiteral("Date")), 5, 2);
    grid->addWidget(m_date, 5, 3);
    grid->addWidget(new Panel3D(this, QStringLiteral("Time")), 5, 4);
    grid->addWidget(m_time, 5, 5);
    // Only the message row stretches, so extra height goes to the text and the one-line fields
    // keep theirs.
    grid->setRowStretch(4, 1);
    resize(560, 460);
}

ViewEmail::~ViewEmail() = default;

QString ViewEmail::kindText() const
{
    return m_kind->text();
}

// Fills the fields from m_mail. The body passes through boxText() on its way into the box, and
// Send() passes the typed text through storedText() on the way out, so the two conversions belong
// together.
void ViewEmail::load()
{
    holdChecker();
    CenterForm(this, true, m_session);
    m_kind->setText(messageKind(m_mail.type));
    m_client->setCaption(m_mail.clientId);
    m_category->setCaption(m_mail.category);
    m_subject->setCaption(m_mail.subject);
    m_message->setText(boxText(m_mail.message));
    m_from->setCaption(m_mail.from);
    m_date->setCaption(shortDateText(m_mail.date));
    m_time->setCaption(mailTimeText(m_mail.time));
    // Comes last to put the window in viewing mode: grey read-only text, Reply enabled and Send
    // disabled.
    setReplying(false);
}

// The single place where the mode changes. The flag, the look of the box, its read-only state and
// the two actions have to move together, and Send and Reply are never enabled at the same time.
void ViewEmail::setReplying(bool replying)
{
    m_replying = replying;
    m_message->setMode(replying ? FieldMode::White : FieldMode::Grey);
    m_message->setReadOnly(!replying);
    m_send->setEnabled(replying);
    m_reply->setEnabled(!replying);
}

// Both refusals return before anything is changed, so the message stays on view as it was. The
// comparison with the current user's name is exact, letter case included.
void ViewEmail::Reply()
{
    Prompter &prompter = m_session.prompter();
    if (m_mail.from == m_session.CurrentUserName) {
        prompter.ok(QStringLiteral("You cannot reply to yourself"), Attention);
        return;
    }
    try {
        const QStringList gone = MailRules(*m_session.MainDatabase, m_session.workDir()).notEmployees({m_mail.from});
        if (!gone.isEmpty()) {
            prompter.ok(notEmployeeMessage(gone), Attention);
            return;
        }
    } catch (const EngineError &e) {
        // A failed lookup is reported but doesn't stop the reply; the user can still write it.
        ReportError(prompter, FileLabel, e); // the send checks again
    }
    setReplying(true);
    // Kept because the box that showed the body is emptied on the next line for the answer.
    m_answeredBody = m_mail.message;
    m_message->clear();
    m_message->setFocus();
}

void ViewEmail::Send()
{
    // The action is still enabled between construction and load(), and the method is public, so
    // the mode is tested here as well.
    if (!m_replying)
        return;
    Prompter &prompter = m_session.prompter();
    if (m_message->text().isEmpty()) {
        prompter.ok(QStringLiteral("You Must Reply With a Message"), Attention);
        return;
    }
    MailMessage answered = m_mail;
    answered.message = m_answeredBody;
    const SendResult r
        = MailRules(*m_session.MainDatabase, m_session.workDir())
              .reply(answered, m_session.CurrentUserName, storedText(m_message->text()), QDateTime::currentDateTime());
    // The window closes only when reportSend() answers true. Otherwise it stays in reply mode with
    // the typed text in place, and the user can try again.
    if (reportSend(r, FileLabel, QStringLiteral("Message Sent Succesfully")))
        accept();
}

// A "no" to the question or a cancelled printer dialog ends quietly. An engine error while
// printing is reported and leaves the window open.
void ViewEmail::Print()
{
    Prompter &prompter = m_session.prompter();
    if (!prompter.yes(QStringLiteral("Print Current Email"), Attention))
        return;
    QPrinter printer(QPrinter::HighResolution);
    // The print dialog offers the name as the file's when printing to a file.
    printer.setDocName(QStringLiteral("Email - ") + fileNameText(m_mail.subject));
    if (!outputDialogs().setUpPrinter(printer, this))
        return;
    PrintHeading heading { messageKind(m_mail.type), m_mail.from, shortDateText(m_mail.date), mailTimeText(m_mail.time),
        m_mail.clientId, m_mail.category };
    try {
        printMail(printer, heading, m_message->text());
    } catch (const EngineError &e) {
        ReportError(prompter, FileLabel, e);
    }
}

} // namespace caselore
