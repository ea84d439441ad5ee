/*
 * Draws a mail message on paper from top to bottom: heading lines, a rule, then the wrapped text.
 * A small writer holds the painter and the current height on the page, and each line or rule moves
 * that height down by the font's line height, so the order of calls is the layout. Characters per
 * line and lines per page come from the paper's size in twips, while the drawing itself is done in
 * printer dots.
 */
#include "mail_print.h"

#include "data/engine_error.h"
#include "messaging/mail_rules.h"
#include "messaging/print_wrap.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

namespace caselore {

namespace {

constexpr double TwipsPerPoint = 20.0;
constexpr double LeftTwips = 680.0;
constexpr double TopTwips = 720.0;

// Lines drawn one below the other from the top of a page, as on a line printer.
class PageWriter {
public:
    explicit PageWriter(QPrinter &printer)
        : m_printer(printer)
    {
        m_printer.setFullPage(true);
        if (!m_painter.begin(&m_printer))
            throw EngineError(err::DeviceIo, QStringLiteral("the printer cannot be opened"));
        // An inch has 1440 twips, so at 600 dots per inch a twip is about 0.417 dots and the left
        // margin of 680 twips falls near dot 283.
        m_perTwip = m_printer.resolution() / 1440.0;
        m_y = TopTwips * m_perTwip;
        m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }

    void setFont(int pointSize, bool bold)
    {
        // line() and rule() measure with m_font but draw with the painter's font, so both must
        // change together or the spacing no longer fits the letters.
        m_font.setPointSize(pointSize);
        m_font.setBold(bold);
        m_painter.setFont(m_font);
    }

    void line(const QString &text)
    {
        const QFontMetricsF metrics(m_font, &m_printer);
        if (!text.isEmpty())
            m_painter.drawText(QPointF(LeftTwips * m_perTwip, m_y + metrics.ascent()), text);
        m_y += metrics.height();
    }

    // A rule as long as `characters` blanks, on the line's base.
    void rule(int characters)
    {
        const QFontMetricsF metrics(m_font, &m_printer);
        const double y = m_y + metrics.ascent() + metrics.underlinePos();
        const double x = LeftTwips * m_perTwip;
        m_painter.drawLine(
            QPointF(x, y), QPointF(x + metrics.horizontalAdvance(QString(characters, QLatin1Char(' '))), y));
        m_y += metrics.height();
    }

    void newPage()
    {
        m_printer.newPage();
        m_y = TopTwips * m_perTwip;
    }

    void finish() { m_painter.end(); }

private:
    QPrinter &m_printer;
    QPainter m_painter;
    QFont m_font;
    double m_perTwip = 1;
    double m_y = 0;
};

} // namespace

void printMail(QPrinter &printer, const PrintHeading &heading, const QString &text)
{
    PageWriter page(printer);
    const QRectF paper = printer.pageLayout().fullRectPoints();
    const int charsPerLine = printCharsPerLine(paper.width() * TwipsPerPoint);
    const int linesPerPage = printLinesPerPage(paper.height() * TwipsPerPoint);

    page.setFont(24, false);
    page.line(QStringLiteral("EMAIL - ") + heading.kind);
    page.line(QString());
    page.setFont(16, true);
    page.line(QStringLiteral("FROM : ") + heading.from);
    page.line(QStringLiteral("DATE : ") + heading.date);
    page.line(QStringLiteral("TIME : ") + heading.time);
    int count = 4;
    if (!heading.client.isEmpty()) {
        page.line(QStringLiteral("Client : ") + heading.client);
        page.line(QStringLiteral("Location : ") + heading.category);
        count = 5;
    }
    page.rule(charsPerLine);
    page.line(QString());
    page.setFont(12, false);
    // The writer never checks for the bottom of the page; a page ends only where the wrapping
    // marks a line with newPageBefore.
    for (const PrintedLine &line : wrapForPrint(storedText(text), charsPerLine, linesPerPage, count)) {
        if (line.newPageBefore)
            page.newPage();
        page.line(line.text);
    }
    page.finish();
}

} // namespace caselore
