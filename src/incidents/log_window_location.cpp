// The Logging System's location details (editing and storing them, new locations),
// the preview of a location's previous logs with their listing, and the imports
// from the Problem Viewer and the Logic Tree.

#include "log_window.h"

#include "app/session.h"
#include "app/shared_routines.h"
#include "data/values.h"
#include "incidents/incident_rules.h"
#include "incidents/log_window_parts.h"
#include "incidents/previous_listing.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTextCursor>
#include <QTimer>
#include <QValidator>

namespace caselore {

using namespace logwindow;

namespace {

const QString NoPreviousLogs = QStringLiteral("No previous logs exist for this category");
// What a save overtaken by another workstation adds to the engine's message.
const QString LocationDeletedElsewhere = QStringLiteral("\rANOTHER WORKSTATION DELETED THIS LOCATION WHILE YOU TYPED.\r"
                                                        "YOUR DETAILS STAY; \"UPDATE\" STORES THEM AS A NEW LOCATION.");

// The state field takes letters only, as capitals: a typed or pasted lower-case
// letter becomes its capital, anything else is refused.
class CapitalLetters final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        input = input.toUpper();
        for (const QChar c : input)
            if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
                return Invalid;
        return Acceptable;
    }
};

} // namespace

// Focus, keys and double-clicks of the detail boxes go to the window's own rules.
class DetailBoxFilter final : public QObject {
public:
    explicit DetailBoxFilter(Log *log) : QObject(log), m_log(log) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override { return m_log->detailBoxEvent(watched, event); }

private:
    Log *m_log;
};

void Log::connectLocationCommands()
{
    const bool noLogin = m_session.notLoggedIn();
    m_updateAction->setEnabled(!noLogin);
    viewAction(0)->setCheckable(true);
    for (QAction *a : {m_importActions[0], m_importActions[1], viewAction(0), viewAction(1)})
        a->setEnabled(true);
    // A checkable action ticks itself when triggered; the commands decide the tick.
    connect(m_updateAction, &QAction::triggered, this, [this](bool checked) {
        m_updateAction->setChecked(!checked);
        EditCategoryInfo();
    });
    connect(m_update, &QPushButton::clicked, this, &Log::EditCategoryInfo);
    connect(viewAction(0), &QAction::triggered, this, [this](bool checked) {
        viewAction(0)->setChecked(!checked);
        ViewPrevious();
    });
    connect(viewAction(1), &QAction::triggered, this, &Log::ViewPreviousListing);
    connect(m_importActions[0], &QAction::triggered, this, [this] { importData(0); });
    connect(m_importActions[1], &QAction::triggered, this, [this] { importData(1); });

    // The lists wait disabled while details are edited; what they show stays readable.
    keepReadableWhenDisabled(m_clients);
    keepReadableWhenDisabled(m_locations);
    installPattern(m_phone, PhonePattern);
    m_state->setValidator(new CapitalLetters(m_state));
    m_zip->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]*")), m_zip));
    // Installed after the phone pattern's filter, so this one sees the keys first.
    auto *filter = new DetailBoxFilter(this);
    m_detailBoxFilter = filter;
    for (QWidget *box : {static_cast<QWidget *>(m_category), static_cast<QWidget *>(m_sub),
                         static_cast<QWidget *>(m_contact), static_cast<QWidget *>(m_address),
                         static_cast<QWidget *>(m_city), static_cast<QWidget *>(m_state),
                         static_cast<QWidget *>(m_zip), static_cast<QWidget *>(m_phone),
                         static_cast<QWidget *>(m_locations->lineEdit())})
        box->installEventFilter(filter);
    for (EntryField *box : {m_contact, m_sub, m_city, m_state, m_zip, m_phone})
        connect(box, &EntryField::doubleClicked, this, &Log::EditCategoryInfo);
    connect(m_address, &MemoField::doubleClicked, this, &Log::EditCategoryInfo);
}

// ---------------------------------------------------------------- location details

void Log::EditCategoryInfo()
{
    if (m_previewFlag == 2)
        return;
    if (m_updateAction->isChecked()) {
        m_updateAction->setChecked(false);
        if (!SaveLocation()) {
            m_updateAction->setChecked(true); // the details stay open for editing
            return;
        }
        m_clients->setFocus();
        if (!m_solution->text().isEmpty())
            m_solution->setFocus();
        if (!m_problem->text().isEmpty())
            m_problem->setFocus();
        return;
    }
    if (locationText().isEmpty()) {
        m_session.prompter().ok(QStringLiteral("You Must First Pick a Location"), Attention);
        return;
    }
    LocationOk = 1;
    if (locationText() != m_sub->text())
        ShowLocation(); // may add the location, or keep the old one (LocationOk 0)
    if (LocationOk != 1 || m_locationEdit)
        return;
    m_updateAction->setChecked(true);
    if (!BeginLocationEdit())
        m_updateAction->setChecked(false);
}

void Log::editNewLocation()
{
    // One "&Update" stores a location added here, as for a location being edited.
    if (BeginLocationEdit())
        m_updateAction->setChecked(true);
}

bool Log::BeginLocationEdit()
{
    Session &s = m_session;
    if (s.notLoggedIn()) {
        s.prompter().ok(QStringLiteral("You Must Login To Edit Client Listings"), Attention);
        return false;
    }
    const bool isNew = m_sub->text().endsWith(QLatin1Char('*'));
    IncidentRules rules(*s.MainDatabase);
    if (InfoFormat == 2) {
        // Such a client keeps no details to edit, but its new location must be
        // stored for incidents to be logged there.
        if (isNew) {
            LocationSaveResult result = rules.addLocation(m_category->text(), m_sub->text().chopped(1), InfoFormat, {});
            if (result.outcome == LocationSaveResult::Outcome::Failed)
                ReportError(s.prompter(), QStringLiteral("Log_Menu_Update_Click"), *result.error);
            else
                m_sub->setText(m_sub->text().chopped(1).left(30));
        }
        return false;
    }
    m_locationRecord.reset();
    if (!isNew) {
        // Edit what is stored now, and save over that.
        try {
            m_locationRecord = rules.readLocation(m_category->text(), m_sub->text());
        } catch (const EngineError &e) {
            ReportError(s.prompter(), QStringLiteral("Log_Menu_Update_Click"), e);
            return false;
        }
        if (!m_locationRecord) {
            if (!clientDeletedElsewhere())
                s.prompter().ok(EngineError(err::RecordDeleted).message(), Attention);
            return false;
        }
        showDetails(m_locationRecord->details());
    }
    m_locationEdit = true;
    for (EntryField *f : {m_contact, m_city, m_state, m_zip, m_phone}) {
        f->setMode(FieldMode::White);
        setTabStop(f, true);
    }
    m_address->setMode(FieldMode::White);
    setTabStop(m_address, true);
    m_problem->setMode(FieldMode::Grey);
    m_solution->setMode(FieldMode::Grey);
    applyFieldLook(m_clients, FieldMode::Grey);
    applyFieldLook(m_locations, FieldMode::Grey);
    for (QWidget *w : {static_cast<QWidget *>(m_problem), static_cast<QWidget *>(m_solution),
                       static_cast<QWidget *>(m_clients), static_cast<QWidget *>(m_locations)})
        w->setEnabled(false);
    // The listing previews a log, which waits until the details are saved.
    for (QAction *a : {m_editActions[0], m_editActions[1], viewAction(0), viewAction(1)})
        a->setEnabled(false);
    m_update->show();
    m_contact->setFocus();
    return true;
}

LocationDetails Log::shownDetails() const
{
    LocationDetails d;
    d.contact = m_contact->text();
    if (InfoFormat == 1) {
        d.notes = m_address->text();
        return d;
    }
    d.address = m_address->text();
    d.city = m_city->text();
    d.state = m_state->text();
    d.zip = m_zip->text();
    d.phone = m_phone->text();
    return d;
}

void Log::showDetails(const LocationDetails &d)
{
    m_contact->setText(d.contact);
    if (InfoFormat == 1) {
        m_address->setText(d.notes);
        return;
    }
    m_address->setText(d.address);
    m_city->setText(d.city);
    m_state->setText(d.state);
    m_zip->setText(d.zip);
    m_phone->setText(phoneAsShown(d.phone));
}

bool Log::SaveLocation()
{
    Session &s = m_session;
    IncidentRules rules(*s.MainDatabase);
    const bool isNew = m_sub->text().endsWith(QLatin1Char('*'));
    LocationSaveResult result;
    if (isNew) {
        result = rules.addLocation(m_category->text(), m_sub->text().chopped(1), InfoFormat, shownDetails());
    } else if (m_locationRecord) {
        result = rules.saveLocation(*m_locationRecord, InfoFormat, shownDetails());
    } else {
        result.outcome = LocationSaveResult::Outcome::Deleted;
        result.error = EngineError(err::RecordDeleted);
    }
    const bool goneWithItsClient = result.outcome == LocationSaveResult::Outcome::Deleted
        || (result.outcome == LocationSaveResult::Outcome::Failed && result.error->number() == err::RecordDeleted);
    if (goneWithItsClient && clientDeletedElsewhere())
        return true;
    switch (result.outcome) {
    case LocationSaveResult::Outcome::Saved:
        if (result.record)
            m_locationRecord = std::move(result.record);
        if (isNew)
            m_sub->setText(m_sub->text().chopped(1).left(30));
        break;
    case LocationSaveResult::Outcome::Changed:
    case LocationSaveResult::Outcome::Exists:
        // Another workstation saved this location meanwhile: the user keeps his details,
        // saved over that, or takes what it saved.
        if (result.record)
            m_locationRecord = std::move(result.record);
        if (isNew)
            m_sub->setText(m_sub->text().chopped(1).left(30));
        if (m_locationRecord && KeepOwnTextOverOtherSave(s.prompter(), *result.error, QStringLiteral("LOCATION")))
            return SaveLocation();
        if (m_locationRecord)
            showDetails(m_locationRecord->details());
        m_contact->setFocus();
        return false;
    case LocationSaveResult::Outcome::Deleted:
        // The location is gone: the details typed stay, and the next "&Update"
        // stores them as a new location.
        s.prompter().ok(result.error->message() + LocationDeletedElsewhere, Attention);
        m_locationRecord.reset();
        m_sub->setText(m_sub->text().left(30) + QLatin1Char('*'));
        m_contact->setFocus();
        return false;
    case LocationSaveResult::Outcome::Failed:
        // Refused (too long, no right to write, a full disk, a lock): the details typed
        // stay in the boxes for another "&Update".
        ReportRefusedSave(s.prompter(), *result.error);
        m_contact->setFocus();
        return false;
    }
    endLocationEditLook();
    if (FocusField == QLatin1String("Client"))
        m_clients->setFocus();
    else if (FocusField == QLatin1String("Category"))
        m_locations->setFocus();
    else if (FocusField == QLatin1String("Problem"))
        m_problem->setFocus();
    else if (FocusField == QLatin1String("Solution"))
        m_solution->setFocus();
    return true;
}

bool Log::clientDeletedElsewhere()
{
    Session &s = m_session;
    std::optional<QString> id;
    try {
        id = clientIdOf(clientText());
    } catch (const EngineError &) {
        return false; // cannot tell: the caller reports what failed
    }
    if (id)
        return false;
    // Nothing typed here can be stored for a client that is gone: say so plainly and go
    // back to browsing the clients that remain.
    s.prompter().ok(QStringLiteral("ANOTHER WORKSTATION DELETED THE CLIENT '") + withoutLeadingBlanks(clientText())
                        + QStringLiteral("'\rWITH ITS LOCATIONS. THE CLIENT LIST IS SHOWN AGAIN."),
                    Attention);
    dropLocationEdit();
    m_closed->setChecked(false);
    m_closed->hide();
    enterIdleState();
    refillClients();
    m_clients->setFocus();
    return true;
}

void Log::endLocationEditLook()
{
    m_locationEdit = false;
    for (EntryField *f : {m_contact, m_city, m_state, m_zip, m_phone}) {
        f->setMode(FieldMode::Grey);
        setTabStop(f, false);
    }
    m_address->setMode(FieldMode::Grey);
    setTabStop(m_address, false);
    applyFieldLook(m_clients, FieldMode::Grey);
    applyFieldLook(m_locations, FieldMode::Grey);
    for (QWidget *w : {static_cast<QWidget *>(m_clients), static_cast<QWidget *>(m_locations),
                       static_cast<QWidget *>(m_problem), static_cast<QWidget *>(m_solution)})
        w->setEnabled(true);
    // An entry that was being typed goes on where it was.
    if (m_entry)
        enterEntryState();
    const bool noLogin = m_session.notLoggedIn();
    m_editActions[0]->setEnabled(!noLogin);
    m_editActions[1]->setEnabled(!noLogin);
    viewAction(0)->setEnabled(true);
    viewAction(1)->setEnabled(true);
    m_update->hide();
    m_borders[5]->setCaption(noInformationCaption());
}

void Log::dropLocationEdit()
{
    if (!m_locationEdit)
        return;
    m_updateAction->setChecked(false);
    m_locationRecord.reset();
    endLocationEditLook();
}

QString Log::noInformationCaption() const
{
    return InfoFormat == 2 ? QStringLiteral("NO INFORMATION AVAILABLE FOR THIS CLIENT") : QString();
}

bool Log::PassFocusIfLocked(QWidget *box)
{
    const bool grey = box == m_address ? m_address->mode() == FieldMode::Grey
                                       : static_cast<EntryField *>(box)->mode() == FieldMode::Grey;
    if (!grey)
        return true;
    if (m_clients->isVisible() && m_clients->isEnabled())
        m_clients->setFocus();
    else if (m_problem->isVisible() && m_problem->isEnabled())
        m_problem->setFocus();
    else if (box != m_contact)
        m_contact->setFocus();
    return false;
}

bool Log::detailBoxEvent(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Ctrl+E is "&Edit Category Info" here, not the line edit's end of line.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_E || key->modifiers() != Qt::ControlModifier)
            return false;
        event->ignore();
        return true;
    }
    if (watched == m_locations->lineEdit())
        return false;
    auto *box = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::FocusIn) {
        // A grey box that was clicked keeps the focus, so that its text can be selected
        // and copied (it takes no typing); focus given any other way moves on.
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
            return false;
        // Not inside the focus change itself; the box may have lost it meanwhile.
        QTimer::singleShot(0, this, [this, box] {
            if (box->hasFocus())
                PassFocusIfLocked(box);
        });
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const bool grey = box == m_address ? m_address->mode() == FieldMode::Grey
                                       : static_cast<EntryField *>(box)->mode() == FieldMode::Grey;
    if (grey) // nothing is typed into a grey box, the phone pattern's filter included
        return changesText(key);
    if (!isEnter(key))
        return false;
    QWidget *next = nullptr;
    if (box == m_contact && m_contact->isVisible())
        next = m_address;
    else if (box == m_address)
        next = m_city->isVisible() ? m_city : nullptr; // notes take the Enter as a new line
    else if (box == m_city)
        next = m_state;
    else if (box == m_state)
        next = m_zip;
    else if (box == m_zip)
        next = m_phone;
    else if (box == m_phone)
        next = m_contact;
    return next && EnterToNext(next, 13) == 0;
}

// ---------------------------------------------------------------- preview

void Log::ViewPrevious()
{
    if (m_previewFlag == 2)
        leavePreview();
    else
        startPreview(std::nullopt);
}

void Log::startPreview(std::optional<qint64> key)
{
    Session &s = m_session;
    Prompter &prompter = s.prompter();
    if (clientText().trimmed().isEmpty()) {
        prompter.ok(ChooseMajorCategory, Attention);
        m_clients->setFocus();
        return;
    }
    if (locationText().isEmpty()) {
        prompter.ok(QStringLiteral("Please Enter Category Description"), Attention);
        m_locations->setFocus();
        return;
    }
    std::unique_ptr<RecordSet> logs;
    std::optional<PreviousLog> shown;
    try {
        IncidentRules rules(*s.MainDatabase);
        logs = rules.previousLogs(clientIdOf(clientText()).value_or(QString()), locationText());
        if (!logs->hasCurrent()) {
            prompter.ok(NoPreviousLogs, Attention);
            return;
        }
        if (!key || !logs->moveToKey(*key))
            logs->moveLast();
        shown = IncidentRules::previousLog(*logs);
    } catch (const EngineError &e) {
        ReportError(prompter, QStringLiteral("Log_Menu_View_Click"), e);
        return;
    }
    if (m_previewFlag != 2) {
        // The entry being typed, and the incident it continues, wait aside.
        SavedProblem = m_problem->text();
        SavedSolution = m_solution->text();
        m_entryLogSet = std::move(s.LogSet);
        m_closedBeforePreview = m_closed->isVisible();
        if (SavedProblem.isEmpty() && SavedSolution.isEmpty())
            m_entry = false;
    }
    s.LogSet = std::move(logs);
    showPreviousLog(*shown);
    setPreviewPanels(true);
    m_problem->setMode(FieldMode::Grey);
    m_solution->setMode(FieldMode::Grey);
    m_borders[5]->setCaption(QString());
    m_update->hide();
    m_accept->hide();
    m_closed->hide();
    m_previewFlag = 2;
    viewAction(0)->setChecked(true);
    m_problem->setFocus();
}

void Log::setPreviewPanels(bool previewing)
{
    for (int i = 1; i <= 4; ++i)
        m_borders[i]->setVisible(!previewing);
    for (int i : {20, 25, 26, 27, 28, 29, 30, 32})
        m_borders[i]->setVisible(previewing);
    m_itemFrame->setVisible(!previewing);
    m_itemShown->setVisible(previewing);
}

void Log::showPreviousLog(const PreviousLog &log)
{
    m_problem->setText(log.problem);
    m_solution->setText(log.solution);
    m_borders[25]->setCaption(log.type);
    m_borders[28]->setCaption(log.date.isValid() ? shortDateText(log.date) : QString());
    m_borders[20]->setCaption(log.author);
    m_borders[30]->setCaption(log.time);
    QString item;
    if (log.itemId != 0 && m_session.MainDatabase) {
        item = QStringLiteral("(no longer in the inventory)");
        ignoreErrors([&] {
            if (const auto label = IncidentRules(*m_session.MainDatabase).itemLabelOf(log.itemId))
                item = *label;
        });
    }
    m_itemShown->setCaption(item);
}

void Log::leavePreview()
{
    if (m_previewFlag != 2)
        return;
    Session &s = m_session;
    setPreviewPanels(false);
    m_previewFlag = 0;
    m_problem->setText(SavedProblem);
    m_solution->setText(SavedSolution);
    m_borders[5]->setCaption(noInformationCaption());
    m_update->hide();
    if (m_entryLogSet)
        s.LogSet = std::move(m_entryLogSet);
    m_closed->setVisible(m_closedBeforePreview);
    viewAction(0)->setChecked(false);
    if (SavedProblem.isEmpty() && SavedSolution.isEmpty()) {
        enterIdleState();
        m_locations->setFocus();
        return;
    }
    enterEntryState();
    m_problem->setFocus();
}

bool Log::PreviewPageKey(const QKeyEvent *key)
{
    if (m_previewFlag != 2)
        return false;
    if (key->key() == Qt::Key_PageUp)
        StepPreviousLog(0);
    else if (key->key() == Qt::Key_PageDown)
        StepPreviousLog(1);
    else
        return false;
    return true;
}

void Log::StepPreviousLog(int direction)
{
    if (!m_session.LogSet)
        return;
    if (const std::optional<PreviousLog> log = IncidentRules::stepPreviousLog(*m_session.LogSet, direction))
        showPreviousLog(*log);
}

void Log::ViewPreviousListing()
{
    Session &s = m_session;
    std::vector<PreviousLog> logs;
    try {
        IncidentRules rules(*s.MainDatabase);
        logs = rules.previousLogList(clientIdOf(clientText()).value_or(QString()), locationText());
    } catch (const EngineError &e) {
        ReportError(s.prompter(), QStringLiteral("Log_Menu_View_Click"), e);
        return;
    }
    if (logs.empty()) {
        s.prompter().ok(NoPreviousLogs, Attention);
        return;
    }
    PreviousListing listing(s, logs, clientText() + QStringLiteral(" - ") + locationText(), this);
    if (listing.exec() == QDialog::Accepted && listing.chosenKey())
        startPreview(listing.chosenKey());
}

// ---------------------------------------------------------------- import

void Log::importData(int which)
{
    Session &s = m_session;
    const auto &source = which == 0 ? s.ViewerTexts : s.TreeTexts;
    const std::pair<QString, QString> texts = source ? source() : std::pair<QString, QString>();
    if (texts.first.isEmpty() && texts.second.isEmpty()) {
        const QString message = which == 0
            ? QString(11, QLatin1Char(' ')) + QStringLiteral("Viewer not loaded\r\r") + QString(24, QLatin1Char(' '))
            : QString(12, QLatin1Char(' ')) + QStringLiteral("Tree not loaded\r\r") + QString(23, QLatin1Char(' '));
        s.prompter().ok(message + QStringLiteral("OR\r\rNo problem/solution to transfer"), Attention);
        return;
    }
    leavePreview(); // the imported texts are a new entry, not a previous log
    m_problem->setText(texts.first);
    m_solution->setText(texts.second);
    m_solution->setFocus();
}

} // namespace caselore
