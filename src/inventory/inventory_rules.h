#pragma once

#include "data/archive_move.h"
#include "data/database.h"

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace caselore {

// One piece of equipment at a client's location, as table `inventory` holds it.
struct InventoryItem {
    qint64 itemId = 0; // 0 for an item not stored yet
    QString clientId;
    QString location; // the location's `Category`
    QString kind;     // "Printer", "PC", "Router" ...
    QString make;
    QString model;
    QString serialNumber;
    QDate bought;      // null when not known
    QDate warrantyEnd; // null when not known
    QString notes;

    bool operator==(const InventoryItem &) const = default;
};

// One incident that names an item.
struct ItemIncident {
    qint64 number = 0; // the location's incident number
    QDate date;
    QString type;
    QString level;
    QString problem;
};

struct InventorySaveResult {
    enum class Outcome {
        Saved,
        Invalid,   // a required field is empty, a date is wrong
        LocationMissing, // the location is not on file (deleted on another workstation)
        Duplicate, // another item of that make has the serial number
        Changed,   // another workstation changed the item since it was read (3197)
        Deleted,   // another workstation deleted it (3167)
        Failed,    // an engine error
    };
    Outcome outcome = Outcome::Failed;
    QString message;                  // what to tell the user unless Saved
    std::optional<EngineError> error; // for Changed, Deleted and Failed
    qint64 itemId = 0;                // the stored item's number when Saved
};

// The record rules of the Inventory window: listing, searching, adding, changing and
// deleting equipment (a deleted item is copied to the archive first, as client deletes
// are), and the incidents that name an item. Uses only the engine layer.
class InventoryRules {
public:
    InventoryRules(Database &db, QString workDir);

    // The items of a client's location, or of all its locations when `location` is
    // empty, in location, kind, make and model order. Throws EngineError.
    std::vector<InventoryItem> itemsAt(const QString &clientId, const QString &location = {});
    // The item with this number, if it still exists. Throws EngineError.
    std::optional<InventoryItem> item(qint64 itemId);
    // Items whose serial number, kind, make, model or notes contain `text` (letter case
    // aside), within a client (and location) when given; serial number matches first.
    // Throws EngineError.
    std::vector<InventoryItem> search(const QString &text, const QString &clientId = {},
                                      const QString &location = {});
    // The incidents that name the item, newest first. Throws EngineError.
    std::vector<ItemIncident> incidents(qint64 itemId);

    // Stores a new item. Never throws.
    InventorySaveResult add(const InventoryItem &item);
    // Writes `changed` over the stored item `read`, only while the stored row still
    // holds what `read` says. Never throws.
    InventorySaveResult change(const InventoryItem &read, const InventoryItem &changed);
    // Copies the item to the archive (`oldinventory` in OLDINFO.MDB) and deletes it, in
    // one transaction over both files. Incidents keep the number of the item they were
    // about. Never throws.
    ArchiveMoveResult remove(qint64 itemId, const ArchiveMoveHooks &hooks = {});

private:
    // Why an item cannot be stored, or nothing. Throws EngineError.
    std::optional<InventorySaveResult> refusal(const InventoryItem &item);
    std::vector<InventoryItem> read(const QString &where, const QVariantList &params, const QString &orderBy);

    Database &m_db;
    QString m_workDir;
};

} // namespace caselore
