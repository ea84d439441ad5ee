/*
 * Runs a window where a client, a location and an item are picked in turn, each choice refilling
 * what depends on it: ShowClient leads to ShowLocation, then showItems, then ShowItem. While a
 * list is refilled m_filling mutes its selection signal, and the refilling method calls the next
 * step itself, once. setMode switches between browsing and editing; during an edit ShowLocation,
 * FindItems and ShowItem return at once, so the typed text is not overwritten. Searching and
 * storing go through m_rules, which is null until load() finds a main database, so the methods
 * that need it test it first.
 */
#include "inventory.h"

#include "app/session.h"
#include "app/shared_routines.h"
#include "data/text_fold.h"
#include "data/values.h"
#include "widgets/entry_field.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
// ShowClient puts this entry first in the location list, and location() turns it back into an
// empty string, which stands for no particular location.
const QString All = QStringLiteral("ALL");

// The QPointer becomes null by itself when the window is destroyed, so no dangling pointer is left
// behind.
QPointer<Inventory> &theInventory()
{
    static QPointer<Inventory> window;
    return window;
}

// The detail fields: control name and caption.
// The detail fields: control name, caption and the field of `inventory` it edits (a
// date field is typed as text, at most DateLength characters).
const struct {
    const char *name;
    const char *caption;
    // Null for the two dates; buildWindow then limits the box by DateLength instead of by a
    // database field.
    const char *field;
} Fields[] = {
    {"TXT_Kind", "Kind :", "Kind"},
    {"TXT_Make", "Make :", "Make"},
    {"TXT_Model", "Model :", "Model"},
    {"TXT_Serial", "Serial Number :", "Serial_Number"},
    {"TXT_Bought", "Bought :", nullptr},
    {"TXT_Warranty", "Warranty End :", nullptr},
};
constexpr int DateLength = 10; // mm/dd/yyyy
// Indexes into m_fields, which is filled in the order of Fields. The table, this enum and the
// texts array in showFields must keep the same order, or values end up in the wrong box.
enum FieldIndex { Kind, Make, Model, Serial, Bought, Warranty };

// An absent date becomes empty text, and enteredItem reads empty text back as an absent date, so
// an item without dates passes through an edit unchanged.
QString dateText(const QDate &date)
{
    return date.isValid() ? shortDateText(date) : QString();
}

// Sorting is left off: currentItem takes a row's position as its index into m_shown, so rows must
// stay in the order they were inserted.
QTreeWidget *listOf(const char *name, const QStringList &headers)
{
    auto *list = new QTreeWidget;
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(headers);
    list->setUniformRowHeights(true);
    list->header()->setStretchLastSection(true);
    return list;
}

} // namespace

// Only builds the controls; no data is read and m_rules stays null until load().
Inventory::Inventory(Session &session, QWidget *parent)
    : MainFrame(session, QStringLiteral("Inventory"), QStringLiteral("Inventory"), 4, &Session::InventoryOpen, parent)
{
    buildWindow();
    buildMenus();
}

Inventory::~Inventory() = default;

Inventory *Inventory::open(Session &session)
{
    return openOne(theInventory(), session);
}

// The signals of the pickers and the item list are connected last, when each control their
// handlers touch exists.
void Inventory::buildWindow()
{
    m_clients = new QComboBox;
    m_clients->setObjectName(QStringLiteral("client_listing"));
    m_locations = new QComboBox;
    m_locations->setObjectName(QStringLiteral("category_listing"));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("TXT_Search"));
    m_search->setPlaceholderText(QStringLiteral("Serial number or text"));
    m_search->setMaxLength(UnsizedKeyWidth);
    keepOnOneLine(m_search);
    // Each Alt key leads to one control: the menus hold F, V, S and H; Add and Edit are
    // disabled while Save is enabled, so Save can share Add's A.
    auto *find = new QPushButton(QStringLiteral("F&ind"));
    find->setObjectName(QStringLiteral("BTN_Find"));
    find->setAutoDefault(false);

    auto *pick = new QWidget;
    auto *pickRow = new QHBoxLayout(pick);
    // The buddy makes the Alt key in a caption move the focus to the control beside it.
    auto labelled = [&](const char *caption, QWidget *control, int stretch) {
        auto *label = new QLabel(QString::fromLatin1(caption));
        label->setBuddy(control);
        pickRow->addWidget(label);
        pickRow->addWidget(control, stretch);
    };
    labelled("&Client :", m_clients, 2);
    labelled("L&ocation :", m_locations, 2);
    labelled("Sea&rch :", m_search, 2);
    pickRow->addWidget(find);
    m_borders[0] = Panel3D::framing(pick, this);

    m_items = listOf("lstItems", {QStringLiteral("Client"), QStringLiteral("Location"), QStringLiteral("Kind"),
                                  QStringLiteral("Make"), QStringLiteral("Model"), QStringLiteral("Serial Number"),
                                  QStringLiteral("Bought"), QStringLiteral("Warranty End")});
    m_borders[1] = Panel3D::framing(m_items, this);

    auto *details = new QWidget;
    auto *grid = new QGridLayout(details);
    int i = 0;
    for (const auto &f : Fields) {
        auto *field = new EntryField;
        field->setObjectName(QString::fromLatin1(f.name));
        // No box takes more than its field holds (an entry field keeps to one line).
        if (f.field)
            limitToField(field, QStringLiteral("inventory"), QString::fromLatin1(f.field));
        else
            field->setMaxLength(DateLength);
        auto *label = new QLabel(QString::fromLatin1(f.caption));
        label->setBuddy(field);
        // Two fields to a row, each a label and a box, so four columns. Serial is index 3: row 1,
        // label in column 2, box in column 3. The six fields fill rows 0 to 2, which is why the
        // notes go in row 3 and the buttons in row 4.
        grid->addWidget(label, i / 2, (i % 2) * 2, Qt::AlignRight);
        grid->addWidget(field, i / 2, (i % 2) * 2 + 1);
        m_fields.push_back(field);
        ++i;
    }
    m_fields[Bought]->setPlaceholderText(QStringLiteral("mm/dd/yyyy"));
    m_fields[Warranty]->setPlaceholderText(QStringLiteral("mm/dd/yyyy"));
    m_notes = new MemoField;
    m_notes->setObjectName(QStringLiteral("TXT_Notes"));
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 12);
    auto *notesLabel = new QLabel(QStringLiteral("Notes :"));
    notesLabel->setBuddy(m_notes);
    grid->addWidget(notesLabel, 3, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(m_notes, 3, 1, 1, 3);
    auto *buttons = new QHBoxLayout;
    const struct {
        const char *name;
        const char *caption;
        void (Inventory::*command)();
    } commands[] = {
        {"BTN_Add", "&Add", &Inventory::AddItem},        {"BTN_Edit", "&Edit", &Inventory::EditItem},
        {"BTN_Delete", "&Delete", &Inventory::DeleteItem}, {"BTN_Save", "S&ave", &Inventory::SaveItem},
        {"BTN_Cancel", "Ca&ncel", &Inventory::CancelEdit},
    };
    buttons->addStretch();
    // The object names given here are looked up again by button() and compared in setMode, so
    // renaming one means changing those places too.
    for (const auto &c : commands) {
        auto *b = new QPushButton(QString::fromLatin1(c.caption));
        b->setObjectName(QString::fromLatin1(c.name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, c.command);
        buttons->addWidget(b);
        m_buttons.push_back(b);
    }
    buttons->addStretch();
    grid->addLayout(buttons, 4, 0, 1, 4);
    m_borders[2] = Panel3D::framing(details, this);

    m_incidents = listOf("lstIncidents", {QStringLiteral("Incident"), QStringLiteral("Date"), QStringLiteral("Type"),
                                          QStringLiteral("Level"), QStringLiteral("Problem")});
    auto *incidents = new QWidget;
    auto *incidentsColumn = new QVBoxLayout(incidents);
    incidentsColumn->addWidget(new QLabel(QStringLiteral("Incidents logged for this item :")));
    incidentsColumn->addWidget(m_incidents);
    m_borders[3] = Panel3D::framing(incidents, this);

    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    column->addWidget(m_borders[0]);
    column->addWidget(m_borders[1], 3);
    column->addWidget(m_borders[2]);
    column->addWidget(m_borders[3], 2);
    setCentralWidget(central);
    finishBorders();

    connect(m_clients, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            ShowClient();
    });
    connect(m_locations, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            ShowLocation();
    });
    connect(find, &QPushButton::clicked, this, &Inventory::FindItems);
    connect(m_search, &QLineEdit::returnPressed, this, &Inventory::FindItems);
    // Muting matters here because showItems replaces m_shown before it clears the rows; a handler
    // running in between would match old rows with new items.
    connect(m_items, &QTreeWidget::currentItemChanged, this, [this] {
        if (!m_filling)
            ShowItem();
    });
    statusBar()->setObjectName(QStringLiteral("InventoryStatus"));
    resize(760, 640);
}

void Inventory::buildMenus()
{
    QMenu *files = menuBar()->addMenu(QStringLiteral("&File"));
    files->setObjectName(QStringLiteral("Files"));
    m_exitAction = files->addAction(QStringLiteral("E&xit"));
    m_exitAction->setObjectName(QStringLiteral("Menu_Files"));
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);
    addViewMenu({
        {"&Log", QKeySequence(Qt::Key_F5), WindowId::Log},
        {"&Viewer", QKeySequence(Qt::Key_F6), WindowId::Viewer},
        {"&Tree", QKeySequence(Qt::Key_F7), WindowId::Tree},
        {"&Mail", QKeySequence(Qt::Key_F8), WindowId::Email},
        {"&Report", QKeySequence(Qt::Key_F9), WindowId::ReportSetup},
        {"&Pager", QKeySequence(Qt::CTRL | Qt::Key_P), WindowId::Pager},
    });
    addSetupMenu();
    addHelp();
}

EntryField *Inventory::field(const QString &name) const
{
    for (EntryField *f : m_fields)
        if (f->objectName() == name)
            return f;
    return nullptr;
}

// Gives null for an unknown name. ShowItem uses the result for BTN_Edit and BTN_Delete without a
// test, so those two must stay in the command table.
QPushButton *Inventory::button(const QString &name) const
{
    for (QPushButton *b : m_buttons)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

void Inventory::load()
{
    if (m_session.notLoggedIn()) {
        setupAction()->setEnabled(false);
        viewAction(3)->setEnabled(false);
    }
    markOpen();
    // Must come before refillClients, since ShowClient does nothing without m_rules. With no main
    // database the lists simply stay empty.
    if (m_session.MainDatabase)
        m_rules = std::make_unique<InventoryRules>(*m_session.MainDatabase, m_session.workDir());
    // Greys the fields and, as nothing is listed yet, disables Edit and Delete through ShowItem.
    setMode(Mode::Browse);
    refillClients();
    m_session.windows().setClientsListener(WindowId::Inventory, [this] { refillClients(); });
    show();
}

// The listener set in load() captures this window, so it is taken out here before it could be
// called on a window that is gone.
void Inventory::unload()
{
    m_session.windows().setClientsListener(WindowId::Inventory, nullptr);
}

// Runs at load, whenever the clients listener is called, and after a save that found its location
// missing. The picked client is kept by its ID, so a changed name or order does not lose it.
void Inventory::refillClients()
{
    if (!m_session.MainDatabase)
        return;
    const QString before = clientId();
    {
        // Adding the first entry to an empty combo box already makes it current and emits the
        // signal. The rollback ends with this block, before ShowClient is called, and restores the
        // flag even if an exception leaves it.
        const QScopedValueRollback<bool> filling(m_filling, true);
        m_clients->clear();
        try {
            for (const QVariantList &row : m_session.MainDatabase->query(
                     QStringLiteral("SELECT Client_Name, Client_ID FROM Clients ORDER BY Client_Name")))
                m_clients->addItem(row[0].toString(), row[1]);
        } catch (const EngineError &e) {
            ReportError(m_session.prompter(), QStringLiteral("Inventory_Form_Load"), e);
        }
        const int again = m_clients->findData(before);
        // A client that is no longer listed gives -1 from findData, and the first client is taken
        // instead.
        m_clients->setCurrentIndex(again >= 0 ? again : 0);
    }
    ShowClient();
}

QString Inventory::clientId() const
{
    return m_clients->currentData().toString();
}

QString Inventory::location() const
{
    const QString text = m_locations->currentText();
    return text == All ? QString() : text;
}

// The location always starts again at ALL, even when the same client is shown anew. If the query
// fails, the error is reported and the list keeps ALL and the rows read so far.
void Inventory::ShowClient()
{
    if (!m_rules)
        return;
    {
        const QScopedValueRollback<bool> filling(m_filling, true);
        m_locations->clear();
        m_locations->addItem(All);
        try {
            for (const QVariantList &row : m_session.MainDatabase->query(
                     QStringLiteral("SELECT Category FROM Category WHERE Client_ID = ? ORDER BY Category"), {clientId()}))
                m_locations->addItem(row[0].toString());
        } catch (const EngineError &e) {
            ReportError(m_session.prompter(), QStringLiteral("Inventory_ShowClient"), e);
        }
        m_locations->setCurrentIndex(0);
    }
    ShowLocation();
}

// Also the way back from a search, so the search's message is cleared from the status bar. When
// clients are refilled during an edit the chain stops here, leaving the item list and the typed
// fields alone.
void Inventory::ShowLocation()
{
    if (!m_rules || m_mode != Mode::Browse)
        return;
    try {
        showItems(m_rules->itemsAt(clientId(), location()));
        statusBar()->clearMessage();
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Inventory_ShowLocation"), e);
    }
}

void Inventory::FindItems()
{
    if (!m_rules || m_mode != Mode::Browse)
        return;
    // A blank search text drops the search result and lists the picked location again.
    const QString text = m_search->text().trimmed();
    if (text.isEmpty()) {
        ShowLocation();
        return;
    }
    try {
        // The whole inventory is searched: a serial number is often all a caller knows.
        auto found = m_rules->search(text);
        // The message is made before showItems, because the move there empties found and its size
        // would be lost. The count is put in before the text, so a "%1" typed by the user is not
        // taken for a placeholder.
        statusBar()->showMessage(found.empty() ? QStringLiteral("No item holds \"%1\"").arg(text)
                                               : QStringLiteral("%1 item(s) hold \"%2\"").arg(found.size()).arg(text));
        showItems(std::move(found));
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Inventory_FindItems"), e);
    }
}

void Inventory::showItems(std::vector<InventoryItem> items)
{
    // Only the ID is kept, since currentItem points into m_shown, which is replaced below. 0 means
    // that no item was current.
    const qint64 before = currentItem() ? currentItem()->itemId : 0;
    {
        const QScopedValueRollback<bool> filling(m_filling, true);
        m_shown = std::move(items);
        m_items->clear();
        QTreeWidgetItem *again = nullptr;
        for (const InventoryItem &item : m_shown) {
            auto *row = new QTreeWidgetItem(m_items, {item.clientId, item.location, item.kind, item.make, item.model,
                                                      item.serialNumber, dateText(item.bought),
                                                      dateText(item.warrantyEnd)});
            if (item.itemId == before)
                again = row;
        }
        // The same item stays chosen if it is still listed, otherwise the first row is. For an
        // empty list topLevelItem(0) is null and nothing is current.
        m_items->setCurrentItem(again ? again : m_items->topLevelItem(0));
    }
    ShowItem();
}

// The pointer leads into m_shown and is good only until the next showItems. Callers that need the
// item for longer copy it or its ID.
const InventoryItem *Inventory::currentItem() const
{
    const int row = m_items->currentItem() ? m_items->indexOfTopLevelItem(m_items->currentItem()) : -1;
    return row >= 0 && size_t(row) < m_shown.size() ? &m_shown[size_t(row)] : nullptr;
}

void Inventory::showFields(const InventoryItem &item)
{
    const QString texts[] = {item.kind,         item.make,           item.model,
                             item.serialNumber, dateText(item.bought), dateText(item.warrantyEnd)};
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setText(texts[i]);
    m_notes->setText(item.notes);
}

// Without a current item, a default InventoryItem blanks the fields, the incident list is emptied,
// and Edit and Delete are disabled.
void Inventory::ShowItem()
{
    if (m_mode != Mode::Browse)
        return;
    const InventoryItem *item = currentItem();
    showFields(item ? *item : InventoryItem{});
    m_incidents->clear();
    button(QStringLiteral("BTN_Edit"))->setEnabled(item);
    button(QStringLiteral("BTN_Delete"))->setEnabled(item);
    if (!item || !m_rules)
        return;
    try {
        for (const ItemIncident &incident : m_rules->incidents(item->itemId))
            new QTreeWidgetItem(m_incidents, {QString::number(incident.number), dateText(incident.date), incident.type,
                                              incident.level, incident.problem.section(QLatin1Char('\n'), 0, 0)});
    } catch (const EngineError &e) {
        ReportError(m_session.prompter(), QStringLiteral("Inventory_ShowItem"), e);
    }
}

// m_mode is set first because ShowItem, called at the end, reads it.
void Inventory::setMode(Mode mode)
{
    m_mode = mode;
    const bool editing = mode != Mode::Browse;
    for (EntryField *f : m_fields)
        f->setMode(editing ? FieldMode::White : FieldMode::Grey);
    m_notes->setMode(editing ? FieldMode::White : FieldMode::Grey);
    for (QWidget *w : {static_cast<QWidget *>(m_clients), static_cast<QWidget *>(m_locations),
                       static_cast<QWidget *>(m_search), static_cast<QWidget *>(m_items)})
        w->setEnabled(!editing);
    for (QPushButton *b : m_buttons) {
        const bool commitButton = b->objectName() == QLatin1String("BTN_Save") || b->objectName() == QLatin1String("BTN_Cancel");
        // Save and Cancel are enabled exactly while editing, the others exactly while browsing.
        // When browsing, Add gives false == false and is enabled, while Save gives true == false
        // and is disabled.
        b->setEnabled(commitButton == editing);
    }
    // Must follow the button loop, which enables Edit and Delete whether or not an item is chosen;
    // ShowItem then corrects them. It also puts the stored values back into the fields.
    if (!editing)
        ShowItem();
}

// True means that the user has been told and the caller must stop. A missing m_rules counts as
// well, so callers may use it freely after false.
bool Inventory::refusedWithoutLogin()
{
    if (!m_session.notLoggedIn() && m_rules)
        return false;
    m_session.prompter().ok(QStringLiteral("OPTION NOT AVAILABLE"), Attention);
    return true;
}

void Inventory::AddItem()
{
    if (refusedWithoutLogin())
        return;
    // An item belongs to one location, so ALL is not enough to add to.
    if (location().isEmpty()) {
        m_session.prompter().ok(QStringLiteral("PLEASE CHOOSE THE LOCATION OF THE NEW ITEM"), Attention);
        return;
    }
    // An empty m_read tells enteredItem that the item is new.
    m_read.reset();
    setMode(Mode::Adding);
    // setMode refreshes the fields only when browsing, so the values of the item shown before are
    // blanked here.
    showFields(InventoryItem{});
    m_fields[Kind]->setFocus();
}

void Inventory::EditItem()
{
    if (refusedWithoutLogin())
        return;
    const InventoryItem *item = currentItem();
    if (!item)
        return;
    // A copy, taken before anything is typed. SaveItem hands it to change() beside the new values,
    // as the state the user started from.
    m_read = *item;
    setMode(Mode::Editing);
    m_fields[Kind]->setFocus();
}

// The typed text needs no undoing: returning to Browse makes ShowItem fill the fields from m_shown
// again.
void Inventory::CancelEdit()
{
    m_read.reset();
    setMode(Mode::Browse);
}

std::optional<InventoryItem> Inventory::enteredItem()
{
    // A changed item starts from the copy read, so its ID, client, location and whatever else has
    // no box here are carried over. A new one takes client and location from the pickers.
    InventoryItem item = m_read ? *m_read : InventoryItem{};
    if (!m_read) {
        item.clientId = clientId();
        item.location = location();
    }
    item.kind = m_fields[Kind]->text();
    item.make = m_fields[Make]->text();
    item.model = m_fields[Model]->text();
    item.serialNumber = m_fields[Serial]->text();
    item.notes = m_notes->text();
    // An empty box means no date. Text that gives no valid date is refused with the focus on its
    // box, and the first such box ends the check, so Bought is reported before Warranty.
    for (auto [index, date] : {std::pair{Bought, &item.bought}, std::pair{Warranty, &item.warrantyEnd}}) {
        const QString text = m_fields[index]->text().trimmed();
        *date = text.isEmpty() ? QDate() : parseDateText(text).date();
        if (!text.isEmpty() && !date->isValid()) {
            m_session.prompter().ok(QStringLiteral("PLEASE ENTER THE DATE AS MM/DD/YYYY"), Attention);
            m_fields[index]->setFocus();
            return std::nullopt;
        }
    }
    return item;
}

void Inventory::SaveItem()
{
    if (m_mode == Mode::Browse || !m_rules)
        return;
    const std::optional<InventoryItem> item = enteredItem();
    if (!item)
        return;
    // m_read may be dereferenced here because Editing is entered only through EditItem, which
    // fills it first.
    const InventorySaveResult result = m_mode == Mode::Adding ? m_rules->add(*item) : m_rules->change(*m_read, *item);
    using Outcome = InventorySaveResult::Outcome;
    switch (result.outcome) {
    case Outcome::Saved:
        break;
    case Outcome::Invalid:
    case Outcome::Duplicate:
        m_session.prompter().ok(result.message, Attention);
        return; // the fields stay white for the user to put right
    case Outcome::LocationMissing:
        // Nothing the fields could put right: back to the lists as they are on file.
        m_session.prompter().ok(result.message, Attention);
        m_read.reset();
        // Browse must be set before the refill, or ShowLocation would return early and leave the
        // old items listed.
        setMode(Mode::Browse);
        refillClients();
        return;
    case Outcome::Failed:
        ReportError(m_session.prompter(), QStringLiteral("Inventory_SaveItem"), *result.error);
        return;
    case Outcome::Changed:
    // Both outcomes end the edit: after the message the typed values are dropped and the list is
    // read again.
    case Outcome::Deleted:
        m_session.prompter().ok(result.message, Attention);
        break; // what is stored now is shown
    }
    m_read.reset();
    // Set directly so that ShowLocation is let through. setMode waits until the end, when the
    // saved row has been chosen and the fields can turn grey with its values.
    m_mode = Mode::Browse;
    ShowLocation();
    if (result.outcome == Outcome::Saved) {
        // A new item was not current before, so showItems could not choose it again; it is found
        // by the ID the save returned. After an edit begun from a search it may not be in the
        // picked location's list, and the choice made by showItems stands.
        for (int i = 0; i < m_items->topLevelItemCount(); ++i)
            if (m_shown[size_t(i)].itemId == result.itemId)
                m_items->setCurrentItem(m_items->topLevelItem(i));
        // Comes after ShowLocation, which clears the status bar.
        statusBar()->showMessage(QStringLiteral("Item saved"));
    }
    setMode(Mode::Browse);
}

void Inventory::DeleteItem()
{
    if (refusedWithoutLogin())
        return;
    const InventoryItem *item = currentItem();
    if (!item)
        return;
    // Copied because item points into m_shown and should not be relied on once the question has
    // been asked.
    const qint64 id = item->itemId;
    // The three names are put in by one arg call, so a percent sign in one of them is not replaced
    // by the next. Trimming removes the blanks left at the end when make or model is empty.
    if (!m_session.prompter().yes(QStringLiteral("DELETE THIS ITEM ?\r%1 %2 %3").arg(item->kind, item->make, item->model).trimmed(),
                                  Attention))
        return;
    ArchiveMoveHooks hooks;
    hooks.status = [this](const QString &caption) { statusBar()->showMessage(caption); };
    hooks.notice = [this](const QString &text) { m_session.prompter().ok(text, Attention); };
    const ArchiveMoveResult result = m_rules->remove(id, hooks);
    if (result.outcome != ArchiveMoveResult::Outcome::Deleted) {
        // An item already deleted elsewhere gets a plain message instead of an error report. An
        // outcome other than Deleted that carries no error adds no message here.
        if (result.error && result.error->number() == err::RecordDeleted)
            m_session.prompter().ok(QStringLiteral("THIS ITEM WAS DELETED ON ANOTHER WORKSTATION."), Attention);
        else if (result.error)
            ReportError(m_session.prompter(), QStringLiteral("Inventory_DeleteItem"), *result.error);
    }
    statusBar()->showMessage(result.outcome == ArchiveMoveResult::Outcome::Deleted ? QStringLiteral("Item deleted")
                                                                                    : QString());
    // The list is read again whatever the outcome, since a failed deletion can also mean that the
    // row shown is out of date.
    ShowLocation();
}

// The window is not created here but when the registry calls the function. The session is captured
// by reference and must still exist then.
void registerInventoryWindows(Session &session)
{
    session.windows().registerWindow(WindowId::Inventory, [&session] { Inventory::open(session); });
}

} // namespace caselore
