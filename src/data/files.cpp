/*
 * Turns a bare file name into a path, trying the exact spelling before scanning the directory for
 * another case.
 */
#include "files.h"

#include <QDir>
#include <QFileInfo>

namespace caselore {

bool isPlainFileName(const QString &fileName)
{
    // An embedded NUL would end the path early in system calls.
    return !fileName.isEmpty() && !fileName.contains(QLatin1Char('/')) && !fileName.contains(QLatin1Char('\\'))
        && fileName != QLatin1String(".") && fileName != QLatin1String("..") && !fileName.contains(QChar(0));
}

QString resolveInDirectory(const QString &directory, const QString &fileName)
{
    if (!isPlainFileName(fileName))
        return {};
    const QDir dir(directory);
    const QString exact = dir.filePath(fileName);
    if (QFileInfo::exists(exact))
        return exact;
    // Directories are not listed, so one is matched only by its exact spelling above.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return exact;
}

} // namespace caselore
