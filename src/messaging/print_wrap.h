#pragma once

#include <QString>

#include <vector>

namespace caselore {

// One line of a printed message's body, as the printer draws it.
struct PrintedLine {
    bool newPageBefore = false; // the line starts a new page
    QString text;
};

// Breaks a message's text into printed lines of at most `charsPerLine` characters
// (more for a text that is short as a whole), `linesPerPage` lines a page, the first
// page holding `firstPageCount` lines already. A line break within a line's width ends
// it; otherwise a word cut at the line's end goes to the next line, and one longer
// than 15 characters is cut and carries "-". Blanks and line breaks at the start of a
// line become empty lines before it.
std::vector<PrintedLine> wrapForPrint(const QString &text, int charsPerLine, int linesPerPage, int firstPageCount);

// Characters a line and lines a page for a page of this size in twips.
int printCharsPerLine(double pageWidthTwips);
int printLinesPerPage(double pageHeightTwips);

} // namespace caselore
