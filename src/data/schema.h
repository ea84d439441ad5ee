#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace caselore {

class Database;

enum class FieldKind { Text, Memo, Integer, Long, Number, YesNo, Date, Time, Counter };

struct FieldDef {
    FieldDef() = default;
    FieldDef(QString fieldName, FieldKind fieldKind = FieldKind::Text, int fieldSize = 0, QVariant fieldDefault = {})
        : name(std::move(fieldName)), kind(fieldKind), size(fieldSize), defaultValue(std::move(fieldDefault))
    {
    }
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0; // maximum characters for Text, digits for numbers; 0 = unlimited
    QVariant defaultValue; // what a new record holds when the field is not written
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
// The most characters a value of `field` of `table` may have: a text's size, a small
// number's digits; 0 when the field has no such limit.
int fieldCharacterLimit(const QString &table, const QString &field);

// Name of the SQLite index that realises a named index of a table
// (index names are per table here but global in SQLite).
QString sqliteIndexName(const QString &table, const QString &index);

// The schema version this build writes.
inline constexpr int SchemaVersion = 9;

// How many entries a pair of characters may be in and still have them listed in the file
// engine's index of two-letter terms, unless caselore_meta says otherwise ('pair_cap').
inline constexpr int DefaultPairCap = 1000;

// Makes the file engine's index of two-letter terms again from the problem texts:
// counts every pair, lists the entries of those the cap leaves uncommon. For a repair,
// and for the upgrade that makes the index. Throws EngineError.
void rebuildPairIndex(Database &db);

// The reports this program makes, by the names the `Reports` table lists them under, in
// the order a site sees them. Upgrading a database from before a report existed adds the
// names its `Reports` table lacks and keeps the site's own.
const QStringList &builtInReportNames();

// Brings a database up to the current schema in one transaction: a new file gets
// tables, indexes, catalogue, stored queries, the search index and the one-record
// settings tables; an older one is migrated step by step. Throws EngineError.
void applySchema(Database &db);

// Gives the archive tables (oldlog, oldcategory, oldclients, oldsolutions, oldtree) of an
// archive file the case rules, indexes, defaults and limits of the live tables they
// copy, keeping their rows. Their indexes do not refuse duplicates: the archive keeps
// every version of a record it was given. Throws EngineError.
void applyArchiveRules(Database &archive);
// Makes the archive tables in an empty archive, as applyArchiveRules leaves them,
// with the catalogue and version, in one transaction (the server engine's archive,
// which no SELECT ... INTO copies). Throws EngineError.
void createArchiveTables(Database &archive);
// Makes the archive tables an archive of an earlier build lacks (oldtree, the logic-tree
// nodes of a deleted employee; oldinventory, deleted equipment), empty and with the live
// table's rules, and adds the fields its tables lack (oldlog.ItemID); true when anything
// was made. Throws EngineError.
bool addMissingArchiveTables(Database &archive);
// The schema version a file holds (0 for none).
int schemaVersionOf(Database &db);
// Brings an older database up to this build's schema in one transaction; false when it
// was current already. A database that holds no schema version (an empty file, another
// program's database) is not made into a new one: 3343; one of a newer version than
// this build knows is left alone: 3041. Throws EngineError (the transaction then leaves
// the file as it was).
bool upgradeSchema(Database &db);
// Throws 3343 or 3041 as upgradeSchema does, unless `db` is a database of this program
// that this build can work with.
void requireOwnDatabase(Database &db);
// Gives an archive made by an older build the live tables' rules, once.
bool upgradeArchive(Database &archive);

// Records a table's fields and indexes in the catalogue the cursors read, for tables
// created outside applySchema (the archive copies).
void recordTableInCatalogue(Database &db, const TableDef &def);
// The catalogue tables themselves (fields, indexes, stored queries, version).
void createCatalogue(Database &db);

QString sqlTypeFor(FieldKind kind);
QString kindName(FieldKind kind);
FieldKind kindFromName(const QString &name);

} // namespace caselore
