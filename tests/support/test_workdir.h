#pragma once

#include "data/database.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace caselore::testing {

// A temporary working directory made by the same code as `caselore-admin init`
// (or left empty), removed when the fixture goes away. On the server engine
// (currentEngine()) its CASELORE.INI names a fresh database of the test server, even
// when it is left empty, and that database is dropped with it.
class TestWorkDir {
public:
    enum class Content { Initialised, Demo, Empty };
    explicit TestWorkDir(Content content = Content::Initialised);
    // The same, made in the folder `base` instead of the temporary directory.
    TestWorkDir(Content content, const QString &base);
    ~TestWorkDir();
    TestWorkDir(const TestWorkDir &) = delete;
    TestWorkDir &operator=(const TestWorkDir &) = delete;

    Engine engine() const { return m_engine; }
    // The engine settings of the directory (CASELORE.INI).
    OpenOptions options() const;

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const;
    QString database() const;
    std::unique_ptr<Database> open() const;
    // The server the directory's database is on; null on SQLite (for the presence locks).
    const ServerConnection *server() const;
    // Whether OLDINFO.MDB exists: the file on SQLite, the schema on the server.
    bool archiveExists() const;
    // Takes the database away: deletes infomatn.mdb, or drops its schema on the server.
    void removeDatabase() const;
    // Writes a backup of the database as the maintenance pass makes one into `name` in
    // the directory: a copy of the file, or on the server pg_dump's archive of the
    // database's and the archive's schemas. Throws EngineError when the tool fails.
    void writeBackup(const QString &name) const;

    static QString saPassword() { return QStringLiteral("sa-secret"); }

private:
    QTemporaryDir m_dir;
    Engine m_engine;
    ServerConnection m_server;
};

// Gives the employee `login` the password `password` as employee administration does,
// through the access seam: on the server his role's password, in the file its hash.
void setEmployeePassword(Database &db, const QString &login, const QString &password);

// Whether `password` signs `login` in as the login window checks it: on the server by
// connecting as his role, in the file against the row's hash.
bool signsIn(Database &db, const QString &login, const QString &password);

// The engine error number a statement throws, 0 when it succeeds.
int errorOf(const std::function<void()> &statement);

// Path of a helper program built beside the tests.
QString helperProgram(const QString &name);

// Starts the helper program `helper` with `arguments` where the program `tool` is the
// shell script `script`, written into `folder` and found there ahead of PATH. False
// when the script cannot be written.
bool startWithFakeTool(QProcess &process, const QString &folder, const QString &tool, const QString &script,
                       const QString &helper, const QStringList &arguments);

// Runs the helper program `name` with `arguments` to its end. Empty when a signal ended
// it (it killed itself at its crash point, kill_point.h); otherwise how it ended and
// what it printed, for the test's failure message.
QString whyNotKilled(const QString &name, const QStringList &arguments);

// For the tests that run a program as another account (setpriv as root): whether an
// account that is neither owner nor group member can reach `path`, i.e. every folder
// above it lets others search it. A build in a 0700 home cannot be reached.
bool reachableByOtherAccounts(const QString &path);

// A temporary folder that other accounts can reach, made under the temporary directory
// when that is reachable and under /tmp otherwise, with a copy of each helper program
// asked for that they could not run where it was built. `error()` says why there is none.
class SharedScratch {
public:
    SharedScratch();
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString path() const { return m_dir ? m_dir->path() : QString(); }
    // The helper program built beside the tests, or a copy here when others cannot reach it.
    QString program(const QString &name);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
};

} // namespace caselore::testing
