#pragma once

#include <QHash>

#include <functional>

namespace caselore {

// The windows one window may open in another subsystem. Each subsystem registers how
// its windows are shown; a window asks the registry instead of including the other's
// headers, and disables a command whose window is not available.
enum class WindowId {
    Viewer,        // Problem Viewer
    Log,           // Logging System
    Tree,          // Logic Tree
    Email,         // mail list
    ReportSetup,
    CategorySetup,
    EmailChecker,  // hidden mail checker
    Pager,
    Setup,         // personal settings
    Diagrams,
    Inventory,
};

class WindowRegistry {
public:
    using Opener = std::function<void()>;
    void registerWindow(WindowId id, Opener opener) { m_openers.insert(id, std::move(opener)); }
    bool available(WindowId id) const { return m_openers.contains(id); }
    // Shows the window; false when no such window is registered.
    bool show(WindowId id) const
    {
        auto it = m_openers.constFind(id);
        if (it == m_openers.constEnd())
            return false;
        (*it)();
        return true;
    }

    // A window that shows the client list listens, while it is open, for changes the
    // category setup makes to the clients; an empty listener stops listening.
    void setClientsListener(WindowId id, std::function<void()> listener)
    {
        if (listener)
            m_clientListeners.insert(id, std::move(listener));
        else
            m_clientListeners.remove(id);
    }
    // Tells every listening window that the clients changed.
    void clientsChanged() const
    {
        const auto listeners = m_clientListeners; // a listener may close its window
        for (const auto &listener : listeners)
            listener();
    }

private:
    QHash<WindowId, Opener> m_openers;
    QHash<WindowId, std::function<void()>> m_clientListeners;
};

} // namespace caselore
