#include "print_wrap.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace caselore {

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString withoutLeadingBlanks(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    return text.mid(i);
}

QString withoutOuterBlanks(const QString &text)
{
    qsizetype last = text.size();
    while (last > 0 && text[last - 1] == QLatin1Char(' '))
        --last;
    return withoutLeadingBlanks(text.left(last));
}

// A line that holds line breaks of its own is drawn as several; a break at its end
// just ends it.
void addDrawn(std::vector<PrintedLine> &out, const QString &line, bool newPage)
{
    QStringList parts = line.split(CrLf);
    if (parts.size() > 1 && parts.back().isEmpty())
        parts.removeLast();
    for (qsizetype i = 0; i < parts.size(); ++i)
        out.push_back({newPage && i == 0, parts[i]});
}

} // namespace

int printCharsPerLine(double pageWidthTwips)
{
    return std::max(1, int(std::lround((pageWidthTwips / 680.0 - 1.0) * 4.0)));
}

int printLinesPerPage(double pageHeightTwips)
{
    return std::max(1, int(std::lround(pageHeightTwips / 600.0)));
}

std::vector<PrintedLine> wrapForPrint(const QString &text, int charsPerLine, int linesPerPage, int firstPageCount)
{
    const int w = std::max(1, charsPerLine);
    std::vector<PrintedLine> out;
    int count = firstPageCount;
    QString remaining = text;
    for (;;) {
        const QString t = withoutLeadingBlanks(remaining);
        if (t.isEmpty())
            break;
        QString line;
        if (t.size() * 4 < w) {
            line = t;
            remaining.clear();
        } else {
            const qsizetype breakAt = t.indexOf(CrLf);
            const qsizetype cut = breakAt >= 0 && breakAt < w ? breakAt + 2 : w;
            line = t.left(cut);
            QString rest = t.mid(cut);
            // A word cut at the line's end moves to the next line; one longer than
            // that is cut and marked. Nothing moves when the line takes the rest of the
            // text (no word is cut), and the line keeps at least one character.
            int moved = 0;
            while (!rest.isEmpty() && line.size() > 1 && line.back().unicode() > 32 && moved < 15) {
                rest.prepend(line.back());
                line.chop(1);
                ++moved;
            }
            if (moved == 15)
                line += QLatin1Char('-');
            remaining = rest;
        }
        bool newPage = false;
        if (count >= linesPerPage) {
            newPage = true;
            count = 0;
        }
        while (line.size() > 2 && line.front().unicode() < 33) {
            addDrawn(out, QString(), newPage);
            newPage = false;
            line.remove(0, line.startsWith(CrLf) ? 2 : 1);
        }
        if (line.size() == 1 && line.front().unicode() < 33)
            line.clear();
        addDrawn(out, withoutOuterBlanks(line), newPage);
        ++count;
    }
    return out;
}

} // namespace caselore
