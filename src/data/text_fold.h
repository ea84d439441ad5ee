#pragma once

#include "engine.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

namespace caselore {

// Case-insensitive text as the program compares it: ASCII and every letter of the
// Windows-1252 code page fold to lower case, the same way in C++ and in SQL. The SQL
// forms use only SQLite's built-in functions, so indexes built on them stay readable
// and checkable by any SQLite tool.

// The folded form of a text: equal for texts that differ only in letter case.
QString foldKey(const QString &text);
// The reading-order key of a text: its folded form with accented letters spelled as
// their base letters (é -> e, ß -> ss, æ -> ae); ties are broken by foldKey.
QString sortKey(const QString &text);
// Upper case of the same letters (what ucase() gives): equal exactly when foldKey is.
QString upperKey(const QString &text);

// The same keys on a null-or-text value; null stays null.
QVariant foldKey(const QVariant &value);
QVariant sortKey(const QVariant &value);

// SQL expression texts giving foldKey() and sortKey() of an SQL expression (a column,
// or "?") whose value has at most `width` characters; a field's width is the one its
// CHECK constraint holds. An index and a query must use exactly the same text for the
// planner to use the index: build both with these functions, for the engine the
// statement runs on (on the server they call its caselore_fold and caselore_sort).
QString sqlFolded(Engine engine, const QString &expression, int width);
QString sqlSortKey(Engine engine, const QString &expression, int width);
// The index terms a text column stands for in a named index: its sort key, then its fold.
QStringList foldedIndexTerms(Engine engine, const QString &expression, int width);

// A case-insensitive `=` on a text field of a table, in the form the field's indexes
// serve: "(<sort key> = ? AND <fold> = ?)", to be bound with foldedEqualsParams(text).
// Throws 3265 when the table has no such text field.
QString sqlFoldedEquals(Engine engine, const QString &table, const QString &field);
QVariantList foldedEqualsParams(const QString &text);

// The widest text a fold expression covers when a field declares no width.
inline constexpr int UnsizedKeyWidth = 255;

} // namespace caselore
