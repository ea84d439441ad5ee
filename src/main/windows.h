#pragma once

namespace caselore {

class Session;

// Registers every window this build has with the session's window registry.
void registerMainWindows(Session &session);

} // namespace caselore
