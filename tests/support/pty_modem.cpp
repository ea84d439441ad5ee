/*
 * Plays a modem on the master side of a pseudo-terminal, while a settings entry points a port name
 * at the slave device. Whatever arrives is gathered in m_buffer and never removed, so received()
 * and lines() show everything since the start. With answerWith(), a notifier also replies to each
 * complete line, m_answered marking how far replies have got; this needs a running event loop.
 */
#include "pty_modem.h"

#include <QSettings>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace caselore::testing {

PtyModem::PtyModem()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        // With -1 here, reading, sending and answering do nothing, and the destructor closes
        // nothing.
        m_master = m_slave = -1;
        return;
    }
    m_device = QString::fromLocal8Bit(name);
    // Raw on both sides: bytes arrive as the program wrote them, CR LF untouched.
    termios raw {};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    // Non-blocking, so a read or write on this side cannot hang the test.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PtyModem::~PtyModem()
{
    // The notifier watches m_master, so it has to go before that descriptor is closed.
    m_notifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void mapPortToDevice(const QString &portName, const QString &device)
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Caselore"), QStringLiteral("caselore"));
    // Stays in the user's settings after the modem is gone, until clearPortMap() removes the whole
    // group.
    settings.setValue(QStringLiteral("Modem/") + portName, device);
}

void clearPortMap()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Caselore"), QStringLiteral("caselore"));
    settings.remove(QStringLiteral("Modem"));
}

void PtyModem::mapPort(const QString &portName) const
{
    mapPortToDevice(portName, m_device);
}

void PtyModem::drain()
{
    if (m_master < 0)
        return;
    pollfd p{m_master, POLLIN, 0};
    // Ends once 20 ms pass with nothing new, so bytes sent after a longer pause are left for the
    // next call.
    while (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
        char chunk[512];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n <= 0)
            break;
        m_buffer.append(chunk, n);
    }
}

void PtyModem::send(const QByteArray &bytes)
{
    if (m_master < 0 || bytes.isEmpty())
        return;
    [[maybe_unused]] const ssize_t written = ::write(m_master, bytes.constData(), size_t(bytes.size()));
}

void PtyModem::answerWith(std::function<QByteArray(const QString &)> reply)
{
    m_reply = std::move(reply);
    if (!m_reply || m_master < 0) {
        m_notifier.reset();
        return;
    }
    drain();
    m_answered = m_buffer.size(); // only what comes from now on is answered
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { answerNewLines(); });
}

void PtyModem::answerNewLines()
{
    drain();
    // With "ATZ" and CR LF at position 0, end is 3 and m_answered moves to 5. A line still lacking
    // its CR LF waits for a later call.
    for (qsizetype end; (end = m_buffer.indexOf("\r\n", m_answered)) >= 0;) {
        const QString line = QString::fromLatin1(m_buffer.mid(m_answered, end - m_answered));
        m_answered = end + 2;
        if (m_reply)
            send(m_reply(line));
    }
}

std::function<QByteArray(const QString &)> PtyModem::hayes(const QByteArray &dialResult)
{
    return [dialResult](const QString &line) -> QByteArray {
        // Tested before plain AT, which a dial command also starts with. An empty dialResult
        // leaves dialling unanswered.
        if (line.startsWith(QLatin1String("ATD")))
            return dialResult.isEmpty() ? QByteArray() : "\r\n" + dialResult + "\r\n";
        if (line.startsWith(QLatin1String("AT")))
            return "\r\nOK\r\n";
        return {};
    };
}

QByteArray PtyModem::received()
{
    drain();
    return m_buffer;
}

QStringList PtyModem::lines()
{
    drain();
    QStringList result;
    qsizetype start = 0;
    for (qsizetype end; (end = m_buffer.indexOf("\r\n", start)) >= 0; start = end + 2)
        result << QString::fromLatin1(m_buffer.mid(start, end - start));
    // Text after the last CR LF is kept as a marked item, so an unfinished command is not taken
    // for a whole one.
    if (start < m_buffer.size())
        result << QStringLiteral("<partial>") + QString::fromLatin1(m_buffer.mid(start));
    return result;
}

} // namespace caselore::testing
