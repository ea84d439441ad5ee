#pragma once

namespace caselore {

class Session;

// Registers the Problem Viewer, the Logic Tree and the Diagrams window.
void registerKnowledgeWindows(Session &session);

} // namespace caselore
