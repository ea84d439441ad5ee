#pragma once

#include <QByteArray>

namespace caselore::fuzz {

// What one input did: whether it read as a picture, and the most drawing work any of
// its renderings counted.
struct Outcome {
    bool picture = false;
    qint64 work = 0;
    bool withinBudget = true;
};

// Reads the data as a picture file and draws it at its own size and at two others, as
// the Problem Viewer, the Diagrams window and the login logo do.
Outcome readAndDraw(const QByteArray &data);

} // namespace caselore::fuzz
