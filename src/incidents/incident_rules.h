#pragma once

#include "data/cursor.h"
#include "data/database.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace caselore {

// Minutes an entry counts, from the minute of its start ("hh:mm") and of the moment
// it is accepted; hours are not looked at, and the same minute counts 1.
int minutesSpent(const QString &entryStart, const QTime &now);
// The first five characters of a time of day, "hh:mm" on the 24-hour clock.
QString clockText(const QTime &time);
// The whole number a text begins with, blanks around the text ignored; 0 when the
// text does not begin with a number ("5x" gives 5).
long long leadingNumber(const QString &text);
// The incident level typed into the dialog: 0-9, or nothing when it is refused
// (empty, below 0 or above 9).
std::optional<int> incidentLevel(const QString &text);
// One line of the open-incidents list: number right-aligned in 4 (with the blank of
// a positive number), type right-aligned in 20, then the number of calls.
QString openIncidentLine(long long number, const QString &type, const QString &calls);

// One line of the open-incidents list and the key of its record.
struct OpenIncidentEntry {
    qint64 key = 0;
    QString line;
};

// A new incident as the type dialog completes it.
struct NewIncident {
    QString clientId;
    QString category;
    QString type;
    QString problem;
    QString solution;
    QString author;     // the user's display name
    QString entryStart; // "hh:mm" when the entry began
    int level = 0;
    bool callBack = false;
    bool addToKnowledgeBase = false;
};

struct AcceptResult {
    enum class Outcome { Saved, LocationMissing, Failed };
    Outcome outcome = Outcome::Failed;
    long long incidentNumber = 0;
    std::optional<EngineError> error; // set when Failed
    QStringList skippedFields;        // values too long for their field (3163), not written
};

struct ContinueResult {
    enum class Outcome { Saved, Changed, Deleted, Failed };
    Outcome outcome = Outcome::Failed;
    std::optional<EngineError> error; // set unless Saved
};

// The record rules of incident logging: numbering per location, the new incident,
// the continued incident, the open-incidents questions and the problem types.
// Uses only the engine layer, so a test (or a second process) can drive it alone.
class IncidentRules {
public:
    explicit IncidentRules(Database &db);

    // The client_id of a client name; nothing when no client has that name.
    // Throws EngineError.
    std::optional<QString> clientId(const QString &clientName);

    // The record sets LogSet takes: every incident, or the open incidents (level not
    // "0") of one location in the order the engine returns them. Throw EngineError.
    std::unique_ptr<RecordSet> allIncidents();
    std::unique_ptr<RecordSet> openIncidents(const QString &clientId, const QString &category);
    // The list lines of those open incidents, in the same order, read in one statement
    // (a long list is not read record by record). Throws EngineError.
    std::vector<OpenIncidentEntry> openIncidentLines(const QString &clientId, const QString &category);

    // Gives the location its next incident number and appends the incident to
    // `logSet` (and the problem and solution to the knowledge base when asked), all
    // in one write transaction: the counter is read, increased and written inside it,
    // so two workstations never hand out the same number. On LocationMissing or
    // Failed nothing is written. Never throws.
    AcceptResult acceptNew(RecordSet &logSet, const NewIncident &incident, const QDateTime &now);

    // Updates the current record of `logSet` (a continued incident): the texts, one
    // more call, the time spent, and when `close` is set the completion. An edit
    // another workstation made or a delete meanwhile is reported (Changed, Deleted),
    // never overwritten. Never throws.
    ContinueResult continueIncident(RecordSet &logSet, const QString &problem, const QString &solution, bool close,
                                    const QString &author, const QString &entryStart, const QDateTime &now);

    // The keywords of table `Problem Types`, in the table's order. Throws EngineError.
    QStringList problemTypes();
    // Stores a new problem type cut to 20 characters; returns what was stored.
    // Throws EngineError.
    QString addProblemType(const QString &answer);

private:
    Database &m_db;
};

} // namespace caselore
