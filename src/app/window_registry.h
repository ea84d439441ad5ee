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
    EmployeeSetup,
    DefaultSettings,
    FuzzySetup,    // the shared related keywords
    Escalation,    // message composition
};

// What changed in the keywords: the personal settings added or deleted one of the
// user's own, or the administration changed the shared ones.
enum class KeywordChange { Added, Deleted, Shared };

class WindowRegistry {
public:
    using Opener = std::function<void()>;
    void registerWindow(WindowId id, Opener opener) { m_openers.insert(id, std::move(opener)); }
    bool available(WindowId id) const { return m_openers.contains(id); }
    // Shows the window; false when no such window is registered.
    bool show(WindowId id) const { return run(m_openers, id); }

    // A window that is shown modally: the opener returns when it has closed.
    void registerModalWindow(WindowId id, Opener opener) { m_modalOpeners.insert(id, std::move(opener)); }
    bool modalAvailable(WindowId id) const { return m_modalOpeners.contains(id); }
    // Shows the window modally and waits until it closes; false when no such window
    // is registered.
    bool showModal(WindowId id) const { return run(m_modalOpeners, id); }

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

    // A window that shows the keyword pick-list listens, while it is open, for the
    // personal or shared keywords added or deleted; an empty listener stops listening.
    void setKeywordsListener(WindowId id, std::function<void(KeywordChange)> listener)
    {
        if (listener)
            m_keywordListeners.insert(id, std::move(listener));
        else
            m_keywordListeners.remove(id);
    }
    void keywordsChanged(KeywordChange change) const
    {
        const auto listeners = m_keywordListeners;
        for (const auto &listener : listeners)
            listener(change);
    }

    // A window that shows who is on call listens, while it is open, for the pager
    // marking someone else; an empty listener stops listening.
    void setOnCallListener(WindowId id, std::function<void()> listener)
    {
        if (listener)
            m_onCallListeners.insert(id, std::move(listener));
        else
            m_onCallListeners.remove(id);
    }
    void onCallChanged() const
    {
        const auto listeners = m_onCallListeners;
        for (const auto &listener : listeners)
            listener();
    }

private:
    static bool run(const QHash<WindowId, Opener> &openers, WindowId id)
    {
        auto it = openers.constFind(id);
        if (it == openers.constEnd())
            return false;
        (*it)();
        return true;
    }

    QHash<WindowId, Opener> m_openers;
    QHash<WindowId, Opener> m_modalOpeners;
    QHash<WindowId, std::function<void()>> m_clientListeners;
    QHash<WindowId, std::function<void(KeywordChange)>> m_keywordListeners;
    QHash<WindowId, std::function<void()>> m_onCallListeners;
};

} // namespace caselore
