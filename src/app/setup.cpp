/*
 * Lets a logged-in user change the program's options and personal keywords, within what the
 * login's level allows. The constructor builds the controls and menus, and load() then fills them
 * from the session's CurrentFeatures and enables the permitted ones. Clicks on the boxes and the
 * start-up list change CurrentFeatures at once, while exitCommand() saves the settings through
 * SetupRules. Keywords take a separate path: Ins and Del in the list reach the database
 * immediately, without waiting for the exit.
 */
#include "setup.h"

#include "app/help_window.h"
#include "app/session.h"
#include "data/workdir.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
const QString KeywordsCaller = QStringLiteral("Setup_Listbox_KeyDown");

QCheckBox *checkBox(const char *name, const char *caption)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption));
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QGroupBox *group(const char *caption, QLayout *content)
{
    auto *box = new QGroupBox(QString::fromLatin1(caption));
    box->setLayout(content);
    return box;
}

// A box with the label that continues its caption, kept together on one line and one
// blank apart, as one caption reads.
QHBoxLayout *continued(QWidget *first, QWidget *second)
{
    // Only a check box is narrowed; other widgets keep their own width. If the caption starts 20
    // pixels in and is 150 wide, the box is fixed at 20 + 150 + 1 = 171 pixels, and the label
    // follows after one blank. The width is measured once, so a caption changed later would need
    // it worked out again.
    if (auto *box = qobject_cast<QCheckBox *>(first)) {
        // The box ends where its caption does, so the blank is all that lies between.
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const int textStart = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left();
        box->setFixedWidth(textStart + box->fontMetrics().horizontalAdvance(box->text()) + 1);
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(first->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    row->addWidget(first);
    row->addWidget(second);
    row->addStretch();
    return row;
}

} // namespace

Setup::Setup(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    // Without an open database m_rules stays null, and the code below must allow for that: load()
    // leaves the keyword list empty and exitCommand() closes without saving.
    if (session.MainDatabase)
        m_rules = std::make_unique<SetupRules>(*session.MainDatabase, session.databaseFile(),
                                               workdir::engineOptions(session.workDir()), session.CurrentLogin);
    setObjectName(QStringLiteral("Setup"));
    setWindowTitle(QStringLiteral("Setup"));
    // The window comes before the menus, because buildMenus() hangs its bar on the layout that
    // buildWindow() installs.
    buildWindow();
    buildMenus();
}

Setup::~Setup() = default;

void Setup::showModal(Session &session)
{
    if (session.notLoggedIn()) {
        session.prompter().ok(QStringLiteral("OPTION NOT AVAILABLE"), Attention);
        return;
    }
    // Held by a guarded pointer: the window over which it opens may go away while
    // it waits, taking this one along.
    showLoadedModal<Setup>(session, QApplication::activeWindow());
}

void Setup::buildWindow()
{
    // The index is the label's place in m_borders. load() uses the same numbers (2, 4 and 6) to
    // grey a label together with its control, so a number changed here must change there too.
    auto label = [this](int index, const char *caption) {
        auto *panel = new Panel3D(nullptr, QString::fromLatin1(caption));
        panel->setBevel(Panel3D::Bevel::None);
        panel->setAutoFillBackground(false); // reads as part of its group's text
        panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_borders[index] = panel;
        return panel;
    };

    m_escalation = checkBox("Escalation", "Prompt When Escalation");
    auto *email = new QVBoxLayout;
    email->addWidget(m_escalation);

    m_startup = new QComboBox;
    m_startup->setObjectName(QStringLiteral("StartupScreen"));
    m_startup->setMinimumContentsLength(8);
    auto *startupLabel = new QLabel(QStringLiteral("Start-Up Screen"));
    startupLabel->setBuddy(m_startup);
    auto *general = new QHBoxLayout;
    general->addWidget(startupLabel);
    general->addWidget(m_startup);
    general->addStretch();

    m_problemTypes = checkBox("Problem_Types", "Allow Updating of Problem");
    auto *log = new QVBoxLayout;
    log->addLayout(continued(m_problemTypes, label(6, "Types.")));

    m_fuzzy = checkBox("Fuzzy", "Perform 'Fuzzy' Type Search");
    m_solutionRequired = checkBox("s_required", "Require Entry of Solutions");
    m_problemRequired = checkBox("p_required", "Require Entry of Problems");
    m_pause = new QLineEdit;
    m_pause->setObjectName(QStringLiteral("Pause"));
    limitToField(m_pause, QStringLiteral("Features"), QStringLiteral("Pause_interval"));
    m_pause->setFixedWidth(m_pause->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12);
    m_pictures = checkBox("Pict", "Show client pictures");
    m_caseOff = checkBox("Case1", "Case sensitivity off");
    m_beginning = checkBox("begining", "Start word search with 'ALL'");
    auto *search = new QVBoxLayout;
    search->addWidget(m_fuzzy);
    search->addWidget(m_solutionRequired);
    search->addWidget(m_problemRequired);
    search->addLayout(continued(label(4, "Pause Interval for Searches"), m_pause));
    search->addLayout(continued(m_pictures, label(2, "for each client")));
    search->addWidget(m_caseOff);
    search->addWidget(m_beginning);
    search->addStretch();

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("Listbox"));
    m_list->setMinimumHeight(m_list->fontMetrics().height() * 6);
    m_list->setToolTip(QStringLiteral("Ins adds a personal keyword, Del deletes the selected one"));
    auto *keywords = new QVBoxLayout;
    keywords->addWidget(m_list);

    auto *left = new QVBoxLayout;
    left->addWidget(group("Email Criteria", email));
    left->addWidget(group("Caselore General Options", general));
    left->addWidget(group("Caselore Log Criteria", log));
    left->addWidget(group("Personal Keywords", keywords), 1);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addWidget(group("Caselore Search Criteria", search), 1);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(columns);

    // A ticked box stands for 1: each click changes the setting in memory at once.
    const std::pair<QCheckBox *, int Features::*> boxes[] = {
        {m_escalation, &Features::Escalation},     {m_problemTypes, &Features::LProb_Types},
        {m_fuzzy, &Features::DoFuzzy},             {m_solutionRequired, &Features::Solution_Req},
        {m_problemRequired, &Features::Problem_Req}, {m_pictures, &Features::Pictures},
        {m_caseOff, &Features::Search_Case},       {m_beginning, &Features::Search_View},
    };
    // Connected to clicked, which Qt emits for the user's clicks but not for setChecked(). load()
    // can therefore set the boxes without writing back into the settings it is reading; with
    // toggled it would turn a stored -1 into 1 just by showing it.
    for (const auto &[box, setting] : boxes)
        connect(box, &QCheckBox::clicked, this,
                [this, setting](bool ticked) { m_session.CurrentFeatures.*setting = ticked ? 1 : 0; });
    // Likewise activated reports only a choice by the user, so clearing and refilling the list in
    // load() leaves StartupScreen alone.
    connect(m_startup, &QComboBox::activated, this,
            [this](int index) { m_session.CurrentFeatures.StartupScreen = m_startup->itemText(index); });
    m_pause->installEventFilter(this);
    m_list->installEventFilter(this);
    m_borders.finish(this);
}

void Setup::buildMenus()
{
    auto *bar = new QMenuBar(this);
    layout()->setMenuBar(bar);
    m_exitAction = addExitMenu(bar, this, QStringLiteral("Menu_Exit"), [this] { exitCommand(); });

    QMenu *admin = bar->addMenu(QStringLiteral("&Administrative"));
    admin->setObjectName(QStringLiteral("Administrative"));
    const char *captions[] = {"&Client Setup", "&Employee Setup", "&Default Settings"};
    for (int i = 0; i < 3; ++i) {
        m_adminActions[i] = admin->addAction(QString::fromLatin1(captions[i]));
        m_adminActions[i]->setObjectName(QStringLiteral("Menu_Admin_%1").arg(i));
        // Disabled until load() has worked out what the user's level permits.
        m_adminActions[i]->setEnabled(false);
        // The position in `captions` is also the row adminCommand() looks up in its own table, so
        // both must keep the same order.
        connect(m_adminActions[i], &QAction::triggered, this, [this, i] { adminCommand(i); });
    }
    addHelpMenu(bar, m_session, this);
}

// ---------------------------------------------------------------- loading

void Setup::load()
{
    Session &s = m_session;
    m_busy.set(true);
    adjustSize(); // centred at the size it shows with
    CenterForm(this, true, s);
    const Features &f = s.CurrentFeatures;
    // Kept in a member because exitCommand() needs the same permissions to decide which settings
    // to write.
    m_allowed = AllowedSettings::forLevel(s.FeatureLevels, s.CurrentLevel);
    const AllowedSettings &a = m_allowed;

    // A value other than 0 shows as ticked, and exitCommand() reads a ticked box as 1, so a -1
    // held in memory is passed on for saving as 1. A setting the user may not change is still
    // shown, only greyed.
    auto present = [](QCheckBox *box, int value, bool allowed, QWidget *label = nullptr) {
        box->setChecked(value != 0);
        box->setEnabled(allowed);
        if (label)
            label->setEnabled(allowed);
    };
    present(m_beginning, f.Search_View, a.Search_View);
    // The list offers the four windows only while the user may choose; otherwise it
    // just shows the current one.
    m_startup->clear();
    m_startup->setPlaceholderText(f.StartupScreen);
    m_startup->setEnabled(a.StartupScreen);
    if (a.StartupScreen) {
        m_startup->addItems({QStringLiteral("Log"), QStringLiteral("Viewer"), QStringLiteral("Tree"),
                             QStringLiteral("Email"), QStringLiteral("Inventory")});
    }
    // findText() gives -1 for a name not in the list, and the box then shows the placeholder set
    // above. For "Tree", a user who may choose gets index 2; one who may not has an empty list,
    // gets -1 and still reads "Tree".
    m_startup->setCurrentIndex(m_startup->findText(f.StartupScreen));
    present(m_caseOff, f.Search_Case, a.Search_Case);
    present(m_pictures, f.Pictures, a.Pictures, m_borders[2]);
    m_pause->setText(QString::number(f.Pause_interval));
    m_pause->setEnabled(a.Pause_interval);
    m_borders[4]->setEnabled(a.Pause_interval);
    present(m_problemRequired, f.Problem_Req, a.Problem_Req);
    present(m_solutionRequired, f.Solution_Req, a.Solution_Req);
    present(m_problemTypes, f.LProb_Types, a.LProb_Types, m_borders[6]);
    present(m_escalation, f.Escalation, a.Escalation);
    present(m_fuzzy, f.DoFuzzy, a.DoFuzzy);

    m_list->clear();
    if (m_rules) {
        try {
            m_keywords = m_rules->openPersonalKeywords();
            m_list->addItems(SetupRules::keywordList(*m_keywords));
        } catch (const EngineError &e) {
            // Dropping the set makes the next insert or delete open it again. Loading carries on
            // after the report, so the menus below are still enabled as permitted.
            m_keywords.reset();
            m_busy.set(false);
            ReportError(s.prompter(), QStringLiteral("Setup_Form_Load"), e);
        }
        m_rules->rememberStored();
    }

    m_adminActions[0]->setEnabled(a.clientSetup);
    m_adminActions[1]->setEnabled(a.employeeSetup);
    m_adminActions[2]->setEnabled(a.defaultSettings);
    m_busy.set(false);
}

// ---------------------------------------------------------------- commands

QString Setup::startupText() const
{
    // Index -1 means that the placeholder is what the user sees, so it is also the value to save.
    // Reading currentText() alone would give an empty name for a user whose list is disabled.
    return m_startup->currentIndex() >= 0 ? m_startup->currentText() : m_startup->placeholderText();
}

void Setup::exitCommand()
{
    Session &s = m_session;
    // With no database there is nothing to save to, so the choices made here last only in the
    // session's memory.
    if (!m_rules) {
        close();
        return;
    }
    // The values the user runs with; for a row made now they are also what the
    // settings he may not change are stored with.
    Features values = s.CurrentFeatures;
    auto ticked = [](const QCheckBox *box) { return box->isChecked() ? 1 : 0; };
    values.Pictures = ticked(m_pictures);
    values.Search_View = ticked(m_beginning);
    values.DoFuzzy = ticked(m_fuzzy);
    values.Search_Case = ticked(m_caseOff);
    values.Problem_Req = ticked(m_problemRequired);
    values.Solution_Req = ticked(m_solutionRequired);
    values.LProb_Types = ticked(m_problemTypes);
    values.Escalation = ticked(m_escalation);
    values.StartupScreen = startupText();
    // A copy, so that a bad pause text blocks the pause for this attempt only. If the save fails
    // and the user corrects the text, the next exit starts again from the full permissions in
    // m_allowed.
    AllowedSettings written = m_allowed;
    const std::optional<int> pause = SetupRules::pauseValue(m_pause->text());
    if (pause)
        values.Pause_interval = *pause;
    else
        written.Pause_interval = false; // a text that is not a number changes nothing

    m_busy.set(true);
    // A failure comes back as a value here, where the keyword calls throw; an empty optional means
    // the save went through.
    const std::optional<EngineError> failed = m_rules->saveFeatures(values, written);
    m_busy.set(false);
    if (failed) {
        // Nothing was written: the window stays open with what the user chose.
        ReportError(s.prompter(), QStringLiteral("Setup_Menu_Exit_Click"), *failed);
        return;
    }
    // The pause has no handler that updates the session while the user types, so it takes effect
    // only here, after a successful save. If 5 is in use and the user types 10, a failed save
    // leaves 5 in use, though boxes clicked meanwhile have already changed the session.
    if (written.Pause_interval)
        s.CurrentFeatures.Pause_interval = values.Pause_interval;
    accept();
}

void Setup::adminCommand(int index)
{
    // Row i belongs to menu entry i: index 0, "Client Setup", opens WindowId::CategorySetup.
    static const struct {
        WindowId id;
        const char *name;
    } windows[] = {{WindowId::CategorySetup, "CLIENT SETUP"},
                   {WindowId::EmployeeSetup, "EMPLOYEE SETUP"},
                   {WindowId::DefaultSettings, "DEFAULT SETTINGS"}};
    // The range is tested first, as the index is then used to read m_adminActions. The enabled
    // test keeps a direct call within the user's permissions, just as the greyed menu does.
    if (index < 0 || index > 2 || !m_adminActions[index]->isEnabled())
        return;
    bool shown = false;
    try {
        shown = m_session.windows().showModal(windows[index].id);
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Setup_Menu_Admin_Click"), e);
        return;
    }
    // The \r in the text is the prompter's line break, which DialogPrompter turns into a newline
    // for display.
    if (!shown)
        m_session.prompter().ok(QString::fromLatin1(windows[index].name)
                                    + QStringLiteral(" IS NOT AVAILABLE YET\rThis window is not part of this version."),
                                Attention);
}

void Setup::keywordFailed(const EngineError &error)
{
    // The busy state ends before the error is reported, as it does in load() and exitCommand().
    m_busy.set(false);
    ReportError(m_session.prompter(), KeywordsCaller, error);
}

void Setup::insertKeyword()
{
    Session &s = m_session;
    // The box takes no more characters than the limit fieldSizeLimit() gives for the keyword
    // field, so a longer word cannot be typed.
    const std::optional<QString> typed =
        s.prompter().input(QStringLiteral("Please enter new personal keyword"), QStringLiteral("Caselore"), {},
                           fieldSizeLimit(QStringLiteral("search"), QStringLiteral("keyword")));
    if (!typed || !m_rules)
        return;
    const QString word = *typed;
    try {
        // Checked before the question below, so the user is never asked to confirm a word that
        // will not be added.
        if (m_rules->checkNewKeyword(word) != NewKeyword::New)
            return;
    } catch (const EngineError &e) {
        keywordFailed(e);
        return;
    }
    if (!s.prompter().yes(QStringLiteral("Add ") + word + QStringLiteral(" to personal keywords"), Attention))
        return;
    try {
        // The set is missing when load() could not open it or a failed delete dropped it; opening
        // it here gives the user another try without reopening the window.
        if (!m_keywords)
            m_keywords = m_rules->openPersonalKeywords();
        m_rules->addKeyword(*m_keywords, word);
    } catch (const EngineError &e) {
        keywordFailed(e);
        return;
    }
    // Shown only once addKeyword() has returned without throwing, so a failed insert leaves the
    // list unchanged.
    m_list->addItem(word);
    if (s.ViewerOpen == 1)
        s.windows().keywordsChanged(KeywordChange::Added);
}

void Setup::deleteKeyword()
{
    Session &s = m_session;
    QListWidgetItem *item = m_list->currentItem();
    // A list can have a current item that is not selected, for instance after the selection was
    // cleared; Del then does nothing.
    if (!item || !item->isSelected())
        return;
    const QString word = item->text();
    if (!s.prompter().yes(QStringLiteral("Delete ") + word, Attention))
        return;
    try {
        // Thrown inside the try so that a missing database is reported through the same catch as a
        // failed delete.
        if (!m_rules)
            throw EngineError(err::ObjectNotSet, QStringLiteral("personal keywords"));
        if (!m_keywords)
            m_keywords = m_rules->openPersonalKeywords();
        m_rules->deleteKeyword(*m_keywords, word);
    } catch (const EngineError &e) {
        // Nothing was deleted; the set is read again before the next try.
        m_keywords.reset();
        keywordFailed(e);
        return;
    }
    // takeItem() hands the item over to the caller, and without the delete it would leak. `word`
    // was copied earlier and does not depend on it.
    delete m_list->takeItem(m_list->row(item));
    if (s.ViewerOpen == 1)
        s.windows().keywordsChanged(KeywordChange::Deleted);
}

// ---------------------------------------------------------------- keys

bool Setup::eventFilter(QObject *watched, QEvent *event)
{
    // The event is still passed on below, so the field handles its focus as usual. Naming m_pause
    // as the timer's receiver means the call is dropped if the field is destroyed first.
    if (watched == m_pause && event->type() == QEvent::FocusIn) {
        // After the click that gave the focus has placed the caret.
        QTimer::singleShot(0, m_pause, &QLineEdit::selectAll);
    } else if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only the bare key counts: Ctrl+Insert or Shift+Delete goes on to the list. Returning
        // true after a match keeps the list from handling the key as well.
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier) {
            insertKeyword();
            return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            deleteKeyword();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void registerSetupWindow(Session &session)
{
    // The callback refers to the session without owning it; the registry it is handed to is itself
    // a member of that session.
    session.windows().registerWindow(WindowId::Setup, [&session] { Setup::showModal(session); });
}

} // namespace caselore
