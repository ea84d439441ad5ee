/*
 * Shows the maintenance options that DefaultsRules reads and writes them back when the dialog
 * closes. load() fills the controls and sets m_loaded, and reject() stores only while that flag is
 * set, so load() has to succeed before a close can store anything. The menu's exit command calls
 * close(), which QDialog turns into reject() while the dialog is visible, so the menu, Esc and the
 * title bar share one storing path. A refused store leaves the dialog open unless the user agrees
 * to lose the changes.
 */
#include "more_defaults.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "widgets/entry_field.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

// The name is used twice, as the object name and as the field of PreLogOptions handed to
// limitToField(), so changing it for one purpose changes it for the other.
QLineEdit *daysBox(const char *name)
{
    auto *box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    limitToField(box, QStringLiteral("PreLogOptions"), QString::fromLatin1(name));
    acceptDigitsOnly(box, 3);
    box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    return box;
}

} // namespace

bool closeWithoutStoring(Session &session, const QString &why)
{
    return session.prompter().yes(why + QStringLiteral("\rNOTHING HAS BEEN STORED.\rClose without storing the changes?"),
                                  Attention);
}

MoreDefaults::MoreDefaults(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    // Without an open database m_rules stays null. load() and reject() both test it, so the window
    // can still be built and closed.
    if (session.MainDatabase)
        m_rules = std::make_unique<DefaultsRules>(*session.MainDatabase);
    setObjectName(QStringLiteral("MoreDefaults"));
    setWindowTitle(QStringLiteral("Manage System Defaults"));

    m_saveOldClient = new QCheckBox(QStringLiteral("Save Deleted Client Info."));
    m_saveOldClient->setObjectName(QStringLiteral("SaveOldClient"));
    m_runOptimization = new QCheckBox(QStringLiteral("Run Repair, Optimization, and"));
    m_runOptimization->setObjectName(QStringLiteral("RunOptimization"));
    m_keepLogHistory = daysBox("KeepLogHistory");
    m_openIncidents = daysBox("OpenIncedents");

    auto *grid = new QGridLayout;
    grid->addWidget(m_saveOldClient, 0, 0, 1, 2);
    grid->addWidget(m_runOptimization, 1, 0, 1, 2);
    auto *continued = new QLabel(QStringLiteral("Backups at Program Start"));
    continued->setIndent(24); // below the box's caption, not its square
    grid->addWidget(continued, 2, 0, 1, 2);
    auto *history = new QLabel(QStringLiteral("Number of days to keep a running history of logged incidents"));
    history->setWordWrap(true);
    history->setBuddy(m_keepLogHistory);
    grid->addWidget(m_keepLogHistory, 3, 0, Qt::AlignTop);
    grid->addWidget(history, 3, 1);
    auto *warn = new QLabel(QStringLiteral("Warn of open incident after how many days."));
    warn->setWordWrap(true);
    warn->setBuddy(m_openIncidents);
    grid->addWidget(m_openIncidents, 4, 0, Qt::AlignTop);
    grid->addWidget(warn, 4, 1);
    grid->setColumnStretch(1, 1);
    auto *group = new QGroupBox(QStringLiteral("Load Settings"));
    group->setLayout(grid);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);

    auto *bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    m_exitAction = addExitMenu(bar, this, QStringLiteral("File_Menu"), [this] { exitCommand(); });
    installHelpKey(this);

    // The history is kept only by the maintenance at start-up: its box is usable while
    // that runs, and keeps its value while it does not.
    connect(m_runOptimization, &QCheckBox::toggled, m_keepLogHistory, &QLineEdit::setEnabled);
    for (QLineEdit *box : {m_keepLogHistory, m_openIncidents})
        box->installEventFilter(this);
}

MoreDefaults::~MoreDefaults() = default;

void MoreDefaults::showModal(Session &session, QWidget *parent)
{
    if (!session.MainDatabase)
        return;
    showLoadedModal<MoreDefaults>(session, parent);
}

void MoreDefaults::showOptions(const MaintenanceOptions &options)
{
    m_saveOldClient->setChecked(options.saveOldClient);
    m_runOptimization->setChecked(options.runOptimization);
    m_keepLogHistory->setText(options.keepLogHistory);
    m_openIncidents->setText(options.openIncidents);
    // toggled is emitted only when the check state changes. A new check box starts unchecked, so
    // loading "off" emits nothing, and without this line the history box would stay usable while
    // the maintenance is off.
    m_keepLogHistory->setEnabled(options.runOptimization);
}

void MoreDefaults::load()
{
    adjustSize();
    CenterForm(this, false, m_session);
    if (!m_rules)
        return;
    try {
        showOptions(m_rules->readOptions());
        // Set only after both the read and the display have worked. If readOptions() throws, the
        // flag stays false and closing writes nothing.
        m_loaded = true;
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("MoreDefaults_Form_Load"), e);
    }
}

void MoreDefaults::exitCommand()
{
    close();
}

void MoreDefaults::reject()
{
    // Nothing is stored over options that could not be read.
    if (m_rules && m_loaded) {
        MaintenanceOptions options;
        options.saveOldClient = m_saveOldClient->isChecked();
        options.runOptimization = m_runOptimization->isChecked();
        // The text is taken even while the box is disabled, so the number of days is still passed
        // on when the maintenance is switched off.
        options.keepLogHistory = m_keepLogHistory->text();
        options.openIncidents = m_openIncidents->text();
        if (const std::optional<DefaultsRefusal> refused = m_rules->storeOptions(options)) {
            // When the reason is Changed, the user is not offered a close: the message is shown,
            // the controls are filled with the options as they now stand, and the window stays
            // open for another look.
            if (refused->reason == DefaultsRefusal::Reason::Changed) {
                m_session.prompter().ok(refusalText(*refused), Attention);
                // readOptions() runs before showOptions() touches a control, so a failed reread
                // leaves the typed values in place.
                ignoreErrors([&] { showOptions(m_rules->readOptions()); });
                return;
            }
            if (!closeWithoutStoring(m_session, refusalText(*refused)))
                return;
        }
    }
    QDialog::reject();
}

bool MoreDefaults::eventFilter(QObject *watched, QEvent *event)
{
    // Selecting at once would be undone by a mouse click, because the press arrives after the
    // focus event and places the cursor. The zero timer selects once the pending events are
    // through, and it is dropped if the box is destroyed first.
    if (event->type() == QEvent::FocusIn)
        if (auto *box = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
    return QDialog::eventFilter(watched, event);
}

} // namespace caselore
