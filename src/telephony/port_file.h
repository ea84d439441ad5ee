#pragma once

#include <QByteArray>
#include <QString>

namespace caselore {

// The modem settings every window that dials shares, one per line of the port file.
struct PortSettings {
    QString port;       // "COM1" ... "COM4"
    QString method;     // "Pulse" or "Tone"; empty counts as tone
    QString prefix;     // outside-line digits, may be empty
    QString pauseCount; // pauses the pager puts between number and message
    QString interval;   // command delay units between modem commands

    bool operator==(const PortSettings &) const = default;
};

// What a missing port file is written with: the incident log's dial and the pager
// differ in the order of pause count and interval.
inline const PortSettings LogPortDefaults{QStringLiteral("COM2"), QStringLiteral("Tone"), QStringLiteral("9"),
                                          QStringLiteral("5"), QStringLiteral("3")};
inline const PortSettings PagerPortDefaults{QStringLiteral("COM2"), QStringLiteral("Tone"), QStringLiteral("9"),
                                            QStringLiteral("3"), QStringLiteral("5")};

// CLPort.inf in the user's configuration directory.
QString portFilePath();

// Reads a text field by field the classic sequential way: leading blanks are
// skipped, a field ends at a comma or at the line end, and a field that starts
// with a double quote runs to the next double quote (what follows it up to the
// comma or line end is dropped). A comma inside an unquoted value therefore
// splits it and shifts every later field.
class SequentialInput {
public:
    explicit SequentialInput(QByteArray text);
    // The next field; throws EngineError 62 (input past end of file) when none is left.
    QString next();

private:
    bool atLineEnd() const;
    void skipLineEnd();

    QByteArray m_text;
    qsizetype m_pos = 0;
};

// Five values of a few characters each, with room to spare.
inline constexpr int MaxPortFileSize = 4096;

// The five values of the port file. Throws EngineError 53 when the file is missing
// (or cannot be read), 62 when it holds fewer than five fields, and 75 when it is not a
// regular file or is larger than MaxPortFileSize (read without ever waiting).
PortSettings ReadPortFile(const QString &path = portFilePath());
// Writes the five values one per line (CR LF), unquoted, replacing the file whole so
// a reader never sees half of it. Throws EngineError 75 when it cannot be written.
void WritePortFile(const PortSettings &settings, const QString &path = portFilePath());
// Reads the port file; when it is missing or too short, writes `defaults` and reads
// it again from its start. One that is no port file (error 75 above) is left as it is:
// `defaults` are returned and `refusal` says why, for the user. Throws EngineError as
// the two routines above.
PortSettings ReadPortFileOrWrite(const PortSettings &defaults, const QString &path = portFilePath(),
                                 QString *refusal = nullptr);

} // namespace caselore
