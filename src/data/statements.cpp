#include "statements.h"

#include <new>

namespace caselore {

bool StatementRunner::run(const std::function<void()> &statement)
{
    for (int attempt = 0;; ++attempt) {
        try {
            statement();
            return true;
        } catch (const EngineError &e) {
            StepAction action = m_handler(e);
            // A statement that keeps failing after a retry is not retried for ever.
            if (action == StepAction::Retry && attempt >= 3)
                action = StepAction::Abort;
            if (action == StepAction::Continue)
                return false;
            if (action == StepAction::Abort)
                throw StepsAborted{e.number()};
        } catch (const std::bad_alloc &) {
            throw StepsAborted{7};
        }
    }
}

} // namespace caselore
