/*
 * Keeps the modem settings in a small text file of five values without names, so reading and
 * writing must use the same order. The bytes are read under strict limits, then split into fields
 * by SequentialInput. The error numbers steer recovery: FileNotFound and InputPastEnd lead to the
 * file being written anew from the defaults, while FileAccess on reading leaves it untouched.
 */
#include "port_file.h"

#include "data/engine_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <QScopeGuard>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace caselore {

QString portFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("CLPort.inf"));
}

SequentialInput::SequentialInput(QByteArray text)
    : m_text(std::move(text))
{
}

// The end of the text counts as a line end, so callers may index m_text at m_pos once this has
// returned false.
bool SequentialInput::atLineEnd() const
{
    return m_pos >= m_text.size() || m_text[m_pos] == '\r' || m_text[m_pos] == '\n';
}

// Takes CR, LF or the pair CR LF as one line end. Testing CR first keeps the pair from yielding an
// extra empty field.
void SequentialInput::skipLineEnd()
{
    if (m_pos < m_text.size() && m_text[m_pos] == '\r')
        ++m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '\n')
        ++m_pos;
}

QString SequentialInput::next()
{
    // Only the very end of the text is past the end. An empty line still yields an empty field, so
    // an empty prefix does not shift the values after it.
    if (m_pos >= m_text.size())
        throw EngineError(err::InputPastEnd, QStringLiteral("port file"));
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
        ++m_pos;

    QByteArray field;
    if (m_pos < m_text.size() && m_text[m_pos] == '"') {
        const qsizetype close = m_text.indexOf('"', m_pos + 1);
        // Without a closing quote the field takes the whole rest of the text, line ends included.
        const qsizetype end = close < 0 ? m_text.size() : close;
        field = m_text.mid(m_pos + 1, end - m_pos - 1);
        m_pos = close < 0 ? m_text.size() : close + 1;
        while (!atLineEnd() && m_text[m_pos] != ',')
            ++m_pos;
    } else {
        const qsizetype start = m_pos;
        while (!atLineEnd() && m_text[m_pos] != ',')
            ++m_pos;
        field = m_text.mid(start, m_pos - start);
    }
    // Exactly one separator is consumed: "A," before a line end therefore gives "A" and then an
    // empty field.
    if (m_pos < m_text.size() && m_text[m_pos] == ',')
        ++m_pos;
    else
        skipLineEnd();
    // The file is written in the single-byte code page; its values are plain ASCII.
    return QString::fromLatin1(field);
}

namespace {

// Reads the whole port file, refusing what cannot be one: opened without waiting (a FIFO
// would block the start), a regular file only (a link to a device would be read for
// ever), and no larger than five short lines can be.
QByteArray readPortFileBytes(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw EngineError(err::FileNotFound, path);
    auto closeIt = qScopeGuard([fd] { ::close(fd); });
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read even if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw EngineError(err::FileAccess, QStringLiteral("%1 is not a regular file").arg(path));
    if (st.st_size > MaxPortFileSize)
        throw EngineError(err::FileAccess,
                          QStringLiteral("%1 is larger than a port file can be (%2 bytes)").arg(path).arg(st.st_size));
    // One byte above the limit lets growth show: 4096 bytes are accepted, a 4097th is refused
    // below.
    QByteArray bytes(MaxPortFileSize + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // read may return fewer bytes than asked for, so the loop goes on until the end of the file or
    // a full buffer.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EngineError(err::FileNotFound, path);
        if (n == 0)
            break;
        got += n;
    }
    if (got > MaxPortFileSize) // grew while it was read
        throw EngineError(err::FileAccess, QStringLiteral("%1 is larger than a port file can be").arg(path));
    bytes.truncate(got);
    return bytes;
}

} // namespace

// Fields after the fifth are ignored.
PortSettings ReadPortFile(const QString &path)
{
    SequentialInput input(readPortFileBytes(path));
    PortSettings s;
    s.port = input.next();
    s.method = input.next();
    s.prefix = input.next();
    s.pauseCount = input.next();
    s.interval = input.next();
    return s;
}

void WritePortFile(const PortSettings &settings, const QString &path)
{
    // The directory may not exist yet. A failure here is not tested, as opening the file then
    // fails as well.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only in commit; leaving earlier
    // keeps the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EngineError(err::FileAccess, path);
    for (const QString &value :
         {settings.port, settings.method, settings.prefix, settings.pauseCount, settings.interval})
        file.write(value.toLatin1() + "\r\n");
    // A failed write above also makes commit return false, so the single writes need no test.
    if (!file.commit())
        throw EngineError(err::FileAccess, path);
}

PortSettings ReadPortFileOrWrite(const PortSettings &defaults, const QString &path, QString *refusal)
{
    try {
        return ReadPortFile(path);
    } catch (const EngineError &e) {
        if (e.number() == err::FileAccess) {
            // Not a port file: left as it is, and the defaults used this time.
            if (refusal)
                *refusal = QStringLiteral("THE PORT FILE CANNOT BE USED: %1.\rTHE DEFAULT PORT SETTINGS ARE USED.")
                               .arg(e.context());
            return defaults;
        }
        if (e.number() != err::FileNotFound && e.number() != err::InputPastEnd)
            throw;
    }
    // Both calls stand outside the try, so a second failure reaches the caller instead of starting
    // another round. Reading back returns the values as later reads will see them.
    WritePortFile(defaults, path);
    return ReadPortFile(path);
}

} // namespace caselore
