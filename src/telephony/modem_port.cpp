/*
 * Carries commands to the modem over a serial port and makes sense of what comes back.
 * openSerialModemPort maps a COM name to a device and returns an open channel; writeLine sends on
 * it, and readAnswer collects bytes that modemResult can search for a final result code. Failures
 * to open, write or read are thrown as EngineError with err::DeviceIo. readAnswer and CommandDelay
 * wait in a local event loop that holds back user input, so other events are still handled during
 * a wait.
 */
#include "modem_port.h"

#include "data/engine_error.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSettings>
#include <QTimer>

#include <cmath>

namespace caselore {

namespace {

// How long a command line may take to leave the port before it counts as a device error.
constexpr int WriteTimeoutMs = 5000;

class SerialModemPort final : public ModemPort {
public:
    SerialModemPort(QString portName, const QString &device)
        : m_name(std::move(portName))
        , m_port(device)
    {
    }

    // Returns false instead of throwing, so that openSerialModemPort can name the device and the
    // reason in its own error.
    bool open() { return m_port.open(QIODevice::ReadWrite); }
    QString errorString() const { return m_port.errorString(); }
    QString portName() const override { return m_name; }

    void writeLine(const QString &command) override
    {
        const QByteArray line = command.toLatin1() + "\r\n";
        if (m_port.write(line) != line.size())
            throw EngineError(err::DeviceIo, m_name + QStringLiteral(": ") + m_port.errorString());
        // write only fills the port's buffer, so this loops until the buffer is empty. The timeout
        // applies to each wait, not to the whole line.
        while (m_port.bytesToWrite() > 0) {
            if (!m_port.waitForBytesWritten(WriteTimeoutMs))
                throw EngineError(err::DeviceIo, m_name + QStringLiteral(": ") + m_port.errorString());
        }
    }

    // Tests what has already arrived, then waits for more until enough holds, the time is up or
    // the device fails. A timeout is no error: the bytes read so far are returned. enough must
    // hold a function and accept an empty array, since it is called before anything may have come.
    QByteArray readAnswer(int ms, const std::function<bool(const QByteArray &)> &enough) override
    {
        QByteArray got = m_port.readAll();
        // With ms at 0 or below this is a plain poll that never enters the event loop.
        if (enough(got) || ms <= 0)
            return got;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        // The loop is the context object of these connections, so they end with it and cannot
        // touch the local variables after the return.
        QObject::connect(&m_port, &QSerialPort::readyRead, &loop, [&] {
            got += m_port.readAll();
            if (enough(got))
                loop.quit();
        });
        bool failed = false;
        QObject::connect(&m_port, &QSerialPort::errorOccurred, &loop, [&](QSerialPort::SerialPortError error) {
            // A pseudo-terminal whose other side has nothing to say reports no error; a
            // device that went away does.
            if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
                return;
            // Only noted here and thrown after the loop has ended, because an exception must not
            // pass through Qt's event handling.
            failed = true;
            loop.quit();
        });
        timer.start(ms);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (failed)
            throw EngineError(err::DeviceIo, m_name + QStringLiteral(": ") + m_port.errorString());
        return got;
    }

private:
    QString m_name;
    QSerialPort m_port;
};

// A borrowed channel: writes go to the held one, which stays open when this goes.
class BorrowedModemPort final : public ModemPort {
public:
    explicit BorrowedModemPort(ModemPort &held)
        : m_held(held)
    {
    }
    QString portName() const override { return m_held.portName(); }
    void writeLine(const QString &command) override { m_held.writeLine(command); }
    QByteArray readAnswer(int ms, const std::function<bool(const QByteArray &)> &enough) override
    {
        return m_held.readAnswer(ms, enough);
    }

private:
    // Not owned: the held channel must outlive this object.
    ModemPort &m_held;
};

} // namespace

QString serialDevice(const QString &portName)
{
    static const QRegularExpression comName(QStringLiteral("^COM([1-4])$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // " com3 " matches as COM3 and falls back to /dev/ttyS2, since the device numbers start at 0.
    const auto match = comName.match(portName.trimmed());
    if (!match.hasMatch())
        return {};
    const int number = match.captured(1).toInt();
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Caselore"),
                             QStringLiteral("caselore"));
    const QString fallback = QStringLiteral("/dev/ttyS%1").arg(number - 1);
    const QString device = settings.value(QStringLiteral("Modem/COM%1").arg(number), fallback).toString().trimmed();
    // A key that is present but blank counts as not set.
    return device.isEmpty() ? fallback : device;
}

std::unique_ptr<ModemPort> openSerialModemPort(const QString &portName)
{
    const QString device = serialDevice(portName);
    if (device.isEmpty())
        throw EngineError(err::DeviceIo, QStringLiteral("\"%1\" names no serial port (COM1 to COM4)").arg(portName));
    // The channel keeps the trimmed name in capitals, the form sharingOpener compares against.
    const QString name = portName.trimmed().toUpper();
    auto port = std::make_unique<SerialModemPort>(name, device);
    if (!port->open())
        throw EngineError(err::DeviceIo, QStringLiteral("%1 is %2: %3").arg(name, device, port->errorString()));
    return port;
}

ModemPortOpener sharingOpener(ModemPort *held, ModemPortOpener opener)
{
    // With COM2 held, " com2" gets the borrowed channel and "COM1" a new one; with a null held
    // every name goes to opener. The held pointer is captured as it is, so the returned opener
    // must not be used after that channel has closed.
    return [held, opener = std::move(opener)](const QString &portName) -> std::unique_ptr<ModemPort> {
        if (held && held->portName().compare(portName.trimmed(), Qt::CaseInsensitive) == 0)
            return std::make_unique<BorrowedModemPort>(*held);
        return opener(portName);
    };
}

// Splits at each CR or LF and returns the first line that is a final result. "ATDT
// 5\r\r\nBUSY\r\n" gives "ATDT 5", two empty lines and then "BUSY", which is returned.
QString modemResult(const QByteArray &answer)
{
    static const QByteArrayList finals{"OK", "BUSY", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE", "NO ANSWER", "ERROR"};
    qsizetype start = 0;
    while (start < answer.size()) {
        qsizetype end = start;
        while (end < answer.size() && answer[end] != '\r' && answer[end] != '\n')
            ++end;
        if (end == answer.size())
            break; // a line still being sent
        const QByteArray line = answer.mid(start, end - start).trimmed().toUpper();
        start = end + 1;
        if (finals.contains(line) || line.startsWith("CONNECT"))
            return QString::fromLatin1(line);
    }
    return {};
}

double leadingValue(const QString &text)
{
    // " 2.5x" gives 2.5, "-.5" gives -0.5 and "x2" gives 0; an exponent is not read, so "1e3"
    // gives 1.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+))"));
    const auto match = number.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

int commandDelayMs(const QString &interval, double units)
{
    // With units at 1, "2" gives 400 ms and "12" is cut from 2400 to 1800 ms. The limit scales
    // with units too: at 0.5 it is 900 ms.
    const double ms = leadingValue(interval) * units * CommandDelayUnitMs;
    // One digit is expected (at most 9 units, 1.8 s); more is a typing slip in the
    // port file, and input waits meanwhile, so the wait never goes beyond that.
    const double longest = 9 * units * CommandDelayUnitMs;
    return ms > 0 ? static_cast<int>(std::lround(std::min(ms, longest))) : 0;
}

void CommandDelay(const QString &interval, double units)
{
    const int ms = commandDelayMs(interval, units);
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace caselore
