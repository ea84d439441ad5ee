#pragma once

#include "app/prompter.h"

namespace caselore {

// Answers every box at once, so a benchmark runs without anyone at the screen. Counts
// the boxes and keeps the last text, so a benchmark can wait for one.
class SilentPrompter final : public Prompter {
public:
    Answer message(const QString &text, Buttons, const QString &) override
    {
        ++messages;
        lastText = text;
        return Answer::Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override { return std::nullopt; }

    int messages = 0;
    QString lastText;
};

} // namespace caselore
