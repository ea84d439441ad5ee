/*
 * Every call first records what was asked in `shown`, then takes the oldest queued answer, so a
 * test scripts the answers beforehand and reads the record afterwards.
 */
#include "scripted_prompter.h"

namespace caselore::testing {

Prompter::Answer ScriptedPrompter::message(const QString &text, Buttons buttons, const QString &title)
{
    shown << Shown{text, buttons, title};
    // Runs before an answer is taken, so an answer queued by the hook can still serve this
    // message.
    if (whileShown)
        whileShown();
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::YesNo: return Answer::No;
    case Buttons::OkCancel: return Answer::Cancel;
    }
    return Answer::Ok;
}

std::optional<QString> ScriptedPrompter::input(const QString &prompt, const QString &title, const QString &,
                                               int maxLength)
{
    shown << Shown{prompt, Buttons::OkCancel, title};
    inputLimits << maxLength;
    if (m_inputs.isEmpty())
        return std::nullopt;
    std::optional<QString> typed = m_inputs.takeFirst();
    // With a limit of 3, "abcd" comes back as "abc"; a limit of 0 leaves the text whole.
    if (typed && maxLength > 0)
        typed = typed->left(maxLength);
    return typed;
}

QStringList ScriptedPrompter::texts() const
{
    QStringList out;
    for (const Shown &s : shown)
        out << s.text;
    return out;
}

QStringList ScriptedPrompter::titles() const
{
    QStringList out;
    for (const Shown &s : shown)
        out << s.title;
    return out;
}

} // namespace caselore::testing
