#pragma once

#include "knowledge/problem_viewer.h"
#include "session_fixture.h"

#include <QPointer>

#include <functional>

namespace caselore::testing {

// A small knowledge base and a loaded Problem Viewer over it, logged in as jsmith.
//   1 ACME  Printer jams          5 ACME  It's broken
//   2 ACME  laser streaks         6 BETA  all hands
//   3 BETA  printer offline       7 ACME  Modem dead
//   4 BETA  Toner low             8 BETA  dial tone missing
// Keywords: printer -> printer, laser (General), toner (jsmith); modem -> dial (other).
class ViewerFixture {
public:
    // `beforeViewer` runs after the login, before the viewer is made (to register
    // windows or change the data the viewer loads).
    explicit ViewerFixture(const QString &login = QStringLiteral("jsmith"), int pause = 250,
                           const std::function<void(SessionFixture &)> &beforeViewer = {});
    ~ViewerFixture();

    ProblemViewer &viewer() { return *m_viewer; }
    Session &session() { return *f.session; }
    // Waits for the delayed first search.
    void waitForFirstSearch();
    // Runs a search at once with the given client entry and text.
    void search(const QString &client, const QString &text);
    QStringList found(); // the problems of the result set, in order

    SessionFixture f{TestWorkDir::Content::Initialised};

private:
    QPointer<ProblemViewer> m_viewer;
};

} // namespace caselore::testing
