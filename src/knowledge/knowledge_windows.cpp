#include "knowledge_windows.h"

#include "app/session.h"
#include "knowledge/diagrams.h"
#include "knowledge/problem_viewer.h"
#include "knowledge/tree.h"

namespace caselore {

void registerKnowledgeWindows(Session &session)
{
    session.windows().registerWindow(WindowId::Viewer, [&session] { ProblemViewer::open(session); });
    session.windows().registerWindow(WindowId::Tree, [&session] { Tree::open(session); });
    session.windows().registerWindow(WindowId::Diagrams, [&session] {
        ProblemViewer *viewer = ProblemViewer::open(session);
        auto *diagrams = new Diagrams(session, viewer->picture());
        diagrams->load();
    });
}

} // namespace caselore
