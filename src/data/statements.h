#pragma once

#include "engine_error.h"

#include <functional>
#include <optional>

namespace caselore {

// What an error handler decides for the statement that failed.
enum class StepAction { Continue, Retry, Abort };

// Thrown out of a StatementRunner when its handler chose Abort.
struct StepsAborted {
    int number = 0;
};

// Runs a sequence of statements one at a time: an engine error of a statement goes
// to the handler, which continues with the next statement, runs the failing one
// again, or aborts the whole sequence.
class StatementRunner {
public:
    using Handler = std::function<StepAction(const EngineError &)>;
    explicit StatementRunner(Handler handler) : m_handler(std::move(handler)) {}

    // Returns true when the statement succeeded, false when its error was passed over.
    bool run(const std::function<void()> &statement);

private:
    Handler m_handler;
};

} // namespace caselore
