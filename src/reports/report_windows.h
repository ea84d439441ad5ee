#pragma once

namespace caselore {

class Session;

// Registers the report setup for every View menu's "&Report".
void registerReportWindows(Session &session);

} // namespace caselore
