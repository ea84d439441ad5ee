#pragma once

#include "app/session.h"
#include "scripted_prompter.h"
#include "test_workdir.h"

#include <QList>

#include <memory>

namespace caselore::testing {

// A session over a temporary working directory with a scripted prompter; ending
// the program is recorded instead of quitting, and the main windows' openers record
// which one was asked for.
class SessionFixture {
public:
    explicit SessionFixture(TestWorkDir::Content content = TestWorkDir::Content::Demo, bool fakeWindows = true);

    TestWorkDir dir;
    ScriptedPrompter prompter;
    std::unique_ptr<Session> session;
    int endCount = 0;
    QList<WindowId> opened;

    // Opens MainDatabase and the shared record sets as the login window does.
    void attach();
    void login(const QString &loginName); // sets the login state and loads the settings
};

} // namespace caselore::testing
