#pragma once

#include "app/prompter.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace caselore::testing {

// Answers message and input boxes from a script and records everything shown.
// With no scripted answer left: OK, No, Cancel, and a cancelled input.
class ScriptedPrompter final : public Prompter {
public:
    struct Shown {
        QString text;
        Buttons buttons;
        QString title;
    };

    Answer message(const QString &text, Buttons buttons, const QString &title) override;
    // A scripted answer longer than the box takes is cut as typing into the box would.
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &initial,
                                 int maxLength) override;

    void answer(Answer a) { m_answers << a; }
    void answerInput(std::optional<QString> text) { m_inputs << text; }

    QList<Shown> shown;
    QList<int> inputLimits; // the most characters each input box asked took (0: no limit)
    QStringList texts() const;
    QStringList titles() const;
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
    QString lastTitle() const { return shown.isEmpty() ? QString() : shown.last().title; }
    void clear() { shown.clear(); }
    // Run while each message is up, as the events a real modal box lets through.
    std::function<void()> whileShown;

private:
    QList<Answer> m_answers;
    QList<std::optional<QString>> m_inputs;
};

} // namespace caselore::testing
