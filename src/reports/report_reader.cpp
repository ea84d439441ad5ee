/*
 * Reads a report's incidents part by part from the stream, turns each part into rows and adds them
 * to one shared layout, which is finished once the stream is at its end.
 */
#include "report_reader.h"

#include "data/database.h"
#include "reports/report_query.h"

namespace caselore {

// Each member is built from the ones before it, so the order in which the header declares them
// matters.
ReportReader::ReportReader(std::unique_ptr<Database> db, std::unique_ptr<Database> archive, const ReportDefinition &report,
                           const ReportCriteria &criteria, const QDateTime &made, const QPageSize &size)
    : m_database(std::move(db)), m_stream(std::make_unique<IncidentStream>(*m_database, std::move(archive), report, criteria)),
      m_rows(std::make_unique<ListRows>(report, criteria, m_stream->archiveRead(), made)),
      m_layout(std::make_shared<ReportLayout>(m_rows->document(), size, false))
{
}

ReportReader::~ReportReader() = default;

bool ReportReader::reads(const ReportDefinition &report)
{
    return IncidentStream::streams(report) && ListRows::lists(report);
}

qint64 ReportReader::total() const
{
    // Incidents read can outnumber those counted at the start; the larger number keeps read() from
    // passing total().
    return std::max(m_stream->total(), m_read);
}

void ReportReader::readMore(int count)
{
    if (done())
        return;
    IncidentStream::Part part = m_stream->next(count);
    if (part.fromStart) {
        // Without this the incidents laid out earlier would appear twice.
        m_layout->clearRows();
        m_read = 0;
    }
    m_read += static_cast<qint64>(part.incidents.size());
    m_layout->addRows(m_rows->rows(part.incidents));
    if (m_stream->atEnd())
        m_layout->finish();
}

void ReportReader::readToPage(int page, int count)
{
    while (!done() && m_layout->pageCount() <= page)
        readMore(count);
}

} // namespace caselore
