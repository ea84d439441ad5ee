#pragma once

#include "app/main_frame.h"
#include "widgets/panel3d.h"
#include "app/shared_routines.h"
#include "app/window_registry.h"
#include "data/cursor.h"
#include "knowledge/long_listing.h"
#include "knowledge/search_query.h"
#include "widgets/picture.h"

#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

namespace caselore {

class EntryField;
class MemoField;
class PictureBox;
class Session;
class SpinButton;

// The Problem Viewer: search, browse and edit the knowledge base.
class ProblemViewer final : public MainFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProblemViewer)

public:
    explicit ProblemViewer(Session &session, QWidget *parent = nullptr);
    ~ProblemViewer() override;

    // Shows the one Problem Viewer, loading it first when it is not open.
    static ProblemViewer *open(Session &session);

    void load();

    // Search
    void RunSearch();
    // The related keywords of a text (stored query "FS" + login + text); empty
    // optional when they cannot be read (the search then fails).
    std::optional<QStringList> FuzzySearch(const QString &text);
    void LoadKeywordList();
    void RegisterKeyword();
    void RestartPauseTimer();
    void PauseTimerElapsed();
    void ShowPreviousListing();
    void ShowNextListing();

    // Display
    void ShowCurrentRecord();
    void SetBrowseLook();
    void SetEditLook();
    void updateClientPicture();

    // Editing
    bool CommitPendingEntry();
    void editCommand(QWidget *focusAfter = nullptr);
    void addCommand();
    void deleteCommand();
    void exitCommand();
    void showLongListing();
    LongListing *longListing() const { return m_longListing; }

    // Controls and state, for the windows that read them and for tests
    QListWidget *clientListing() const { return m_clients; }
    QComboBox *searchListings() const { return m_search; }
    MemoField *problems() const { return m_problems; }
    MemoField *solutions() const { return m_solutions; }
    EntryField *quickLogId() const { return m_quickLogId; }
    QPushButton *updateButton() const { return m_update; }
    Panel3D *messagePanel() const { return m_message; }
    QTimer *pauseTimer() const { return m_timer; }
    SpinButton *searchButton() const { return m_searchButton; }
    QAction *editAction(int index) const { return m_editActions[index]; }
    Picture picture() const;
    int adding() const { return Adding; }
    int editing() const { return Editing; }
    QString newClientId() const { return NewClientId; }
    int searchCount() const { return m_searchCount; }
    void selectClient(const QString &name);
    // Fills the client list from ClientsTable, "*" first; with `keepSelection` the
    // client chosen before stays chosen while it still exists.
    void fillClientList(bool keepSelection);

signals:
    void searched();

protected:
    void unload() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stepListing(bool forward);
    // KeywordSet and the pick-list from "KS" + login; without any keyword the list
    // stays as it was, or with `clearWhenNone` keeps only "ALL".
    void reloadKeywordList(bool clearWhenNone = false);
    // The personal settings added or deleted one of the user's keywords, or the
    // administration changed the shared ones.
    void personalKeywordsChanged(KeywordChange change);
    void buildWindow();
    void buildMenus();
    void loadPictureFile(const QString &fileName, bool reportInvalid);
    bool AddSolutionRecord(); // false (and the user told) when the database refused it
    bool ArchiveSolution(RecordSet &records); // false (and the user told) when no copy was made
    void leaveEntryMode();
    void enterEntryMode();
    bool saveFailed(const EngineError &error);
    bool changedElsewhere(const EngineError &error);
    bool refused(const QString &what, const EngineError &error, const QString &after = {});
    bool beginCommand();      // finishes a pending entry; refuses in the "NO LOGIN" state
    bool nothingShown() const;
    QString selectedClient() const;
    void setBusy(bool busy);
    bool isWindowShortcut(const QKeyEvent *key) const;

    QListWidget *m_clients = nullptr;
    QComboBox *m_search = nullptr;
    PictureBox *m_pictureLabel = nullptr;
    MemoField *m_problems = nullptr;
    MemoField *m_solutions = nullptr;
    EntryField *m_quickLogId = nullptr;
    QPushButton *m_update = nullptr;
    Panel3D *m_quickLogLabel = nullptr;
    Panel3D *m_message = nullptr;
    SpinButton *m_searchButton = nullptr;
    QTimer *m_timer = nullptr;
    QAction *m_editActions[3] = {};
    QPointer<LongListing> m_longListing;

    int Adding = 0;
    int Editing = 0;
    QString NewClientId;
    std::unique_ptr<RecordSet> KeywordSet;
    int m_searchCount = 0;
    bool m_searchRefused = false; // the last search was refused by the engine
    Hourglass m_busy;
};

} // namespace caselore
