#pragma once

#include "reports/report_query.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace caselore {

struct ReportColumn {
    QString title;
    double width = 1;     // share of the line's width
    bool right = false;   // numbers are aligned to the right
    bool whole = false;   // never cut short, as dates and times (numbers never are either)
};

struct ChartBar {
    QString label;
    double value = 0;
    QString valueText;
};

struct ReportChart {
    QString title;
    std::vector<ChartBar> bars;
};

// A report ready to be laid out on pages or written as CSV: a title, the lines that say
// what it selected and from where, a table and perhaps a bar chart. Pages, printer,
// PDF and CSV are all made from it.
struct ReportDocument {
    QString title;
    QStringList heading;           // criteria and the tables read
    QDateTime made;
    std::vector<ReportColumn> columns;
    std::vector<QStringList> rows; // one cell per column
    // A column whose value heads a group of rows on the pages instead of being
    // repeated on every row (CSV keeps it on every row); -1 for none.
    int groupColumn = -1;
    std::optional<QStringList> total;
    std::optional<ReportChart> chart;
    bool landscape = false;
    QString emptyText;             // what the pages say when no incident was selected
    bool empty() const { return rows.empty(); }
};

// The rows of a report listed one incident a line (the open incident log, the incident
// log), made a part at a time in the order given: the preview's first pages are made
// while the rest is read.
class ListRows {
public:
    ListRows(const ReportDefinition &report, const ReportCriteria &criteria, bool archiveRead, const QDateTime &made);
    ~ListRows();
    ListRows(const ListRows &) = delete;
    ListRows &operator=(const ListRows &) = delete;

    static bool lists(const ReportDefinition &report);
    // The title, heading and columns; no rows.
    const ReportDocument &document() const { return m_doc; }
    std::vector<QStringList> rows(const std::vector<IncidentRow> &incidents);

private:
    struct Shared;
    ReportKind m_kind;
    QDate m_today;
    ReportDocument m_doc;
    std::unique_ptr<Shared> m_shared; // texts made once and shared by the rows
};

// Turns the selected incidents into the report; `today` counts the days incidents have
// been open, `contacts` gives the call-back list its phone numbers (ReportQuery).
ReportDocument buildReport(const ReportDefinition &report, const ReportCriteria &criteria, const ReportRows &rows,
                           const QDateTime &made,
                           const QHash<QString, std::pair<QString, QString>> &contacts = {});

// Minutes as hours and minutes: 135 -> "2:15".
QString hoursText(qint64 minutes);

} // namespace caselore
