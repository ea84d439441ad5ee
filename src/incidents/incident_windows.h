#pragma once

namespace caselore {

class Session;

// Registers the Logging System and the category setup.
void registerIncidentWindows(Session &session);

} // namespace caselore
