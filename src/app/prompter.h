#pragma once

#include <QString>

#include <optional>

class QFont;
class QWidget;

namespace caselore {

// Every message, question and input box goes through a Prompter, so a test can
// answer from a script and read what was shown. Line breaks inside a text are
// single carriage returns.
class Prompter {
public:
    enum class Buttons { Ok, YesNo, OkCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Prompter() = default;
    virtual Answer message(const QString &text, Buttons buttons, const QString &title) = 0;
    // Empty optional when the user cancelled. A maxLength above 0 is the most characters
    // the box takes, so an answer always fits the field it is stored in.
    virtual std::optional<QString> input(const QString &prompt, const QString &title, const QString &initial = {},
                                         int maxLength = 0) = 0;

    void ok(const QString &text, const QString &title) { message(text, Buttons::Ok, title); }
    bool yes(const QString &text, const QString &title) { return message(text, Buttons::YesNo, title) == Answer::Yes; }
};

// The program's prompter: Qt dialogs over the active window.
class DialogPrompter final : public Prompter {
public:
    Answer message(const QString &text, Buttons buttons, const QString &title) override;
    std::optional<QString> input(const QString &prompt, const QString &title, const QString &initial,
                                 int maxLength) override;
};

// The icon a message box carries: questions the question mark; "CRITICAL WARNING!",
// "UNKNOWN ERROR!" and the driver and network messages ("Error : ...") the critical
// sign; a box saying a message was sent information; "ATTENTION!" and "WARNING!" the
// warning sign; anything else information.
enum class MessageIcon { Information, Warning, Critical, Question };
MessageIcon messageIcon(const QString &text, Prompter::Buttons buttons, const QString &title);

// A carriage-return text as the toolkit shows it.
QString displayText(const QString &text);

// `text` as a box of at most `width` by `height` pixels in `font` shows it: a run of
// characters without a blank (a long dial string) may break anywhere, as it would
// otherwise stretch the box past the screen's edge; a text still too tall for `height`
// keeps its beginning and its end around an ellipsis. The characters shown are the
// text's own, with breaking points (zero-width spaces) between them.
QString fittedText(const QString &text, const QFont &font, int width, int height);

} // namespace caselore
