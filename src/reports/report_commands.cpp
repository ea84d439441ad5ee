/*
 * Carries out the two output commands for a laid-out report, printing it and saving it as PDF or
 * CSV. Both ask the user for a target first, then run the work inside withProgress(), whose
 * callback moves the bar and carries a cancel back into the painting or writing code. Both keep a
 * cancel apart from a failure, because only a failure gets a message.
 */
#include "report_commands.h"

#include "app/output_dialogs.h"
#include "app/prompter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QProgressDialog>

namespace caselore {

namespace {

const QString Attention = QStringLiteral("ATTENTION!");
const QString PdfFilter = QStringLiteral("PDF files (*.pdf)");
const QString CsvFilter = QStringLiteral("CSV files, for a spreadsheet (*.csv)");

} // namespace

bool withProgress(QWidget *parent, const QString &label, const std::function<bool(const PageProgress &)> &step)
{
    QProgressDialog progress(label, QStringLiteral("&Cancel"), 0, 100, parent);
    progress.setObjectName(QStringLiteral("ReportProgress"));
    progress.setWindowTitle(QStringLiteral("Caselore"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // By default the box resets and hides itself once the value reaches the maximum. With both
    // switched off it stays until close() below, even if the step is still finishing.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // Esc closes the box as it closes any dialog: here that must stop the work too,
    // not hide the box and go on with nothing left to cancel it.
    QObject::connect(&progress, &QDialog::rejected, &progress, &QProgressDialog::cancel);
    // The callback refers to the local progress box, so the step must not keep it after returning.
    const bool result = step([&progress](int done, int total) {
        if (total > 0) {
            progress.setMaximum(total);
            progress.setValue(std::min(done, total));
        }
        // The work runs on the interface thread, so clicks on Cancel arrive only while events are
        // processed. This happens for a total of 0 too, when the bar itself is left alone.
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
    progress.close();
    return result;
}

bool printReport(const ReportLayout &layout, QWidget *parent, Prompter &prompter)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(layout.document().title);
    printer.setPageLayout(layout.pageLayout());
    printer.setFullPage(true); // the report keeps its own margins
    printer.setFromTo(1, layout.pageCount());
    if (!outputDialogs().setUpPrinter(printer, parent))
        return false;
    int first = 0, last = layout.pageCount() - 1;
    // The dialog counts pages from 1 and paintReport() from 0: pages 2 to 4 become first 1 and
    // last 3. An end before the start is raised to it, so one page is printed.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = std::max(first, printer.toPage() - 1);
    }
    bool stopped = false;
    const bool printed = withProgress(parent, QStringLiteral("Printing %1...").arg(layout.document().title),
                                      [&](const PageProgress &progress) {
                                          return paintReport(layout, printer, [&](int done, int total) {
                                              // Remembers the cancel, since a false result from
                                              // withProgress() alone could equally mean that
                                              // printing failed.
                                              stopped = !progress(done, total);
                                              return !stopped;
                                          }, first, last);
                                      });
    if (stopped) {
        printer.abort();
        return false;
    }
    if (!printed)
        prompter.ok(QStringLiteral("THE REPORT COULD NOT BE PRINTED\rPLEASE CHECK THE PRINTER"), Attention);
    return printed;
}

bool saveReport(const ReportLayout &layout, QWidget *parent, Prompter &prompter)
{
    QString name = layout.document().title;
    // A slash in the title would be read as a folder separator when the suggested path is built:
    // "A/B" is offered as "A-B.pdf".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    QString filter = PdfFilter;
    std::optional<QString> chosen = outputDialogs().saveFileName(parent, QStringLiteral("Save the report"),
                                                                 QDir::home().filePath(name + QStringLiteral(".pdf")),
                                                                 {PdfFilter, CsvFilter}, &filter);
    if (!chosen)
        return false;
    QString path = *chosen;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A typed suffix outranks the chosen filter, which counts only when there is none. "march"
    // under the CSV filter is saved as "march.csv", while "march.pdf" under the same filter is
    // written as PDF.
    const bool csv = suffix == QLatin1String("csv") || (suffix.isEmpty() && filter == CsvFilter);
    if (suffix.isEmpty())
        path += csv ? QStringLiteral(".csv") : QStringLiteral(".pdf");
    WriteOutcome outcome;
    withProgress(parent, QStringLiteral("Saving %1...").arg(QFileInfo(path).fileName()), [&](const PageProgress &progress) {
        outcome = csv ? writeCsv(layout.document(), path, progress) : writePdf(layout, path, progress);
        return outcome.written;
    });
    // Both texts go into one arg() call, so a "%2" that happens to be in the path is not taken for
    // the place of the error text.
    if (!outcome.written && !outcome.cancelled)
        prompter.ok(QStringLiteral("THE REPORT COULD NOT BE SAVED IN %1\r%2").arg(QDir::toNativeSeparators(path), outcome.error),
                    Attention);
    return outcome.written;
}

} // namespace caselore
