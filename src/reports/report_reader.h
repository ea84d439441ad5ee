#pragma once

#include "reports/report_layout.h"

#include <QDateTime>
#include <QPageSize>

#include <memory>

namespace caselore {

class Database;
class IncidentStream;
class ListRows;

// A report listed one incident a line, read a few days at a time into a layout whose
// first pages can be painted while the rest is read. When all is read the layout is the
// one the whole report at once makes (buildReport, ReportLayout).
class ReportReader {
public:
    // The reader keeps its own connection `db`, as it reads on while the windows come
    // and go; `archive` may be null. Throws EngineError.
    ReportReader(std::unique_ptr<Database> db, std::unique_ptr<Database> archive, const ReportDefinition &report,
                 const ReportCriteria &criteria, const QDateTime &made,
                 const QPageSize &size = QPageSize(QPageSize::Letter));
    ~ReportReader();
    ReportReader(const ReportReader &) = delete;
    ReportReader &operator=(const ReportReader &) = delete;

    // Whether a report is read so (IncidentStream::streams).
    static bool reads(const ReportDefinition &report);

    std::shared_ptr<ReportLayout> layout() const { return m_layout; }
    bool done() const { return m_layout->complete(); }
    qint64 read() const { return m_read; }  // incidents on the layout so far
    qint64 total() const;                   // counted when reading began

    // Reads about `count` more incidents onto the layout, and finishes it after the
    // last. Throws EngineError.
    void readMore(int count);
    // Reads until the layout has page `page` (from 0) or all is read.
    void readToPage(int page, int count);

private:
    std::unique_ptr<Database> m_database;
    std::unique_ptr<IncidentStream> m_stream;
    std::unique_ptr<ListRows> m_rows;
    std::shared_ptr<ReportLayout> m_layout;
    qint64 m_read = 0;
};

} // namespace caselore
