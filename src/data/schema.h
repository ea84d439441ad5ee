#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace caselore {

class Database;

enum class FieldKind { Text, Memo, Integer, Long, Number, YesNo, Date, Time, Counter };

struct FieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0; // maximum characters for Text, digits for numbers; 0 = unlimited
};

struct IndexDef {
    QString name;
    QStringList columns;
    bool unique = false;
};

struct TableDef {
    QString name;
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
};

// Every table, field and index of the shared database.
const std::vector<TableDef> &schemaTables();
const TableDef *findTableDef(const QString &name);

// Name of the SQLite index that realises a named index of a table
// (index names are per table here but global in SQLite).
QString sqliteIndexName(const QString &table, const QString &index);

// The schema version this build writes.
inline constexpr int SchemaVersion = 2;

// Brings a database up to the current schema in one transaction: tables, indexes,
// catalogue, stored queries, the search index and the one-record settings tables.
// Throws EngineError.
void applySchema(Database &db);

// Records a table's fields and indexes in the catalogue the cursors read, for tables
// created outside applySchema (the archive copies).
void recordTableInCatalogue(Database &db, const TableDef &def);
// The catalogue tables themselves (fields, indexes, stored queries, version).
void createCatalogue(Database &db);

QString sqlTypeFor(FieldKind kind);
QString kindName(FieldKind kind);
FieldKind kindFromName(const QString &name);

} // namespace caselore
