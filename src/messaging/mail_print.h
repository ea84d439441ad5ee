#pragma once

#include <QString>

class QPrinter;

namespace caselore {

// What a printed message shows above its text.
struct PrintHeading {
    QString kind;
    QString from;
    QString date;
    QString time;
    QString client;
    QString category;
};

// Prints a message on `printer`, measured in twips from the paper's corner: the kind
// in a large font, the sender, date and time (and client and location when there is a
// client) in bold, a rule, then the text wrapped to the page's width. Throws
// EngineError (57) when the printer cannot be opened.
void printMail(QPrinter &printer, const PrintHeading &heading, const QString &text);

} // namespace caselore
