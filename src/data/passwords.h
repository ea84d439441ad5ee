#pragma once

#include <QString>

namespace caselore {

class Cursor;

// Longest password a user may type.
inline constexpr int MaxPasswordLength = 10;

// Argon2id hash of a typed password (libsodium). Throws std::runtime_error when
// the library cannot be initialised or runs out of memory.
QString hashPassword(const QString &typed);
bool isPasswordHash(const QString &stored);
// Exact comparison: against the hash, or as it stands for a value that is not one.
bool passwordMatches(const QString &stored, const QString &typed);

// Checks a typed password against a fixed hash, for a login name that does not exist:
// the answer then takes as long as for a wrong password.
void spendPasswordCheckTime(const QString &typed);
// Makes that fixed hash now (at start-up) instead of at the first unknown name.
// Throws std::runtime_error as hashPassword() does.
void preparePasswordCheck();

// Checks the typed password against the current record's `Password`; a stored value
// that is not yet a hash is replaced by the hash of the typed one after a successful
// check, when that can be written (a failed rewrite does not refuse the login).
// Throws EngineError (3021 without a current record).
bool checkEmployeePassword(Cursor &employees, const QString &typed);

} // namespace caselore
