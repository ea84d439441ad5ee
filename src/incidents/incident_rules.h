#pragma once

#include "data/crash_point.h"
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
// The text without its leading blanks (trailing ones stay).
QString withoutLeadingBlanks(QString text);
// One line of the open-incidents list: number right-aligned in 4 (with the blank of
// a positive number), type right-aligned in 20, then the number of calls.
QString openIncidentLine(long long number, const QString &type, const QString &calls);
// The same line followed by the incident's date and the start of its problem text (on
// one line, at most ProblemStartLength characters), so that the right one can be chosen.
QString openIncidentLine(long long number, const QString &type, const QString &calls, const QDate &date,
                         const QString &problem);
inline constexpr int ProblemStartLength = 40;

// One line of the open-incidents list and the key of its record.
struct OpenIncidentEntry {
    qint64 key = 0;
    QString line;
};

// One piece of equipment at a location, as the log window offers it.
struct LocationItem {
    qint64 itemId = 0;
    QString label; // see itemLabel
};
// How an item is named in the log window: kind, make and model, then the serial number
// in brackets; the parts it has.
QString itemLabel(const QString &kind, const QString &make, const QString &model, const QString &serial);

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
    qint64 itemId = 0; // the location's item the incident is about; 0 for none
};

struct AcceptResult {
    // ItemMissing: the item named is no longer at the location (another workstation
    // deleted or moved it); nothing is written.
    enum class Outcome { Saved, LocationMissing, ItemMissing, Failed };
    Outcome outcome = Outcome::Failed;
    long long incidentNumber = 0;
    std::optional<EngineError> error; // set when Failed
    QStringList skippedFields;        // values too long for their field (3163), not written
};

// The details a location keeps. Which of them a client uses follows its information
// format: 0 address (all but the notes), 1 notes (contact and notes), 2 none.
struct LocationDetails {
    QString contact;
    QString address;
    QString city;
    QString state;
    QString zip;
    QString phone;
    QString notes;
    bool operator==(const LocationDetails &) const = default;
};

// One stored location as it was read: saving it writes only over what was read.
class LocationRecord {
public:
    const LocationDetails &details() const { return m_details; }
    QString clientId() const { return m_clientId; }
    QString name() const { return m_name; }

private:
    friend class IncidentRules;
    std::unique_ptr<Table> m_table; // on the record
    LocationDetails m_details;
    QString m_clientId;
    QString m_name;
};

struct LocationSaveResult {
    // Changed: another workstation changed the details meanwhile; Deleted: it deleted
    // the location; Exists: a location being added was added meanwhile. Nothing is
    // written then, and `record` holds the location as it is stored now (none when
    // deleted).
    enum class Outcome { Saved, Changed, Deleted, Exists, Failed };
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<LocationRecord> record; // the stored location after Saved, Changed, Exists
    std::optional<EngineError> error;       // set unless Saved
};

// One previous incident of a location, as the preview and the listing show it.
struct PreviousLog {
    qint64 key = 0;
    long long number = 0;
    QString problem;
    QString solution;
    QString type;
    QString level;
    QString author;
    QDate date;
    QString time;
    qint64 itemId = 0; // the item the incident names; 0 for none
};

struct ContinueResult {
    enum class Outcome { Saved, Changed, Deleted, ItemMissing, Failed };
    Outcome outcome = Outcome::Failed;
    std::optional<EngineError> error; // set unless Saved
};

// A statement in the program's SQL with its values.
struct SqlStatement {
    QString sql;
    QVariantList params;
};

// The statement that gives a location its next incident number and returns it (the
// location as the Category index finds it): what accepting a new incident runs first,
// inside its write transaction. Throws EngineError.
SqlStatement nextIncidentNumber(Database &db, const QString &clientId, const QString &category);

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
    // Failed nothing is written. Never throws. Crash points: "counted", "logged",
    // "solution-added" (before the commit).
    AcceptResult acceptNew(RecordSet &logSet, const NewIncident &incident, const QDateTime &now,
                           const CrashPoint &crashPoint = {});

    // Updates the current record of `logSet` (a continued incident): the texts, one
    // more call, the time spent, the item it names when `itemId` is given (0 for none),
    // and when `close` is set the completion. An edit another workstation made or a
    // delete meanwhile is reported (Changed, Deleted), never overwritten; an item no
    // longer at the location is ItemMissing, and nothing is written. Never throws.
    ContinueResult continueIncident(RecordSet &logSet, const QString &problem, const QString &solution, bool close,
                                    const QString &author, const QString &entryStart, const QDateTime &now,
                                    std::optional<qint64> itemId = std::nullopt);

    // The equipment of a location, in kind, make and model order. Throws EngineError.
    std::vector<LocationItem> locationItems(const QString &clientId, const QString &category);
    // The label of an item; nothing when it is no longer in the inventory. Throws EngineError.
    std::optional<QString> itemLabelOf(qint64 itemId);

    // The location of a client (the id with leading blanks removed); null when there
    // is none. Throws EngineError.
    std::unique_ptr<LocationRecord> readLocation(const QString &clientId, const QString &name);
    // Writes the edited details of the format over the record as it was read. An
    // edit another workstation made to the details meanwhile is reported (Changed),
    // a change of the incident counter alone is not. Never throws.
    LocationSaveResult saveLocation(LocationRecord &record, int infoFormat, const LocationDetails &edited);
    // Stores a new location (its name cut to 30 characters) with incident number 0
    // and the details of the format, in one write transaction that first looks
    // whether another workstation added it meanwhile (Exists). Never throws.
    LocationSaveResult addLocation(const QString &clientId, const QString &name, int infoFormat,
                                   const LocationDetails &details);

    // The previous incidents of a location, in the order the engine returns them,
    // as the record set LogSet takes and as one list read in one statement.
    // Throw EngineError.
    std::unique_ptr<RecordSet> previousLogs(const QString &clientId, const QString &category);
    std::vector<PreviousLog> previousLogList(const QString &clientId, const QString &category);
    // The current record of a set of incidents. Throws 3021 without one.
    static PreviousLog previousLog(const Cursor &logs);
    // Moves one record back (direction 0) or forward (1) and reads it; nothing when
    // the move leaves no current record (before the first, after the last), from
    // where the opposite move returns to the end record. Never throws.
    static std::optional<PreviousLog> stepPreviousLog(Cursor &logs, int direction);

    // The keywords of table `Problem Types`, in the table's order. Throws EngineError.
    QStringList problemTypes();
    // Stores a new problem type cut to 20 characters; returns what was stored.
    // Throws EngineError.
    QString addProblemType(const QString &answer);

private:
    // Whether the item is at the location (read inside the caller's transaction).
    bool itemAt(qint64 itemId, const QString &clientId, const QString &category);

    Database &m_db;
};

} // namespace caselore
