#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace caselore {

// The reports the program makes, each known by the name a `Reports` record gives it.
enum class ReportKind {
    OpenIncidentLog,   // open incidents, oldest first, with the days each has been open
    IncidentLog,       // one line per incident with its problem and solution
    TimeByEmployee,    // minutes spent per employee who logged the incidents
    TimeByClient,      // minutes spent per client
    IncidentsByType,   // incidents per problem type, with a bar chart
    IncidentsByClient, // incidents per client, with a bar chart
    CallBacksDue,      // open incidents waiting for a call back, by employee
};

struct ReportDefinition {
    ReportKind kind;
    QString name;        // as the `Reports` table names it
    bool readsArchive;   // the archive's `oldlog` is read as well as `log`
    bool openOnly;       // only incidents whose level is not 0
    bool callBacksOnly;  // only incidents with the call-back flag
    bool hasChart;
    bool landscape;
};

// Every report, in the order a new installation lists them.
const std::vector<ReportDefinition> &reportDefinitions();
const ReportDefinition &reportDefinition(ReportKind kind);
// The report a `Reports` name stands for (letter case and outer blanks aside).
const ReportDefinition *reportNamed(const QString &name);

// What the report setup asks for. Empty texts stand for "ALL" (no condition).
struct ReportCriteria {
    std::optional<QDate> from; // both end days are included
    std::optional<QDate> to;
    QString employee;          // the employee who logged the incident (Auth_Name)
    QString client;            // client name as the lists show it
    QString location;          // a location of that client (Category)
    QString problemType;
    std::optional<int> openFromLevel; // "Open": open incidents of this level or higher
    QString timeFrom;          // "hh:mm": logged at or after
    QString timeTo;            // "hh:mm": logged before; earlier than timeFrom runs over midnight
};

// The texts of the report setup's controls, as the user left them.
struct CriteriaInput {
    QString from, to;          // date pattern boxes "  /  /    "
    QString employee, client, location, problemType; // the selected entries ("ALL" or a name)
    bool open = false;         // "Open" chosen
    QString level;             // the level box
    QString timeFrom, timeTo;  // the chosen hours, empty when none
};

// The criteria, or the message that tells the user what to put right.
std::variant<ReportCriteria, QString> criteriaFromInput(const CriteriaInput &input);

// A date typed into the date pattern: nothing when no digit was typed, an invalid
// date when the text is no whole month/day/year.
std::optional<QDate> patternDate(const QString &text, bool *valid);

// The lines under a report's title that say what was selected.
QStringList describeCriteria(const ReportCriteria &criteria);

} // namespace caselore
