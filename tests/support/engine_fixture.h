#pragma once

#include "data/database.h"
#include "data/engine.h"

#include <QMetaType>
#include <QString>

#include <optional>

Q_DECLARE_METATYPE(caselore::Engine)

namespace caselore::testing {

// The engine the working directories a test makes from now on use (SQLite unless set,
// or unless CASELORE_TEST_ENGINE=postgres is in the environment).
Engine currentEngine();
void useEngine(Engine engine);

// Why the private test server cannot be used (no server binary, or the test was not
// started by CTest with it); nothing when it can.
std::optional<QString> serverUnavailable();

// A new, empty database on the test server for one working directory; dropped again
// by dropServerDatabase (or when the test program ends). Throws EngineError.
ServerConnection createServerDatabase();
void dropServerDatabase(const ServerConnection &database);
// The libpq connection string for `database` ("host='...' port='...' ..."), as a user
// gives it to caselore-admin.
QString connectionString(const ServerConnection &database);

// The lines of the plan the engine makes for a query. On the server sequential scans
// are ruled out for it, so the plan shows whether an index can serve the query at all,
// however few rows a test's tables hold.
QString queryPlan(Database &db, const QString &sql);

// Adds the global rows "sqlite" and "postgres" (column "engine"): every test function
// runs once per engine. Call from initTestCase_data().
void addEngineRows();
// From init(): takes the row's engine, or skips the test when the server is missing.
#define CASELORE_USE_ROW_ENGINE()                                                                                  \
    do {                                                                                                           \
        QFETCH_GLOBAL(caselore::Engine, engine);                                                                   \
        if (engine == caselore::Engine::PostgreSQL) {                                                              \
            if (const auto why = caselore::testing::serverUnavailable())                                           \
                QSKIP(qPrintable(*why));                                                                           \
        }                                                                                                          \
        caselore::testing::useEngine(engine);                                                                      \
    } while (false)

} // namespace caselore::testing
