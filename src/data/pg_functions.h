#pragma once

#include <QStringList>

namespace caselore::pg {

// The statements that create, in a schema of a PostgreSQL database, the server
// functions the program's SQL calls, giving exactly the results of the SQLite engine's
// own: the case fold and reading-order key of text_fold.h, ucase, instr in its 2-, 3-
// and 4-argument forms, DateValue. Each is CREATE OR REPLACE, so running them again
// mends a database whose functions are older. `schema` is an unquoted schema name.
QStringList serverFunctionStatements(const QString &schema);

} // namespace caselore::pg
