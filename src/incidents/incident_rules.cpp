/*
 * Numbers, stores and updates incidents in the log, and turns stored fields into the lines and
 * labels shown for them. The text and time helpers at the top keep no state, and the IncidentRules
 * methods build on them. A new incident takes its number from the location's Category record
 * before its log record is written; a continued one rewrites the record the caller has made
 * current in the record set it passes in. Both turn an engine error into a result value, while the
 * lookups let it through to their caller.
 */
#include "incident_rules.h"

#include "data/values.h"

#include <QRegularExpression>

namespace caselore {

namespace {

// The value "0" in this field marks a completed incident: acceptNew and continueIncident write it
// on completion, and the condition below leaves such records out.
const QString Level = QStringLiteral("Level");
// A location's open incidents. The condition on the level is written exactly as the
// partial index on the open incidents has it, so the engine can use that index.
const QString OpenAtLocation = QStringLiteral("category = ? AND client_ID = ? AND [Level] <> '0'");

// Writes one field; a value too long for it is left out (3163) and named.
void setOrSkip(Cursor &record, const QString &field, const QVariant &value, QStringList &skipped)
{
    // The field is tried on its own so that one long value does not cost the whole record.
    try {
        record.setField(field, value);
    } catch (const EngineError &e) {
        // Any other error goes on to the caller, whose handler gives up the whole record.
        if (e.number() != err::ValueTooLarge)
            throw;
        skipped << field;
    }
}

} // namespace

// The start must have its minute at positions 3 and 4. From "10:50" to 11:05 the minutes are 50
// and 5, so the wrapped case gives 5 + 60 - 50 + 1 = 16; from "10:05" to 10:20 it is 20 - 5 + 1 =
// 16. The 1 added counts the starting minute itself, so with valid minutes the result lies between
// 1 and 60.
int minutesSpent(const QString &entryStart, const QTime &now)
{
    const int m0 = entryStart.mid(3, 2).toInt();
    const int m1 = now.minute();
    if (m1 < m0)
        return m1 + 60 - m0 + 1;
    return m1 - m0 + 1;
}

// Both parts are padded to two digits, which is the layout minutesSpent needs in its start text.
QString clockText(const QTime &time)
{
    return time.toString(QStringLiteral("HH:mm"));
}

long long leadingNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+"));
    const QRegularExpressionMatch m = number.match(text.trimmed());
    if (!m.hasMatch())
        return 0;
    // A run of digits too long for a long long makes the conversion fail, and the result is then
    // 0, as for a text without a number.
    bool ok = false;
    const long long value = m.captured(0).toLongLong(&ok);
    return ok ? value : 0;
}

// The text is read by leadingNumber, so "3x" is level 3 and "12" is refused. A text that is not
// empty but begins with no number reads as 0, the level of a completed incident.
std::optional<int> incidentLevel(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const long long level = leadingNumber(text);
    if (level < 0 || level > 9)
        return std::nullopt;
    return static_cast<int>(level);
}

// Only the blank character is removed, not tabs: "  12 " becomes "12 ". The location methods put
// an id through this before they search or store, so the same client is found under one form.
QString withoutLeadingBlanks(QString text)
{
    while (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    return text;
}

QString openIncidentLine(long long number, const QString &type, const QString &calls)
{
    // The blank stands where a negative number has its sign. 7 becomes " 7" and is then padded to
    // "   7"; 1234 becomes " 1234", five characters, which the padding does not cut, so the rest
    // of the line moves one place to the right.
    const QString numberText = number < 0 ? QString::number(number) : QLatin1Char(' ') + QString::number(number);
    return numberText.rightJustified(4) + QLatin1Char(' ') + type.rightJustified(20) + QLatin1Char(' ') + calls;
}

QString openIncidentLine(long long number, const QString &type, const QString &calls, const QDate &date,
                         const QString &problem)
{
    // Line breaks and runs of blanks in the problem become single blanks, which keeps the entry on
    // one line.
    QString start = problem.simplified();
    // The three dots count towards the limit: of a text of 50 characters the first 37 are kept,
    // which with the dots makes 40. A blank left at the cut is trimmed away, so the result can be
    // a little shorter.
    if (start.size() > ProblemStartLength)
        start = start.left(ProblemStartLength - 3).trimmed() + QStringLiteral("...");
    return openIncidentLine(number, type, calls) + QStringLiteral("  ") + shortDateText(date).rightJustified(10)
        + QStringLiteral("  ") + start;
}

// Empty or blank parts leave no double blank behind: "Printer", "", "X2" and serial "77" give
// "Printer X2 (77)", and a serial number alone gives "(77)". With nothing filled in the label is
// empty.
QString itemLabel(const QString &kind, const QString &make, const QString &model, const QString &serial)
{
    QStringList parts;
    for (const QString &part : {kind, make, model})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    QString label = parts.join(QLatin1Char(' '));
    if (!serial.trimmed().isEmpty())
        label += (label.isEmpty() ? QStringLiteral("(") : QStringLiteral(" (")) + serial.trimmed() + QLatin1Char(')');
    return label;
}

IncidentRules::IncidentRules(Database &db) : m_db(db) {}

std::vector<LocationItem> IncidentRules::locationItems(const QString &clientId, const QString &category)
{
    std::vector<LocationItem> items;
    // ItemID comes last in the order so that items with the same kind, make and model keep a fixed
    // order between reads.
    for (const QVariantList &row : m_db.query(QStringLiteral("SELECT ItemID, Kind, Make, Model, Serial_Number FROM inventory "
                                                             "WHERE Client_ID = ? AND Category = ? "
                                                             "ORDER BY Kind, Make, Model, ItemID"),
                                              {withoutLeadingBlanks(clientId), category}))
        items.push_back({row[0].toLongLong(),
                         itemLabel(row[1].toString(), row[2].toString(), row[3].toString(), row[4].toString())});
    return items;
}

std::optional<QString> IncidentRules::itemLabelOf(qint64 itemId)
{
    const auto rows = m_db.query(QStringLiteral("SELECT Kind, Make, Model, Serial_Number FROM inventory WHERE ItemID = ?"),
                                 {itemId});
    if (rows.empty())
        return std::nullopt;
    return itemLabel(rows[0][0].toString(), rows[0][1].toString(), rows[0][2].toString(), rows[0][3].toString());
}

// acceptNew and continueIncident call this inside their transaction, so the answer still holds
// when the item is written to the log. An item that exists but belongs to another location counts
// as missing.
bool IncidentRules::itemAt(qint64 itemId, const QString &clientId, const QString &category)
{
    return m_db.scalar(QStringLiteral("SELECT count(*) FROM inventory WHERE ItemID = ? AND Client_ID = ? AND Category = ?"),
                       {itemId, withoutLeadingBlanks(clientId), category})
               .toInt()
        > 0;
}

std::optional<QString> IncidentRules::clientId(const QString &clientName)
{
    auto clients = m_db.openTable(QStringLiteral("Clients"));
    clients->setIndex(QStringLiteral("client_id"));
    clients->seek(QStringLiteral("="), {clientName});
    if (clients->noMatch())
        return std::nullopt;
    return clients->textOrEmpty(QStringLiteral("client_id"));
}

std::unique_ptr<RecordSet> IncidentRules::allIncidents()
{
    return m_db.openRecordSet(QStringLiteral("SELECT * FROM log"));
}

// The values follow the order of the placeholders in OpenAtLocation, category first. The id is
// compared as given, without removing leading blanks, so the caller passes it as it is stored.
std::unique_ptr<RecordSet> IncidentRules::openIncidents(const QString &clientId, const QString &category)
{
    return m_db.openRecordSet(QStringLiteral("SELECT * FROM log WHERE ") + OpenAtLocation, {category, clientId});
}

std::vector<OpenIncidentEntry> IncidentRules::openIncidentLines(const QString &clientId, const QString &category)
{
    // The record set walks its keys in rowid order; so does this.
    std::vector<OpenIncidentEntry> entries;
    // The rowid becomes the entry's key, which ties a chosen line to its log record. The rowid
    // order has to stay the same as that of the record set from openIncidents.
    for (const QVariantList &row :
         m_db.query(QStringLiteral("SELECT rowid, IncedentNumber, Type, Num_Calls, Auth_Date, Problem FROM log WHERE ")
                        + OpenAtLocation + QStringLiteral(" ORDER BY rowid"),
                    {category, clientId}))
        entries.push_back({row[0].toLongLong(),
                           openIncidentLine(row[1].toLongLong(), row[2].toString(), row[3].toString(),
                                            QDate::fromString(row[4].toString().left(10), Qt::ISODate), row[5].toString())});
    return entries;
}

// A counter of 7 becomes 8 and 8 is returned; a null counter counts as 0, so the first number is
// 1. The inner SELECT picks one row at most, so one counter moves even if several rows match. When
// no location matches, nothing is updated and no row comes back, which acceptNew takes as
// LocationMissing. The values are given in the order of the index fields, client id before
// category.
SqlStatement nextIncidentNumber(Database &db, const QString &clientId, const QString &category)
{
    // The number is read, increased and written back in one statement.
    const IndexMatch location = Table::match(db, QStringLiteral("Category"), QStringLiteral("Category"), {clientId, category});
    return {QStringLiteral("UPDATE Category SET IncedentNumber = coalesce(IncedentNumber, 0) + 1 WHERE rowid = "
                           "(SELECT rowid FROM Category WHERE %1 ORDER BY %2 LIMIT 1) RETURNING IncedentNumber")
                .arg(location.where, location.orderBy),
            location.params};
}

// The transaction lives inside the try block, so leaving it by return or by exception before the
// commit undoes the number, the log record and the knowledge base entry together. The checks that
// can refuse the incident come before addNew, so a refusal leaves no half-filled record in
// `logSet`.
AcceptResult IncidentRules::acceptNew(RecordSet &logSet, const NewIncident &incident, const QDateTime &now,
                                      const CrashPoint &crashPoint)
{
    AcceptResult result;
    try {
        // Any failure fails the whole accept, so no statement needs a savepoint of its own.
        Transaction transaction(m_db, StatementFailure::FailsTransaction);
        const QString id = withoutLeadingBlanks(incident.clientId);
        const SqlStatement next = nextIncidentNumber(m_db, id, incident.category);
        const std::vector<QVariantList> counted = m_db.query(next.sql, next.params);
        if (counted.empty()) {
            result.outcome = AcceptResult::Outcome::LocationMissing;
            return result; // the guard rolls back
        }
        if (incident.itemId != 0 && !itemAt(incident.itemId, id, incident.category)) {
            result.outcome = AcceptResult::Outcome::ItemMissing;
            return result; // the guard rolls back the number too
        }
        const long long number = counted.front().value(0).toLongLong();
        reach(crashPoint, "counted");

        const QString time = clockText(now.time());
        const QDate today = now.date();
        logSet.addNew();
        // Fields skipped in the log record and in the solutions record go into this one list, so a
        // long problem text can be named twice.
        QStringList &skipped = result.skippedFields;
        setOrSkip(logSet, QStringLiteral("Auth_Date"), today, skipped);
        setOrSkip(logSet, QStringLiteral("Time"), incident.entryStart, skipped);
        setOrSkip(logSet, QStringLiteral("Problem"), incident.problem, skipped);
        setOrSkip(logSet, QStringLiteral("Solution"), incident.solution, skipped);
        setOrSkip(logSet, QStringLiteral("Category"), incident.category, skipped);
        setOrSkip(logSet, QStringLiteral("Type"), incident.type, skipped);
        setOrSkip(logSet, Level, QString::number(incident.level), skipped);
        setOrSkip(logSet, QStringLiteral("Num_Calls"), QStringLiteral("1"), skipped);
        // Level 0 means the incident is solved as it is logged, so its completion fields are
        // filled at once with the same date, clock time and author.
        if (incident.level == 0) {
            setOrSkip(logSet, QStringLiteral("Comp_Date"), today, skipped);
            setOrSkip(logSet, QStringLiteral("Time_Comp"), time, skipped);
            setOrSkip(logSet, QStringLiteral("Auth_Name_Comp"), incident.author, skipped);
        }
        setOrSkip(logSet, QStringLiteral("Client_ID"), id, skipped);
        setOrSkip(logSet, QStringLiteral("IncedentNumber"), number, skipped);
        setOrSkip(logSet, QStringLiteral("Auth_Name"), incident.author, skipped);
        if (incident.callBack)
            setOrSkip(logSet, QStringLiteral("CallBack"), 1, skipped);
        // Written without setOrSkip, so any error here fails the whole accept instead of leaving
        // the item out. Without an item the field is not touched.
        if (incident.itemId != 0)
            logSet.setField(QStringLiteral("ItemID"), incident.itemId);
        setOrSkip(logSet, QStringLiteral("Tot_Time"),
                  QString::number(minutesSpent(incident.entryStart, now.time())), skipped);
        logSet.update();
        reach(crashPoint, "logged");

        if (incident.addToKnowledgeBase) {
            auto solutions = m_db.openTable(QStringLiteral("solutions"));
            solutions->addNew();
            setOrSkip(*solutions, QStringLiteral("Auth_Name"), incident.author, skipped);
            setOrSkip(*solutions, QStringLiteral("Auth_Date"), today, skipped);
            setOrSkip(*solutions, QStringLiteral("Problem"), incident.problem, skipped);
            setOrSkip(*solutions, QStringLiteral("Solution"), incident.solution, skipped);
            setOrSkip(*solutions, QStringLiteral("Client_ID"), id, skipped);
            solutions->update();
            reach(crashPoint, "solution-added");
        }
        // The outcome and the number are set after the commit, so a commit that throws is reported
        // as Failed with number 0.
        transaction.commit();
        result.outcome = AcceptResult::Outcome::Saved;
        result.incidentNumber = number;
    } catch (const EngineError &e) {
        // The transaction has already been rolled back here. `logSet` belongs to the caller and
        // may still hold the unfinished new record, which must be dropped before the set is used
        // again.
        if (logSet.isEditing())
            logSet.cancelUpdate();
        result.outcome = AcceptResult::Outcome::Failed;
        result.error = e;
        // No record was written, so a list of skipped fields would mislead the caller.
        result.skippedFields.clear();
    }
    return result;
}

// `itemId` has three cases: without a value the stored item stays, 0 clears it to null, and any
// other id must be at the location named by the log record itself. Fields are written directly,
// not through setOrSkip, so a value too long fails the update and the stored texts stay whole.
ContinueResult IncidentRules::continueIncident(RecordSet &logSet, const QString &problem, const QString &solution,
                                               bool close, const QString &author, const QString &entryStart,
                                               const QDateTime &now, std::optional<qint64> itemId)
{
    ContinueResult result;
    try {
        // A new item is looked for and written in one transaction, so it cannot be
        // deleted between the two; without one the update is a single write.
        std::optional<Transaction> transaction;
        if (itemId)
            transaction.emplace(m_db);
        if (itemId && *itemId != 0
            && !itemAt(*itemId, logSet.textOrEmpty(QStringLiteral("Client_ID")), logSet.textOrEmpty(QStringLiteral("Category")))) {
            // Returned before edit is called, so the record has no open edit to cancel.
            result.outcome = ContinueResult::Outcome::ItemMissing;
            return result;
        }
        logSet.edit();
        logSet.setField(QStringLiteral("Problem"), problem);
        logSet.setField(QStringLiteral("Solution"), solution);
        // The count is kept as text: "3" becomes "4", and a text without a leading number becomes
        // "1".
        logSet.setField(QStringLiteral("Num_Calls"),
                        QString::number(leadingNumber(logSet.textOrEmpty(QStringLiteral("Num_Calls"))) + 1));
        if (close) {
            logSet.setField(QStringLiteral("Comp_Date"), now.date());
            logSet.setField(QStringLiteral("Time_Comp"), clockText(now.time()));
            // This takes the incident out of the open incidents of its location.
            logSet.setField(Level, QStringLiteral("0"));
            logSet.setField(QStringLiteral("Auth_Name_Comp"), author);
        }
        // The minutes of this entry are added to the stored ones: "12" and an entry of 16 give
        // "28".
        const long long total =
            leadingNumber(logSet.textOrEmpty(QStringLiteral("Tot_Time"))) + minutesSpent(entryStart, now.time());
        logSet.setField(QStringLiteral("Tot_Time"), QString::number(total));
        if (itemId)
            logSet.setField(QStringLiteral("ItemID"), *itemId != 0 ? QVariant(*itemId) : QVariant());
        logSet.update();
        if (transaction)
            transaction->commit();
        result.outcome = ContinueResult::Outcome::Saved;
    } catch (const EngineError &e) {
        // The open edit is dropped first, so the caller gets the record set back ready for another
        // try.
        if (logSet.isEditing())
            logSet.cancelUpdate();
        result.error = e;
        // These two errors get outcomes of their own because another workstation caused them; the
        // error itself is kept in each case.
        if (e.number() == err::DataChanged)
            result.outcome = ContinueResult::Outcome::Changed;
        else if (e.number() == err::RecordDeleted)
            result.outcome = ContinueResult::Outcome::Deleted;
        else
            result.outcome = ContinueResult::Outcome::Failed;
    }
    return result;
}

QStringList IncidentRules::problemTypes()
{
    QStringList types;
    for (const QVariantList &row : m_db.query(QStringLiteral("SELECT keyword FROM [Problem Types] ORDER BY rowid")))
        types << row.value(0).toString();
    return types;
}

// The keyword is returned as cut, so the caller can show and select the text that is stored. No
// search for an existing keyword is made here, and an engine error goes to the caller.
QString IncidentRules::addProblemType(const QString &answer)
{
    const QString keyword = answer.left(20);
    auto types = m_db.openTable(QStringLiteral("Problem Types"));
    types->addNew();
    types->setField(QStringLiteral("Keyword"), keyword);
    types->update();
    return keyword;
}

} // namespace caselore
