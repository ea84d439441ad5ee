#include "main/windows.h"

#include "app/session.h"
#include "knowledge/knowledge_windows.h"

namespace caselore {

void registerMainWindows(Session &session)
{
    registerKnowledgeWindows(session);
}

} // namespace caselore
