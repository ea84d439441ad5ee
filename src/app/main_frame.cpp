/*
 * Gives a derived window its menus, its right-button popup and its way of closing. The derived
 * constructor adds the menus; until addViewMenu has run, viewAction yields null and popupViewMenu
 * does nothing. Menu entries reach other windows through the session's registry. The session also
 * holds the open flag, reached here by a pointer to member: markOpen sets it, and closeEvent
 * passes it on after unload.
 */
#include "app/main_frame.h"

#include "app/help_window.h"
#include "app/session.h"
#include "app/shared_routines.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

namespace caselore {

MainFrame::MainFrame(Session &session, const QString &objectName, const QString &title, int panels,
                     qint16 Session::*openFlag, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_borders(panels), m_openFlag(openFlag)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
}

MainFrame::~MainFrame()
{
    // The window's own parts are destroyed by now, yet QWidget's destructor still closes
    // the window and deletes its controls, and they keep sending signals meanwhile (the
    // focused box reports the end of its edit on the focus-out, a combo box its choice):
    // none of them may reach the handlers of the window that is gone.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
}

QAction *MainFrame::viewAction(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_viewActions.size())
        return nullptr;
    return m_viewActions[static_cast<size_t>(index)];
}

QMenu *MainFrame::addViewMenu(std::initializer_list<ViewEntry> entries)
{
    m_viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    m_viewMenu->setObjectName(QStringLiteral("View"));
    int i = 0;
    for (const ViewEntry &entry : entries) {
        QAction *action = entry.caption ? m_viewMenu->addAction(QString::fromLatin1(entry.caption))
                                        : m_viewMenu->addSeparator();
        // Separators take a number and a place in m_viewActions too, so viewAction(i) matches the
        // position in the list: with a separator second, the third entry is Menu_View_2.
        action->setObjectName(QStringLiteral("Menu_View_%1").arg(i++));
        m_viewActions.push_back(action);
        if (!entry.caption)
            continue;
        action->setShortcut(entry.key);
        if (const auto window = entry.window) {
            // The id is copied because the lambda runs long after the entries list is gone.
            const WindowId id = *window;
            action->setEnabled(m_session.windows().available(id));
            connect(action, &QAction::triggered, this, [this, id] {
                // An EngineError has to stop here, since Qt does not support exceptions leaving a
                // slot.
                try {
                    m_session.windows().show(id);
                } catch (const EngineError &e) {
                    ReportError(m_session.prompter(), objectName() + QStringLiteral("_Menu_View_Click"), e);
                }
            });
        }
    }
    return m_viewMenu;
}

QAction *MainFrame::addSetupMenu(std::function<void()> command)
{
    QMenu *setup = menuBar()->addMenu(QStringLiteral("&Setup"));
    setup->setObjectName(QStringLiteral("Set"));
    m_setupAction = setup->addAction(QStringLiteral("&Setup"));
    m_setupAction->setObjectName(QStringLiteral("Menu_Setup"));
    m_setupAction->setEnabled(m_session.windows().available(WindowId::Setup));
    if (!command)
        command = [this] { m_session.windows().show(WindowId::Setup); };
    connect(m_setupAction, &QAction::triggered, this, std::move(command));
    return m_setupAction;
}

void MainFrame::addHelp()
{
    addHelpMenu(menuBar(), m_session, this);
}

void MainFrame::popupViewMenu(const QPoint &at)
{
    if (m_viewMenu)
        m_viewMenu->popup(at);
}

void MainFrame::finishBorders(std::initializer_list<int> without)
{
    // The menu is looked up at each click, so the borders may be finished before addViewMenu is
    // called.
    m_borders.finish(this, [this](const QPoint &at) { popupViewMenu(at); }, without);
}

void MainFrame::markOpen()
{
    CenterForm(this, true, m_session);
    m_session.*m_openFlag = 1;
}

void MainFrame::closeEvent(QCloseEvent *event)
{
    // Once the window has unloaded, a further close is accepted without asking mayClose again.
    if (!m_unloaded && !mayClose()) {
        event->ignore();
        return;
    }
    if (!m_unloaded) {
        // Set before unload(), so a close that arrives while it runs is accepted at once and does
        // not start the unloading again.
        m_unloaded = true;
        unload();
        ExitIfNoWindows(m_session, m_session.*m_openFlag);
    }
    event->accept();
}

} // namespace caselore
