#include "schema.h"

#include "database.h"
#include "data/postgres/access.h"
#include "data/postgres/connection.h"
#include "data/postgres/functions.h"
#include "text_fold.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace caselore {

namespace {

FieldDef text(const char *name, int size = 0) { return {QString::fromLatin1(name), FieldKind::Text, size}; }
FieldDef memo(const char *name) { return {QString::fromLatin1(name), FieldKind::Memo, 0}; }
FieldDef integer(const char *name, int digits = 0) { return {QString::fromLatin1(name), FieldKind::Integer, digits}; }
FieldDef longInt(const char *name) { return {QString::fromLatin1(name), FieldKind::Long, 0}; }
FieldDef yesNo(const char *name) { return {QString::fromLatin1(name), FieldKind::YesNo, 0}; }
FieldDef date(const char *name) { return {QString::fromLatin1(name), FieldKind::Date, 0}; }
FieldDef timeOfDay(const char *name) { return {QString::fromLatin1(name), FieldKind::Time, 0}; }
FieldDef counter(const char *name) { return {QString::fromLatin1(name), FieldKind::Counter, 0}; }
FieldDef withDefault(FieldDef field, QVariant value)
{
    field.defaultValue = std::move(value);
    return field;
}
FieldDef flag(const char *name) { return withDefault(integer(name, 1), 0); } // a 0/1 switch or one digit
IndexDef index(const char *name, QStringList columns, bool unique = false)
{
    return {QString::fromLatin1(name), std::move(columns), unique};
}

std::vector<FieldDef> settingFields(bool withLogin)
{
    std::vector<FieldDef> fields;
    if (withLogin)
        fields.push_back(text("Login", 10));
    for (const char *name : {"Pictures", "Search_View", "DoFuzzy", "Search_Case", "Problem_Req", "Solution_Req",
                             "LProb_Types", "Escalation"})
        fields.push_back(flag(name));
    fields.push_back(withDefault(integer(withLogin ? "Pause_interval" : "Pause_Interval", 4), 250));
    fields.push_back(text("StartupScreen", 10));
    return fields;
}

std::vector<TableDef> buildTables()
{
    std::vector<TableDef> t;
    t.push_back({QStringLiteral("Employees"),
                 {text("Name", 24), text("Address", 40), text("City", 20), text("State", 2), text("Zip", 10),
                  text("Country", 20), text("Primary Phone", 22), text("Secondary Phone", 22), memo("Notes"),
                  text("Login", 10), text("Password", 128), flag("Level"), flag("Email"), flag("OnCall")},
                 {index("Login", {QStringLiteral("Login")}, true), index("Name", {QStringLiteral("Name")}),
                  index("OnCall", {QStringLiteral("OnCall")})}});
    t.push_back({QStringLiteral("Features"), settingFields(true), {index("Login", {QStringLiteral("Login")}, true)}});
    t.push_back({QStringLiteral("Default Features"), settingFields(false), {}});
    {
        std::vector<FieldDef> levels;
        for (const char *name : {"Pictures", "Search_View", "DoFuzzy", "StartupScreen", "Search_Case",
                                 "Pause_interval", "Problem_Req", "Solution_Req", "LProb_Types", "Escalation",
                                 "Category", "Employee"})
            levels.push_back(flag(name));
        // without a level record's value the setups stay closed to most users
        levels[10].defaultValue = 5;
        levels[11].defaultValue = 9;
        t.push_back({QStringLiteral("level"), levels, {}});
    }
    t.push_back({QStringLiteral("PreLogOptions"),
                 {withDefault(yesNo("RunOptimization"), 0), withDefault(integer("KeepLogHistory", 3), 365),
                  withDefault(integer("OpenIncedents", 3), 30), withDefault(yesNo("SaveOldClient"), 1)},
                 {}});
    t.push_back({QStringLiteral("Clients"),
                 {text("Client_ID", 20), text("Client_Name", 50), flag("Memo_Or_Address"), text("Picture", 255)},
                 {index("client_id", {QStringLiteral("Client_Name")}, true),
                  index("PrimaryKey", {QStringLiteral("Client_ID")}, true)}});
    t.push_back({QStringLiteral("Category"),
                 {text("Client_ID", 20), text("Category", 30), text("Contact", 30), text("Address", 40),
                  text("City", 20), text("State", 2), text("Zip", 10), text("Phone", 20), memo("Notes"),
                  withDefault(longInt("IncedentNumber"), 0)},
                 {index("Category", {QStringLiteral("Client_ID"), QStringLiteral("Category")})}});
    t.push_back({QStringLiteral("log"),
                 {text("Client_ID", 20), text("Category", 30), longInt("IncedentNumber"), text("Type", 20),
                  memo("Problem"), memo("Solution"), text("Level", 1), flag("CallBack"),
                  withDefault(text("Num_Calls", 10), QStringLiteral("1")), text("Auth_Name", 24), date("Auth_Date"),
                  text("Time", 5), text("Auth_Name_Comp", 24), date("Comp_Date"), text("Time_Comp", 5),
                  withDefault(text("Tot_Time", 10), QStringLiteral("0")), longInt("ItemID")},
                 {index("Incident",
                        {QStringLiteral("Client_ID"), QStringLiteral("Category"), QStringLiteral("IncedentNumber")}),
                  index("Auth_Date", {QStringLiteral("Auth_Date")}), index("Item", {QStringLiteral("ItemID")})}});
    // The equipment at a client's location; an incident names the item it is about in log.ItemID.
    t.push_back({QStringLiteral("inventory"),
                 {counter("ItemID"), text("Client_ID", 20), text("Category", 30), text("Kind", 20), text("Make", 30),
                  text("Model", 30), text("Serial_Number", 40), date("Bought"), date("Warranty_End"), memo("Notes")},
                 {index("ItemID", {QStringLiteral("ItemID")}, true),
                  index("Location", {QStringLiteral("Client_ID"), QStringLiteral("Category"), QStringLiteral("Kind")}),
                  index("Serial_Number", {QStringLiteral("Serial_Number")})}});
    t.push_back({QStringLiteral("solutions"),
                 {counter("QuickLogID"), text("Client_ID", 20), memo("Problem"), memo("Solution"),
                  text("Auth_Name", 24), date("Auth_Date")},
                 {index("QuickLogID", {QStringLiteral("QuickLogID")}, true),
                  index("Client_ID", {QStringLiteral("Client_ID")})}});
    t.push_back({QStringLiteral("search"),
                 {text("keyword", 50), text("RelatedKeyWord", 50), text("auth_name", 24)},
                 {index("SearchFor",
                        {QStringLiteral("keyword"), QStringLiteral("RelatedKeyWord"), QStringLiteral("auth_name")})}});
    t.push_back({QStringLiteral("Tree"),
                 {longInt("code"), withDefault(longInt("parent"), 0), text("title", 50), memo("problem"),
                  memo("solution"), text("auth_name", 24), date("auth_date"), withDefault(yesNo("deleted"), 0)},
                 {index("Code Search", {QStringLiteral("code")}, true),
                  index("Parent Search", {QStringLiteral("parent")})}});
    t.push_back({QStringLiteral("Escalation"),
                 {text("Name", 24), text("From", 24), text("subject", 30), memo("message"), date("Esc_Date"),
                  timeOfDay("Esc_Time"), text("Client_Id", 20), text("Category", 30), integer("type")},
                 {index("Escalation", {QStringLiteral("Name"), QStringLiteral("Esc_Date"), QStringLiteral("Esc_Time")}),
                  index("Email", {QStringLiteral("subject"), QStringLiteral("Esc_Time"), QStringLiteral("Esc_Date"),
                                  QStringLiteral("Name")})}});
    t.push_back({QStringLiteral("Problem Types"), {text("keyword", 20)}, {index("keyword", {QStringLiteral("keyword")})}});
    t.push_back({QStringLiteral("Reports"), {text("ReportName", 50)},
                 {index("PrimaryKey", {QStringLiteral("ReportName")}, true)}});
    return t;
}

bool isText(const FieldDef &f)
{
    return f.kind == FieldKind::Text || f.kind == FieldKind::Memo;
}

// The condition a field's value must meet, over a column expression; empty when the
// field has no limit. Only built-in functions, so any SQLite tool can check the file.
QString limitCondition(const FieldDef &f, const QString &column)
{
    auto range = [&](qint64 low, qint64 high) {
        return QStringLiteral("%1 BETWEEN %2 AND %3").arg(column).arg(low).arg(high);
    };
    switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        return f.size > 0 ? QStringLiteral("length(%1) <= %2").arg(column).arg(f.size) : QString();
    case FieldKind::Integer:
        if (f.size > 0 && f.size < 5) {
            qint64 high = 1;
            for (int i = 0; i < f.size; ++i)
                high *= 10;
            return range(-(high - 1), high - 1);
        }
        return range(-32768, 32767);
    case FieldKind::Long:
        return range(-2147483648LL, 2147483647LL);
    case FieldKind::YesNo:
        return QStringLiteral("%1 IN (-1, 0, 1)").arg(column);
    default:
        return QString();
    }
}

QString sqlLiteral(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return sqlQuote(value.toString());
    return value.toString();
}

// The server's column types: texts compare without regard to case as SQLite's NOCASE
// columns do; a counter is the table's key column under its own name.
QString serverTypeFor(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
        return QStringLiteral("citext");
    case FieldKind::Integer:
    case FieldKind::Long:
    case FieldKind::YesNo:
        return QStringLiteral("bigint");
    case FieldKind::Number:
        return QStringLiteral("double precision");
    case FieldKind::Counter:
        return QStringLiteral("bigint GENERATED ALWAYS AS (rowid) STORED");
    default:
        return QStringLiteral("text");
    }
}

QString columnSql(const FieldDef &f, Engine engine)
{
    const QString name = sqlName(f.name);
    QString sql = name + QLatin1Char(' ');
    if (engine == Engine::PostgreSQL) {
        sql += serverTypeFor(f.kind);
        if (f.kind == FieldKind::Counter)
            return sql;
    } else if (f.kind == FieldKind::Counter) {
        return sql + QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    } else {
        sql += sqlTypeFor(f.kind);
        if (isText(f))
            sql += QStringLiteral(" COLLATE NOCASE");
    }
    if (f.defaultValue.isValid())
        sql += QStringLiteral(" DEFAULT ") + sqlLiteral(f.defaultValue);
    if (const QString limit = limitCondition(f, name); !limit.isEmpty())
        sql += QStringLiteral(" CONSTRAINT %1 CHECK (%2 IS NULL OR %3)").arg(sqlName(f.name + QStringLiteral(" limit")), name, limit);
    return sql;
}

// A named index: a text column stands for its sort key and its fold, so the index
// orders as people read and a unique index refuses names that differ only in case.
void createIndex(Database &db, const TableDef &def, const IndexDef &index)
{
    bool isRowid = false;
    for (const FieldDef &f : def.fields)
        if (f.kind == FieldKind::Counter && index.columns == QStringList{f.name})
            isRowid = true;
    if (isRowid && db.engine() == Engine::SQLite)
        return; // the counter is the table's own key
    QStringList terms;
    for (const QString &c : index.columns) {
        const FieldDef *field = nullptr;
        for (const FieldDef &f : def.fields)
            if (f.name.compare(c, Qt::CaseInsensitive) == 0)
                field = &f;
        if (field && isText(*field))
            terms << foldedIndexTerms(db.engine(), sqlName(c), field->size);
        else
            terms << sqlName(c);
    }
    if (db.engine() == Engine::PostgreSQL) {
        // Ordered as the cursors walk them: empty keys first, then the row's key.
        for (QString &term : terms)
            term += QStringLiteral(" NULLS FIRST");
        if (!index.unique)
            terms << QStringLiteral("rowid");
    }
    db.execute(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                   .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                        sqlName(sqliteIndexName(def.name, index.name)), sqlName(def.name), terms.join(u", ")));
}

void createIndexes(Database &db, const TableDef &def)
{
    for (const IndexDef &index : def.indexes)
        createIndex(db, def, index);
}

QString createTableSql(const TableDef &def, const QString &name, const QStringList &extraColumns = {},
                       Engine engine = Engine::SQLite)
{
    QStringList columns;
    for (const FieldDef &f : def.fields)
        columns << columnSql(f, engine);
    columns << extraColumns;
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(sqlName(name), columns.join(u", "));
}

void createTable(Database &db, const TableDef &def)
{
    db.execute(createTableSql(def, def.name, {}, db.engine()));
    createIndexes(db, def);
    recordTableInCatalogue(db, def);
}

void createStoredQuery(Database &db, const QString &name, const QString &sql)
{
    db.createQueryDef(name).setSql(sql);
}

// Triggers that keep the substring index of the problem texts in step.
void createSearchIndexTriggers(Database &db)
{
    db.execute(QStringLiteral("CREATE TRIGGER solutions_fts_insert AFTER INSERT ON solutions BEGIN "
                              "INSERT INTO solutions_fts(rowid, Problem, Client_ID) "
                              "VALUES (new.QuickLogID, new.Problem, new.Client_ID); END"));
    db.execute(QStringLiteral("CREATE TRIGGER solutions_fts_delete AFTER DELETE ON solutions BEGIN "
                              "INSERT INTO solutions_fts(solutions_fts, rowid, Problem, Client_ID) "
                              "VALUES ('delete', old.QuickLogID, old.Problem, old.Client_ID); END"));
    db.execute(QStringLiteral("CREATE TRIGGER solutions_fts_update AFTER UPDATE OF Problem, Client_ID ON solutions BEGIN "
                              "INSERT INTO solutions_fts(solutions_fts, rowid, Problem, Client_ID) "
                              "VALUES ('delete', old.QuickLogID, old.Problem, old.Client_ID); "
                              "INSERT INTO solutions_fts(rowid, Problem, Client_ID) "
                              "VALUES (new.QuickLogID, new.Problem, new.Client_ID); END"));
}

// The file engine's substring index of the problem texts: trigrams with their
// positions, so that a term is matched as a phrase of its trigrams. It keeps no sizes
// of the texts (only ranking would read them).
void createSearchIndex(Database &db)
{
    db.execute(QStringLiteral("CREATE VIRTUAL TABLE solutions_fts USING fts5(Problem, Client_ID, content='solutions', "
                              "content_rowid='QuickLogID', tokenize='trigram', columnsize=0)"));
    createSearchIndexTriggers(db);
}

// The file engine's index of two-letter terms: for each pair of neighbouring characters
// (folded as foldKey folds them) the number of entries whose problem text holds it, and
// while that number has never passed the cap in caselore_meta ('pair_cap'), the entries
// themselves. A pair that passed it is marked common and keeps no entries: it is in so
// many texts that reading the table in key order soon finds one. Triggers keep both
// tables in the statement that writes the entry, with SQLite's built-in functions only
// (a position per character from json_each over a run of zeros), so any SQLite tool can
// still write the table.
// One row per character of `text` but the last (key: its position from 0), and the
// folded pair that starts there.
QString pairPositions(const QString &text)
{
    return QStringLiteral("json_each('[' || substr(replace(hex(zeroblob(length(%1) - 1)), '00', ',0'), 2) || ']')").arg(text);
}

QString pairAt(const QString &text)
{
    return sqlFolded(Engine::SQLite, QStringLiteral("substr(%1, key + 1, 2)").arg(text), 2);
}

// The distinct folded pairs of `text`.
QString pairsOfText(const QString &text)
{
    return QStringLiteral("SELECT DISTINCT %1 AS pair FROM %2").arg(pairAt(text), pairPositions(text));
}

QString pairCap()
{
    return QStringLiteral("coalesce((SELECT CAST(value AS INTEGER) FROM caselore_meta WHERE key = 'pair_cap'), %1)")
        .arg(DefaultPairCap);
}

// Counts the pairs of `text` once more and lists the entry under those not common.
QString pairsAdded(const QString &text, const QString &entry)
{
    return QStringLiteral("INSERT INTO solutions_pair_counts (pair, entries, common) SELECT pair, 1, 1 > %2 FROM (%1) "
                          "WHERE true ON CONFLICT (pair) DO UPDATE SET entries = entries + 1, "
                          "common = common OR entries + 1 > %2; "
                          "INSERT INTO solutions_pairs (pair, entry) SELECT c.pair, %3 FROM solutions_pair_counts c "
                          "WHERE c.pair IN (%1) AND NOT c.common; ")
        .arg(pairsOfText(text), pairCap(), entry);
}

// Counts the pairs of `text` once less and takes the entry off their lists. A common
// pair stays common until the index is made again.
QString pairsRemoved(const QString &text, const QString &entry)
{
    return QStringLiteral("UPDATE solutions_pair_counts SET entries = entries - 1 WHERE pair IN (%1); "
                          "DELETE FROM solutions_pairs WHERE entry = %2 AND pair IN (%1); ")
        .arg(pairsOfText(text), entry);
}

void createPairIndexTriggers(Database &db)
{
    db.execute(QStringLiteral("CREATE TRIGGER solutions_pairs_insert AFTER INSERT ON solutions BEGIN %1END")
                   .arg(pairsAdded(QStringLiteral("new.Problem"), QStringLiteral("new.QuickLogID"))));
    db.execute(QStringLiteral("CREATE TRIGGER solutions_pairs_delete AFTER DELETE ON solutions BEGIN %1END")
                   .arg(pairsRemoved(QStringLiteral("old.Problem"), QStringLiteral("old.QuickLogID"))));
    db.execute(QStringLiteral("CREATE TRIGGER solutions_pairs_update AFTER UPDATE OF Problem, QuickLogID ON solutions "
                              "WHEN old.Problem IS NOT new.Problem OR old.QuickLogID IS NOT new.QuickLogID BEGIN %1%2END")
                   .arg(pairsRemoved(QStringLiteral("old.Problem"), QStringLiteral("old.QuickLogID")),
                        pairsAdded(QStringLiteral("new.Problem"), QStringLiteral("new.QuickLogID"))));
    // The entries of a pair that has just become common go at once.
    db.execute(QStringLiteral("CREATE TRIGGER solutions_pair_common AFTER UPDATE OF common ON solutions_pair_counts "
                              "WHEN new.common AND NOT old.common BEGIN "
                              "DELETE FROM solutions_pairs WHERE pair = new.pair; END"));
}

void createPairIndex(Database &db)
{
    db.execute(QStringLiteral("CREATE TABLE solutions_pair_counts (pair TEXT PRIMARY KEY, entries INTEGER NOT NULL, "
                              "common INTEGER NOT NULL) WITHOUT ROWID"));
    db.execute(QStringLiteral("CREATE TABLE solutions_pairs (pair TEXT, entry INTEGER, PRIMARY KEY (pair, entry)) "
                              "WITHOUT ROWID"));
    createPairIndexTriggers(db);
}

// The employees who take part in mail, in the order people read their names.
QString mailingListSql(Engine engine)
{
    const TableDef *employees = findTableDef(QStringLiteral("Employees"));
    int width = 0;
    for (const FieldDef &f : employees->fields)
        if (f.name == QLatin1String("Name"))
            width = f.size;
    return QStringLiteral("SELECT Name FROM Employees WHERE Email = 1 ORDER BY %1")
        .arg(foldedIndexTerms(engine, sqlName(QStringLiteral("Name")), width).join(u", "));
}

void createCurrentSchema(Database &db)
{
    for (const TableDef &def : schemaTables())
        createTable(db, def);

    // Substring index over the problem texts; searches use it to find candidates and
    // confirm each with instr(). On SQLite triggers keep it in step, the server keeps its own.
    const bool server = db.engine() == Engine::PostgreSQL;
    if (server) {
        for (const QString &statement : pg::substringIndexStatements(db.serverSchema()))
            db.serverConnection()->exec(statement);
    } else {
        createSearchIndex(db);
        createPairIndex(db);
    }

    // The day the age threshold reaches back to, as ISO text, in the engine's own terms.
    const QString cutOff = server ? QStringLiteral("to_char(current_date - CAST((SELECT OpenIncedents FROM PreLogOptions "
                                                   "ORDER BY rowid LIMIT 1) AS integer), 'YYYY-MM-DD')")
                                  : QStringLiteral("date('now', 'localtime', '-' || (SELECT OpenIncedents FROM PreLogOptions "
                                                   "ORDER BY rowid LIMIT 1) || ' days')");
    createStoredQuery(db, QStringLiteral("OpenIncidents"),
                      QStringLiteral("SELECT count(*) AS Lvl FROM log WHERE [Level] <> '0' AND Auth_Date < ") + cutOff);
    createStoredQuery(db, QStringLiteral("Mailing List"), mailingListSql(db.engine()));

    db.execute(QStringLiteral("INSERT INTO level (Pictures, Search_View, DoFuzzy, StartupScreen, Search_Case, "
                              "Pause_interval, Problem_Req, Solution_Req, LProb_Types, Escalation, Category, Employee) "
                              "VALUES (0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 9)"));
    db.execute(QStringLiteral("INSERT INTO [Default Features] (Pictures, Search_View, DoFuzzy, Search_Case, "
                              "Problem_Req, Solution_Req, LProb_Types, Escalation, Pause_Interval, StartupScreen) "
                              "VALUES (0, 0, 0, 0, 0, 0, 0, 0, 250, 'Log')"));
    db.execute(QStringLiteral("INSERT INTO PreLogOptions (RunOptimization, KeepLogHistory, OpenIncedents, "
                              "SaveOldClient) VALUES (0, 365, 30, 1)"));
}

// Open incidents (level not "0") are a small part of a long log: partial indexes on
// them keep the login's age check and a location's open incidents from reading the
// whole table. Queries must state the condition exactly as written here.
void migrateToVersion2(Database &db)
{
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON log (Auth_Date) WHERE [Level] <> '0'")
                   .arg(sqlName(sqliteIndexName(QStringLiteral("log"), QStringLiteral("OpenByDate")))));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON log (Client_ID, Category) WHERE [Level] <> '0'")
                   .arg(sqlName(sqliteIndexName(QStringLiteral("log"), QStringLiteral("OpenByLocation")))));
}

// Values a rebuild could not carry over unchanged are kept here, with their row.
void keepValues(Database &db, const QString &selectSql, const QVariantList &params)
{
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS caselore_kept (table_name TEXT, row_id INTEGER, "
                              "field_name TEXT, value, reason TEXT)"));
    db.execute(QStringLiteral("INSERT INTO caselore_kept (table_name, row_id, field_name, value, reason) ") + selectSql,
               params);
}

// A name made unique by a suffix " (n)", cut so it still fits the field.
QString uniqueName(const QString &name, int size, QSet<QString> &taken)
{
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        QString base = name;
        if (size > 0 && base.size() + suffix.size() > size)
            base.truncate(std::max<qsizetype>(0, size - suffix.size()));
        const QString candidate = base + suffix;
        if (!taken.contains(foldKey(candidate))) {
            taken.insert(foldKey(candidate));
            return candidate;
        }
    }
}

// Rows of a table whose keys a unique index would now refuse (they differ only in
// letters that used to count as different): the first row keeps its value, later ones
// get a suffix on the index's last text column, and the old value is kept aside.
void resolveDuplicateKeys(Database &db, const TableDef &def, const IndexDef &index)
{
    std::vector<const FieldDef *> fields;
    const FieldDef *renamed = nullptr;
    for (const QString &c : index.columns) {
        for (const FieldDef &f : def.fields)
            if (f.name.compare(c, Qt::CaseInsensitive) == 0) {
                fields.push_back(&f);
                if (isText(f))
                    renamed = &f;
            }
    }
    if (!renamed || fields.size() != size_t(index.columns.size()))
        return;
    QStringList columns;
    for (const FieldDef *f : fields)
        columns << sqlName(f->name);
    const auto rows = db.query(
        QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid").arg(columns.join(u", "), sqlName(def.name)));
    auto keyOf = [&](const QVariantList &row, const QString &renamedValue) {
        QStringList parts;
        for (size_t i = 0; i < fields.size(); ++i) {
            const QVariant v = fields[i] == renamed ? QVariant(renamedValue) : row[int(i) + 1];
            parts << (isText(*fields[i]) ? foldKey(v.toString()) : v.toString());
        }
        return parts.join(QChar(0x1F));
    };
    const int renamedAt = int(std::find(fields.begin(), fields.end(), renamed) - fields.begin()) + 1;
    QSet<QString> taken;     // folded values of the renamed column
    QSet<QString> seenKeys;  // whole keys already held by an earlier row
    for (const QVariantList &row : rows)
        taken.insert(foldKey(row[renamedAt].toString()));
    for (const QVariantList &row : rows) {
        bool hasNull = false;
        for (int i = 1; i < row.size(); ++i)
            hasNull = hasNull || row[i].isNull();
        if (hasNull)
            continue; // a unique index admits any number of empty keys
        const QString value = row[renamedAt].toString();
        const QString key = keyOf(row, value);
        if (!seenKeys.contains(key)) {
            seenKeys.insert(key);
            continue;
        }
        const QString fresh = uniqueName(value, renamed->size, taken);
        keepValues(db,
                   QStringLiteral("SELECT ?, ?, ?, ?, 'renamed: the name differs from an earlier one only in letter case'"),
                   {def.name, row[0], renamed->name, value});
        db.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(sqlName(def.name), sqlName(renamed->name)),
                   {fresh, row[0]});
        seenKeys.insert(keyOf(row, fresh));
    }
}

// Rebuilds table `def.name` to the definition `def`, keeping every row and rowid, its
// triggers and indexes of other steps: the old table is put right where the new rules
// would refuse a row, copied into a new table, dropped and replaced. A value outside its field's limits is kept aside in
// caselore_kept and cut to fit (texts) or replaced by the field's default or emptied
// (numbers); an empty number field with a default gets the default.
void rebuildTable(Database &db, const TableDef &def)
{
    const QString table = sqlName(def.name);
    QStringList oldColumns;
    QHash<QString, QString> oldTypes;
    for (const QVariantList &row : db.query(QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {def.name})) {
        oldColumns << row[0].toString();
        oldTypes.insert(row[0].toString().toLower(), row[1].toString());
    }
    auto hasOld = [&](const QString &name) { return oldTypes.contains(name.toLower()); };

    // The old indexes go with the old table; dropped first, they cannot refuse the repairs.
    // Indexes that are not named indexes of the table (made by other schema steps) are
    // made again afterwards as they were.
    QStringList otherIndexes;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL"),
                  {def.name})) {
        const QString name = row[0].toString();
        bool named = false;
        for (const IndexDef &index : def.indexes)
            named = named || name.compare(sqliteIndexName(def.name, index.name), Qt::CaseInsensitive) == 0;
        if (!named)
            otherIndexes << row[1].toString();
        db.execute(QStringLiteral("DROP INDEX %1").arg(sqlName(name)));
    }

    for (const FieldDef &f : def.fields) {
        if (!hasOld(f.name))
            continue;
        const QString column = sqlName(f.name);
        const QString limit = limitCondition(f, column);
        const QString fallback = isText(f) ? QStringLiteral("substr(%1, 1, %2)").arg(column).arg(f.size)
                                           : (f.defaultValue.isValid() ? sqlLiteral(f.defaultValue) : QStringLiteral("NULL"));
        if (!limit.isEmpty()) {
            const QString outside = QStringLiteral("%1 IS NOT NULL AND NOT (%2)").arg(column, limit);
            if (db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, outside)).toInt() > 0) {
                keepValues(db,
                           QStringLiteral("SELECT ?, rowid, ?, %1, 'outside the field limits' FROM %2 WHERE %3")
                               .arg(column, table, outside),
                           {def.name, f.name});
                db.execute(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4").arg(table, column, fallback, outside));
            }
        }
        if (!isText(f) && f.defaultValue.isValid())
            db.execute(QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %2 IS NULL").arg(table, column, fallback));
    }

    for (const IndexDef &index : def.indexes)
        if (index.unique)
            resolveDuplicateKeys(db, def, index);

    QStringList columns;
    bool hasCounter = false;
    for (const FieldDef &f : def.fields) {
        if (hasOld(f.name))
            columns << sqlName(f.name);
        hasCounter = hasCounter || f.kind == FieldKind::Counter;
    }
    QStringList extra;
    for (const QString &name : std::as_const(oldColumns)) {
        bool known = false;
        for (const FieldDef &f : def.fields)
            known = known || f.name.compare(name, Qt::CaseInsensitive) == 0;
        if (!known) { // a column this build does not know is carried along as it is
            extra << sqlName(name) + QLatin1Char(' ') + oldTypes.value(name.toLower());
            columns << sqlName(name);
        }
    }
    if (!hasCounter)
        columns.prepend(QStringLiteral("rowid"));
    QVariant sequence;
    if (hasCounter && db.tableExists(QStringLiteral("sqlite_sequence")))
        sequence = db.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {def.name});

    // Triggers go with the dropped table too (the search index's among them).
    QStringList triggers;
    for (const QVariantList &row :
         db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?"), {def.name}))
        triggers << row[0].toString();

    const QString rebuilt = QStringLiteral("caselore_rebuild");
    db.execute(createTableSql(def, rebuilt, extra));
    db.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(sqlName(rebuilt), columns.join(u", "), table));
    db.execute(QStringLiteral("DROP TABLE %1").arg(table));
    db.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(sqlName(rebuilt), table));
    if (hasCounter) {
        // the counter goes on from where it was, not from the highest row left
        db.execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name IN (?, ?)"), {def.name, rebuilt});
        db.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) "
                                  "SELECT ?, max(coalesce(?, 0), coalesce((SELECT max(rowid) FROM %1), 0))")
                       .arg(table),
                   {def.name, sequence});
    }
    createIndexes(db, def);
    for (const QString &sql : std::as_const(otherIndexes) + triggers)
        db.execute(sql);
    db.execute(QStringLiteral("DELETE FROM caselore_fields WHERE table_name = ?"), {def.name});
    db.execute(QStringLiteral("DELETE FROM caselore_indexes WHERE table_name = ?"), {def.name});
    recordTableInCatalogue(db, def);
}

// Version 3: case-insensitive keys fold every letter of the code page and sort in
// reading order, client names are unique, counters and flags have defaults and every
// field's width or digits are checked on every write.
void migrateToVersion3(Database &db)
{
    for (const TableDef &def : schemaTables())
        if (db.tableExists(def.name))
            rebuildTable(db, def);
    db.execute(QStringLiteral("UPDATE caselore_queries SET sql = ? WHERE name = 'Mailing List' AND sql = "
                              "'SELECT Name FROM Employees WHERE Email = 1 ORDER BY Name'"),
               {mailingListSql(db.engine())});
}

// Whether the catalogue records a field or an index of a table.
bool catalogued(Database &db, const TableDef &def, const char *what, const QString &name)
{
    const QString sql = std::strcmp(what, "field") == 0
        ? QStringLiteral("SELECT count(*) FROM caselore_fields WHERE table_name = ? AND field_name = ?")
        : QStringLiteral("SELECT count(*) FROM caselore_indexes WHERE table_name = ? AND index_name = ?");
    return db.scalar(sql, {def.name, name}).toInt() > 0;
}

bool lacksFields(Database &db, const TableDef &def)
{
    for (const FieldDef &f : def.fields)
        if (!catalogued(db, def, "field", f.name))
            return true;
    for (const IndexDef &i : def.indexes)
        if (!catalogued(db, def, "index", i.name))
            return true;
    return false;
}

// Adds the fields and named indexes of `def` an existing table lacks, on either engine;
// its rows stay as they are and the new fields start empty.
void addMissingFields(Database &db, const TableDef &def)
{
    int position = db.scalar(QStringLiteral("SELECT coalesce(max(position), -1) + 1 FROM caselore_fields "
                                            "WHERE table_name = ?"),
                             {def.name})
                       .toInt();
    for (const FieldDef &f : def.fields) {
        if (catalogued(db, def, "field", f.name))
            continue;
        db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(sqlName(def.name), columnSql(f, db.engine())));
        db.execute(QStringLiteral("INSERT INTO caselore_fields (table_name, field_name, kind, size, position) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {def.name, f.name, kindName(f.kind), f.size, position++});
    }
    for (const IndexDef &i : def.indexes) {
        if (catalogued(db, def, "index", i.name))
            continue;
        createIndex(db, def, i);
        db.execute(QStringLiteral("INSERT INTO caselore_indexes (table_name, index_name, columns, is_unique) "
                                  "VALUES (?, ?, ?, ?)"),
                   {def.name, i.name, i.columns.join(QLatin1Char(',')), i.unique ? 1 : 0});
    }
}

// Version 4: the equipment of each client location (table inventory) and the item an
// incident is about (log.ItemID).
void migrateToVersion4(Database &db)
{
    if (!db.tableExists(QStringLiteral("inventory")))
        createTable(db, *findTableDef(QStringLiteral("inventory")));
    addMissingFields(db, *findTableDef(QStringLiteral("log")));
}

// Version 5: refused logins per login name (caselore_refusals), counted in the database
// so that every process and workstation counts them together.
void migrateToVersion5(Database &db)
{
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS caselore_refusals (login TEXT PRIMARY KEY, "
                              "refusals INTEGER NOT NULL, answer_at BIGINT NOT NULL)"));
}

// Version 6: the file engine's substring index without the sizes of the texts, made
// again from the texts in the upgrade's transaction; on the server, the index of the
// pairs of characters beside its index of trigrams.
void migrateToVersion6(Database &db)
{
    if (pg::Connection *server = db.serverConnection()) {
        for (const QString &statement : pg::substringIndexStatements(db.serverSchema()))
            server->exec(statement);
        return;
    }
    for (const char *trigger : {"solutions_fts_insert", "solutions_fts_delete", "solutions_fts_update"})
        db.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    db.execute(QStringLiteral("DROP TABLE IF EXISTS solutions_fts"));
    createSearchIndex(db);
    db.execute(QStringLiteral("INSERT INTO solutions_fts(solutions_fts) VALUES ('rebuild')"));
}

// Version 7: the reports of this build. A name is compared as the table compares its
// key (letter case aside), so a site's own spelling of one stays and is not doubled.
void migrateToVersion7(Database &db)
{
    for (const QString &name : builtInReportNames())
        db.execute(QStringLiteral("INSERT INTO Reports (ReportName) SELECT ? WHERE NOT EXISTS "
                                  "(SELECT 1 FROM Reports WHERE ReportName = ?)"),
                   {name, name});
}

// Version 8: the file engine's index of two-letter terms, made from the texts in the
// upgrade's transaction. The server has had its own since version 6.
void migrateToVersion8(Database &db)
{
    if (db.engine() != Engine::SQLite)
        return;
    for (const char *trigger : {"solutions_pairs_insert", "solutions_pairs_delete", "solutions_pairs_update"})
        db.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)));
    db.execute(QStringLiteral("DROP TABLE IF EXISTS solutions_pairs"));
    db.execute(QStringLiteral("DROP TABLE IF EXISTS solutions_pair_counts"));
    createPairIndex(db);
    rebuildPairIndex(db);
}

// Version 9: on the server, the index of the trigrams of the whole folded text (across
// blanks and punctuation) in place of the one of words' trigrams. The file engine's
// index already holds them.
void migrateToVersion9(Database &db)
{
    if (pg::Connection *server = db.serverConnection())
        for (const QString &statement : pg::substringIndexStatements(db.serverSchema()))
            server->exec(statement);
}

} // namespace

void rebuildPairIndex(Database &db)
{
    const QString text = QStringLiteral("solutions.Problem");
    const QString entryPairs = QStringLiteral("SELECT solutions.QuickLogID AS entry, %1 AS pair FROM solutions, %2")
                                   .arg(pairAt(text), pairPositions(text));
    db.execute(QStringLiteral("DELETE FROM solutions_pairs"));
    db.execute(QStringLiteral("DELETE FROM solutions_pair_counts"));
    db.execute(QStringLiteral("INSERT INTO solutions_pair_counts (pair, entries, common) "
                              "SELECT pair, count(DISTINCT entry), count(DISTINCT entry) > %2 FROM (%1) GROUP BY pair")
                   .arg(entryPairs, pairCap()));
    db.execute(QStringLiteral("INSERT OR IGNORE INTO solutions_pairs (pair, entry) SELECT pair, entry FROM (%1) "
                              "WHERE pair IN (SELECT pair FROM solutions_pair_counts WHERE NOT common)")
                   .arg(entryPairs));
}

const QStringList &builtInReportNames()
{
    static const QStringList names = {
        QStringLiteral("Open Incident Log"),         QStringLiteral("Incident Log"),
        QStringLiteral("Time Spent by Employee"),    QStringLiteral("Time Spent by Client"),
        QStringLiteral("Incidents by Problem Type"), QStringLiteral("Incidents by Client"),
        QStringLiteral("Call-Backs Due by Employee"),
    };
    return names;
}

const std::vector<TableDef> &schemaTables()
{
    static const std::vector<TableDef> tables = buildTables();
    return tables;
}

int fieldCharacterLimit(const QString &table, const QString &field)
{
    if (const TableDef *def = findTableDef(table))
        for (const FieldDef &f : def->fields)
            if (f.name.compare(field, Qt::CaseInsensitive) == 0) {
                if (isText(f))
                    return f.size;
                if (f.kind == FieldKind::Integer && f.size > 0 && f.size < 5)
                    return f.size; // a number of so many digits at most
                return 0;
            }
    return 0;
}

const TableDef *findTableDef(const QString &name)
{
    for (const TableDef &def : schemaTables())
        if (def.name.compare(name, Qt::CaseInsensitive) == 0)
            return &def;
    return nullptr;
}

QString sqliteIndexName(const QString &table, const QString &index)
{
    return table + QStringLiteral(" / ") + index;
}

QString sqlTypeFor(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Integer:
    case FieldKind::Long:
    case FieldKind::YesNo:
    case FieldKind::Counter:
        return QStringLiteral("INTEGER");
    case FieldKind::Number:
        return QStringLiteral("REAL");
    default:
        return QStringLiteral("TEXT");
    }
}

QString kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text: return QStringLiteral("text");
    case FieldKind::Memo: return QStringLiteral("memo");
    case FieldKind::Integer: return QStringLiteral("integer");
    case FieldKind::Long: return QStringLiteral("long");
    case FieldKind::Number: return QStringLiteral("number");
    case FieldKind::YesNo: return QStringLiteral("yesno");
    case FieldKind::Date: return QStringLiteral("date");
    case FieldKind::Time: return QStringLiteral("time");
    case FieldKind::Counter: return QStringLiteral("counter");
    }
    return QStringLiteral("text");
}

FieldKind kindFromName(const QString &name)
{
    for (FieldKind k : {FieldKind::Text, FieldKind::Memo, FieldKind::Integer, FieldKind::Long, FieldKind::Number,
                        FieldKind::YesNo, FieldKind::Date, FieldKind::Time, FieldKind::Counter})
        if (kindName(k) == name)
            return k;
    return FieldKind::Text;
}

void recordTableInCatalogue(Database &db, const TableDef &def)
{
    int position = 0;
    for (const FieldDef &f : def.fields)
        db.execute(QStringLiteral("INSERT INTO caselore_fields (table_name, field_name, kind, size, position) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {def.name, f.name, kindName(f.kind), f.size, position++});
    for (const IndexDef &i : def.indexes)
        db.execute(QStringLiteral("INSERT INTO caselore_indexes (table_name, index_name, columns, is_unique) "
                                  "VALUES (?, ?, ?, ?)"),
                   {def.name, i.name, i.columns.join(QLatin1Char(',')), i.unique ? 1 : 0});
}

void createCatalogue(Database &db)
{
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS caselore_meta (key TEXT PRIMARY KEY, value TEXT)"));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS caselore_fields (table_name TEXT COLLATE NOCASE, "
                              "field_name TEXT COLLATE NOCASE, kind TEXT, size INTEGER, position INTEGER)"));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS caselore_indexes (table_name TEXT COLLATE NOCASE, "
                              "index_name TEXT COLLATE NOCASE, columns TEXT, is_unique INTEGER)"));
    db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS caselore_queries (name TEXT PRIMARY KEY COLLATE NOCASE, "
                              "sql TEXT)"));
}

static void writeSchemaVersion(Database &db)
{
    db.execute(QStringLiteral("DELETE FROM caselore_meta WHERE key = 'schema_version'"));
    db.execute(QStringLiteral("INSERT INTO caselore_meta (key, value) VALUES ('schema_version', ?)"), {SchemaVersion});
}

void applySchema(Database &db)
{
    Transaction transaction(db);
    if (pg::Connection *server = db.serverConnection())
        for (const QString &statement : pg::serverFunctionStatements(server->schema()))
            server->exec(statement);
    createCatalogue(db);
    const int version =
        db.scalar(QStringLiteral("SELECT value FROM caselore_meta WHERE key = 'schema_version'")).toInt();
    // A new file gets the current tables at once; an older one goes step by step.
    if (version < 1) {
        createCurrentSchema(db);
        migrateToVersion2(db);
    } else {
        if (version < 2)
            migrateToVersion2(db);
        if (version < 3)
            migrateToVersion3(db);
        if (version < 4)
            migrateToVersion4(db);
        if (version < 6)
            migrateToVersion6(db);
    }
    if (version < 5)
        migrateToVersion5(db);
    // A new file's Reports starts empty (caselore-admin init names the reports); an older
    // one gets the names it lacks.
    if (version >= 1 && version < 7)
        migrateToVersion7(db);
    if (version >= 1 && version < 8)
        migrateToVersion8(db);
    if (version >= 1 && version < 9)
        migrateToVersion9(db);
    writeSchemaVersion(db);
    transaction.commit();
    db.invalidateCatalogue();
}

namespace {

// The archive's copy of a live table: its columns, case rules and limits; the record
// number a counter gave stays a plain number, and nothing refuses a duplicate.
std::vector<TableDef> archiveTableDefs()
{
    static const std::pair<const char *, const char *> copies[] = {
        {"oldlog", "log"},           {"oldcategory", "Category"}, {"oldclients", "Clients"},
        {"oldsolutions", "solutions"}, {"oldtree", "Tree"}, {"oldinventory", "inventory"}};
    std::vector<TableDef> defs;
    for (const auto &[name, source] : copies) {
        TableDef def = *findTableDef(QString::fromLatin1(source));
        def.name = QString::fromLatin1(name);
        for (FieldDef &f : def.fields)
            if (f.kind == FieldKind::Counter)
                f.kind = FieldKind::Long; // the archive keeps the number the record had
        for (IndexDef &i : def.indexes)
            i.unique = false;
        defs.push_back(def);
    }
    return defs;
}

} // namespace

void applyArchiveRules(Database &archive)
{
    Transaction transaction(archive);
    createCatalogue(archive);
    for (const TableDef &def : archiveTableDefs())
        if (archive.tableExists(def.name))
            rebuildTable(archive, def);
    transaction.commit();
    archive.invalidateCatalogue();
}

void createArchiveTables(Database &archive)
{
    Transaction transaction(archive);
    createCatalogue(archive);
    for (const TableDef &def : archiveTableDefs())
        createTable(archive, def);
    writeSchemaVersion(archive);
    transaction.commit();
    archive.invalidateCatalogue();
}

bool addMissingArchiveTables(Database &archive)
{
    std::vector<TableDef> missing;
    std::vector<TableDef> lacking;
    for (const TableDef &def : archiveTableDefs()) {
        if (!archive.tableExists(def.name))
            missing.push_back(def);
        else if (lacksFields(archive, def))
            lacking.push_back(def);
    }
    if (missing.empty() && lacking.empty())
        return false; // nothing written, so no write lock taken on every use
    Transaction transaction(archive);
    createCatalogue(archive);
    for (const TableDef &def : missing)
        createTable(archive, def);
    for (const TableDef &def : lacking)
        addMissingFields(archive, def);
    transaction.commit();
    archive.invalidateCatalogue();
    return true;
}

int schemaVersionOf(Database &db)
{
    if (!db.tableExists(QStringLiteral("caselore_meta")))
        return 0;
    return db.scalar(QStringLiteral("SELECT value FROM caselore_meta WHERE key = 'schema_version'")).toInt();
}

void requireOwnDatabase(Database &db)
{
    const QString name = QFileInfo(db.fileName()).fileName();
    const int version = schemaVersionOf(db);
    if (version < 1)
        throw EngineError(err::UnrecognizedFormat,
                          QStringLiteral("%1 is empty or is not a Caselore database").arg(name));
    if (version > SchemaVersion)
        throw EngineError(err::IncompatibleVersion,
                          QStringLiteral("%1 holds schema version %2; this program knows versions up to %3")
                              .arg(name)
                              .arg(version)
                              .arg(SchemaVersion));
}

bool upgradeSchema(Database &db)
{
    requireOwnDatabase(db);
    const int version = schemaVersionOf(db);
    if (version >= SchemaVersion)
        return false;
    // On the server only the administrative account may change the schema; a
    // workstation's own account would fail somewhere in the middle of the upgrade.
    if (pg::Connection *server = db.serverConnection(); server && !pg::isAdministrative(*server))
        throw EngineError(err::NeedsAdministrator,
                          QStringLiteral("the database on the server holds schema version %1, and this program needs "
                                         "version %2, which only the administrative account makes: run "
                                         "caselore-admin maintain %3 once")
                              .arg(version)
                              .arg(SchemaVersion)
                              .arg(db.directory()));
    applySchema(db);
    return true;
}

bool upgradeArchive(Database &archive)
{
    if (schemaVersionOf(archive) >= SchemaVersion)
        return false;
    // A server's archive was always made with the live tables' rules (the rebuild reads
    // SQLite's own catalogue); it only needs what later builds added.
    if (archive.engine() == Engine::SQLite)
        applyArchiveRules(archive);
    addMissingArchiveTables(archive);
    writeSchemaVersion(archive);
    return true;
}

} // namespace caselore
