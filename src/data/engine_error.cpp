/*
 * Turns failures of SQLite and of the PostgreSQL server into one set of err numbers, so that
 * callers handle an error the same way on either engine. SQLite result codes and five-character
 * SQLSTATE strings each have their own mapping function, and neither mapping throws. throwSqlite
 * joins the steps for SQLite: it maps the code, adds the caller's context and throws an
 * EngineError, whose constructor looks up the fixed text for the number. The functions share no
 * changing state; what they return depends on their arguments alone.
 */
#include "engine_error.h"

#include <QHash>

#include <sqlite3.h>

#include <cerrno>

namespace caselore {

// A new err constant needs its own case here, or users see only the fallback text. Two constants
// with the same value would not compile, since case labels must differ.
QString engineMessage(int number)
{
    switch (number) {
    case err::FileNotFound: return QStringLiteral("File not found");
    case err::DeviceIo: return QStringLiteral("Device I/O error");
    case err::FileAlreadyExists: return QStringLiteral("File already exists");
    case err::InputPastEnd: return QStringLiteral("Input past end of file");
    case err::FileAccess: return QStringLiteral("Path/File access error");
    case err::PathNotFound: return QStringLiteral("Path not found");
    case err::ObjectNotSet: return QStringLiteral("Object variable not set");
    case err::InvalidPicture: return QStringLiteral("Invalid picture");
    case err::Reserved: return QStringLiteral("Reserved error; the database is opened exclusively by another user.");
    case err::InvalidDatabaseName: return QStringLiteral("Not a valid database name.");
    case err::ObjectNotFound: return QStringLiteral("Couldn't find object.");
    case err::ObjectExists: return QStringLiteral("Object already exists.");
    case err::UpdateWithoutEdit: return QStringLiteral("Update without AddNew or Edit.");
    case err::NoCurrentRecord: return QStringLiteral("No current record.");
    case err::DuplicateKey: return QStringLiteral("Can't have duplicate key; the index does not allow duplicate values.");
    case err::FileMissing: return QStringLiteral("Couldn't find file.");
    case err::DiskFull: return QStringLiteral("Not enough space on disk.");
    case err::ReadOnly: return QStringLiteral("Can't update. Database or object is read-only.");
    case err::SystemDatabase: return QStringLiteral("Couldn't initialize the database engine: the system database is missing or locked.");
    case err::IncompatibleVersion: return QStringLiteral("Can't open a database created with a newer version of the program.");
    case err::NeedsAdministrator: return QStringLiteral("Only the administrative account can do this: caselore-admin maintain.");
    case err::UnrecognizedFormat: return QStringLiteral("Unrecognized database format.");
    case err::NoTransaction: return QStringLiteral("Commit or rollback without a transaction.");
    case err::DiskOrNetwork: return QStringLiteral("Disk or network error.");
    case err::Corrupt: return QStringLiteral("Can't open database. The database is corrupt.");
    case err::FileLocking: return QStringLiteral("Couldn't lock file.");
    case err::QueryHasNoInput: return QStringLiteral("Query must have at least one input table or query.");
    case err::SyntaxError: return QStringLiteral("Syntax error in query expression.");
    case err::ValueTooLarge: return QStringLiteral("The field is too small to accept the amount of data you attempted to add.");
    case err::FieldNotUpdatable: return QStringLiteral("Can't update the field.");
    case err::RecordDeleted: return QStringLiteral("Record is deleted.");
    case err::DataChanged: return QStringLiteral("The data has changed; operation stopped.");
    case err::InUse: return QStringLiteral("The database is already in use.");
    case err::AlreadyExists: return QStringLiteral("Database already exists.");
    case err::Locked: return QStringLiteral("Couldn't update; currently locked by another user.");
    case err::FieldNotFound: return QStringLiteral("Item not found in this collection.");
    // Keeps the number in the text, so a code without a case can still be identified.
    default: return QStringLiteral("Unexpected error %1").arg(number);
    }
}

// The text is built once for what(), while number and context are also kept apart for code that
// must branch on them. With context "T", err::DiskFull gives "Error N: Not enough space on disk.
// (T)", N being its number; an empty context drops the brackets. Message and context go into one
// arg() call because chained calls would take a "%1" inside a file name or SQL text for a
// placeholder.
EngineError::EngineError(int number, const QString &context)
    : std::runtime_error(QStringLiteral("Error %1: %2%3")
                             .arg(number)
                             .arg(engineMessage(number),
                                  context.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(context))
                             .toStdString()),
      m_number(number),
      m_context(context)
{
}

// Expects the extended result code of a failed call. A plain SQLITE_CONSTRAINT (19) matches
// neither switch and ends as SyntaxError, whereas SQLITE_CONSTRAINT_UNIQUE (2067) gives
// DuplicateKey.
int engineNumberForSqlite(int resultCode, const QString &sqliteMessage, int systemErrno)
{
    // Must come before the switches, which would report a full disk or exceeded quota as
    // DiskOrNetwork. The low byte holds the primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR. systemErrno counts only for I/O errors, so a leftover value cannot
    // change other results.
    if ((resultCode & 0xff) == SQLITE_IOERR && (systemErrno == ENOSPC || systemErrno == EDQUOT))
        return err::DiskFull;
    // Extended codes whose meaning differs from their primary code have to be caught before the
    // low byte is taken.
    switch (resultCode) {
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID:
        return err::DuplicateKey;
    case SQLITE_CONSTRAINT_CHECK: // the width and digit limits of the fields
        return err::ValueTooLarge;
    // Its primary code is SQLITE_READONLY, so without this case a database file moved while open
    // would be reported as ReadOnly.
    case SQLITE_READONLY_DBMOVED:
        return err::DiskOrNetwork;
    case SQLITE_CANTOPEN_NOTEMPDIR:
    case SQLITE_READONLY_DIRECTORY:
        return err::ReadOnly;
    default:
        break;
    }
    // Extended codes not picked out above fall back to their primary code here, so
    // SQLITE_BUSY_SNAPSHOT becomes Locked just as SQLITE_BUSY does.
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return err::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return err::Corrupt;
    case SQLITE_CANTOPEN:
        return err::InvalidDatabaseName;
    case SQLITE_FULL:
        return err::DiskFull;
    case SQLITE_IOERR:
    case SQLITE_PROTOCOL:
        return err::DiskOrNetwork;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return err::ReadOnly;
    case SQLITE_TOOBIG:
        return err::ValueTooLarge;
    // SQLITE_ERROR is a catch-all, so only the message tells the cases apart. The first two tests
    // look at the start of the text, which is why SQLite's message must arrive without any context
    // in front.
    case SQLITE_ERROR:
        if (sqliteMessage.startsWith(QLatin1String("no such table")))
            return err::ObjectNotFound;
        if (sqliteMessage.startsWith(QLatin1String("no such column")))
            return err::FieldNotFound;
        // Searched anywhere in the text because the object's name comes first, as in "table T
        // already exists".
        if (sqliteMessage.contains(QLatin1String("already exists")))
            return err::ObjectExists;
        return err::SyntaxError;
    default:
        return err::SyntaxError;
    }
}

// Looks for the full state first, then for its two-character class, and otherwise returns
// SyntaxError, which is also the result for an empty state.
int engineNumberForSqlstate(const QString &state, const QString &message)
{
    // Built on the first call and then only read. An entry here takes precedence over the class
    // tests below, so a single state can be given a number other than its class's.
    static const QHash<QString, int> exact = {
        {QStringLiteral("23505"), err::DuplicateKey},        // unique violation
        {QStringLiteral("22001"), err::ValueTooLarge},       // value too long
        {QStringLiteral("23514"), err::ValueTooLarge},       // check violation: the field limits
        {QStringLiteral("22003"), err::ValueTooLarge},       // number out of range
        {QStringLiteral("55P03"), err::Locked},              // lock not available, lock_timeout
        {QStringLiteral("40P01"), err::Locked},              // deadlock
        {QStringLiteral("40001"), err::DataChanged},         // serialization: another writer came first
        {QStringLiteral("42P01"), err::ObjectNotFound},      // undefined table
        {QStringLiteral("3F000"), err::FileMissing},         // undefined schema: the other file is missing
        {QStringLiteral("42703"), err::FieldNotFound},       // undefined column
        {QStringLiteral("42P07"), err::ObjectExists},        // duplicate table
        {QStringLiteral("42710"), err::ObjectExists},        // duplicate object
        {QStringLiteral("42P06"), err::AlreadyExists},       // duplicate schema
        {QStringLiteral("53100"), err::DiskFull},
        {QStringLiteral("42501"), err::ReadOnly},            // insufficient privilege
        {QStringLiteral("25006"), err::ReadOnly},            // read-only transaction
        {QStringLiteral("P0002"), err::NoCurrentRecord},     // no such row (a login without its role)
        {QStringLiteral("3D000"), err::InvalidDatabaseName}, // no such database
        {QStringLiteral("XX001"), err::Corrupt},             // data corrupted
        {QStringLiteral("XX002"), err::Corrupt},             // index corrupted
        {QStringLiteral("57P01"), err::DiskOrNetwork},       // the server shut down
        {QStringLiteral("57P02"), err::DiskOrNetwork},
        {QStringLiteral("57P03"), err::DiskOrNetwork},
    };
    if (auto it = exact.constFind(state); it != exact.constEnd())
        return it.value();
    // For example, 08006 (connection failure) is not in the table and is caught by its class.
    if (state.startsWith(QLatin1String("08"))) // connection exceptions
        return err::DiskOrNetwork;
    if (state.startsWith(QLatin1String("53"))) // out of resources
        return err::DiskFull;
    if (state.startsWith(QLatin1String("28"))) // the server refused the login
        return err::SystemDatabase;
    Q_UNUSED(message);
    return err::SyntaxError;
}

// Never returns normally. The mapping gets the bare SQLite message, and the context is put in
// front only for the exception: "open" and "no such table: T" give ObjectNotFound with the context
// "open: no such table: T".
void throwSqlite(int resultCode, const QString &sqliteMessage, const QString &context, int systemErrno)
{
    throw EngineError(engineNumberForSqlite(resultCode, sqliteMessage, systemErrno),
                      context.isEmpty() ? sqliteMessage : context + QStringLiteral(": ") + sqliteMessage);
}

} // namespace caselore
