#include "port_file.h"

#include "data/engine_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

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

bool SequentialInput::atLineEnd() const
{
    return m_pos >= m_text.size() || m_text[m_pos] == '\r' || m_text[m_pos] == '\n';
}

void SequentialInput::skipLineEnd()
{
    if (m_pos < m_text.size() && m_text[m_pos] == '\r')
        ++m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == '\n')
        ++m_pos;
}

QString SequentialInput::next()
{
    if (m_pos >= m_text.size())
        throw EngineError(err::InputPastEnd, QStringLiteral("port file"));
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t'))
        ++m_pos;

    QByteArray field;
    if (m_pos < m_text.size() && m_text[m_pos] == '"') {
        const qsizetype close = m_text.indexOf('"', m_pos + 1);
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
    if (m_pos < m_text.size() && m_text[m_pos] == ',')
        ++m_pos;
    else
        skipLineEnd();
    // The file is written in the single-byte code page; its values are plain ASCII.
    return QString::fromLatin1(field);
}

PortSettings ReadPortFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EngineError(err::FileNotFound, path);
    SequentialInput input(file.readAll());
    file.close();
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
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EngineError(err::FileAccess, path);
    for (const QString &value :
         {settings.port, settings.method, settings.prefix, settings.pauseCount, settings.interval})
        file.write(value.toLatin1() + "\r\n");
    if (!file.commit())
        throw EngineError(err::FileAccess, path);
}

PortSettings ReadPortFileOrWrite(const PortSettings &defaults, const QString &path)
{
    try {
        return ReadPortFile(path);
    } catch (const EngineError &e) {
        if (e.number() != err::FileNotFound && e.number() != err::InputPastEnd)
            throw;
    }
    WritePortFile(defaults, path);
    return ReadPortFile(path);
}

} // namespace caselore
