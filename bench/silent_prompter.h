#pragma once

#include "app/prompter.h"

namespace caselore {

// Answers every box at once, so a benchmark runs without anyone at the screen.
class SilentPrompter final : public Prompter {
public:
    Answer message(const QString &, Buttons, const QString &) override { return Answer::Ok; }
    std::optional<QString> input(const QString &, const QString &, const QString &, int) override { return std::nullopt; }
};

} // namespace caselore
