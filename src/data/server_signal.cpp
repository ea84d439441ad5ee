/*
 * Raises and hears PostgreSQL notifications; on any other engine raising returns at once and
 * open() gives null. The constructor connects and calls listen(), and from then on the socket
 * notifier wakes readNotifications(), which turns notes on the listener's channel into
 * signalled(). When reading fails, m_lost is set and the object stays silent until reconnect()
 * runs listen() again.
 */
#include "server_signal.h"

#include "engine_error.h"
#include "postgres/connection.h"

#include <QSocketNotifier>

#include <libpq-fe.h>

namespace caselore {

void raiseServerSignal(Database &db, const QString &channel)
{
    if (db.engine() != Engine::PostgreSQL)
        return;
    // The channel is a bound value here, while LISTEN takes no parameters and needs it written
    // into the statement.
    db.query(QStringLiteral("SELECT pg_notify(?, '')"), {channel});
}

std::unique_ptr<ServerSignalListener> ServerSignalListener::open(const QString &fileName, const OpenOptions &options,
                                                                 const QString &channel)
{
    if (options.engine != Engine::PostgreSQL)
        return nullptr;
    return std::unique_ptr<ServerSignalListener>(new ServerSignalListener(fileName, options, channel));
}

ServerSignalListener::ServerSignalListener(const QString &fileName, const OpenOptions &options, QString channel)
    : m_channel(std::move(channel))
{
    if (!options.configurationError.isEmpty())
        throw EngineError(err::SystemDatabase, options.configurationError);
    m_connection = std::make_unique<pg::Connection>(options.server, pg::schemaForFile(fileName), options.busyTimeoutMs);
    listen();
}

ServerSignalListener::~ServerSignalListener() = default;

void ServerSignalListener::listen()
{
    PGconn *conn = m_connection->handle();
    const QByteArray name = m_channel.toUtf8();
    // The channel is an identifier here; libpq quotes it, so any name stands as it is.
    char *quoted = PQescapeIdentifier(conn, name.constData(), size_t(name.size()));
    if (!quoted)
        throw EngineError(err::DiskOrNetwork, QString::fromUtf8(PQerrorMessage(conn)).trimmed());
    const QString statement = QStringLiteral("LISTEN ") + QString::fromUtf8(quoted);
    // Freed before exec(), so a throw from the statement does not leak the libpq buffer.
    PQfreemem(quoted);
    m_connection->exec(statement);
    m_notifier = std::make_unique<QSocketNotifier>(PQsocket(conn), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ServerSignalListener::readNotifications);
    m_lost = false;
}

bool ServerSignalListener::lost() const
{
    return m_lost || m_connection->lost();
}

void ServerSignalListener::reconnect()
{
    // The notifier is tied to the old socket, so it goes before the connection is remade; listen()
    // makes one for the new socket. If reconnecting throws, m_notifier stays null and the call can
    // be repeated.
    m_notifier.reset();
    m_connection->reconnect();
    listen();
}

void ServerSignalListener::readNotifications()
{
    PGconn *conn = m_connection->handle();
    if (PQconsumeInput(conn) == 0) {
        // The server went away: stop watching a dead socket until reconnect().
        m_lost = true;
        m_notifier->setEnabled(false);
        return;
    }
    bool heard = false;
    while (PGnotify *note = PQnotifies(conn)) {
        if (QString::fromUtf8(note->relname) == m_channel)
            heard = true;
        PQfreemem(note);
    }
    // Several queued notes on the channel give one signalled(), emitted after the queue is drained
    // and each note freed.
    if (heard)
        emit signalled();
}

} // namespace caselore
