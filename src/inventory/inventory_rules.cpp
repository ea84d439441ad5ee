/*
 * Turns rows of table `inventory` into InventoryItem values and back, and checks an item before it
 * is written. Reads of items go through one SELECT whose column order itemOf() relies on. add()
 * and change() open a transaction, let refusal() judge the item in its stored form, then write and
 * commit; a return before the commit leaves nothing written. There an EngineError becomes a result
 * through failed(), while the listing methods let it through. remove() hands its SQL steps to
 * moveToArchive().
 */
#include "inventory_rules.h"

#include "data/schema.h"
#include "data/text_fold.h"

#include <utility>

namespace caselore {

namespace {

// itemOf() reads these columns by position, 0 to 9, so a column added, dropped or moved here must
// be changed there too.
const QString Columns = QStringLiteral("ItemID, Client_ID, Category, Kind, Make, Model, Serial_Number, Bought, "
                                       "Warranty_End, Notes");
// ItemID comes last so that items alike in all the other columns still have a fixed order.
const QString ItemOrder = QStringLiteral("Category, Kind, Make, Model, ItemID");

// Only the first ten characters count, so "2021-03-04 00:00:00" gives 4 March 2021. NULL and text
// that is no ISO date both give a null date.
QDate isoDate(const QVariant &value)
{
    return value.isNull() ? QDate() : QDate::fromString(value.toString().left(10), Qt::ISODate);
}

// The reverse of isoDate(): an unknown date is written as NULL, not as an empty string.
QVariant dateValue(const QDate &date)
{
    return date.isValid() ? QVariant(date.toString(Qt::ISODate)) : QVariant();
}

// Blank text is written as NULL, so a field of spaces and an empty field look the same in the
// table.
QVariant textValue(const QString &text)
{
    const QString value = text.trimmed();
    return value.isEmpty() ? QVariant() : QVariant(value);
}

// The row must have the layout of Columns. A NULL text column becomes an empty string, so callers
// need not tell the two apart.
InventoryItem itemOf(const QVariantList &row)
{
    InventoryItem item;
    item.itemId = row[0].toLongLong();
    item.clientId = row[1].toString();
    item.location = row[2].toString();
    item.kind = row[3].toString();
    item.make = row[4].toString();
    item.model = row[5].toString();
    item.serialNumber = row[6].toString();
    item.bought = isoDate(row[7]);
    item.warrantyEnd = isoDate(row[8]);
    item.notes = row[9].toString();
    return item;
}

// A text without control characters (a pasted escape or tab in a serial number would
// make it another number that looks the same); the notes keep their tabs and line breaks.
QString withoutControls(QString text, bool keepLines)
{
    text.removeIf([keepLines](QChar c) {
        if (keepLines && (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')))
            return false;
        // Returning true removes the character and puts nothing in its place: with keepLines
        // false, "AB", a tab and "12" become "AB12".
        return c.category() == QChar::Other_Control;
    });
    return text;
}

// What the table holds for an item: no control characters, and blanks at the ends of
// a one-line field are not kept.
InventoryItem stored(InventoryItem item)
{
    // The pointers lead into the by-value copy, so the caller's item is untouched. Controls go
    // before the trim: in "AB", a blank and an escape, trimming first would stop at the escape and
    // leave the blank behind.
    for (QString *text : {&item.clientId, &item.location, &item.kind, &item.make, &item.model, &item.serialNumber})
        *text = withoutControls(*text, false).trimmed();
    item.notes = withoutControls(item.notes, true);
    return item;
}

// Nine values in the order of the INSERT's columns and the UPDATE's SET list. The item number is
// left out; change() appends it for its WHERE.
QVariantList values(const InventoryItem &given)
{
    // The same cleaning that refusal() applies, so the values written are the ones that were
    // checked.
    const InventoryItem item = stored(given);
    return {textValue(item.clientId), textValue(item.location), textValue(item.kind),   textValue(item.make),
            textValue(item.model),    textValue(item.serialNumber), dateValue(item.bought), dateValue(item.warrantyEnd),
            item.notes.isEmpty() ? QVariant() : QVariant(item.notes)};
}

// A refusal by a rule: `error` stays empty, which sets it apart from a result made by failed().
InventorySaveResult refused(InventorySaveResult::Outcome outcome, const QString &message)
{
    InventorySaveResult result;
    result.outcome = outcome;
    result.message = message;
    return result;
}

InventorySaveResult failed(const EngineError &e)
{
    InventorySaveResult result;
    result.error = e;
    // change() throws the first two numbers itself when its comparison fails, so its own findings
    // and the engine's end in the same outcomes.
    switch (e.number()) {
    case err::DataChanged:
        result.outcome = InventorySaveResult::Outcome::Changed;
        result.message = QStringLiteral("THIS ITEM WAS CHANGED ON ANOTHER WORKSTATION.\rIT IS SHOWN AS SAVED THERE.");
        break;
    case err::RecordDeleted:
        result.outcome = InventorySaveResult::Outcome::Deleted;
        result.message = QStringLiteral("THIS ITEM WAS DELETED ON ANOTHER WORKSTATION.");
        break;
    default:
        result.outcome = InventorySaveResult::Outcome::Failed;
        break;
    }
    return result;
}

} // namespace

InventoryRules::InventoryRules(Database &db, QString workDir)
    : m_db(db)
    , m_workDir(std::move(workDir))
{
}

// `where` and `orderBy` become part of the SQL text and must be fixed strings; anything typed by a
// user belongs in `params`. Placeholders in `orderBy` come after those in `where`, and their
// values must follow in that order.
std::vector<InventoryItem> InventoryRules::read(const QString &where, const QVariantList &params, const QString &orderBy)
{
    std::vector<InventoryItem> items;
    for (const QVariantList &row :
         m_db.query(QStringLiteral("SELECT %1 FROM inventory WHERE %2 ORDER BY %3").arg(Columns, where, orderBy), params))
        items.push_back(itemOf(row));
    return items;
}

std::vector<InventoryItem> InventoryRules::itemsAt(const QString &clientId, const QString &location)
{
    if (location.isEmpty())
        return read(QStringLiteral("Client_ID = ?"), {clientId}, ItemOrder);
    return read(QStringLiteral("Client_ID = ? AND Category = ?"), {clientId, location}, ItemOrder);
}

std::optional<InventoryItem> InventoryRules::item(qint64 itemId)
{
    const auto items = read(QStringLiteral("ItemID = ?"), {itemId}, QStringLiteral("ItemID"));
    if (items.empty())
        return std::nullopt;
    return items.front();
}

std::vector<InventoryItem> InventoryRules::search(const QString &text, const QString &clientId, const QString &location)
{
    // Blank text finds nothing and does not reach the database.
    const QString sought = text.trimmed();
    if (sought.isEmpty())
        return {};
    // The outer parentheses keep the client and location conditions, added with AND, applied to
    // all five alternatives. A NULL column gives NULL instead of a match, but another column can
    // still make the OR true.
    QString where = QStringLiteral("(instr(1, Serial_Number, ?, 1) <> 0 OR instr(1, Kind, ?, 1) <> 0 OR "
                                   "instr(1, Make, ?, 1) <> 0 OR instr(1, Model, ?, 1) <> 0 OR "
                                   "instr(1, Notes, ?, 1) <> 0)");
    QVariantList params{sought, sought, sought, sought, sought};
    if (!clientId.isEmpty()) {
        where += QStringLiteral(" AND Client_ID = ?");
        params << clientId;
        // A location is used only together with a client; given alone it is ignored.
        if (!location.isEmpty()) {
            where += QStringLiteral(" AND Category = ?");
            params << location;
        }
    }
    // A serial number that holds the text comes before an item that only mentions it.
    params << sought;
    // The CASE sorts serial number matches as 0 and the rest as 1. For "hp", serial "HP123" comes
    // before an item of make "HP" without a serial number, since a NULL comparison falls to the
    // ELSE.
    return read(where, params,
                QStringLiteral("CASE WHEN instr(1, Serial_Number, ?, 1) <> 0 THEN 0 ELSE 1 END, Client_ID, ") + ItemOrder);
}

std::vector<ItemIncident> InventoryRules::incidents(qint64 itemId)
{
    std::vector<ItemIncident> result;
    // The incident number decides the order of incidents with the same date, higher first. The
    // selected columns follow the order of ItemIncident's fields, which are filled by position
    // below.
    for (const QVariantList &row : m_db.query(QStringLiteral("SELECT IncedentNumber, Auth_Date, Type, [Level], Problem "
                                                             "FROM log WHERE ItemID = ? "
                                                             "ORDER BY Auth_Date DESC, IncedentNumber DESC"),
                                              {itemId}))
        result.push_back({row[0].toLongLong(), isoDate(row[1]), row[2].toString(), row[3].toString(), row[4].toString()});
    return result;
}

// Runs inside the caller's transaction, so what it finds still holds when the caller writes. The
// tests that need no query come first, and the first rule broken is the one reported.
std::optional<InventorySaveResult> InventoryRules::refusal(const InventoryItem &given)
{
    // The cleaned form is judged, so a kind made only of tabs or blanks counts as empty.
    const InventoryItem item = stored(given);
    using Outcome = InventorySaveResult::Outcome;
    if (item.kind.trimmed().isEmpty())
        return refused(Outcome::Invalid, QStringLiteral("PLEASE ENTER THE KIND OF EQUIPMENT"));
    // Equal dates pass, and the test is skipped when either date is unknown.
    if (item.bought.isValid() && item.warrantyEnd.isValid() && item.warrantyEnd < item.bought)
        return refused(Outcome::Invalid, QStringLiteral("THE WARRANTY CANNOT END BEFORE THE ITEM WAS BOUGHT"));
    if (m_db.scalar(QStringLiteral("SELECT count(*) FROM Category WHERE Client_ID = ? AND Category = ?"),
                    {item.clientId, item.location})
            .toInt()
        == 0)
        return refused(Outcome::LocationMissing,
                       QStringLiteral("THIS LOCATION IS NOT ON FILE\rIT MAY HAVE BEEN DELETED ON ANOTHER WORKSTATION."));
    const QString serial = item.serialNumber;
    // Items without a serial number are not compared, so any number of them may be stored.
    if (!serial.isEmpty()) {
        // Serial number and make compared as the indexes compare names: letter case and
        // accents aside, on either engine.
        const Engine engine = m_db.engine();
        // Values must be added in placeholder order: serial number, then make if there is one,
        // then item number.
        QVariantList params = foldedEqualsParams(serial);
        // An item without a make is compared only with others without one, so serial "123" of make
        // "HP" does not block "123" with no make.
        QString sameMake = QStringLiteral("(Make IS NULL OR Make = '')");
        if (!item.make.isEmpty()) {
            sameMake = sqlFoldedEquals(engine, QStringLiteral("inventory"), QStringLiteral("Make"));
            params << foldedEqualsParams(item.make);
        }
        // Keeps an item being changed from counting as its own duplicate.
        params << item.itemId;
        const auto rows = m_db.query(QStringLiteral("SELECT Client_ID, Category FROM inventory WHERE %1 AND %2 AND ItemID <> ?")
                                         .arg(sqlFoldedEquals(engine, QStringLiteral("inventory"), QStringLiteral("Serial_Number")),
                                              sameMake),
                                     params);
        if (!rows.empty())
            return refused(Outcome::Duplicate, QStringLiteral("SERIAL NUMBER %1 IS ON FILE ALREADY\r(%2, %3)")
                                                   .arg(serial, rows[0][0].toString(), rows[0][1].toString()));
    }
    return std::nullopt;
}

InventorySaveResult InventoryRules::add(const InventoryItem &item)
{
    try {
        Transaction transaction(m_db);
        InventoryItem fresh = item;
        // A number left over from a copied item would exclude that item from the duplicate test.
        // Adding a copy of item 12 must still find item 12.
        fresh.itemId = 0;
        if (auto refusedWith = refusal(fresh))
            return *refusedWith;
        m_db.execute(QStringLiteral("INSERT INTO inventory (Client_ID, Category, Kind, Make, Model, Serial_Number, "
                                    "Bought, Warranty_End, Notes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     values(fresh));
        InventorySaveResult result;
        // Taken right after the INSERT and before the commit, while that row is still the last one
        // inserted.
        result.itemId = m_db.lastInsertRowId();
        transaction.commit();
        // Set only after the commit; if the commit throws, the catch below returns a failure
        // instead.
        result.outcome = InventorySaveResult::Outcome::Saved;
        return result;
    } catch (const EngineError &e) {
        return failed(e);
    }
}

InventorySaveResult InventoryRules::change(const InventoryItem &read, const InventoryItem &changed)
{
    try {
        Transaction transaction(m_db);
        // Read again inside the write transaction: nobody can change it between the
        // comparison and the write.
        const std::optional<InventoryItem> now = item(read.itemId);
        // Thrown and not returned, so that failed() supplies the same outcome and message as for
        // an engine error.
        if (!now)
            throw EngineError(err::RecordDeleted, QStringLiteral("inventory"));
        if (*now != stored(read))
            throw EngineError(err::DataChanged, QStringLiteral("inventory"));
        InventoryItem next = changed;
        // The number comes from `read`, whatever `changed` holds, so refusal() leaves out the same
        // row that the UPDATE writes.
        next.itemId = read.itemId;
        if (auto refusedWith = refusal(next))
            return *refusedWith;
        QVariantList params = values(next);
        // The WHERE placeholder is the last of the ten, after the nine column values.
        params << read.itemId;
        m_db.execute(QStringLiteral("UPDATE inventory SET Client_ID = ?, Category = ?, Kind = ?, Make = ?, Model = ?, "
                                    "Serial_Number = ?, Bought = ?, Warranty_End = ?, Notes = ? WHERE ItemID = ?"),
                     params);
        transaction.commit();
        InventorySaveResult result;
        result.outcome = InventorySaveResult::Outcome::Saved;
        result.itemId = read.itemId;
        return result;
    } catch (const EngineError &e) {
        return failed(e);
    }
}

ArchiveMoveResult InventoryRules::remove(qint64 itemId, const ArchiveMoveHooks &hooks)
{
    // SELECT * carries over whatever columns `inventory` has, so a column added there must also be
    // one that `oldinventory` can take.
    static const std::vector<ArchiveStep> copies = {
        {"Saving Inventory Information", "INSERT INTO oldinventory IN 'oldinfo.mdb' SELECT * FROM inventory WHERE ItemID = ?",
         "archived-inventory"},
    };
    static const std::vector<ArchiveStep> deletions = {
        {"Deleting Inventory Information", "DELETE FROM inventory WHERE ItemID = ?", "deleted-inventory"},
    };
    bool gone = false;
    // Matching no row is no error in SQL, so the callback turns a count of 0 into an EngineError.
    // It relies on rowsAffected() still belonging to the step just run; another statement before
    // it would replace the count.
    ArchiveMoveResult result = moveToArchive(m_db, m_workDir, copies, deletions, {itemId}, hooks, [&] {
        gone = m_db.rowsAffected() == 0;
        if (gone) // deleted meanwhile on another workstation: nothing to move
            throw EngineError(err::RecordDeleted, QStringLiteral("inventory"));
    });
    return result;
}

} // namespace caselore
