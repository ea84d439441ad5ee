// The location and previous-incident rules of IncidentRules: a location's details,
// new locations, and the previous incidents of a location.

#include "incident_rules.h"

namespace caselore {

namespace {

const QString Contact = QStringLiteral("Contact");
const QString Address = QStringLiteral("Address");
const QString City = QStringLiteral("City");
const QString State = QStringLiteral("State");
const QString Zip = QStringLiteral("Zip");
const QString Phone = QStringLiteral("Phone");
const QString Notes = QStringLiteral("Notes");
// Unlike the condition for open incidents, this one takes completed incidents too. Values are
// given category first, then client id.
const QString AtLocation = QStringLiteral("category = ? AND client_ID = ?");

// Reads every detail whatever the client's format, so that saveLocation can compare complete sets.
LocationDetails detailsOf(const Cursor &record)
{
    LocationDetails d;
    d.contact = record.textOrEmpty(Contact);
    d.address = record.textOrEmpty(Address);
    d.city = record.textOrEmpty(City);
    d.state = record.textOrEmpty(State);
    d.zip = record.textOrEmpty(Zip);
    d.phone = record.textOrEmpty(Phone);
    d.notes = record.textOrEmpty(Notes);
    return d;
}

// The caller must have begun an edit or a new record. Fields outside the format are left as they
// are, and a format other than 0 or 1 writes nothing.
void writeDetails(Cursor &record, int infoFormat, const LocationDetails &d)
{
    if (infoFormat == 0) {
        record.setField(Contact, d.contact);
        record.setField(Address, d.address);
        record.setField(City, d.city);
        record.setField(State, d.state);
        record.setField(Zip, d.zip);
        record.setField(Phone, d.phone);
    } else if (infoFormat == 1) {
        record.setField(Notes, d.notes);
        record.setField(Contact, d.contact);
    }
}

// Opens the Category cursor on the location; null when there is none.
std::unique_ptr<Table> seekLocation(Database &db, const QString &clientId, const QString &name)
{
    auto table = db.openTable(QStringLiteral("Category"));
    table->setIndex(QStringLiteral("Category"));
    // The values follow the index, client id before location name, the reverse of the order in
    // AtLocation.
    table->seek(QStringLiteral("="), {withoutLeadingBlanks(clientId), name});
    if (table->noMatch())
        return nullptr;
    return table;
}

} // namespace

// The record takes over the cursor and keeps it on the location, so a later saveLocation writes
// through the same cursor. The id and name are taken from the stored record, not from the
// arguments.
std::unique_ptr<LocationRecord> IncidentRules::readLocation(const QString &clientId, const QString &name)
{
    auto table = seekLocation(m_db, clientId, name);
    if (!table)
        return nullptr;
    auto record = std::make_unique<LocationRecord>();
    record->m_details = detailsOf(*table);
    record->m_clientId = table->textOrEmpty(QStringLiteral("Client_ID"));
    record->m_name = table->textOrEmpty(QStringLiteral("Category"));
    // Moved last, because the reads above still need the cursor.
    record->m_table = std::move(table);
    return record;
}

// `record` must come from readLocation, which gives it its cursor. An update refused with
// DataChanged is tried again while the stored details still equal those in the record, since then
// something else, such as the counter, has changed. Three tries are made at most, all in one
// transaction.
LocationSaveResult IncidentRules::saveLocation(LocationRecord &record, int infoFormat, const LocationDetails &edited)
{
    LocationSaveResult result;
    Table &table = *record.m_table;
    try {
        Transaction transaction(m_db);
        // The incident counter moves with every incident another workstation logs
        // here; only a change of the details stops the save.
        for (int attempt = 0;; ++attempt) {
            try {
                table.edit();
                writeDetails(table, infoFormat, edited);
                table.update();
                break;
            } catch (const EngineError &e) {
                // The failed edit must be closed before the stored details are read or another
                // edit is begun.
                if (table.isEditing())
                    table.cancelUpdate();
                // The table is read again only after DataChanged; for other errors the empty
                // details are not used, as the next condition throws anyway.
                const LocationDetails stored = e.number() == err::DataChanged ? detailsOf(table) : LocationDetails{};
                // The third DataChanged is passed on even if the details match, which ends the
                // loop; it is then reported as Changed.
                if (e.number() != err::DataChanged || stored != record.m_details || attempt == 2)
                    throw;
            }
        }
        transaction.commit();
        // Read back so that the next save compares with what is stored now, including fields this
        // format does not write.
        record.m_details = detailsOf(table);
        result.outcome = LocationSaveResult::Outcome::Saved;
    } catch (const EngineError &e) {
        if (e.number() == err::DataChanged) {
            result.outcome = LocationSaveResult::Outcome::Changed;
            // What the other workstation saved becomes what this edit works over.
            record.m_details = detailsOf(table);
        } else if (e.number() == err::RecordDeleted) {
            result.outcome = LocationSaveResult::Outcome::Deleted;
        } else {
            result.outcome = LocationSaveResult::Outcome::Failed;
        }
        result.error = e;
        return result;
    }
    return result;
}

LocationSaveResult IncidentRules::addLocation(const QString &clientId, const QString &name, int infoFormat,
                                              const LocationDetails &details)
{
    LocationSaveResult result;
    const QString id = withoutLeadingBlanks(clientId);
    // Cut before the search, so the search and the new record use the same name; a longer name
    // would miss a location already stored under its first 30 characters.
    const QString stored = name.left(30);
    try {
        Transaction transaction(m_db);
        if (seekLocation(m_db, id, stored)) {
            // Nothing was written; the commit just ends the transaction before the location is
            // read.
            transaction.commit();
            result.record = readLocation(id, stored);
            result.outcome = LocationSaveResult::Outcome::Exists;
            // No engine call failed here, so the error is made by hand to give the caller one with
            // this outcome too.
            result.error = EngineError(err::DuplicateKey, QStringLiteral("Category"));
            return result;
        }
        // A client deleted elsewhere meanwhile gets no location; a location deleted
        // elsewhere and stored again numbers on after the incidents it already has.
        if (m_db.scalar(QStringLiteral("SELECT count(*) FROM Clients WHERE Client_ID = ?"), {id}).toInt() == 0)
            throw EngineError(err::RecordDeleted, QStringLiteral("Clients"));
        // If the log already holds incidents up to 14 for this location, the counter starts at 14
        // and the next incident gets 15. With none it starts at 0 and the first gets 1.
        const QVariant last = m_db.scalar(
            QStringLiteral("SELECT coalesce(max(IncedentNumber), 0) FROM log WHERE ") + AtLocation, {stored, id});
        auto table = m_db.openTable(QStringLiteral("Category"));
        table->addNew();
        table->setField(QStringLiteral("Client_ID"), id);
        table->setField(QStringLiteral("Category"), stored);
        table->setField(QStringLiteral("IncedentNumber"), last.toLongLong());
        writeDetails(*table, infoFormat, details);
        table->update();
        transaction.commit();
        result.record = readLocation(id, stored);
        result.outcome = LocationSaveResult::Outcome::Saved;
    } catch (const EngineError &e) {
        result.record.reset();
        result.outcome = LocationSaveResult::Outcome::Failed;
        result.error = e;
    }
    return result;
}

// The id is compared as given, so leading blanks must already be removed.
std::unique_ptr<RecordSet> IncidentRules::previousLogs(const QString &clientId, const QString &category)
{
    return m_db.openRecordSet(QStringLiteral("SELECT * FROM log WHERE ") + AtLocation, {category, clientId});
}

// Problem, solution and item are not read here and keep their empty defaults; previousLog fills
// them from a single record.
std::vector<PreviousLog> IncidentRules::previousLogList(const QString &clientId, const QString &category)
{
    // The record set walks its keys in rowid order; so does the list.
    std::vector<PreviousLog> logs;
    for (const QVariantList &row :
         m_db.query(QStringLiteral("SELECT rowid, IncedentNumber, Auth_Date, Type, Level, Auth_Name, Time FROM log "
                                   "WHERE ")
                        + AtLocation + QStringLiteral(" ORDER BY rowid"),
                    {category, clientId})) {
        PreviousLog log;
        log.key = row[0].toLongLong();
        log.number = row[1].toLongLong();
        // Only the date part is parsed, as in openIncidentLines.
        log.date = QDate::fromString(row[2].toString().left(10), Qt::ISODate);
        log.type = row[3].toString();
        log.level = row[4].toString();
        log.author = row[5].toString();
        log.time = row[6].toString();
        logs.push_back(log);
    }
    return logs;
}

PreviousLog IncidentRules::previousLog(const Cursor &logs)
{
    PreviousLog log;
    log.key = logs.currentRowId();
    const QVariant number = logs.field(QStringLiteral("IncedentNumber"));
    // A log record without a number is shown as number 0.
    log.number = number.isNull() ? 0 : number.toLongLong();
    log.problem = logs.textOrEmpty(QStringLiteral("Problem"));
    log.solution = logs.textOrEmpty(QStringLiteral("Solution"));
    log.type = logs.textOrEmpty(QStringLiteral("Type"));
    log.level = logs.textOrEmpty(QStringLiteral("Level"));
    log.author = logs.textOrEmpty(QStringLiteral("Auth_Name"));
    log.date = logs.field(QStringLiteral("Auth_Date")).toDate();
    log.time = logs.textOrEmpty(QStringLiteral("Time"));
    // A null item converts to 0, which stands for no item.
    log.itemId = logs.field(QStringLiteral("ItemID")).toLongLong();
    return log;
}

// Any direction other than 0 moves forward. An engine error gives the same empty result as running
// past either end, so the caller cannot tell the two apart.
std::optional<PreviousLog> IncidentRules::stepPreviousLog(Cursor &logs, int direction)
{
    try {
        if (direction == 0)
            logs.movePrevious();
        else
            logs.moveNext();
        if (!logs.hasCurrent())
            return std::nullopt;
        return previousLog(logs);
    } catch (const EngineError &) {
        return std::nullopt;
    }
}

} // namespace caselore
