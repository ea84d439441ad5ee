#pragma once

#include "reports/report_layout.h"

#include <functional>

class QWidget;

namespace caselore {

class Prompter;

// Runs a long step under a progress box with a Cancel button, over `parent`. The step is
// given a progress function (done, total) that answers false once the user cancelled.
// Returns what the step returned.
bool withProgress(QWidget *parent, const QString &label, const std::function<bool(const PageProgress &)> &step);

// Prints the report on a printer the user chooses in the print dialog (the page range
// chosen there included); messages through the prompter. False when nothing was printed.
bool printReport(const ReportLayout &layout, QWidget *parent, Prompter &prompter);
// Saves the report as PDF or CSV under a name the user chooses; false when nothing
// was saved.
bool saveReport(const ReportLayout &layout, QWidget *parent, Prompter &prompter);

} // namespace caselore
