/*
 * Takes PostgreSQL advisory locks on two numbers, a class for the purpose and a key from the
 * schema name: presence locks last for the session, write locks for the transaction.
 */
#include "presence_lock.h"

#include "connection.h"
#include "data/engine_error.h"

namespace caselore::pg {

bool tryPresenceLock(Connection &conn, PresenceLock::Mode mode)
{
    // Shared and Exclusive must use the same class to conflict with each other; a maintenance pass
    // locks its own class exclusively, so a second pass is refused.
    const int lockClass = mode == PresenceLock::Mode::MaintenancePass ? MaintenanceClass : PresenceClass;
    const char *function = mode == PresenceLock::Mode::Shared ? "pg_try_advisory_lock_shared" : "pg_try_advisory_lock";
    return conn.queryBool(
        QStringLiteral("SELECT %1(%2, %3)").arg(QLatin1String(function)).arg(lockClass).arg(schemaKey(conn.schema())));
}

void beginWriteTransaction(Connection &conn)
{
    conn.exec(QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(%1, %2)").arg(WriteClass).arg(schemaKey(conn.schema())));
}

std::unique_ptr<Connection> presenceConnection(const ServerConnection &server, const QString &databaseFile,
                                               PresenceLock::Mode mode, QString *reason)
{
    try {
        auto connection = std::make_unique<Connection>(server, schemaForFile(databaseFile), 1000);
        // On refusal the new connection is destroyed on return.
        if (!tryPresenceLock(*connection, mode)) {
            *reason = PresenceLock::heldElsewhereReason();
            return nullptr;
        }
        return connection; // the session holds the lock until it ends
    } catch (const EngineError &e) {
        *reason = QString::fromUtf8(e.what());
        return nullptr;
    }
}

} // namespace caselore::pg
