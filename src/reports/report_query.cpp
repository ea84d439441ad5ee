/*
 * Turns a report's definition and criteria into SQL, reads the matching incidents from the log
 * and, where the report asks for it, the archive, and puts them in one fixed order.
 * ReportQuery::select settles the condition, the tables and the client names once; count and read
 * then work from that Selection, and run does it all in one go. IncidentStream hands out the same
 * incidents in parts, first those whose dates are not in the usual shape, then ranges of whole
 * days, oldest first. Because undated incidents sort first and a day is not split between parts,
 * sorting each part alone gives the order of the whole.
 */
#include "report_query.h"

#include "data/database.h"
#include "data/engine_error.h"

#include <algorithm>
#include <tuple>
#include <limits>

namespace caselore {

namespace {

// The whole number at the start of a text ("15", "15 min"), 0 when there is none.
int leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    int n = 0;
    for (QChar c : t) {
        // The limit keeps n within an int: the largest value that goes on is 100000000, and one
        // more digit makes at most 1000000009. A sign is no digit, so "-5" gives 0.
        if (!c.isDigit() || n > 100000000)
            break;
        n = n * 10 + c.digitValue();
    }
    return n;
}

QDate isoDate(const QVariant &value)
{
    // The first ten characters are the day; a time after it is cut off. Null, empty or impossible
    // dates come out invalid, which the sorting and IncidentStream rely on.
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

// Goes in front of [Level] in readTable's SELECT, hence the comma at the end. Its two columns
// shift those after them, so a change here also changes the offset t there.
const QString TextColumns = QStringLiteral("Problem, Solution, ");

// Each distinct text's place in the order of all of them, letter case aside: the few
// client ids and locations of a long log are compared once each, not once per pair of
// incidents.
std::vector<int> ranks(const std::vector<IncidentRow> &rows, QString IncidentRow::*field)
{
    QHash<QString, int> distinct;
    for (const IncidentRow &r : rows)
        distinct.insert(r.*field, 0);
    QStringList names = distinct.keys();
    // Case is set aside first, so that spellings of one name stand next to each other for the loop
    // below; the exact comparison only makes their order definite.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        if (const int c = a.compare(b, Qt::CaseInsensitive))
            return c < 0;
        return a < b;
    });
    // Texts that differ only in letter case share a rank.
    int rank = -1;
    // For "ACME", "Acme" and "Beta" the ranks are 0, 0 and 1.
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i == 0 || names[i].compare(names[i - 1], Qt::CaseInsensitive) != 0)
            ++rank;
        distinct[names[i]] = rank;
    }
    std::vector<int> out;
    out.reserve(rows.size());
    for (const IncidentRow &r : rows)
        out.push_back(distinct.value(r.*field));
    return out;
}

// Oldest first: date, time, client, location (letter case aside), number; incidents
// alike in all of them keep the order they were read in (the log before the archive).
void sortIncidents(std::vector<IncidentRow> &incidents)
{
    // Small keys are sorted in place of the rows, whose texts can be long; `at` is the row's place
    // before sorting.
    struct Key {
        qint64 day;
        int minutes; // a time written "hh:mm", or -1 and the text is compared
        QString time;
        int client, location, number;
        size_t at;
    };
    // Takes only five characters with ASCII digits around a colon: "13:45" gives 600 + 180 + 40 +
    // 5 = 825. Anything else, such as "9:30", gives -1 and is compared as text.
    const auto minutesOf = [](const QString &t) {
        const auto digit = [&](int i) { return t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); };
        if (t.size() != 5 || t[2] != QLatin1Char(':') || !digit(0) || !digit(1) || !digit(3) || !digit(4))
            return -1;
        return (t[0].unicode() - '0') * 600 + (t[1].unicode() - '0') * 60 + (t[3].unicode() - '0') * 10
            + (t[4].unicode() - '0');
    };
    const std::vector<int> clients = ranks(incidents, &IncidentRow::clientId);
    const std::vector<int> locations = ranks(incidents, &IncidentRow::location);
    std::vector<Key> keys;
    keys.reserve(incidents.size());
    for (size_t i = 0; i < incidents.size(); ++i) {
        const IncidentRow &r = incidents[i];
        // An invalid date gets the smallest day there is and so comes before all real ones.
        // IncidentStream depends on this when it hands out the oddly dated incidents first.
        keys.push_back({r.date.isValid() ? r.date.toJulianDay() : std::numeric_limits<qint64>::min(), minutesOf(r.time),
                        r.time, clients[i], locations[i], r.number, i});
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.day != b.day)
            return a.day < b.day;
        // Two "hh:mm" times are in the order of their texts, as any other two are.
        if (a.minutes >= 0 && b.minutes >= 0) {
            if (a.minutes != b.minutes)
                return a.minutes < b.minutes;
        } else if (const int c = QStringView(a.time).compare(QStringView(b.time))) {
            return c < 0;
        }
        if (a.client != b.client)
            return a.client < b.client;
        if (a.location != b.location)
            return a.location < b.location;
        if (a.number != b.number)
            return a.number < b.number;
        // std::sort does not keep equal elements in order; the original place as last key does,
        // and it also makes the order definite.
        return a.at < b.at;
    });
    std::vector<IncidentRow> sorted;
    sorted.reserve(incidents.size());
    // Each index occurs in one key, so no row is read again after it has been moved from.
    for (const Key &k : keys)
        sorted.push_back(std::move(incidents[k.at]));
    incidents = std::move(sorted);
}

} // namespace

// Without an archive, null, every report reads the log alone.
ReportQuery::ReportQuery(Database &db, Database *archive) : m_db(db), m_archive(archive) {}

// Builds the WHERE text, without the word itself, and the values for its question marks; both
// lists must grow in the same order. The terms are joined by AND, so a term containing OR needs
// its own parentheses. With no criteria the text is empty.
std::pair<QString, QVariantList> ReportQuery::condition(const ReportDefinition &report, const ReportCriteria &c,
                                                        const std::optional<QString> &clientId)
{
    QStringList terms;
    QVariantList params;
    // Open incidents are written exactly as the partial indexes on them are.
    if (report.openOnly || c.openFromLevel)
        terms << QStringLiteral("[Level] <> '0'");
    // From level 0 asks for no more than the term above, which already takes in the open
    // incidents.
    if (c.openFromLevel && *c.openFromLevel > 0) {
        terms << QStringLiteral("[Level] >= ?");
        params << QString::number(*c.openFromLevel);
    }
    if (report.callBacksOnly)
        terms << QStringLiteral("CallBack = 1");
    // Dates are ISO text, perhaps with a time after the day: the day after the last
    // one is the bound that takes in the whole last day.
    if (c.from) {
        // As text, "2026-03-01" sorts before "2026-03-01 08:15", so the first day is taken in
        // whole, with or without times.
        terms << QStringLiteral("Auth_Date >= ?");
        params << c.from->toString(Qt::ISODate);
    }
    if (c.to) {
        terms << QStringLiteral("Auth_Date < ?");
        // For a last day of 2026-03-31 the bound is "2026-04-01", which lets "2026-03-31 23:50"
        // through.
        params << c.to->addDays(1).toString(Qt::ISODate);
    }
    // The start is included and the end is not. From 22:00 to 06:00 the end is the smaller text,
    // and an incident matches on either side of midnight; joined by AND, the two terms could not
    // both hold.
    if (!c.timeFrom.isEmpty() && !c.timeTo.isEmpty() && c.timeTo < c.timeFrom) {
        terms << QStringLiteral("([Time] >= ? OR [Time] < ?)"); // over midnight
        params << c.timeFrom << c.timeTo;
    } else {
        if (!c.timeFrom.isEmpty()) {
            terms << QStringLiteral("[Time] >= ?");
            params << c.timeFrom;
        }
        if (!c.timeTo.isEmpty()) {
            terms << QStringLiteral("[Time] < ?");
            params << c.timeTo;
        }
    }
    if (!c.employee.isEmpty()) {
        terms << QStringLiteral("Auth_Name = ?");
        params << c.employee;
    }
    // A location is looked at only together with a client; given alone it has no effect.
    if (clientId) {
        terms << QStringLiteral("Client_ID = ?");
        params << *clientId;
        if (!c.location.isEmpty()) {
            terms << QStringLiteral("Category = ?");
            params << c.location;
        }
    }
    if (!c.problemType.isEmpty()) {
        terms << QStringLiteral("[Type] = ?");
        params << c.problemType;
    }
    return {terms.join(QStringLiteral(" AND ")), params};
}

// The table's name becomes part of the SQL, as a name cannot be bound, so it must come from the
// program and not from input. Ids are trimmed and put in upper case, and lookups must do the same;
// of two rows with one key the later wins.
QHash<QString, QString> ReportQuery::clientNames(Database &db, const QString &table)
{
    QHash<QString, QString> names;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT Client_ID, Client_Name FROM %1").arg(table)))
        names.insert(row[0].toString().trimmed().toUpper(), row[1].toString());
    return names;
}

QString ReportQuery::locationKey(const QString &clientId, const QString &location)
{
    // The line break keeps the two parts apart: without it, client "AB" at "C" and client "A" at
    // "BC" would share a key.
    return clientId.trimmed().toUpper() + QLatin1Char('\n') + location.trimmed().toUpper();
}

QStringList ReportQuery::clientLocations(const QString &clientName)
{
    // The name is compared as a whole, letter case aside: a "%" or "_" in a client's
    // name is part of the name, never a wildcard.
    QStringList out;
    for (const QVariantList &row :
         m_db.query(QStringLiteral("SELECT Category.Category FROM Category INNER JOIN Clients ON Category.Client_ID = "
                                   "Clients.Client_ID WHERE Clients.Client_Name = ? ORDER BY Category.Client_ID, "
                                   "Category.Category"),
                    {clientName}))
        out << row[0].toString();
    return out;
}

QHash<QString, std::pair<QString, QString>> ReportQuery::locationContacts()
{
    QHash<QString, std::pair<QString, QString>> contacts;
    for (const QVariantList &row : m_db.query(QStringLiteral("SELECT Client_ID, Category, Phone, Contact FROM Category"))) {
        // The phone pattern's separators are shown as blanks.
        QString phone = row[2].toString().replace(QLatin1Char('^'), QLatin1Char(' ')).simplified();
        contacts.insert(locationKey(row[0].toString(), row[1].toString()), {phone, row[3].toString()});
    }
    return contacts;
}

// Appends to `out` and counts on in `done`, so that a second table continues the first one's
// progress. False means that progress asked to stop; the rows read until then stay in `out`.
bool ReportQuery::readTable(Database &db, const QString &table, bool archived, const QString &where,
                            const QVariantList &params, bool withTexts, const QHash<QString, QString> &names,
                            std::vector<IncidentRow> &out, qint64 &done, qint64 total, const ReportProgress &progress)
{
    // The three texts go in with one arg() call, so nothing inside the condition is taken for a
    // place marker.
    const QString sql = QStringLiteral("SELECT Client_ID, Category, IncedentNumber, [Type], %1[Level], CallBack, "
                                       "Num_Calls, Auth_Name, Auth_Date, [Time], Auth_Name_Comp, Comp_Date, Tot_Time "
                                       "FROM %2%3")
                            .arg(withTexts ? TextColumns : QString(), table,
                                 where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
    Statement stmt = db.prepare(sql);
    stmt.bindAll(params);
    // With the texts read, the columns from [Level] on stand two places further: [Level] is column
    // 6, otherwise 4. The numbers below must follow the order of the SELECT.
    const int t = withTexts ? 2 : 0;
    while (stmt.step()) {
        IncidentRow r;
        r.archived = archived;
        r.clientId = stmt.column(0).toString();
        // A client without a name in the table is shown by its id.
        r.clientName = names.value(r.clientId.trimmed().toUpper(), r.clientId);
        r.location = stmt.column(1).toString();
        r.number = stmt.column(2).toInt();
        r.type = stmt.column(3).toString();
        if (withTexts) {
            r.problem = stmt.column(4).toString();
            r.solution = stmt.column(5).toString();
        }
        r.level = leadingNumber(stmt.column(4 + t).toString());
        r.callBack = stmt.column(5 + t).toInt() != 0;
        r.calls = leadingNumber(stmt.column(6 + t).toString());
        r.employee = stmt.column(7 + t).toString();
        r.date = isoDate(stmt.column(8 + t));
        r.time = stmt.column(9 + t).toString();
        r.completedBy = stmt.column(10 + t).toString();
        r.completed = isoDate(stmt.column(11 + t));
        r.minutes = leadingNumber(stmt.column(12 + t).toString());
        out.push_back(std::move(r));
        // Progress is told at each 2000th row, counted over both tables.
        if (++done % 2000 == 0 && progress && !progress(done, total))
            return false;
    }
    return true;
}

ReportQuery::Selection ReportQuery::select(const ReportDefinition &report, const ReportCriteria &criteria)
{
    Selection s;
    std::optional<QString> clientId;
    if (!criteria.client.isEmpty()) {
        const QVariant id = m_db.scalar(QStringLiteral("SELECT Client_ID FROM Clients WHERE Client_Name = ?"),
                                        {criteria.client});
        // Has to hold a value even when the client is unknown: an empty optional would leave the
        // client out of the condition and take in the incidents of all clients.
        clientId = id.isNull() ? QString() : id.toString(); // an unknown client selects nothing
    }
    std::tie(s.where, s.params) = condition(report, criteria, clientId);
    s.withTexts = report.kind == ReportKind::IncidentLog || report.kind == ReportKind::OpenIncidentLog
        || report.kind == ReportKind::CallBacksDue;
    s.archive = report.readsArchive ? m_archive : nullptr;
    // An archive without this table counts as none, so later steps need only test s.archive.
    if (s.archive && !s.archive->tableExists(QStringLiteral("oldlog")))
        s.archive = nullptr;
    s.names = clientNames(m_db, QStringLiteral("Clients"));
    if (s.archive) {
        // A client deleted since keeps its name in the archive's copy.
        s.archivedNames = s.names;
        // Current names win; the archive's copy fills in only the ids that are missing.
        if (s.archive->tableExists(QStringLiteral("oldclients")))
            for (const auto &[key, value] : clientNames(*s.archive, QStringLiteral("oldclients")).asKeyValueRange())
                if (!s.archivedNames.contains(key))
                    s.archivedNames.insert(key, value);
    }
    return s;
}

namespace {

QString whereOf(const QString &where)
{
    return where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
}

// The selection's condition and a further one.
std::pair<QString, QVariantList> joined(const ReportQuery::Selection &s, const QString &more, const QVariantList &moreParams)
{
    // The further values follow the selection's own, as their question marks do in the text. Both
    // conditions may be joined by a plain AND because their OR terms stand in parentheses.
    if (more.isEmpty())
        return {s.where, s.params};
    return {s.where.isEmpty() ? more : s.where + QStringLiteral(" AND ") + more, s.params + moreParams};
}

} // namespace

qint64 ReportQuery::count(const Selection &s)
{
    const QString counted = QStringLiteral("SELECT count(*) FROM %1") + whereOf(s.where);
    qint64 total = m_db.scalar(counted.arg(QStringLiteral("log")), s.params).toLongLong();
    if (s.archive)
        total += s.archive->scalar(counted.arg(QStringLiteral("oldlog")), s.params).toLongLong();
    return total;
}

// Reads the log first and then the archive under the same condition. The sort keeps this order for
// incidents that are otherwise alike, so swapping the two would change the report.
bool ReportQuery::read(const Selection &s, const QString &more, const QVariantList &moreParams,
                       std::vector<IncidentRow> &out, const ReportProgress &progress, qint64 total)
{
    const auto [where, params] = joined(s, more, moreParams);
    qint64 done = 0;
    if (!readTable(m_db, QStringLiteral("log"), false, where, params, s.withTexts, s.names, out, done, total, progress))
        return false;
    return !s.archive
        || readTable(*s.archive, QStringLiteral("oldlog"), true, where, params, s.withTexts, s.archivedNames, out, done,
                     total, progress);
}

void ReportQuery::sort(std::vector<IncidentRow> &incidents)
{
    sortIncidents(incidents);
}

// No result means that progress answered false, at the start, while reading or after the sort.
// Called without progress, it always gives a result, and IncidentStream::next relies on that.
std::optional<ReportRows> ReportQuery::run(const ReportDefinition &report, const ReportCriteria &criteria,
                                           const ReportProgress &progress)
{
    const Selection selection = select(report, criteria);
    const qint64 total = count(selection);
    if (progress && !progress(0, total))
        return std::nullopt;
    ReportRows rows;
    rows.incidents.reserve(static_cast<size_t>(total));
    if (!read(selection, QString(), {}, rows.incidents, progress, total))
        return std::nullopt;
    rows.archiveRead = selection.archive != nullptr;
    sortIncidents(rows.incidents);
    if (progress && !progress(total, total))
        return std::nullopt;
    return rows;
}

namespace {

// A date written as the program writes one (yyyy-mm-dd, perhaps a time after it), as
// both engines' LIKE reads the pattern. Any other is read first, on its own: such
// dates come before all others in the report.
const QString DateShaped = QStringLiteral("Auth_Date LIKE '____-__-__%'");
// The exact complement of DateShaped, so each incident falls under one of the two. The NULL test
// is needed because NOT (NULL LIKE ...) is itself NULL in SQL, and the row would be lost.
const QString NotDateShaped = QStringLiteral("(Auth_Date IS NULL OR NOT (Auth_Date LIKE '____-__-__%'))");

} // namespace

// m_query holds a bare pointer to the archive, so m_archiveKept has to be declared before it and
// live as long. The selection and the total are taken once, here; the parts reuse them.
IncidentStream::IncidentStream(Database &db, std::unique_ptr<Database> archive, const ReportDefinition &report,
                               const ReportCriteria &criteria)
    : m_archiveKept(std::move(archive)), m_query(db, m_archiveKept.get()), m_report(report), m_criteria(criteria)
{
    m_selection = m_query.select(report, criteria);
    m_total = m_query.count(m_selection);
}

IncidentStream::~IncidentStream() = default;

bool IncidentStream::streams(const ReportDefinition &report)
{
    return report.kind == ReportKind::IncidentLog || report.kind == ReportKind::OpenIncidentLog;
}

// Gives the day at which the next part ends, itself not included, or nothing when the rest is to
// be read in one part. Say the incident 4000 on is of 2026-03-10 in the log and of 2026-02-20 in
// the archive: the part ends before 2026-02-21. It can hold more than `count` incidents, as the
// last day is taken whole and both tables add theirs.
std::optional<QString> IncidentStream::dayAfterNext(int count)
{
    // The date `count` incidents on in each table; the part ends with the earlier one's day.
    QStringList terms{DateShaped};
    QVariantList params;
    if (m_from) {
        terms << QStringLiteral("Auth_Date >= ?");
        params << *m_from;
    }
    const auto [where, all] = joined(m_selection, terms.join(QStringLiteral(" AND ")), params);
    // The count goes into the last piece alone, leaving %1 for the table's name, which look()
    // fills in.
    const QString sql = QStringLiteral("SELECT Auth_Date FROM %1") + whereOf(where)
        + QStringLiteral(" ORDER BY Auth_Date LIMIT 1 OFFSET %2").arg(count);
    std::optional<QString> earliest;
    const auto look = [&](Database &db, const QString &table) {
        const QVariant v = db.scalar(sql.arg(table), all);
        // A table with no more than `count` incidents left gives null and sets no bound. Dates in
        // ISO form compare as text in the order of time.
        if (!v.isNull() && (!earliest || v.toString() < *earliest))
            earliest = v.toString();
    };
    look(m_query.database(), QStringLiteral("log"));
    if (m_selection.archive)
        look(*m_selection.archive, QStringLiteral("oldlog"));
    if (!earliest)
        return std::nullopt;
    const QDate day = QDate::fromString(earliest->left(10), Qt::ISODate);
    if (!day.isValid())
        return std::nullopt; // read to the end: the unreadable date is met there
    // The day found is not before m_from, so the bound lies beyond it and each part moves the
    // stream forward.
    return day.addDays(1).toString(Qt::ISODate);
}

IncidentStream::Part IncidentStream::next(int count)
{
    Part part;
    if (m_atEnd)
        return part;
    // Incidents with missing or oddly written dates are read once, ahead of the others, and make
    // up a part of their own. If there are none, the call goes straight on to the first dated
    // part.
    if (!m_oddRead) {
        m_oddRead = true;
        m_query.read(m_selection, NotDateShaped, {}, part.incidents);
        if (!part.incidents.empty()) {
            ReportQuery::sort(part.incidents);
            return part;
        }
    }
    const std::optional<QString> until = dayAfterNext(std::max(count, 1));
    QStringList terms{DateShaped};
    QVariantList params;
    if (m_from) {
        terms << QStringLiteral("Auth_Date >= ?");
        params << *m_from;
    }
    if (until) {
        terms << QStringLiteral("Auth_Date < ?");
        params << *until;
    }
    m_query.read(m_selection, terms.join(QStringLiteral(" AND ")), params, part.incidents);
    // The bound left out of this part opens the next, so no incident is read twice or skipped
    // between them. No bound means that this part ran to the end.
    m_from = until;
    m_atEnd = !until;
    // The LIKE pattern checks only the length and the hyphens, so impossible dates get this far
    // and show up as invalid once parsed.
    const bool unreadable = std::any_of(part.incidents.cbegin(), part.incidents.cend(),
                                        [](const IncidentRow &r) { return !r.date.isValid(); });
    if (unreadable) {
        // Shaped as a date but none ("2026-02-30"): it belongs before every other, so
        // the whole report is read again in one go.
        std::optional<ReportRows> whole = m_query.run(m_report, m_criteria);
        // run() was given no progress and so cannot have been stopped; the result is there to be
        // taken.
        part.incidents = std::move(whole->incidents);
        // Tells the taker that this part holds the whole report from its first incident, so rows
        // from earlier parts have to be dropped or they would appear twice.
        part.fromStart = true;
        m_atEnd = true;
        return part;
    }
    // Sorting within the part is enough, because its days lie after those of the parts before it.
    ReportQuery::sort(part.incidents);
    return part;
}

} // namespace caselore
