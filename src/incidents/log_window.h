#pragma once

#include "app/main_frame.h"
#include "widgets/panel3d.h"
#include "app/shared_routines.h"
#include "data/cursor.h"

#include <QComboBox>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace caselore {

class EntryField;
class LocationRecord;
class MemoField;
class Session;
struct LocationDetails;
struct PreviousLog;

// A drop-down list whose opening can be refused; the gate runs before the list opens.
class DropDownList final : public QComboBox {
    Q_OBJECT
public:
    explicit DropDownList(QWidget *parent = nullptr) : QComboBox(parent) {}
    void setOpeningGate(std::function<bool()> gate) { m_gate = std::move(gate); }
    void showPopup() override;

private:
    std::function<bool()> m_gate;
};

// The incident log window (caption "Logging System"): pick a client and a location,
// type the problem and the solution, and accept them as a new incident or as the
// next call of an open one. The record rules are IncidentRules'.
class Log final : public MainFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Log)

public:
    explicit Log(Session &session, QWidget *parent = nullptr);
    ~Log() override;

    // Shows the one log window, loading it first when it is not open.
    static Log *open(Session &session);

    // Loads the window; false when it closed itself (no clients on file).
    bool load();

    void ShowClient();
    // Fills client_listing again after the clients changed.
    void refillClients();
    void ShowLocation();
    void ClearLocationFields();
    void acceptClicked();   // the Accept button
    void AddLogEntry();     // "&Add Log Entry": the accept proper
    void DeleteEntry();     // "&Delete Entry": discard the entry
    void exitCommand();     // "E&xit"
    void EditCategoryInfo();    // "&Edit Category Info", "&Update", double-clicks
    void ViewPrevious();        // "View &Previous": the preview on or off
    void ViewPreviousListing(); // "View Previous &Listing"
    void importData(int which); // "Import Viewer Data" (0), "Import Tree Data" (1)
    void dialCommand();     // "&Dial": the client's phone through the modem
    // The status line's note of who is on call, read again.
    void showOnCall();

    // Controls and state, for the dialogs that read them and for tests
    DropDownList *clientListing() const { return m_clients; }
    DropDownList *categoryListing() const { return m_locations; }
    // The location's equipment the incident is about; the first entry is none.
    DropDownList *itemListing() const { return m_itemList; }
    Panel3D *itemShown() const { return m_itemShown; } // the previous log's item
    qint64 chosenItem() const; // 0 for none
    MemoField *problem() const { return m_problem; }
    MemoField *solution() const { return m_solution; }
    QCheckBox *closedBox() const { return m_closed; }
    QPushButton *acceptButton() const { return m_accept; }
    EntryField *detail(const QString &name) const;
    MemoField *addressBox() const { return m_address; }
    QAction *editAction(int index) const { return m_editActions[index]; }
    QAction *updateAction() const { return m_updateAction; }
    QAction *importAction(int index) const { return m_importActions[index]; }
    QPushButton *updateButton() const { return m_update; }
    bool previewing() const { return m_previewFlag == 2; }
    bool inLocationEdit() const { return m_locationEdit; }
    QMenu *editMenu() const { return m_editMenu; }
    bool inEntryState() const { return m_entry; }
    int infoFormat() const { return InfoFormat; }

protected:
    bool mayClose() override;
    void unload() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();

    bool clientDropDown();   // false refuses the opening
    bool locationDropDown();
    void locationKey(QKeyEvent *key, bool *swallow);
    void entryFocus(MemoField *box);
    bool entryKey(MemoField *box, QKeyEvent *key); // true when the key is swallowed
    void enterIdleState();
    void enterEntryState();
    void leaveEntryLook(); // grey boxes, lists back in the tab order
    // In the entry state with text typed: client and location stay as they are.
    bool entryUnderWay() const;
    void fillQuickLog(MemoField *box, long long number, bool takeProblem);
    void acceptContinued();
    void askOpenIncidents(MemoField *from);
    void setupCommand();
    bool confirmExit();
    QString clientText() const;
    QString locationText() const;
    bool fillLocationDetails(const QString &clientId, const QString &location);
    // Fills the item list with the location's equipment; the item chosen stays when it
    // is the same location's list read again, otherwise none is chosen.
    void fillItems(const QString &clientId, const QString &location);
    void clearItems() { fillItems({}, {}); }
    void refreshItems() { fillItems(m_itemsClient, m_itemsLocation); }
    void chooseItem(qint64 itemId); // none when the list does not hold it
    std::optional<QString> clientIdOf(const QString &clientName);
    // Location details, preview of previous logs and imports (log_window_location.cpp)
    void connectLocationCommands();
    bool BeginLocationEdit(); // false when refused
    void editNewLocation();
    bool SaveLocation();      // false when the details stay in editing
    void endLocationEditLook();
    void dropLocationEdit(); // the client being edited is gone: nothing left to save
    // When another workstation deleted the chosen client: says so, drops what was being
    // edited and shows the remaining clients. False while the client exists.
    bool clientDeletedElsewhere();
    bool PassFocusIfLocked(QWidget *box);
    bool detailBoxEvent(QObject *watched, QEvent *event); // true when the event is swallowed
    LocationDetails shownDetails() const;
    void showDetails(const LocationDetails &details);
    void startPreview(std::optional<qint64> key);
    void leavePreview();
    bool PreviewPageKey(const QKeyEvent *key); // true when the key is swallowed
    void StepPreviousLog(int direction);
    void showPreviousLog(const PreviousLog &log);
    void setPreviewPanels(bool previewing);
    QString noInformationCaption() const;
    friend class DetailBoxFilter;
    QObject *m_detailBoxFilter = nullptr; // gone before the boxes it watches

    DropDownList *m_clients = nullptr;
    DropDownList *m_locations = nullptr;
    EntryField *m_contact = nullptr;
    EntryField *m_category = nullptr;
    EntryField *m_sub = nullptr;
    MemoField *m_address = nullptr;
    EntryField *m_city = nullptr;
    EntryField *m_state = nullptr;
    EntryField *m_zip = nullptr;
    EntryField *m_phone = nullptr;
    QPushButton *m_update = nullptr;
    QPushButton *m_accept = nullptr;
    QCheckBox *m_closed = nullptr;
    Panel3D *m_previous = nullptr;
    Panel3D *m_labels[2] = {};
    MemoField *m_problem = nullptr;
    MemoField *m_solution = nullptr;
    QMenu *m_editMenu = nullptr;
    QAction *m_fileActions[3] = {};
    QAction *m_updateAction = nullptr;
    QAction *m_editActions[2] = {};
    QAction *m_importActions[2] = {};
    QLabel *m_onCallStatus = nullptr;
    DropDownList *m_itemList = nullptr;
    Panel3D *m_itemShown = nullptr;
    Panel3D *m_itemFrame = nullptr;
    QString m_itemsClient;   // whose items the list holds
    QString m_itemsLocation;
    qint64 m_continuedItem = 0; // the item the continued incident named when it was chosen

    std::unique_ptr<Table> m_categoryTable; // current index "Category"
    std::unique_ptr<RecordSet> m_clientLocations;
    int InfoFormat = 0;
    QString SavedProblem;
    QString SavedSolution;
    QString FocusField;
    int LocationOk = 0;
    QString PhonePatternText;
    int m_previewFlag = 0;  // 2 while previous logs are previewed
    bool m_entry = false;   // the entry state
    bool m_locationEdit = false;
    bool m_inEntryFocus = false;
    bool m_entryWaits = false; // a cancelled type dialog left the entry grey
    bool m_showingLocation = false; // ShowLocation is running (its questions are open)
    Hourglass m_busy;
    bool m_exitConfirmed = false;
    int m_clientShown = -1;
    std::unique_ptr<LocationRecord> m_locationRecord; // the location being edited, as read
    std::unique_ptr<RecordSet> m_entryLogSet;         // LogSet of the entry, kept aside while previewing
    bool m_closedBeforePreview = false;
};

} // namespace caselore
