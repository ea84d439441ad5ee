/*
 * Finds problem and solution records by client and keyword, shows them one at a time and lets the
 * user edit, add and delete them. Picking a client or keyword starts a pause timer that ends in
 * RunSearch; Enter in the search box gets there through RegisterKeyword. The result is the
 * session's SolutionsDynaset, and ShowCurrentRecord copies its current record to the fields.
 * Editing and Adding mark a pending entry: code that would move away from it first calls
 * CommitPendingEntry and stops when that returns false. load hooks the window into the session,
 * unload unhooks it.
 */
#include "problem_viewer.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/files.h"
#include "data/log_categories.h"
#include "data/maintenance.h"
#include "data/statements.h"
#include "data/text_fold.h"
#include "data/values.h"
#include "knowledge/long_listing.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"
#include "widgets/picture_box.h"
#include "widgets/spin_button.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

// Holds the one viewer that open hands to openOne. The QPointer turns null by itself when the
// window is destroyed, so a later request does not meet a dangling pointer.
QPointer<ProblemViewer> &theViewer()
{
    static QPointer<ProblemViewer> viewer;
    return viewer;
}

QString today()
{
    return shortDateText(QDate::currentDate());
}

// Collects what FillList and FillListIfAny put into a list, so the texts can be
// sorted for reading before they are shown.
struct TextCollector {
    QStringList texts;
    // Tells a list that was emptied and refilled from one that was not touched; reloadKeywordList
    // uses it to decide whether the keywords on screen are to be replaced.
    bool cleared = false;
    void clear()
    {
        texts.clear();
        cleared = true;
    }
    void addItem(const QString &item) { texts << item; }
};

} // namespace

ProblemViewer::ProblemViewer(Session &session, QWidget *parent)
    : MainFrame(session, QStringLiteral("ProblemViewer"), QStringLiteral("Problem Viewer"), 16, &Session::ViewerOpen,
                parent)
{
    buildWindow();
    buildMenus();
}

ProblemViewer::~ProblemViewer() = default;

ProblemViewer *ProblemViewer::open(Session &session)
{
    return openOne(theViewer(), session);
}



void ProblemViewer::buildWindow()
{
    m_borders[0] = new Panel3D(this);
    setCentralWidget(m_borders[0]);
    auto heading = [this](int index, const QString &caption) {
        m_borders[index] = new Panel3D(m_borders[0], caption);
        return m_borders[index];
    };

    m_clients = new QListWidget;
    m_clients->setObjectName(QStringLiteral("Client_Listing"));
    // Sorted for reading when filled (sortForReading), with "*" first.
    m_clients->setSortingEnabled(false);
    m_search = new QComboBox;
    m_search->setObjectName(QStringLiteral("Search_Listings"));
    m_search->setEditable(true);
    m_search->setInsertPolicy(QComboBox::NoInsert);
    m_search->setMaxVisibleItems(15);
    // What is searched for may be registered as a keyword: no longer than one.
    limitToField(m_search->lineEdit(), QStringLiteral("search"), QStringLiteral("keyword"));
    keepOnOneLine(m_search->lineEdit());
    // The keywords are offered in a list to pick from while typing; what was typed
    // stays as typed.
    auto *completer = new QCompleter(m_search->model(), m_search);
    // The completer works on the combo box's own model, so it needs no refill when
    // reloadKeywordList changes the items. MatchContains finds the typed letters anywhere in a
    // keyword: "net" offers "Ethernet" too.
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    m_search->setCompleter(completer);
    // Enter in the open list searches what was typed; a row picked with the mouse or
    // the arrow keys is taken as a pick from the list.
    completer->popup()->installEventFilter(this);
    m_pictureLabel = new PictureBox;
    m_pictureLabel->setObjectName(QStringLiteral("IMG_Diagrams"));
    m_pictureLabel->setMinimumSize(160, 120);
    // Ignored in both directions, the picture's own size does not count in the layout: a large
    // picture cannot push the window wider or higher.
    m_pictureLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_problems = new MemoField;
    m_problems->setObjectName(QStringLiteral("Problems"));
    m_solutions = new MemoField;
    m_solutions->setObjectName(QStringLiteral("Solutions"));
    m_quickLogId = new EntryField;
    m_quickLogId->setObjectName(QStringLiteral("QuickLogID"));
    m_update = new QPushButton(QStringLiteral("&Update"), m_borders[0]);
    m_update->setObjectName(QStringLiteral("BTN_Update"));
    m_update->setAutoDefault(true); // Enter presses it when it has the focus
    m_update->hide();
    m_quickLogLabel = new Panel3D(m_borders[0], QStringLiteral("Quick Log ID:"));
    m_quickLogLabel->setObjectName(QStringLiteral("Panel3D1"));
    m_message = new Panel3D(m_borders[0], QStringLiteral("Messages"));
    m_message->setObjectName(QStringLiteral("Message"));
    m_message->setBevel(Panel3D::Bevel::Inset);
    m_searchButton = new SpinButton(Qt::Horizontal);
    m_searchButton->setObjectName(QStringLiteral("Search_Button"));

    // The grid has six columns: clients and search fill columns 0 to 2, the picture 3 to 5, while
    // problems and solutions run across all six. The picture spans rows 1 to 3 and so stands
    // beside the client list, the search heading and the search box.
    auto *grid = new QGridLayout(m_borders[0]);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->addWidget(heading(9, QStringLiteral("Client Listing")), 0, 0, 1, 3);
    grid->addWidget(m_borders.frame(8, m_clients, m_borders[0]), 1, 0, 1, 3);
    grid->addWidget(heading(2, QStringLiteral("Text Search")), 2, 0, 1, 3);
    grid->addWidget(m_borders.frame(1, m_search, m_borders[0]), 3, 0, 1, 3);
    grid->addWidget(heading(15, QStringLiteral("Diagrams")), 0, 3, 1, 3);
    grid->addWidget(m_borders.frame(5, m_pictureLabel, m_borders[0]), 1, 3, 3, 3);
    m_borders[5]->layout()->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(heading(13, QStringLiteral("Problems")), 4, 0, 1, 6);
    grid->addWidget(m_borders.frame(6, m_problems, m_borders[0]), 5, 0, 1, 6);
    grid->addWidget(heading(14, QStringLiteral("Solutions")), 6, 0, 1, 6);
    grid->addWidget(m_borders.frame(7, m_solutions, m_borders[0]), 7, 0, 1, 6);
    grid->addWidget(m_update, 8, 0);
    grid->addWidget(m_quickLogLabel, 8, 3);
    grid->addWidget(m_borders.frame(3, m_quickLogId, m_borders[0]), 8, 4, 1, 2);
    m_borders[11] = new Panel3D(m_borders[0]);
    m_borders[11]->setBevel(Panel3D::Bevel::Inset);
    m_borders[12] = new Panel3D(m_borders[0]);
    m_borders[12]->setBevel(Panel3D::Bevel::Inset);
    // The status line, author, date and arrows share the bottom row in fixed parts:
    // none of them grows or shrinks with what it shows, so the window stays still
    // between records.
    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    // The Ignored width policy leaves the caption's length out of the layout; the minimum is the
    // width of a sample text plus 16 pixels. What is left over goes to the three panels as 3:3:2.
    const auto fixedPart = [&](Panel3D *panel, const QString &widest, int stretch) {
        panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(widest) + 16);
        status->addWidget(panel, stretch);
    };
    fixedPart(m_message, QStringLiteral("NO LISTINGS FOUND"), 3);
    fixedPart(m_borders[11], QStringLiteral("Maria Garcia"), 3);
    fixedPart(m_borders[12], QStringLiteral("00/00/0000"), 2);
    status->addWidget(m_borders.frame(10, m_searchButton, m_borders[0]), 0);
    grid->addLayout(status, 9, 0, 1, 6);
    m_quickLogLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_quickLogLabel->setMinimumWidth(m_quickLogLabel->fontMetrics().horizontalAdvance(QStringLiteral("Quick Log ID:")) + 16);
    for (int row : {0, 2, 4, 6, 8, 9})
        grid->setRowStretch(row, 0);
    // Height goes to the rows of the client list, problems and solutions as 3:2:2; the heading,
    // search and status rows take no share of it.
    grid->setRowStretch(1, 3);
    grid->setRowStretch(5, 2);
    grid->setRowStretch(7, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(3, 2);
    finishBorders();

    // Start: grey lists and fields, the fields not tab stops.
    applyFieldLook(m_clients, FieldMode::Grey);
    applyFieldLook(m_search, FieldMode::Grey);
    // The client list is disabled while an entry is pending; its names stay readable.
    keepReadableWhenDisabled(m_clients);
    // ClickFocus keeps the Tab key out of the fields while browsing but lets a mouse click in, so
    // that text can be selected. enterEntryMode makes them tab stops and SetBrowseLook undoes it.
    for (auto *field : {static_cast<QWidget *>(m_problems), static_cast<QWidget *>(m_solutions),
                        static_cast<QWidget *>(m_quickLogId)})
        field->setFocusPolicy(Qt::ClickFocus);
    m_problems->setMode(FieldMode::Grey);
    m_solutions->setMode(FieldMode::Grey);
    m_quickLogId->setMode(FieldMode::Grey);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    // Single shot: each start gives one PauseTimerElapsed. The interval of 0 is only a resting
    // value, since RestartPauseTimer sets the real one before it starts the timer.
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &ProblemViewer::PauseTimerElapsed);

    // A new selection asks for a search. With Search_View at 1 the search text goes back to "ALL"
    // first, so another client is listed in full and not filtered by the last keyword.
    connect(m_clients, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_session.CurrentFeatures.Search_View == 1)
            m_search->setEditText(QStringLiteral("ALL"));
        RestartPauseTimer();
    });
    // A click on the client already selected changes no selection, so it needs its own connection
    // to repeat the search. A click on another client fires both, but the second restart of the
    // timer replaces the first and one search runs.
    connect(m_clients, &QListWidget::itemClicked, this, [this] {
        if (m_session.CurrentFeatures.Search_View == 1)
            m_search->setEditText(QStringLiteral("ALL"));
        RestartPauseTimer();
    });
    // A pick from the list is first held back by a pending entry. If that entry cannot be stored,
    // no search is scheduled and the entry stays as it is.
    connect(m_search, &QComboBox::activated, this, [this] {
        if (!CommitPendingEntry())
            return;
        RestartPauseTimer();
        m_session.ViewerStatus = QStringLiteral("FOUND");
        m_message->setCaption(QStringLiteral("SEARCHING"));
    });
    connect(m_searchButton, &SpinButton::spinDown, this, &ProblemViewer::ShowPreviousListing);
    connect(m_searchButton, &SpinButton::spinUp, this, &ProblemViewer::ShowNextListing);
    // The focus moves to the clients only when the entry was settled; otherwise it stays where the
    // failed save or the question about a required text left it.
    connect(m_update, &QPushButton::clicked, this, [this] {
        if (CommitPendingEntry())
            m_clients->setFocus();
    });
    // Only a grey field starts editing. In a white one an entry is already pending, and a double
    // click there is for selecting a word.
    connect(m_problems, &MemoField::doubleClicked, this, [this] {
        if (m_problems->mode() == FieldMode::Grey)
            editCommand(nullptr);
    });
    // The Solutions field is passed on because enterEntryMode puts the focus in Problems;
    // editCommand then moves it to the field that was double-clicked.
    connect(m_solutions, &MemoField::doubleClicked, this, [this] {
        if (m_solutions->mode() == FieldMode::Grey)
            editCommand(m_solutions);
    });
    // The Quick Log ID is the record's counter: shown, never typed. A double click on
    // it starts editing the record's texts.
    connect(m_quickLogId, &EntryField::doubleClicked, this, [this] {
        if (Editing == 0 && Adding == 0)
            editCommand(m_problems);
    });
    for (QObject *o : {static_cast<QObject *>(m_clients), static_cast<QObject *>(m_search),
                       static_cast<QObject *>(m_search->lineEdit()), static_cast<QObject *>(m_problems),
                       static_cast<QObject *>(m_solutions), static_cast<QObject *>(m_quickLogId)})
        o->installEventFilter(this);
    m_pictureLabel->installEventFilter(this);
    resize(620, 680);
}

void ProblemViewer::buildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File"));
    QAction *exitAction = file->addAction(QStringLiteral("E&xit"));
    exitAction->setObjectName(QStringLiteral("Menu_File"));
    connect(exitAction, &QAction::triggered, this, &ProblemViewer::exitCommand);

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit"));
    const QString editCaptions[] = {QStringLiteral("&Edit Record"), QStringLiteral("&Add Record"),
                                    QStringLiteral("&Delete Record")};
    const QKeySequence editKeys[] = {QKeySequence(Qt::CTRL | Qt::Key_E), QKeySequence(Qt::CTRL | Qt::Key_A),
                                     QKeySequence(Qt::Key_Delete)};
    for (int i = 0; i < 3; ++i) {
        m_editActions[i] = edit->addAction(editCaptions[i]);
        m_editActions[i]->setObjectName(QStringLiteral("Menu_Edit_%1").arg(i));
        m_editActions[i]->setShortcut(editKeys[i]);
    }
    connect(m_editActions[0], &QAction::triggered, this, [this] { editCommand(nullptr); });
    connect(m_editActions[1], &QAction::triggered, this, &ProblemViewer::addCommand);
    connect(m_editActions[2], &QAction::triggered, this, &ProblemViewer::deleteCommand);

    // The position in this list is the index viewAction takes: "L&ong Listing" is 7 and is
    // connected by hand below, as it has no window id. load relies on "&Mail" being 2, so a new
    // entry belongs at the end or the indexes must follow.
    addViewMenu({
        {"&Log", QKeySequence(Qt::Key_F5), WindowId::Log},
        {"&Tree", QKeySequence(Qt::Key_F7), WindowId::Tree},
        {"&Mail", QKeySequence(Qt::Key_F8), WindowId::Email},
        {"&Report", QKeySequence(Qt::Key_F9), WindowId::ReportSetup},
        {"&Inventory", QKeySequence(Qt::CTRL | Qt::Key_I), WindowId::Inventory},
        {"&Pager", QKeySequence(Qt::CTRL | Qt::Key_P), WindowId::Pager},
        {"&Diagrams", QKeySequence(Qt::CTRL | Qt::Key_G), WindowId::Diagrams},
        {"L&ong Listing", QKeySequence(Qt::CTRL | Qt::Key_L), std::nullopt},
    });
    connect(viewAction(7), &QAction::triggered, this, &ProblemViewer::showLongListing);
    addSetupMenu();
    addHelp();
}

void ProblemViewer::setBusy(bool busy)
{
    m_busy.set(busy);
}

void ProblemViewer::load()
{
    setBusy(true);
    markOpen();
    m_pictureLabel->load(resolveInDirectory(m_session.workDir(), QStringLiteral("logo.bmp")), [this](PictureError error) {
        if (error != PictureError::None)
            m_session.prompter().ok(QStringLiteral("LOGO file missing or corrupt"), Attention);
    });
    // Without a login, editing, setup and mail are switched off. beginCommand checks the login
    // again, because a double click on a field reaches editCommand without going through the menu.
    if (m_session.notLoggedIn()) {
        for (QAction *a : m_editActions)
            a->setEnabled(false);
        setupAction()->setEnabled(false);
        viewAction(2)->setEnabled(false);
    }
    // These callbacks hold this window's pointer, so unload has to take each of them out again
    // before the window goes.
    m_session.ViewerTexts = [this] { return std::pair{m_problems->text(), m_solutions->text()}; };
    m_session.windows().setClientsListener(WindowId::Viewer, [this] { fillClientList(true); });
    m_session.windows().setKeywordsListener(WindowId::Viewer,
                                            [this](KeywordChange change) { personalKeywordsChanged(change); });
    fillClientList(false);
    LoadKeywordList();
    show();
    // Selecting "*" counts as a click: the first search follows after the pause.
    selectClient(QStringLiteral("*"));
    Adding = 0;
    setBusy(false);
}

// Refills the client list from the clients table, with "*" first. When the table is not open, only
// "*" is left. With keepSelection the selected client is looked up again by name; without it
// nothing is selected and the caller chooses.
void ProblemViewer::fillClientList(bool keepSelection)
{
    const QString selected = selectedClient();
    TextCollector clients;
    ignoreErrors([&] {
        if (m_session.ClientsTable)
            FillList(*m_session.ClientsTable, &clients, QStringLiteral("client_name"), 0);
    });
    sortForReading(clients.texts);
    {
        // With the signals blocked, clearing the list and selecting the same client again starts
        // no search. The blocker ends with this block, so that selecting "*" further down does
        // start one.
        const QSignalBlocker blocker(m_clients);
        m_clients->clear();
        m_clients->addItem(QStringLiteral("*"));
        m_clients->addItems(clients.texts);
        if (keepSelection && !selected.isEmpty())
            selectClient(selected);
    }
    // A client that is gone gives way to "*", and the search follows.
    if (keepSelection && !m_clients->currentItem())
        selectClient(QStringLiteral("*"));
}

QString ProblemViewer::selectedClient() const
{
    const QListWidgetItem *item = m_clients->currentItem();
    return item ? item->text() : QString();
}

void ProblemViewer::selectClient(const QString &name)
{
    const QList<QListWidgetItem *> found = m_clients->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        m_clients->setCurrentItem(found.first());
}

// ---------------------------------------------------------------- search

void ProblemViewer::RunSearch()
{
    // Builds the request from the selected client, the search text and the session's features, and
    // replaces SolutionsDynaset only when the new record set was opened. Whatever the outcome, the
    // search is counted and searched is emitted, so a listener cannot take the signal for a
    // success.
    setBusy(true);
    Session &s = m_session;
    const QString client = selectedClient();
    const QString text = m_search->currentText();
    SearchRequest request;
    request.text = text;
    request.compareMode = s.CurrentFeatures.Search_Case;
    request.allClients = client == QLatin1String("*");
    if (!request.allClients) {
        ignoreErrors([&] {
            s.ClientsTable->seek(QStringLiteral("="), {client});
            request.clientId = s.ClientsTable->textOrEmpty(QStringLiteral("client_id"));
        });
    }
    bool ok = true;
    // "ALL" is no keyword and has no related ones, so it skips the fuzzy step. When FuzzySearch
    // returns nullopt it has already told the user; ok turns false and the query is not run. An
    // empty list is different: the search goes on without related keywords.
    if (s.CurrentFeatures.DoFuzzy != 0 && text != QLatin1String("ALL")) {
        const std::optional<QStringList> related = FuzzySearch(text);
        ok = related.has_value();
        request.fuzzy = true;
        request.related = related.value_or(QStringList());
    }
    std::unique_ptr<RecordSet> found;
    if (ok && s.MainDatabase) {
        try {
            found = s.MainDatabase->openRecordSet(buildSearchQuery(request, *s.MainDatabase));
        } catch (const EngineError &e) {
            // The previous result stays on screen; the status line says why it was not
            // replaced (the server gone, the file locked by another workstation).
            found.reset();
            const QString refused = refusedLoginText(e, s.MainDatabase.get());
            // The status line has room for one line, so only the part of the refusal before the
            // first carriage return is used; "A\rB" shows "A".
            s.ViewerStatus = QStringLiteral("SEARCH NOT RUN: ")
                + (refused.isEmpty() ? e.message() : refused.section(QLatin1Char('\r'), 0, 0));
            m_message->setCaption(s.ViewerStatus);
            m_searchRefused = true;
        }
    }
    if (found) {
        // The flag is cleared by the first search that works again. Without it the refusal text
        // would stay in ViewerStatus and be shown beside records that were found.
        if (std::exchange(m_searchRefused, false))
            s.ViewerStatus = QStringLiteral("FOUND"); // what was said about the refused search is over
        s.SolutionsDynaset = std::move(found);
        // An open Long Listing follows the search, so it never offers the last one's records.
        if (m_longListing && !s.SolutionsDynaset->isSnapshot())
            m_longListing->showResult(s.SolutionsDynaset->query());
        // The status must be set before ShowCurrentRecord, which copies ViewerStatus to the
        // message line. Clearing NewClientId keeps the client of the last record from staying
        // behind when no record is shown.
        if (!s.SolutionsDynaset->hasCurrent()) {
            s.ViewerStatus = QStringLiteral("NO LISTINGS FOUND");
            m_message->setCaption(s.ViewerStatus);
            m_problems->setText(QString());
            m_solutions->setText(QString());
            m_quickLogId->setText(QString());
            m_borders[11]->setCaption(QString());
            m_borders[12]->setCaption(QString());
            NewClientId.clear();
        }
        ShowCurrentRecord();
    }
    ++m_searchCount;
    setBusy(false);
    emit searched();
}

// Returns the keywords related to the text, or nullopt when they could not be read. The user has
// been told by then, so the caller only has to leave the search out. A refused login gets its own
// message and a log entry; other errors go to ReportError.
std::optional<QStringList> ProblemViewer::FuzzySearch(const QString &text)
{
    Session &s = m_session;
    try {
        if (!s.MainDatabase)
            throw EngineError(err::ObjectNotSet);
        return relatedKeywords(*s.MainDatabase, s.CurrentLogin, text);
    } catch (const EngineError &e) {
        if (const QString refused = refusedLoginText(e, s.MainDatabase.get()); !refused.isEmpty()) {
            qCWarning(logs::ui).noquote() << "FuzzySearch_Sub refused: error" << e.number() << e.context();
            s.prompter().ok(QStringLiteral("The Search Cannot Be Run\r") + refused, QStringLiteral("ATTENTION!"));
        } else {
            ReportError(s.prompter(), QStringLiteral("FuzzySearch_Sub"), e);
        }
        return std::nullopt;
    }
}

void ProblemViewer::LoadKeywordList()
{
    Session &s = m_session;
    // The saved query's name carries the login, so each user has one: login "jd" gets "KSjd",
    // which picks the keywords of GENERAL and JD. The author is compared in upper case on both
    // sides, so the case of the login does not matter.
    const QString name = QStringLiteral("KS") + s.CurrentLogin;
    ignoreErrors([&] {
        Database &db = *s.MainDatabase;
        try {
            db.createQueryDef(name).setSql(
                QStringLiteral("SELECT DISTINCT keyword FROM search WHERE ucase$(Auth_Name) = 'GENERAL' OR "
                               "ucase$(Auth_Name) = %1")
                    .arg(sqlQuote(s.CurrentLogin.toUpper())));
        } catch (const EngineError &e) {
            // A query left from an earlier start is expected and used as it stands. Other errors
            // are thrown on to ignoreErrors, and the keyword list is still loaded after that.
            if (e.number() != err::ObjectExists)
                throw;
        }
    });
    reloadKeywordList();
    m_search->setEditText(QStringLiteral("ALL"));
}

// Reads the personal keyword query again and rebuilds the pick-list. clearWhenNone decides what an
// empty result means: false leaves the old list standing, true empties it down to "ALL", which is
// needed after a deletion.
void ProblemViewer::reloadKeywordList(bool clearWhenNone)
{
    ignoreErrors([&] { KeywordSet = m_session.MainDatabase->openRecordSet(QStringLiteral("KS") + m_session.CurrentLogin); });
    ignoreErrors([&] {
        if (!KeywordSet)
            return;
        TextCollector keywords;
        FillListIfAny(*KeywordSet, &keywords, QStringLiteral("keyword"), 1);
        if (!keywords.cleared && !clearWhenNone)
            return; // no keyword: the list stays as it was
        // Blank keywords are dropped, and a stored "ALL" is taken out because "ALL" is added by
        // hand as the first item; otherwise it would show twice.
        keywords.texts.removeAll(QString());
        keywords.texts.removeOne(QStringLiteral("ALL"));
        sortForReading(keywords.texts);
        // Clearing and refilling the combo box changes its edit text, so what the user has typed
        // is kept aside and put back at the end.
        const QString text = m_search->currentText();
        m_search->clear();
        m_search->addItem(QStringLiteral("ALL"));
        m_search->addItems(keywords.texts);
        m_search->setEditText(text);
    });
}

void ProblemViewer::personalKeywordsChanged(KeywordChange change)
{
    if (change == KeywordChange::Added) {
        reloadKeywordList();
        return;
    }
    if (change == KeywordChange::Shared) {
        reloadKeywordList(true); // a deleted keyword leaves, the text typed stays
        return;
    }
    // A deleted keyword leaves the list even when it was the last one.
    reloadKeywordList(true);
    // The text may be the keyword just deleted, so it goes back to "ALL". This sets the text only
    // and starts no search.
    m_search->setEditText(QStringLiteral("ALL"));
}

// Handles Enter in the search box: offers to store an unknown text as a keyword, then searches at
// once without the pause. Refusing the offer only skips the storing; the search runs in either
// case.
void ProblemViewer::RegisterKeyword()
{
    Session &s = m_session;
    const QString text = m_search->currentText();
    std::unique_ptr<RecordSet> existing;
    bool none = false;
    ignoreErrors([&] {
        // Looks for the text among the user's own and the General keywords. The order of the
        // parameters matters: those of the folded comparison fill %1 and come first, the login for
        // auth_name follows.
        existing = s.MainDatabase->openRecordSet(
            QStringLiteral("SELECT * FROM search WHERE %1 AND (auth_name = ? OR auth_name = 'General')")
                .arg(sqlFoldedEquals(s.MainDatabase->engine(), QStringLiteral("search"), QStringLiteral("keyword"))),
            foldedEqualsParams(text) << s.CurrentLogin);
    });
    // moveLast on an empty set fails with NoCurrentRecord, and only that counts as "not yet a
    // keyword". Any other error, or a set that could not be opened, leaves none false, so nothing
    // is offered when it is not known whether the keyword exists.
    try {
        if (existing)
            existing->moveLast();
    } catch (const EngineError &e) {
        none = e.number() == err::NoCurrentRecord;
    }
    // An empty (or blank) text is never offered as a keyword.
    if (none && !text.trimmed().isEmpty() && text.toUpper() != QLatin1String("ALL")) {
        const auto answer = s.prompter().message(QStringLiteral("        New Keyword    \rAdd to Keyword Listings"),
                                                 Prompter::Buttons::OkCancel, Attention);
        if (answer == Prompter::Answer::Ok) {
            const QString remembered = text;
            ignoreErrors([&] {
                // The keyword is stored as its own related keyword, so the new row has both
                // columns filled. An error while storing is passed over, and the search below
                // still runs.
                existing->addNew();
                existing->setField(QStringLiteral("keyword"), remembered);
                existing->setField(QStringLiteral("RelatedKeyWord"), remembered);
                existing->setField(QStringLiteral("Auth_Name"), s.CurrentLogin);
                existing->update();
            });
            // Reloading puts back the text that was in the box, and the line after it sets the
            // stored keyword, so the search runs for exactly what was registered.
            reloadKeywordList();
            m_search->setEditText(remembered);
        }
    }
    existing.reset();
    SetBrowseLook();
    s.ViewerStatus = QStringLiteral("FOUND");
    m_message->setCaption(QStringLiteral("SEARCHING"));
    RunSearch();
}

// Each call begins the wait anew, so moving quickly through the client list gives one search, for
// the client where the user stops. At a Pause_interval of 0 or less the timer stays stopped and no
// search follows.
void ProblemViewer::RestartPauseTimer()
{
    m_timer->stop();
    m_timer->setInterval(m_session.CurrentFeatures.Pause_interval);
    if (m_session.CurrentFeatures.Pause_interval > 0)
        m_timer->start();
}

void ProblemViewer::PauseTimerElapsed()
{
    // The pending entry must be settled before the fields are emptied below, since they hold the
    // only copy of what was typed. If it cannot be, the search is dropped.
    if (!CommitPendingEntry()) {
        m_timer->stop();
        setBusy(false);
        return;
    }
    m_session.ViewerStatus = QStringLiteral("FOUND");
    m_message->setCaption(QStringLiteral("SEARCHING"));
    m_problems->setText(QString());
    m_solutions->setText(QString());
    m_quickLogId->setText(QString());
    NewClientId.clear();
    m_borders[11]->setCaption(QString());
    m_borders[12]->setCaption(QString());
    RunSearch();
    // The picture follows the selected client and not the record shown, so it is renewed here and
    // not in ShowCurrentRecord.
    updateClientPicture();
    m_timer->stop();
    m_timer->setInterval(0);
    setBusy(false);
}

void ProblemViewer::ShowPreviousListing()
{
    stepListing(false);
}

void ProblemViewer::ShowNextListing()
{
    stepListing(true);
}

// Moves one record on or back and shows it. A pending entry is settled first, because saving works
// on the set's current record and would otherwise write the text over the neighbour.
void ProblemViewer::stepListing(bool forward)
{
    if (!CommitPendingEntry())
        return;
    SetBrowseLook();
    Session &s = m_session;
    s.ViewerStatus = forward ? QStringLiteral("SEARCHING RIGHT") : QStringLiteral("SEARCHING LEFT");
    if (!s.SolutionsDynaset)
        return;
    RecordSet &set = *s.SolutionsDynaset;
    try {
        forward ? set.moveNext() : set.movePrevious();
    } catch (const EngineError &) {
        return; // no current record: nothing is displayed
    }
    // A move beyond either end is taken back by one step the other way. On the last of three
    // records, moveNext lands on eof, movePrevious returns to the third, and the status line says
    // the end was reached.
    ignoreErrors([&] {
        if (forward && set.eof()) {
            s.ViewerStatus = QStringLiteral("END OF LISTINGS");
            set.movePrevious();
        } else if (!forward && set.bof()) {
            s.ViewerStatus = QStringLiteral("BEGINING OF FILE");
            set.moveNext();
        }
    });
    ShowCurrentRecord();
}

// ---------------------------------------------------------------- display

namespace {

// Gives an empty text when there is no set, no current record or an unreadable field.
// ShowCurrentRecord can therefore be called after any search, and with nothing found it simply
// empties the fields.
QString fieldText(RecordSet *set, const QString &field)
{
    if (!set)
        return {};
    try {
        return set->textOrEmpty(field);
    } catch (const EngineError &) {
        return {};
    }
}

} // namespace

void ProblemViewer::ShowCurrentRecord()
{
    RecordSet *set = m_session.SolutionsDynaset.get();
    m_problems->setText(fieldText(set, QStringLiteral("Problem")));
    m_solutions->setText(fieldText(set, QStringLiteral("Solution")));
    m_quickLogId->setText(fieldText(set, QStringLiteral("QuickLogID")));
    m_borders[11]->setCaption(fieldText(set, QStringLiteral("Auth_Name")));
    m_borders[12]->setCaption(fieldText(set, QStringLiteral("Auth_Date")));
    // Kept in step with the record shown, because AddSolutionRecord stores NewClientId: a record
    // deleted elsewhere while it is edited goes back in under the same client.
    NewClientId = fieldText(set, QStringLiteral("client_ID"));
    m_message->setCaption(m_session.ViewerStatus);
}

// Greys the fields, takes them out of the tab order and frees the client list and search box.
// While Adding is set it does nothing, so the new entry keeps its white fields; code that ends an
// add resets Adding before it calls leaveEntryMode.
void ProblemViewer::SetBrowseLook()
{
    if (Adding != 0)
        return;
    m_problems->setMode(FieldMode::Grey);
    m_solutions->setMode(FieldMode::Grey);
    m_quickLogId->setMode(FieldMode::Grey);
    for (QWidget *w : {static_cast<QWidget *>(m_problems), static_cast<QWidget *>(m_solutions),
                       static_cast<QWidget *>(m_quickLogId)})
        w->setFocusPolicy(Qt::ClickFocus);
    m_clients->setEnabled(true);
    m_search->setEnabled(true);
}

void ProblemViewer::SetEditLook()
{
    m_problems->setMode(FieldMode::White);
    m_solutions->setMode(FieldMode::White);
    // The Quick Log ID looks like the other entry fields while editing, but stays
    // read-only: the database assigns the number.
    m_quickLogId->setMode(FieldMode::White);
    m_quickLogId->setReadOnly(true);
}

Picture ProblemViewer::picture() const
{
    return m_pictureLabel->picture();
}

// With reportInvalid false a picture that fails to load is passed over in silence, which is how
// the logo is loaded here. For a client's own picture the user is told when the file is no picture
// or is too large.
void ProblemViewer::loadPictureFile(const QString &fileName, bool reportInvalid)
{
    m_pictureLabel->load(resolveInDirectory(m_session.workDir(), fileName), [this, reportInvalid](PictureError error) {
        if (reportInvalid && error == PictureError::NotAPicture)
            m_session.prompter().ok(QStringLiteral("INVALID PICTURE FORMAT"), QStringLiteral("Caselore"));
        else if (reportInvalid && error == PictureError::TooLarge)
            m_session.prompter().ok(PictureTooLargeMessage, QStringLiteral("Caselore"));
    });
}

void ProblemViewer::updateClientPicture()
{
    // With pictures switched off the label keeps what it shows, which is the logo from load.
    if (m_session.CurrentFeatures.Pictures <= 0)
        return;
    const QString client = selectedClient();
    if (client == QLatin1String("*")) {
        loadPictureFile(QStringLiteral("logo.bmp"), false);
        return;
    }
    QString picture;
    ignoreErrors([&] {
        m_session.ClientsTable->seek(QStringLiteral("="), {client});
        picture = m_session.ClientsTable->textOrEmpty(QStringLiteral("Picture"));
    });
    const QString path = resolveInDirectory(m_session.workDir(), picture);
    // The logo stands in when the client has no picture, the name gives no path, or the path is
    // not an existing file, so the last client's picture does not stay on screen.
    if (picture.isEmpty() || path.isEmpty() || !QFileInfo(path).isFile()) {
        loadPictureFile(QStringLiteral("logo.bmp"), false);
        return;
    }
    loadPictureFile(picture, true);
}

// ---------------------------------------------------------------- editing

void ProblemViewer::enterEntryMode()
{
    m_update->show();
    SetEditLook();
    // Search and client list are locked while an entry is pending: a new selection would start a
    // search and replace the record being edited.
    m_search->setEnabled(false);
    m_clients->setEnabled(false);
    // The three entry fields are tab stops; the Quick Log ID takes no typing, but the
    // focus there lets its number be selected and copied.
    for (QWidget *w : {static_cast<QWidget *>(m_problems), static_cast<QWidget *>(m_solutions),
                       static_cast<QWidget *>(m_quickLogId)})
        w->setFocusPolicy(Qt::StrongFocus);
    m_problems->setFocus();
    // Delete Record is off during an entry, because beginCommand would first store the pending
    // text and the command would then go on to delete a record.
    m_editActions[2]->setEnabled(false);
}

void ProblemViewer::leaveEntryMode()
{
    SetBrowseLook();
    m_clients->setEnabled(true);
    m_search->setEnabled(true);
    m_update->hide();
    // The login is checked here too; a plain true would switch on the command that load disabled
    // for a user who is not logged in.
    m_editActions[2]->setEnabled(!m_session.notLoggedIn());
}

// A change the database refused (locked by another workstation, a duplicate): the
// user is told and the entry stays as typed.
bool ProblemViewer::refused(const QString &what, const EngineError &error, const QString &after)
{
    m_session.prompter().ok(what + error.message() + after, Attention);
    return false;
}

bool ProblemViewer::saveFailed(const EngineError &error)
{
    ReportRefusedSave(m_session.prompter(), error);
    return false;
}

// Settles an edit whose record another workstation changed or deleted, after CommitPendingEntry
// has cancelled its update. The result has the same meaning as there: true lets the caller go on,
// false keeps the entry pending.
bool ProblemViewer::changedElsewhere(const EngineError &error)
{
    const bool deleted = error.number() == err::RecordDeleted;
    if (!deleted) {
        // Another workstation saved the record meanwhile (the set now holds its save):
        // the user's text is written over it only when he says so.
        if (KeepOwnTextOverOtherSave(m_session.prompter(), error, QStringLiteral("RECORD")))
            return CommitPendingEntry();
    } else {
        // The record is gone: what the user typed stays on screen as a new entry of the
        // same client, stored by the next "&Update" with his name and today's date.
        m_session.prompter().ok(error.message()
                                    + QStringLiteral("\rANOTHER WORKSTATION DELETED THIS RECORD WHILE YOU EDITED IT.\r"
                                                     "YOUR TEXT STAYS; \"UPDATE\" STORES IT AS A NEW RECORD."),
                                Attention);
        // Switching from Editing to Adding sends the next commit to AddSolutionRecord. That method
        // takes author and date from the two captions, which is why they are set here and not just
        // for show.
        Editing = 0;
        Adding = 1;
        m_quickLogId->clear(); // the database numbers the new record
        m_borders[11]->setCaption(m_session.CurrentUserName);
        m_borders[12]->setCaption(today());
        m_problems->setFocus();
        return false;
    }
    Editing = 0;
    leaveEntryMode();
    ShowCurrentRecord();
    return true;
}

// The common start of edit, add and delete: settles a pending entry first, then checks the login.
// On false the user has been told or asked already, and the command just returns.
bool ProblemViewer::beginCommand()
{
    if (!CommitPendingEntry())
        return false;
    if (m_session.notLoggedIn()) {
        m_session.prompter().ok(QStringLiteral("OPTION NOT AVAILABLE"), Attention);
        return false;
    }
    return true;
}

bool ProblemViewer::nothingShown() const
{
    return m_problems->text().isEmpty() && m_solutions->text().isEmpty();
}

void ProblemViewer::editCommand(QWidget *focusAfter)
{
    if (!beginCommand())
        return;
    // Two empty texts mean there is no record to edit. Going on would be harmful, since
    // CommitPendingEntry reads an emptied edit as a wish to delete.
    if (nothingShown()) {
        m_session.prompter().ok(QStringLiteral("You must pick a problem/solution to edit"), Attention);
        return;
    }
    Editing = 1;
    enterEntryMode();
    if (focusAfter)
        focusAfter->setFocus();
}

void ProblemViewer::addCommand()
{
    if (!beginCommand())
        return;
    const QString client = selectedClient();
    // A record belongs to one client, so neither "*" nor an empty selection will do.
    if (client == QLatin1String("*") || client.isEmpty()) {
        m_session.prompter().ok(QStringLiteral("Please choose a client"), Attention);
        return;
    }
    Adding = 1;
    // Author and date are more than display: AddSolutionRecord stores what these two captions hold
    // when the entry is committed.
    m_borders[11]->setCaption(m_session.CurrentUserName);
    m_borders[12]->setCaption(today());
    m_problems->setText(QString());
    m_solutions->setText(QString());
    m_quickLogId->setText(QString());
    ignoreErrors([&] {
        m_session.ClientsTable->seek(QStringLiteral("="), {client});
        NewClientId = m_session.ClientsTable->textOrEmpty(QStringLiteral("client_id"));
    });
    enterEntryMode();
}

// Asks, archives, deletes and searches again, in that order. Each step that fails or is refused
// ends the command, so the record stays in place unless the archive step reported success. The new
// search then shows what is left.
void ProblemViewer::deleteCommand()
{
    if (!beginCommand())
        return;
    if (nothingShown()) {
        m_session.prompter().ok(QStringLiteral("No Listings to Delete"), Attention);
        return;
    }
    if (!m_session.prompter().yes(QStringLiteral("Delete Current Listing"), Attention))
        return;
    RecordSet *set = m_session.SolutionsDynaset.get();
    if (!set)
        return;
    // A record is only deleted once its archive copy is safe.
    if (!ArchiveSolution(*set))
        return;
    try {
        set->deleteCurrent();
    } catch (const EngineError &e) {
        refused(QStringLiteral("THE RECORD COULD NOT BE DELETED:\r"), e);
        return;
    }
    RunSearch();
}

// Copies the current record to OldSolutions in the archive database and returns whether the caller
// may delete the original. A missing archive file is created and the step tried again; other
// errors are kept in failure, reported once at the end and answered with false.
bool ProblemViewer::ArchiveSolution(RecordSet &records)
{
    std::unique_ptr<Database> archive;
    std::unique_ptr<Table> old;
    const QString workDir = m_session.workDir();
    std::optional<EngineError> failure;
    StatementRunner runner([&](const EngineError &e) {
        if (e.number() == err::FileMissing) {
            try {
                makeMissingArchive(workDir);
                return StepAction::Retry;
            } catch (const EngineError &created) {
                failure = created;
                return StepAction::Continue;
            }
        }
        failure = e;
        return StepAction::Continue;
    });
    runner.run([&] {
        archive = openArchive(workDir);
        old = archive->openTable(QStringLiteral("OldSolutions"));
    });
    runner.run([&] {
        if (!old)
            throw EngineError(err::ObjectNotSet);
        old->addNew();
        for (const char *field : {"Auth_Name", "Auth_Date", "Problem", "Solution", "Client_ID", "QuickLogID"}) {
            const QString name = QString::fromLatin1(field);
            ignoreErrors([&] { old->setField(name, records.field(name)); });
        }
        old->update();
    });
    if (failure)
        return refused(QStringLiteral("THE RECORD COULD NOT BE COPIED TO THE ARCHIVE:\r"), *failure,
                       QStringLiteral("\rIT HAS NOT BEEN DELETED"));
    return true;
}

// Stores the entry on screen as a new record. On false the entry stays pending with its text
// untouched, since cancelUpdate drops only the half-filled record and not the fields.
bool ProblemViewer::AddSolutionRecord()
{
    m_message->setCaption(QStringLiteral("ADDING RECORD"));
    RecordSet *set = m_session.SolutionsDynaset.get();
    if (!set)
        return false;
    try {
        set->addNew();
        set->setField(QStringLiteral("Problem"), m_problems->text());
        set->setField(QStringLiteral("Solution"), m_solutions->text());
        // The Quick Log ID is usually empty here and is assigned by the database, so a refusal of
        // this one field must not stop the record from being stored.
        ignoreErrors([&] { set->setField(QStringLiteral("QuickLogID"), m_quickLogId->text()); });
        set->setField(QStringLiteral("Auth_Name"), m_borders[11]->caption());
        set->setField(QStringLiteral("Auth_Date"), m_borders[12]->caption());
        set->setField(QStringLiteral("Client_ID"), NewClientId);
        set->update();
    } catch (const EngineError &e) {
        set->cancelUpdate();
        return saveFailed(e);
    }
    ignoreErrors([&] { set->moveLast(); });
    return true;
}

// Settles a pending entry before anything else happens to the record. True means nothing is
// pending any more, whether it was stored, dropped, deleted or never there; false means the entry
// is still open and the caller must not go on. An entry with both texts empty is handled first: an
// add is dropped without a question, an edit becomes a deletion.
bool ProblemViewer::CommitPendingEntry()
{
    Session &s = m_session;
    bool result = true;
    if ((Editing == 1 || Adding == 1) && nothingShown()) {
        if (Editing == 1) {
            // An entry emptied of both texts goes, as a Delete takes it: asked first,
            // and only once its archive copy is safe. Kept, it shows as stored.
            RecordSet *set = s.SolutionsDynaset.get();
            if (!s.prompter().yes(QStringLiteral("Delete this entry?"), Attention)) {
                Editing = 0;
                leaveEntryMode();
                ShowCurrentRecord();
                return true;
            }
            if (set && !ArchiveSolution(*set))
                return false;
            try {
                if (set)
                    set->deleteCurrent();
            } catch (const EngineError &e) {
                refused(QStringLiteral("THE RECORD COULD NOT BE DELETED:\r"), e);
                return false;
            }
            Editing = 0;
            Adding = 0;
            // Editing and Adding are reset before the search, so it runs with no entry pending.
            // The lines below then take the window out of entry mode.
            RunSearch();
        }
        Editing = 0;
        Adding = 0;
        leaveEntryMode();
        return true;
    }
    if (Adding == 1) {
        result = false;
        // Returns true when the user wants to go on typing, so the entry stays pending with the
        // focus in the missing field. On No the search brings back stored records, and the code
        // below ends the add without storing it.
        const auto required = [&](const QString &what, QWidget *field) {
            if (s.prompter().yes(what + QStringLiteral("\rContinue with entry? "), Attention)) {
                field->setFocus();
                return true; // stays pending
            }
            RunSearch();
            return false;
        };
        // Each text is checked only if its feature is set. With Problem_Req 0 and Solution_Req 1,
        // an entry with a solution but no problem passes both tests and is stored.
        if (s.CurrentFeatures.Problem_Req == 1 && m_problems->text().isEmpty()) {
            if (required(QStringLiteral("Problem is required !"), m_problems))
                return false;
        } else if (s.CurrentFeatures.Solution_Req == 1 && m_solutions->text().isEmpty()) {
            if (required(QStringLiteral("Solution is required !"), m_solutions))
                return false;
        } else {
            if (!AddSolutionRecord())
                return false;
        }
        Adding = 0;
        leaveEntryMode();
        result = true;
    } else if (Editing == 1) {
        RecordSet *set = s.SolutionsDynaset.get();
        if (set) {
            try {
                set->edit();
                // An edit makes the current user the author and today the date, replacing those of
                // whoever wrote the record before.
                set->setField(QStringLiteral("Auth_Name"), s.CurrentUserName);
                set->setField(QStringLiteral("Auth_Date"), today());
                set->setField(QStringLiteral("Problem"), m_problems->text());
                set->setField(QStringLiteral("Solution"), m_solutions->text());
                ignoreErrors([&] { set->setField(QStringLiteral("QuickLogID"), m_quickLogId->text()); });
                set->update();
            } catch (const EngineError &e) {
                set->cancelUpdate();
                // The two errors that come from another workstation get their own dialogue; with
                // any other the user is told and the entry stays open. The update is cancelled
                // before either, so a second attempt can begin with edit again.
                if (e.number() == err::DataChanged || e.number() == err::RecordDeleted)
                    return changedElsewhere(e);
                return saveFailed(e);
            }
        }
        m_borders[11]->setCaption(s.CurrentUserName);
        m_borders[12]->setCaption(today());
        Editing = 0;
        leaveEntryMode();
    }
    return result;
}

void ProblemViewer::exitCommand()
{
    // An entry that could not be settled keeps the window open, so its text is not lost on the way
    // out.
    if (CommitPendingEntry())
        close();
}

void ProblemViewer::showLongListing()
{
    if (raiseIfOpen(m_longListing)) // open once: a second request shows the open one
        return;
    if (!m_session.SolutionsDynaset || m_session.SolutionsDynaset->isSnapshot())
        return;
    // The listing gets the query and not the record set. It reads through a set of its own, so
    // scrolling there does not move the viewer's current record.
    auto *listing = new LongListing(m_session, m_session.SolutionsDynaset->query(), this);
    m_longListing = listing;
    connect(listing, &LongListing::recordChosen, this, [this](qint64 key) {
        if (!CommitPendingEntry())
            return;
        // The set is fetched only after the commit, because settling an entry can run a new search
        // and replace SolutionsDynaset; a pointer taken earlier could be dangling. A key that is
        // not in the set changes nothing on screen.
        RecordSet *set = m_session.SolutionsDynaset.get();
        ignoreErrors([&] {
            if (set && set->moveToKey(key)) {
                SetBrowseLook();
                m_session.ViewerStatus = QStringLiteral("FOUND");
                ShowCurrentRecord();
            }
        });
    });
    listing->show();
}

// ---------------------------------------------------------------- events

void ProblemViewer::unload()
{
    m_timer->stop();
    m_session.ViewerTexts = nullptr;
    m_session.windows().setClientsListener(WindowId::Viewer, nullptr);
    m_session.windows().setKeywordsListener(WindowId::Viewer, nullptr);
}

// The window's menu shortcuts that work from the search box too. Del keeps deleting
// typed text there; the record is deleted from the menu or from another control.
bool ProblemViewer::isWindowShortcut(const QKeyEvent *key) const
{
    const QKeySequence pressed(key->keyCombination());
    if (pressed == QKeySequence(Qt::Key_Delete))
        return false;
    // Disabled actions do not count, so their keys stay with the search box. Ctrl+A matches "&Add
    // Record" while that is enabled, and then adds a record instead of selecting the typed text.
    const QList<QAction *> actions = findChildren<QAction *>();
    return std::any_of(actions.begin(), actions.end(),
                       [&](const QAction *a) { return a->isEnabled() && a->shortcut() == pressed; });
}

// Watches the lists, the fields, the picture and the completer's popup. Returning true ends the
// event here, false lets the control handle it as usual; focus events are only marked and always
// passed on.
bool ProblemViewer::eventFilter(QObject *watched, QEvent *event)
{
    const bool isSearch = watched == m_search || watched == m_search->lineEdit();
    const bool isField = watched == m_problems || watched == m_solutions || watched == m_quickLogId;
    if (isSearch && event->type() == QEvent::ShortcutOverride && isWindowShortcut(static_cast<QKeyEvent *>(event))) {
        event->ignore(); // the line editor lets the window's own shortcut through
        return true;
    }
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const int marking = event->type() == QEvent::FocusIn ? 1 : 0;
        if (watched == m_clients)
            m_borders[8]->setFocusMarking(marking);
        else if (isSearch) {
            m_borders[1]->setFocusMarking(marking);
            applyFieldLook(m_search, marking ? FieldMode::White : FieldMode::Grey);
        } else if (watched == m_problems)
            m_borders[6]->setFocusMarking(marking);
        else if (watched == m_solutions)
            m_borders[7]->setFocusMarking(marking);
        else if (watched == m_quickLogId)
            m_borders[3]->setFocusMarking(marking);
        if (marking && isField) {
            const bool grey = (watched == m_quickLogId ? m_quickLogId->mode() : static_cast<MemoField *>(watched)->mode())
                == FieldMode::Grey;
            // A grey field does not keep a focus it is given; one clicked keeps it, so
            // that its text can be selected and copied (it takes no typing).
            const bool clicked = static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason;
            // The focus is moved by a zero timer, after the present focus change is finished, and
            // not from within it.
            if (grey && !clicked)
                QTimer::singleShot(0, this, [this] { m_clients->setFocus(); });
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_pictureLabel) {
        ignoreErrors([&] { m_session.windows().show(WindowId::Diagrams); });
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Left and Right step through the records even from the search box, where they would otherwise
    // move the cursor. With Shift or Ctrl held they still reach the line editor, so text can be
    // selected by keyboard.
    if ((watched == m_clients || isSearch) && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)
        && key->modifiers() == Qt::NoModifier) {
        if (key->key() == Qt::Key_Left)
            ShowPreviousListing();
        else
            ShowNextListing();
        return true;
    }
    if (isSearch && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        RegisterKeyword();
        return true;
    }
    if (watched == m_search->completer()->popup() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        auto *popup = m_search->completer()->popup();
        // Returning false leaves a highlighted row to the completer. With none highlighted, the
        // popup is closed first and the typed text is searched as if Enter had been pressed in the
        // box.
        if (popup->currentIndex().isValid())
            return false; // the completer takes the row that was chosen
        popup->hide();
        RegisterKeyword();
        return true;
    }
    // Escape settles the entry as "&Update" does and does not throw it away: a changed text is
    // stored. The focus leaves the field only if that worked.
    if (isField && key->key() == Qt::Key_Escape) {
        if (CommitPendingEntry())
            m_clients->setFocus();
        return true;
    }
    return false;
}

} // namespace caselore
