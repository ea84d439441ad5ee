#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSocketNotifier;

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
    // Answers like a modem from now on: each whole command line that arrives while the
    // event loop runs is passed to `reply`, and what it returns is sent back at once
    // (nothing for an empty text). An empty function stops answering.
    void answerWith(std::function<QByteArray(const QString &line)> reply);
    // What a Hayes modem with echo off says: "OK" to "ATH" and "ATH1", `dialResult`
    // (empty for nothing at all) to a dial command.
    static std::function<QByteArray(const QString &)> hayes(const QByteArray &dialResult);
    // Sends bytes to the program as the modem would.
    void send(const QByteArray &bytes);

private:
    void drain();
    void answerNewLines();

    int m_master = -1;
    int m_slave = -1;
    QString m_device;
    QByteArray m_buffer;
    qsizetype m_answered = 0; // bytes of m_buffer whose lines were answered
    std::function<QByteArray(const QString &)> m_reply;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Maps a port name to any device path in the workstation's settings.
void mapPortToDevice(const QString &portName, const QString &device);
// Removes every port mapping: each port has its default device again.
void clearPortMap();

} // namespace caselore::testing
