/*
 * Builds a small knowledge base, logs a user in and loads a viewer over it, then lets tests run
 * searches and read what they found. The rows go in before the session attaches, so login and the
 * viewer's load see finished data. Results are read from the session's SolutionsDynaset, not from
 * widgets.
 */
#include "viewer_fixture.h"

#include "data/passwords.h"

#include <QComboBox>
#include <QListWidget>
#include <QtTest>

namespace caselore::testing {

ViewerFixture::ViewerFixture(const QString &login, int pause, const std::function<void(SessionFixture &)> &beforeViewer)
{
    {
        auto db = f.dir.open();
        db->execute(QStringLiteral("INSERT INTO Clients (Client_ID, Client_Name, Picture) VALUES ('ACME', 'Acme', "
                                   "'acme.bmp'), ('BETA', 'Beta', NULL)"));
        const char *rows[][2] = {{"ACME", "Printer jams"}, {"ACME", "laser streaks"}, {"BETA", "printer offline"},
                                 {"BETA", "Toner low"},    {"ACME", "It's broken"},   {"BETA", "all hands"},
                                 {"ACME", "Modem dead"},   {"BETA", "dial tone missing"}};
        // Insertion order gives the numbers 1 to 8 in the header's table. Bound parameters let the
        // apostrophe in "It's broken" through without escaping.
        for (const auto &r : rows)
            db->execute(QStringLiteral("INSERT INTO solutions (Client_ID, Problem, Solution, Auth_Name, Auth_Date) "
                                       "VALUES (?, ?, 'fix it', 'Writer', '2026-01-02')"),
                        {QString::fromLatin1(r[0]), QString::fromLatin1(r[1])});
        db->execute(QStringLiteral("INSERT INTO search (keyword, RelatedKeyWord, auth_name) VALUES "
                                   "('printer', 'printer', 'General'), ('printer', 'laser', 'GENERAL'), "
                                   "('printer', 'toner', 'jsmith'), ('modem', 'dial', 'other')"));
        db->execute(QStringLiteral("INSERT INTO Employees (Name, Login, Password, Level) VALUES ('John Smith', "
                                   "'jsmith', ?, 5)"),
                    {hashPassword(QStringLiteral("x"))});
        db->execute(QStringLiteral("INSERT INTO Features (Login, Pause_interval, StartupScreen, Search_Case, "
                                   "DoFuzzy) VALUES ('jsmith', ?, 'Viewer', 1, 0)"),
                    {pause});
    }
    f.attach();
    f.login(login);
    // The default is an empty std::function, and calling one throws.
    if (beforeViewer)
        beforeViewer(f);
    m_viewer = new ProblemViewer(*f.session);
    m_viewer->load();
}

ViewerFixture::~ViewerFixture()
{
    // Runs before f is destroyed, so the session outlives the viewer. The QPointer is null if the
    // viewer has already gone, and deleting null does nothing.
    delete m_viewer.data();
}

void ViewerFixture::waitForFirstSearch()
{
    QTRY_COMPARE(m_viewer->searchCount(), 1);
}

void ViewerFixture::search(const QString &client, const QString &text)
{
    m_viewer->selectClient(client);
    m_viewer->pauseTimer()->stop();
    m_viewer->searchListings()->setEditText(text);
    m_viewer->RunSearch();
}

QStringList ViewerFixture::found()
{
    QStringList problems;
    RecordSet *set = f.session->SolutionsDynaset.get();
    if (!set || !set->hasCurrent())
        return problems;
    set->moveFirst();
    for (; !set->eof(); set->moveNext())
        problems << set->textOrEmpty(QStringLiteral("Problem"));
    // Leaves the set on its first record, not past the end where the loop stopped.
    set->moveFirst();
    return problems;
}

} // namespace caselore::testing
