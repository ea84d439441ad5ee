/*
 * Reads memory and disk figures from Linux and shows them with the version line in a modal box.
 * The constructor calls readSystemFigures() once and formats the result into labels, so the
 * figures do not change while the box is open.
 */
#include "about.h"

#include "app/session.h"
#include "app/shared_routines.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace caselore {

// A figure that cannot be read stays 0 and no error is raised, so 0% can mean "unknown" as well as
// "none free".
SystemFigures readSystemFigures(const QString &workDir)
{
    SystemFigures figures;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    qint64 total = 0;
    qint64 available = 0;
    if (meminfo.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // /proc files report no size, so read them whole rather than testing for the end.
        for (const QByteArray &line : meminfo.readAll().split('\n')) {
            // simplified() folds the padding into single spaces: "MemTotal:       16000000 kB"
            // becomes three parts with the number in parts[1]. The empty piece after the last line
            // break has one part and is skipped.
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "MemTotal:")
                total = parts[1].toLongLong();
            else if (parts[0] == "MemAvailable:")
                available = parts[1].toLongLong();
        }
    }
    figures.freeMemoryKb = available;
    // Multiplying before dividing keeps the percentage in whole numbers: 4000000 of 16000000 KB
    // gives 25, where dividing first would give 0. The test on total avoids a division by zero
    // when the file could not be read.
    figures.freeMemoryPercent = total > 0 ? static_cast<int>(available * 100 / total) : 0;
    const QStorageInfo storage(workDir);
    // bytesAvailable() counts the space this user may fill, which can be less than all the free
    // space. A file system that reports no size keeps the 0.
    if (storage.isValid() && storage.bytesTotal() > 0)
        figures.freeDiskPercent = static_cast<int>(storage.bytesAvailable() * 100 / storage.bytesTotal());
    return figures;
}

About::About(Session &session, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About Caselore"));
    const SystemFigures figures = readSystemFigures(session.workDir());
    auto *layout = new QVBoxLayout(this);
    auto *version = new QLabel(QStringLiteral("Caselore - Version 2.1"), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    QFont big = version->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    version->setFont(big);
    layout->addWidget(version);
    auto *form = new QFormLayout;
    const QLocale locale = readingLocale();
    auto *memory = new QLabel(locale.toString(figures.freeMemoryKb) + QStringLiteral(" KB Free"), this);
    memory->setObjectName(QStringLiteral("lblMemory"));
    auto *memoryShare = new QLabel(locale.toString(figures.freeMemoryPercent) + QLatin1Char('%'), this);
    memoryShare->setObjectName(QStringLiteral("lblResources"));
    auto *disk = new QLabel(locale.toString(figures.freeDiskPercent) + QLatin1Char('%'), this);
    disk->setObjectName(QStringLiteral("lblDisk"));
    form->addRow(QStringLiteral("Memory available:"), memory);
    form->addRow(QStringLiteral("Share of memory free:"), memoryShare);
    form->addRow(QStringLiteral("Disk space free (working directory):"), disk);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Sized after every row is in place, so that the box is centred at its final size.
    adjustSize();
    CenterForm(this, false, session);
}

void About::showModal(Session &session, QWidget *parent)
{
    About box(session, parent);
    box.exec();
}

} // namespace caselore
