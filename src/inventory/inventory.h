#pragma once

#include "app/main_frame.h"
#include "inventory/inventory_rules.h"

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace caselore {

class EntryField;
class MemoField;

// The Inventory window: the equipment at each client location, picked by client and
// location as in the Logging System or found by serial number or text, with the
// incidents logged for the chosen item; items are added, changed and deleted (deleted
// ones are copied to the archive). The record rules are InventoryRules'.
class Inventory final : public MainFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Inventory)

public:
    explicit Inventory(Session &session, QWidget *parent = nullptr);
    ~Inventory() override;

    // Shows the one Inventory window, loading it first when it is not open.
    static Inventory *open(Session &session);

    void load();
    void ShowClient();   // the client picked: its locations and all its items
    void ShowLocation(); // the location picked: its items
    void FindItems();    // "&Find": items whose serial number or text holds the search text
    void ShowItem();     // the item picked: its fields and its incidents
    void AddItem();      // "&Add": empty white fields for a new item at the location
    void EditItem();     // "&Edit": the shown item's fields turn white
    void SaveItem();     // "&Save"
    void CancelEdit();   // "&Cancel"
    void DeleteItem();   // "&Delete", after a question

    // Controls, for tests
    QComboBox *clientListing() const { return m_clients; }
    QComboBox *locationListing() const { return m_locations; }
    QLineEdit *searchText() const { return m_search; }
    QTreeWidget *items() const { return m_items; }
    QTreeWidget *incidentList() const { return m_incidents; }
    EntryField *field(const QString &name) const;
    MemoField *notes() const { return m_notes; }
    QPushButton *button(const QString &name) const;
    bool editing() const { return m_mode != Mode::Browse; }

protected:
    void unload() override;

private:
    enum class Mode { Browse, Adding, Editing };
    void buildWindow();
    void buildMenus();
    void refillClients();
    void showItems(std::vector<InventoryItem> items);
    void showFields(const InventoryItem &item);
    void setMode(Mode mode);
    std::optional<InventoryItem> enteredItem(); // nothing when a date is wrong (said so)
    QString clientId() const;
    QString location() const; // empty for "ALL"
    const InventoryItem *currentItem() const;
    bool refusedWithoutLogin();

    std::unique_ptr<InventoryRules> m_rules;
    std::vector<InventoryItem> m_shown;
    std::optional<InventoryItem> m_read; // the item as it was read when editing began
    Mode m_mode = Mode::Browse;
    bool m_filling = false;

    QComboBox *m_clients = nullptr;
    QComboBox *m_locations = nullptr;
    QLineEdit *m_search = nullptr;
    QTreeWidget *m_items = nullptr;
    QTreeWidget *m_incidents = nullptr;
    std::vector<EntryField *> m_fields;
    MemoField *m_notes = nullptr;
    std::vector<QPushButton *> m_buttons;
    QAction *m_exitAction = nullptr;
};

// Registers the Inventory window with the session's window registry.
void registerInventoryWindows(Session &session);

} // namespace caselore
