// caselore-admin: creates, seeds, checks and maintains Caselore working directories.

#include "seed.h"

#include "data/cursor.h"
#include "data/database.h"
#include "data/maintenance.h"
#include "data/passwords.h"
#include "data/postgres/access.h"
#include "data/postgres/connection.h"
#include "data/schema.h"
#include "data/workdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <termios.h>
#include <unistd.h>

using namespace caselore;

namespace {

// Printed verbatim by main, for --help and for an empty command line. The exit codes promised
// under maintain are produced in maintainCommand, so a change there has to be repeated in this
// text.
const char *Usage = R"(Usage: caselore-admin COMMAND DIR [options]

Commands:
  init DIR [--sa-password-file FILE] [--postgres CONNECTION]
        Create a new working directory: infomatn.mdb with its schema, the SA
        employee, CASELORE.INI, CASELORE.MDA and logo.bmp. The SA password is
        read from FILE (first line) or asked twice; at most 10 characters. Refuses a directory that
        already holds a database.
        With --postgres "host=... port=... dbname=... user=..." the database
        lives on a PostgreSQL server instead: CASELORE.INI names the server
        (TLS keywords such as sslmode are kept too), infomatn.mdb and
        OLDINFO.MDB become schemas of that server database. The password is
        never stored: libpq reads it from ~/.pgpass (or PGPASSFILE).
  demo DIR [--sa-password-file FILE] [--size small|large] [--postgres CONNECTION]
        init plus sample data to explore. The SA password is read from FILE
        (first line) or asked twice, as for init: not empty, at most 10
        characters. The other employees' passwords are printed once. --size large adds 100,000 knowledge-base entries and 200,000
        incidents (for benchmarks).
  maintain DIR [--repair]
        Run the maintenance pass (archive old incidents, repair, back up,
        compact) without a window, printing each stage and why a stage
        stopped. A damaged database is only reported (exit 1) unless
        --repair is given; the repair keeps the damaged file as
        infomatn-DATE-TIME.bad. Exits with 2 when another workstation has
        the database open or another pass is running (repair, backup and
        compaction are then left for the next pass), 1 when a stage stopped.
  check DIR
        Check the database's integrity and report what it holds. Only reads,
        so it gives a true report in a read-only folder.

Options:
  -h, --help    Show this help.
)";

// Gives back 1, the exit code for failure, so that a command can end with "return fail(...)". The
// message goes to stderr and leaves stdout to the reports.
int fail(const QString &message)
{
    std::cerr << "caselore-admin: " << message.toStdString() << std::endl;
    return 1;
}

// Reads one line from stdin, with the echo off when stdin is a terminal. Piped input takes the
// same path without touching terminal settings, so two piped lines answer the two questions of
// saPassword. At end of input the result is an empty string, which saPassword turns down.
QString readHidden(const char *prompt)
{
    // The prompt goes to stderr, so it stays visible when stdout is redirected, and is flushed
    // because no newline follows it.
    std::cerr << prompt << std::flush;
    termios old {};
    // Both tests must succeed before anything is changed: `old` holds settings worth restoring
    // only if tcgetattr filled it.
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        // Only the ECHO bit is cleared. Line editing stays on, so backspace still works while the
        // password is typed.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        // The saved settings must come back before returning, or the user's shell would stay
        // without echo. The newline is printed here because the Enter key was not echoed either.
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << std::endl;
    }
    return QString::fromStdString(line);
}

// The SA password from a file or asked twice; empty with `error` set on failure.
QString saPassword(const QString &file, QString *error)
{
    // Reading and checking are separate steps: both sources end in the same tests for emptiness
    // and length. `error` has to be empty on entry, since the last line decides by it whether the
    // password is handed out.
    QString password;
    if (!file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = QStringLiteral("cannot read the password file %1").arg(file);
            return {};
        }
        // Only the first line counts. readLine keeps the line end, which would otherwise become
        // part of the password; spaces are kept as they are.
        password = QString::fromUtf8(f.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    } else {
        // The first answer is stored before the second is asked, and a difference ends the attempt
        // instead of asking again.
        password = readHidden("SA password: ");
        if (readHidden("Repeat SA password: ") != password) {
            *error = QStringLiteral("the two passwords differ");
            return {};
        }
    }
    // The length is counted in UTF-16 units, as QString::size does, so a character outside the
    // basic plane counts as two towards MaxPasswordLength.
    if (password.isEmpty())
        *error = QStringLiteral("the SA password must not be empty");
    else if (password.size() > MaxPasswordLength)
        *error = QStringLiteral("the SA password may have at most %1 characters").arg(MaxPasswordLength);
    // An empty result goes together with a filled `error`; callers test `error`, not the password.
    return error->isEmpty() ? password : QString();
}

// Handed to seed::seedDemo as its progress callback. The carriage return redraws the same terminal
// line at each call: 5,000 of 100,000 gives 2 of 40 marks and 5%. `done` must not exceed `total`,
// because width - filled would then be negative.
void progressBar(const QString &stage, qint64 done, qint64 total)
{
    const int width = 40;
    // The product is computed in 64 bits before it is narrowed to int. A total of zero would
    // divide by zero, so it is shown as a full bar instead.
    const int filled = total > 0 ? static_cast<int>(done * width / total) : width;
    std::fprintf(stderr, "\r%-16s [%s%s] %3d%%", stage.toUtf8().constData(), std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), total > 0 ? static_cast<int>(done * 100 / total) : 100);
    // The line is ended only when the stage is complete, so the next stage starts on a line of its
    // own.
    if (done >= total)
        std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

// CASELORE.INI as it was before init wrote a server's settings into it, put back unless
// init went through: a refused init leaves no engine named in the directory, where a
// later plain init would take it for the directory's own choice.
class EngineFileGuard {
public:
    // Takes the snapshot at construction, so the guard has to exist before anything writes to the
    // file. A file that cannot be opened leaves m_before unset, which the destructor treats as
    // "there was none".
    explicit EngineFileGuard(QString path) : m_path(std::move(path))
    {
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            m_before = file.readAll();
    }
    // Runs on every way out of the scope, an early return as well as an exception on its way to
    // main, so the callers need no clean-up of their own.
    ~EngineFileGuard()
    {
        if (m_kept)
            return;
        // No earlier file means the one there now was written by init, so it is removed. An
        // earlier file that was empty is a different case: m_before is then set but holds no
        // bytes, and an empty file is put back.
        if (!m_before) {
            QFile::remove(m_path);
            return;
        }
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(*m_before);
    }
    // A copy would restore the file a second time, possibly after keep() was called on the other
    // one.
    EngineFileGuard(const EngineFileGuard &) = delete;
    EngineFileGuard &operator=(const EngineFileGuard &) = delete;
    // Makes the destructor do nothing. To be called once the new settings are complete, as nothing
    // restores the old file after that.
    void keep() { m_kept = true; }

private:
    QString m_path;
    // Unset when there was no readable file, as distinct from a file without content.
    std::optional<QByteArray> m_before;
    bool m_kept = false;
};

// The libpq password file this account's connections read: PGPASSFILE, else ~/.pgpass.
QString passwordFilePath()
{
    // A variable that is set but empty counts as not set, so both cases end at .pgpass in the home
    // directory.
    const QString named = qEnvironmentVariable("PGPASSFILE");
    return named.isEmpty() ? QDir::home().filePath(QStringLiteral(".pgpass")) : named;
}

// Makes one field of a password file line, in which colons separate the fields. An empty value
// becomes *, which libpq matches against anything; that suits the fields that are compared, and
// the password written by this program has 20 characters and does not take that path.
QString passwordFileField(const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("*");
    // Backslashes are doubled first. In the other order the backslash put before a colon would
    // itself be doubled. The value a:b\c becomes a\:b\\c.
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char(':'), QStringLiteral("\\:"));
    return escaped;
}

// Adds (or replaces) the line for `server`'s host, port and database and `role` in the
// password file, which libpq reads only when no one else may read it (mode 600).
QString rememberPassword(const ServerConnection &server, const QString &role, const QString &password)
{
    // Rewrites the whole file with one line changed, and returns its path so that initCommand can
    // tell the user where the password went.
    const QString path = passwordFilePath();
    // For host db1, no port, database desk and role r this gives db1:5432:desk:r: with 5432 as
    // PostgreSQL's default port. The closing colon matters: without it the line of a role rs would
    // be taken for the line of r and dropped.
    const QString prefix = QStringList{passwordFileField(server.host),
                                       passwordFileField(server.port.isEmpty() ? QStringLiteral("5432") : server.port),
                                       passwordFileField(server.database), passwordFileField(role)}
                               .join(QLatin1Char(':'))
        + QLatin1Char(':');
    // Keeps the lines of other servers and roles, comments included, in their order; blank lines
    // are dropped. A missing file just leaves the list empty. The file is read in its own block,
    // so it is closed before it is opened for writing.
    QStringList lines;
    {
        QFile in(path);
        if (in.open(QIODevice::ReadOnly))
            for (const QString &line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!line.startsWith(prefix))
                    lines << line;
    }
    // A line with the same prefix was left out above, so running this twice for one role leaves
    // one line, with the latest password.
    lines << prefix + passwordFileField(password);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EngineError(err::FileAccess, QStringLiteral("%1: %2").arg(path, out.errorString()));
    // The mode is set before the password is written, not after, so the narrower rights are asked
    // for while the file is still empty.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // Writes are buffered, so an error such as a full disk shows up at the flush. Without this
    // test init would report a password as stored that is not in the file.
    if (!out.flush())
        throw EngineError(err::FileAccess, QStringLiteral("%1: %2").arg(path, out.errorString()));
    return path;
}

// Refuses a used directory, writes the server's settings if there are any, asks for the password,
// creates the database and, for a server, hands the workstations' login over to the pre-login
// role. The order matters because the workdir functions get only `dir` and find the engine through
// the directory's files.
int initCommand(const QString &dir, const QString &passwordFile, const QString &server)
{
    if (QFileInfo::exists(workdir::databaseFile(dir)) || QFileInfo::exists(workdir::iniFile(dir)))
        if (workdir::databaseExists(dir))
            return fail(QStringLiteral("%1 already holds a database; nothing was changed").arg(dir));
    // Stays at its defaults, and is not written anywhere, when no server was given;
    // initWorkingDirectory then goes by what the directory itself says.
    OpenOptions engine;
    std::optional<EngineFileGuard> engineFile;
    if (!server.isEmpty()) {
        // Created before writeEngineFiles changes the file. From here until keep() each failure
        // puts the former CASELORE.INI back.
        engineFile.emplace(workdir::iniFile(dir));
        engine.engine = Engine::PostgreSQL;
        engine.server = pg::parseConnectionString(server);
        // TLS for a server reached over the network, unless the string says otherwise.
        if (pg::isTcpHost(engine.server.host) && engine.server.sslMode.isEmpty())
            engine.server.sslMode = QStringLiteral("verify-full");
        // The settings file needs its directory, and initWorkingDirectory, which also creates it,
        // runs only later.
        QDir().mkpath(dir);
        // Written before the question below, so that databaseExists now asks about the server
        // named in the file and not about a local one.
        workdir::writeEngineFiles(dir, engine);
        if (workdir::databaseExists(dir))
            return fail(QStringLiteral("the server database already holds a Caselore database (schema infomatn); "
                                       "nothing was changed there"));
    }
    // The password is asked only after the refusals above, so nobody types it twice just to learn
    // that the directory is taken.
    QString error;
    const QString password = saPassword(passwordFile, &error);
    if (!error.isEmpty())
        return fail(error);
    seed::initWorkingDirectory(dir, password);
    {
        // The report setup lists what the program can report on.
        Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
        // The surrounding block closes this connection before the server steps below open their
        // own.
        seed::addReportNames(db);
    }
    QString prelogin, stored;
    // Set only when a server was given; a database kept in a file is finished at this point.
    if (engineFile) {
        // The workstations connect as the pre-login role until an employee logs in
        // as his own; this account stays the administrative one, for maintenance.
        const QString admin = engine.server.user;
        // The role name is derived from the database name the server itself reports, which also
        // works when the connection string left dbname out.
        prelogin = pg::accessRoles(Database(workdir::databaseFile(dir), workdir::engineOptions(dir))
                                       .scalar(QStringLiteral("SELECT current_database()"))
                                       .toString())
                       .prelogin;
        // Drawn afresh for this server and not typed by anyone: it is set on the role, then stored
        // in the password file, where the final message points to it.
        const QString secret = seed::randomPassword(20);
        {
            Database db(workdir::databaseFile(dir), workdir::engineOptions(dir));
            pg::setPreloginPassword(*db.serverConnection(), secret);
        }
        // Called while `engine.server` still describes the connection that just worked; only
        // afterwards is its user replaced by the pre-login role.
        stored = rememberPassword(engine.server, prelogin, secret);
        engine.server.user = prelogin;
        // A connection string without a user makes libpq log in under the system account, so that
        // name is recorded as the administrative one. It is what maintain and check look for
        // later.
        engine.server.adminUser = admin.isEmpty() ? QString::fromLocal8Bit(qgetenv("USER")) : admin;
        workdir::writeEngineFiles(dir, engine);
        // CASELORE.INI now names the pre-login role, but this process still has administrative
        // work to do: demoCommand goes on to seed the same directory.
        workdir::connectAs(dir, engine.server.adminUser);
        // Last of the server steps on purpose: if storing the password or writing the final
        // settings throws, the guard still undoes the file.
        engineFile->keep();
    }
    std::cout << "Created working directory " << QDir(dir).absolutePath().toStdString()
              << " (login SA with the password you gave)." << std::endl;
    // `prelogin` is filled only in the server branch, so a file database prints just the first
    // message.
    if (!prelogin.isEmpty())
        std::cout << "Workstations connect to the server as " << prelogin.toStdString()
                  << " until an employee logs in; its password is in " << stored.toStdString()
                  << ".\nCopy that line to the same file of every workstation's account." << std::endl;
    return 0;
}

// Runs init, then seedDemo, then the incident history. If init fails, its exit code is returned
// and nothing is seeded.
int demoCommand(const QString &dir, const QString &passwordFile, const QString &size, const QString &server)
{
    // Tested before init, since a typing error found later would leave a directory that a second
    // attempt refuses.
    if (size != QLatin1String("small") && size != QLatin1String("large"))
        return fail(QStringLiteral("--size must be small or large, not '%1'").arg(size));
    const int rc = initCommand(dir, passwordFile, server);
    if (rc != 0)
        return rc;
    // The returned accounts carry the passwords in clear. They are needed for the list below and
    // are not kept after this function.
    const auto accounts = seed::seedDemo(dir, size == QLatin1String("large") ? seed::Size::Large : seed::Size::Small,
                                         progressBar);
    // Has to follow seedDemo: the history is booked on the sample locations and advances their
    // incident counters.
    seed::addIncidentHistory(dir);
    std::cout << "\nDemo employees (these passwords are shown only now):\n";
    // The login is padded to 10 places so the passwords line up; a longer login is printed in
    // full.
    for (const seed::Account &a : accounts)
        std::cout << "  " << a.login.leftJustified(10).toStdString() << " " << a.password.toStdString() << "   ("
                  << a.name.toStdString() << ", level " << a.level << ")\n";
    std::cout << std::flush;
    return 0;
}

// Maintenance and the check run with the administrative account CASELORE.INI names
// (AdminUser), not the workstations' pre-login one.
void useAdministrativeAccount(const QString &dir)
{
    // Does nothing for a database in a file, nor when no AdminUser is named; the settings' own
    // user then stays in force.
    const OpenOptions engine = workdir::engineOptions(dir);
    if (engine.engine == Engine::PostgreSQL && !engine.server.adminUser.isEmpty())
        workdir::connectAs(dir, engine.server.adminUser);
}

// Opens the database, repairs it first if it cannot be opened and --repair allows that, brings the
// schema up to date and runs the pass. Returns 0 when finished, 1 when something stopped or damage
// is left, and 2 when the database or the pass is held elsewhere.
int maintainCommand(const QString &dir, bool repair)
{
    // A path that is a file and a path that does not exist get different messages, as the remedy
    // differs.
    if (!QFileInfo(dir).isDir())
        return fail((QFileInfo::exists(dir) ? QStringLiteral("%1 is not a folder: name the working directory")
                                            : QStringLiteral("the working directory %1 does not exist"))
                        .arg(dir));
    // Comes before databaseExists and before the connection, so that the administrative account is
    // already chosen when they need one.
    useAdministrativeAccount(dir);
    const QString database = workdir::databaseFile(dir);
    if (!workdir::databaseExists(dir))
        return fail(QStringLiteral("no infomatn.mdb in %1. %2").arg(dir, backupAdvice(dir)));
    // Shared by three places: the runner's error handler passes it to standardMaintenanceAction,
    // the exclusive hook reports it to the pass, and the end of the function turns it into exit
    // code 2.
    bool exclusive = false;
    QString stopped;
    // Decides what happens after a failing step. Errors with a standard action get that; for the
    // others the description is kept in `stopped`, because the StepsAborted caught below is
    // reported with that text.
    StatementRunner runner([&](const EngineError &e) {
        if (auto action = standardMaintenanceAction(e, dir, exclusive))
            return *action;
        stopped = describeFailure(e);
        return StepAction::Abort;
    });
    int notices = 0;
    MaintenancePass::Hooks hooks;
    // Stage captions go to stdout and notices to stderr, so a scheduled run can keep the two
    // apart.
    hooks.status = [](const QString &caption) { std::cout << caption.toStdString() << std::endl; };
    hooks.exclusive = [&] { return exclusive; };
    hooks.notice = [&](const QString &text) {
        ++notices;
        // Carriage returns separate the lines of these texts; on a terminal they would make one
        // line overwrite another.
        std::cerr << QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')).toStdString() << std::endl;
    };
    // Stands in for the question a window would ask: the command line option is the answer.
    hooks.confirmRepair = [repair] { return repair; };
    if (repair && workdir::engineOptions(dir).engine == Engine::PostgreSQL)
        std::cout << "Repair does not apply to the PostgreSQL engine: the server keeps its own data whole." << std::endl;
    MaintenancePass pass(dir, runner, hooks);
    MaintenancePass::Outcome outcome;
    try {
        // Declared outside the inner try so that the connection opened after a repair can take the
        // place of the one that failed.
        std::unique_ptr<Database> connection;
        try {
            connection = std::make_unique<Database>(database, workdir::engineOptions(dir));
        } catch (const EngineError &e) {
            // Other errors are passed to the outer handlers, which have their own wording for an
            // unknown format or an incompatible version.
            if (e.number() != err::Corrupt)
                throw;
            // Too damaged to be opened: the pass cannot start on it.
            if (!repair) {
                std::cerr << "INFOMATN.MDB is damaged: " << describeFailure(e).toStdString() << "\nRun 'caselore-admin maintain "
                          << dir.toStdString() << " --repair' to repair it (the damaged file is kept). "
                          << backupAdvice(dir).toStdString() << std::endl;
                return 1;
            }
            // No connection of this process is in the way here, because the constructor threw
            // before `connection` was set.
            const RepairReport report = repairDatabaseExclusively(database);
            std::cerr << "INFOMATN.MDB was repaired.\n"
                      << QString(report.summary()).replace(QLatin1Char('\r'), QLatin1Char('\n')).toStdString() << std::endl;
            // A second failure is not repaired again; it goes to the outer handlers and ends the
            // command.
            connection = std::make_unique<Database>(database, workdir::engineOptions(dir));
        }
        // Read before the upgrade, since afterwards the old number for the message is gone.
        const int version = schemaVersionOf(*connection);
        if (upgradeSchema(*connection))
            std::cout << "Database brought up from schema version " << version << " to " << SchemaVersion << std::endl;
        // What an upgrade added gets its owner and rights too.
        if (pg::Connection *server = connection->serverConnection())
            pg::installAccessRules(*server);
        // Opened after the upgrade, so the pass works with the table as the current schema defines
        // it.
        auto options = connection->openTable(QStringLiteral("PreLogOptions"));
        outcome = pass.run(connection, options);
    } catch (const StepsAborted &) {
        return fail(QStringLiteral("maintenance stopped: %1").arg(stopped));
    } catch (const EngineError &e) {
        // For this error and the next the message uses the error's context and adds that nothing
        // was written; all others go through describeFailure.
        if (e.number() == err::UnrecognizedFormat)
            return fail(QStringLiteral("maintenance stopped: %1; nothing was written and no backup was made. %2")
                            .arg(e.context(), backupAdvice(dir)));
        if (e.number() == err::IncompatibleVersion)
            return fail(QStringLiteral("maintenance stopped: %1; nothing was written and no backup was made.")
                            .arg(e.context()));
        return fail(QStringLiteral("maintenance stopped: %1").arg(describeFailure(e)));
    }
    // The order of these tests sets the exit code. Damage comes first and gives 1; a database held
    // elsewhere gives 2 even if a stage also stopped; stopped stages alone give 1.
    if (outcome.damageLeft) {
        std::cerr << "Run 'caselore-admin maintain " << dir.toStdString()
                  << " --repair' to repair it (the damaged file is kept)." << std::endl;
        return 1;
    }
    if (outcome.otherPassRunning || outcome.heldElsewhere || exclusive)
        return 2;
    if (outcome.failures > 0)
        return fail(QStringLiteral("maintenance finished with %1 stage(s) stopped (see above)").arg(outcome.failures));
    std::cout << "Maintenance finished." << std::endl;
    return 0;
}

// The server engine's own checks: the catalogue against the tables it describes.
int checkServerCatalogue(Database &db)
{
    // Returns the number of differences, which checkCommand adds to its own count. One table can
    // add several: one for its fields and one for each index it lacks.
    int problems = 0;
    for (const TableDef &def : schemaTables()) {
        if (!db.tableExists(def.name))
            continue; // reported with the record counts
        const auto info = db.tableInfo(def.name);
        // Names are compared in lower case, but position counts: the same fields in another order
        // are reported as well.
        QStringList expected, found;
        for (const FieldDef &f : def.fields)
            expected << f.name.toLower();
        for (const FieldDef &f : info->fields)
            found << f.name.toLower();
        if (expected != found) {
            std::cout << "CATALOGUE table " << def.name.toStdString() << " has the fields " << found.join(u", ").toStdString()
                      << ", not " << expected.join(u", ").toStdString() << "\n";
            ++problems;
        }
        // Works in one direction only: an index missing from the catalogue is a problem, an
        // additional one is not mentioned.
        for (const IndexDef &index : def.indexes)
            if (!info->index(index.name)) {
                std::cout << "CATALOGUE table " << def.name.toStdString() << " lacks the index " << index.name.toStdString() << "\n";
                ++problems;
            }
    }
    std::cout << "Catalogue: " << (problems == 0 ? "ok" : "FAILED") << "\n";
    return problems;
}

// The search index is checked on a copy outside the working directory, since its
// check is written as a command to the index.
int checkSearchIndex(Database &db)
{
    // Removed with its content on return. The copy's connection lives inside the try block and is
    // therefore closed before the folder goes.
    QTemporaryDir scratch;
    int problems = 0;
    try {
        // Thrown rather than returned, so that a missing temporary folder is reported by the same
        // handler as a failed check.
        if (!scratch.isValid())
            throw EngineError(err::FileAccess, QStringLiteral("no temporary folder"));
        const QString copy = scratch.filePath(QStringLiteral("check.db"));
        // SQLite writes a complete copy to the new file and leaves the source unchanged, so this
        // also works on a connection opened only for reading.
        db.execute(QStringLiteral("VACUUM INTO ?"), {copy});
        OpenOptions plain;
        plain.presence = false;
        Database copied(copy, plain);
        // For FTS5 this INSERT is a command and adds no row. The rank of 1 makes it compare the
        // index with the table it was built from as well; a mismatch comes back as an error, not
        // as a result.
        copied.execute(QStringLiteral("INSERT INTO solutions_fts(solutions_fts, rank) VALUES ('integrity-check', 1)"));
        std::cout << "Search index: ok\n";
    } catch (const EngineError &e) {
        std::cout << "Search index: FAILED (" << describeFailure(e).toStdString() << ")\n";
        ++problems;
    }
    return problems;
}

// Adds up problems and keeps going where it can, so that one run shows as much as possible. It
// returns early only where the remaining checks would have nothing meaningful to look at. The
// result is 0 without problems, otherwise 1.
int checkCommand(const QString &dir)
{
    if (!QFileInfo(dir).isDir())
        return fail((QFileInfo::exists(dir) ? QStringLiteral("%1 is not a folder: name the working directory")
                                            : QStringLiteral("the working directory %1 does not exist"))
                        .arg(dir));
    // Done before the engine options are read, so that they are taken after the account has been
    // chosen.
    useAdministrativeAccount(dir);
    const QString database = workdir::databaseFile(dir);
    const OpenOptions engine = workdir::engineOptions(dir);
    const bool server = engine.engine == Engine::PostgreSQL;
    if (!workdir::databaseExists(dir))
        return fail(QStringLiteral("no infomatn.mdb in %1").arg(dir));
    int problems = 0;
    // Missing settings files are counted, but the check goes on, because the database may still be
    // sound.
    try {
        workdir::checkEngineFiles(dir);
    } catch (const EngineError &) {
        std::cout << "MISSING  CASELORE.INI or CASELORE.MDA\n";
        ++problems;
    }
    // With settings that cannot be understood, no table or index is looked at: the result might
    // describe a different database from the one meant.
    if (!engine.configurationError.isEmpty()) {
        std::cout << "CASELORE.INI: " << engine.configurationError.toStdString() << "\n";
        std::cout << "Problems found." << std::endl;
        return 1;
    }
    // Only reads: no lock file, no journal, nothing written in the working directory.
    OpenOptions readOnly = engine;
    readOnly.presence = false;
    readOnly.readOnly = true;
    // A journal left by a write that never finished cannot be rolled back by a check that
    // only reads: the database and the journal are checked as copies, where it can.
    QString checked = database;
    // Lives until the function returns because `checked` may point into it; a narrower scope would
    // delete the copy before it is read.
    QTemporaryDir journalScratch;
    // SQLite finds a journal by its name: the database file's name with -journal added, in the
    // same folder.
    const QString journal = replacementTarget(database) + QStringLiteral("-journal");
    // QFileInfo gives size 0 for a file that does not exist, so this one test covers both no
    // journal and an empty one.
    if (!server && QFileInfo(journal).size() > 0) {
        // The copied pair must keep the same naming, or SQLite would not connect the journal with
        // the copy and would read half-finished data.
        const QString copy = journalScratch.filePath(QStringLiteral("infomatn.mdb"));
        if (!journalScratch.isValid() || !QFile::copy(database, copy)
            || !QFile::copy(journal, copy + QStringLiteral("-journal"))) {
            std::cout << "Journal: " << QFileInfo(journal).fileName().toStdString()
                      << " holds a write that was never finished, and no copy could be made to check without it\n";
            std::cout << "Problems found." << std::endl;
            return 1;
        }
        // From here on the integrity check, the schema check and the record counts all read the
        // copy.
        checked = copy;
        std::cout << "Journal: " << QFileInfo(journal).fileName().toStdString()
                  << " holds a write that was never finished; it was rolled back on a copy for this check (the next "
                     "start of Caselore or 'maintain' rolls it back in the database)\n";
        // Must happen before the read-only connection is opened below, which could not roll
        // anything back.
        checkDatabaseFile(checked, false); // rolls the copy back
    }
    try {
        if (server) {
            std::cout << "Integrity: kept by the server (this engine has no file to check)\n";
        } else {
            const QStringList damage = checkDatabaseFile(checked);
            // An empty file shows no damage, yet "ok" would mislead, so it gets its own wording;
            // the schema test further down then counts it as a problem.
            if (damage.isEmpty() && QFileInfo(checked).size() == 0)
                std::cout << "Integrity: nothing to check, the file is empty\n";
            else
                std::cout << "Integrity: " << (damage.isEmpty() ? "ok" : "FAILED") << "\n";
            // Damage counts as one problem however many lines describe it.
            if (!damage.isEmpty()) {
                ++problems;
                for (const QString &line : damage)
                    std::cout << "  " << line.toStdString() << "\n";
                // The two ways on: rebuild what can be read, or go back to the last good backup.
                std::cout << "  'caselore-admin maintain " << dir.toStdString()
                          << " --repair' rebuilds what can be read (the damaged file is kept). "
                          << backupAdvice(dir).toStdString() << "\n";
            }
        }
        // Tried even after damage was found, as the schema and the counts may still be readable.
        // If it fails, the handler at the end adds one more problem.
        Database db(checked, readOnly);
        const int version = schemaVersionOf(db);
        // Below 1 means no schema at all, above SchemaVersion one made by a newer program. Both
        // end the check a few lines on.
        if (version < 1) {
            std::cout << (server ? "Schema: none, the server database holds no Caselore schema. "
                                 : "Schema: none, the file is empty or is not a Caselore database. ")
                      << backupAdvice(dir).toStdString() << "\n";
            ++problems;
        } else if (version > SchemaVersion) {
            std::cout << "Schema: version " << version << ", newer than this program knows (" << SchemaVersion << ")\n";
            ++problems;
        }
        // A file that is not (or not yet) this program's database has no index or tables
        // to check: listing each as missing or failed would only bury the one finding.
        if (version < 1 || version > SchemaVersion) {
            std::cout << "Problems found." << std::endl;
            return 1;
        }
        // An older version is only mentioned, not counted, because the upgrade happens by itself
        // at the next start.
        if (version < SchemaVersion) {
            std::cout << "Schema: version " << version << " (the next start of Caselore or 'maintain' brings it up to "
                      << SchemaVersion << ")\n";
        } else {
            std::cout << "Schema: version " << version << "\n";
        }
        // The search index check copies the file with an SQLite command, so a server gets the
        // catalogue comparison in its place.
        if (server)
            problems += checkServerCatalogue(db);
        else
            problems += checkSearchIndex(db);
        for (const TableDef &def : schemaTables()) {
            if (!db.tableExists(def.name)) {
                std::cout << "MISSING  table " << def.name.toStdString() << "\n";
                ++problems;
                continue;
            }
            // Each table has its own handler, so one that cannot be read is reported and the
            // tables after it are still counted.
            try {
                const int rows = db.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(sqlName(def.name))).toInt();
                std::cout << "  " << def.name.leftJustified(18).toStdString() << rows << " records\n";
            } catch (const EngineError &e) {
                std::cout << "UNREADABLE table " << def.name.toStdString() << ": " << describeFailure(e).toStdString()
                          << "\n";
                ++problems;
            }
        }
        // Stored queries are not part of schemaTables(), so the loop above does not cover them.
        for (const char *query : {"OpenIncidents", "Mailing List"}) {
            if (!db.queryExists(QString::fromLatin1(query))) {
                std::cout << "MISSING  stored query " << query << "\n";
                ++problems;
            }
        }
        // Counts stored values without the Argon2id prefix; employees without a password are left
        // out. The number is given as a note and does not change the exit code.
        const int clear = db.scalar(QStringLiteral("SELECT count(*) FROM Employees WHERE Password IS NOT NULL AND "
                                                   "Password NOT LIKE '$argon2id$%'"))
                              .toInt();
        if (clear > 0) {
            std::cout << "NOTE     " << clear << " password(s) not yet hashed; each is hashed at its next login\n";
        }
    } catch (const EngineError &e) {
        std::cout << "Cannot read the database: " << describeFailure(e).toStdString() << "\n";
        ++problems;
    }
    std::cout << (problems == 0 ? "No problems found." : "Problems found.") << std::endl;
    return problems == 0 ? 0 : 1;
}

} // namespace

// Parses the options first and looks at the command afterwards, so an unknown option or a missing
// directory is reported before an unknown command. Exceptions from the commands end here as a
// message and exit code 1.
int main(int argc, char **argv)
{
    // Pictures are drawn without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Taken from Qt, which has already removed the options meant for itself; mid(1) drops the
    // program name.
    QStringList args = app.arguments().mid(1);
    // Help is recognised anywhere on the line and wins over the command. Asked for, it returns 0;
    // shown because there were no arguments, it returns 1.
    if (args.isEmpty() || args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::cout << Usage;
        return args.isEmpty() ? 1 : 0;
    }
    const QString command = args.takeFirst();
    QString dir;
    QString passwordFile;
    QString size = QStringLiteral("small");
    QString server;
    bool repair = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Accepted with maintain only. With another command the test fails and the argument ends
        // up in the unknown option branch.
        if (a == QLatin1String("--repair") && command == QLatin1String("maintain")) {
            repair = true;
        } else if (a == QLatin1String("--sa-password-file") || a == QLatin1String("--size")
                   || (a == QLatin1String("--postgres") && (command == QLatin1String("init") || command == QLatin1String("demo")))) {
            // The next argument is taken as the value whatever it looks like, and the index steps
            // past it so that it is not read again as a directory.
            if (i + 1 >= args.size())
                return fail(QStringLiteral("%1 needs a value").arg(a));
            (a == QLatin1String("--size") ? size : a == QLatin1String("--postgres") ? server : passwordFile) = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            return fail(QStringLiteral("unknown option %1 (see --help)").arg(a));
        } else if (dir.isEmpty()) {
            // The first argument that is not an option is the directory; a second one is refused
            // instead of silently replacing it.
            dir = a;
        } else {
            return fail(QStringLiteral("unexpected argument %1 (see --help)").arg(a));
        }
    }
    if (dir.isEmpty())
        return fail(QStringLiteral("%1 needs a directory (see --help)").arg(command));
    try {
        if (command == QLatin1String("init"))
            return initCommand(dir, passwordFile, server);
        if (command == QLatin1String("demo"))
            return demoCommand(dir, passwordFile, size, server);
        if (command == QLatin1String("maintain"))
            return maintainCommand(dir, repair);
        if (command == QLatin1String("check"))
            return checkCommand(dir);
    } catch (const EngineError &e) {
        return fail(QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return fail(QStringLiteral("unknown command %1 (see --help)").arg(command));
}
