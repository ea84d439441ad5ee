/*
 * Sets up a session in stages, so a test takes only those it needs. The constructor ties the
 * session to the scripted prompter and the recorders, `attach()` opens the database and its record
 * sets, and `login()` reads the employee through that database. `login()` uses `MainDatabase`, so
 * it needs `attach()` or another opening first.
 */
#include "session_fixture.h"

#include "data/settings.h"
#include "data/workdir.h"

namespace caselore::testing {

SessionFixture::SessionFixture(TestWorkDir::Content content, bool fakeWindows) : dir(content)
{
    // `session` is declared after `dir` and `prompter`, so it is destroyed while both still exist.
    session = std::make_unique<Session>(dir.path(), prompter);
    session->setEndProgramHandler([this] { ++endCount; });
    if (fakeWindows) {
        for (WindowId id : {WindowId::Viewer, WindowId::Log, WindowId::Tree, WindowId::Email, WindowId::EmailChecker})
            session->windows().registerWindow(id, [this, id] { opened << id; });
    }
}

void SessionFixture::attach()
{
    Session &s = *session;
    s.MainDatabase = std::make_unique<Database>(s.databaseFile(), workdir::engineOptions(s.workDir()));
    s.SolutionsDynaset = s.MainDatabase->openRecordSet(QStringLiteral("SELECT * FROM solutions"));
    s.SolutionsTable = s.MainDatabase->openTable(QStringLiteral("solutions"));
    s.SolutionsTable->setIndex(QStringLiteral("QuickLogID"));
    s.ClientsTable = s.MainDatabase->openTable(QStringLiteral("Clients"));
    s.ClientsTable->setIndex(QStringLiteral("client_id"));
    s.EscalationTable = s.MainDatabase->openTable(QStringLiteral("Escalation"));
    s.EscalationTable->setIndex(QStringLiteral("Escalation"));
}

void SessionFixture::login(const QString &loginName)
{
    Session &s = *session;
    const auto rows = s.MainDatabase->query(QStringLiteral("SELECT Name, Login, Level FROM Employees WHERE Login = ?"),
                                            {loginName});
    // An unknown login is no error: the state becomes "nobody" at level 0, and the features are
    // then loaded for an empty login.
    if (rows.empty()) {
        s.CurrentUserName = Session::NoLogin;
        s.CurrentLogin.clear();
        s.CurrentLevel = 0;
    } else {
        s.CurrentUserName = rows[0][0].toString();
        s.CurrentLogin = rows[0][1].toString();
        s.CurrentLevel = static_cast<qint16>(rows[0][2].toInt());
    }
    LoadFeatures(s.databaseFile(), s.CurrentLogin, s.CurrentFeatures, s.FeatureLevels);
}

} // namespace caselore::testing
