#pragma once

#include "database.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace caselore {

namespace pg {
class Connection;
}

// Signals between workstations through the database server, for sites whose
// workstations share no folder: a signal raised on a channel reaches every
// workstation listening on it. The file engine has no such signals: raising one does
// nothing there, and no listener is made.

// Raises a signal on `channel`. Inside a transaction the server delivers it only
// when the transaction commits, and never when it is rolled back. Throws EngineError.
void raiseServerSignal(Database &db, const QString &channel);

// Listens on one channel over a connection of its own, so the program's statements
// never wait for it; `signalled` is emitted on the thread's event loop.
class ServerSignalListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServerSignalListener)

public:
    // A listener on the server that holds the database `fileName` (as Database opens
    // it with `options`); null on the file engine. Throws EngineError (3043 when the
    // server cannot be reached).
    static std::unique_ptr<ServerSignalListener> open(const QString &fileName, const OpenOptions &options,
                                                      const QString &channel);
    ~ServerSignalListener() override;

    QString channel() const { return m_channel; }
    // Whether the connection has gone away; signals raised meanwhile are not heard.
    bool lost() const;
    // Connects and listens again after the connection was lost. Throws 3043 while the
    // server is still out of reach.
    void reconnect();

signals:
    void signalled();

private:
    ServerSignalListener(const QString &fileName, const OpenOptions &options, QString channel);
    void listen();
    void readNotifications();

    QString m_channel;
    std::unique_ptr<pg::Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_lost = false;
};

} // namespace caselore
