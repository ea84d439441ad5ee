/*
 * Turns selected incidents into a ReportDocument: title, heading lines, columns, cells of text
 * and, for the summaries, a total and a bar chart. buildReport() chooses the path by the report's
 * kind. The two incident logs go through ListRows, which can also be used alone to make rows a
 * part at a time; the time and count summaries first group the incidents by a key; the call-back
 * list sorts them and adds contact details. Cells belong to columns by position alone, so a column
 * list and the code that fills its rows have to change together.
 */
#include "report_document.h"

#include "data/values.h"

#include <QMap>

#include <algorithm>

namespace caselore {

namespace {

// Trims as well as filling in, so " Smith " and "Smith" land in one group and a text of blanks
// counts as "(none)".
QString orNone(const QString &text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("(none)") : text.trimmed();
}

// The texts a long report repeats on many rows (dates, small numbers), made once and
// shared by the rows: 200,000 rows would otherwise make a million small strings.
class Texts {
public:
    const QString &date(const QDate &date)
    {
        if (!date.isValid())
            return m_none;
        // Keyed by day number, so all incidents of one day share a text. A later insertion may
        // invalidate the reference handed out; callers copy it into a row at once.
        auto it = m_dates.find(date.toJulianDay());
        if (it == m_dates.end())
            it = m_dates.insert(date.toJulianDay(), shortDateText(date));
        return *it;
    }
    QString number(qint64 n)
    {
        // Only 0 to 4095 have a slot in the table. Larger numbers and negative ones, such as the
        // days open of an incident dated after the report's day, are made anew.
        if (n < 0 || n >= 4096)
            return QString::number(n);
        QString &text = m_numbers[static_cast<size_t>(n)];
        // A null text marks a slot not yet filled; QString::number() never returns one.
        if (text.isNull())
            text = QString::number(n);
        return text;
    }

private:
    QString m_none;
    QHash<qint64, QString> m_dates;
    std::vector<QString> m_numbers = std::vector<QString>(4096);
};

QString dateText(const QDate &date)
{
    return date.isValid() ? shortDateText(date) : QString();
}

// A group comes into being with its first incident, so in the result of grouped() `incidents` is
// at least 1 and callers may divide by it.
struct Group {
    QString name;
    qint64 incidents = 0;
    qint64 open = 0;
    qint64 minutes = 0;
};

// Groups the incidents by a key, the largest value first and then by name.
std::vector<Group> grouped(const std::vector<IncidentRow> &rows, const std::function<QString(const IncidentRow &)> &key,
                           bool byMinutes)
{
    QMap<QString, Group> groups; // folded key -> group; the first spelling names it
    for (const IncidentRow &r : rows) {
        const QString name = orNone(key(r));
        // Creates the group at the first sight of its key. "Printer" followed by "PRINTER" gives
        // one group of 2 incidents, named "Printer".
        Group &g = groups[name.toCaseFolded()];
        if (g.name.isEmpty())
            g.name = name;
        ++g.incidents;
        // Any level other than 0 counts as open; the comparison adds 1 or 0.
        g.open += r.level != 0;
        g.minutes += r.minutes;
    }
    std::vector<Group> out(groups.cbegin(), groups.cend());
    // The map hands the groups over in the order of their folded names, and a stable sort keeps
    // that order among equal values. An unstable sort would lose the order by name.
    std::stable_sort(out.begin(), out.end(), [byMinutes](const Group &a, const Group &b) {
        const qint64 va = byMinutes ? a.minutes : a.incidents;
        const qint64 vb = byMinutes ? b.minutes : b.incidents;
        return va > vb;
    });
    return out;
}

// One decimal: 1 of 8 gives "12.5%". A whole of 0 is answered first, so nothing is divided by
// zero.
QString percent(qint64 part, qint64 whole)
{
    return whole == 0 ? QStringLiteral("0.0%") : QStringLiteral("%1%").arg(100.0 * double(part) / double(whole), 0, 'f', 1);
}

void timeReport(ReportDocument &doc, const std::vector<IncidentRow> &rows, const QString &what,
                const std::function<QString(const IncidentRow &)> &key)
{
    doc.columns = {{what, 4}, {QStringLiteral("Incidents"), 1.3, true}, {QStringLiteral("Minutes"), 1.3, true},
                   {QStringLiteral("Hours"), 1.3, true}, {QStringLiteral("Average minutes"), 1.6, true}};
    ReportChart chart{QStringLiteral("Time spent (hours) per %1").arg(what.toLower()), {}};
    qint64 incidents = 0, minutes = 0;
    for (const Group &g : grouped(rows, key, true)) {
        doc.rows.push_back({g.name, QString::number(g.incidents), QString::number(g.minutes), hoursText(g.minutes),
                            QString::number(double(g.minutes) / double(g.incidents), 'f', 1)});
        // The bar's length goes by minutes while its text shows hours; lengths are drawn relative
        // to the longest bar, so the unit does not matter. Bars follow the groups' order, largest
        // first, which the layout counts on when it joins the smallest.
        chart.bars.push_back({g.name, double(g.minutes), hoursText(g.minutes)});
        incidents += g.incidents;
        minutes += g.minutes;
    }
    // Without incidents the total and the chart stay unset, and the average below never divides by
    // zero. That average is taken over all incidents, not over the groups' averages: 60 minutes on
    // 1 incident and 60 on 3 give 120 / 4 = 30.0, not 40.0.
    if (incidents > 0) {
        doc.total = QStringList{QStringLiteral("Total"), QString::number(incidents), QString::number(minutes),
                                hoursText(minutes), QString::number(double(minutes) / double(incidents), 'f', 1)};
        doc.chart = chart;
    }
}

void countReport(ReportDocument &doc, const std::vector<IncidentRow> &rows, const QString &what,
                 const std::function<QString(const IncidentRow &)> &key)
{
    doc.columns = {{what, 4}, {QStringLiteral("Incidents"), 1.3, true}, {QStringLiteral("Open"), 1.3, true},
                   {QStringLiteral("Share"), 1.3, true}, {QStringLiteral("Minutes"), 1.3, true}};
    ReportChart chart{QStringLiteral("Incidents per %1").arg(what.toLower()), {}};
    // Each incident falls into exactly one group, so the number of rows is also the sum of the
    // groups' counts.
    const qint64 all = static_cast<qint64>(rows.size());
    qint64 open = 0, minutes = 0;
    for (const Group &g : grouped(rows, key, false)) {
        // Shares are rounded one by one and need not add up to the total's 100.0%: three groups of
        // one incident each show 33.3%.
        doc.rows.push_back({g.name, QString::number(g.incidents), QString::number(g.open), percent(g.incidents, all),
                            QString::number(g.minutes)});
        chart.bars.push_back({g.name, double(g.incidents), QString::number(g.incidents)});
        open += g.open;
        minutes += g.minutes;
    }
    if (all > 0) {
        doc.total = QStringList{QStringLiteral("Total"), QString::number(all), QString::number(open),
                                percent(all, all), QString::number(minutes)};
        doc.chart = chart;
    }
}

} // namespace

// The minutes are padded to two digits: 65 gives "1:05", not "1:5".
QString hoursText(qint64 minutes)
{
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

void headingOf(ReportDocument &doc, const ReportDefinition &report, const ReportCriteria &criteria, bool archiveRead,
               const QDateTime &made)
{
    doc.title = report.name;
    doc.made = made;
    doc.landscape = report.landscape;
    // Replaces the heading, so it has to come before the line about the source is appended. The
    // layout reserves room by the number of these lines.
    doc.heading = describeCriteria(criteria);
    if (!report.readsArchive)
        doc.heading << QStringLiteral("From the current incident log only (archived incidents are not open work)");
    else if (archiveRead)
        doc.heading << QStringLiteral("From the current incident log and the archive (oldlog in OLDINFO.MDB)");
    else
        doc.heading << QStringLiteral("From the current incident log (there is no archive yet)");
    doc.emptyText = QStringLiteral("No incidents match these criteria.");
}

} // namespace

// Defined here only, which keeps Texts out of the header; one instance lives as long as its
// ListRows, so later parts reuse the texts of earlier ones.
struct ListRows::Shared {
    Texts texts;
};

// The document gets everything but its rows here, so a layout can be started from document()
// before any incident is turned into cells.
ListRows::ListRows(const ReportDefinition &report, const ReportCriteria &criteria, bool archiveRead, const QDateTime &made)
    : m_kind(report.kind), m_today(made.date()), m_shared(std::make_unique<Shared>())
{
    headingOf(m_doc, report, criteria, archiveRead, made);
    // Both lists have twelve columns, in the order in which rows() fills the cells for the same
    // kind.
    if (m_kind == ReportKind::OpenIncidentLog)
        m_doc.columns = {{QStringLiteral("Logged"), 1.6, false, true},  {QStringLiteral("Time"), 0.9, false, true},    {QStringLiteral("Days open"), 1.1, true},
                         {QStringLiteral("Client"), 2.6},  {QStringLiteral("Location"), 2.2}, {QStringLiteral("No."), 0.8, true},
                         {QStringLiteral("Type"), 1.6},    {QStringLiteral("Level"), 0.8, true}, {QStringLiteral("Calls"), 0.8, true},
                         {QStringLiteral("Employee"), 2},  {QStringLiteral("Problem"), 5},    {QStringLiteral("Solution so far"), 4}};
    else
        m_doc.columns = {{QStringLiteral("Date"), 1.6, false, true},     {QStringLiteral("Time"), 0.9, false, true},   {QStringLiteral("Client"), 2.4},
                         {QStringLiteral("Location"), 2},   {QStringLiteral("No."), 0.8, true}, {QStringLiteral("Type"), 1.5},
                         {QStringLiteral("Level"), 0.8, true}, {QStringLiteral("Employee"), 1.9}, {QStringLiteral("Minutes"), 1.1, true},
                         {QStringLiteral("Closed"), 1.6, false, true},   {QStringLiteral("Problem"), 4.6}, {QStringLiteral("Solution"), 4.2}};
}

// Has to stand after Shared is complete: the unique_ptr cannot delete a type known only by its
// declaration in the header.
ListRows::~ListRows() = default;

bool ListRows::lists(const ReportDefinition &report)
{
    return report.kind == ReportKind::OpenIncidentLog || report.kind == ReportKind::IncidentLog;
}

// Returns the new rows without keeping them, in the order given; the caller adds them to the
// document or passes them on to a layout.
std::vector<QStringList> ListRows::rows(const std::vector<IncidentRow> &incidents)
{
    Texts &texts = m_shared->texts;
    const QString open = QStringLiteral("open");
    std::vector<QStringList> out;
    out.reserve(incidents.size());
    if (m_kind == ReportKind::OpenIncidentLog) {
        // Days open run from the log date to the day the report was made: logged on the 3rd and
        // made on the 10th of a month gives 7. An invalid date leaves the cell empty.
        for (const IncidentRow &r : incidents)
            out.push_back({texts.date(r.date), r.time, r.date.isValid() ? texts.number(r.date.daysTo(m_today)) : QString(),
                           r.clientName, r.location, texts.number(r.number), r.type, texts.number(r.level),
                           texts.number(r.calls), r.employee, r.problem, r.solution});
    } else {
        // A closing date is shown only at level 0; at other levels the cell says "open", whatever
        // `completed` holds.
        for (const IncidentRow &r : incidents)
            out.push_back({texts.date(r.date), r.time, r.clientName, r.location, texts.number(r.number), r.type,
                           texts.number(r.level), r.employee, texts.number(r.minutes),
                           r.level == 0 ? texts.date(r.completed) : open, r.problem, r.solution});
    }
    return out;
}

ReportDocument buildReport(const ReportDefinition &report, const ReportCriteria &criteria, const ReportRows &rows,
                           const QDateTime &made, const QHash<QString, std::pair<QString, QString>> &contacts)
{
    // The logs are complete at this point and return early, made by the same code that makes them
    // in parts, so both ways give the same cells.
    if (ListRows::lists(report)) {
        ListRows list(report, criteria, rows.archiveRead, made);
        ReportDocument doc = list.document();
        doc.rows = list.rows(rows.incidents);
        return doc;
    }
    ReportDocument doc;
    headingOf(doc, report, criteria, rows.archiveRead, made);
    const QDate today = made.date();
    const auto &incidents = rows.incidents;
    doc.rows.reserve(incidents.size());

    switch (report.kind) {
    // Not reached: lists() is true for both kinds, and they have returned above.
    case ReportKind::OpenIncidentLog:
    case ReportKind::IncidentLog:
        break; // above
    case ReportKind::TimeByEmployee:
        timeReport(doc, incidents, QStringLiteral("Employee"), [](const IncidentRow &r) { return r.employee; });
        break;
    case ReportKind::TimeByClient:
        timeReport(doc, incidents, QStringLiteral("Client"), [](const IncidentRow &r) { return r.clientName; });
        break;
    case ReportKind::IncidentsByType:
        countReport(doc, incidents, QStringLiteral("Problem type"), [](const IncidentRow &r) { return r.type; });
        break;
    case ReportKind::IncidentsByClient:
        countReport(doc, incidents, QStringLiteral("Client"), [](const IncidentRow &r) { return r.clientName; });
        break;
    case ReportKind::CallBacksDue: {
        doc.columns = {{QStringLiteral("Employee"), 2},  {QStringLiteral("Logged"), 1.6, false, true}, {QStringLiteral("Days open"), 1.1, true},
                       {QStringLiteral("Client"), 2.4},  {QStringLiteral("Location"), 2}, {QStringLiteral("Contact"), 2},
                       {QStringLiteral("Phone"), 2.2, false, true},   {QStringLiteral("No."), 0.8, true}, {QStringLiteral("Type"), 1.5},
                       {QStringLiteral("Level"), 0.8, true}, {QStringLiteral("Problem"), 5}};
        doc.groupColumn = 0;
        // Pointers are sorted instead of copies of the rows; they point into `rows`, which
        // outlives this function's work.
        std::vector<const IncidentRow *> order;
        for (const IncidentRow &r : incidents)
            order.push_back(&r);
        // By employee, each one's oldest call-back first.
        std::stable_sort(order.begin(), order.end(), [](const IncidentRow *a, const IncidentRow *b) {
            // Compares employees only. The order of dates within an employee is the order in which
            // the incidents came in, kept by the stable sort.
            return orNone(a->employee).compare(orNone(b->employee), Qt::CaseInsensitive) < 0;
        });
        for (const IncidentRow *r : order) {
            // A location without an entry gives a pair of empty texts, hence empty cells. The pair
            // holds the phone first and the contact second, the reverse of the columns.
            const auto contact = contacts.value(ReportQuery::locationKey(r->clientId, r->location));
            doc.rows.push_back({orNone(r->employee), dateText(r->date),
                                r->date.isValid() ? QString::number(r->date.daysTo(today)) : QString(), r->clientName,
                                r->location, contact.second, contact.first, QString::number(r->number), r->type,
                                QString::number(r->level), r->problem});
        }
        break;
    }
    }
    return doc;
}

} // namespace caselore
