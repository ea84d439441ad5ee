#pragma once

#include "app/session.h"
#include "silent_prompter.h"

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

// An installation without data in the server database `database` (made when missing)
// on the server of `conninfo`: the working directory `name` under `root`, whose
// CASELORE.INI is written on every call and whose schemas are made on the first.
// Throws EngineError.
QString prepareEmptyServerWorkDir(const QString &root, const QString &name, const QString &conninfo,
                                  const QString &database);

// The program's session on the working directory `dir` as a benchmark drives it: no
// one at the screen (every box answered at once), the end of the program ignored, the
// database open as the program opens it from CASELORE.INI, and `user` logged in.
class OffscreenSession {
public:
    OffscreenSession(const QString &dir, const QString &user);
    OffscreenSession(const OffscreenSession &) = delete;
    OffscreenSession &operator=(const OffscreenSession &) = delete;

    Session &session() { return m_session; }
    Database &db() { return *m_session.MainDatabase; }
    SilentPrompter &prompter() { return m_prompter; }

private:
    SilentPrompter m_prompter;
    Session m_session;
};

// Copies the incident log of the SQLite working directory `source` to the server
// working directory `dir` (made by prepareServerWorkDir), unless it holds as many.
// Throws EngineError.
void copyLogToServer(const QString &source, const QString &dir);

} // namespace caselore::bench
