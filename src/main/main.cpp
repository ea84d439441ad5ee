// Caselore: the program starts in its login window, in its working directory.

#include "app/login.h"
#include "app/prompter.h"
#include "app/session.h"
#include "app/start_options.h"
#include "main/windows.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

#include <cstdio>

namespace {

void nameTheProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("Caselore"));
    QCoreApplication::setOrganizationName(QStringLiteral("Caselore"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1"));
}

} // namespace

int main(int argc, char **argv)
{
    // The command line first, without a window system: --help and --version work on a
    // console, and a bad --workdir is told there.
    caselore::StartOptions options;
    caselore::WorkDirChoice choice;
    {
        QCoreApplication console(argc, argv);
        nameTheProgram();
        options = caselore::parseStartOptions(QCoreApplication::arguments());
        if (!options.chooseWorkDir)
            choice = caselore::chooseWorkDir(options.workDirOption, QDir::currentPath(),
                                             caselore::rememberedWorkDir());
        if (!choice.error.isEmpty()) {
            std::fprintf(stderr, "caselore: %s\n", qPrintable(choice.error));
            return 2;
        }
    }

    QApplication app(argc, argv);
    nameTheProgram();
    QApplication::setDesktopFileName(QStringLiteral("org.caselore.Caselore"));
    QApplication::setQuitOnLastWindowClosed(false);

    QString workDir = choice.folder;
    if (workDir.isEmpty()) {
        // Started from the menu, or in a folder that is no working directory, with none
        // used before on this workstation: ask for the site's folder.
        const QString last = caselore::rememberedWorkDir();
        workDir = QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Choose the Caselore working folder"),
                                                    last.isEmpty() ? QDir::homePath() : last);
        if (workDir.isEmpty())
            return 0;
    }
    caselore::rememberWorkDir(workDir);

    caselore::DialogPrompter prompter;
    caselore::Session session(workDir, prompter);
    caselore::registerMainWindows(session);
    auto *login = new caselore::Login(session);
    login->load();
    if (session.programEnded())
        return 0;
    return QApplication::exec();
}
