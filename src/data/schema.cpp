#include "schema.h"

#include "database.h"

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
        fields.push_back(integer(name, 1));
    fields.push_back(integer(withLogin ? "Pause_interval" : "Pause_Interval", 4));
    fields.push_back(text("StartupScreen", 10));
    return fields;
}

std::vector<TableDef> buildTables()
{
    std::vector<TableDef> t;
    t.push_back({QStringLiteral("Employees"),
                 {text("Name", 24), text("Address", 40), text("City", 20), text("State", 2), text("Zip", 10),
                  text("Country", 20), text("Primary Phone", 22), text("Secondary Phone", 22), memo("Notes"),
                  text("Login", 10), text("Password", 128), integer("Level", 1), integer("Email", 1),
                  integer("OnCall", 1)},
                 {index("Login", {QStringLiteral("Login")}, true), index("Name", {QStringLiteral("Name")}),
                  index("OnCall", {QStringLiteral("OnCall")})}});
    t.push_back({QStringLiteral("Features"), settingFields(true), {index("Login", {QStringLiteral("Login")}, true)}});
    t.push_back({QStringLiteral("Default Features"), settingFields(false), {}});
    {
        std::vector<FieldDef> levels;
        for (const char *name : {"Pictures", "Search_View", "DoFuzzy", "StartupScreen", "Search_Case",
                                 "Pause_interval", "Problem_Req", "Solution_Req", "LProb_Types", "Escalation",
                                 "Category", "Employee"})
            levels.push_back(integer(name, 1));
        t.push_back({QStringLiteral("level"), levels, {}});
    }
    t.push_back({QStringLiteral("PreLogOptions"),
                 {yesNo("RunOptimization"), integer("KeepLogHistory", 3), integer("OpenIncedents", 3),
                  yesNo("SaveOldClient")},
                 {}});
    t.push_back({QStringLiteral("Clients"),
                 {text("Client_ID", 20), text("Client_Name", 50), integer("Memo_Or_Address", 1),
                  text("Picture", 255)},
                 {index("client_id", {QStringLiteral("Client_Name")}),
                  index("PrimaryKey", {QStringLiteral("Client_ID")}, true)}});
    t.push_back({QStringLiteral("Category"),
                 {text("Client_ID", 20), text("Category", 30), text("Contact", 30), text("Address", 40),
                  text("City", 20), text("State", 2), text("Zip", 10), text("Phone", 20), memo("Notes"),
                  longInt("IncedentNumber")},
                 {index("Category", {QStringLiteral("Client_ID"), QStringLiteral("Category")})}});
    t.push_back({QStringLiteral("log"),
                 {text("Client_ID", 20), text("Category", 30), longInt("IncedentNumber"), text("Type", 20),
                  memo("Problem"), memo("Solution"), text("Level", 1), integer("CallBack", 1),
                  text("Num_Calls", 10), text("Auth_Name", 24), date("Auth_Date"), text("Time", 5),
                  text("Auth_Name_Comp", 24), date("Comp_Date"), text("Time_Comp", 5), text("Tot_Time", 10)},
                 {index("Incident",
                        {QStringLiteral("Client_ID"), QStringLiteral("Category"), QStringLiteral("IncedentNumber")}),
                  index("Auth_Date", {QStringLiteral("Auth_Date")})}});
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
                 {longInt("code"), longInt("parent"), text("title", 50), memo("problem"), memo("solution"),
                  text("auth_name", 24), date("auth_date"), yesNo("deleted")},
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

QString columnSql(const FieldDef &f)
{
    QString sql = sqlName(f.name) + QLatin1Char(' ');
    if (f.kind == FieldKind::Counter)
        return sql + QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    sql += sqlTypeFor(f.kind);
    if (f.kind == FieldKind::Text || f.kind == FieldKind::Memo)
        sql += QStringLiteral(" COLLATE NOCASE");
    return sql;
}

void createTable(Database &db, const TableDef &def)
{
    QStringList columns;
    for (const FieldDef &f : def.fields)
        columns << columnSql(f);
    db.execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(sqlName(def.name), columns.join(u", ")));
    for (const IndexDef &index : def.indexes) {
        bool isRowid = false;
        for (const FieldDef &f : def.fields)
            if (f.kind == FieldKind::Counter && index.columns == QStringList{f.name})
                isRowid = true;
        if (isRowid)
            continue; // the counter is the table's own key
        QStringList cols;
        for (const QString &c : index.columns)
            cols << sqlName(c);
        db.execute(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                       .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                            sqlName(sqliteIndexName(def.name, index.name)), sqlName(def.name), cols.join(u", ")));
    }
    recordTableInCatalogue(db, def);
}

void createStoredQuery(Database &db, const QString &name, const QString &sql)
{
    db.createQueryDef(name).setSql(sql);
}

void migrateToVersion1(Database &db)
{
    for (const TableDef &def : schemaTables())
        createTable(db, def);

    // Substring index over the problem texts, kept in step by triggers; searches use
    // it to find candidates and confirm each with instr().
    db.execute(QStringLiteral("CREATE VIRTUAL TABLE solutions_fts USING fts5(Problem, Client_ID, content='solutions', "
                              "content_rowid='QuickLogID', tokenize='trigram')"));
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

    createStoredQuery(db, QStringLiteral("OpenIncidents"),
                      QStringLiteral("SELECT count(*) AS Lvl FROM log WHERE [Level] <> '0' AND Auth_Date < "
                                     "date('now', 'localtime', '-' || (SELECT OpenIncedents FROM PreLogOptions "
                                     "ORDER BY rowid LIMIT 1) || ' days')"));
    createStoredQuery(db, QStringLiteral("Mailing List"),
                      QStringLiteral("SELECT Name FROM Employees WHERE Email = 1 ORDER BY Name"));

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

} // namespace

const std::vector<TableDef> &schemaTables()
{
    static const std::vector<TableDef> tables = buildTables();
    return tables;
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

void applySchema(Database &db)
{
    Transaction transaction(db);
    createCatalogue(db);
    const int version =
        db.scalar(QStringLiteral("SELECT value FROM caselore_meta WHERE key = 'schema_version'")).toInt();
    if (version < 1)
        migrateToVersion1(db);
    if (version < 2)
        migrateToVersion2(db);
    db.execute(QStringLiteral("INSERT OR REPLACE INTO caselore_meta (key, value) VALUES ('schema_version', ?)"),
               {SchemaVersion});
    transaction.commit();
    db.invalidateCatalogue();
}

} // namespace caselore
