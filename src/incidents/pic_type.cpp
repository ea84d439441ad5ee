/*
 * Takes the last details of a new incident, its problem type, level and two check boxes, and
 * stores it together with the entry handed to the constructor. load must run before the dialog is
 * used: it fills the type list, asks for a first type when there is none and sets the level to 0.
 * acceptIncident then checks the level, asks its questions, saves through IncidentRules and may
 * open the escalation window. A refused save leaves the dialog open with its choices, while the
 * event filter steers Enter, Esc and F2 between the fields.
 */
#include "pic_type.h"

#include "incidents/log_window_parts.h"

#include "widgets/entry_field.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "incidents/incident_rules.h"
#include "widgets/panel3d.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
// Asked by acceptIncident when the first attempt to save reports the item as missing.
const QString ItemGoneQuestion = logwindow::ItemGone + QStringLiteral("\rLOG THE INCIDENT WITHOUT IT?");

} // namespace

PIC_TYPE::PIC_TYPE(Session &session, IncidentEntry entry, QWidget *parent)
    : QDialog(parent), m_session(session), m_entry(std::move(entry))
{
    setObjectName(QStringLiteral("PIC_TYPE"));
    installHelpKey(this);
    setWindowTitle(QStringLiteral("Logging System"));
    setModal(true);
    m_borders[0] = new Panel3D(this);
    auto *outer = new QGridLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_borders[0]);

    m_types = new QListWidget;
    m_types->setObjectName(QStringLiteral("Problem_Types"));
    m_level = new QLineEdit;
    m_level->setObjectName(QStringLiteral("Level"));
    // A level is one digit: a letter or a sign is never taken (nor read as a level 0).
    limitToField(m_level, QStringLiteral("log"), QStringLiteral("Level"));
    // The pattern also lets an empty text through, so the level is judged again by incidentLevel
    // when the user accepts.
    m_level->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_level));
    m_keep = new QCheckBox(QStringLiteral("New Problem / Solution"));
    m_keep->setObjectName(QStringLiteral("Keep"));
    m_callBack = new QCheckBox(QStringLiteral("Call Back"));
    m_callBack->setObjectName(QStringLiteral("CallBack"));
    m_accept = new QPushButton(QStringLiteral("&Accept"));
    m_accept->setObjectName(QStringLiteral("BTN_Accept"));
    m_cancel = new QPushButton(QStringLiteral("&Cancel"));
    m_cancel->setObjectName(QStringLiteral("BTN_Cancel"));
    // Without auto-default, Enter in a field cannot press a button by itself; the event filter
    // decides what Enter does.
    for (QPushButton *b : {m_accept, m_cancel})
        b->setAutoDefault(false);

    m_borders[4] = new Panel3D(m_borders[0], QStringLiteral("Problem Type"));
    m_borders[1] = Panel3D::framing(m_types, m_borders[0]);
    m_borders[3] = new Panel3D(m_borders[0], QStringLiteral("Incident Level (0-9)"));
    m_borders[2] = Panel3D::framing(m_level, m_borders[0]);
    m_borders[5] = new Panel3D(m_borders[0]);
    m_borders[5]->setBevel(Panel3D::Bevel::Inset);
    m_borders.finish(this);

    auto *grid = new QGridLayout(m_borders[0]);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(m_borders[4], 0, 0);
    grid->addWidget(m_borders[1], 1, 0, 4, 1);
    grid->addWidget(m_borders[3], 0, 1);
    grid->addWidget(m_borders[2], 1, 1);
    grid->addWidget(m_keep, 2, 1);
    grid->addWidget(m_callBack, 3, 1);
    grid->addWidget(m_borders[5], 5, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_accept);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 6, 0, 1, 2);
    grid->setColumnStretch(0, 2);
    // Row 4 holds just the lower part of the list, so extra height goes there and the level and
    // check boxes stay together at the top.
    grid->setRowStretch(4, 1);

    for (QWidget *w : {static_cast<QWidget *>(m_types), static_cast<QWidget *>(m_level),
                       static_cast<QWidget *>(m_keep), static_cast<QWidget *>(m_callBack),
                       static_cast<QWidget *>(m_accept), static_cast<QWidget *>(m_cancel)})
        w->installEventFilter(this);
    setTabOrder(m_types, m_level);
    setTabOrder(m_level, m_keep);
    setTabOrder(m_keep, m_callBack);
    setTabOrder(m_callBack, m_accept);
    setTabOrder(m_accept, m_cancel);
    connect(m_accept, &QPushButton::clicked, this, &PIC_TYPE::acceptIncident);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 260);
}

// Needs an open MainDatabase. The list is cleared before the read, so after a reported error it is
// empty and load goes on as if no types were on file.
void PIC_TYPE::fillTypes()
{
    m_types->clear();
    try {
        m_types->addItems(IncidentRules(*m_session.MainDatabase).problemTypes());
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Pic_Type_Form_Load"), e);
    }
}

void PIC_TYPE::load()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CenterForm(this, false, m_session);
    // The hint appears under the same condition that addProblemType tests, so F2 is not advertised
    // where it would do nothing.
    m_borders[5]->setCaption(m_session.CurrentFeatures.LProb_Types == 1 ? QStringLiteral("<F2> Add New Problem Type")
                                                                         : QString());
    fillTypes();
    if (m_types->count() == 0) {
        // Override cursors are stacked, so each set needs its restore. The wait cursor is taken
        // off while the questions are open and put back afterwards for the final restore.
        QApplication::restoreOverrideCursor();
        const std::optional<QString> answer = m_session.prompter().input(
            QStringLiteral("No problem types on file please enter one to continue"), QStringLiteral("Caselore"));
        // A first type typed here goes straight to storeType, without the LProb_Types test. After
        // a cancelled or empty answer, the second question leads to addProblemType, which does
        // make that test.
        if (answer && !answer->isEmpty())
            storeType(*answer);
        else if (m_types->count() == 0
                 && m_session.prompter().yes(QStringLiteral("You must enter problem type to continue"), Attention))
            addProblemType();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // storeType can leave nothing selected, for instance when the new type is not found under the
    // full answer; the first row is then taken.
    if (m_types->count() > 0 && m_types->selectedItems().isEmpty())
        m_types->setCurrentRow(0);
    m_level->setText(QStringLiteral("0"));
    QApplication::restoreOverrideCursor();
}

void PIC_TYPE::storeType(const QString &answer)
{
    // The cut text is for the question alone: with an answer of 26 characters the user sees the
    // first 20, while addProblemType is given all 26.
    const QString cut = answer.left(20);
    if (m_session.prompter().message(QStringLiteral("Enter ") + cut + QStringLiteral(" Into Keyword Listings"),
                                     Prompter::Buttons::OkCancel, Attention)
        != Prompter::Answer::Ok) {
        // Declining falls back to the first type, whatever was selected before.
        if (m_types->count() > 0)
            m_types->setCurrentRow(0);
        return;
    }
    try {
        IncidentRules(*m_session.MainDatabase).addProblemType(answer);
    } catch (const EngineError &) {
        return; // errors while adding a type are skipped
    }
    fillTypes();
    m_types->clearSelection();
    // Selection and current item are both cleared because acceptIncident looks at both. If no
    // entry matches below, no type is chosen until the user picks one.
    m_types->setCurrentItem(nullptr);
    // Only an entry equal to the whole answer is chosen: a cut answer chooses nothing.
    for (int i = 0; i < m_types->count(); ++i) {
        if (m_types->item(i)->text() == answer) {
            m_types->setCurrentRow(i);
            break;
        }
    }
}

void PIC_TYPE::addProblemType()
{
    if (m_session.CurrentFeatures.LProb_Types != 1)
        return;
    const std::optional<QString> answer =
        m_session.prompter().input(QStringLiteral("Please Enter New Problem Type"), QStringLiteral("Caselore"));
    if (!answer || answer->isEmpty())
        return;
    storeType(*answer);
}

// Works in a fixed order: check the level, gather the entry, ask about the knowledge base, look up
// the client, save, then offer escalation. Each early return leaves the dialog open, except when
// the user declines to log without the missing item, which rejects it.
void PIC_TYPE::acceptIncident()
{
    Prompter &prompter = m_session.prompter();
    const std::optional<int> level = incidentLevel(m_level->text());
    if (!level) {
        prompter.ok(QStringLiteral("Security Level Can Only Be Between 0 and 9"), Attention);
        // Back to a valid level, selected so that the next digit typed replaces it.
        m_level->setText(QStringLiteral("0"));
        m_level->selectAll();
        m_level->setFocus();
        return;
    }
    if (!m_session.MainDatabase)
        return;
    NewIncident incident;
    incident.category = m_entry.category;
    incident.problem = m_entry.problem;
    incident.solution = m_entry.solution;
    incident.author = m_session.CurrentUserName;
    incident.entryStart = clockText(m_session.EntryStartTime.time());
    incident.level = *level;
    incident.callBack = m_callBack->isChecked();
    incident.itemId = m_entry.itemId;
    const QListWidgetItem *type = m_types->currentItem();
    // A current item need not be selected, so both are tested; otherwise the incident is stored
    // with an empty type.
    incident.type = type && type->isSelected() ? type->text() : QString();
    // Asked before the write transaction begins: a question left open inside it
    // would keep every other workstation from logging.
    incident.addToKnowledgeBase =
        m_keep->isChecked() && prompter.yes(QStringLiteral("Add entry to your permanent problems/solutions"), Attention);

    IncidentRules rules(*m_session.MainDatabase);
    try {
        // An unknown client name gives an empty id and does not stop here; acceptNew judges it.
        // LogSet is created if absent because acceptNew takes it by reference.
        incident.clientId = rules.clientId(m_entry.clientName).value_or(QString());
        if (!m_session.LogSet)
            m_session.LogSet = rules.allIncidents();
    } catch (const EngineError &e) {
        // Not even read (another workstation holding the whole database): nothing was
        // stored and the dialog keeps what was chosen.
        ReportRefusedSave(prompter, e, QStringLiteral("ACCEPT AGAIN TO TRY AGAIN"));
        return;
    }
    AcceptResult result = rules.acceptNew(*m_session.LogSet, incident, QDateTime::currentDateTime());
    if (result.outcome == AcceptResult::Outcome::ItemMissing) {
        // Deleted or moved on another workstation since it was chosen: logged without
        // it only when the user says so, otherwise back to the log window to choose.
        if (!prompter.yes(ItemGoneQuestion, Attention)) {
            reject();
            return;
        }
        // Item id 0 stands for no item, so the second attempt cannot fail for the same reason. The
        // time is read again because the question may have stood open for a while.
        incident.itemId = 0;
        result = rules.acceptNew(*m_session.LogSet, incident, QDateTime::currentDateTime());
    }
    switch (result.outcome) {
    // The dialog stays open after the message, and m_number is not touched.
    case AcceptResult::Outcome::LocationMissing:
        prompter.ok(QStringLiteral("Unable to save log information\rPlease check categories?"), Attention);
        return;
    case AcceptResult::Outcome::Failed:
        // Nothing was stored and the dialog stays with everything chosen: the user is
        // told so (another workstation's lock, a full disk), not that his data is lost.
        ReportRefusedSave(prompter, *result.error, QStringLiteral("ACCEPT AGAIN TO TRY AGAIN"));
        // The set may hold the row that was rolled back; read it afresh.
        try {
            // The assignment happens only if the read succeeds; after an error the session keeps
            // the set it had.
            m_session.LogSet = rules.allIncidents();
        } catch (const EngineError &) {
        }
        return;
    case AcceptResult::Outcome::ItemMissing: // not given without an item
        return;
    case AcceptResult::Outcome::Saved:
        break;
    }
    // Reached only for a saved incident, so a number is never taken from a failed attempt.
    m_number = result.incidentNumber;
    // The incident is stored; the escalation is a message about it.
    WindowRegistry &windows = m_session.windows();
    // Tested from left to right: level 0 is never offered escalation, and the question is not
    // asked when the window cannot be opened. Level 3 with the window available does ask.
    if (*level > 0 && windows.modalAvailable(WindowId::Escalation)
        && prompter.yes(QStringLiteral("Would you like to escalate call"), Attention)) {
        // The session carries the details to the escalation window, since showModal is given
        // nothing but the window's id; they must be set before the call.
        m_session.EscalationText = QStringLiteral("Problem : \r\r") + m_entry.problem;
        m_session.EscalationFromLog = true;
        m_session.EscalationClient = incident.clientId;
        m_session.EscalationCategory = m_entry.category;
        windows.showModal(WindowId::Escalation);
    }
    // Closes as accepted whether or not the call was escalated, because the incident is already
    // stored.
    accept();
}

// Handles focus and keys for the six controls it was installed on. Returning true swallows a key,
// and returning false lets the control handle it as usual.
bool PIC_TYPE::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_types && m_types->count() == 0) {
            // An empty list on focus means there is still no type to choose, so the dialog closes.
            // The zero timer waits until the focus event has been dealt with.
            QTimer::singleShot(0, this, &QDialog::reject);
        } else if (watched == m_level) {
            // Deferred so that a mouse click, which places the cursor after focus arrives, does
            // not undo the selection.
            QTimer::singleShot(0, m_level, &QLineEdit::selectAll);
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (watched == m_types && key->key() == Qt::Key_F2) {
        addProblemType();
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (watched == m_accept || watched == m_cancel)) {
        static_cast<QPushButton *>(watched)->click(); // Enter presses the focused button
        return true;
    }
    // Other keys on a button keep their normal meaning, so Esc there reaches the dialog and closes
    // it, whereas in a field it is sent towards Accept below.
    if (watched == m_accept || watched == m_cancel)
        return false;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter walks from type to level, Keep, CallBack and then Accept, the same path as the tab
        // order.
        QWidget *next = watched == m_types ? static_cast<QWidget *>(m_level)
            : watched == m_level           ? static_cast<QWidget *>(m_keep)
            : watched == m_keep            ? static_cast<QWidget *>(m_callBack)
                                           : static_cast<QWidget *>(m_accept);
        EnterToNext(next, 13);
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        EscToField(m_accept, 27);
        return true;
    }
    return false;
}

} // namespace caselore
