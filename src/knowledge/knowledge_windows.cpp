/*
 * Ties the ids of the Problem Viewer, the Logic Tree and the Diagrams window to functions that
 * open them, then has the fuzzy search setup register itself.
 */
#include "knowledge_windows.h"

#include "app/session.h"
#include "app/shared_routines.h"
#include "knowledge/diagrams.h"
#include "knowledge/fuzzy_setup.h"
#include "knowledge/problem_viewer.h"
#include "knowledge/tree.h"

#include <QPointer>

namespace caselore {

void registerKnowledgeWindows(Session &session)
{
    session.windows().registerWindow(WindowId::Viewer, [&session] { ProblemViewer::open(session); });
    session.windows().registerWindow(WindowId::Tree, [&session] { Tree::open(session); });
    session.windows().registerWindow(WindowId::Diagrams, [&session] {
        // One Diagrams window at a time: a second request shows the open one.
        static QPointer<Diagrams> open;
        if (raiseIfOpen(open))
            return;
        // Diagrams starts from the picture the viewer is showing, so the viewer is opened first.
        ProblemViewer *viewer = ProblemViewer::open(session);
        open = new Diagrams(session, viewer->picture());
        open->load();
    });
    registerFuzzySetupWindow(session);
}

} // namespace caselore
