#pragma once

namespace caselore {

class Session;

// Registers the mail checker, the mail list and the composition window.
void registerMessagingWindows(Session &session);

} // namespace caselore
