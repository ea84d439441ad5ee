/*
 * Builds the file in one transaction, from the table definitions of schemaTables(). A loop turns
 * each definition into CREATE TABLE and CREATE INDEX statements and applies the differences of
 * version 1 to its own copy, which it then records in the catalogue. The text index and its
 * triggers follow the loop because they name the solutions table. The settings rows and the
 * version number come last, before the commit.
 */
#pragma once

// A database file laid out as schema version 1 wrote it, for the migration tests:
// text columns compared with COLLATE NOCASE, plain indexes over the columns (client
// names not unique), no defaults and no limits, the trigram index of the problem
// texts with its triggers, the catalogue and the one-record settings tables.

#include "data/database.h"
#include "data/schema.h"

#include <QStringList>

namespace caselore::testing {

inline void buildVersion1Database(const QString &file)
{
    OpenOptions options;
    options.presence = false;
    auto db = Database::create(file, options);
    Transaction t(*db);
    createCatalogue(*db);
    // Taken by value: the loop clears a unique flag below, and the same changed copy goes to the
    // catalogue, so file and catalogue agree that client names may repeat.
    for (TableDef def : schemaTables()) {
        QStringList columns;
        for (const FieldDef &f : def.fields) {
            QString column = sqlName(f.name) + QLatin1Char(' ');
            // SQLite makes such a column the rowid itself, and AUTOINCREMENT keeps it from giving
            // out the number of a deleted row again.
            if (f.kind == FieldKind::Counter)
                column += QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
            else
                column += sqlTypeFor(f.kind)
                    + (f.kind == FieldKind::Text || f.kind == FieldKind::Memo ? QStringLiteral(" COLLATE NOCASE")
                                                                               : QString());
            columns << column;
        }
        db->execute(QStringLiteral("CREATE TABLE %1 (%2)").arg(sqlName(def.name), columns.join(u", ")));
        for (IndexDef &index : def.indexes) {
            if (def.name == QLatin1String("Clients") && index.name == QLatin1String("client_id"))
                index.unique = false;
            // Only the index in the file is left out. The definition still lists it when it is
            // recorded in the catalogue.
            if (def.name == QLatin1String("solutions") && index.name == QLatin1String("QuickLogID"))
                continue;
            QStringList keys;
            for (const QString &c : index.columns)
                keys << sqlName(c);
            // SQLite index names are shared by the whole database, so the name is built from the
            // table and the index together.
            db->execute(QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                            .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(),
                                 sqlName(sqliteIndexName(def.name, index.name)), sqlName(def.name), keys.join(u", ")));
        }
        recordTableInCatalogue(*db, def);
    }
    // With content= the index stores no copy of the texts but reads them from solutions by rowid,
    // so only the triggers keep the two in step.
    db->execute(QStringLiteral("CREATE VIRTUAL TABLE solutions_fts USING fts5(Problem, Client_ID, content='solutions', "
                               "content_rowid='QuickLogID', tokenize='trigram')"));
    db->execute(QStringLiteral("CREATE TRIGGER solutions_fts_insert AFTER INSERT ON solutions BEGIN "
                               "INSERT INTO solutions_fts(rowid, Problem, Client_ID) "
                               "VALUES (new.QuickLogID, new.Problem, new.Client_ID); END"));
    // FTS5 removes an entry of such an index through this 'delete' row, which must carry the old
    // texts exactly as indexed, or stale terms stay behind.
    db->execute(QStringLiteral("CREATE TRIGGER solutions_fts_delete AFTER DELETE ON solutions BEGIN "
                               "INSERT INTO solutions_fts(solutions_fts, rowid, Problem, Client_ID) "
                               "VALUES ('delete', old.QuickLogID, old.Problem, old.Client_ID); END"));
    // The old texts go out before the new ones come in under the same rowid. Updates that set
    // neither column do not fire it.
    db->execute(QStringLiteral("CREATE TRIGGER solutions_fts_update AFTER UPDATE OF Problem, Client_ID ON solutions "
                               "BEGIN INSERT INTO solutions_fts(solutions_fts, rowid, Problem, Client_ID) "
                               "VALUES ('delete', old.QuickLogID, old.Problem, old.Client_ID); "
                               "INSERT INTO solutions_fts(rowid, Problem, Client_ID) "
                               "VALUES (new.QuickLogID, new.Problem, new.Client_ID); END"));
    db->createQueryDef(QStringLiteral("Mailing List"))
        .setSql(QStringLiteral("SELECT Name FROM Employees WHERE Email = 1 ORDER BY Name"));
    db->execute(QStringLiteral("INSERT INTO level (Pictures, Search_View, DoFuzzy, StartupScreen, Search_Case, "
                               "Pause_interval, Problem_Req, Solution_Req, LProb_Types, Escalation, Category, Employee) "
                               "VALUES (0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 9)"));
    db->execute(QStringLiteral("INSERT INTO PreLogOptions (RunOptimization, KeepLogHistory, OpenIncedents, "
                               "SaveOldClient) VALUES (0, 365, 30, 1)"));
    db->execute(QStringLiteral("INSERT INTO caselore_meta (key, value) VALUES ('schema_version', 1)"));
    t.commit();
}

} // namespace caselore::testing
