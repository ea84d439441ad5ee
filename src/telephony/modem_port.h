#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace caselore {

// One open channel to the modem; the channel closes when the object goes away.
class ModemPort {
public:
    virtual ~ModemPort() = default;
    virtual QString portName() const = 0;
    // Writes one command line followed by CR LF and waits until it has left.
    // Throws EngineError 57 (device input/output error).
    virtual void writeLine(const QString &command) = 0;
    // Collects what the modem sends back for up to `ms` milliseconds while the
    // program's windows go on painting, and returns it; returns early once `enough`
    // holds for what was read so far. Throws EngineError 57.
    virtual QByteArray readAnswer(int ms, const std::function<bool(const QByteArray &)> &enough) = 0;
};

// The modem's final result code in what it sent back ("OK", "BUSY", "NO CARRIER",
// "NO DIALTONE", "NO ANSWER", "ERROR", "CONNECT ..."), or empty while none has come.
// Only whole lines count; echoed commands (lines beginning with "AT"), blank lines and
// "RING" are passed over.
QString modemResult(const QByteArray &answer);

// Opens the port a port-file name ("COM1" ... "COM4") stands for. Throws EngineError
// 57 when the name stands for no device or the device cannot be opened; its context
// then names the port, the device and the reason.
using ModemPortOpener = std::function<std::unique_ptr<ModemPort>(const QString &portName)>;

// The serial device of a port name on this workstation: the `COM1` ... `COM4` keys
// of the `[Modem]` section of the workstation's caselore.ini, by default
// /dev/ttyS0 ... /dev/ttyS3. Empty for any other name.
QString serialDevice(const QString &portName);

// The real serial port, through Qt SerialPort.
std::unique_ptr<ModemPort> openSerialModemPort(const QString &portName);

// An opener that hands out `held` itself (without closing it afterwards) when the
// name is that of the held channel, and opens through `opener` otherwise. A serial
// device is held exclusively, so a second channel to it has to be the first one.
ModemPortOpener sharingOpener(ModemPort *held, ModemPortOpener opener);

// The number a text begins with, as the classic Val reads it: blanks skipped, digits
// with one decimal point; 0 when the text does not begin with a number.
double leadingValue(const QString &text);

// One command delay unit: the wait between two modem commands per interval step.
inline constexpr int CommandDelayUnitMs = 200;
// The wait for an interval text, in milliseconds: Val(interval) x `units` x one
// unit; 0 for an interval of 0, a negative one or one that is not a number.
int commandDelayMs(const QString &interval, double units = 1.0);
// Waits that long while the program's windows go on painting and its timers run;
// what the user types or clicks meanwhile waits until the pause is over.
void CommandDelay(const QString &interval, double units = 1.0);

} // namespace caselore
