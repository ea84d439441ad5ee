#pragma once

#include "schema.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace caselore {

// Dates are kept in the file as ISO text and shown and entered as month/day/year.
QString shortDateText(const QDate &date);           // "12/25/2026"
QString shortDateTimeText(const QDateTime &value);  // "12/25/2026 2:05:00 PM"
// Parses month/day/year (with an optional time) or ISO text; invalid when neither.
QDateTime parseDateText(const QString &text);
// The date part of a date text as ISO "YYYY-MM-DD"; empty when not a date.
QString dateValueIso(const QString &text);

// How a value goes into a statement as a parameter, on either engine.
enum class BindKind { Null, Bool, Integer, Real, Bytes, Date, Text };
BindKind bindKind(const QVariant &value);

// Conversion between stored values and the values the program handles.
// toStorage throws 3163 for an oversized text and 3421 for a value of the wrong kind.
QVariant toStorage(const FieldDef &field, const QVariant &value);
QVariant fromStorage(FieldKind kind, const QVariant &stored);

} // namespace caselore
