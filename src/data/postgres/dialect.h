#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace caselore::pg {

// The columns of a table that a `SELECT *` stands for (the table's own key left out),
// lower case and in table order; empty when the table is unknown. `schema` is empty
// for an unqualified name.
using ColumnsOf = std::function<QStringList(const QString &schema, const QString &table)>;

struct Translated {
    QString sql;
    int parameterCount = 0; // the highest $n used
};

// Rewrites a statement in the program's SQL (the SQLite flavour) for the server:
// `?` and `?n` become `$n`; [Name], `Name` and "Name" become "name" (names are
// created lower case); `x IS ?` compares with IS NOT DISTINCT FROM, exactly (as
// text) when COLLATE BINARY follows; `a = b COLLATE NOCASE` compares the folds;
// LIKE ignores case as SQLite's does; ifnull is coalesce, ucase$ is ucase; `main.`
// is `ownSchema`; `SELECT *` lists the columns so the key column stays hidden.
Translated translate(const QString &sql, const QString &ownSchema, const ColumnsOf &columnsOf = {});

// A CREATE TABLE statement with the key column every server table has (`rowid`, a
// stable integer key standing for SQLite's row id) added; CREATE TABLE ... AS and a
// table declaring its own rowid are left as they are.
QString withKeyColumn(const QString &createTable);

// A name as the server holds it: lower case, double-quoted.
QString quoteName(const QString &name);

} // namespace caselore::pg
