#include "report_query.h"

#include "data/database.h"
#include "data/engine_error.h"

#include <algorithm>

namespace caselore {

namespace {

// The whole number at the start of a text ("15", "15 min"), 0 when there is none.
int leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    int n = 0;
    for (QChar c : t) {
        if (!c.isDigit() || n > 100000000)
            break;
        n = n * 10 + c.digitValue();
    }
    return n;
}

QDate isoDate(const QVariant &value)
{
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

const QString TextColumns = QStringLiteral("Problem, Solution, ");

} // namespace

ReportQuery::ReportQuery(Database &db, Database *archive) : m_db(db), m_archive(archive) {}

std::pair<QString, QVariantList> ReportQuery::condition(const ReportDefinition &report, const ReportCriteria &c,
                                                        const std::optional<QString> &clientId)
{
    QStringList terms;
    QVariantList params;
    // Open incidents are written exactly as the partial indexes on them are.
    if (report.openOnly || c.openFromLevel)
        terms << QStringLiteral("[Level] <> '0'");
    if (c.openFromLevel && *c.openFromLevel > 0) {
        terms << QStringLiteral("[Level] >= ?");
        params << QString::number(*c.openFromLevel);
    }
    if (report.callBacksOnly)
        terms << QStringLiteral("CallBack = 1");
    // Dates are ISO text, perhaps with a time after the day: the day after the last
    // one is the bound that takes in the whole last day.
    if (c.from) {
        terms << QStringLiteral("Auth_Date >= ?");
        params << c.from->toString(Qt::ISODate);
    }
    if (c.to) {
        terms << QStringLiteral("Auth_Date < ?");
        params << c.to->addDays(1).toString(Qt::ISODate);
    }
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

QHash<QString, QString> ReportQuery::clientNames(Database &db, const QString &table)
{
    QHash<QString, QString> names;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT Client_ID, Client_Name FROM %1").arg(table)))
        names.insert(row[0].toString().trimmed().toUpper(), row[1].toString());
    return names;
}

QString ReportQuery::locationKey(const QString &clientId, const QString &location)
{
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

bool ReportQuery::readTable(Database &db, const QString &table, bool archived, const QString &where,
                            const QVariantList &params, bool withTexts, const QHash<QString, QString> &names,
                            std::vector<IncidentRow> &out, qint64 &done, qint64 total, const ReportProgress &progress)
{
    const QString sql = QStringLiteral("SELECT Client_ID, Category, IncedentNumber, [Type], %1[Level], CallBack, "
                                       "Num_Calls, Auth_Name, Auth_Date, [Time], Auth_Name_Comp, Comp_Date, Tot_Time "
                                       "FROM %2%3")
                            .arg(withTexts ? TextColumns : QString(), table,
                                 where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
    Statement stmt = db.prepare(sql);
    stmt.bindAll(params);
    const int t = withTexts ? 2 : 0;
    while (stmt.step()) {
        IncidentRow r;
        r.archived = archived;
        r.clientId = stmt.column(0).toString();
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
        if (++done % 2000 == 0 && progress && !progress(done, total))
            return false;
    }
    return true;
}

std::optional<ReportRows> ReportQuery::run(const ReportDefinition &report, const ReportCriteria &criteria,
                                           const ReportProgress &progress)
{
    std::optional<QString> clientId;
    if (!criteria.client.isEmpty()) {
        const QVariant id = m_db.scalar(QStringLiteral("SELECT Client_ID FROM Clients WHERE Client_Name = ?"),
                                        {criteria.client});
        clientId = id.isNull() ? QString() : id.toString(); // an unknown client selects nothing
    }
    const auto [where, params] = condition(report, criteria, clientId);
    const bool withTexts = report.kind == ReportKind::IncidentLog || report.kind == ReportKind::OpenIncidentLog
        || report.kind == ReportKind::CallBacksDue;
    Database *archive = report.readsArchive ? m_archive : nullptr;
    if (archive && !archive->tableExists(QStringLiteral("oldlog")))
        archive = nullptr;
    const QString counted = QStringLiteral("SELECT count(*) FROM %1") + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where);
    qint64 total = m_db.scalar(counted.arg(QStringLiteral("log")), params).toLongLong();
    if (archive)
        total += archive->scalar(counted.arg(QStringLiteral("oldlog")), params).toLongLong();
    if (progress && !progress(0, total))
        return std::nullopt;

    ReportRows rows;
    rows.incidents.reserve(static_cast<size_t>(total));
    qint64 done = 0;
    QHash<QString, QString> names = clientNames(m_db, QStringLiteral("Clients"));
    if (!readTable(m_db, QStringLiteral("log"), false, where, params, withTexts, names, rows.incidents, done, total,
                   progress))
        return std::nullopt;
    if (archive) {
        // A client deleted since keeps its name in the archive's copy.
        QHash<QString, QString> archivedNames = names;
        if (archive->tableExists(QStringLiteral("oldclients")))
            for (const auto &[key, value] : clientNames(*archive, QStringLiteral("oldclients")).asKeyValueRange())
                if (!archivedNames.contains(key))
                    archivedNames.insert(key, value);
        if (!readTable(*archive, QStringLiteral("oldlog"), true, where, params, withTexts, archivedNames,
                       rows.incidents, done, total, progress))
            return std::nullopt;
        rows.archiveRead = true;
    }
    std::stable_sort(rows.incidents.begin(), rows.incidents.end(), [](const IncidentRow &a, const IncidentRow &b) {
        if (a.date != b.date)
            return a.date < b.date;
        if (a.time != b.time)
            return a.time < b.time;
        if (const int c = a.clientId.compare(b.clientId, Qt::CaseInsensitive))
            return c < 0;
        if (const int c = a.location.compare(b.location, Qt::CaseInsensitive))
            return c < 0;
        return a.number < b.number;
    });
    if (progress && !progress(total, total))
        return std::nullopt;
    return rows;
}

} // namespace caselore
