/*
 * Shows the save and print dialogs, through Qt or through a replacement installed with
 * setOutputDialogs. An accepted save name leaves its folder in a per-user INI file, and the next
 * save dialog reads that folder back to decide where to open.
 */
#include "app/output_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QSettings>

namespace caselore {

namespace {

const QString SaveFolderKey = QStringLiteral("Output/LastSaveFolder");

QSettings workstationSettings()
{
    // QSettings cannot be copied; returning the temporary directly builds it in the caller's
    // place.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Caselore"), QStringLiteral("caselore"));
}

class QtDialogs final : public OutputDialogs {
public:
    std::optional<QString> saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                        const QStringList &filters, QString *filter) override
    {
        const QString name = QFileDialog::getSaveFileName(parent, caption, startingSavePath(suggested),
                                                          filters.join(QStringLiteral(";;")), filter);
        // Qt returns an empty string on cancel, so a cancelled dialog leaves the remembered folder
        // as it was.
        if (name.isEmpty())
            return std::nullopt;
        rememberSaveFolder(name);
        return name;
    }

    bool setUpPrinter(QPrinter &printer, QWidget *parent) override
    {
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange);
        return dialog.exec() == QDialog::Accepted;
    }
};

OutputDialogs *current = nullptr;

} // namespace

QString startingSavePath(const QString &suggested)
{
    const QString folder = workstationSettings().value(SaveFolderKey).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return suggested;
    // With "D:/out" remembered, a suggested "C:/tmp/report.pdf" becomes "D:/out/report.pdf".
    return QDir(folder).filePath(QFileInfo(suggested).fileName());
}

void rememberSaveFolder(const QString &file)
{
    QSettings settings = workstationSettings();
    settings.setValue(SaveFolderKey, QFileInfo(file).absolutePath());
}

OutputDialogs &outputDialogs()
{
    static QtDialogs qtDialogs;
    // Clearing `current` to null is enough to bring Qt's dialogs back.
    return current ? *current : qtDialogs;
}

void setOutputDialogs(OutputDialogs *dialogs)
{
    current = dialogs;
}

} // namespace caselore
