#include "escalation.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/values.h"
#include "messaging/mail_rules.h"
#include "telephony/pager_rules.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QValidator>

namespace caselore {

namespace {

const QString OnCallMark = QStringLiteral("On call");

// The on-call employee's name in bold, saying why when pointed at.
void markOnCall(QListWidgetItem *item)
{
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setToolTip(OnCallMark);
    item->setData(Qt::AccessibleDescriptionRole, OnCallMark);
}

const QString Attention = QStringLiteral("ATTENTION!");
const QString FileLabel = QStringLiteral("Escalation_Menu_File_Click");
const QString NoRecipient = QStringLiteral("You Must Select at Least One Name to Send To");
const QString DiscardQuestion = QStringLiteral("THIS MESSAGE HAS NOT BEEN SENT\rCLOSE IT AND LOSE WHAT YOU TYPED?");

// A subject is one line: a control character typed or pasted into it (a line break, a
// tab) becomes a blank, so that the mail list's columns stay in line.
class OneLineText final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        for (QChar &c : input)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                c = QLatin1Char(' ');
        return Acceptable;
    }
};

} // namespace

Escalation::Escalation(Session &session, QWidget *parent) : MailDialog(session, QStringLiteral("Escalation"), parent)
{

    auto *bar = new QMenuBar(this);
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("Menu_File"));
    m_send = file->addAction(QStringLiteral("&Send"), QKeySequence(Qt::CTRL | Qt::Key_S), this, &Escalation::Send);
    m_send->setObjectName(QStringLiteral("Menu_File_Send"));
    file->addSeparator();
    m_exit = file->addAction(QStringLiteral("E&xit"), this, &Escalation::reject);
    m_exit->setObjectName(QStringLiteral("Menu_File_Exit"));
    addHelpMenu(bar, session, this);

    m_from = new Panel3D;
    m_from->setObjectName(QStringLiteral("PNL_From"));
    m_date = new Panel3D;
    m_date->setObjectName(QStringLiteral("PNL_Date"));
    for (Panel3D *p : {m_from, m_date}) {
        p->setBevel(Panel3D::Bevel::Inset);
        p->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    m_names = new QListWidget;
    m_names->setObjectName(QStringLiteral("names"));
    m_names->setSelectionMode(QAbstractItemView::MultiSelection);
    m_subject = new QLineEdit;
    m_subject->setObjectName(QStringLiteral("Subject"));
    m_subject->setMaxLength(30);
    m_subject->setValidator(new OneLineText(m_subject));
    m_message = new MemoField;
    m_message->setObjectName(QStringLiteral("Message"));
    m_message->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *grid = new QGridLayout(this);
    grid->setMenuBar(bar);
    grid->addWidget(new Panel3D(this, QStringLiteral("From")), 0, 0);
    grid->addWidget(m_from, 0, 1);
    grid->addWidget(new Panel3D(this, QStringLiteral("Date")), 0, 2);
    grid->addWidget(m_date, 0, 3);
    grid->addWidget(m_names, 1, 0, 1, 4);
    grid->addWidget(new Panel3D(this, QStringLiteral("Subject")), 2, 0);
    grid->addWidget(m_subject, 2, 1, 1, 3);
    grid->addWidget(new Panel3D(this, QStringLiteral("Message")), 3, 0, 1, 4);
    grid->addWidget(m_message, 4, 0, 1, 4);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(4, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    m_names->installEventFilter(this);
    m_subject->installEventFilter(this);
    setTabOrder(m_names, m_subject);
    setTabOrder(m_subject, m_message);
    resize(480, 460);
}

Escalation::~Escalation() = default;

void Escalation::openModal(Session &session)
{
    Escalation window(session, QApplication::activeWindow());
    window.load();
    window.exec();
}

void Escalation::load()
{
    holdChecker();
    CenterForm(this, true, m_session);
    fillNames({});
    m_message->setText(boxText(m_session.EscalationText));
    m_openedText = m_message->text();
    // Nobody is chosen until the user clicks a name, so the message goes only to the
    // people picked; the keyboard starts in the subject, so typing at once writes the
    // subject and never chooses a name (Shift+Tab goes back to the names).
    m_names->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    m_subject->setFocus();
    m_from->setCaption(m_session.CurrentUserName);
    m_date->setCaption(shortDateText(QDate::currentDate()));
}

void Escalation::fillNames(const QStringList &keepSelected)
{
    m_names->clear();
    try {
        m_names->addItems(MailRules(*m_session.MainDatabase, m_session.workDir()).mailingList());
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Escalation_Form_Load"), e);
    }
    // Who is on call stands out, so an urgent call goes to him; the item's text stays
    // the name the message is stored for. Not knowing it marks nobody.
    QString onCall;
    ignoreErrors([&] { onCall = OnCallRules(*m_session.MainDatabase).onCallName(); });
    for (int i = 0; i < m_names->count(); ++i) {
        QListWidgetItem *item = m_names->item(i);
        if (keepSelected.contains(item->text()))
            item->setSelected(true);
        if (!onCall.isEmpty() && item->text().compare(onCall, Qt::CaseInsensitive) == 0)
            markOnCall(item);
    }
}

void Escalation::Send()
{
    Prompter &prompter = m_session.prompter();
    if (m_subject->text().isEmpty() || m_message->text().isEmpty()) {
        prompter.ok(QStringLiteral("You Must Include Both a Subject and Message"), Attention);
        return;
    }
    QStringList recipients;
    for (int i = 0; i < m_names->count(); ++i)
        if (m_names->item(i)->isSelected())
            recipients << m_names->item(i)->text();
    if (recipients.isEmpty()) {
        prompter.ok(NoRecipient, Attention);
        return;
    }
    OutgoingMail mail;
    mail.from = m_session.CurrentUserName;
    mail.subject = m_subject->text();
    mail.message = storedText(m_message->text());
    // An escalated call carries its client and location; a message written from the
    // mail list is a plain one between staff.
    mail.type = InnerOfficeType;
    if (m_session.EscalationFromLog) {
        mail.clientId = m_session.EscalationClient;
        mail.category = m_session.EscalationCategory;
        mail.type = EscalationType;
    }
    const SendResult r
        = MailRules(*m_session.MainDatabase, m_session.workDir()).send(mail, recipients, QDateTime::currentDateTime());
    if (reportSend(r, FileLabel, QStringLiteral("Message Sent"))) {
        accept();
        return;
    }
    if (r.outcome == SendResult::Outcome::NotEmployee) {
        // The list as it stands now; the names still there stay chosen.
        recipients.removeIf([&](const QString &name) { return r.notEmployees.contains(name); });
        fillNames(recipients);
    }
}

void Escalation::moveToName(const QString &typed)
{
    const int count = m_names->count();
    const int from = m_names->currentRow();
    for (int step = 1; step <= count; ++step) {
        const int row = (from + step + count) % count;
        if (m_names->item(row)->text().startsWith(typed, Qt::CaseInsensitive)) {
            m_names->setCurrentRow(row, QItemSelectionModel::NoUpdate);
            return;
        }
    }
}

bool Escalation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            EnterToNext(watched == m_names ? static_cast<QWidget *>(m_subject) : static_cast<QWidget *>(m_message), 13);
            return true;
        }
        // Letters typed in the names move to the next name they begin, and choose nobody:
        // the list's own type-ahead would toggle that name, so text meant for the subject
        // would address the message. Space and a click still choose.
        const QString typed = key->text();
        if (watched == m_names && !typed.isEmpty() && typed.at(0).isPrint() && !typed.at(0).isSpace()
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            moveToName(typed);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool Escalation::typed() const
{
    return !m_subject->text().isEmpty() || m_message->text() != m_openedText;
}

void Escalation::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel) && typed()
        && !m_session.prompter().yes(DiscardQuestion, Attention)) {
        event->accept();
        return;
    }
    MailDialog::keyPressEvent(event);
}

void Escalation::leaving()
{
    m_session.EscalationFromLog = false;
}

} // namespace caselore
