#pragma once

#include "reports/report_criteria.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <functional>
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

private:
    QHash<QString, QString> clientNames(Database &db, const QString &table);
    bool readTable(Database &db, const QString &table, bool archived, const QString &condition,
                   const QVariantList &params, bool withTexts, const QHash<QString, QString> &names,
                   std::vector<IncidentRow> &out, qint64 &done, qint64 total, const ReportProgress &progress);

    Database &m_db;
    Database *m_archive;
};

} // namespace caselore
