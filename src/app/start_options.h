#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace caselore {

// What the command line asks of the program: --help and --version are answered by the
// parser itself (printed, exit 0) before any window system is needed.
struct StartOptions {
    QString workDirOption; // --workdir DIR as given; empty when not given
    bool chooseWorkDir = false; // --choose-workdir: ask even when a folder is known
};

// Parses the program's arguments; prints help, version or an error and ends the process
// for those. Needs a QCoreApplication (or QApplication).
StartOptions parseStartOptions(const QStringList &arguments);

// Where the program runs, chosen in this order: the folder --workdir names (which must
// exist and hold a CASELORE.INI), the current directory when it holds a CASELORE.INI, the folder used last on this
// workstation when it still holds one. Empty `folder` with `error` set: --workdir named a
// folder that cannot be used. Empty `folder` without error: nothing known, ask the user.
struct WorkDirChoice {
    QString folder;
    QString error;
};
WorkDirChoice chooseWorkDir(const QString &option, const QString &current, const QString &remembered);

// The folder used last, kept per user in the workstation settings file.
QString rememberedWorkDir();
void rememberWorkDir(const QString &folder);

} // namespace caselore
