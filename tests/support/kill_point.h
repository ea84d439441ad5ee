#pragma once

#include "data/crash_point.h"

#include <csignal>
#include <unistd.h>

#include <QByteArray>
#include <QString>

namespace caselore::testing {

// The crash point of a helper process: it kills itself (SIGKILL, nothing cleaned up, as
// a workstation switched off) where the write passes `spec`, "NAME" the first time or
// "NAME@N" the N-th time it passes NAME. An empty spec never kills.
inline CrashPoint killAt(const QString &spec)
{
    const qsizetype at = spec.indexOf(QLatin1Char('@'));
    const QByteArray name = (at < 0 ? spec : spec.left(at)).toUtf8();
    const int passage = at < 0 ? 1 : spec.mid(at + 1).toInt();
    if (name.isEmpty())
        return {};
    return [name, passage, passed = 0](const char *point) mutable {
        if (name == point && ++passed == passage)
            ::kill(::getpid(), SIGKILL);
    };
}

} // namespace caselore::testing
