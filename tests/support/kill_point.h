#pragma once

#include "data/crash_point.h"

#include <csignal>
#include <unistd.h>

#include <QByteArray>
#include <QString>

namespace caselore::testing {

// The crash point of a helper process: it kills itself (SIGKILL, nothing cleaned up, as
// a workstation switched off) where the write passes `point`, "NAME" the first time or
// "NAME@N" the N-th time it passes NAME. An empty point never kills.
inline CrashPoint killAt(const QString &point)
{
    const qsizetype at = point.indexOf(QLatin1Char('@'));
    const QByteArray name = (at < 0 ? point : point.left(at)).toUtf8();
    const int passage = at < 0 ? 1 : point.mid(at + 1).toInt();
    if (name.isEmpty())
        return {};
    return [name, passage, passed = 0](const char *point) mutable {
        if (name == point && ++passed == passage)
            ::kill(::getpid(), SIGKILL);
    };
}

} // namespace caselore::testing
