/*
 * Reads the command line and settles which folder the program runs in. The folder text from
 * parseStartOptions is the first candidate for chooseWorkDir, and the value from rememberedWorkDir
 * is its last. One test, whether the folder's ini file exists, decides for each candidate.
 * chooseWorkDir neither reads nor writes the settings, so remembering its result takes a separate
 * call to rememberWorkDir.
 */
#include "app/start_options.h"

#include "data/workdir.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <cstdio>
#include <cstdlib>

namespace caselore {

namespace {

const QString LastWorkDirKey = QStringLiteral("Start/LastWorkDir");

// QSettings can be neither copied nor moved, so it must be built in the return statement; a named
// local would not compile.
QSettings workstationSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Caselore"), QStringLiteral("caselore"));
}

bool holdsInstallation(const QString &folder)
{
    // isFile() also turns down a directory that bears the ini file's name.
    return !folder.isEmpty() && QFileInfo(workdir::iniFile(folder)).isFile();
}

// The window system's own options, which QApplication takes from the command line
// after this first look; they are passed over here.
QStringList withoutWindowSystemOptions(const QStringList &arguments)
{
    // Each of these takes the next argument as its value: "caselore -platform offscreen -w /srv"
    // becomes "caselore -w /srv".
    static const QStringList withValue{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                       "-qwindowgeometry", "-qwindowtitle", "-qwindowicon", "-display",
                                       "-geometry", "-style", "-stylesheet", "-session", "-name", "-title"};
    static const QStringList flags{"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount", "-qwindowvisible"};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Index 0 is the program name, which the parser expects to find first, so it is kept
        // whatever it says.
        if (i > 0 && withValue.contains(a)) {
            ++i;
            continue;
        }
        if (i > 0 && flags.contains(a))
            continue;
        kept << a;
    }
    return kept;
}

} // namespace

StartOptions parseStartOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Caselore, the support desk: incidents, knowledge base, logic tree and messages.\n"
                       "Runs in a working directory that holds CASELORE.INI (made by caselore-admin)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption workdir(QStringList{QStringLiteral("w"), QStringLiteral("workdir")},
                                     QStringLiteral("Run in the working directory <dir> (the site's shared folder)."),
                                     QStringLiteral("dir"));
    parser.addOption(workdir);
    const QCommandLineOption choose(QStringLiteral("choose-workdir"),
                                    QStringLiteral("Ask for the working directory, even when one was used before."));
    parser.addOption(choose);
    parser.process(withoutWindowSystemOptions(arguments)); // --help, --version and errors end the process here
    // A folder given without --workdir lands here and ends the process with status 2.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: unexpected argument %s\n%s", "caselore",
                     qPrintable(parser.positionalArguments().constFirst()), qPrintable(parser.helpText()));
        std::exit(2);
    }
    return {parser.value(workdir), parser.isSet(choose)};
}

WorkDirChoice chooseWorkDir(const QString &option, const QString &current, const QString &remembered)
{
    // A named folder that fails a check ends the search with an error instead of falling back to
    // the current or remembered one.
    if (!option.isEmpty()) {
        const QFileInfo info(option);
        if (!info.exists())
            return {{}, QStringLiteral("the working directory %1 does not exist").arg(option)};
        if (!info.isDir())
            return {{}, QStringLiteral("%1 is not a directory").arg(option)};
        // A folder named on the command line is told apart from a damaged installation:
        // nothing has been set up in it yet.
        if (!holdsInstallation(option))
            return {{}, QStringLiteral("the working directory %1 holds no CASELORE.INI, so Caselore has not been set up "
                                       "there.\nMake a new site with: caselore-admin init %1\n"
                                       "or one with sample data with: caselore-admin demo %1")
                            .arg(option)};
        return {info.absoluteFilePath(), {}};
    }
    if (holdsInstallation(current))
        return {QFileInfo(current).absoluteFilePath(), {}};
    // A remembered folder that was moved or deleted fails this test, and the empty result follows
    // without an error.
    if (holdsInstallation(remembered))
        return {QFileInfo(remembered).absoluteFilePath(), {}};
    return {};
}

QString rememberedWorkDir()
{
    return workstationSettings().value(LastWorkDirKey).toString();
}

void rememberWorkDir(const QString &folder)
{
    QSettings settings = workstationSettings();
    // cleanPath() tidies separators and dots but leaves a relative path relative, so pass an
    // absolute one.
    settings.setValue(LastWorkDirKey, QDir::cleanPath(folder));
}

} // namespace caselore
