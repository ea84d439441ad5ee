/*
 * Holds the table of reports and turns the texts of the report setup into checked criteria.
 * criteriaFromInput() reads the dates through patternDate() and the list entries through chosen(),
 * and returns either the criteria or the message for the first problem it meets. An empty text or
 * an unset optional means no condition, and describeCriteria() relies on the same convention when
 * it words the selection for the report's heading.
 */
#include "report_criteria.h"

#include "data/schema.h"
#include "data/values.h"

namespace caselore {

const std::vector<ReportDefinition> &reportDefinitions()
{
    // The names are those the schema gives the `Reports` table, in the kinds' order.
    const QStringList &n = builtInReportNames();
    // Built once, on the first call, so references and pointers into it stay valid for the rest of
    // the run. Names are matched to kinds by position alone: a change in the order of
    // builtInReportNames() must be made here too.
    static const std::vector<ReportDefinition> definitions = {
        {ReportKind::OpenIncidentLog, n.at(0), false, true, false, false, true},
        {ReportKind::IncidentLog, n.at(1), true, false, false, false, true},
        {ReportKind::TimeByEmployee, n.at(2), true, false, false, true, false},
        {ReportKind::TimeByClient, n.at(3), true, false, false, true, false},
        {ReportKind::IncidentsByType, n.at(4), true, false, false, true, false},
        {ReportKind::IncidentsByClient, n.at(5), true, false, false, true, false},
        {ReportKind::CallBacksDue, n.at(6), false, true, true, false, true},
    };
    return definitions;
}

const ReportDefinition &reportDefinition(ReportKind kind)
{
    for (const ReportDefinition &d : reportDefinitions())
        if (d.kind == kind)
            return d;
    // A kind without a row in the table gets the first definition, so the caller always has a
    // valid reference.
    return reportDefinitions().front();
}

// Returns null when no report has the name, so callers must test the result.
const ReportDefinition *reportNamed(const QString &name)
{
    for (const ReportDefinition &d : reportDefinitions())
        if (d.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// Has three outcomes: no digit gives no date with *valid true, a real date gives that date with
// *valid true, and the rest gives an invalid date with *valid false. The optional holds a value in
// that last case too, so look at *valid first. The pointer must not be null.
std::optional<QDate> patternDate(const QString &text, bool *valid)
{
    *valid = true;
    if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('/'));
    int numbers[3] = {};
    bool ok = parts.size() == 3;
    for (int i = 0; ok && i < 3; ++i) {
        const QString part = parts[i].trimmed();
        numbers[i] = part.toInt(&ok);
        // toInt() accepts a sign, so "+3" would pass without the digit test. The first bad part
        // clears ok and ends the loop.
        ok = ok && !part.isEmpty() && std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isDigit(); });
    }
    // The year is typed whole: a two-digit year would be a guess at the century.
    const QDate date = ok && parts[2].trimmed().size() == 4 ? QDate(numbers[2], numbers[0], numbers[1]) : QDate();
    *valid = date.isValid();
    return date;
}

namespace {

// Turns "ALL", in whatever letter case, into the empty text that stands for no condition. Blanks
// are ignored only for the comparison; another entry comes back unchanged.
QString chosen(const QString &entry)
{
    return entry.trimmed().compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0 ? QString() : entry;
}

} // namespace

std::variant<ReportCriteria, QString> criteriaFromInput(const CriteriaInput &input)
{
    ReportCriteria c;
    bool valid = true;
    c.from = patternDate(input.from, &valid);
    if (!valid)
        return QStringLiteral("THE FROM DATE IS NOT A VALID DATE\rPLEASE TYPE IT AS MONTH/DAY/YEAR");
    c.to = patternDate(input.to, &valid);
    if (!valid)
        return QStringLiteral("THE TO DATE IS NOT A VALID DATE\rPLEASE TYPE IT AS MONTH/DAY/YEAR");
    // Equal dates pass and select that single day, as both ends are included.
    if (c.from && c.to && *c.from > *c.to)
        return QStringLiteral("THE FROM DATE IS AFTER THE TO DATE");
    c.employee = chosen(input.employee);
    c.client = chosen(input.client);
    // A location means something only within its client, so it is dropped when all clients are
    // chosen.
    c.location = c.client.isEmpty() ? QString() : chosen(input.location);
    c.problemType = chosen(input.problemType);
    // The level box is read only when "Open" is chosen, so whatever is left in it otherwise can't
    // cause an error. Level 0 is stored as a value, which differs from leaving openFromLevel
    // unset.
    if (input.open) {
        const QString level = input.level.trimmed();
        if (level.size() != 1 || !level[0].isDigit())
            return QStringLiteral("THE LEVEL MUST BE A NUMBER FROM 0 TO 9");
        c.openFromLevel = level.toInt();
    }
    c.timeFrom = input.timeFrom.trimmed();
    c.timeTo = input.timeTo.trimmed();
    // A start later than the end is accepted, since "22:00" to "06:00" runs over midnight. Only
    // equal hours are refused; two empty ones mean the whole day.
    if (!c.timeFrom.isEmpty() && c.timeFrom == c.timeTo)
        return QStringLiteral("THE TIME FROM AND TIME TO ARE THE SAME\rNO INCIDENT CAN FALL BETWEEN THEM");
    return c;
}

// The date line is always present, so the list is never empty; the other lines appear only for
// conditions that are set.
QStringList describeCriteria(const ReportCriteria &c)
{
    QStringList lines;
    if (c.from && c.to)
        lines << QStringLiteral("Logged from %1 to %2").arg(shortDateText(*c.from), shortDateText(*c.to));
    else if (c.from)
        lines << QStringLiteral("Logged on or after %1").arg(shortDateText(*c.from));
    else if (c.to)
        lines << QStringLiteral("Logged on or before %1").arg(shortDateText(*c.to));
    else
        lines << QStringLiteral("All dates");
    // With one hour given, the open end is written as the day's limit: only "08:00" as the start
    // reads "from 08:00 to 24:00".
    if (!c.timeFrom.isEmpty() || !c.timeTo.isEmpty())
        lines << QStringLiteral("Time of day from %1 to %2")
                     .arg(c.timeFrom.isEmpty() ? QStringLiteral("00:00") : c.timeFrom,
                          c.timeTo.isEmpty() ? QStringLiteral("24:00") : c.timeTo);
    QStringList who;
    if (!c.employee.isEmpty())
        who << QStringLiteral("Employee: %1").arg(c.employee);
    if (!c.client.isEmpty())
        who << QStringLiteral("Client: %1").arg(c.client);
    if (!c.location.isEmpty())
        who << QStringLiteral("Location: %1").arg(c.location);
    if (!c.problemType.isEmpty())
        who << QStringLiteral("Problem type: %1").arg(c.problemType);
    if (c.openFromLevel)
        who << (*c.openFromLevel == 0 ? QStringLiteral("Open incidents")
                                      : QStringLiteral("Open incidents of level %1 or higher").arg(*c.openFromLevel));
    // The remaining conditions share one line, such as "Client: X; Open incidents of level 2 or
    // higher".
    if (!who.isEmpty())
        lines << who.join(QStringLiteral("; "));
    return lines;
}

} // namespace caselore
