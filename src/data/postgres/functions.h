#pragma once

#include <QString>
#include <QStringList>

namespace caselore::pg {

// The statements that create, in a schema of a PostgreSQL database, the server
// functions the program's SQL calls, giving exactly the results of the SQLite engine's
// own: the case fold and reading-order key of text_fold.h, ucase, instr in its 2-, 3-
// and 4-argument forms, DateValue. Each is CREATE OR REPLACE, so running them again
// mends a database whose functions are older. `schema` is an unquoted schema name.
// The database must use the UTF8 encoding; the statements are server SQL, to be run as
// they stand (not through the translation of the program's SQL).
QStringList serverFunctionStatements(const QString &schema);

class Connection;
// Makes the schema `schema` (unquoted) whole or not at all, in one transaction of
// `conn`: the citext extension where the database has none yet, the schema and its
// server functions. Throws EngineError.
void createSchemaWithFunctions(Connection &conn, const QString &schema);

// The name of the index of the runs of three characters of the folded problem texts
// of `solutions`.
inline constexpr const char *ProblemTextIndex = "solutions_problem_trigrams";
// The name of the index of the pairs of neighbouring characters of those texts.
inline constexpr const char *ProblemPairIndex = "solutions_problem_pairs";
// The index of the trigrams of words that databases of schema version 8 and earlier hold.
inline constexpr const char *LegacyProblemWordIndex = "solutions_problem_trgm";

// The statements that give `solutions` in `schema` its substring index: a GIN index of
// caselore_trigrams(problem), which serves `@>` for terms of three characters or more,
// and a GIN index of caselore_bigrams(problem), which serves `&&` for two-letter terms.
// The older index of word trigrams goes. Run them after serverFunctionStatements() and
// after the table exists; running them again changes nothing.
QStringList substringIndexStatements(const QString &schema);

} // namespace caselore::pg
