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

    bool open() { return m_port.open(QIODevice::WriteOnly); }
    QString portName() const override { return m_name; }

    void writeLine(const QString &command) override
    {
        const QByteArray line = command.toLatin1() + "\r\n";
        if (m_port.write(line) != line.size())
            throw EngineError(err::DeviceIo, m_name + QStringLiteral(": ") + m_port.errorString());
        while (m_port.bytesToWrite() > 0) {
            if (!m_port.waitForBytesWritten(WriteTimeoutMs))
                throw EngineError(err::DeviceIo, m_name + QStringLiteral(": ") + m_port.errorString());
        }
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

private:
    ModemPort &m_held;
};

} // namespace

QString serialDevice(const QString &portName)
{
    static const QRegularExpression comName(QStringLiteral("^COM([1-4])$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = comName.match(portName.trimmed());
    if (!match.hasMatch())
        return {};
    const int number = match.captured(1).toInt();
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Caselore"),
                             QStringLiteral("caselore"));
    const QString fallback = QStringLiteral("/dev/ttyS%1").arg(number - 1);
    const QString device = settings.value(QStringLiteral("Modem/COM%1").arg(number), fallback).toString().trimmed();
    return device.isEmpty() ? fallback : device;
}

std::unique_ptr<ModemPort> openSerialModemPort(const QString &portName)
{
    const QString device = serialDevice(portName);
    if (device.isEmpty())
        throw EngineError(err::DeviceIo, QStringLiteral("no serial device for port \"%1\"").arg(portName));
    auto port = std::make_unique<SerialModemPort>(portName.trimmed().toUpper(), device);
    if (!port->open())
        throw EngineError(err::DeviceIo, QStringLiteral("cannot open %1 (%2)").arg(device, portName));
    return port;
}

ModemPortOpener sharingOpener(ModemPort *held, ModemPortOpener opener)
{
    return [held, opener = std::move(opener)](const QString &portName) -> std::unique_ptr<ModemPort> {
        if (held && held->portName().compare(portName.trimmed(), Qt::CaseInsensitive) == 0)
            return std::make_unique<BorrowedModemPort>(*held);
        return opener(portName);
    };
}

double leadingValue(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+))"));
    const auto match = number.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

int commandDelayMs(const QString &interval, double units)
{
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
