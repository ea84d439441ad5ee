#pragma once

#include "data/archive_move.h"
#include "data/cursor.h"
#include "data/database.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace caselore {

// One client as the category setup shows it.
struct ClientFields {
    QString name;
    QString id;
    QString picture;
    int format = 0; // Memo_Or_Address: 0 address, 1 description, 2 none
};

struct ClientSaveResult {
    enum class Outcome { Saved, Duplicate, Changed, Deleted, Failed };
    Outcome outcome = Outcome::Failed;
    std::optional<EngineError> error; // set unless Saved
};

using ClientDeleteResult = ArchiveMoveResult;

// The record rules of the category setup: adding, changing and deleting clients in
// table `Clients`, and moving a deleted client's records to the archive.
// Uses only the engine layer, so a test (or a second process) can drive it alone.
class ClientRules {
public:
    ClientRules(Database &db, QString workDir);

    // The window's cursor on `Clients`, without a current index: the records come in
    // the table's stored order. Throws EngineError.
    std::unique_ptr<Table> openClients();
    // The current record of `clients`; empty fields without a current record.
    static ClientFields read(const Cursor &clients);

    // Adds a client; `clients` then stands on it. A name or id another client has
    // already is refused with Duplicate (3022) and nothing is written. Never throws.
    ClientSaveResult add(Table &clients, const ClientFields &fields);
    // Writes name, id and picture into the current record. Duplicate as for add;
    // Changed (3197) or Deleted (3167) when another workstation saved or deleted the
    // record since it was read (the cursor then shows the saved record). Never throws.
    ClientSaveResult change(Table &clients, const ClientFields &fields);
    // Stores the information format of the current record at once. Never throws.
    ClientSaveResult setFormat(Table &clients, int format);

    // The site option `PreLogOptions.SaveOldClient`. Throws EngineError.
    bool saveOldClient();

    using DeleteHooks = ArchiveMoveHooks;
    // Deletes the client with this id with its incidents, knowledge-base entries,
    // equipment and locations, after copying all five to OLDINFO.MDB when `SaveOldClient` is set
    // (the archive is created when missing). Everything runs in one transaction over
    // both files: on any failure, or when the program ends midway, the client stays
    // whole and the archive holds nothing of this delete. Never throws.
    ClientDeleteResult deleteClient(const QString &clientId, const DeleteHooks &hooks = {});

private:
    // Throws 3022 when another record than `rowid` has this name or id.
    void requireUnique(const ClientFields &fields, qint64 rowid);
    ClientSaveResult write(Table &clients, const ClientFields &fields, bool adding);

    Database &m_db;
    QString m_workDir;
};

} // namespace caselore
