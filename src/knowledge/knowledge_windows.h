#pragma once

namespace caselore {

class Session;

// Registers the Problem Viewer and the Diagrams window.
void registerKnowledgeWindows(Session &session);

} // namespace caselore
