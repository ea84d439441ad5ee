#pragma once

#include <QString>

#include <vector>

namespace caselore::bench {

// Takes "--data DIR" out of a benchmark's arguments: DIR, or `fallback` without it.
QString takeDataOption(std::vector<char *> &args, const QString &fallback);

// A benchmark working directory under `root`, made on the first run and kept:
// 100,000 entries gives the large demo (with its 200,000 incidents), any other count
// the small demo plus that many generated knowledge-base entries.
QString prepareWorkDir(const QString &root, const QString &name, qint64 entries);

} // namespace caselore::bench
