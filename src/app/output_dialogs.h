#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QPrinter;
class QWidget;

namespace caselore {

// The file and print dialogs, behind one seam as the message boxes are behind the
// Prompter: a test answers them (a file name, a printer that writes a PDF file).
class OutputDialogs {
public:
    virtual ~OutputDialogs() = default;
    // The file to save to; empty when the user cancelled. `filter` is the filter the
    // dialog starts on and comes back as the one chosen.
    virtual std::optional<QString> saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                                const QStringList &filters, QString *filter) = 0;
    // Lets the user choose and set up the printer; false when cancelled.
    virtual bool setUpPrinter(QPrinter &printer, QWidget *parent) = 0;
};

// Where the save dialog starts: `suggested`'s file name in the folder of the last file
// saved on this workstation, while that folder still exists; else `suggested` itself.
QString startingSavePath(const QString &suggested);
// Remembers the folder of a file just chosen to save into, for the next save dialog.
void rememberSaveFolder(const QString &file);

// The dialogs in use: Qt's own unless a test set others.
OutputDialogs &outputDialogs();
// Sets the dialogs to use (null: Qt's own again); the caller keeps ownership.
void setOutputDialogs(OutputDialogs *dialogs);

} // namespace caselore
