/*
 * Lays a ReportDocument out on pages, paints them, and writes PDF and CSV files. Column needs are
 * measured from the texts and turned into positions, and the rows are divided among pages;
 * painting then walks the stored pages with the same heights, so a spacing changed in paginate()
 * has to change in paintPage() too. Rows may arrive in parts through addRows(), with finish()
 * after the last. Cell texts are gathered as glyphs and drawn together at the end of a page. The
 * CSV is written straight from the document and needs no layout.
 */
#include "report_layout.h"

#include "data/values.h"

#include <QLocale>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace caselore {

namespace {

// Heights in points, the unit of the whole layout until paintPage() scales it to the device.
const double TitleHeight = 22;
const double SmallLine = 11;
const double FooterHeight = 16;
const double BarLimit = 14;
const int MostBars = 40; // beyond these the smallest are shown together as "Others"
const QColor BarColour(52, 101, 164);

QFont font(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixels); // pixels are points: the painter is scaled to the device
    f.setBold(bold);
    return f;
}

// A text on one line: line breaks in problem and solution texts become blanks.
QString oneLine(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString t = text;
    // The pair "\r\n" goes first, so that it becomes one blank and not two.
    t.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t;
}

std::vector<ChartBar> shownBars(const ReportChart &chart)
{
    // Counts on the bars coming largest first, as the summaries make them. Of 50 bars the first 39
    // stay and the other 11 become "Others (11)", which makes 40 again.
    if (static_cast<int>(chart.bars.size()) <= MostBars)
        return chart.bars;
    std::vector<ChartBar> bars(chart.bars.begin(), chart.bars.begin() + (MostBars - 1));
    double rest = 0;
    for (size_t i = MostBars - 1; i < chart.bars.size(); ++i)
        rest += chart.bars[i].value;
    bars.push_back({QStringLiteral("Others (%1)").arg(chart.bars.size() - (MostBars - 1)), rest,
                    QString::number(rest, 'f', 0)});
    return bars;
}

} // namespace

GlyphText::GlyphText(const QFont &f)
{
    // Outlines without hinting: the pages are scaled to every device, so the advances are
    // the design's, as a PDF viewer spaces them.
    QFont unhinted = f;
    unhinted.setHintingPreference(QFont::PreferNoHinting);
    m_font = QRawFont::fromFont(unhinted);
    if (!m_font.isValid())
        return;
    // Latin, Greek and Cyrillic, and the punctuation and signs of the code page (dashes,
    // quotes, the euro): none of them needs shaping. Combining marks and the soft
    // hyphen do, and stay out.
    const auto inTable = [](char16_t c) {
        return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c < 0x300 && c != 0xad) || (c >= 0x370 && c < 0x530)
            || (c >= 0x2010 && c < 0x2040) || c == 0x20ac || c == 0x2122;
    };
    // Indexed directly by character code. The size covers the highest character accepted above,
    // 0x2122, and so the ellipsis at 0x2026.
    m_glyphs.resize(0x2200);
    QString chars;
    for (char16_t c = 0; c < m_glyphs.size(); ++c)
        if (inTable(c))
            chars.append(QChar(c));
    // Each accepted character is a single UTF-16 unit, so the glyph at position i belongs to
    // chars[i].
    const QList<quint32> indexes = m_font.glyphIndexesForString(chars);
    const QList<QPointF> advances = m_font.advancesForGlyphIndexes(indexes, QRawFont::UseDesignMetrics);
    for (qsizetype i = 0; i < chars.size() && i < indexes.size(); ++i)
        if (indexes[i] != 0)
            m_glyphs[chars[i].unicode()] = {indexes[i], static_cast<float>(advances[i].x())};
    m_ellipsis = m_glyphs[0x2026];
}

// Returns null for a character the table does not hold, marked by a negative advance. Halves of
// surrogate pairs lie beyond the table's end and give null too.
const GlyphText::Glyph *GlyphText::glyph(QChar c) const
{
    const char16_t u = c.unicode();
    if (u >= m_glyphs.size() || m_glyphs[u].advance < 0)
        return nullptr;
    return &m_glyphs[u];
}

// Finds how much of a text fits, with an ellipsis if it has to be cut, or nothing if the table
// cannot draw all of it. With characters 10 wide, an ellipsis of 8 and a width of 50, five
// characters fit whole; of six, four are kept, and the width is 4 * 10 + 8 = 48.
std::optional<GlyphText::Fit> GlyphText::fit(QStringView text, double width) const
{
    if (m_ellipsis.advance < 0)
        return std::nullopt;
    Fit fit;
    double sum = 0;
    qsizetype fitsWithEllipsis = 0; // characters that leave room for the ellipsis
    double widthWithEllipsis = m_ellipsis.advance;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const Glyph *g = glyph(text[i]);
        if (!g)
            return std::nullopt;
        sum += g->advance;
        // Remembered on the way, because whether the text is too long shows only later. If not
        // even one character leaves room, the length stays 0 and the ellipsis stands alone.
        if (sum + m_ellipsis.advance <= width) {
            fitsWithEllipsis = i + 1;
            widthWithEllipsis = sum + m_ellipsis.advance;
        }
        if (sum > width) {
            // Too long: the rest only has to be drawable, not measured.
            for (qsizetype j = i + 1; j < text.size(); ++j)
                if (!glyph(text[j]))
                    return std::nullopt;
            fit.length = fitsWithEllipsis;
            fit.elided = true;
            fit.width = widthWithEllipsis;
            return fit;
        }
    }
    fit.length = text.size();
    fit.width = sum;
    return fit;
}

// Takes the result of fit() for the same text: fit() has found every character in the table, so
// the glyph is used here without a test. Nothing is drawn before flush().
void GlyphText::add(QStringView text, const Fit &fit, QPointF origin)
{
    double x = origin.x();
    for (qsizetype i = 0; i < fit.length; ++i) {
        const Glyph *g = glyph(text[i]);
        m_indexes.append(g->index);
        m_positions.append(QPointF(x, origin.y()));
        x += g->advance;
    }
    if (fit.elided) {
        m_indexes.append(m_ellipsis.index);
        m_positions.append(QPointF(x, origin.y()));
    }
}

void GlyphText::flush(QPainter &painter)
{
    if (m_indexes.isEmpty())
        return;
    // One run for everything gathered with this font. The positions are already page coordinates,
    // hence the origin (0, 0); the colour is the painter's pen.
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setGlyphIndexes(m_indexes);
    run.setPositions(m_positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
    // Emptied for the next page, which would otherwise show this page's texts again.
    m_indexes.clear();
    m_positions.clear();
}

// The fonts read m_doc, and the metrics and glyph tables read the fonts. Members are initialised
// in the order the class declares them, so that order has to stay document, fonts, then what is
// made from the fonts.
ReportLayout::ReportLayout(ReportDocument document, const QPageSize &size, bool complete)
    : m_doc(std::move(document)), m_complete(complete), m_title(font(14, true)), m_text(font(m_doc.landscape ? 8 : 9)),
      m_bold(font(m_doc.landscape ? 8 : 9, true)), m_small(font(8)), m_textMetrics(m_text), m_boldMetrics(m_bold),
      m_textGlyphs(m_text), m_boldGlyphs(m_bold)
{
    const ReportDocument &doc = m_doc;
    const QSizeF paper = size.size(QPageSize::Point);
    // The orientation comes from the document, not from the paper: A4, 595 by 842 points, is 842
    // wide for a landscape report however the size was given.
    m_page = doc.landscape ? QSizeF(std::max(paper.width(), paper.height()), std::min(paper.width(), paper.height()))
                           : QSizeF(std::min(paper.width(), paper.height()), std::max(paper.width(), paper.height()));
    // Maps places on the page to columns of the document. The group column is left out, as its
    // value is painted as a heading above its rows.
    for (int i = 0; i < static_cast<int>(doc.columns.size()); ++i)
        if (i != doc.groupColumn)
            m_shown.push_back(i);
    measureColumns(0);
    placeColumns();
    paginate(m_complete);
}

// Only the new rows are measured, and pages already made stay as they are. Once there is a page
// the columns keep their places, so that pages already shown do not shift while rows arrive.
void ReportLayout::addRows(std::vector<QStringList> rows)
{
    const size_t from = m_doc.rows.size();
    m_doc.rows.insert(m_doc.rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    measureColumns(from);
    // The widths follow the rows read so far; finish() settles them over all rows.
    if (m_pages.empty())
        placeColumns();
    paginate(false);
}

void ReportLayout::finish()
{
    if (m_complete)
        return;
    m_complete = true;
    // Moving the columns does not disturb pages made earlier: a row takes one line whatever the
    // widths, so page breaks do not depend on them.
    placeColumns();
    paginate(true);
}

void ReportLayout::clearRows()
{
    m_doc.rows.clear();
    m_pages.clear();
    m_placed = 0;
    // Makes measureColumns() start again from the titles; without it the needs of the removed rows
    // would live on.
    m_need.clear();
    measureColumns(0);
    placeColumns();
}

double GlyphText::width(QStringView text, const QFontMetricsF &fallback) const
{
    // With no limit to the width nothing is cut, so the result is the full width. A text outside
    // the table is measured by the font's metrics instead.
    if (const std::optional<Fit> f = fit(text, std::numeric_limits<double>::max()))
        return f->width;
    return fallback.horizontalAdvance(text.toString());
}

void ReportLayout::measureColumns(size_t fromRow)
{
    // Each column needs the room of its title and, where nothing may be cut (numbers,
    // dates, times), of its widest value.
    const size_t n = m_shown.size();
    // The first time, or after clearRows(), each column starts from its title. Title and total are
    // measured in bold, as they are painted.
    if (m_need.size() != n) {
        m_need.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const ReportColumn &column = m_doc.columns[static_cast<size_t>(m_shown[i])];
            double w = m_boldGlyphs.width(column.title, m_boldMetrics);
            if ((column.right || column.whole) && m_doc.total)
                w = std::max(w, m_boldGlyphs.width(m_doc.total->at(m_shown[i]), m_boldMetrics));
            m_need[i] = w;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const ReportColumn &column = m_doc.columns[static_cast<size_t>(m_shown[i])];
        if (!column.right && !column.whole)
            continue;
        // Measured from the glyph table: cheaper than telling repeated values apart.
        double w = m_need[i];
        for (size_t r = fromRow; r < m_doc.rows.size(); ++r)
            w = std::max(w, m_textGlyphs.width(m_doc.rows[r].at(m_shown[i]), m_textMetrics));
        m_need[i] = w;
    }
}

void ReportLayout::placeColumns()
{
    // The line's width left over from what the columns that may not be cut need is
    // shared out among the other columns by their shares. A column whose share would be
    // too narrow keeps what it needs, and the rest share again.
    const size_t n = m_shown.size();
    const double usable = m_page.width() - 2 * m_margin;
    std::vector<double> need(n);
    for (size_t i = 0; i < n; ++i)
        need[i] = m_need[i] + 5; // the cell's margins, and a little air
    std::vector<bool> fixed(n, false);
    std::vector<double> width(n);
    // Usable 100, shares 1, 1 and 2, needs 40, 10 and 20: the first round gives 25, 25 and 50 and
    // fixes the first column at 40; the second shares the other 60 as 20 and 40, and nothing
    // changes. Each round but the last fixes at least one column, so n + 1 rounds are enough.
    for (size_t round = 0; round <= n; ++round) {
        double left = usable, shares = 0;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i])
                left -= need[i];
            else
                shares += m_doc.columns[static_cast<size_t>(m_shown[i])].width;
        }
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
            // The fixed columns alone may need more than the line has; the rest then get 0 instead
            // of a negative width, and are fixed in turn.
            width[i] = fixed[i] ? need[i]
                                : std::max(left, 0.0) * m_doc.columns[static_cast<size_t>(m_shown[i])].width
                    / std::max(shares, 1e-9);
            if (!fixed[i] && width[i] < need[i]) {
                fixed[i] = true;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
    // More columns than the paper holds at their needs: each gets its share.
    const double total = std::accumulate(width.begin(), width.end(), 0.0);
    // Half a point of tolerance keeps rounding in the sum from discarding the widths found above.
    if (total > usable + 0.5) {
        double shares = 0;
        for (int c : m_shown)
            shares += m_doc.columns[static_cast<size_t>(c)].width;
        for (size_t i = 0; i < n; ++i)
            width[i] = usable * m_doc.columns[static_cast<size_t>(m_shown[i])].width / std::max(shares, 1e-9);
    }
    double x = m_margin;
    m_x.clear();
    m_width.clear();
    for (size_t i = 0; i < n; ++i) {
        m_x.push_back(x);
        m_width.push_back(width[i]);
        x += width[i];
    }
}

QPageLayout ReportLayout::pageLayout() const
{
    // The size is given upright and the orientation separately, because QPageLayout turns the page
    // itself. The margins are 0, as the layout keeps its own inside the page.
    const QSizeF portrait(std::min(m_page.width(), m_page.height()), std::max(m_page.width(), m_page.height()));
    return QPageLayout(QPageSize(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch),
                       m_doc.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

bool ReportLayout::hasChart(int page) const
{
    return page >= 0 && page < pageCount() && m_pages[static_cast<size_t>(page)].chart;
}

double ReportLayout::firstBodyTop() const
{
    // One line for each heading line, one left blank, and 8 points of air: three heading lines put
    // the body 22 + 44 + 8 = 74 points below the margin.
    return m_margin + TitleHeight + SmallLine * (m_doc.heading.size() + 1) + 8;
}

// Tells whether a row's group value differs from that of the row before it. paginate() and
// paintPage() both ask here, so the room reserved for headings matches what is painted.
bool ReportLayout::groupStarts(int row) const
{
    if (m_doc.groupColumn < 0)
        return false;
    if (row == 0)
        return true;
    const auto g = static_cast<qsizetype>(m_doc.groupColumn);
    return m_doc.rows[static_cast<size_t>(row)].value(g) != m_doc.rows[static_cast<size_t>(row) - 1].value(g);
}

double ReportLayout::barHeight(double available) const
{
    // Bars of the full height while the chart leaves room for the table below it;
    // otherwise the chart has the page alone and its bars share it.
    const auto bars = static_cast<double>(shownBars(*m_doc.chart).size());
    // The 30 and 12 are the room above and below the bars. With 700 points available, 20 bars take
    // 322, under the limit of 420, and keep 14 each. With 400 available, 40 bars are over the
    // limit and get (400 - 42) / 40 = 8.95 each, which fills the page.
    if (30 + bars * BarLimit + 12 <= 0.6 * available)
        return BarLimit;
    return std::min(BarLimit, std::max(3.0, (available - 42) / std::max(bars, 1.0)));
}

double ReportLayout::chartHeight(double available) const
{
    const auto bars = static_cast<double>(shownBars(*m_doc.chart).size());
    return 30 + bars * barHeight(available) + 12;
}

void ReportLayout::paginate(bool last)
{
    // Goes on from the rows already on pages. Until the last rows are there, a page
    // the rows run out on is left for later: more rows may join it.
    const double lineHeight = std::ceil(m_text.pixelSize() * 1.5);
    const double bottom = m_page.height() - m_margin - FooterHeight;
    const int rows = static_cast<int>(m_doc.rows.size());
    // m_placed counts the rows on finished pages, so each call starts at the first row not yet
    // placed.
    int row = m_placed;
    bool totalDone = !m_doc.total || (!m_pages.empty() && m_pages.back().total);
    // The first page is tried even without rows, and one more page follows the last row when the
    // total still has to be placed.
    for (bool first = m_pages.empty(); first || row < rows || (last && !totalDone); first = false) {
        Page page;
        page.firstRow = row;
        double y = first ? firstBodyTop() : m_margin + TitleHeight;
        if (first && m_doc.chart && rows > 0) {
            page.chart = true;
            const double h = chartHeight(bottom - y);
            // A chart that needs more than most of the page has the first page alone.
            if (h > 0.6 * (bottom - y)) {
                // No row is placed on this page; the next turn starts a page without a chart at
                // the same row.
                m_pages.push_back(page);
                continue;
            }
            y += h;
        }
        // An empty report gets its single page, the one with the empty text, only when no more
        // rows can come.
        if (rows == 0) {
            if (last)
                m_pages.push_back(page);
            break;
        }
        y += lineHeight + 4; // the column titles
        while (row < rows) {
            double need = lineHeight;
            // A group's heading is needed where the group starts and again at the top of a page
            // that continues it.
            if (m_doc.groupColumn >= 0 && (row == page.firstRow || groupStarts(row)))
                need += lineHeight + 6;
            // A page takes at least one row even if it is too high for the space; otherwise the
            // loop would make empty pages without end.
            if (y + need > bottom && page.rowCount > 0)
                break;
            y += need;
            ++row;
            ++page.rowCount;
        }
        // The unfinished page is dropped and m_placed left alone, so the next call builds it again
        // from the same first row.
        if (row == rows && !last)
            break;
        // The total joins the last rows if its line fits. If not, the next turn makes a page with
        // no rows that holds only the column titles and the total.
        if (row == rows && !totalDone && (y + lineHeight + 6 <= bottom || page.rowCount == 0)) {
            page.total = true;
            totalDone = true;
        }
        m_pages.push_back(page);
        m_placed = row;
    }
}

QString ReportLayout::fitted(const QString &text, int column, double width, const QFont &f) const
{
    const QString line = oneLine(text);
    const bool keep = line.size() <= 40;
    // Column and weight are part of the key because the same text may be cut differently in each.
    // Chart labels pass -1 as their column, which keeps them apart from table cells.
    const QString key = keep ? QString::number(column) + QLatin1Char('\t') + (f.bold() ? QLatin1Char('b') : QLatin1Char('n')) + line : QString();
    if (keep) {
        auto it = m_fitted.constFind(key);
        if (it != m_fitted.constEnd())
            return *it;
    }
    const QFontMetricsF metrics(f);
    QString out = metrics.horizontalAdvance(line) <= width ? line : metrics.elidedText(line, Qt::ElideRight, width);
    // At 20,000 entries the cache stops growing; texts after that are fitted each time.
    if (keep && m_fitted.size() < 20000)
        m_fitted.insert(key, out);
    return out;
}

// `cells` has one entry for each column of the document, the group column included, since it is
// read through m_shown.
void ReportLayout::paintCells(QPainter &p, const QStringList &cells, double top, bool bold) const
{
    const QFontMetricsF &metrics = bold ? m_boldMetrics : m_textMetrics;
    GlyphText &glyphs = bold ? m_boldGlyphs : m_textGlyphs;
    const double lineHeight = std::ceil(m_text.pixelSize() * 1.5);
    // Centres the text in its line: with a line of 14, an ascent of 8 and a descent of 2 the
    // baseline lies 10 below the top, leaving 2 above and 2 below.
    const double baseline = top + (lineHeight + metrics.ascent() - metrics.descent()) / 2;
    for (size_t i = 0; i < m_shown.size(); ++i) {
        const int c = m_shown[i];
        const QString text = oneLine(cells.at(c));
        if (text.isEmpty())
            continue;
        const double w = m_width[i] - 4;
        const bool right = m_doc.columns[static_cast<size_t>(c)].right;
        if (const std::optional<GlyphText::Fit> fit = glyphs.fit(text, w)) {
            // A right-aligned text ends where the cell's room ends: a column at 100, 54 wide, has
            // 50 of room, and a text 20 wide starts at 100 + 1 + 50 - 20 = 131.
            glyphs.add(text, *fit, QPointF(right ? m_x[i] + 1 + w - fit->width : m_x[i] + 1, baseline));
            continue;
        }
        // A text the glyph table cannot draw is shaped by the painter.
        const QString line = fitted(text, c, w, bold ? m_bold : m_text);
        p.setFont(bold ? m_bold : m_text);
        const double x = right ? m_x[i] + 1 + w - metrics.horizontalAdvance(line) : m_x[i] + 1;
        p.drawText(QPointF(x, baseline), line);
    }
}

void ReportLayout::flushText(QPainter &p) const
{
    // Glyph runs take the painter's current pen, which lines or the chart may have left in another
    // state.
    p.setPen(Qt::black);
    m_textGlyphs.flush(p);
    m_boldGlyphs.flush(p);
}

void ReportLayout::paintColumnTitles(QPainter &p, double top) const
{
    const double lineHeight = std::ceil(m_text.pixelSize() * 1.5);
    QStringList titles;
    // Takes in the group column's title as well, because paintCells() looks cells up by their
    // place in the document.
    for (const ReportColumn &c : m_doc.columns)
        titles << c.title;
    paintCells(p, titles, top, true);
    p.setPen(QPen(Qt::black, 0.6));
    p.drawLine(QPointF(m_margin, top + lineHeight + 1), QPointF(m_page.width() - m_margin, top + lineHeight + 1));
}

void ReportLayout::paintHeader(QPainter &p, int index) const
{
    p.setPen(Qt::black);
    p.setFont(m_title);
    const double width = m_page.width() - 2 * m_margin;
    p.drawText(QRectF(m_margin, m_margin, width * 0.7, TitleHeight), Qt::AlignLeft | Qt::AlignTop, m_doc.title);
    p.setFont(m_small);
    const QString made = shortDateText(m_doc.made.date()) + QLatin1Char(' ') + m_doc.made.time().toString(QStringLiteral("HH:mm"));
    p.drawText(QRectF(m_margin + width * 0.5, m_margin, width * 0.5, TitleHeight), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("Caselore - %1").arg(made));
    p.drawText(QRectF(m_margin, m_page.height() - m_margin - FooterHeight + 4, width, FooterHeight),
               Qt::AlignHCenter | Qt::AlignBottom,
               m_complete ? QStringLiteral("Page %1 of %2").arg(index + 1).arg(pageCount())
                          : QStringLiteral("Page %1").arg(index + 1));
    if (index == 0) {
        double y = m_margin + TitleHeight;
        for (const QString &line : m_doc.heading) {
            p.drawText(QRectF(m_margin, y, width, SmallLine), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += SmallLine;
        }
    }
}

double ReportLayout::paintChart(QPainter &p, double top, double available) const
{
    const ReportChart &chart = *m_doc.chart;
    const std::vector<ChartBar> bars = shownBars(chart);
    const double barH = barHeight(available);
    const double width = m_page.width() - 2 * m_margin;
    p.setFont(m_bold);
    p.setPen(Qt::black);
    p.drawText(QRectF(m_margin, top, width, 20), Qt::AlignLeft | Qt::AlignVCenter, chart.title);
    double maximum = 0;
    // Taken over the bars shown, since "Others" can be longer than the largest single bar.
    for (const ChartBar &b : bars)
        maximum = std::max(maximum, b.value);
    const double labelWidth = width * 0.28;
    const double valueWidth = 60;
    const double barLeft = m_margin + labelWidth + 6;
    const double barSpace = width - labelWidth - 6 - valueWidth;
    QFont label = m_small;
    // The label's size follows the bar's height within 3 to 8: a bar of 14 gives 8, one of 8.95
    // gives 7, and the lowest, 3, gives 3.
    label.setPixelSize(std::max(3, std::min(8, static_cast<int>(barH * 0.8))));
    p.setFont(label);
    double y = top + 26;
    for (const ChartBar &b : bars) {
        // The longest bar fills the space and the others are in proportion: values 120 and 30 in a
        // space of 200 give 200 and 50. If all values are 0, each bar is drawn as a sliver half a
        // point wide.
        const double length = maximum > 0 ? barSpace * b.value / maximum : 0;
        p.setPen(Qt::black);
        p.drawText(QRectF(m_margin, y, labelWidth, barH), Qt::AlignRight | Qt::AlignVCenter,
                   fitted(b.label, -1, labelWidth, label));
        p.fillRect(QRectF(barLeft, y + barH * 0.15, std::max(length, 0.5), barH * 0.7), BarColour);
        p.drawText(QRectF(barLeft + length + 4, y, valueWidth, barH), Qt::AlignLeft | Qt::AlignVCenter, b.valueText);
        y += barH;
    }
    p.setPen(QPen(Qt::gray, 0.5));
    p.drawLine(QPointF(barLeft, top + 24), QPointF(barLeft, y + 2));
    // Comes to 38 points plus the bars, within the 42 plus the bars that chartHeight() reserved,
    // so the rows below still fit.
    return y + 12 - top;
}

void ReportLayout::paintPage(QPainter &p, int index, const QSizeF &deviceSize) const
{
    if (index < 0 || index >= pageCount())
        return;
    const Page &page = m_pages[static_cast<size_t>(index)];
    p.save();
    // From here on all coordinates are points, whatever the device: at 600 dots per inch one point
    // becomes about 8.33 dots.
    p.scale(deviceSize.width() / m_page.width(), deviceSize.height() / m_page.height());
    p.fillRect(QRectF(QPointF(0, 0), m_page), Qt::white);
    paintHeader(p, index);
    const double lineHeight = std::ceil(m_text.pixelSize() * 1.5);
    const double bottom = m_page.height() - m_margin - FooterHeight;
    double y = index == 0 ? firstBodyTop() : m_margin + TitleHeight;
    if (m_doc.rows.empty()) {
        p.setFont(font(12, true));
        p.drawText(QRectF(m_margin, y + 10, m_page.width() - 2 * m_margin, 30), Qt::AlignLeft | Qt::AlignVCenter,
                   m_doc.emptyText);
        p.restore();
        return;
    }
    // Gets the same available height as paginate() used, so the bars come out at the height that
    // was reserved.
    if (page.chart)
        y += paintChart(p, y, bottom - y);
    if (page.rowCount > 0 || page.total) {
        paintColumnTitles(p, y);
        y += lineHeight + 4;
    }
    const auto g = static_cast<qsizetype>(m_doc.groupColumn);
    for (int row = page.firstRow; row < page.firstRow + page.rowCount; ++row) {
        const QStringList &cells = m_doc.rows[static_cast<size_t>(row)];
        if (m_doc.groupColumn >= 0 && (row == page.firstRow || groupStarts(row))) {
            p.setFont(m_bold);
            p.setPen(Qt::black);
            // At the top of a page inside a group the heading is repeated with "(continued)",
            // because the group did not start at this row.
            const QString heading = m_doc.columns[static_cast<size_t>(g)].title + QStringLiteral(": ") + cells.value(g)
                + (groupStarts(row) ? QString() : QStringLiteral(" (continued)"));
            p.drawText(QRectF(m_margin, y + 4, m_page.width() - 2 * m_margin, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       heading);
            y += lineHeight + 6;
        }
        p.setPen(Qt::black);
        paintCells(p, cells, y, false);
        y += lineHeight;
    }
    if (page.total) {
        p.setPen(QPen(Qt::black, 0.6));
        p.drawLine(QPointF(m_margin, y + 2), QPointF(m_page.width() - m_margin, y + 2));
        paintCells(p, *m_doc.total, y + 5, true);
    }
    // Has to come before restore(): the gathered positions are in points and need the scale set
    // above.
    flushText(p);
    p.restore();
}

// Paints pages `first` to `last`, counted from 0 and both included; a negative `last` means up to
// the end. False means either a failure or a stop asked for by `progress`, and the caller has to
// tell them apart.
bool paintReport(const ReportLayout &layout, QPagedPaintDevice &device, const PageProgress &progress, int first,
                 int last)
{
    first = std::max(first, 0);
    last = last < 0 ? layout.pageCount() - 1 : std::min(last, layout.pageCount() - 1);
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const int pages = last - first + 1;
    for (int i = first; i <= last; ++i) {
        // The painter starts on a page of its own, so a new one is asked for only between pages.
        if (i > first && !device.newPage()) {
            painter.end();
            return false;
        }
        layout.paintPage(painter, i, QSizeF(device.width(), device.height()));
        // Counts within the range painted: pages 2 to 4 report 1, 2 and 3 of 3.
        if (progress && !progress(i - first + 1, pages)) {
            painter.end();
            return false;
        }
    }
    return painter.end();
}

namespace {

WriteOutcome failed(const QString &why)
{
    WriteOutcome o;
    o.error = why;
    return o;
}

// QSaveFile writes to a temporary file, and only commit() puts it in the target's place. After a
// cancel or a failed commit a file that was there before is still intact.
WriteOutcome finish(QSaveFile &file, bool complete)
{
    WriteOutcome o;
    if (!complete) {
        file.cancelWriting();
        o.cancelled = true;
        return o;
    }
    if (!file.commit())
        return failed(file.errorString());
    o.written = true;
    return o;
}

} // namespace

WriteOutcome writePdf(const ReportLayout &layout, const QString &path, const PageProgress &progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    bool complete = false;
    // Set only by the progress callback; this is how a stop is told from a drawing failure, since
    // paintReport() returns false for both.
    bool stopped = false;
    {
        // The block ends the writer's life before the file is committed or given up.
        QPdfWriter writer(&file);
        writer.setTitle(layout.document().title);
        writer.setCreator(QStringLiteral("Caselore"));
        writer.setResolution(600);
        writer.setPageLayout(layout.pageLayout());
        complete = paintReport(layout, writer, [&](int done, int total) {
            if (progress && !progress(done, total))
                stopped = true;
            return !stopped;
        });
    }
    if (!complete && !stopped) {
        file.cancelWriting();
        return failed(file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("the pages could not be drawn"));
    }
    return finish(file, complete);
}

// A spreadsheet opening the file runs a cell that begins with = + - @ (or a tab or carriage
// return before one) as a formula: a problem text typed by anyone could then fetch
// addresses or run commands on the reader's machine. Such a text gets a leading
// apostrophe, which spreadsheets show as plain text; a number such as -5 stays as it is.
static bool readAsFormula(const QString &text)
{
    // Blanks before the sign do not help: a spreadsheet that trims them runs it all the same.
    qsizetype at = 0;
    while (at < text.size() && text[at] == u' ')
        ++at;
    if (at == text.size())
        return false;
    const QChar first = text[at];
    if (first != u'=' && first != u'+' && first != u'-' && first != u'@' && first != u'\t' && first != u'\r')
        return false;
    bool number = false;
    // The whole text has to be a number: "-5" is left alone, while "-5 days" counts as a formula.
    // The C locale makes the answer the same on every machine.
    QLocale::c().toDouble(text, &number);
    return !number;
}

// The quoting rules are applied after the apostrophe, which therefore ends up inside the quotes. A
// text such as 5" pipe, cut becomes "5"" pipe, cut". Searching the UTF-8 bytes works because these
// signs never occur inside a longer character.
QByteArray csvField(const QString &text)
{
    QByteArray bytes = readAsFormula(text) ? QByteArray("'") + text.toUtf8() : text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    bytes.replace('"', "\"\"");
    return '"' + bytes + '"';
}

WriteOutcome writeCsv(const ReportDocument &doc, const QString &path, const PageProgress &progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    const auto record = [&](const QStringList &cells) {
        QByteArray line;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                line += ',';
            line += csvField(cells[i]);
        }
        line += "\r\n";
        // A short write counts as a failure and ends the loop over the rows.
        return file.write(line) == line.size();
    };
    QStringList titles;
    for (const ReportColumn &c : doc.columns)
        titles << c.title;
    bool ok = record(titles);
    const int rows = static_cast<int>(doc.rows.size());
    for (int i = 0; ok && i < rows; ++i) {
        ok = record(doc.rows[static_cast<size_t>(i)]);
        // Asked once in 1000 rows: 2,500 rows report at 1,000 and 2,000, and the call after the
        // loop reports the end.
        if (progress && (i + 1) % 1000 == 0 && !progress(i + 1, rows))
            return finish(file, false);
    }
    if (!ok) {
        // Read before cancelWriting(), which sets an error of its own on the file.
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(why);
    }
    // The last chance to stop: a refusal here still discards the file, though all rows are
    // written.
    if (progress && !progress(rows, rows))
        return finish(file, false);
    return finish(file, true);
}

} // namespace caselore
