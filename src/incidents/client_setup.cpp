/*
 * Shows one client at a time from a cursor on `Clients` and lets the user edit it in three boxes.
 * White boxes mean that an edit is open, Adding is 1 while the client in them is new and not yet
 * stored, and the cursor's position decides which record a command concerns. Menu commands,
 * browsing, Escape and closing all go through SaveClient() first, which does nothing unless there
 * is a complete edit to store. load() has to run before the window is used, because it opens the
 * cursor; closing runs unload() once, which saves, releases the cursor and decides what the user
 * sees next.
 */
#include "client_setup.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"
#include "data/maintenance.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"
#include "widgets/spin_button.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");

// Holds the one window of this kind. The QPointer turns null by itself when the window is deleted,
// so after a close the next call builds a new one instead of using a dead pointer.
QPointer<Client_Setup> &theWindow()
{
    static QPointer<Client_Setup> window;
    return window;
}

// The personal settings window, when it is showing (it opens this window modally).
bool setupWindowVisible()
{
    // The settings window is found by its object name, so renaming that object would make this
    // answer false and change what unload() does.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Setup") && w->isVisible())
            return true;
    return false;
}

} // namespace

Client_Setup::Client_Setup(Session &session, QWidget *parent)
    : QMainWindow(parent), m_session(session)
{
    // Without a database there are no rules and later no cursor; the methods below test m_clients
    // for that case.
    if (session.MainDatabase)
        m_rules = std::make_unique<ClientRules>(*session.MainDatabase, session.workDir());
    setObjectName(QStringLiteral("Client_Setup"));
    setWindowTitle(QStringLiteral("Category Setup"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildWindow();
    buildMenus();
}

Client_Setup::~Client_Setup() = default;

Client_Setup *Client_Setup::open(Session &session)
{
    // A reference, so that the assignment below also registers the new window for later calls.
    // openModal() works on a copy and has to store the window back itself.
    QPointer<Client_Setup> &window = theWindow();
    if (raiseIfOpen(window))
        return window;
    if (!session.MainDatabase)
        return nullptr;
    window = new Client_Setup(session);
    window->load();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void Client_Setup::openModal(Session &session)
{
    QPointer<Client_Setup> window = theWindow();
    if (window) {
        window->hide(); // the modality takes effect when it shows again
    } else {
        if (!session.MainDatabase)
            return;
        window = new Client_Setup(session);
        theWindow() = window;
        window->load();
    }
    window->setWindowModality(Qt::ApplicationModal);
    QEventLoop wait;
    // Closing deletes the window because of WA_DeleteOnClose, and the deletion ends the loop.
    // Without that attribute a closed window would only be hidden and this function would not
    // return.
    connect(window, &QObject::destroyed, &wait, &QEventLoop::quit);
    window->show();
    window->raise();
    window->activateWindow();
    wait.exec();
}

bool Client_Setup::editing() const
{
    // setBoxesMode() switches the three boxes together, so the name box can stand for all of them.
    return m_name->mode() == FieldMode::White;
}

void Client_Setup::buildWindow()
{
    auto *central = new QWidget;
    setCentralWidget(central);
    auto entry = [](const char *name, const char *field, int narrower) {
        auto *box = new EntryField;
        box->setObjectName(QString::fromLatin1(name));
        limitToField(box, QStringLiteral("Clients"), QString::fromLatin1(field), narrower);
        return box;
    };
    m_name = entry("Major_Category", "Client_Name", 30);
    m_id = entry("Category_ID", "Client_ID", 10);
    m_picture = entry("Pictures", "Picture", 12);
    // Half the width of 30 capital M's, that is room for about 15 of the widest letters.
    m_name->setMinimumWidth(m_name->fontMetrics().horizontalAdvance(QString(30, QLatin1Char('M'))) / 2);

    auto *grid = new QGridLayout;
    // label and frame are positions in m_borders, which has 8 places: the captions take 4, 5 and
    // 7, the frames around the boxes 0, 1 and 6. The order of the rows here is their order on
    // screen.
    const struct {
        int label;
        const char *caption;
        int frame;
        EntryField *field;
    } rows[] = {{4, "Client :", 0, m_name}, {5, "Client ID :", 1, m_id}, {7, "Picture :", 6, m_picture}};
    int row = 0;
    for (const auto &r : rows) {
        m_borders[r.label] = new Panel3D(this, QString::fromLatin1(r.caption));
        m_borders[r.label]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_borders[r.frame] = Panel3D::framing(r.field, this);
        grid->addWidget(m_borders[r.label], row, 0);
        grid->addWidget(m_borders[r.frame], row, 1);
        ++row;
    }
    m_borders.finish(this);
    grid->setColumnStretch(1, 1);

    m_frame = new QGroupBox(QStringLiteral("Sub - Category Information Format"));
    m_frame->setObjectName(QStringLiteral("Frame"));
    auto *formats = new QHBoxLayout(m_frame);
    const char *captions[] = {"Address", "Description", "None"};
    for (int i = 0; i < 3; ++i) {
        m_formats[i] = new QRadioButton(QString::fromLatin1(captions[i]));
        m_formats[i]->setObjectName(QStringLiteral("Info_Format_%1").arg(i));
        formats->addWidget(m_formats[i]);
        // clicked comes from the user's action and not from setChecked(), so ShowRecord() can
        // select a button without storing a format. With toggled, merely browsing would write to
        // the table.
        connect(m_formats[i], &QRadioButton::clicked, this, [this, i] { formatClicked(i); });
        m_formats[i]->installEventFilter(this);
    }
    m_formats[0]->setChecked(true);

    m_spin = new SpinButton(Qt::Horizontal);
    m_spin->setObjectName(QStringLiteral("Spin1"));
    connect(m_spin, &SpinButton::spinDown, this, [this] { spin(false); });
    connect(m_spin, &SpinButton::spinUp, this, [this] { spin(true); });

    m_update = makeUpdateButton();
    m_update->installEventFilter(this);
    connect(m_update, &QPushButton::clicked, this, [this] { SaveClient(); });

    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("Message"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->hide();
    QSizePolicy keepMessage = m_message->sizePolicy();
    // Keeps the label's place in the layout while it is hidden, so the window does not shift when
    // a delete shows its progress.
    keepMessage.setRetainSizeWhenHidden(true);
    m_message->setSizePolicy(keepMessage);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_spin);
    buttons->addStretch();
    buttons->addWidget(m_update);

    auto *layout = new QVBoxLayout(central);
    layout->addLayout(grid);
    layout->addWidget(m_frame);
    layout->addLayout(buttons);
    layout->addWidget(m_message);

    for (EntryField *box : {m_name, m_id, m_picture})
        box->installEventFilter(this);
    setTabOrder(m_name, m_id);
    setTabOrder(m_id, m_picture);
    setBoxesMode(false);
}

void Client_Setup::buildMenus()
{
    QMenuBar *bar = menuBar();
    const RecordMenus menus = addRecordMenus(
        bar, this, QStringLiteral("&Delete Record"), [this] { exitCommand(); }, [this](int index) { editMenu(index); });
    m_exitAction = menus.exit;
    // The position of an item is the index editMenu() receives: 0 edits, 1 adds, 2 deletes or
    // gives up a new client. The code that enables or disables item 2 relies on the same order.
    std::copy(std::begin(menus.edit), std::end(menus.edit), m_editActions);
    addHelpMenu(bar, m_session, this);
}

// ---------------------------------------------------------------- showing

void Client_Setup::load()
{
    Session &s = m_session;
    adjustSize(); // centred at the size it shows with
    resize(qMax(width(), 420), height());
    CenterForm(this, true, s);
    m_busy.set(true);
    // If opening fails, m_clients stays null and the window comes up with empty boxes; saving,
    // browsing and deleting then do nothing.
    ignoreErrors([&] {
        if (m_rules)
            m_clients = m_rules->openClients();
    });
    ignoreErrors([&] {
        if (m_clients)
            m_clients->moveFirst();
    });
    ShowRecord();
    // Has to be 0 before the call below, since editMenu(1) starts a new client only from that
    // state.
    Adding = 0;
    if (m_name->text().isEmpty() && m_id->text().isEmpty())
        editMenu(1); // no clients yet: start with a new one
    s.CategorySetupOpen = 1;
    m_busy.set(false);
}

void Client_Setup::ShowRecord()
{
    // Starts out empty, so a missing cursor or a failed read clears the boxes instead of leaving
    // the previous client's text in them.
    ClientFields fields;
    ignoreErrors([&] {
        if (m_clients)
            fields = ClientRules::read(*m_clients);
    });
    m_name->setText(fields.name);
    m_id->setText(fields.id);
    m_picture->setText(fields.picture);
    // A stored format outside 0 to 2 selects the first button: 2 shows "None", but 5 shows
    // "Address". The stored value itself is not changed by this.
    m_formats[fields.format >= 0 && fields.format < 3 ? fields.format : 0]->setChecked(true);
}

void Client_Setup::setBoxesMode(bool white)
{
    for (EntryField *box : {m_name, m_id, m_picture})
        box->setMode(white ? FieldMode::White : FieldMode::Grey);
}

bool Client_Setup::mayEdit()
{
    // Changing the clients needs a login whose level opens the category setup.
    const Session &s = m_session;
    // The level has to reach the one set for the category setup: if that is 3, a login of level 3
    // passes and one of level 2 does not. The refusal is shown here, so callers simply stop when
    // this returns false.
    if (s.notLoggedIn() || s.CurrentLogin.isEmpty() || s.CurrentLevel < s.FeatureLevels.Category) {
        m_session.prompter().ok(QStringLiteral("OPTION NOT AVAILABLE"), Attention);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- saving

void Client_Setup::SaveClient()
{
    // Blanks at the ends of a name or id would make a second client that looks like the
    // first; a name or id of blanks is none.
    const QString name = m_name->text().trimmed();
    const QString id = m_id->text().trimmed();
    // This test is what lets every command call SaveClient() first: with grey boxes there is
    // nothing to store. An edit lacking a name or id is not stored either, and it stays open
    // without a message.
    if (name.isEmpty() || id.isEmpty() || !editing() || !m_clients)
        return;
    ClientFields fields;
    fields.name = name;
    fields.id = id;
    fields.picture = m_picture->text();
    for (int i = 0; i < 3; ++i)
        if (m_formats[i]->isChecked())
            fields.format = i;
    // m_rules needs no test, because the cursor was opened through it. Of the two calls only add()
    // uses the chosen format; change() ignores it.
    const ClientSaveResult result = Adding == 1 ? m_rules->add(*m_clients, fields) : m_rules->change(*m_clients, fields);
    switch (result.outcome) {
    case ClientSaveResult::Outcome::Saved:
        break;
    case ClientSaveResult::Outcome::Duplicate:
        // The new client stays in the white boxes to be put right; nothing was written.
        m_session.prompter().ok(Adding == 1 ? QStringLiteral("You cannot add duplicate categories")
                                            : QStringLiteral("Unable to update changes"),
                                Attention);
        // Adding and the white boxes are left as they are. editMenu() and spin() look at them
        // after the call to learn that the save did not go through.
        return;
    case ClientSaveResult::Outcome::Changed:
    case ClientSaveResult::Outcome::Deleted:
        changedElsewhere(result);
        return;
    case ClientSaveResult::Outcome::Failed:
        m_session.prompter().ok(QStringLiteral("Unable to update changes\r") + result.error->message(), Attention);
        return;
    }
    clientsChanged();
    Adding = 0;
    // Reads the record back from the cursor, which stands on the saved row after an add as well,
    // so the boxes show the name and id without the blanks that were trimmed.
    ShowRecord();
    m_update->hide();
    setBoxesMode(false);
    m_editActions[2]->setEnabled(true);
    m_name->setFocus();
}

void Client_Setup::changedElsewhere(const ClientSaveResult &result)
{
    // Another workstation saved or deleted the client meanwhile. A save is written over
    // only when the user says so (the cursor now holds it); otherwise, and after a
    // delete, what the database holds now is shown.
    const bool deleted = result.outcome == ClientSaveResult::Outcome::Deleted;
    if (!deleted && KeepOwnTextOverOtherSave(m_session.prompter(), *result.error, QStringLiteral("CLIENT"))) {
        // White boxes still hold the user's own text, so this stores it over the record the cursor
        // now has. If yet another save came in between, the question is asked again.
        SaveClient();
        return;
    }
    if (deleted)
        m_session.prompter().ok(result.error->message()
                                    + QStringLiteral("\rANOTHER WORKSTATION DELETED THIS CLIENT WHILE YOU EDITED IT."),
                                Attention);
    if (deleted) {
        // The deleted row can no longer be shown, so the cursor goes to the first client that is
        // left.
        ignoreErrors([&] { m_clients->moveFirst(); });
        clientsChanged();
    }
    ShowRecord();
    m_update->hide();
    setBoxesMode(false);
    m_editActions[2]->setEnabled(true);
    m_name->setFocus();
}

void Client_Setup::clientsChanged()
{
    m_session.windows().clientsChanged();
}

// ---------------------------------------------------------------- commands

void Client_Setup::beginEditing(bool clear)
{
    if (clear) {
        m_name->clear();
        m_id->clear();
        m_picture->clear();
        m_formats[0]->setChecked(true);
        // Set only for a new client. For a change it stays 0, and that is how SaveClient() chooses
        // between add() and change().
        Adding = 1;
    }
    setBoxesMode(true);
    m_update->show();
    // While adding, "&Delete Record" gives up the new client.
    m_editActions[2]->setEnabled(Adding == 1);
    m_name->setFocus();
}

void Client_Setup::editMenu(int index)
{
    // A finished edit is stored before the command acts. The cases below go by what this leaves
    // behind: Adding is still 1 only when the new client was refused or lacks a name or id.
    SaveClient();
    switch (index) {
    case 0:
        if (Adding == 0 && m_clients && m_clients->hasCurrent() && mayEdit())
            beginEditing(false);
        break;
    case 1:
        // Refused while a new client is still unstored, because clearing the boxes would lose what
        // was typed.
        if (Adding == 0 && mayEdit())
            beginEditing(true);
        break;
    case 2:
        if (Adding == 1) {
            Adding = 0;
            // The new client was never written, so nothing has to be deleted; going back to a
            // stored record is enough.
            ignoreErrors([&] { m_clients->moveFirst(); });
            m_picture->clear();
            ShowRecord();
            m_update->hide();
            setBoxesMode(false);
            m_editActions[2]->setEnabled(true);
            m_name->setFocus();
            // An id box that is still empty after going to the first record means there is no
            // client to show.
            if (m_id->text().isEmpty())
                m_session.prompter().ok(QStringLiteral("No Categories on File"), Attention);
            break;
        }
        if (!m_clients || !m_clients->hasCurrent() || !mayEdit())
            break;
        if (m_session.prompter().yes(QStringLiteral("Delete Current Entry"), Attention))
            deleteClient();
        break;
    default:
        break;
    }
}

void Client_Setup::spin(bool up)
{
    SaveClient();
    if (!m_clients)
        return;
    // A client whose save was refused stays in the white boxes to be put right; browsing
    // on would show a stored client in them and try to store it again.
    if (editing() && !m_name->text().isEmpty() && !m_id->text().isEmpty())
        return;
    // Browsing away from a new client with nothing to save gives it up.
    Adding = 0;
    try {
        if (up)
            m_clients->moveNext();
        else
            m_clients->movePrevious();
    } catch (const EngineError &e) {
        // With no record to move from, the boxes are left alone. After other errors the code goes
        // on and shows whatever the cursor holds.
        if (e.number() == err::NoCurrentRecord)
            return;
    }
    ignoreErrors([&] {
        // Browsing stops at both ends instead of wrapping round. With clients A, B and C, going up
        // from C runs past the end and comes back to C; going down from A returns to A.
        if (m_clients->bof())
            m_clients->moveFirst();
        else if (m_clients->eof())
            m_clients->moveLast();
    });
    m_name->clear();
    m_id->clear();
    m_picture->clear();
    ShowRecord();
    setBoxesMode(false);
    m_update->hide();
    m_editActions[2]->setEnabled(true);
}

void Client_Setup::formatClicked(int index)
{
    if (Adding == 1 || !m_clients || !m_clients->hasCurrent())
        return; // a new client takes the chosen format when it is saved
    if (!mayEdit()) {
        // The click has already moved the selection, so the record is shown again to bring back
        // the stored format.
        ShowRecord();
        return;
    }
    // Takes effect at once, without the update button and whether or not the boxes are white.
    const ClientSaveResult result = m_rules->setFormat(*m_clients, index);
    if (result.outcome == ClientSaveResult::Outcome::Changed || result.outcome == ClientSaveResult::Outcome::Deleted) {
        changedElsewhere(result);
        return;
    }
    if (result.outcome != ClientSaveResult::Outcome::Saved) {
        m_session.prompter().ok(QStringLiteral("Unable to update changes\r") + result.error->message(), Attention);
        ShowRecord();
        return;
    }
    clientsChanged();
}

void Client_Setup::deleteClient()
{
    const QString id = m_id->text();
    setBoxesMode(false);
    m_busy.set(true);
    m_message->show();
    ClientRules::DeleteHooks hooks;
    hooks.status = [this](const QString &caption) {
        m_message->setText(caption);
        // The delete runs in this same thread, so the caption would not be painted until it ended.
        // Leaving out user input keeps a click or key from starting another command halfway
        // through.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    hooks.notice = [this](const QString &text) { m_session.prompter().ok(text, Attention); };
    const ClientDeleteResult result = m_rules->deleteClient(id, hooks);
    m_message->hide();
    switch (result.outcome) {
    case ClientDeleteResult::Outcome::Deleted:
        clientsChanged();
        afterDelete();
        break;
    case ClientDeleteResult::Outcome::ArchiveFailed:
        // Switched off before the prompt, so the hourglass is not showing while the user reads the
        // message; the failure below does the same.
        m_busy.set(false);
        m_session.prompter().ok(QStringLiteral("THE CLIENT COULD NOT BE COPIED TO THE ARCHIVE:\r")
                                    + describeFailure(*result.error) + QStringLiteral("\rNOTHING HAS BEEN DELETED"),
                                Attention);
        break;
    case ClientDeleteResult::Outcome::Failed:
        m_busy.set(false);
        m_session.prompter().ok(QStringLiteral("THE CLIENT COULD NOT BE DELETED:\r") + result.error->message(),
                                Attention);
        break;
    }
    m_busy.set(false);
}

void Client_Setup::afterDelete()
{
    // The cursor's row has just been deleted, so it steps to the client before it, or to the
    // first. False means no client is left, and the boxes are emptied by hand because there is no
    // record to show.
    if (!movePreviousOrFirst(*m_clients)) {
        m_busy.set(false);
        m_session.prompter().ok(QStringLiteral("No Categories on File"), Attention);
        m_name->clear();
        m_id->clear();
        m_picture->clear();
        return;
    }
    ShowRecord();
    m_update->hide();
    m_name->setFocus();
}

void Client_Setup::exitCommand()
{
    // Goes through closeEvent(), so the menu item and the window frame take the same way out.
    close();
}

void Client_Setup::unload()
{
    // Leaving the window, by its menu or its frame, saves what is being typed and
    // opens the user's start-up window, or ends the program while no client exists.
    m_unloaded = true;
    // Has to come before the cursor is released below, since SaveClient() stores through it.
    // m_unloaded is set even earlier, so a second close arriving while a prompt is open does not
    // start all this again.
    SaveClient();
    // Read after the save, so a first client stored just now already counts.
    const bool anyClient = !m_id->text().isEmpty();
    m_clients.reset();
    m_session.CategorySetupOpen = 0;
    // When the settings window is showing, the user returns there and no start-up window is
    // opened. After the program has ended, nothing more may be shown either.
    if (setupWindowVisible() || m_session.programEnded())
        return;
    if (anyClient) {
        const QString screen = m_session.CurrentFeatures.StartupScreen;
        // Any setting other than Tree or Log, an empty one included, opens the viewer.
        const WindowId id = screen == QLatin1String("Tree") ? WindowId::Tree
                            : screen == QLatin1String("Log") ? WindowId::Log
                                                             : WindowId::Viewer;
        ignoreErrors([&] { m_session.windows().show(id); });
        return;
    }
    m_session.endProgram();
}

void Client_Setup::closeEvent(QCloseEvent *event)
{
    // close() may be called again on a window that has already unloaded; the event is accepted in
    // either case, so nothing in unload() can keep the window open.
    if (!m_unloaded)
        unload();
    event->accept();
}

// ---------------------------------------------------------------- keys

bool Client_Setup::eventFilter(QObject *watched, QEvent *event)
{
    // Placed before the key-press test so that it sees a field's events of every type.
    if (qobject_cast<EntryField *>(watched) && menuKeyWins(event, editing()))
        return true;
    if (event->type() != QEvent::KeyPress)
        return QMainWindow::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool white = editing();
    auto *box = qobject_cast<EntryField *>(watched);
    if (box) {
        // Escape stores the edit and does not discard it. In grey boxes it has no meaning here and
        // is passed on.
        if (key->key() == Qt::Key_Escape && white) {
            SaveClient();
            return true;
        }
        // Only grey boxes browse with the arrow keys; in white ones Left and Right must reach the
        // field to move within the text.
        if (!white && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right)) {
            spin(key->key() == Qt::Key_Right);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QWidget *next = box == m_name ? static_cast<QWidget *>(m_id)
                            : box == m_id ? static_cast<QWidget *>(m_picture)
                                          : static_cast<QWidget *>(m_formats[0]);
            // From the picture box Enter goes to the selected format button, not simply the first:
            // with "None" selected, that is the third.
            if (box == m_picture)
                for (QRadioButton *b : m_formats)
                    if (b->isChecked())
                        next = b;
            EnterToNext(next, 13);
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched == m_update && key->key() == Qt::Key_Escape && white) {
        SaveClient();
        return true;
    }
    if (qobject_cast<QRadioButton *>(watched)) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Closes the circle of the Enter key: name, id, picture, selected format and back to
            // the name.
            EnterToNext(m_name, 13);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // No test for white boxes is needed, because SaveClient() makes it itself; Escape is
            // used up here even when nothing is being edited.
            SaveClient();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace caselore
