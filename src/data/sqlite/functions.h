#pragma once

#include <QString>

struct sqlite3;

namespace caselore {

// Registers instr(), ucase(), ucase$() and DateValue() on a connection.
void registerSqlFunctions(sqlite3 *db);

// The position (1-based) of `sought` in `text` from `start`, 0 when absent;
// compareMode 1 ignores letter case. The same rule the SQL function applies.
int instrPosition(int start, const QString &text, const QString &sought, int compareMode);

} // namespace caselore
