// Caselore: the program starts in its login window, in the current working directory.

#include "app/login.h"
#include "app/prompter.h"
#include "app/session.h"
#include "main/windows.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Caselore"));
    QApplication::setOrganizationName(QStringLiteral("Caselore"));
    QApplication::setApplicationVersion(QStringLiteral("2.1"));
    QApplication::setQuitOnLastWindowClosed(false);

    caselore::DialogPrompter prompter;
    caselore::Session session(QDir::currentPath(), prompter);
    caselore::registerMainWindows(session);
    auto *login = new caselore::Login(session);
    login->load();
    if (session.programEnded())
        return 0;
    return QApplication::exec();
}
