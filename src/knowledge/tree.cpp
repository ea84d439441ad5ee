/*
 * Shows a tree of records one level at a time: the nodes below one parent in the left list, the
 * children of the selected node in the right list, and that node's title, problem, solution,
 * author and date below. Selecting a node refills the children, which in turn refills the texts;
 * walking up or down replaces the whole level. Edits and additions share one pending state,
 * carried by the White mode of the title field, with TreeMode and TreeAddWhere telling what the
 * save has to do. The commands that edit, add, delete or exit save a pending edit first and stop
 * if it is refused. The records are read and written through TreeRecords, and its EngineErrors are
 * caught here and shown to the user.
 */
#include "tree.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/values.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
// The role under which each list item carries its node's code, so that a row leads back to its
// record without relying on the title.
constexpr int CodeRole = Qt::UserRole;

// QPointer turns null by itself when the window is destroyed, so a deleted Tree does not leave a
// dangling pointer here.
QPointer<Tree> &theTree()
{
    static QPointer<Tree> tree;
    return tree;
}

} // namespace

Tree::Tree(Session &session, QWidget *parent)
    : MainFrame(session, QStringLiteral("Tree"), QStringLiteral("Logic Tree"), 17, &Session::TreeOpen, parent)
{
    buildWindow();
    buildMenus();
}

Tree::~Tree() = default;

Tree *Tree::open(Session &session)
{
    return openOne(theTree(), session);
}



void Tree::buildWindow()
{
    // The background panel comes first because the other panels, the Update button and the grid
    // take it as their parent.
    m_borders[0] = new Panel3D(this);
    m_borders[0]->setBevel(Panel3D::Bevel::None);
    setCentralWidget(m_borders[0]);
    auto heading = [this](int index, const QString &caption) {
        m_borders[index] = new Panel3D(m_borders[0], caption);
        return m_borders[index];
    };
    // Used for two panels: 16 shows the author of the node and 1 its date. The caption of 16 is
    // more than display, since Update_Records reads it back as the author to store.
    auto status = [this](int index) {
        m_borders[index] = new Panel3D(m_borders[0]);
        m_borders[index]->setBevel(Panel3D::Bevel::Inset);
        return m_borders[index];
    };

    m_parentList = new QListWidget;
    m_parentList->setObjectName(QStringLiteral("LST_Parent"));
    m_childList = new QListWidget;
    m_childList->setObjectName(QStringLiteral("LST_Child"));
    m_title = new EntryField;
    m_title->setObjectName(QStringLiteral("Title"));
    limitToField(m_title, QStringLiteral("Tree"), QStringLiteral("title"));
    m_problem = new MemoField;
    m_problem->setObjectName(QStringLiteral("Problem"));
    m_solution = new MemoField;
    m_solution->setObjectName(QStringLiteral("Solution"));
    m_update = new QPushButton(QStringLiteral("&Update"), m_borders[0]);
    m_update->setObjectName(QStringLiteral("BTN_Update"));
    m_update->hide();
    m_message = new Panel3D(m_borders[0]);
    m_message->setObjectName(QStringLiteral("Message"));
    m_message->setBevel(Panel3D::Bevel::Inset);

    auto *grid = new QGridLayout(m_borders[0]);
    grid->setContentsMargins(16, 10, 16, 10);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(heading(8, QStringLiteral("Parent")), 0, 0);
    grid->addWidget(heading(9, QStringLiteral("Child")), 0, 1);
    grid->addWidget(m_borders.frame(2, m_parentList, m_borders[0]), 1, 0);
    grid->addWidget(m_borders.frame(3, m_childList, m_borders[0]), 1, 1);
    grid->addWidget(heading(10, QStringLiteral("Caption")), 2, 0);
    grid->addWidget(m_borders.frame(13, m_title, m_borders[0]), 3, 0);
    grid->addWidget(m_update, 3, 1, Qt::AlignRight);
    grid->addWidget(heading(6, QStringLiteral("Problem")), 4, 0, 1, 2);
    grid->addWidget(m_borders.frame(4, m_problem, m_borders[0]), 5, 0, 1, 2);
    grid->addWidget(heading(7, QStringLiteral("Solution")), 6, 0, 1, 2);
    grid->addWidget(m_borders.frame(5, m_solution, m_borders[0]), 7, 0, 1, 2);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    // Stretch factors count only against each other: 2280, 2130 and 1815 add up to 6225, so the
    // three panels get about 37, 34 and 29 percent of the width. The row stretches below work the
    // same way, with the unlisted rows taking just the height they need.
    bottom->addWidget(status(16), 2280);
    bottom->addWidget(m_message, 2130);
    bottom->addWidget(status(1), 1815);
    grid->addLayout(bottom, 8, 0, 1, 2);
    grid->setRowStretch(1, 2070);
    grid->setRowStretch(5, 855);
    grid->setRowStretch(7, 855);
    m_message->setMinimumHeight(fontMetrics().height() * 2);

    finishBorders({0});
    connect(m_message, &Panel3D::rightButtonReleased, this, &Tree::popupViewMenu);

    applyFieldLook(m_parentList, FieldMode::Grey);
    applyFieldLook(m_childList, FieldMode::Grey);
    setFieldsMode(false);

    // Follows the current row rather than the mouse, so moving through the parent list with the
    // arrow keys shows each node too.
    connect(m_parentList, &QListWidget::currentRowChanged, this, [this] { parentClicked(); });
    connect(m_parentList, &QListWidget::itemDoubleClicked, this, [this] { walkDown(); });
    // Follows clicks only: moving the current row of the child list by keyboard does not change
    // level until Enter is pressed, which eventFilter handles.
    connect(m_childList, &QListWidget::itemClicked, this, [this] { childClicked(); });
    connect(m_update, &QPushButton::clicked, this, &Tree::Update_Records);
    // DisplayInfo also sets the title, but while the field is Grey, so showing a node does not
    // count as renaming it. During an addition the title belongs to a node not yet listed, and the
    // selected entry must keep its own.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Renaming shows in the parent list while the user types.
        if (m_title->mode() != FieldMode::White || TreeMode != TreeRecords::EditNode
            || TreeAddWhere != TreeRecords::NoAddition)
            return;
        if (QListWidgetItem *item = m_parentList->currentItem())
            item->setText(text);
    });
    connect(m_title, &EntryField::doubleClicked, this, [this] {
        if (m_title->mode() == FieldMode::Grey)
            editRecord(nullptr);
    });
    // Double-clicking a Grey field starts the edit and leaves the focus in that field; once it is
    // White, a double click only does what the field itself does with it.
    connect(m_problem, &MemoField::doubleClicked, this, [this] {
        if (m_problem->mode() == FieldMode::Grey)
            editRecord(m_problem);
    });
    connect(m_solution, &MemoField::doubleClicked, this, [this] {
        if (m_solution->mode() == FieldMode::Grey)
            editRecord(m_solution);
    });

    // Scrolling widgets receive mouse and context menu events on their viewport but focus and key
    // events on themselves, so both objects need the filter. The title is a line edit and has no
    // viewport.
    for (QObject *o : {static_cast<QObject *>(m_parentList), static_cast<QObject *>(m_childList),
                       static_cast<QObject *>(m_parentList->viewport()), static_cast<QObject *>(m_childList->viewport()),
                       static_cast<QObject *>(m_title), static_cast<QObject *>(m_problem),
                       static_cast<QObject *>(m_problem->viewport()), static_cast<QObject *>(m_solution),
                       static_cast<QObject *>(m_solution->viewport())})
        o->installEventFilter(this);
    resize(470, 470);
}

void Tree::buildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *files = bar->addMenu(QStringLiteral("&File"));
    files->setObjectName(QStringLiteral("Files"));
    m_exitAction = files->addAction(QStringLiteral("E&xit"));
    m_exitAction->setObjectName(QStringLiteral("Menu_Files"));
    connect(m_exitAction, &QAction::triggered, this, &Tree::exitCommand);

    m_editMenu = bar->addMenu(QStringLiteral("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("Edit1"));
    // The order is fixed: the connections below go by index, and index 3, Delete, is switched off
    // and on by number during an edit.
    const struct {
        const char *caption;
        QKeySequence key;
    } edits[] = {
        {"&Edit Record", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"Add to &Parent", QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {"Add to &Child", QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
        {"&Delete Record", QKeySequence(Qt::Key_Delete)},
    };
    for (int i = 0; i < 4; ++i) {
        m_editActions[i] = m_editMenu->addAction(QString::fromLatin1(edits[i].caption));
        m_editActions[i]->setObjectName(QStringLiteral("Menu_Edit_%1").arg(i));
        m_editActions[i]->setShortcut(edits[i].key);
    }
    connect(m_editActions[0], &QAction::triggered, this, [this] { editRecord(nullptr); });
    connect(m_editActions[1], &QAction::triggered, this, &Tree::addToParent);
    connect(m_editActions[2], &QAction::triggered, this, &Tree::addToChild);
    connect(m_editActions[3], &QAction::triggered, this, &Tree::deleteRecord);

    addViewMenu({
        {"&Log", QKeySequence(Qt::Key_F5), WindowId::Log},
        {"&Viewer", QKeySequence(Qt::Key_F6), WindowId::Viewer},
        {"&Mail", QKeySequence(Qt::Key_F8), WindowId::Email},
        {"&Report", QKeySequence(Qt::Key_F9), WindowId::ReportSetup},
        {"&Inventory", QKeySequence(Qt::CTRL | Qt::Key_I), WindowId::Inventory},
        {"&Pager", QKeySequence(Qt::CTRL | Qt::Key_P), WindowId::Pager},
    });
    addSetupMenu();
    addHelp();
}

void Tree::load()
{
    // Without a login the tree can be read but not changed. Index 2 is the place of Mail in the
    // list given to addViewMenu, counted from 0.
    if (m_session.notLoggedIn()) {
        for (QAction *a : m_editActions)
            a->setEnabled(false);
        setupAction()->setEnabled(false);
        viewAction(2)->setEnabled(false);
    }
    markOpen();
    TreeMode = TreeRecords::EditNode;
    // The function reads the fields when it is called, so it returns what is being typed, saved or
    // not. It holds this window's pointer, which is why unload() has to remove it.
    m_session.TreeTexts = [this] { return std::pair{m_problem->text(), m_solution->text()}; };
    try {
        // Thrown inside the try so that a missing database is reported like a failed open.
        // m_records then stays null, and the methods that read or edit records test for that.
        if (!m_session.MainDatabase)
            throw EngineError(err::ObjectNotSet, QStringLiteral("MainDatabase"));
        m_records = std::make_unique<TreeRecords>(*m_session.MainDatabase);
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Tree_Form_Load"), e);
    }
    show();
    ShowLevel(0);
    m_parentList->setFocus();
}

// ---------------------------------------------------------------- display

int Tree::codeAt(QListWidget *list, int row) const
{
    // item() returns null for row -1 or a row past the end, and the code is then 0. As a level, 0
    // means the top of the tree, so callers that need a real node check the row first.
    const QListWidgetItem *item = list->item(row);
    return item ? item->data(CodeRole).toInt() : 0;
}

int Tree::selectedCode() const
{
    return codeAt(m_parentList, m_parentList->currentRow());
}

// The current child, if there is one, decides the selection. With parent 5 selected and its child
// 12 clicked, ShowLevel(5) lists the nodes below 5 and selects 12. With no current child, select
// stays 5, which is not an entry of that level, so fillLevel falls back to the first row.
void Tree::ShowLevel(int parent)
{
    int select = parent;
    if (m_childList->currentRow() >= 0)
        select = codeAt(m_childList, m_childList->currentRow());
    fillLevel(parent, select);
}

void Tree::fillLevel(int parent, int select)
{
    // setCurrentRow below emits currentRowChanged, which runs parentClicked. The flag makes that
    // call stop before ShowChildren, so the children are read once, by the explicit call further
    // down.
    TreeLoading = 1;
    m_parentList->setUpdatesEnabled(false);
    m_parentList->clear();
    m_level = parent;
    // Stays empty when the read fails: the error is reported and the level is shown without
    // entries.
    std::vector<TreeEntry> entries;
    try {
        if (m_records)
            entries = m_records->level(parent);
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Tree_ShowLevel"), e);
    }
    int selectedRow = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        auto *item = new QListWidgetItem(entries[i].title);
        item->setData(CodeRole, entries[i].code);
        m_parentList->addItem(item);
        if (entries[i].code == select)
            selectedRow = static_cast<int>(i);
    }
    if (!entries.empty())
        m_parentList->setCurrentRow(selectedRow);
    m_parentList->setUpdatesEnabled(true);
    if (m_parentList->count() > 0)
        ShowChildren();
    else
        m_childList->clear();
    TreeLoading = 0;
}

// Needs a selected parent row. Without one selectedCode() is 0, and the top level would be listed
// as the children.
void Tree::ShowChildren()
{
    m_childList->setUpdatesEnabled(false);
    m_childList->clear();
    try {
        if (m_records) {
            for (const TreeEntry &entry : m_records->level(selectedCode())) {
                auto *item = new QListWidgetItem(entry.title);
                item->setData(CodeRole, entry.code);
                m_childList->addItem(item);
            }
        }
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Tree_ShowChildren"), e);
    }
    // No child may stay current after a refill, because ShowLevel takes a current child row as the
    // node to select.
    m_childList->setCurrentRow(-1);
    m_childList->setUpdatesEnabled(true);
    DisplayInfo();
}

void Tree::clearNodeTexts()
{
    m_title->setText(QString());
    m_problem->setText(QString());
    m_solution->setText(QString());
    m_borders[16]->setCaption(QString());
    m_borders[1]->setCaption(QString());
}

void Tree::DisplayInfo()
{
    if (!m_records || m_parentList->currentRow() < 0)
        return;
    std::optional<TreeNode> node;
    try {
        // An empty result means that the record is gone, whereas a failed read throws; only the
        // first clears all the texts.
        node = m_records->node(selectedCode());
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Tree_DisplayInfo"), e);
        return;
    }
    if (!node) {
        // Removed by another workstation since the level was listed.
        clearNodeTexts();
        return;
    }
    // An empty field shows empty rather than leaving the previous node's text.
    m_title->setText(node->title);
    m_problem->setText(node->problem);
    m_solution->setText(node->solution);
    m_borders[16]->setCaption(node->authName);
    m_borders[1]->setCaption(node->authDate);
}

// setCurrentRow emits nothing when the row is already current, as when fillLevel has just selected
// the first row and that is the node wanted. parentClicked is then called directly. A code that is
// not listed changes nothing.
void Tree::clickEntry(int code)
{
    for (int row = 0; row < m_parentList->count(); ++row) {
        if (codeAt(m_parentList, row) != code)
            continue;
        if (m_parentList->currentRow() == row)
            parentClicked();
        else
            m_parentList->setCurrentRow(row); // counts as a click
        return;
    }
}

// The two long texts are cleared even while a level is loading, so those of the previous node do
// not remain if the new level turns out empty or cannot be read.
void Tree::parentClicked()
{
    m_problem->setText(QString());
    m_solution->setText(QString());
    if (TreeLoading == 1 || m_parentList->currentRow() < 0)
        return;
    ShowChildren();
}

void Tree::childClicked()
{
    if (TreeLoading == 1 || m_childList->currentRow() < 0)
        return;
    ShowLevel(selectedCode());
}

// A node without children is not entered, which would leave the parent list empty.
void Tree::walkDown()
{
    if (m_parentList->currentRow() < 0 || m_childList->count() == 0)
        return;
    ShowLevel(selectedCode());
}

void Tree::walkUp(const QString &calledFrom)
{
    if (!m_records || m_parentList->currentRow() < 0)
        return;
    try {
        // k is the parent of the selected node and g the parent of k, whose level holds k. For
        // node 12 below 5 at the top of the tree, k is 5 and g is 0: the top level is listed and 5
        // selected. At the top k is 0, so the same level is listed again.
        const int k = m_records->parentOf(selectedCode()).value_or(0);
        int g = k;
        if (k != 0)
            g = m_records->parentOf(k).value_or(0);
        ShowLevel(g);
        if (k != 0)
            clickEntry(k);
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), calledFrom, e);
    }
}

void Tree::relistLevel(int select)
{
    fillLevel(m_level, select);
    if (m_parentList->count() > 0 || m_level == 0 || !m_records)
        return;
    // Taken before fillLevel overwrites m_level. If 12 was the only node below 5 and has been
    // deleted, level 5 comes back empty, so the level holding 5 is listed with 5 selected.
    const int k = m_level;
    try {
        fillLevel(m_records->parentOf(k).value_or(0), k);
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Tree_ShowLevel"), e);
    }
}

// ---------------------------------------------------------------- editing

bool Tree::pending() const
{
    // The title's mode is the only record of a pending edit, so setFieldsMode() is what starts and
    // ends one.
    return m_title->mode() == FieldMode::White;
}

void Tree::setFieldsMode(bool white)
{
    const FieldMode mode = white ? FieldMode::White : FieldMode::Grey;
    m_title->setMode(mode);
    m_problem->setMode(mode);
    m_solution->setMode(mode);
    // Grey fields take focus by click only, which keeps the Tab key out of them while their text
    // can still be selected.
    for (QWidget *w : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_problem),
                       static_cast<QWidget *>(m_solution)})
        w->setFocusPolicy(white ? Qt::StrongFocus : Qt::ClickFocus);
}

bool Tree::savePending()
{
    if (pending())
        Update_Records();
    return !pending();
}

// Disabling the menu actions is not enough, because double-clicking a Grey field calls editRecord
// directly.
bool Tree::refusedWithoutLogin()
{
    if (!m_session.notLoggedIn())
        return false;
    m_session.prompter().ok(QStringLiteral("OPTION NOT AVAILABLE"), Attention);
    return true;
}

// TreeMode and TreeAddWhere must be set before this is called. For an addition the title is
// emptied while already White, and in edit mode the textChanged handler would blank the selected
// node's entry in the list.
void Tree::enterPending(bool emptyFields)
{
    m_update->show();
    setFieldsMode(true);
    if (emptyFields) {
        m_title->setText(QString());
        m_problem->setText(QString());
        m_solution->setText(QString());
    }
    m_borders[16]->setCaption(m_session.CurrentUserName);
    m_borders[1]->setCaption(shortDateText(QDate::currentDate()));
    // Delete is this action's shortcut, so while the fields are being typed in the key cannot
    // start deleteRecord.
    m_editActions[3]->setEnabled(false);
    m_title->setFocus();
}

void Tree::editRecord(QWidget *focusAfter)
{
    // Comes before the selection is read, because saving may list the level again and select
    // another node.
    if (!savePending())
        return;
    if (refusedWithoutLogin() || !m_records || m_parentList->currentRow() < 0)
        return;
    try {
        // Begun before the fields turn White, so a failure here leaves the window as it was.
        // enterPending puts the focus in the title, and focusAfter then moves it if given.
        m_records->beginEdit(selectedCode());
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Tree_Menu_Edit_Click"), e);
        return;
    }
    TreeMode = TreeRecords::EditNode;
    TreeAddWhere = TreeRecords::NoAddition;
    enterPending(false);
    if (focusAfter)
        focusAfter->setFocus();
}

// Does not ask for a selected row, since an empty tree has none and its first node is added this
// way. The save then receives 0 as the selected code.
void Tree::addToParent()
{
    if (!savePending())
        return;
    if (refusedWithoutLogin() || !m_records)
        return;
    TreeMode = TreeRecords::AddNode;
    TreeAddWhere = TreeRecords::Beside;
    enterPending(true);
}

void Tree::addToChild()
{
    if (!savePending())
        return;
    // With nothing listed there is no node to add below, so the new one is added beside instead.
    if (m_parentList->count() == 0) {
        addToParent();
        return;
    }
    if (refusedWithoutLogin() || !m_records)
        return;
    TreeMode = TreeRecords::AddNode;
    TreeAddWhere = TreeRecords::Below;
    enterPending(true);
}

void Tree::deleteRecord()
{
    if (!savePending())
        return;
    if (refusedWithoutLogin() || !m_records || m_parentList->currentRow() < 0)
        return;
    if (!m_session.prompter().yes(QStringLiteral("Delete Current Listing"), Attention))
        return;
    try {
        m_records->markDeleted(selectedCode());
    } catch (const EngineError &e) {
        // Changed or removed elsewhere meanwhile: say so and show what is there now.
        ReportError(m_session.prompter(), QStringLiteral("Tree_Menu_Edit_Click"), e);
        // Selects the same node again if it is still listed, otherwise the first entry.
        relistLevel(selectedCode());
        return;
    }
    // Needed when the deleted node was the last in the tree: the list is then empty, DisplayInfo
    // does not run, and the old texts would remain.
    clearNodeTexts();
    m_childList->clear();
    relistLevel(0);
}

void Tree::Update_Records()
{
    if (!pending())
        return;
    // Ends the pending state before anything else. Hiding the button, a prompt or the final
    // setFocus can give a list the focus, and eventFilter would then start a second save if the
    // edit still counted as pending.
    setFieldsMode(false);
    m_update->hide();
    const auto mode = static_cast<TreeRecords::Mode>(TreeMode);
    const auto where = static_cast<TreeRecords::AddWhere>(TreeAddWhere);
    // The selection, mode and texts are taken now because the lists and fields may be refilled
    // before the method ends.
    const int selected = selectedCode();
    const NodeTexts texts{m_title->text(), m_problem->text(), m_solution->text(), m_borders[16]->caption()};
    TreeRecords::SaveResult result;
    bool failed = false;
    bool saving = m_records != nullptr;
    // Runs once unless the node was changed elsewhere and the user keeps their own texts. Then
    // beginEdit reads the stored node afresh and the save is tried again, as often as that
    // conflict recurs. Declining, or finding the node gone, sets failed.
    while (saving) {
        saving = false;
        try {
            result = m_records->save(mode, where, selected, texts, QDate::currentDate());
        } catch (const EngineError &e) {
            if (e.number() == err::DataChanged && mode == TreeRecords::EditNode
                && KeepOwnTextOverOtherSave(m_session.prompter(), e, QStringLiteral("NODE"))) {
                // Read the node as it was saved there, and write the user's texts over it.
                try {
                    m_records->beginEdit(selected);
                    saving = true;
                    continue;
                } catch (const EngineError &gone) {
                    ReportError(m_session.prompter(), QStringLiteral("Tree_Update_Records"), gone);
                }
            } else if (e.number() != err::DataChanged && e.number() != err::RecordDeleted) {
                // Refused, not overtaken: what was typed stays for another try.
                ReportRefusedSave(m_session.prompter(), e);
                // Returning here skips the reset of TreeMode and TreeAddWhere at the end, so the
                // next attempt repeats the same edit or addition.
                keepPendingAfterRefusal(mode, selected);
                return;
            } else if (e.number() == err::RecordDeleted) {
                ReportError(m_session.prompter(), QStringLiteral("Tree_Update_Records"), e);
            }
            failed = true;
        }
    }
    if (texts.title.isEmpty() || failed) {
        // Nothing was saved: show the node as it is stored (an edit may have renamed
        // its entry in the list while the user typed).
        relistLevel(selected);
    } else if (where == TreeRecords::Beside) {
        // The new node stands in the level of result.parent, so that level is listed and the node
        // selected in it.
        ShowLevel(result.parent);
        clickEntry(result.code);
    } else {
        // After an edit the parent list already shows the typed title, and a node added below
        // belongs in the child list, so refilling the children and the texts is enough.
        ShowChildren();
    }
    TreeMode = TreeRecords::EditNode;
    TreeAddWhere = TreeRecords::NoAddition;
    m_editActions[3]->setEnabled(!m_session.notLoggedIn());
    // The list's FocusIn passes through eventFilter, which finds nothing pending by now.
    m_parentList->setFocus();
}

void Tree::keepPendingAfterRefusal(TreeRecords::Mode mode, int selected)
{
    // The refused edit was dropped: begin it again over what is stored now.
    if (mode == TreeRecords::EditNode)
        ignoreErrors([&] { m_records->beginEdit(selected); });
    // Turns the fields White again without touching their texts, unlike enterPending, which would
    // empty them for an addition.
    m_update->show();
    setFieldsMode(true);
    m_editActions[3]->setEnabled(false);
    m_title->setFocus();
}

void Tree::exitCommand()
{
    if (savePending())
        close();
}

// ---------------------------------------------------------------- events

bool Tree::mayClose()
{
    // Closing the window any other way keeps a pending edit too; a refused one keeps
    // the window open with what was typed, unless the program is ending.
    return savePending() || m_session.programEnded();
}

void Tree::unload()
{
    // The function set in load() captures this window and must not outlive it.
    m_session.TreeTexts = nullptr;
}

bool Tree::eventFilter(QObject *watched, QEvent *event)
{
    const bool isList = watched == m_parentList || watched == m_childList;
    const bool isListArea = watched == m_parentList->viewport() || watched == m_childList->viewport();
    const bool isField = watched == m_title || watched == m_problem || watched == m_solution;
    const bool isFieldArea = isField || watched == m_problem->viewport() || watched == m_solution->viewport();
    switch (event->type()) {
    case QEvent::FocusIn:
        // Moving from the fields to either list saves the edit. The event is still passed on, so
        // the list handles its focus as usual.
        if (isList && pending()) {
            Update_Records();
        } else if (isField && !pending()
                   && static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason) {
            // A grey field does not keep a focus it is given; one clicked keeps it, so
            // that its text can be selected and copied (it takes no typing).
            QTimer::singleShot(0, this, [this] {
                // Checked again when the timer fires, since an edit may have begun or the focus
                // moved on in the meantime.
                if (!pending() && (m_title->hasFocus() || m_problem->hasFocus() || m_solution->hasFocus()))
                    m_parentList->setFocus();
            });
        }
        return false;
    case QEvent::MouseButtonPress:
        if (isListArea && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            walkUp(watched == m_parentList->viewport() ? QStringLiteral("Tree_LST_Parent_MouseDown")
                                                       : QStringLiteral("Tree_LST_Child_MouseDown"));
            return true;
        }
        return false;
    case QEvent::ContextMenu:
        if (isFieldArea) {
            // The Edit menu takes the place of the field's own context menu.
            m_editMenu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
            return true;
        }
        return isListArea; // the right button walks up there
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape saves the edit; it does not discard it. With nothing pending Update_Records
        // returns at once, but the key is still consumed.
        if (isField && key->key() == Qt::Key_Escape) {
            Update_Records();
            return true;
        }
        if (watched == m_parentList && key->modifiers() == Qt::NoModifier) {
            if (key->key() == Qt::Key_Right) {
                walkDown();
                return true;
            }
            if (key->key() == Qt::Key_Left) {
                walkUp(QStringLiteral("Tree_LST_Parent_MouseDown"));
                return true;
            }
        }
        if (watched == m_childList && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            childClicked();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace caselore
