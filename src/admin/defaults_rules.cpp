/*
 * Reads and stores settings kept in one-record tables, and edits two shared lists, all through one
 * Database. The read methods remember the raw records they saw; the matching store methods read
 * the tables again inside a transaction and refuse to write if anything differs. So a read has to
 * come before its store, or an existing record counts as changed. Input is checked before the
 * transaction opens, and refusals come back as values that refusalText turns into a message. The
 * list methods keep no state between calls and let engine errors pass to the caller.
 */
#include "defaults_rules.h"

#include "data/maintenance.h"
#include "data/schema.h"

#include <QRegularExpression>

namespace caselore {

namespace {

const QString Level = QStringLiteral("level");
const QString Defaults = QStringLiteral("Default Features");
const QString Options = QStringLiteral("PreLogOptions");

// The default settings that are switches, as `Default Features` names them.
const struct {
    // A member pointer lets one loop read and another write the switches, so a new row here is
    // carried both ways.
    int DefaultSettings::*member;
    const char *field;
} Switches[] = {
    {&DefaultSettings::DoFuzzy, "DoFuzzy"},         {&DefaultSettings::Search_View, "Search_View"},
    {&DefaultSettings::Search_Case, "Search_Case"}, {&DefaultSettings::Pictures, "Pictures"},
    {&DefaultSettings::Problem_Req, "Problem_Req"}, {&DefaultSettings::Solution_Req, "Solution_Req"},
    {&DefaultSettings::LProb_Types, "LProb_Types"}, {&DefaultSettings::Escalation, "Escalation"},
};

// Null becomes an empty text and not "0", so a box without a value stays apart from one that holds
// zero.
QString numberText(const QVariant &value)
{
    return value.isNull() || !value.isValid() ? QString() : QString::number(value.toLongLong());
}

// The reverse of numberText: an empty box is stored as null. Callers check the text with
// digitsOnly first, because toInt would turn other text into 0 without an error.
QVariant numberValue(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text.toInt());
}

// An empty text passes, since it stands for null. The length limit also bounds the number: with
// most = 4 the largest is 9999, well inside an int.
bool digitsOnly(const QString &text, int most)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    return text.size() <= most && digits.match(text).hasMatch();
}

// The first record of a one-record table, or a new one when it has none; the cursor is
// then editing it.
void editFirst(Table &table)
{
    try {
        table.moveFirst();
        table.edit();
    } catch (const EngineError &e) {
        // Only the lack of a record leads to addNew; any other engine error must go on to the
        // caller, or a failed read would end in a second record.
        if (e.number() != err::NoCurrentRecord)
            throw;
        table.addNew();
    }
}

// A table that stays empty reads as a record of the database's defaults.
QVariant fieldOf(const std::optional<QVariantList> &row, const TableInfo &info, const QString &field)
{
    for (size_t i = 0; i < info.fields.size(); ++i) {
        if (info.fields[i].name.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        // The position in info.fields serves as the column index, because row() selects the
        // columns in that same order.
        if (row)
            return row->value(static_cast<int>(i));
        if (const TableDef *def = findTableDef(info.name))
            for (const FieldDef &f : def->fields)
                if (f.name.compare(field, Qt::CaseInsensitive) == 0)
                    return f.defaultValue;
        return {};
    }
    // Reached only when the table has no such field, in contrast to a field without a default,
    // which reads as an invalid value.
    throw EngineError(err::FieldNotFound, field);
}

DefaultsRefusal changed(const EngineError &error)
{
    DefaultsRefusal refusal;
    refusal.reason = DefaultsRefusal::Reason::Changed;
    refusal.error = error;
    return refusal;
}

// A conflict the engine itself reports during the write gets the same reason as one found by
// comparing records, so the user sees the same advice for both.
DefaultsRefusal failed(const EngineError &error)
{
    if (error.number() == err::DataChanged || error.number() == err::RecordDeleted)
        return changed(error);
    DefaultsRefusal refusal;
    refusal.error = error;
    return refusal;
}

} // namespace

// The reasons Changed and Failed read refusal.error, so it must be set for them. The argument
// typed matters only for LocksOut and may be null, which leaves the level in the text empty.
QString refusalText(const DefaultsRefusal &refusal, const DefaultSettings *typed)
{
    switch (refusal.reason) {
    case DefaultsRefusal::Reason::NotALevel:
        return QStringLiteral("A LEVEL IS ONE DIGIT FROM 0 TO 9, OR EMPTY.");
    case DefaultsRefusal::Reason::NotANumber:
        return QStringLiteral("THE PAUSE AND THE DAYS ARE WHOLE NUMBERS OF DIGITS ONLY.");
    case DefaultsRefusal::Reason::LocksOut:
        return QStringLiteral("NO EMPLOYEE HAS LEVEL %1 OR ABOVE: AS THE LEVEL TO EDIT EMPLOYEE INFORMATION IT WOULD "
                              "LOCK EVERY ACCOUNT OUT OF EMPLOYEE SETUP.")
            .arg(typed ? typed->levels[EmployeeLevelBox] : QString());
    case DefaultsRefusal::Reason::Changed:
        return refusal.error->message()
               + QStringLiteral("\rANOTHER WORKSTATION STORED THESE SETTINGS WHILE YOU EDITED THEM.\r"
                                "THE STORED SETTINGS ARE SHOWN; MAKE YOUR CHANGES AGAIN.");
    case DefaultsRefusal::Reason::Failed:
        break;
    }
    return QStringLiteral("THE SETTINGS COULD NOT BE STORED: ") + describeFailure(*refusal.error) + QLatin1Char('.');
}

DefaultsRules::DefaultsRules(Database &db) : m_db(db) {}

std::optional<QVariantList> DefaultsRules::row(const QString &table)
{
    // Naming the columns from tableInfo, and not using *, ties the order of the values to
    // info.fields, on which fieldOf depends.
    const std::shared_ptr<const TableInfo> info = m_db.tableInfo(table);
    QStringList columns;
    for (const FieldDef &f : info->fields)
        columns << sqlName(f.name);
    const auto rows = m_db.query(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid LIMIT 1").arg(columns.join(u", "), sqlName(table)));
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

// Keeps both raw records as the state that storeDefaults later compares with. A null switch reads
// as 0.
DefaultSettings DefaultsRules::readDefaults()
{
    m_level = row(Level);
    m_defaults = row(Defaults);
    const auto levelInfo = m_db.tableInfo(Level);
    const auto defaultsInfo = m_db.tableInfo(Defaults);
    DefaultSettings s;
    for (int i = 0; i < LevelBoxCount; ++i)
        s.levels[i] = numberText(fieldOf(m_level, *levelInfo, QString::fromLatin1(LevelFields[i])));
    for (const auto &sw : Switches)
        s.*sw.member = fieldOf(m_defaults, *defaultsInfo, QString::fromLatin1(sw.field)).toInt();
    s.pause = numberText(fieldOf(m_defaults, *defaultsInfo, QStringLiteral("Pause_Interval")));
    s.startupScreen = fieldOf(m_defaults, *defaultsInfo, QStringLiteral("StartupScreen")).toString();
    return s;
}

// Writes both tables in one transaction, so neither is committed without the other. Returns
// nullopt on success.
std::optional<DefaultsRefusal> DefaultsRules::storeDefaults(const DefaultSettings &settings, const CrashPoint &crashPoint)
{
    for (int i = 0; i < LevelBoxCount; ++i) {
        if (!digitsOnly(settings.levels[i], 1)) {
            DefaultsRefusal refusal;
            refusal.reason = DefaultsRefusal::Reason::NotALevel;
            refusal.box = i;
            return refusal;
        }
    }
    if (!digitsOnly(settings.pause, 4))
        return DefaultsRefusal{DefaultsRefusal::Reason::NotANumber, -1, std::nullopt};
    try {
        Transaction transaction(m_db);
        std::optional<QVariantList> level = row(Level);
        std::optional<QVariantList> defaults = row(Defaults);
        // The whole records are compared, so a change to a field that is not shown here also
        // counts. The new records are remembered before refusing, which means a second call with
        // the same settings would pass this check; the caller has to show the stored values first.
        if (level != m_level || defaults != m_defaults) {
            m_level = std::move(level);
            m_defaults = std::move(defaults);
            return changed(EngineError(err::DataChanged, QStringLiteral("level, Default Features")));
        }
        // A level for the employee setup that no employee reaches would shut everyone out
        // of the window where levels are set.
        const QString &employee = settings.levels[EmployeeLevelBox];
        // Only a newly typed level is checked. If the highest employee level is 7 and 5 is stored,
        // typing 9 counts zero employees and is refused, while 7 passes. A stored 9 left as it is
        // passes too, and so does an empty box. Comparing texts is enough because a level has at
        // most one digit.
        const QString stored = numberText(fieldOf(m_level, *m_db.tableInfo(Level), QStringLiteral("Employee")));
        if (!employee.isEmpty() && employee != stored
            && m_db.scalar(QStringLiteral("SELECT count(*) FROM Employees WHERE Level >= ?"), {employee.toInt()})
                       .toLongLong()
                   == 0) {
            DefaultsRefusal refusal;
            refusal.reason = DefaultsRefusal::Reason::LocksOut;
            refusal.box = EmployeeLevelBox;
            return refusal;
        }
        auto levels = m_db.openTable(Level);
        editFirst(*levels);
        for (int i = 0; i < LevelBoxCount; ++i)
            levels->setField(QString::fromLatin1(LevelFields[i]), numberValue(settings.levels[i]));
        levels->update();
        // This point lies between the two table writes and the next one just before the commit, so
        // stopping at either leaves the transaction uncommitted.
        reach(crashPoint, "levels-stored");
        auto defaultsTable = m_db.openTable(Defaults);
        editFirst(*defaultsTable);
        for (const auto &sw : Switches)
            defaultsTable->setField(QString::fromLatin1(sw.field), settings.*sw.member);
        defaultsTable->setField(QStringLiteral("Pause_Interval"), numberValue(settings.pause));
        defaultsTable->setField(QStringLiteral("StartupScreen"), settings.startupScreen);
        defaultsTable->update();
        reach(crashPoint, "defaults-stored");
        transaction.commit();
    } catch (const EngineError &e) {
        return failed(e);
    }
    // The remembered records must follow our own write, or the next store would take it for
    // another workstation's change. An error here must not turn a committed store into a refusal.
    try {
        m_level = row(Level);
        m_defaults = row(Defaults);
    } catch (const EngineError &) {
        // stored all the same
    }
    return std::nullopt;
}

// Remembers the record for storeOptions, in the same way as readDefaults does for the defaults.
MaintenanceOptions DefaultsRules::readOptions()
{
    m_options = row(Options);
    const auto info = m_db.tableInfo(Options);
    MaintenanceOptions o;
    o.saveOldClient = fieldOf(m_options, *info, QStringLiteral("SaveOldClient")).toInt() != 0;
    o.runOptimization = fieldOf(m_options, *info, QStringLiteral("RunOptimization")).toInt() != 0;
    o.keepLogHistory = numberText(fieldOf(m_options, *info, QStringLiteral("KeepLogHistory")));
    o.openIncidents = numberText(fieldOf(m_options, *info, QStringLiteral("OpenIncedents")));
    return o;
}

std::optional<DefaultsRefusal> DefaultsRules::storeOptions(const MaintenanceOptions &options)
{
    // Up to three digits, so 0 to 999, or empty for null.
    if (!digitsOnly(options.keepLogHistory, 3) || !digitsOnly(options.openIncidents, 3))
        return DefaultsRefusal{DefaultsRefusal::Reason::NotANumber, -1, std::nullopt};
    try {
        Transaction transaction(m_db);
        std::optional<QVariantList> now = row(Options);
        // Two empty results compare equal, so a table that had no record and still has none goes
        // on to editFirst, which adds one.
        if (now != m_options) {
            m_options = std::move(now);
            return changed(EngineError(err::DataChanged, Options));
        }
        auto table = m_db.openTable(Options);
        editFirst(*table);
        table->setField(QStringLiteral("SaveOldClient"), options.saveOldClient ? 1 : 0);
        table->setField(QStringLiteral("RunOptimization"), options.runOptimization ? 1 : 0);
        table->setField(QStringLiteral("KeepLogHistory"), numberValue(options.keepLogHistory));
        table->setField(QStringLiteral("OpenIncedents"), numberValue(options.openIncidents));
        table->update();
        transaction.commit();
    } catch (const EngineError &e) {
        return failed(e);
    }
    // As in storeDefaults, the options are already committed, so a failed read is ignored and
    // success is still returned.
    try {
        m_options = row(Options);
    } catch (const EngineError &) {
    }
    return std::nullopt;
}

namespace {

// The brackets are needed because the table name contains a space.
QString listTable(SharedList list)
{
    return list == SharedList::Keywords ? QStringLiteral("search") : QStringLiteral("[Problem Types]");
}

// The list's records as (rowid, entry), in stored order.
std::vector<QVariantList> listRows(Database &db, SharedList list)
{
    // The search table also holds keywords under other names; this filter keeps them out of the
    // shared list and out of reach of remove.
    const QString where = list == SharedList::Keywords ? QStringLiteral(" WHERE ucase(Auth_Name) = 'GENERAL'") : QString();
    return db.query(QStringLiteral("SELECT rowid, keyword FROM %1%2 ORDER BY rowid").arg(listTable(list), where));
}

} // namespace

QStringList DefaultsRules::entries(SharedList list)
{
    QStringList texts;
    for (const QVariantList &r : listRows(m_db, list))
        texts << r.value(1).toString();
    return texts;
}

// Returns the reason an entry can't be added, or nullopt. The method add does not call it, so the
// caller must ask first.
std::optional<QString> DefaultsRules::refusal(SharedList list, const QString &entry)
{
    if (entry.isEmpty())
        return QStringLiteral("nothing typed");
    // Upper-casing makes "all" and "All" refused as well; for the other list the word is allowed.
    if (list == SharedList::Keywords && entry.toUpper() == QLatin1String("ALL"))
        return QStringLiteral("ALL is the first line of every keyword list");
    return std::nullopt;
}

// Does not look for an equal entry, so adding a text twice inserts it twice. Keywords get the name
// GENERAL, without which listRows would not find them.
void DefaultsRules::add(SharedList list, const QString &entry)
{
    Transaction transaction(m_db);
    if (list == SharedList::Keywords)
        m_db.execute(QStringLiteral("INSERT INTO search (keyword, auth_name) VALUES (?, 'GENERAL')"), {entry});
    else
        m_db.execute(QStringLiteral("INSERT INTO [Problem Types] (keyword) VALUES (?)"), {entry});
    transaction.commit();
}

// Compares the text exactly, including case, and deletes by rowid, so only the first of several
// equal entries goes. With "Printer", "printer", "printer" stored, removing "printer" deletes the
// second record and keeps the third. Returns false if nothing matches.
bool DefaultsRules::remove(SharedList list, const QString &entry)
{
    Transaction transaction(m_db);
    for (const QVariantList &r : listRows(m_db, list)) {
        if (r.value(1).toString() == entry) {
            m_db.execute(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(listTable(list)), {r.value(0)});
            transaction.commit();
            return true;
        }
    }
    return false;
}

} // namespace caselore
