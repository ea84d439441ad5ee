#pragma once

#include <QString>
#include <QStringList>

namespace caselore::testing {

// A pseudo-terminal pair standing in for a modem: the program opens the slave side
// as its serial device, the test reads what arrived on the master side.
class PtyModem {
public:
    PtyModem();
    ~PtyModem();
    PtyModem(const PtyModem &) = delete;
    PtyModem &operator=(const PtyModem &) = delete;

    bool isOpen() const { return m_master >= 0; }
    QString device() const { return m_device; }
    // Maps a port name ("COM2") to this device in the workstation's settings.
    void mapPort(const QString &portName) const;
    // Everything received so far, split at CR LF; a line still missing its CR LF is
    // returned with "<partial>" in front so a test sees it.
    QStringList lines();
    // The raw bytes received so far.
    QByteArray received();

private:
    void drain();

    int m_master = -1;
    int m_slave = -1;
    QString m_device;
    QByteArray m_buffer;
};

// Maps a port name to any device path in the workstation's settings.
void mapPortToDevice(const QString &portName, const QString &device);
// Removes every port mapping: each port has its default device again.
void clearPortMap();

} // namespace caselore::testing
