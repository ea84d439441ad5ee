#pragma once

namespace caselore {

class Session;

// Registers the Logging System.
void registerIncidentWindows(Session &session);

} // namespace caselore
