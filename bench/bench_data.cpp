/*
 * Makes the databases that benchmarks run on, and a session to drive them without a screen. SQLite
 * working directories are seeded under a root folder; a server directory first gets its PostgreSQL
 * database and an installation in it, then the rows of a SQLite directory. Those rows pass from a
 * SQLite statement through COPY text into chunks sent on the target's own connection, keeping
 * their keys. What is already there (a file, a row count, a highest key) is looked at first, so
 * later runs reuse it. The log copy needs a directory whose server installation has already been
 * made.
 */
#include "bench_data.h"

#include "data/database.h"
#include "data/postgres/connection.h"
#include "data/postgres/dialect.h"
#include "data/postgres/functions.h"
#include "data/schema.h"
#include "data/workdir.h"
#include "seed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <libpq-fe.h>

#include <cstdio>
#include <string>

namespace caselore::bench {

namespace {

void progress(const QString &stage, qint64 done, qint64 total)
{
    // A step of 0 also passes the remainder test, so a stage that reports its start prints a line
    // for it; the last step prints even when the total is no multiple of 100000.
    if (done == total || done % 100000 == 0)
        std::fprintf(stderr, "  %s: %lld / %lld\n", stage.toUtf8().constData(), static_cast<long long>(done),
                     static_cast<long long>(total));
}

// COPY's text form: backslash, tab and line ends escaped.
void appendCopyField(QByteArray &out, const QVariant &value)
{
    // Null is written as an unescaped \N. A text that really reads \N comes out of the loop below
    // as \\N, and an empty text as an empty field, so the three stay apart on the server.
    if (value.isNull()) {
        out += "\\N";
        return;
    }
    // Going byte by byte is enough in UTF-8: the four escaped characters are single ASCII bytes
    // that cannot occur inside a longer sequence.
    for (const char c : value.toString().toUtf8()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// PQputCopyData and PQputCopyEnd return a number and no PGresult, so the error has to come from
// the connection.
void checkCopy(PGconn *conn, bool ok, const QString &table)
{
    if (!ok)
        pg::throwResult(nullptr, conn, QStringLiteral("COPY ") + table);
}

// Every row of `columns` (the first the key) of the SQLite table goes to the server's
// table under the same key, through COPY.
qint64 copyRows(Database &from, Database &to, const QString &table, const QStringList &columns)
{
    // The target must be open on the server engine, as the connection pointer is used unchecked.
    pg::Connection &server = *to.serverConnection();
    PGconn *conn = server.handle();
    // The old rows go first, otherwise their keys would collide with the ones copied. If the copy
    // then fails, the counts differ at the next call and the callers copy again.
    server.exec(QStringLiteral("TRUNCATE %1").arg(table));
    const QString what = QStringLiteral("COPY ") + table;
    // The key has another name on the server, so the first column is replaced by rowid:
    // QuickLogID, Client_ID, Problem becomes (rowid, Client_ID, Problem). The SELECT below keeps
    // the same order of values.
    const QByteArray copy = QStringLiteral("COPY %1 (rowid, %2) FROM STDIN").arg(table, columns.mid(1).join(", ")).toUtf8();
    PGresult *start = PQexec(conn, copy.constData());
    if (PQresultStatus(start) != PGRES_COPY_IN)
        pg::throwResult(start, conn, what);
    PQclear(start);
    Statement rows = from.prepare(
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(columns.join(", "), table, columns.first()), false);
    QByteArray chunk;
    qint64 copied = 0;
    while (rows.step()) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0)
                chunk += '\t';
            appendCopyField(chunk, rows.column(i));
        }
        chunk += '\n';
        if (++copied % 100000 == 0)
            std::fprintf(stderr, "  copied: %lld\n", static_cast<long long>(copied));
        // Tested after a whole row, so a chunk passes 1048576 bytes by at most one row. This
        // bounds the memory used and keeps the size within the int libpq takes.
        if (chunk.size() > (1 << 20)) {
            checkCopy(conn, PQputCopyData(conn, chunk.constData(), int(chunk.size())) == 1, table);
            chunk.clear();
        }
    }
    // Sends what is left after the last full chunk. The null message ends the COPY normally; it is
    // not sent when the data before it failed.
    checkCopy(conn, PQputCopyData(conn, chunk.constData(), int(chunk.size())) == 1 && PQputCopyEnd(conn, nullptr) == 1,
              table);
    // The server reports bad values and duplicate keys only here. The results must be read until
    // null comes back, or the connection takes no further command.
    while (PGresult *r = PQgetResult(conn)) {
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            pg::throwResult(r, conn, what);
        PQclear(r);
    }
    // Rows that bring their own key do not advance the sequence. With 100000 as the highest key
    // the next insert gets 100001 instead of a key already in use.
    server.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'rowid'), max(rowid)) FROM %1").arg(table));
    return copied;
}

// The knowledge base under the same keys (QuickLogID follows the key there). The
// substring index is built after the rows are in, as a restore would, and the
// statistics are gathered.
void copySolutions(Database &from, Database &to)
{
    // Without these indexes the COPY need not update them row by row.
    pg::Connection &server = *to.serverConnection();
    for (const char *index : {pg::ProblemTextIndex, pg::ProblemPairIndex, pg::LegacyProblemWordIndex})
        server.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index)));
    const qint64 copied = copyRows(from, to, QStringLiteral("solutions"),
                                   {QStringLiteral("QuickLogID"), QStringLiteral("Client_ID"), QStringLiteral("Problem"),
                                    QStringLiteral("Solution"), QStringLiteral("Auth_Name"), QStringLiteral("Auth_Date")});
    QElapsedTimer clock;
    clock.start();
    for (const QString &statement : pg::substringIndexStatements(to.serverSchema()))
        server.exec(statement);
    // PostgreSQL refuses VACUUM inside a transaction block, so the caller must not have one open.
    server.exec(QStringLiteral("VACUUM ANALYZE solutions"));
    std::fprintf(stderr, "  %lld rows copied; index and statistics in %.1f s\n", static_cast<long long>(copied),
                 clock.nsecsElapsed() / 1e9);
}

} // namespace

QString takeDataOption(std::vector<char *> &args, const QString &fallback)
{
    // Starts behind the program name and stops one short of the end, so a final --data without a
    // value stays in the arguments. From "prog --data /x --flag" the caller keeps "prog --flag"
    // and gets /x.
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
    // The database file alone marks the directory as made; `entries` is not compared with its
    // content. Callers that want another count must give another name.
    if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral("infomatn.mdb")))) {
        // A directory an earlier build made gets what later builds added, as at a login.
        Database db(workdir::databaseFile(dir));
        if (schemaVersionOf(db) < SchemaVersion) {
            std::fprintf(stderr, "Upgrading %s to schema version %d, once...\n", dir.toUtf8().constData(), SchemaVersion);
            upgradeSchema(db);
        }
        return dir;
    }
    std::fprintf(stderr, "Preparing %s (%lld knowledge-base entries), once...\n", dir.toUtf8().constData(),
                 static_cast<long long>(entries));
    // Clears a folder that exists without its database file, so the new installation starts empty.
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

std::optional<QString> serverConnectionString(QString *why)
{
    QString conninfo = qEnvironmentVariable("CASELORE_PG_CONNECTION");
    if (conninfo.isEmpty()) {
        const QString state = qEnvironmentVariable("CASELORE_PG_STATE");
        QFile file(QDir(state).filePath(QStringLiteral("connection")));
        // The empty name is tested first: QDir would otherwise look for "connection" in the
        // current folder.
        if (state.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("no server: start one with scripts/pg-server.sh start DIR and set CASELORE_PG_STATE=DIR "
                                  "(or CASELORE_PG_CONNECTION)");
            return std::nullopt;
        }
        conninfo = QString::fromUtf8(file.readAll()).trimmed();
    }
    // The probe only shows that the server accepts this string; it closes again at the end of the
    // block.
    try {
        pg::Connection probe(pg::parseConnectionString(conninfo), QStringLiteral("public"), 5000);
    } catch (const EngineError &e) {
        *why = QStringLiteral("the server does not answer: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
    return conninfo;
}

void copyLogToServer(const QString &source, const QString &dir)
{
    Database from(workdir::databaseFile(source));
    Database to(workdir::databaseFile(dir), workdir::engineOptions(dir));
    const QString count = QStringLiteral("SELECT count(*) FROM log");
    // The number of rows is the whole test: incidents changed in place do not cause a new copy.
    if (from.query(count) == to.query(count))
        return;
    std::fprintf(stderr, "Copying the incidents of %s to the server, once...\n", source.toUtf8().constData());
    // The rows keep their order; rowid stands in for the key the log has none of.
    QStringList columns{QStringLiteral("rowid")};
    for (const char *c : {"Client_ID", "Category", "IncedentNumber", "Type", "Problem", "Solution", "Level", "CallBack",
                          "Num_Calls", "Auth_Name", "Auth_Date", "Time", "Auth_Name_Comp", "Comp_Date", "Time_Comp",
                          "Tot_Time"})
        columns << QString::fromLatin1(c);
    copyRows(from, to, QStringLiteral("log"), columns);
    to.serverConnection()->exec(QStringLiteral("VACUUM ANALYZE log"));
}

QString prepareEmptyServerWorkDir(const QString &root, const QString &name, const QString &conninfo,
                                  const QString &database)
{
    OpenOptions engine;
    engine.engine = Engine::PostgreSQL;
    engine.server = pg::parseConnectionString(conninfo);
    {
        // Connects to the database the connection string names, because the wanted one may not
        // exist yet. CREATE DATABASE has no IF NOT EXISTS, hence the look into pg_database.
        pg::Connection admin(engine.server, QStringLiteral("public"), 5000);
        if (!admin.queryBool(QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = %1").arg(sqlQuote(database))))
            admin.exec(QStringLiteral("CREATE DATABASE %1").arg(pg::quoteName(database)));
    }
    engine.server.database = database;
    const QString dir = QDir(root).filePath(name);
    QDir().mkpath(dir);
    // Written before the check and the installation below, which are given just the directory and
    // so can learn the engine only from it.
    workdir::writeEngineFiles(dir, engine);
    if (!workdir::databaseExists(dir)) {
        std::fprintf(stderr, "Preparing %s on the server (database %s), once...\n", dir.toUtf8().constData(),
                     database.toUtf8().constData());
        seed::initWorkingDirectory(dir, QStringLiteral("benchSA"));
    }
    return dir;
}

QString prepareServerWorkDir(const QString &root, const QString &name, const QString &conninfo,
                             const QString &database, const QString &source)
{
    const QString dir = prepareEmptyServerWorkDir(root, name, conninfo, database);
    Database from(workdir::databaseFile(source));
    Database to(workdir::databaseFile(dir), workdir::engineOptions(dir));
    // A database an earlier build prepared gets what later builds added, as at a login.
    if (upgradeSchema(to))
        to.serverConnection()->exec(QStringLiteral("ANALYZE solutions"));
    // Count and highest key together tell whether the copy is current; a changed text under an old
    // key goes unnoticed.
    const QString count = QStringLiteral("SELECT count(*), max(QuickLogID) FROM solutions");
    if (from.query(count) != to.query(count)) {
        std::fprintf(stderr, "Copying the entries of %s to the server, once...\n", source.toUtf8().constData());
        copySolutions(from, to);
    }
    return dir;
}

// The session is given the prompter, which the class declares first so that it is built before the
// session and destroyed after it.
OffscreenSession::OffscreenSession(const QString &dir, const QString &user) : m_session(dir, m_prompter)
{
    m_session.setEndProgramHandler([] {});
    m_session.MainDatabase = std::make_unique<Database>(m_session.databaseFile(), workdir::engineOptions(dir));
    m_session.CurrentUserName = user;
}

} // namespace caselore::bench
