/*
 * Releases the session's database objects in a fixed order and ends the program once, through the
 * installed handler or by closing the top-level windows and leaving the event loop.
 */
#include "session.h"

#include "data/workdir.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace caselore {

Session::Session(QString workDir, Prompter &prompter) : m_workDir(std::move(workDir)), m_prompter(prompter) {}

Session::~Session()
{
    closeDatabase();
}

QString Session::databaseFile() const
{
    return workdir::databaseFile(m_workDir);
}

void Session::closeDatabase()
{
    // MainDatabase goes last, after the record sets and tables.
    LogSet.reset();
    SolutionsDynaset.reset();
    SolutionsTable.reset();
    ClientsTable.reset();
    EscalationTable.reset();
    MainDatabase.reset();
}

void Session::endProgram()
{
    if (m_ended)
        return;
    // Set before any window closes, so a nested call returns at once.
    m_ended = true;
    if (m_endHandler) {
        m_endHandler();
        return;
    }
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    closeDatabase();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

} // namespace caselore
