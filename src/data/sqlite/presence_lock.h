#pragma once

#include "data/presence_lock.h"

namespace caselore::sqlite {

// The file beside `databaseFile` whose bytes are the presence lock (byte 0) and the
// maintenance pass's lock (byte 1).
QString lockFileFor(const QString &databaseFile);

// Takes the lock of `mode` on that file without waiting and gives its descriptor, which
// holds it until closed; -1 and `reason` when another holder conflicts
// (PresenceLock::heldElsewhereReason()) or the file cannot be opened or made.
int lockFile(const QString &databaseFile, PresenceLock::Mode mode, QString *reason);

} // namespace caselore::sqlite
