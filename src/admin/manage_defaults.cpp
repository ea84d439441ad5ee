/*
 * Shows and edits the program's default settings in a modal dialog: tick boxes, a pause interval,
 * a startup screen, and a level box beside each one. load() reads the settings through m_rules
 * into the controls, and closing the window sends them back by way of typedSettings() and store(),
 * so there is no separate save command. The keyword and problem type lists work differently: Ins
 * and Del change the database at once, whether or not the settings are stored later. m_rules is
 * null without an open database, and m_loaded records that a read succeeded; together they decide
 * whether closing stores anything.
 */
#include "manage_defaults.h"

#include "admin/more_defaults.h"
#include "app/help_window.h"
#include "app/session.h"
#include "data/maintenance.h"
#include "widgets/entry_field.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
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

QCheckBox *checkBox(const char *name, const char *caption)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption));
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The label that continues a check box's caption on the line below, its text starting
// where the caption's does (past the box's square).
QLabel *under(const char *caption, const QCheckBox *box)
{
    // The indent is measured from the style's own rectangle for a check box's contents, so it
    // follows whatever square size and spacing the style uses. It is worked out once, when the
    // label is made.
    auto *label = new QLabel(QString::fromLatin1(caption));
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    label->setIndent(box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left());
    return label;
}

} // namespace

ManageDefaults::ManageDefaults(Session &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    // Without a database m_rules stays null and the window can still be built. The methods that
    // use it test for null themselves, except fillList(), which leaves that to its callers.
    if (session.MainDatabase)
        m_rules = std::make_unique<DefaultsRules>(*session.MainDatabase);
    setObjectName(QStringLiteral("ManageDefaults"));
    setWindowTitle(QStringLiteral("Defaults Setup"));
    // buildWindow() has to run first: buildMenus() attaches the menu bar to the layout that
    // buildWindow() installs on the dialog.
    buildWindow();
    buildMenus();
}

ManageDefaults::~ManageDefaults() = default;

void ManageDefaults::showModal(Session &session)
{
    if (!session.MainDatabase)
        return;
    showLoadedModal<ManageDefaults>(session, QApplication::activeWindow());
}

void ManageDefaults::buildWindow()
{
    // The level boxes are made before any row because the rows below pick them up by index. Index
    // i ties together the box, its column in LevelFields and its place in DefaultSettings::levels,
    // so the three must stay in the same order.
    for (int i = 0; i < LevelBoxCount; ++i) {
        auto *box = new QLineEdit;
        box->setObjectName(QStringLiteral("Levels_%1").arg(i));
        limitToField(box, QStringLiteral("level"), QString::fromLatin1(LevelFields[i]));
        acceptDigitsOnly(box, 1);
        box->setFixedWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 12);
        box->setToolTip(QStringLiteral("The lowest user level that may change this setting (0-9)"));
        box->installEventFilter(this);
        m_levels[i] = box;
    }
    m_fuzzy = checkBox("DoFuzzy", "Perform 'Fuzzy' Type Search");
    m_searchView = checkBox("Search_View", "Start word search with 'ALL'");
    m_searchCase = checkBox("Search_Case", "Case sensitivity off");
    m_pictures = checkBox("Pictures", "Show client pictures");
    m_problemRequired = checkBox("Problem_Req", "Require Entry of Problems");
    m_solutionRequired = checkBox("Solution_Req", "Require Entry of Solutions");
    m_problemTypes = checkBox("LProb_Types", "Allow Updating of Problem");
    m_escalation = checkBox("Escalation", "Prompt When Escalation");
    m_pause = new QLineEdit;
    m_pause->setObjectName(QStringLiteral("Pause_Interval"));
    limitToField(m_pause, QStringLiteral("Default Features"), QStringLiteral("Pause_Interval"));
    acceptDigitsOnly(m_pause, 4);
    m_pause->setFixedWidth(m_pause->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    m_pause->installEventFilter(this);
    m_startup = new QComboBox; // a list to choose from: typing is ignored
    m_startup->setObjectName(QStringLiteral("StartupScreen"));
    m_startup->addItems({QStringLiteral("Log"), QStringLiteral("Viewer"), QStringLiteral("Tree"), QStringLiteral("Email"),
                         QStringLiteral("Inventory")});

    // Each setting row: its control (with the label under it, if any), its level box.
    auto rows = [this](std::initializer_list<std::tuple<QWidget *, QWidget *, int>> items) {
        auto *grid = new QGridLayout;
        int row = 0;
        // A label takes a grid row of its own, so later rows move down. In the search group the
        // fuzzy box is on row 0, the 'ALL' box on row 1 and its label "for each client" on row 2,
        // which puts the case box on row 3.
        for (const auto &[control, label, box] : items) {
            grid->addWidget(control, row, 0);
            grid->addWidget(m_levels[box], row, 1, Qt::AlignRight);
            ++row;
            if (label)
                grid->addWidget(label, row++, 0);
        }
        grid->setColumnStretch(0, 1);
        return grid;
    };
    auto group = [](const char *caption, QLayout *content) {
        auto *box = new QGroupBox(QString::fromLatin1(caption));
        box->setLayout(content);
        return box;
    };
    // The caption and the edit box are wrapped in one widget because a settings row takes a single
    // control; the startup screen row is built the same way.
    auto *pauseRow = new QWidget;
    auto *pauseLayout = new QHBoxLayout(pauseRow);
    pauseLayout->setContentsMargins(0, 0, 0, 0);
    // Label first, as the startup screen's: the box does not stand in the column of
    // the check boxes' squares.
    auto *pauseLabel = new QLabel(QStringLiteral("Pause interval for searches"));
    pauseLabel->setBuddy(m_pause);
    pauseLayout->addWidget(pauseLabel);
    pauseLayout->addWidget(m_pause);
    pauseLayout->addStretch(1);
    auto *startupRow = new QWidget;
    auto *startupLayout = new QHBoxLayout(startupRow);
    startupLayout->setContentsMargins(0, 0, 0, 0);
    auto *startupLabel = new QLabel(QStringLiteral("Startup Screen"));
    startupLabel->setBuddy(m_startup);
    startupLayout->addWidget(startupLabel);
    startupLayout->addWidget(m_startup, 1);
    auto *clientLevel = new QLabel(QStringLiteral("Level to edit client information"));
    clientLevel->setBuddy(m_levels[9]);
    auto *employeeLevel = new QLabel(QStringLiteral("Level to edit employee information"));
    employeeLevel->setBuddy(m_levels[EmployeeLevelBox]);

    // The number ending each entry is an index into m_levels, not a position on the screen: the
    // first row uses box 11 and the second box 0. Reordering rows is harmless as long as each
    // keeps its number; a changed number would tie the setting to another setting's level.
    QGroupBox *search = group("Caselore Search Defaults",
                              rows({{m_fuzzy, nullptr, 11},
                                    {m_searchView, under("for each client", m_searchView), 0},
                                    {m_searchCase, nullptr, 1},
                                    {m_pictures, nullptr, 2},
                                    {m_problemRequired, nullptr, 3},
                                    {m_solutionRequired, nullptr, 4},
                                    {pauseRow, nullptr, 7}}));
    QGroupBox *log = group("Caselore Log Defaults", rows({{m_problemTypes, under("Types", m_problemTypes), 5}}));
    QGroupBox *email = group("Email Defaults", rows({{m_escalation, nullptr, 6}}));
    QGroupBox *general = group("Caselore General Options Defaults", rows({{startupRow, nullptr, 8}}));
    // These rows have a caption where others have a control, because the level in the box is
    // itself the setting.
    QGroupBox *levels = group("Setting Defaults", rows({{clientLevel, nullptr, 9}, {employeeLevel, nullptr, 10}}));

    m_keywords = new QListWidget;
    m_keywords->setObjectName(QStringLiteral("Keywords"));
    m_problemTypeList = new QListWidget;
    m_problemTypeList->setObjectName(QStringLiteral("ProblemTypes"));
    auto *lists = new QGridLayout;
    const std::pair<const char *, QListWidget *> named[] = {{"Keywords", m_keywords}, {"Problem Types", m_problemTypeList}};
    for (int i = 0; i < 2; ++i) {
        auto *caption = new QLabel(QString::fromLatin1(named[i].first));
        caption->setBuddy(named[i].second);
        named[i].second->setMinimumHeight(named[i].second->fontMetrics().height() * 8);
        named[i].second->setToolTip(QStringLiteral("Ins adds an entry, Del deletes the selected one"));
        // The filter routes Ins and Del from the lists to listKey(). eventFilter() recognises the
        // lists by comparing pointers with m_keywords and m_problemTypeList.
        named[i].second->installEventFilter(this);
        lists->addWidget(caption, 0, i);
        lists->addWidget(named[i].second, 1, i);
    }
    lists->addWidget(new QLabel(QStringLiteral("<Del> to remove, <Ins> to add new")), 2, 0, 1, 2);
    QGroupBox *keywordGroup = group("Keyword Defaults", lists);

    auto *left = new QVBoxLayout;
    left->addWidget(search);
    left->addWidget(log);
    left->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(email);
    right->addWidget(general);
    right->addWidget(levels);
    right->addWidget(keywordGroup, 1);
    // Giving the dialog as parent installs this as its layout. The widgets created above without a
    // parent come under the dialog as their layouts are joined to it, and are destroyed with it.
    auto *columns = new QHBoxLayout(this);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
}

void ManageDefaults::buildMenus()
{
    auto *bar = new QMenuBar(this);
    layout()->setMenuBar(bar);
    m_exitAction = addExitMenu(bar, this, QStringLiteral("File_Menu"), [this] { exitCommand(); });
    QMenu *more = bar->addMenu(QStringLiteral("&More"));
    more->setObjectName(QStringLiteral("More"));
    m_moreActions[0] = more->addAction(QStringLiteral("&Load Settings"));
    m_moreActions[1] = more->addAction(QStringLiteral("&Fuzzy Setup"));
    for (int i = 0; i < 2; ++i)
        m_moreActions[i]->setObjectName(QStringLiteral("More_Menu_%1").arg(i));
    connect(m_moreActions[0], &QAction::triggered, this, &ManageDefaults::loadSettings);
    connect(m_moreActions[1], &QAction::triggered, this, &ManageDefaults::fuzzySetup);
    // Availability is asked once, while the menu is built; the item is not enabled or disabled
    // again here.
    m_moreActions[1]->setEnabled(m_session.windows().modalAvailable(WindowId::FuzzySetup));
    installHelpKey(this);
}

// ---------------------------------------------------------------- showing

void ManageDefaults::load()
{
    m_busy.set(true);
    // The size is settled before the window is placed, since centring depends on it.
    adjustSize();
    CenterForm(this, true, m_session);
    if (m_rules) {
        try {
            // m_loaded is set after both the read and the display have succeeded. If the read
            // throws, it stays false and store() later lets the window close without writing the
            // blank controls over the stored settings. The two lists are still filled and can be
            // edited.
            showSettings(m_rules->readDefaults());
            m_loaded = true;
        } catch (const EngineError &e) {
            m_busy.set(false);
            ReportError(m_session.prompter(), QStringLiteral("ManageDefaults_Form_Load"), e);
        }
        fillList(SharedList::Keywords);
        fillList(SharedList::ProblemTypes);
    }
    m_busy.set(false);
}

void ManageDefaults::showSettings(const DefaultSettings &s)
{
    for (int i = 0; i < LevelBoxCount; ++i)
        m_levels[i]->setText(s.levels[i]);
    // Any value but 0 shows ticked.
    m_fuzzy->setChecked(s.DoFuzzy != 0);
    m_searchView->setChecked(s.Search_View != 0);
    m_searchCase->setChecked(s.Search_Case != 0);
    m_pictures->setChecked(s.Pictures != 0);
    m_problemRequired->setChecked(s.Problem_Req != 0);
    m_solutionRequired->setChecked(s.Solution_Req != 0);
    m_problemTypes->setChecked(s.LProb_Types != 0);
    m_escalation->setChecked(s.Escalation != 0);
    m_pause->setText(s.pause);
    // findText() gives -1 for a value not in the list, and the match is exact, including case.
    // Index -1 makes the combo box show its placeholder, so a stored "log" appears as "log"
    // without selecting "Log", and typedSettings() reads it back from the placeholder unless the
    // user picks an entry.
    const int at = m_startup->findText(s.startupScreen);
    m_startup->setCurrentIndex(at);
    if (at < 0)
        m_startup->setPlaceholderText(s.startupScreen); // a value the list does not offer stays as it is
}

DefaultSettings ManageDefaults::typedSettings() const
{
    DefaultSettings s;
    for (int i = 0; i < LevelBoxCount; ++i)
        s.levels[i] = m_levels[i]->text();
    // Ticks come back as exactly 1 or 0, so a setting read as 5 is shown ticked and returned as 1.
    auto ticked = [](const QCheckBox *box) { return box->isChecked() ? 1 : 0; };
    s.DoFuzzy = ticked(m_fuzzy);
    s.Search_View = ticked(m_searchView);
    s.Search_Case = ticked(m_searchCase);
    s.Pictures = ticked(m_pictures);
    s.Problem_Req = ticked(m_problemRequired);
    s.Solution_Req = ticked(m_solutionRequired);
    s.LProb_Types = ticked(m_problemTypes);
    s.Escalation = ticked(m_escalation);
    s.pause = m_pause->text();
    s.startupScreen = m_startup->currentIndex() >= 0 ? m_startup->currentText() : m_startup->placeholderText();
    return s;
}

QListWidget *ManageDefaults::listOf(SharedList list) const
{
    return list == SharedList::Keywords ? m_keywords : m_problemTypeList;
}

void ManageDefaults::fillList(SharedList list)
{
    // Callers must have checked m_rules. The entries are fetched before the widget is cleared, so
    // a failed read leaves the old list on show. Making the first row current also selects it,
    // which lets Del work without a click first.
    QListWidget *widget = listOf(list);
    QStringList entries;
    try {
        entries = m_rules->entries(list);
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("ManageDefaults_Form_Load"), e);
        return;
    }
    widget->clear();
    widget->addItems(entries);
    if (widget->count() > 0)
        widget->setCurrentRow(0);
}

// ---------------------------------------------------------------- commands

void ManageDefaults::exitCommand()
{
    // For a visible dialog Qt turns close() into reject(), so this command stores the settings
    // too, and the window stays open if store() returns false.
    close();
}

// Returns whether the window may close, which is not the same as whether anything was stored: with
// no database or no loaded settings it returns true and writes nothing.
bool ManageDefaults::store()
{
    // Nothing is stored over settings that could not be read.
    if (!m_rules || !m_loaded)
        return true;
    const DefaultSettings typed = typedSettings();
    m_busy.set(true);
    const std::optional<DefaultsRefusal> refused = m_rules->storeDefaults(typed);
    m_busy.set(false);
    if (!refused)
        return true;
    if (refused->reason == DefaultsRefusal::Reason::Changed) {
        // Another workstation's settings are shown, not written over.
        m_session.prompter().ok(refusalText(*refused), Attention);
        // The fresh settings replace what the user typed. If reading them fails, showSettings() is
        // not reached and the controls keep their contents. Returning false keeps the window open
        // so that the user sees the result.
        ignoreErrors([&] { showSettings(m_rules->readDefaults()); });
        return false;
    }
    // A negative box means the refusal belongs to no level box. The focus moves before the
    // question is asked, so a user who chooses to stay is already in the box to correct.
    if (refused->box >= 0)
        m_levels[refused->box]->setFocus();
    return closeWithoutStoring(m_session, refusalText(*refused, &typed));
}

// Escape, the window's close button and the Exit command all arrive here, which makes it the one
// place where closing triggers the store.
void ManageDefaults::reject()
{
    if (store())
        QDialog::reject();
}

void ManageDefaults::loadSettings()
{
    MoreDefaults::showModal(m_session, this);
}

void ManageDefaults::fuzzySetup()
{
    try {
        m_session.windows().showModal(WindowId::FuzzySetup);
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("ManageDefaults_Fuzzy_Click"), e);
    }
    // The shared keywords may have changed there.
    if (m_rules)
        fillList(SharedList::Keywords);
}

// Runs one Ins or Del on a shared list: check, confirm, change the database, then change the
// widget. Each cancel, refusal or failure returns early, so the widget is touched only after the
// database change has gone through.
void ManageDefaults::listKey(SharedList list, int key)
{
    Session &s = m_session;
    QListWidget *widget = listOf(list);
    const QString kind = list == SharedList::Keywords ? QStringLiteral("keyword") : QStringLiteral("problem type");
    if (!m_rules)
        return;
    if (key == Qt::Key_Insert) {
        const int limit = list == SharedList::Keywords
            ? fieldSizeLimit(QStringLiteral("search"), QStringLiteral("keyword"))
            : fieldSizeLimit(QStringLiteral("Problem Types"), QStringLiteral("keyword"));
        const std::optional<QString> typed =
            s.prompter().input(QStringLiteral("Please enter new ") + kind, QStringLiteral("Caselore"), {}, limit);
        // An empty optional is a cancelled prompt; it and an empty text both end the command
        // without a message.
        if (!typed || typed->isEmpty())
            return;
        if (const std::optional<QString> why = DefaultsRules::refusal(list, *typed)) {
            s.prompter().ok(QStringLiteral("%1 CANNOT BE ADDED: %2.").arg(*typed, why->toUpper()), Attention);
            return;
        }
        // The plural comes from adding "s" to kind: typing "printer" for the keywords asks "Add
        // printer to keywords".
        if (!s.prompter().yes(QStringLiteral("Add ") + *typed + QStringLiteral(" to ") + kind + QStringLiteral("s"),
                              Attention))
            return;
        try {
            m_rules->add(list, *typed);
        } catch (const EngineError &e) {
            s.prompter().ok(QStringLiteral("%1 COULD NOT BE ADDED: %2.").arg(*typed, describeFailure(e)), Attention);
            return;
        }
        widget->addItem(*typed);
    } else if (key == Qt::Key_Delete) {
        QListWidgetItem *item = widget->currentItem();
        // The current item need not be selected, since a selection can be cleared while the item
        // stays current. Both are required, so Del never offers an entry that is not highlighted.
        if (!item || !item->isSelected())
            return;
        const QString entry = item->text();
        if (!s.prompter().yes(QStringLiteral("Delete ") + entry, Attention))
            return;
        try {
            m_rules->remove(list, entry);
        } catch (const EngineError &e) {
            s.prompter().ok(QStringLiteral("%1 COULD NOT BE DELETED: %2.").arg(entry, describeFailure(e)), Attention);
            return;
        }
        // takeItem() removes the item from the list and hands over its ownership, so it has to be
        // deleted here.
        delete widget->takeItem(widget->row(item));
    } else {
        return;
    }
    // Reached only after an entry was really added or deleted. Other windows are told about
    // keywords; a change to the problem types is not announced.
    if (list == SharedList::Keywords)
        s.windows().keywordsChanged(KeywordChange::Shared);
}

// ---------------------------------------------------------------- keys

bool ManageDefaults::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // Selecting is put off until the event loop runs again, because the mouse press that gives
        // a box the focus goes on to place the cursor and would clear a selection made now. Naming
        // the box as context drops the call if the box is destroyed first.
        if (auto *box = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, box, &QLineEdit::selectAll);
    } else if (event->type() == QEvent::KeyPress && (watched == m_keywords || watched == m_problemTypeList)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Combinations such as Shift+Del are left to the list's own handling. Returning true for
        // the plain keys stops the list from processing them as well.
        if ((key->key() == Qt::Key_Insert || key->key() == Qt::Key_Delete) && key->modifiers() == Qt::NoModifier) {
            listKey(watched == m_keywords ? SharedList::Keywords : SharedList::ProblemTypes, key->key());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace caselore
