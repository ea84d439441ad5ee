/*
 * Turns values between the forms the program handles and the form a database field keeps, and
 * reads and prints date text. toStorage and fromStorage both choose their conversion by field
 * kind, and on the way in dates and times go to the two helpers in the unnamed namespace, which
 * fall back on parseDateText for values that arrive as text. The parsing functions answer bad
 * input with an invalid or empty result, while toStorage and its helpers throw EngineError. The
 * lengths and formats written by the helpers are what fromStorage relies on, so the two sides have
 * to change together.
 */
#include "values.h"

#include "engine_error.h"

#include <QRegularExpression>

#include <cstdlib>

namespace caselore {

QString shortDateText(const QDate &date)
{
    return date.isValid() ? date.toString(QStringLiteral("M/d/yyyy")) : QString();
}

QString shortDateTimeText(const QDateTime &value)
{
    return value.isValid() ? value.toString(QStringLiteral("M/d/yyyy h:mm:ss AP")) : QString();
}

// Both patterns are anchored, so trailing text makes the whole entry invalid. They cannot both
// match: ISO needs four digits first, month/day/year allows two at most.
QDateTime parseDateText(const QString &raw)
{
    const QString text = raw.trimmed();
    static const QRegularExpression iso(
        QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
    static const QRegularExpression mdy(QStringLiteral(
        R"(^(\d{1,2})[/-](\d{1,2})[/-](\d{2}|\d{4})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?(?:\s*([AaPp])[Mm])?)?$)"));
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    if (auto match = iso.match(text); match.hasMatch()) {
        y = match.captured(1).toInt();
        m = match.captured(2).toInt();
        d = match.captured(3).toInt();
        // An optional group that did not take part captures an empty string, whose toInt() is 0,
        // so a date alone comes out at midnight.
        hh = match.captured(4).toInt();
        mm = match.captured(5).toInt();
        ss = match.captured(6).toInt();
    } else if (auto match2 = mdy.match(text); match2.hasMatch()) {
        m = match2.captured(1).toInt();
        d = match2.captured(2).toInt();
        y = match2.captured(3).toInt();
        // Two-digit years turn at 30: "29" becomes 2029 and "30" becomes 1930. The test is on the
        // length of the text, so a year typed with four digits is left as it is.
        if (match2.captured(3).size() == 2)
            y += y < 30 ? 2000 : 1900;
        hh = match2.captured(4).toInt();
        mm = match2.captured(5).toInt();
        ss = match2.captured(6).toInt();
        const QString ap = match2.captured(7).toUpper();
        if (!ap.isEmpty()) {
            // With AM or PM the hour must be on the twelve-hour clock, so "13:00 PM" is refused.
            // After that 2 PM becomes 14, 12 PM stays 12 and 12 AM becomes 0.
            if (hh < 1 || hh > 12)
                return {};
            if (ap == QLatin1String("P") && hh != 12)
                hh += 12;
            if (ap == QLatin1String("A") && hh == 12)
                hh = 0;
        }
    } else {
        return {};
    }
    // The patterns check only how many digits there are; 2/30 or 25:00 gets this far and is turned
    // down by QDate or QTime.
    const QDate date(y, m, d);
    const QTime time(hh, mm, ss);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

// Types without a case of their own, QDateTime and QTime among them, are bound as text.
BindKind bindKind(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return BindKind::Null;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return BindKind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        return BindKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return BindKind::Real;
    case QMetaType::QByteArray:
        return BindKind::Bytes;
    case QMetaType::QDate:
        return BindKind::Date;
    default:
        return BindKind::Text;
    }
}

QString dateValueIso(const QString &text)
{
    const QDateTime value = parseDateText(text);
    return value.isValid() ? value.date().toString(Qt::ISODate) : QString();
}

namespace {

// Midnight is written as the date alone, ten characters, and fromStorage uses that length to tell
// the two forms apart. A QDateTime of 12/25/2026 0:00 is therefore stored as "2026-12-25" and read
// back as a QDate.
QString isoOf(const QDateTime &value)
{
    if (value.time() == QTime(0, 0))
        return value.date().toString(Qt::ISODate);
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QVariant dateToStorage(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return isoOf(value.toDateTime());
    default: {
        const QDateTime parsed = parseDateText(value.toString());
        if (!parsed.isValid())
            throw EngineError(3421, QStringLiteral("not a date: %1").arg(value.toString()));
        return isoOf(parsed);
    }
    }
}

QVariant timeToStorage(const QVariant &value)
{
    QTime time;
    if (value.typeId() == QMetaType::QTime)
        time = value.toTime();
    else if (value.typeId() == QMetaType::QDateTime)
        time = value.toDateTime().time();
    else {
        const QString t = value.toString().trimmed();
        time = QTime::fromString(t, QStringLiteral("H:mm:ss"));
        if (!time.isValid())
            time = QTime::fromString(t, QStringLiteral("H:mm"));
        // Text such as "2:05 PM" fits neither 24-hour format, so a dummy date is put in front to
        // let parseDateText handle AM and PM. The date is dropped and "14:05:00" is stored.
        if (!time.isValid())
            time = parseDateText(QStringLiteral("1/1/2000 ") + t).time();
    }
    if (!time.isValid())
        throw EngineError(3421, QStringLiteral("not a time: %1").arg(value.toString()));
    return time.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QVariant toStorage(const FieldDef &field, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QVariant();
    // Text made of spaces alone is not empty here: a text field keeps it, and a number field
    // refuses it.
    if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QVariant(); // empty entries are stored as empty fields
    switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::Memo: {
        const QString text = value.toString();
        // A size of 0 means no limit. The length is counted in UTF-16 units, as QString::size()
        // gives it.
        if (field.size > 0 && text.size() > field.size)
            throw EngineError(err::ValueTooLarge, field.name);
        return text;
    }
    case FieldKind::Integer:
    case FieldKind::Long:
    case FieldKind::Counter: {
        // True is kept as -1 in whole-number fields but as 1 in a YesNo field.
        if (value.typeId() == QMetaType::Bool)
            return value.toBool() ? -1 : 0;
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            throw EngineError(3421, QStringLiteral("%1: not a number").arg(field.name));
        // Fractions are rounded before the range and digit checks: "2.6" is stored as 3, and
        // 32767.4 still fits an Integer field while 32767.5 overflows.
        const qlonglong whole = qRound64(number);
        if (field.kind == FieldKind::Integer && (whole < -32768 || whole > 32767))
            throw EngineError(3421, QStringLiteral("%1: overflow").arg(field.name));
        // The sign is not counted, so a field of size 3 takes -999 and refuses 1000. Sizes of 10
        // and more are not checked.
        if (field.size > 0 && field.size < 10 && QString::number(std::abs(whole)).size() > field.size)
            throw EngineError(err::ValueTooLarge, field.name); // more digits than the field has
        return whole;
    }
    case FieldKind::Number: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            throw EngineError(3421, QStringLiteral("%1: not a number").arg(field.name));
        return number;
    }
    case FieldKind::YesNo: {
        // Words are recognised first; other text must read as a whole number, so "-1" gives 1 and
        // "maybe" throws.
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString().trimmed().toLower();
            if (t == QLatin1String("true") || t == QLatin1String("yes"))
                return 1;
            if (t == QLatin1String("false") || t == QLatin1String("no"))
                return 0;
        }
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok)
            throw EngineError(3421, QStringLiteral("%1: not yes/no").arg(field.name));
        return n != 0 ? 1 : 0;
    }
    case FieldKind::Date:
        return dateToStorage(value);
    case FieldKind::Time:
        return timeToStorage(value);
    }
    return value;
}

// Kinds without a case, such as Text, Long and Number, are handed back just as they were stored.
QVariant fromStorage(FieldKind kind, const QVariant &stored)
{
    if (stored.isNull())
        return QVariant();
    switch (kind) {
    case FieldKind::YesNo:
        return stored.toLongLong() != 0;
    case FieldKind::Integer: {
        // A stored text that is no number stays as it is, so reading it as a number fails
        // instead of giving 0.
        bool ok = false;
        const int number = stored.toInt(&ok);
        return ok ? QVariant(number) : stored;
    }
    case FieldKind::Date: {
        const QString text = stored.toString();
        if (text.size() <= 10)
            return QDate::fromString(text, Qt::ISODate);
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case FieldKind::Time:
        return QTime::fromString(stored.toString(), QStringLiteral("HH:mm:ss"));
    default:
        return stored;
    }
}

} // namespace caselore
