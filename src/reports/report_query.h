#pragma once

#include "reports/report_criteria.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace caselore {

class Database;

// One incident as the reports read it from `log` or the archive's `oldlog`.
struct IncidentRow {
    bool archived = false; // from oldlog
    QString clientId;
    QString clientName;    // the client's name, or its id when the client is gone
    QString location;
    int number = 0;
    QString type;
    QString problem;       // read only for the reports that show it
    QString solution;
    int level = 0;
    bool callBack = false;
    int calls = 0;
    QString employee;
    QDate date;
    QString time;
    QString completedBy;
    QDate completed;
    int minutes = 0;       // Tot_Time: the whole number at its start
};

// Told how many incidents have been read of how many; answers false to cancel.
using ReportProgress = std::function<bool(qint64 done, qint64 total)>;

struct ReportRows {
    std::vector<IncidentRow> incidents; // oldest first
    bool archiveRead = false;           // the archive's incidents are among them
};

// Reads the incidents a report's criteria select, from the database and, for the
// reports that look back, the archive. Uses only the engine layer.
class ReportQuery {
public:
    // `archive` may be null: no archive exists (yet).
    ReportQuery(Database &db, Database *archive);

    // The selected incidents, oldest first (date, time, client, location, number);
    // nothing when `progress` cancelled. Throws EngineError.
    std::optional<ReportRows> run(const ReportDefinition &report, const ReportCriteria &criteria,
                                  const ReportProgress &progress = {});

    // The condition (without WHERE) and its values that select the criteria's
    // incidents of one table; `clientId` is the chosen client's id, if any.
    static std::pair<QString, QVariantList> condition(const ReportDefinition &report, const ReportCriteria &criteria,
                                                      const std::optional<QString> &clientId);

    // The locations of the client with this name, in their order (client, location).
    // Throws EngineError.
    QStringList clientLocations(const QString &clientName);

    // The phone number and contact of each location, keyed by client id and location.
    QHash<QString, std::pair<QString, QString>> locationContacts();
    static QString locationKey(const QString &clientId, const QString &location);

    // What a report reads: its condition on each table, whether the texts are read,
    // the archive when it is read, and the clients' names in each. Throws EngineError.
    struct Selection {
        QString where;
        QVariantList params;
        bool withTexts = false;
        Database *archive = nullptr;
        QHash<QString, QString> names, archivedNames;
    };
    Selection select(const ReportDefinition &report, const ReportCriteria &criteria);
    // How many incidents a selection holds, in both tables.
    qint64 count(const Selection &selection);
    // Appends the incidents of the selection and the further condition `more` (its
    // values `moreParams`), the log's before the archive's, in the order read.
    // False when `progress` cancelled.
    bool read(const Selection &selection, const QString &more, const QVariantList &moreParams,
              std::vector<IncidentRow> &out, const ReportProgress &progress = {}, qint64 total = 0);
    // The report's own order, oldest first (as run() gives them).
    static void sort(std::vector<IncidentRow> &incidents);

    Database &database() { return m_db; }

private:
    QHash<QString, QString> clientNames(Database &db, const QString &table);
    bool readTable(Database &db, const QString &table, bool archived, const QString &condition,
                   const QVariantList &params, bool withTexts, const QHash<QString, QString> &names,
                   std::vector<IncidentRow> &out, qint64 &done, qint64 total, const ReportProgress &progress);

    Database &m_db;
    Database *m_archive;
};

// Reads the incidents of a report listed in their own order (the open incident log, the
// incident log) a few days at a time, oldest first, so that its first pages can be
// shown while the rest is read. Each part is a run of whole days: an incident's place
// is settled once its day is read. Together the parts are what ReportQuery::run gives.
class IncidentStream {
public:
    // `archive` may be null; it is kept open while reading. Throws EngineError.
    IncidentStream(Database &db, std::unique_ptr<Database> archive, const ReportDefinition &report,
                   const ReportCriteria &criteria);
    ~IncidentStream();
    IncidentStream(const IncidentStream &) = delete;
    IncidentStream &operator=(const IncidentStream &) = delete;

    // Whether a report's incidents can be read so (the others are grouped or counted).
    static bool streams(const ReportDefinition &report);

    qint64 total() const { return m_total; } // counted when reading began
    bool archiveRead() const { return m_selection.archive != nullptr; }
    bool atEnd() const { return m_atEnd; }

    struct Part {
        std::vector<IncidentRow> incidents; // the next ones in the report's order
        // The incidents given before do not stand: these are the whole report from its
        // start. So when an incident's date cannot be read (it comes first) and that was
        // seen only among the later days.
        bool fromStart = false;
    };
    // Reads about `count` more incidents (whole days, so perhaps more). Throws EngineError.
    Part next(int count);

private:
    std::optional<QString> dayAfterNext(int count);

    std::unique_ptr<Database> m_archiveKept;
    ReportQuery m_query;
    ReportDefinition m_report;
    ReportCriteria m_criteria;
    ReportQuery::Selection m_selection;
    qint64 m_total = 0;
    bool m_oddRead = false;
    std::optional<QString> m_from; // the first day not read yet (ISO); none: the start
    bool m_atEnd = false;
};

} // namespace caselore
