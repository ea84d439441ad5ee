/*
 * Reads and writes rows of `Clients` through a cursor that the caller opens and keeps, and reports
 * engine errors from saves as result values. Adding and changing share write(), which checks for
 * duplicates, stores the row and carries a new id into the referring tables, all in one
 * transaction. setFormat() stores its single field apart from that path. deleteClient() only
 * builds the lists of SQL steps and leaves their execution to moveToArchive(). Except for adding,
 * the cursor must already stand on the record meant.
 */
#include "client_rules.h"

#include "data/archive_move.h"

#include <utility>

namespace caselore {

namespace {

const QString Name = QStringLiteral("Client_Name");
const QString Id = QStringLiteral("client_ID");
const QString Picture = QStringLiteral("Picture");
const QString Format = QStringLiteral("Memo_Or_Address");

// The tables that file records under a client id, besides `Clients` itself.
const char *const ReferringTables[] = {"Category", "log", "solutions", "Escalation", "inventory"};

// Sorts an engine error into the outcome the window tells apart. The error itself goes along in
// each case, so a caller may read its message whenever the outcome is not Saved.
ClientSaveResult failed(const EngineError &e)
{
    ClientSaveResult result;
    result.error = e;
    switch (e.number()) {
    case err::DuplicateKey:
        result.outcome = ClientSaveResult::Outcome::Duplicate;
        break;
    case err::DataChanged:
        result.outcome = ClientSaveResult::Outcome::Changed;
        break;
    case err::RecordDeleted:
        result.outcome = ClientSaveResult::Outcome::Deleted;
        break;
    default:
        result.outcome = ClientSaveResult::Outcome::Failed;
    }
    return result;
}

} // namespace

ClientRules::ClientRules(Database &db, QString workDir) : m_db(db), m_workDir(std::move(workDir)) {}

std::unique_ptr<Table> ClientRules::openClients()
{
    return m_db.openTable(QStringLiteral("Clients"));
}

ClientFields ClientRules::read(const Cursor &clients)
{
    ClientFields fields;
    if (!clients.hasCurrent())
        return fields;
    fields.name = clients.textOrEmpty(Name);
    fields.id = clients.textOrEmpty(Id);
    fields.picture = clients.textOrEmpty(Picture);
    // A null or a text that is no number gives 0, so such a client reads as having the address
    // format.
    fields.format = clients.field(Format).toInt();
    return fields;
}

// Adding passes rowid 0, which leaves out no row as long as row ids start at 1. Changing passes
// the row's own id, so a client saved under its old name is not taken for its own duplicate. Names
// are compared with names and ids with ids, not across.
void ClientRules::requireUnique(const ClientFields &fields, qint64 rowid)
{
    // Name and id each have a unique index, which refuses a duplicate in any case; asking
    // first reports it before anything is written, naming the client.
    const QVariant taken = m_db.scalar(
        QStringLiteral("SELECT count(*) FROM Clients WHERE (Client_Name = ? OR Client_ID = ?) AND rowid <> ?"),
        {fields.name, fields.id, rowid});
    if (taken.toInt() > 0)
        throw EngineError(err::DuplicateKey, fields.name);
}

ClientSaveResult ClientRules::write(Table &clients, const ClientFields &fields, bool adding)
{
    try {
        // Declared inside the try block so that an exception ends the transaction before the
        // handler below runs; the refresh there then reads the table as it is after the rollback.
        Transaction transaction(m_db);
        QString oldId;
        if (adding) {
            requireUnique(fields, 0);
            clients.addNew();
            // Only a new row takes its format here. For an existing one setFormat() has stored it
            // already, so a change leaves the field alone.
            clients.setField(Format, fields.format);
        } else {
            if (!clients.hasCurrent())
                throw EngineError(err::NoCurrentRecord);
            requireUnique(fields, clients.currentRowId());
            clients.edit();
            // Must be read before the new id is set below, or the referring rows could no longer
            // be found.
            oldId = clients.textOrEmpty(Id);
        }
        clients.setField(Name, fields.name);
        clients.setField(Id, fields.id);
        clients.setField(Picture, fields.picture);
        clients.update();
        // Changing id A1 to B2 rewrites each row holding A1 in the five tables. The comparison
        // heeds letter case, so a1 to A1 is carried over too, while an unchanged id costs no
        // statements.
        if (!adding && oldId != fields.id) {
            // The client's locations, incidents, entries and messages go with its new id.
            for (const char *table : ReferringTables)
                m_db.execute(QStringLiteral("UPDATE %1 SET Client_ID = ? WHERE Client_ID = ?")
                                 .arg(sqlName(QString::fromLatin1(table))),
                             {fields.id, oldId});
        }
        transaction.commit();
        // The cursor has no index and follows stored order, so the added row is looked for at the
        // end.
        if (adding)
            clients.moveLast();
        return {ClientSaveResult::Outcome::Saved, std::nullopt};
    } catch (const EngineError &e) {
        if (clients.isEditing())
            clients.cancelUpdate();
        // A write rolled back leaves the cursor's copy of the row ahead of the table.
        if (e.number() != err::DataChanged && e.number() != err::RecordDeleted && clients.hasCurrent()) {
            try {
                // A failing refresh is dropped, so that the caller gets the error that stopped the
                // save and not this later one.
                clients.refresh();
            } catch (const EngineError &) {
            }
        }
        return failed(e);
    }
}

ClientSaveResult ClientRules::add(Table &clients, const ClientFields &fields)
{
    return write(clients, fields, true);
}

ClientSaveResult ClientRules::change(Table &clients, const ClientFields &fields)
{
    return write(clients, fields, false);
}

ClientSaveResult ClientRules::setFormat(Table &clients, int format)
{
    try {
        clients.edit();
        clients.setField(Format, format);
        clients.update();
        return {ClientSaveResult::Outcome::Saved, std::nullopt};
    } catch (const EngineError &e) {
        if (clients.isEditing())
            clients.cancelUpdate();
        return failed(e);
    }
}

bool ClientRules::saveOldClient()
{
    const QVariant value = m_db.scalar(QStringLiteral("SELECT SaveOldClient FROM PreLogOptions ORDER BY rowid LIMIT 1"));
    // Null and 0 both mean that deleted clients are not archived.
    return !value.isNull() && value.toInt() != 0;
}

ClientDeleteResult ClientRules::deleteClient(const QString &clientId, const DeleteHooks &hooks)
{
    ClientDeleteResult result;
    bool archive = false;
    try {
        // Read before any step runs: when the option cannot be read, the delete ends here with
        // nothing copied or removed.
        archive = saveOldClient();
    } catch (const EngineError &e) {
        result.error = e;
        return result;
    }
    static const std::vector<ArchiveStep> copies = {
        {"Saving Log Information", "INSERT INTO oldlog IN 'oldinfo.mdb' SELECT * FROM log WHERE client_ID = ?",
         "archived-log"},
        {"Saving Viewer Information",
         "INSERT INTO oldsolutions IN 'oldinfo.mdb' SELECT * FROM solutions WHERE client_ID = ?",
         "archived-solutions"},
        {"Saving Inventory Information",
         "INSERT INTO oldinventory IN 'oldinfo.mdb' SELECT * FROM inventory WHERE client_ID = ?", "archived-inventory"},
        {"Saving Category Information",
         "INSERT INTO oldcategory IN 'oldinfo.mdb' SELECT * FROM category WHERE client_ID = ?", "archived-category"},
        {"Saving Client Information",
         "INSERT INTO oldclients IN 'oldinfo.mdb' SELECT * FROM clients WHERE client_ID = ?", "archived-clients"},
    };
    // Each statement has one placeholder, filled with the same client id, so a step added to
    // either list must take exactly that one parameter.
    static const std::vector<ArchiveStep> deletions = {
        {"Deleting Log Information", "DELETE FROM log WHERE client_ID = ?", "deleted-log"},
        {"Deleting Viewer Information", "DELETE FROM solutions WHERE client_ID = ?", "deleted-solutions"},
        {"Deleting Inventory Information", "DELETE FROM inventory WHERE client_ID = ?", "deleted-inventory"},
        {"Deleting Category Information", "DELETE FROM category WHERE client_id = ?", "deleted-category"},
        {"Deleting Client Information", "DELETE FROM Clients WHERE client_ID = ?", "deleted-clients"},
    };
    // Without the option the list of copies is empty and only the deletions run.
    return moveToArchive(m_db, m_workDir, archive ? copies : std::vector<ArchiveStep>{}, deletions, {clientId}, hooks);
}

} // namespace caselore
