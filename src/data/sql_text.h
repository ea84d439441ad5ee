#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace caselore {

// Small scanner over SQL text that skips quoted texts, bracketed names and
// parenthesised parts, for the few rewrites and splits the engine layer needs.
namespace sqltext {

// Position of a keyword (or keyword sequence such as "ORDER BY") outside quotes
// and parentheses, at a word boundary, searching from `from`; -1 when absent.
int findTopLevel(const QString &sql, const QString &keywords, int from = 0);

struct SelectParts {
    bool simple = false; // one table, plain columns, no DISTINCT/GROUP/JOIN/UNION
    QString columns;
    QString table;
    QString where;
    QString orderBy;
};
SelectParts splitSelect(const QString &sql);

// Unquotes a [name], "name" or `name`.
QString unquoteName(const QString &name);

// The cross-file forms: `<table> IN '<file>'` qualified with an attached schema,
// and `SELECT <cols> INTO <new> FROM ...` turned into CREATE TABLE ... AS SELECT.
struct CrossFile {
    QString sql;
    QStringList files;      // the files named, in order of appearance
    QString createdTable;   // table made by SELECT ... INTO, empty otherwise
    QString sourceTable;    // its source table
    QString sourceSchema;   // "main" or the ext schema of the source
};
// `schemaFor` names the attached schema of a file (by default ext0, ext1, ...).
CrossFile translateCrossFile(const QString &sql, const std::function<QString(const QString &file)> &schemaFor = {});

} // namespace sqltext
} // namespace caselore
