#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace caselore::bench {

// Takes "--data DIR" out of a benchmark's arguments: DIR, or `fallback` without it.
QString takeDataOption(std::vector<char *> &args, const QString &fallback);

// A benchmark working directory under `root`, made on the first run and kept:
// 100,000 entries gives the large demo (with its 200,000 incidents), any other count
// the small demo plus that many generated knowledge-base entries.
QString prepareWorkDir(const QString &root, const QString &name, qint64 entries);

// The libpq connection string of the benchmark's PostgreSQL server:
// CASELORE_PG_CONNECTION, or the file "connection" in the folder CASELORE_PG_STATE
// names (scripts/pg-server.sh). Nothing, with the reason in `why`, when neither is set
// or the server does not answer.
std::optional<QString> serverConnectionString(QString *why);

// A working directory under `root` on the server engine (its database `database` on
// the server of `conninfo`, created when missing) whose knowledge base holds the same
// entries, with the same keys, as the SQLite working directory `source`. CASELORE.INI
// is written on every call (the private server's socket folder changes with each
// start); the entries are copied once and kept while the server keeps them.
// Throws EngineError.
QString prepareServerWorkDir(const QString &root, const QString &name, const QString &conninfo,
                             const QString &database, const QString &source);

// Copies the incident log of the SQLite working directory `source` to the server
// working directory `dir` (made by prepareServerWorkDir), unless it holds as many.
// Throws EngineError.
void copyLogToServer(const QString &source, const QString &dir);

} // namespace caselore::bench
