/*
 * Runs the window in which a user picks a client and location, reads the location's details and
 * types a problem and solution for an incident. Picking a client runs ShowClient, which runs
 * ShowLocation, which fills the detail boxes and item list. Focus in a text box starts an entry
 * through entryFocus, and AddLogEntry either opens a dialog that stores a new incident or writes
 * to the open one at the current record of the session's LogSet. The flags m_entry, m_previewFlag
 * and m_locationEdit say what is under way, and the handlers test them so that a change of client
 * or location does not wipe typed text.
 */
#include "log_window.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/log_categories.h"
#include "incidents/incident_rules.h"
#include "incidents/log_window_parts.h"
#include "incidents/pic_open.h"
#include "incidents/pic_type.h"
#include "telephony/pager_rules.h"
#include "telephony/talk_or_hang_up.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace caselore {

using namespace logwindow;

namespace {

// The pointer is made at the first call and lives as long as the program. As a QPointer it turns
// null by itself when the window is destroyed, so it never keeps the address of a window that is
// gone.
QPointer<Log> &theLog()
{
    static QPointer<Log> log;
    return log;
}

// Why the client list could not be read, in plain words: a refused read is not an
// empty list. On the server a refusal most often means the login was taken away.
QString clientsUnreadable(const EngineError &e, const Database *db)
{
    qCWarning(logs::ui).noquote() << "the log window could not read the clients: error" << e.number() << e.context();
    // An empty text here means the error was not a refused login, and the engine's own message is
    // shown instead.
    const QString refused = refusedLoginText(e, db);
    return QStringLiteral("The Client List Cannot Be Read\r") + (refused.isEmpty() ? e.message() : refused);
}

} // namespace

// The gate runs before the list opens, and a false answer keeps it closed. It may itself show a
// message, move the focus or refill the list, so it has to run before the base class measures and
// draws the popup. A list without a gate opens at once.
void DropDownList::showPopup()
{
    if (m_gate && !m_gate())
        return;
    QComboBox::showPopup();
}

// The controls come first, then the menus. Handlers set up in buildWindow read menu members such
// as m_editMenu only when they fire, so it does no harm that those are still unset at that point.
Log::Log(Session &session, QWidget *parent)
    : MainFrame(session, QStringLiteral("Log"), QStringLiteral("Logging System"), 33, &Session::LogOpen, parent)
{
    buildWindow();
    buildMenus();
    connectLocationCommands();
}

Log::~Log()
{
    // The boxes are destroyed after this window's own parts and still send focus and
    // hide events: the filter that hands them to this window must not outlive it.
    delete m_detailBoxFilter;
}

Log *Log::open(Session &session)
{
    return openOne(theLog(), session);
}


// Finds a box by the object name given in buildWindow and returns null when no EntryField has that
// name. Renaming an object there silently breaks a lookup here.
EntryField *Log::detail(const QString &name) const
{
    return findChild<EntryField *>(name);
}


// Makes the controls, places them, then connects the signals and finally installs the event
// filter. The panel numbers in m_borders are a shared numbering: ShowClient shows and hides ranges
// of them and eventFilter marks single ones, so a new panel must not take a number in use.
void Log::buildWindow()
{
    auto *central = new QWidget;
    setCentralWidget(central);
    auto label = [this](int index, const QString &caption) {
        m_borders[index] = new Panel3D(this, caption);
        return m_borders[index];
    };
    // Each box is tied to the field of the Category table that fillLocationDetails later reads
    // into it.
    auto entry = [](const char *name, const char *field, int narrower = 0) {
        auto *box = new EntryField;
        box->setObjectName(QString::fromLatin1(name));
        limitToField(box, QStringLiteral("Category"), QString::fromLatin1(field), narrower);
        return box;
    };
    m_contact = entry("TXT_Contact", "Contact");
    m_category = entry("TXT_Category", "Client_ID", 10);
    m_sub = entry("TXT_Sub", "Category");
    m_sub->setMaxLength(m_sub->maxLength() + 1); // a new location's name with its "*"
    m_address = new MemoField;
    m_address->setObjectName(QStringLiteral("TXT_Address"));
    m_city = entry("TXT_City", "City");
    m_state = entry("TXT_State", "State");
    m_zip = entry("TXT_Zip", "Zip");
    m_phone = entry("TXT_Phone", "Phone");
    m_update = new QPushButton(QStringLiteral("&Update"));
    m_update->setObjectName(QStringLiteral("BTN_Update"));
    m_update->hide();

    // The location details, inside Borders(5).
    m_borders[5] = new Panel3D(this);
    auto *details = new QGridLayout(m_borders[5]);
    details->setContentsMargins(8, 8, 8, 8);
    details->setVerticalSpacing(4);
    details->addWidget(label(9, QStringLiteral("Contact :")), 0, 0);
    details->addWidget(m_borders.frame(8, m_contact, this), 0, 1, 1, 3);
    details->addWidget(m_borders.frame(6, m_category, this), 0, 4);
    details->addWidget(m_borders.frame(7, m_sub, this), 0, 5);
    details->addWidget(label(10, QStringLiteral("Address :")), 1, 0);
    details->addWidget(m_borders.frame(11, m_address, this), 1, 1, 1, 5);
    details->addWidget(label(12, QStringLiteral("City :")), 2, 0);
    details->addWidget(m_borders.frame(13, m_city, this), 2, 1);
    details->addWidget(label(15, QStringLiteral("State :")), 2, 2);
    details->addWidget(m_borders.frame(14, m_state, this), 2, 3);
    details->addWidget(label(16, QStringLiteral("Zip :")), 2, 4);
    details->addWidget(m_borders.frame(17, m_zip, this), 2, 5);
    details->addWidget(label(18, QStringLiteral("Phone :")), 3, 0);
    details->addWidget(m_borders.frame(19, m_phone, this), 3, 1, 1, 3);
    details->addWidget(m_update, 3, 5);
    details->setColumnStretch(1, 2);
    details->setColumnStretch(5, 2);
    m_borders[11]->setFixedHeight(AddressHeight);

    m_clients = new DropDownList;
    m_clients->setObjectName(QStringLiteral("client_listing"));
    m_locations = new DropDownList;
    m_locations->setObjectName(QStringLiteral("Category_Listing"));
    // The list is editable so that a new location can be typed. NoInsert keeps Enter from adding
    // the typed text to the list by itself, since ShowLocation adds it only after the user agrees,
    // and without a completer a new name is not turned into a similar one already on file.
    m_locations->setEditable(true);
    m_locations->setInsertPolicy(QComboBox::NoInsert);
    m_locations->setCompleter(nullptr);
    keepOnOneLine(m_locations->lineEdit());

    m_accept = new QPushButton(QStringLiteral("&Accept"));
    m_accept->setObjectName(QStringLiteral("btnAccept"));
    m_accept->setAutoDefault(false);
    m_accept->hide();
    m_closed = new QCheckBox(QStringLiteral("Close Incedent"));
    m_closed->setObjectName(QStringLiteral("chkClosed"));
    m_closed->hide();
    // Showing and hiding them must not move the lists beside them.
    for (QWidget *w : {static_cast<QWidget *>(m_accept), static_cast<QWidget *>(m_closed)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    m_previous = new Panel3D(this);
    m_previous->setObjectName(QStringLiteral("PNL_Previous"));
    m_problem = new MemoField;
    m_problem->setObjectName(QStringLiteral("Problem"));
    m_solution = new MemoField;
    m_solution->setObjectName(QStringLiteral("Solution"));
    auto *texts = new QGridLayout(m_previous);
    texts->setContentsMargins(8, 8, 8, 8);
    m_labels[0] = new Panel3D(m_previous, QStringLiteral("Problem"));
    m_labels[1] = new Panel3D(m_previous, QStringLiteral("Solution"));
    m_labels[0]->setObjectName(QStringLiteral("Labels_0"));
    m_labels[1]->setObjectName(QStringLiteral("Labels_1"));
    texts->addWidget(m_labels[0], 0, 0);
    texts->addWidget(m_borders.frame(23, m_problem, this), 1, 0);
    texts->addWidget(m_labels[1], 2, 0);
    texts->addWidget(m_borders.frame(24, m_solution, this), 3, 0);

    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(4);
    grid->addWidget(m_borders[5], 0, 0, 1, 4);
    grid->addWidget(label(2, QStringLiteral("Client")), 1, 0);
    grid->addWidget(m_borders.frame(1, m_clients, this), 2, 0);
    grid->addWidget(label(4, QStringLiteral("Location")), 1, 1);
    grid->addWidget(m_borders.frame(3, m_locations, this), 2, 1);
    // The previous log's particulars take the place of client and location.
    grid->addWidget(label(26, QStringLiteral("Problem Type")), 1, 0);
    m_borders[25] = new Panel3D(this);
    grid->addWidget(m_borders[25], 2, 0);
    grid->addWidget(label(32, QStringLiteral("Author")), 1, 1);
    m_borders[20] = new Panel3D(this);
    grid->addWidget(m_borders[20], 2, 1);
    grid->addWidget(label(27, QStringLiteral("Date")), 1, 2);
    m_borders[28] = new Panel3D(this);
    grid->addWidget(m_borders[28], 2, 2);
    grid->addWidget(label(29, QStringLiteral("Time")), 1, 3);
    m_borders[30] = new Panel3D(this);
    grid->addWidget(m_borders[30], 2, 3);
    // These panels sit in the same grid cells as the client and location lists, the closing box
    // and the Accept button, so the two sets must not be visible together. Panel 28, for example,
    // shares row 2, column 2 with m_closed.
    for (int i : {20, 25, 26, 27, 28, 29, 30, 32})
        m_borders[i]->hide();
    grid->addWidget(m_closed, 2, 2);
    grid->addWidget(m_accept, 2, 3);
    // The item the incident is about, from the location's equipment; in the preview,
    // the item the previous log names.
    m_itemList = new DropDownList;
    m_itemList->setObjectName(QStringLiteral("Item_Listing"));
    // The width follows a minimum of 30 characters and not the longest item, so a long label does
    // not widen the window when the list is refilled.
    m_itemList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_itemList->setMinimumContentsLength(30);
    // This gate never refuses; it only uses the moment before opening to read the items again.
    m_itemList->setOpeningGate([this] {
        refreshItems(); // another workstation may have added or deleted equipment
        return true;
    });
    m_itemShown = new Panel3D(this);
    m_itemShown->setObjectName(QStringLiteral("PNL_Item"));
    m_itemShown->setBevel(Panel3D::Bevel::Inset);
    m_itemShown->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_itemShown->hide();
    auto *itemLabel = new Panel3D(this, QStringLiteral("Item"));
    itemLabel->setObjectName(QStringLiteral("PNL_ItemLabel"));
    itemLabel->setMinimumWidth(itemLabel->fontMetrics().horizontalAdvance(QStringLiteral("Item")) * 3);
    m_itemFrame = Panel3D::framing(m_itemList, this);
    applyFieldLook(m_itemList, FieldMode::Grey);
    auto *itemRow = new QHBoxLayout;
    itemRow->addWidget(itemLabel);
    itemRow->addWidget(m_itemFrame, 1);
    itemRow->addWidget(m_itemShown, 1);
    grid->addLayout(itemRow, 3, 0, 1, 4);
    // Alt+T picks the item from the keyboard, wherever the focus is.
    auto *toItem = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_T), this);
    connect(toItem, &QShortcut::activated, this, [this] {
        if (m_itemList->isVisible())
            m_itemList->setFocus(Qt::ShortcutFocusReason);
    });
    clearItems();
    grid->addWidget(m_previous, 4, 0, 1, 4);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 2);

    finishBorders();
    connect(m_previous, &Panel3D::rightButtonReleased, this, &Log::popupViewMenu);
    for (QWidget *w : {static_cast<QWidget *>(m_problem), static_cast<QWidget *>(m_closed),
                       static_cast<QWidget *>(m_city)}) {
        // A right click opens the Edit menu in place of the control's own menu. The menu is looked
        // up at the click, because buildMenus has not made it yet when this runs.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &at) { m_editMenu->popup(w->mapToGlobal(at)); });
    }

    // Start: every detail box and both texts grey and out of the tab order.
    for (EntryField *f : {m_contact, m_category, m_sub, m_city, m_state, m_zip, m_phone}) {
        f->setMode(FieldMode::Grey);
        setTabStop(f, false);
    }
    for (MemoField *f : {m_address, m_problem, m_solution}) {
        f->setMode(FieldMode::Grey);
        setTabStop(f, false);
    }
    applyFieldLook(m_clients, FieldMode::Grey);
    applyFieldLook(m_locations, FieldMode::Grey);

    // Both gates answer false while an incident is being typed, so neither list can be opened
    // until the entry is logged or deleted.
    m_clients->setOpeningGate([this] { return clientDropDown(); });
    m_locations->setOpeningGate([this] { return locationDropDown(); });
    // This signal also fires when code sets the index, which is how load and refillClients get
    // ShowClient to run. An index of -1 means the list has no selection, and there is no client to
    // show.
    connect(m_clients, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        // The list changed without opening (the mouse wheel): an incident being typed
        // keeps its client.
        if (entryUnderWay() && m_clientShown >= 0 && index != m_clientShown) {
            {
                // Without the blocker, going back to the shown client would enter this handler
                // again, find the index equal to m_clientShown and run ShowClient, which blanks
                // the problem and solution being typed.
                const QSignalBlocker blocker(m_clients);
                m_clients->setCurrentIndex(m_clientShown);
            }
            m_session.prompter().ok(LogOrDelete, Attention);
            m_problem->setFocus();
            return;
        }
        ShowClient();
    });
    // Unlike currentIndexChanged, this signal also comes when the user picks the row that is
    // already current.
    connect(m_clients, &QComboBox::activated, this, [this](int index) {
        // Picking the shown client again reloads it, but not over an incident being typed
        // (the wheel's turn refused above ends here too).
        if (index == m_clientShown && !entryUnderWay())
            ShowClient();
    });
    connect(m_locations, &QComboBox::activated, this, [this] {
        if (m_locations->isEnabled())
            ShowLocation();
    });
    // A location name holds at most 29 characters, typed or pasted.
    connect(m_locations->lineEdit(), &QLineEdit::textEdited, this, [this] {
        const QString text = m_locations->lineEdit()->text(); // as kept on one line
        if (text.size() > 29) {
            // Setting the text from code does not emit textEdited, so this does not call itself.
            // With the star that ShowLocation adds to a new location, the longest name becomes 29
            // + 1 = 30 characters.
            m_locations->lineEdit()->setText(text.left(29));
            m_locations->lineEdit()->setCursorPosition(29);
        }
    });
    connect(m_accept, &QPushButton::clicked, this, &Log::acceptClicked);
    // The filter goes in last because eventFilter uses m_locations, its line edit and the two text
    // boxes at every event. The combo and its line edit are both watched, since focus and key
    // events can arrive at either.
    for (QObject *o : {static_cast<QObject *>(m_clients), static_cast<QObject *>(m_locations),
                       static_cast<QObject *>(m_locations->lineEdit()), static_cast<QObject *>(m_problem),
                       static_cast<QObject *>(m_solution)})
        o->installEventFilter(this);
    statusBar()->setObjectName(QStringLiteral("LogStatus"));
    m_onCallStatus = new QLabel;
    m_onCallStatus->setObjectName(QStringLiteral("OnCallStatus"));
    statusBar()->addPermanentWidget(m_onCallStatus);
    resize(640, 620);
}

void Log::dialCommand()
{
    DialClient(m_session, m_phone->text(), this);
}

// Builds the menus and keeps their actions in members, because other methods enable them or use
// them again. The Edit menu doubles as the right-click menu of several controls.
void Log::buildMenus()
{
    QMenuBar *bar = menuBar();
    const bool noLogin = m_session.notLoggedIn();

    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File"));
    m_fileActions[0] = file->addAction(QStringLiteral("&Dial"));
    m_fileActions[0]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_fileActions[1] = file->addSeparator();
    m_fileActions[2] = file->addAction(QStringLiteral("E&xit"));
    for (int i = 0; i < 3; ++i)
        m_fileActions[i]->setObjectName(QStringLiteral("Menu_File_%1").arg(i));
    connect(m_fileActions[2], &QAction::triggered, this, &Log::exitCommand);

    m_editMenu = bar->addMenu(QStringLiteral("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("Edit"));
    m_updateAction = m_editMenu->addAction(QStringLiteral("&Edit Category Info"));
    m_updateAction->setObjectName(QStringLiteral("Menu_Update"));
    m_updateAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_updateAction->setCheckable(true);
    m_editActions[0] = m_editMenu->addAction(QStringLiteral("&Add Log Entry"));
    m_editActions[0]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    m_editActions[1] = m_editMenu->addAction(QStringLiteral("&Delete Entry"));
    for (int i = 0; i < 2; ++i)
        m_editActions[i]->setObjectName(QStringLiteral("Menu_Edit_%1").arg(i));
    connect(m_editActions[0], &QAction::triggered, this, &Log::AddLogEntry);
    connect(m_editActions[1], &QAction::triggered, this, &Log::DeleteEntry);

    QMenu *import = bar->addMenu(QStringLiteral("&Import"));
    import->setObjectName(QStringLiteral("Import"));
    m_importActions[0] = import->addAction(QStringLiteral("Import Viewer Data"));
    m_importActions[0]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    m_importActions[1] = import->addAction(QStringLiteral("Import Tree Data"));
    m_importActions[1]->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    for (int i = 0; i < 2; ++i)
        m_importActions[i]->setObjectName(QStringLiteral("Menu_Import_%1").arg(i));

    addViewMenu({
        {"View &Previous", QKeySequence(Qt::CTRL | Qt::Key_V), std::nullopt},
        {"View Previous &Listing", QKeySequence(Qt::CTRL | Qt::Key_L), std::nullopt},
        {nullptr, {}, std::nullopt},
        {"&Viewer", QKeySequence(Qt::Key_F6), WindowId::Viewer},
        {"&Tree", QKeySequence(Qt::Key_F7), WindowId::Tree},
        {"&Email", QKeySequence(Qt::Key_F8), WindowId::Email},
        {"&Report", QKeySequence(Qt::Key_F9), WindowId::ReportSetup},
        {"&Inventory", QKeySequence(Qt::CTRL | Qt::Key_I), WindowId::Inventory},
        {"&Pager", QKeySequence(Qt::CTRL | Qt::Key_P), WindowId::Pager},
    });

    connect(m_fileActions[0], &QAction::triggered, this, &Log::dialCommand);

    addSetupMenu([this] { setupCommand(); });
    addHelp();

    // The login is read once, while the menus are built. AddLogEntry and setupCommand test it
    // again themselves, and AddLogEntry has to, since the Accept button reaches it without going
    // through the menu.
    if (noLogin) {
        for (QAction *a : {setupAction(), viewAction(4), m_updateAction, m_editActions[0], m_editActions[1]})
            a->setEnabled(false);
    }
}

// Returns true once the window is shown with a client. When the clients cannot be read or there
// are none, it closes the window itself and returns false. m_busy is set at the start and must be
// cleared on each way out.
bool Log::load()
{
    Session &s = m_session;
    m_busy.set(true);
    markOpen();
    PhonePatternText = PhonePattern;
    // The window opens even when this fails, and fillLocationDetails then finds m_categoryTable
    // null and reports nothing found. The index must be set before that method seeks, because its
    // seek passes client id and location as the key.
    ignoreErrors([&] {
        m_categoryTable = s.MainDatabase->openTable(QStringLiteral("Category"));
        m_categoryTable->setIndex(QStringLiteral("Category"));
    });
    ignoreErrors([&] { s.LogSet = IncidentRules(*s.MainDatabase).allIncidents(); });
    {
        // Filling a combo changes its current index, which would run ShowClient before the window
        // is ready for it.
        const QSignalBlocker blocker(m_clients);
        ignoreErrors([&] {
            if (s.ClientsTable)
                FillList(*s.ClientsTable, m_clients, QStringLiteral("client_name"), 0);
        });
        // Qt selects the first row by itself when an empty combo is filled, and setting an index
        // that is already current emits nothing. Going to -1 here makes the later setCurrentIndex
        // a real change even for row 0, so that ShowClient runs.
        m_clients->setCurrentIndex(-1);
    }
    bool anyClient = false;
    std::optional<EngineError> unreadable;
    // Moving to the first record is the test for an empty table: NoCurrentRecord means there are
    // no clients, while another error means they could not be read. The two cases get different
    // messages below.
    try {
        if (s.ClientsTable) {
            s.ClientsTable->moveFirst();
            anyClient = true;
        }
    } catch (const EngineError &e) {
        if (e.number() != err::NoCurrentRecord)
            unreadable = e;
    }
    if (unreadable) {
        // The clients exist but could not be read: no "add a client" for that.
        s.prompter().ok(clientsUnreadable(*unreadable, s.MainDatabase.get()), Attention);
        m_busy.set(false);
        close();
        return false;
    }
    if (!anyClient) {
        s.prompter().ok(QStringLiteral("No Clients On File\rPlease Add Client Before Using Log !"), Attention);
        if (s.ViewerOpen == 0 && s.TreeOpen == 0)
            s.windows().show(WindowId::CategorySetup);
        m_busy.set(false);
        close();
        return false;
    }
    // The listeners are set only after both refusals are past. They hold this window's address,
    // and unload takes them away again.
    s.windows().setClientsListener(WindowId::Log, [this] { refillClients(); });
    s.windows().setOnCallListener(WindowId::Log, [this] { showOnCall(); });
    showOnCall();
    show();
    // The first record of the table need not be the first row of the list, so its row is looked up
    // by name. The match ignores case, and row 0 serves when the name cannot be read or found.
    QString first;
    ignoreErrors([&] { first = s.ClientsTable->text(QStringLiteral("client_name")); });
    const int index = m_clients->findText(first, Qt::MatchFixedString);
    m_clients->setCurrentIndex(index >= 0 ? index : 0); // runs ShowClient
    // Makes clientDropDown run ShowClient again the next time the client list is opened.
    s.ReloadClientPending = true;
    m_busy.set(false);
    return true;
}

// Reads the client list again while the window is open. It ends either with the same client and an
// untouched entry, or with ShowClient run for the client kept or for the first one.
void Log::refillClients()
{
    Session &s = m_session;
    // The name is kept and not the row, because clients added or removed shift the rows: a client
    // at row 3 may come back at row 4. It has to be read before the list is refilled.
    const QString shown = clientText();
    {
        const QSignalBlocker blocker(m_clients);
        ignoreErrors([&] {
            if (s.ClientsTable)
                FillList(*s.ClientsTable, m_clients, QStringLiteral("client_name"), 0);
        });
        m_clients->setCurrentIndex(-1);
    }
    // The client shown stays (its details read again, a changed format shows);
    // a client that is gone gives way to the first one. An entry being typed keeps
    // its client and location as they are.
    const int index = m_clients->findText(shown, Qt::MatchFixedString);
    // Here m_entry counts even while both boxes are empty, which is stricter than entryUnderWay.
    // Signals stay blocked because ShowClient would blank the texts and read the location details
    // again.
    if ((m_entry || m_locationEdit) && index >= 0) {
        const QSignalBlocker blocker(m_clients);
        m_clients->setCurrentIndex(index);
        // The row may have moved, and the wheel check in buildWindow compares against this value.
        // With the old row it would take the unchanged client for a different one.
        m_clientShown = index;
        return;
    }
    // A location edit still under way at this point can only be one whose client has left the
    // list.
    dropLocationEdit();
    if (m_clients->count() > 0)
        m_clients->setCurrentIndex(index >= 0 ? index : 0); // runs ShowClient
}

QString Log::clientText() const
{
    return m_clients->currentText();
}

QString Log::locationText() const
{
    return m_locations->currentText();
}

// Looks the client up by name and leaves the shared ClientsTable on its record. Callers rely on
// that and read Memo_Or_Address from the table right afterwards. No value means there is no such
// client, which differs from a client whose id is empty.
std::optional<QString> Log::clientIdOf(const QString &clientName)
{
    Table &clients = *m_session.ClientsTable;
    clients.seek(QStringLiteral("="), {clientName});
    if (clients.noMatch())
        return std::nullopt;
    return clients.textOrEmpty(QStringLiteral("client_id"));
}

// ---------------------------------------------------------------- client and location

void Log::ShowClient()
{
    // Looks up the client, arranges the detail panels by its format, fills the location list and
    // shows the first location. It ends by blanking the problem, the solution and their saved
    // copies, so handlers must rule out an entry being typed before they call it.
    Session &s = m_session;
    if (!s.ClientsTable || !s.MainDatabase)
        return;
    leavePreview();
    std::optional<QString> id;
    ignoreErrors([&] { id = clientIdOf(clientText()); });
    if (!id) {
        s.prompter().ok(QStringLiteral("Major Category '") + withoutLeadingBlanks(clientText())
                            + QStringLiteral("' Does Not Exist\r\r") + QString(19, QLatin1Char(' '))
                            + QStringLiteral("Please Contact Manager?"),
                        Attention);
        // Choosing row 0 below comes back into this method through currentIndexChanged. Stopping
        // when row 0 is already current keeps a missing first client from asking for itself again.
        if (m_clients->count() == 0 || m_clients->currentIndex() == 0)
            return; // the first client is missing too: nothing to fall back on
        m_clients->setCurrentIndex(0); // runs ShowClient for it
        return;
    }
    // Set only after the lookup succeeded, so the wheel check goes back to a client that could be
    // shown and not to one that was missing.
    m_clientShown = m_clients->currentIndex();
    // What the status line said was about the client shown before.
    statusBar()->clearMessage();
    // Reads from the record on which clientIdOf has just left ClientsTable, so nothing may move
    // that table in between. The value 0 gives the address fields, 1 the notes, and any other
    // value no details.
    ignoreErrors([&] { InfoFormat = s.ClientsTable->integer(QStringLiteral("Memo_Or_Address")); });
    auto showPanels = [this](int from, int to, bool visible) {
        for (int i = from; i <= to; ++i)
            if (m_borders[i])
                m_borders[i]->setVisible(visible);
    };
    // The box holds the address field, or in notes format the notes without a limit.
    limitToField(m_address, QStringLiteral("Category"), InfoFormat == 1 ? QStringLiteral("Notes") : QStringLiteral("Address"));
    if (InfoFormat == 0) {
        m_borders[10]->setCaption(QStringLiteral("Address :"));
        m_borders[11]->setFixedHeight(AddressHeight);
        showPanels(8, 19, true);
        m_borders[5]->setCaption(QString());
    } else if (InfoFormat == 1) {
        m_borders[10]->setCaption(QStringLiteral("Notes :"));
        m_borders[5]->setCaption(QString());
        // Panels 12 to 19 hold city, state, zip and phone with their captions, which notes format
        // does not show. Panels 8 to 11, the contact and the large box with their captions, stay
        // and are made visible again in case the client before had no details.
        showPanels(12, 19, false);
        showPanels(8, 11, true);
        m_borders[11]->setFixedHeight(3 * AddressHeight); // room for several lines
    } else {
        showPanels(8, 19, false);
        m_borders[5]->setCaption(QStringLiteral("NO INFORMATION AVAILABLE FOR THIS CLIENT"));
    }
    // The caption gets a line of its own above the client id and location boxes, which
    // stay shown.
    const int captionLine = InfoFormat == 0 || InfoFormat == 1 ? 0 : m_borders[5]->fontMetrics().height() + 6;
    // With a font 16 pixels high the caption line takes 16 + 6 = 22, so the top margin becomes 8 +
    // 22 = 30. In the two formats without a caption it stays 8.
    m_borders[5]->layout()->setContentsMargins(8, 8 + captionLine, 8, 8);
    m_borders[5]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_update->hide();

    // This stays false when the client has no locations and also when the query fails; both leave
    // the location boxes blank.
    bool any = false;
    ignoreErrors([&] {
        m_clientLocations =
            s.MainDatabase->openRecordSet(QStringLiteral("SELECT * FROM Category WHERE Client_ID = ?"), {*id});
        any = m_clientLocations->hasCurrent();
    });
    if (any) {
        m_locations->clear();
        FillList(*m_clientLocations, m_locations, QStringLiteral("Category"), 0);
        m_locations->setCurrentIndex(0);
        m_locations->setEditText(m_locations->itemText(0));
        // Setting the index or text of the location list from code starts nothing, since only its
        // activated signal is connected, so the location has to be shown by a direct call.
        ShowLocation();
    } else {
        m_locations->clear();
        m_locations->setEditText(QString());
        ClearLocationFields();
        clearItems();
    }
    m_problem->setText(QString());
    m_solution->setText(QString());
    SavedProblem.clear();
    SavedSolution.clear();
}

// This also blanks m_sub, which serves as the record of the location shown last. A caller that
// still needs that name must read it first, as ShowLocation does.
void Log::ClearLocationFields()
{
    for (EntryField *f : {m_category, m_sub, m_contact, m_city, m_state, m_zip, m_phone})
        f->clear();
    m_address->setText(QString());
}

// Seeks the location and copies its record into the boxes, returning false with the boxes
// unchanged when it is not found. The client id and location are shown as stored, not as typed.
// InfoFormat must already belong to this client, because it decides which fields are read.
bool Log::fillLocationDetails(const QString &clientId, const QString &location)
{
    if (!m_categoryTable)
        return false;
    bool found = false;
    ignoreErrors([&] {
        m_categoryTable->seek(QStringLiteral("="), {withoutLeadingBlanks(clientId), location});
        found = !m_categoryTable->noMatch();
    });
    if (!found)
        return false;
    Table &t = *m_categoryTable;
    m_category->setText(t.textOrEmpty(QStringLiteral("Client_ID")));
    m_sub->setText(t.textOrEmpty(QStringLiteral("Category")));
    if (InfoFormat == 0) {
        m_contact->setText(t.textOrEmpty(QStringLiteral("Contact")));
        m_address->setText(t.textOrEmpty(QStringLiteral("Address")));
        m_city->setText(t.textOrEmpty(QStringLiteral("City")));
        m_state->setText(t.textOrEmpty(QStringLiteral("State")));
        m_zip->setText(t.textOrEmpty(QStringLiteral("Zip")));
        m_phone->setText(phoneInPattern(t.textOrEmpty(QStringLiteral("Phone"))));
    } else if (InfoFormat == 1) {
        m_address->setText(t.textOrEmpty(QStringLiteral("Notes")));
        m_contact->setText(t.textOrEmpty(QStringLiteral("Contact")));
    }
    fillItems(t.textOrEmpty(QStringLiteral("Client_ID")), t.textOrEmpty(QStringLiteral("Category")));
    return true;
}

// Refills the item list for a location. Reading the same location again, compared without regard
// to case, keeps the chosen item: with item 12 chosen it stays chosen if still listed, and
// otherwise the choice falls to the "no item" row. Another location always starts at that row.
void Log::fillItems(const QString &clientId, const QString &location)
{
    const bool sameList = clientId.compare(m_itemsClient, Qt::CaseInsensitive) == 0
        && location.compare(m_itemsLocation, Qt::CaseInsensitive) == 0;
    const qint64 keep = sameList ? chosenItem() : 0;
    m_itemsClient = clientId;
    m_itemsLocation = location;
    std::vector<LocationItem> items;
    if (!clientId.isEmpty() && m_session.MainDatabase)
        ignoreErrors([&] { items = IncidentRules(*m_session.MainDatabase).locationItems(clientId, location); });
    const QSignalBlocker blocker(m_itemList);
    m_itemList->clear();
    // This row is always first and carries id 0, so chooseItem can fall back on row 0 and
    // chosenItem returns 0 when nothing is chosen. If the items cannot be read it is the only row.
    m_itemList->addItem(NoItem, qint64(0));
    for (const LocationItem &item : items)
        m_itemList->addItem(item.label, item.itemId);
    chooseItem(keep);
}

// An id that is not in the list selects row 0. The list must therefore be filled before an item is
// chosen, or the choice is lost.
void Log::chooseItem(qint64 itemId)
{
    const int index = m_itemList->findData(itemId);
    m_itemList->setCurrentIndex(index >= 0 ? index : 0);
}

// An empty list gives an invalid value, which converts to 0, the same answer as the "no item" row.
qint64 Log::chosenItem() const
{
    return m_itemList->currentData().toLongLong();
}

// Takes the name in the location box and either shows the stored location, puts back a new one not
// stored yet, or asks whether to add the name. It is reached from the list, from Enter, from loss
// of focus and from ShowClient, so it has to cope with a name that has not changed.
void Log::ShowLocation()
{
    Session &s = m_session;
    // Its question takes the focus from the location box, and losing the focus asks for
    // the location to be shown: once is enough.
    if (m_showingLocation)
        return;
    // The flag goes back to its old value at each return, so none of the early exits below can
    // leave the method locked.
    const QScopedValueRollback running(m_showingLocation, true);
    // A typed name is taken without blanks at its ends, so " Annex" is not a second
    // "Annex" and a name of blanks is no name; one picked from the list is kept as stored.
    const QString typed = locationText();
    if (typed.trimmed() != typed && m_locations->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        m_locations->setEditText(typed.trimmed());
    // The location shown so far: clearing the fields below must not lose it.
    const QString previous = m_sub->text();
    // The star is the mark of a location that has been added in this window but not yet stored;
    // "Annex*" stands for a new location named "Annex".
    const bool previousIsNew = previous.endsWith(QLatin1Char('*'));
    // An incident being typed belongs to the location shown: another one is not taken
    // until the entry is logged or discarded.
    if (entryUnderWay() && locationText() != previous) {
        m_session.prompter().ok(LogOrDelete, Attention);
        m_locations->setEditText(previous);
        m_problem->setFocus();
        return;
    }
    ClearLocationFields();
    if (locationText().isEmpty() && !previousIsNew) {
        s.prompter().ok(QStringLiteral("You Must Enter a Sub_Category to Continue"), Attention);
        m_locations->setFocus();
        return;
    }
    std::optional<QString> id;
    // The format is read again before the details are filled, because fillLocationDetails picks
    // its fields by InfoFormat.
    ignoreErrors([&] {
        id = clientIdOf(clientText());
        if (id)
            InfoFormat = s.ClientsTable->integer(QStringLiteral("Memo_Or_Address"));
    });
    if (fillLocationDetails(id.value_or(QString()), locationText())) {
        leavePreview();
        return;
    }
    if (previousIsNew) {
        // The clearing above has blanked the box, so the starred name is put back. The user has
        // already agreed to add this location and is not asked a second time.
        m_sub->setText(previous);
        clearItems();
        return;
    }
    if (!s.prompter().yes(QStringLiteral("Location Does Not Exist !\r\r") + QString(16, QLatin1Char(' '))
                              + QStringLiteral("ADD?"),
                          Attention)) {
        // On a refusal the box returns to the location shown before, and its details must be read
        // again because ClearLocationFields has wiped them.
        m_locations->setEditText(previous);
        LocationOk = 0;
        if (!previous.isEmpty()) {
            leavePreview();
            fillLocationDetails(id.value_or(QString()), previous);
        } else {
            clearItems();
        }
        return;
    }
    for (EntryField *f : {m_contact, m_city, m_state, m_zip})
        f->clear();
    m_address->setText(QString());
    m_phone->setText(EmptyPhone);
    // Typing "Annex" gives "Annex*" here. The star is what the test for a new location looks for,
    // and it also keeps eventFilter from asking again when the focus leaves the box.
    m_sub->setText(locationText().left(30) + QLatin1Char('*'));
    m_category->setText(id.value_or(QString()));
    clearItems(); // a new location has no equipment yet
    m_locations->addItem(locationText());
    FocusField = QStringLiteral("Category");
    editNewLocation();
}

// The gate of the client list. It refuses while an entry holds text; otherwise it ends an entry
// that has none and lets the list open.
bool Log::clientDropDown()
{
    if (m_previewFlag != 2 && m_problem->mode() == FieldMode::Grey && !m_problem->text().isEmpty()) {
        // An entry that was sent to the type dialog and not stored waits here.
        m_entryWaits = false;
        m_problem->setMode(FieldMode::White);
        m_solution->setMode(FieldMode::White);
        // Giving the problem box the focus leads through eventFilter to entryFocus, which sets
        // m_entry again. The waiting text thus becomes a normal entry, and the list stays closed.
        m_problem->setFocus();
        return false;
    }
    if (entryUnderWay()) {
        m_session.prompter().ok(LogOrDelete, Attention);
        m_problem->setFocus();
        return false;
    }
    enterIdleState();
    m_borders[1]->setFocusMarking(1);
    // The details are read again once after load and once after each incident logged through the
    // type dialog, not at every opening.
    if (m_session.ReloadClientPending)
        ShowClient();
    m_session.ReloadClientPending = false;
    return true;
}

// The gate of the location list, with the same refusal as the client list. It also refuses when no
// client is chosen, since locations belong to a client.
bool Log::locationDropDown()
{
    if (entryUnderWay()) {
        m_session.prompter().ok(LogOrDelete, Attention);
        m_problem->setFocus();
        return false;
    }
    enterIdleState();
    // eventFilter turns the list grey again when the focus leaves it.
    applyFieldLook(m_locations, FieldMode::White);
    m_borders[3]->setFocusMarking(1);
    if (clientText().trimmed().isEmpty()) {
        m_session.prompter().ok(ChooseCategory, Attention);
        m_clients->setFocus();
        return false;
    }
    return true;
}

// Handles Enter in the location box and leaves other keys alone. It sets swallow only when the
// focus moves on to the problem box, so the caller must start it as false.
void Log::locationKey(QKeyEvent *key, bool *swallow)
{
    if (!isEnter(key))
        return;
    if (locationText().isEmpty())
        m_session.prompter().ok(QStringLiteral("You must choose a location to continue"), Attention);
    else
        ShowLocation();
    // The name is tested again because ShowLocation may have changed it, for instance back to the
    // previous location when the user declined to add one. Only the tab order and the Accept
    // button change here; m_entry follows when entryFocus runs.
    if (!locationText().isEmpty() && m_problem->isEnabled()) {
        setTabStop(m_problem, true);
        setTabStop(m_solution, true);
        m_accept->show();
        setTabStop(m_clients, false);
        setTabStop(m_locations, false);
        m_problem->setFocus();
        *swallow = true;
    }
}

// ---------------------------------------------------------------- entry

void Log::enterIdleState()
{
    // Entry flag, box colours, tab order and Accept button change together, so that none
    // contradicts another. The texts are not touched: clearing them is left to the caller.
    m_entry = false;
    m_problem->setMode(FieldMode::Grey);
    m_solution->setMode(FieldMode::Grey);
    setTabStop(m_problem, false);
    setTabStop(m_solution, false);
    m_accept->hide();
    setTabStop(m_clients, true);
    setTabStop(m_locations, true);
}

void Log::enterEntryState()
{
    // The counterpart of enterIdleState: the boxes turn white and join the tab order while the two
    // lists leave it, so Tab stays with the entry. It neither sets the focus nor takes the start
    // time.
    m_entry = true;
    m_problem->setMode(FieldMode::White);
    m_solution->setMode(FieldMode::White);
    setTabStop(m_problem, true);
    setTabStop(m_solution, true);
    m_accept->show();
    setTabStop(m_clients, false);
    setTabStop(m_locations, false);
}

void Log::leaveEntryLook()
{
    // Differs from enterIdleState in leaving the Accept button as it is, so an entry that the type
    // dialog did not store can be accepted again.
    m_entry = false;
    m_problem->setMode(FieldMode::Grey);
    m_solution->setMode(FieldMode::Grey);
    setTabStop(m_problem, false);
    setTabStop(m_solution, false);
    setTabStop(m_clients, true);
    setTabStop(m_locations, true);
}

// An entry with both boxes empty does not count, so a user who only clicked into a box can still
// change client or location. Blanks do count as text here, although AddLogEntry refuses a box of
// blanks.
bool Log::entryUnderWay() const
{
    return m_entry && (!m_problem->text().isEmpty() || !m_solution->text().isEmpty());
}

// Starts an entry when the focus enters a text box, provided a client and location are chosen and
// no previous log is shown. m_inEntryFocus is needed because the messages and processEvents below
// can bring the focus back and call this again before it has finished.
void Log::entryFocus(MemoField *box)
{
    if (m_locationEdit || m_entry || m_inEntryFocus)
        return;
    m_inEntryFocus = true;
    Session &s = m_session;
    if (clientText().trimmed().isEmpty()) {
        s.prompter().ok(ChooseCategory, Attention);
        m_clients->setFocus();
    } else if (locationText().isEmpty() && (box != m_problem || m_locations->isEnabled())) {
        s.prompter().ok(QStringLiteral("Please Choose Location"), Attention);
        m_locations->setFocus();
    } else if (m_previewFlag != 2) {
        // acceptContinued later passes this as the start time of the work, so it must be taken
        // when the entry begins and not at the accept.
        s.EntryStartTime = QDateTime::currentDateTime();
        enterEntryState();
        QApplication::processEvents();
        // Open incidents are offered only while nothing is typed, because picking one replaces
        // both texts.
        if (m_problem->text().isEmpty() && m_solution->text().isEmpty())
            askOpenIncidents(box);
    }
    m_inEntryFocus = false;
}

// Offers the location's open incidents. When one is picked its texts go into the boxes, and
// LogSet, the open incidents read here, is what acceptContinued later writes to. Replacing LogSet
// between the two would lose the incident being continued.
void Log::askOpenIncidents(MemoField *from)
{
    Session &s = m_session;
    try {
        IncidentRules rules(*s.MainDatabase);
        const QString id = rules.clientId(clientText()).value_or(QString());
        s.LogSet = rules.openIncidents(id, locationText());
        if (!s.LogSet->hasCurrent())
            return;
        if (s.prompter().yes(QStringLiteral("Open Incidents Remain !\rWould You Like To Continue With One"), Attention)) {
            PicOpen dialog(s, id, locationText(), this);
            dialog.load();
            if (dialog.exec() == QDialog::Accepted) {
                m_problem->setText(dialog.chosenProblem());
                m_solution->setText(dialog.chosenSolution());
                // The visible closing box is also the sign that an open incident is being
                // continued; AddLogEntry tests it to choose between a new incident and an update.
                m_closed->show();
                m_continuedItem = 0;
                // Remembers the item the incident already has, so that acceptContinued can tell a
                // new choice from an unchanged one. It stays 0 when the field cannot be read.
                ignoreErrors([&] { m_continuedItem = s.LogSet->field(QStringLiteral("ItemID")).toLongLong(); });
                refreshItems();
                chooseItem(m_continuedItem);
            }
            QApplication::processEvents();
        } else if (from == m_problem) {
            s.LogSet = rules.allIncidents();
        }
    } catch (const EngineError &e) {
        if (from != m_problem)
            return;
        ReportError(s.prompter(), QStringLiteral("Log_Problem"), e);
        m_clients->setFocus();
    }
}

// Copies a stored problem and solution into the boxes. An unknown number throws, which is how
// entryKey learns that nothing was filled in. Both fields are read before either box is written,
// so a failed read changes neither, and a null field leaves its box as typed. Callers test
// SolutionsTable first, since it is used here without a check.
void Log::fillQuickLog(MemoField *box, long long number, bool takeProblem)
{
    Table &kb = *m_session.SolutionsTable;
    kb.seek(QStringLiteral("="), {number});
    if (kb.noMatch())
        throw EngineError(err::NoCurrentRecord);
    const QVariant problem = kb.field(QStringLiteral("Problem"));
    const QVariant solution = kb.field(QStringLiteral("Solution"));
    if (takeProblem && box == m_problem && !problem.isNull())
        m_problem->setText(problem.toString());
    if (!solution.isNull())
        m_solution->setText(solution.toString());
}

// Returns true when the key is used up here and must not reach the box. The preview is handled
// before the entry keys, so Enter and Escape have another meaning while a previous log is shown.
bool Log::entryKey(MemoField *box, QKeyEvent *key)
{
    if (PreviewPageKey(key))
        return true;
    if (m_previewFlag == 2) {
        if (key->key() == Qt::Key_Escape) {
            leavePreview();
            return true;
        }
        if (changesText(key))
            m_session.prompter().ok(QStringLiteral("You Cannot Edit Previous Logs"), Attention);
        return changesText(key);
    }
    if (isEnter(key)) {
        // A text that begins with 42 makes Enter look up solution 42. From the problem box both
        // texts are filled in, from the solution box only the solution.
        const long long number = leadingNumber(box->text());
        if (number <= 0 || !m_session.SolutionsTable)
            return false;
        bool found = false;
        ignoreErrors([&] {
            fillQuickLog(box, number, true);
            found = true;
        });
        return found; // otherwise the Enter is a new line
    }
    if (key->key() == Qt::Key_Escape) {
        // DeleteEntry asks before it clears typed text, so a stray Escape does not lose an entry.
        DeleteEntry();
        return true;
    }
    return false;
}

void Log::acceptClicked()
{
    // A leading quick-log number fills the boxes first; an entry still short of a
    // problem or a solution is then refused by the accept proper with its message,
    // never ignored without a word.
    const long long fromProblem = leadingNumber(m_problem->text());
    if ((!m_problem->text().isEmpty() && !m_solution->text().isEmpty()) || fromProblem > 0) {
        // A number in the problem box goes first. With "42" there and no solution, both boxes are
        // filled; with a worded problem and "42" as solution, only the solution is. A number in
        // the solution box counts only when the problem box holds text too.
        const long long number = fromProblem > 0 ? fromProblem : leadingNumber(m_solution->text());
        if (number > 0 && m_session.SolutionsTable)
            ignoreErrors([&] { fillQuickLog(fromProblem > 0 ? m_problem : m_solution, number, fromProblem > 0); });
    }
    AddLogEntry();
}

// Logs what is in the boxes, called from the menu and from the Accept button. The checks run from
// the most general to the most particular, and each refusal leaves the texts as they are.
void Log::AddLogEntry()
{
    Session &s = m_session;
    Prompter &prompter = s.prompter();
    if (m_previewFlag == 2) {
        prompter.ok(NotDuringPreview, Attention);
        return;
    }
    if (s.notLoggedIn()) {
        prompter.ok(QStringLiteral("You Must Login To Log Entries"), Attention);
        return;
    }
    if (clientText().trimmed().isEmpty()) {
        prompter.ok(ChooseMajorCategory, Attention);
        m_clients->setFocus();
        return;
    }
    if (locationText().isEmpty()) {
        prompter.ok(EnterSubCategory, Attention);
        m_locations->setFocus();
        return;
    }
    // A box of blanks alone holds no problem or solution either.
    const bool empty = m_problem->text().trimmed().isEmpty() || m_solution->text().trimmed().isEmpty();
    if (m_entry && empty) {
        prompter.ok(QStringLiteral("You Must Enter Both a Problem and Solution"), Attention);
        m_problem->setFocus();
        return;
    }
    if (!m_entry && empty) {
        // With no entry under way the command starts one: the focus on the problem box leads
        // through eventFilter to entryFocus.
        m_problem->setFocus();
        return;
    }
    // From here m_entry is false, so any path that ends without storing must either leave the
    // entry waiting, through m_entryWaits, or open the boxes again with enterEntryState.
    leaveEntryLook();
    // A focus change here queues the check in eventFilter, which starts no entry while a modal
    // dialog is open.
    m_solution->setFocus();
    if (m_closed->isHidden()) {
        PIC_TYPE dialog(s, {clientText(), locationText(), m_problem->text(), m_solution->text(), chosenItem()}, this);
        dialog.load();
        const bool stored = dialog.exec() == QDialog::Accepted;
        m_entryWaits = !stored;
        refreshItems(); // an item gone meanwhile is no longer offered
        if (stored) {
            chooseItem(0);
            m_problem->setText(QString());
            m_solution->setText(QString());
            m_accept->hide();
            s.ReloadClientPending = true;
            // The location is put in last, so a name that happens to contain a percent sign and a
            // digit is not taken for a placeholder.
            statusBar()->showMessage(QStringLiteral("Incident %1 logged for %2").arg(dialog.incidentNumber()).arg(locationText()));
            m_clients->setFocus();
        }
    } else {
        acceptContinued();
    }
    QApplication::processEvents();
}

// Writes the entry to the open incident at the current record of LogSet. AddLogEntry has already
// turned the boxes grey, so each outcome that keeps the entry has to call enterEntryState again.
void Log::acceptContinued()
{
    Session &s = m_session;
    if (!s.LogSet || !s.MainDatabase)
        return;
    IncidentRules rules(*s.MainDatabase);
    // Key and number are read before the save, while LogSet still stands on the incident. The key
    // finds it again if LogSet has to be replaced, and the number is for the status line.
    const qint64 rowid = s.LogSet->currentRowId();
    const long long number = s.LogSet->hasCurrent() ? s.LogSet->field(QStringLiteral("IncedentNumber")).toLongLong() : 0;
    // The item is written only when the user chose another one: an item no longer on
    // offer (deleted meanwhile) is not taken off the incident unasked.
    const qint64 item = chosenItem();
    // If the incident came with item 12 and 12 is still chosen, no item is passed on; choosing 15
    // passes 15.
    const ContinueResult result = rules.continueIncident(
        *s.LogSet, m_problem->text(), m_solution->text(), m_closed->isChecked(), s.CurrentUserName,
        clockText(s.EntryStartTime.time()), QDateTime::currentDateTime(),
        item != m_continuedItem ? std::optional<qint64>(item) : std::nullopt);
    switch (result.outcome) {
    case ContinueResult::Outcome::ItemMissing:
        s.prompter().ok(ItemGone + QStringLiteral("\rCHOOSE THE ITEM AGAIN."), Attention);
        refreshItems();
        // The closing box stays visible, so the next accept goes to the same incident again.
        enterEntryState();
        return;
    case ContinueResult::Outcome::Saved:
        chooseItem(0);
        m_problem->setText(QString());
        m_solution->setText(QString());
        // The message is made before the closing box is cleared below, because it reads that box.
        // Location and ending go in with one call, so a percent sign in the location name is not
        // replaced by the ending.
        statusBar()->showMessage(QStringLiteral("Incident %1 of %2 updated%3")
                                     .arg(number)
                                     .arg(locationText(), m_closed->isChecked() ? QStringLiteral(" and closed") : QString()));
        m_closed->setChecked(false);
        m_closed->hide();
        m_accept->hide();
        m_clients->setFocus();
        return;
    case ContinueResult::Outcome::Changed: {
        // Another workstation changed the incident. The user's text is written over
        // that save only when he says so; otherwise its saved texts are shown in place
        // of the typed ones, so an accept never writes over what the user has not seen.
        bool stillOpen = false;
        ignoreErrors([&] {
            s.LogSet = rules.openIncidents(rules.clientId(clientText()).value_or(QString()), locationText());
            // The record set has just been replaced and its old position went with it, so the
            // incident is found again by its key.
            stillOpen = s.LogSet->moveToKey(rowid);
            if (!stillOpen)
                s.LogSet = rules.allIncidents();
        });
        if (stillOpen && KeepOwnTextOverOtherSave(s.prompter(), *result.error, QStringLiteral("INCIDENT"))) {
            // LogSet now stands on the incident as just read, so this attempt works from the newer
            // save. If yet another change comes in between, the same question is asked again.
            acceptContinued(); // over the incident as it is saved now
            return;
        }
        if (stillOpen) {
            ignoreErrors([&] {
                m_problem->setText(s.LogSet->textOrEmpty(QStringLiteral("Problem")));
                m_solution->setText(s.LogSet->textOrEmpty(QStringLiteral("Solution")));
            });
        } else {
            // Closed elsewhere: nothing is continued; the typed entry stays for the user
            // to clear, or to log as a new incident.
            m_closed->setChecked(false);
            // Hiding the closing box is what makes the next accept take the path for a new
            // incident in AddLogEntry.
            m_closed->hide();
            s.prompter().ok(result.error->message()
                                + QStringLiteral("\rANOTHER WORKSTATION CLOSED THIS INCIDENT WHILE YOU TYPED.\r"
                                                 "YOUR ENTRY WAS NOT SAVED; ACCEPT LOGS IT AS A NEW INCIDENT."),
                            Attention);
        }
        enterEntryState();
        m_problem->setFocus();
        return;
    }
    case ContinueResult::Outcome::Deleted:
        // The incident is gone: the entry stays and the next accept logs it anew.
        s.prompter().ok(result.error->message(), Attention);
        m_closed->setChecked(false);
        m_closed->hide();
        ignoreErrors([&] { s.LogSet = rules.allIncidents(); });
        enterEntryState();
        m_problem->setFocus();
        return;
    case ContinueResult::Outcome::Failed:
        // Refused: the texts typed stay for another accept.
        ReportRefusedSave(s.prompter(), *result.error, QStringLiteral("ACCEPT AGAIN TO TRY AGAIN"));
        // The closing box and LogSet are left as they are, so another accept tries the same
        // incident again.
        enterEntryState();
        return;
    }
}

// Discards what has been typed and touches nothing in the database: an incident being continued
// stays on file as it was. It serves both the menu command and Escape in a text box.
void Log::DeleteEntry()
{
    Prompter &prompter = m_session.prompter();
    if (m_previewFlag == 2) {
        prompter.ok(NotDuringPreview, Attention);
        return;
    }
    if (clientText().trimmed().isEmpty()) {
        prompter.ok(ChooseMajorCategory, Attention);
        return;
    }
    if (locationText().isEmpty()) {
        prompter.ok(EnterSubCategory, Attention);
        return;
    }
    // With nothing typed there is nothing to lose, so the entry ends without a question.
    if (m_problem->text().isEmpty() && m_solution->text().isEmpty()) {
        enterIdleState();
        m_clients->setFocus();
        return;
    }
    if (prompter.message(QStringLiteral("Delete Current Log"), Prompter::Buttons::OkCancel, Attention)
        != Prompter::Answer::Ok)
        return;
    // The texts have to go together with the entry state: grey boxes that still hold text are what
    // clientDropDown takes for an entry waiting to be resumed.
    m_problem->setText(QString());
    m_solution->setText(QString());
    m_closed->setChecked(false);
    m_closed->hide();
    chooseItem(0);
    enterIdleState();
    m_clients->setFocus();
}

// ---------------------------------------------------------------- commands

void Log::setupCommand()
{
    if (m_session.notLoggedIn()) {
        m_session.prompter().ok(QStringLiteral("OPTION NOT AVAILABLE"), QStringLiteral("ATTENTION"));
        return;
    }
    m_session.windows().show(WindowId::Setup);
}

// True means the window may go. The question comes only when an entry holds text, and a refusal
// keeps the window and the entry.
bool Log::confirmExit()
{
    if (m_entry && (!m_problem->text().isEmpty() || !m_solution->text().isEmpty()))
        return m_session.prompter().yes(QStringLiteral("Disregard Current Incident Being Entered"), Attention);
    return true;
}

void Log::exitCommand()
{
    if (!confirmExit())
        return;
    // Set before close, because closing consults mayClose, which would otherwise put the same
    // question a second time.
    m_exitConfirmed = true;
    hide();
    QApplication::processEvents();
    close();
}

// Runs once during load and again each time the listener set there is called, so the status line
// follows changes made while the window is open.
void Log::showOnCall()
{
    QString name;
    if (m_session.MainDatabase)
        ignoreErrors([&] { name = OnCallRules(*m_session.MainDatabase).onCallName(); });
    m_onCallStatus->setText(name.isEmpty() ? QStringLiteral("Nobody on call") : QStringLiteral("On call: ") + name);
}

// The tests run from left to right and the question comes last, so it is asked only of a visible
// window in a running program. The early closes in load happen before show and therefore pass
// without a question.
bool Log::mayClose()
{
    return m_exitConfirmed || !isVisible() || m_session.programEnded() || confirmExit();
}

// The listeners hold this window's address and must be gone before it is destroyed, or a later
// change of clients or of the person on call would reach a dead window.
void Log::unload()
{
    m_busy.set(false);
    m_session.windows().setClientsListener(WindowId::Log, nullptr);
    m_session.windows().setOnCallListener(WindowId::Log, nullptr);
}

// Sees the events of the two lists, the location's line edit and the two text boxes before they
// do. Returning true stops an event there. Focus events are only watched and always passed on;
// keys may be used up.
bool Log::eventFilter(QObject *watched, QEvent *event)
{
    const bool isLocation = watched == m_locations || watched == m_locations->lineEdit();
    auto *box = watched == m_problem ? m_problem : watched == m_solution ? m_solution : nullptr;
    switch (event->type()) {
    case QEvent::FocusIn:
        if (box) {
            m_borders[box == m_problem ? 23 : 24]->setFocusMarking(1);
            // The focus coming back with the window after the type dialog was
            // cancelled does not start an entry: the grey entry waits.
            const bool windowCameBack = static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason;
            // The mark is good for one focus event only. If the focus came back with the window,
            // the grey entry goes on waiting; if the user clicked or tabbed into the box, an entry
            // starts as usual.
            const bool waited = std::exchange(m_entryWaits, false);
            if (m_entry || m_locationEdit || (waited && windowCameBack))
                return false;
            // Messages and dialogs must not open inside the focus change itself.
            QTimer::singleShot(0, this, [this, box] {
                // The window may still be becoming active: ask which box it gives the focus to.
                if (focusWidget() == box && !QApplication::activeModalWidget())
                    entryFocus(box);
            });
        }
        return false;
    case QEvent::FocusOut:
        if (watched == m_clients) {
            m_borders[1]->setFocusMarking(0);
        } else if (isLocation && !m_locations->hasFocus()) {
            // Takes back the white look that locationDropDown gave the list.
            applyFieldLook(m_locations, FieldMode::Grey);
            m_borders[3]->setFocusMarking(0);
            // Only a move to another control of this window takes the typed name: when
            // the window itself loses activation (or a menu opens) nothing is asked, so
            // the question never takes the keyboard from another program.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            const bool leftTheWindow = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
            // With "Annex" shown and "Depot" typed, leaving the box shows or offers "Depot". With
            // a new location shown as "Depot*" the names differ by the star alone, and nothing is
            // asked.
            if (!leftTheWindow && locationText() != m_sub->text() && !m_sub->text().endsWith(QLatin1Char('*')))
                QTimer::singleShot(0, this, [this] {
                    // The conditions are tested again because this runs after the focus change is
                    // over, when the window may be inactive or the location already shown.
                    if (m_locations->isEnabled() && isActiveWindow() && locationText() != m_sub->text())
                        ShowLocation();
                });
        } else if (box) {
            m_borders[box == m_problem ? 23 : 24]->setFocusMarking(0);
        }
        return false;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == m_clients) {
            // Only the keys that leave the list or open it reach the combo. Arrow keys and letters
            // are used up below, since they would change the client without passing the gate.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_F4
                || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)))
                return false;
            // Enter confirms the client and moves on to the location, following the order in which
            // an entry needs them.
            if (isEnter(key)) {
                if (clientText().trimmed().isEmpty())
                    m_session.prompter().ok(ChooseCategory, Attention);
                else
                    m_locations->setFocus();
            }
            return true; // the client list is picked from, never typed into
        }
        if (isLocation) {
            // The combo hands its keys to its line edit, and a key sent to the line edit
            // that it does not take goes on to the combo: act on it once, in the combo.
            if (watched != m_locations)
                return false;
            bool swallow = false;
            locationKey(key, &swallow);
            return swallow;
        }
        if (box)
            return entryKey(box, key);
        return false;
    }
    default:
        return false;
    }
}

} // namespace caselore
