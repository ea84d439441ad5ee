#pragma once

namespace caselore::sqliteio {

// The name of the file system layer every database connection opens its files through:
// the default one of SQLite (whichever is the default when a file is opened), with the
// errno of each failed write, truncate or fsync kept for the thread that made the call.
// SQLite itself reports only an I/O error for them, and by the time the statement
// returns the errno has been overwritten by the rollback.
const char *vfsName();

// The errno of the last failed write, truncate or fsync on this thread since
// resetFailedErrno(); 0 when none failed.
int failedErrno();
void resetFailedErrno();

} // namespace caselore::sqliteio
