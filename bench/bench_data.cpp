#include "bench_data.h"

#include "data/database.h"
#include "data/workdir.h"
#include "seed.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <string>

namespace caselore::bench {

namespace {

void progress(const QString &stage, qint64 done, qint64 total)
{
    if (done == total || done % 100000 == 0)
        std::fprintf(stderr, "  %s: %lld / %lld\n", stage.toUtf8().constData(), static_cast<long long>(done),
                     static_cast<long long>(total));
}

} // namespace

QString takeDataOption(std::vector<char *> &args, const QString &fallback)
{
    for (size_t i = 1; i + 1 < args.size(); ++i) {
        if (std::string(args[i]) == "--data") {
            const QString root = QString::fromLocal8Bit(args[i + 1]);
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return root;
        }
    }
    return fallback;
}

QString prepareWorkDir(const QString &root, const QString &name, qint64 entries)
{
    const QString dir = QDir(root).filePath(name);
    if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral("infomatn.mdb"))))
        return dir;
    std::fprintf(stderr, "Preparing %s (%lld knowledge-base entries), once...\n", dir.toUtf8().constData(),
                 static_cast<long long>(entries));
    QDir(dir).removeRecursively();
    seed::initWorkingDirectory(dir, QStringLiteral("benchSA"));
    if (entries == 100000) {
        seed::seedDemo(dir, seed::Size::Large, progress);
    } else {
        seed::seedDemo(dir, seed::Size::Small);
        Database db(workdir::databaseFile(dir));
        seed::addGeneratedSolutions(db, entries, 99, progress);
    }
    return dir;
}

} // namespace caselore::bench
