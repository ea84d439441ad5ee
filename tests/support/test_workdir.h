#pragma once

#include "data/database.h"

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

    static QString saPassword() { return QStringLiteral("sa-secret"); }

private:
    QTemporaryDir m_dir;
    Engine m_engine;
    ServerConnection m_server;
};

// Gives the employee `login` the password `password` as employee administration does,
// through the access seam: on the server his role's password, in the file its hash.
void setEmployeePassword(Database &db, const QString &login, const QString &password);

// The engine error number a statement throws, 0 when it succeeds.
int errorOf(const std::function<void()> &statement);

// Path of a helper program built beside the tests.
QString helperProgram(const QString &name);

} // namespace caselore::testing
