#pragma once

#include "app/window_registry.h"
#include "widgets/panel3d.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>

#include <initializer_list>
#include <optional>
#include <vector>

class QAction;
class QCloseEvent;
class QMenu;

namespace caselore {

class Session;

// What every main window of the program shares (the Problem Viewer, the Logic Tree,
// the Logging System, the mail list, the report setup, the inventory): the numbered
// panels `Borders_<n>` whose right button opens the View menu, a View menu that opens
// the other main windows through the registry, the "&Setup" and help menus, the
// caption with the user's name, and the open flag that is cleared, ending the program
// when no main window is left, when the window unloads.
//
// A window builds its own controls and menus in its constructor, adding the shared
// menus with the add* calls in the order its menu bar shows them; it calls markOpen()
// when it loads, and overrides mayClose() and unload() for its own closing steps.
class MainFrame : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainFrame)

public:
    // One item of a View menu: a caption (null for a separator), its shortcut, and the
    // main window or dialog it opens. An item without a window is the window's own
    // command: connect viewAction(i) to it.
    struct ViewEntry {
        const char *caption = nullptr;
        QKeySequence key;
        std::optional<WindowId> window;
    };

    ~MainFrame() override;

    Panel3D *borders(int index) const { return m_borders.at(index); }
    QMenu *viewMenu() const { return m_viewMenu; }
    QAction *viewAction(int index) const;
    QAction *setupAction() const { return m_setupAction; }
    bool unloaded() const { return m_unloaded; }

    // Shows the one window of its kind held in `slot` in front of the others, or makes
    // it and runs its `load()` (a load that returns false gives the window up and
    // yields null). The window deletes itself when it closes.
    template <typename W, typename... Args>
    static W *openOne(QPointer<W> &slot, Args &&...args);

protected:
    // `objectName` and `title` are the form's name and caption; `panels` how many
    // numbered panels it has; `openFlag` its open flag in the session.
    MainFrame(Session &session, const QString &objectName, const QString &title, int panels,
              qint16 Session::*openFlag, QWidget *parent = nullptr);

    // Adds the View menu with these items, named "Menu_View_<i>"; an item whose window
    // is not available is greyed. A failing window is reported with the caller label
    // "<form name>_Menu_View_Click".
    QMenu *addViewMenu(std::initializer_list<ViewEntry> entries);
    // Adds the "&Setup" menu with its one item `Menu_Setup`, which runs `command`
    // (by default the personal settings window); greyed where that window is missing.
    QAction *addSetupMenu(std::function<void()> command = {});
    // Adds the help menu (contents, search, About).
    void addHelp();
    // Names the panels made so far and lets the right button on any of them, except the
    // numbers in `without`, open the View menu.
    void finishBorders(std::initializer_list<int> without = {});
    void popupViewMenu(const QPoint &at);

    // Marks the window open and centres it with the user's name in its caption.
    void markOpen();

    // Whether the window may close now; a window that asks first answers here.
    virtual bool mayClose() { return true; }
    // The window's own steps when it unloads (once, before its open flag is cleared).
    virtual void unload() {}

    void closeEvent(QCloseEvent *event) override;

    Session &m_session;
    PanelArray m_borders;

private:
    qint16 Session::*m_openFlag;
    QMenu *m_viewMenu = nullptr;
    std::vector<QAction *> m_viewActions;
    QAction *m_setupAction = nullptr;
    bool m_unloaded = false;
};

template <typename W, typename... Args>
W *MainFrame::openOne(QPointer<W> &slot, Args &&...args)
{
    if (slot) {
        slot->show();
        slot->raise();
        slot->activateWindow();
        return slot;
    }
    slot = new W(std::forward<Args>(args)...);
    if constexpr (std::is_same_v<decltype(slot->load()), bool>) {
        if (!slot->load())
            return nullptr;
    } else {
        slot->load();
    }
    return slot;
}

} // namespace caselore
