#pragma once

#include "reports/report_document.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPointF>
#include <QRawFont>
#include <QSizeF>

#include <functional>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace caselore {

// Text of one font drawn glyph by glyph from a table of each character's glyph and
// advance, made once: a long report's cells need neither shaping nor measuring again to
// be cut to their column, and a page's texts go to the painter in one glyph run.
// Characters outside the table (scripts that need shaping, marks, a glyph the font
// lacks) are left to the painter's own text drawing.
class GlyphText {
public:
    explicit GlyphText(const QFont &font);

    // A text on its way to the page: the characters kept and the width they take.
    struct Fit {
        qsizetype length = 0; // characters of the text kept
        bool elided = false;  // an ellipsis follows them
        double width = 0;
    };
    // How much of `text` fits into `width`, or nothing when the table cannot draw it.
    std::optional<Fit> fit(QStringView text, double width) const;
    // The width of the whole text; `fallback` measures what the table cannot.
    double width(QStringView text, const QFontMetricsF &fallback) const;
    // Adds the fitted text with its left end of the baseline at `origin`.
    void add(QStringView text, const Fit &fit, QPointF origin);
    // Draws what was added and starts again.
    void flush(QPainter &painter);

private:
    struct Glyph {
        quint32 index = 0;
        float advance = -1; // below 0: not in the table
    };
    const Glyph *glyph(QChar c) const;

    QRawFont m_font;
    std::vector<Glyph> m_glyphs; // by character code
    Glyph m_ellipsis;
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
};

// Lays a report out on pages and paints any one of them, without a window: the preview,
// the printer and the PDF file all paint the same pages. Lengths are in points; a page is
// painted onto a device of any resolution by scaling.
class ReportLayout {
public:
    // A layout not `complete` takes its rows in parts (addRows) until finish(): the
    // pages whose rows are all there can be painted meanwhile.
    explicit ReportLayout(ReportDocument doc, const QPageSize &size = QPageSize(QPageSize::Letter),
                          bool complete = true);

    bool complete() const { return m_complete; }
    // More rows at the end; the pages they fill are laid out.
    void addRows(std::vector<QStringList> rows);
    // No more rows: the last page and the columns' widths over all rows. The pages are
    // then those a complete layout of the same rows has.
    void finish();
    // Drops the rows and pages, for rows that start again from the first.
    void clearRows();

    const ReportDocument &document() const { return m_doc; }
    // The paper, in the report's orientation, without margins (the report keeps its own).
    QPageLayout pageLayout() const;
    QSizeF pageSize() const { return m_page; } // points
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // Whether the page holds the chart.
    bool hasChart(int page) const;

    // Paints page `index` (from 0) onto a painter whose device shows the whole sheet,
    // `deviceSize` big in the device's own units.
    void paintPage(QPainter &painter, int index, const QSizeF &deviceSize) const;

private:
    struct Page {
        int firstRow = 0;
        int rowCount = 0;
        bool chart = false;
        bool total = false;
    };
    void measureColumns(size_t fromRow);
    void placeColumns();
    void paginate(bool last);
    double chartHeight(double available) const;
    double barHeight(double available) const;
    double firstBodyTop() const;
    bool groupStarts(int row) const;
    void paintHeader(QPainter &p, int index) const;
    double paintChart(QPainter &p, double top, double available) const;
    void paintColumnTitles(QPainter &p, double top) const;
    void paintCells(QPainter &p, const QStringList &cells, double top, bool bold) const;
    void flushText(QPainter &p) const;
    QString fitted(const QString &text, int column, double width, const QFont &font) const;

    ReportDocument m_doc;
    QSizeF m_page;
    double m_margin = 36;
    std::vector<int> m_shown;      // the columns the pages show (the group column is not)
    std::vector<double> m_x;       // left edge of each shown column
    std::vector<double> m_width;
    std::vector<Page> m_pages;
    bool m_complete = true;
    int m_placed = 0;              // rows on the pages so far
    std::vector<double> m_need;    // the room each shown column needs
    QFont m_title, m_text, m_bold, m_small;
    QFontMetricsF m_textMetrics, m_boldMetrics;
    mutable QHash<QString, QString> m_fitted; // short texts already cut to their column
    mutable GlyphText m_textGlyphs, m_boldGlyphs;
};

// Paints the pages `first` to `last` (from 0; -1: to the end) onto a paged device (a
// printer or a PDF writer set up with the layout's pageLayout()). `progress` is told each
// page done and answers false to stop. Returns false when stopped or when the device
// could not be painted on.
using PageProgress = std::function<bool(int done, int total)>;
bool paintReport(const ReportLayout &layout, QPagedPaintDevice &device, const PageProgress &progress = {},
                 int first = 0, int last = -1);

struct WriteOutcome {
    bool written = false;
    bool cancelled = false;
    QString error; // why nothing was written, when it was not cancelled
};

// Writes the report as PDF or as CSV (RFC 4180: comma separated, CRLF line ends, fields
// with a comma, quote or line break quoted with quotes doubled; UTF-8). The file appears
// whole or not at all: it is written beside its place and renamed over it at the end,
// and a cancelled or failed write leaves what was there before.
WriteOutcome writePdf(const ReportLayout &layout, const QString &path, const PageProgress &progress = {});
WriteOutcome writeCsv(const ReportDocument &doc, const QString &path, const PageProgress &progress = {});
QByteArray csvField(const QString &text);

} // namespace caselore
