#pragma once

#include <QString>

#include <stdexcept>

namespace caselore {

// Engine and run-time error numbers the windows react to.
namespace err {
inline constexpr int FileNotFound = 53;
inline constexpr int DeviceIo = 57;
inline constexpr int FileAlreadyExists = 58;
inline constexpr int InputPastEnd = 62;
inline constexpr int FileAccess = 75;  // path/file access error (a rename or delete refused)
inline constexpr int PathNotFound = 76;
inline constexpr int ObjectNotSet = 91;
inline constexpr int InvalidPicture = 481;
inline constexpr int Reserved = 3000;           // database opened exclusively by another user
inline constexpr int InvalidDatabaseName = 3005; // file not found
inline constexpr int ObjectNotFound = 3011;
inline constexpr int ObjectExists = 3012;
inline constexpr int UpdateWithoutEdit = 3020;
inline constexpr int NoCurrentRecord = 3021;
inline constexpr int DuplicateKey = 3022;
inline constexpr int FileMissing = 3024;
inline constexpr int DiskFull = 3026;
inline constexpr int ReadOnly = 3027;
inline constexpr int SystemDatabase = 3028;
inline constexpr int IncompatibleVersion = 3041; // written by a newer build of the program
inline constexpr int NoTransaction = 3034;   // commit with no transaction (left) to commit
// Only the administrative account may do it (on the server: bring the schema up to this
// build's version, make the archive); the context says what and how.
inline constexpr int NeedsAdministrator = 3042;
inline constexpr int DiskOrNetwork = 3043;
inline constexpr int Corrupt = 3049;
inline constexpr int FileLocking = 3050;
inline constexpr int QueryHasNoInput = 3067;
inline constexpr int SyntaxError = 3075;
inline constexpr int ValueTooLarge = 3163;
inline constexpr int RecordDeleted = 3167;
inline constexpr int DataChanged = 3197;
inline constexpr int FieldNotUpdatable = 3164;
inline constexpr int InUse = 3196;
inline constexpr int AlreadyExists = 3204;
inline constexpr int Locked = 3218;
inline constexpr int FieldNotFound = 3265;
inline constexpr int UnrecognizedFormat = 3343; // empty, or not a database of this program
} // namespace err

// The standard message text for an error number.
QString engineMessage(int number);

// The one error type of the engine layer: an engine or run-time number plus context.
class EngineError : public std::runtime_error {
public:
    EngineError(int number, const QString &context = {});
    int number() const noexcept { return m_number; }
    QString message() const { return engineMessage(m_number); }
    QString context() const { return m_context; }

private:
    int m_number;
    QString m_context;
};

// Maps an SQLite result code (extended codes included) onto an engine number, with the
// system's errno behind an I/O error (sqlite3_system_errno): a write or fsync that failed
// for want of space is a full disk, whichever call found it.
// This is the only place where SQLite codes are translated.
int engineNumberForSqlite(int resultCode, const QString &sqliteMessage = {}, int systemErrno = 0);

// Maps a PostgreSQL SQLSTATE (with the server's message) onto an engine number.
// This is the only place where server error codes are translated.
int engineNumberForSqlstate(const QString &sqlstate, const QString &serverMessage = {});

[[noreturn]] void throwSqlite(int resultCode, const QString &sqliteMessage, const QString &context,
                              int systemErrno = 0);

} // namespace caselore
