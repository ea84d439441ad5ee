/*
 * Gives text boxes their shared editing rules: a grey read-only look and a white editable one,
 * length limits, one-line text and first claim on the standard editing keys. Both field classes
 * install one application-wide key filter, and setMode then keeps the mode, the read-only state
 * and the colours in step. A key passes the filter first and then the field's keyPressEvent, where
 * a grey field swallows what would change its text. A one-line box relies on QLineEdit's own
 * length limit, while a memo is trimmed after each change, using the insertion point noted just
 * before.
 */
#include "entry_field.h"

#include "data/schema.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <optional>

namespace caselore {

void applyFieldLook(QWidget *field, FieldMode mode)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, mode == FieldMode::Grey ? GreyLook : WhiteLook);
    palette.setColor(QPalette::Button, mode == FieldMode::Grey ? GreyLook : WhiteLook);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
}

// Copies the Active colours into the Disabled group as they are now, so it has to run after the
// enabled colours are set; a later change to the Active group alone is not followed.
void keepReadableWhenDisabled(QWidget *field)
{
    QPalette readable = field->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::Base, QPalette::ButtonText})
        readable.setColor(QPalette::Disabled, role, readable.color(QPalette::Active, role));
    field->setPalette(readable);
}

bool changesText(const QKeyEvent *event)
{
    // These two must be tested before the switch: Ctrl+C arrives as Key_C, which the default
    // branch would count as a change.
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll))
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
        return false;
    // Keys not listed count as a change, function keys and Return included, so a key that should
    // pass a grey field has to be added above.
    default:
        return true;
    }
}

bool isStandardEditingKey(const QKeyEvent *key)
{
    for (QKeySequence::StandardKey standard :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
          QKeySequence::Redo, QKeySequence::Delete, QKeySequence::Backspace, QKeySequence::DeleteStartOfWord,
          QKeySequence::DeleteEndOfWord, QKeySequence::DeleteCompleteLine})
        if (key->matches(standard))
            return true;
    // The same on every keyboard scheme, whatever the platform's table holds.
    const QKeyCombination pressed = key->keyCombination();
    for (QKeyCombination editing :
         {QKeyCombination(Qt::CTRL, Qt::Key_A), QKeyCombination(Qt::CTRL, Qt::Key_C), QKeyCombination(Qt::CTRL, Qt::Key_X),
          QKeyCombination(Qt::CTRL, Qt::Key_V), QKeyCombination(Qt::CTRL, Qt::Key_Z), QKeyCombination(Qt::CTRL, Qt::Key_Y),
          QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z), QKeyCombination(Qt::CTRL, Qt::Key_Insert),
          QKeyCombination(Qt::SHIFT, Qt::Key_Insert), QKeyCombination(Qt::SHIFT, Qt::Key_Delete),
          QKeyCombination(Qt::Key_Delete), QKeyCombination(Qt::Key_Backspace)})
        if (pressed == editing)
            return true;
    return false;
}

namespace {

// Whether `object` is a text box and whether it can be typed into now.
std::optional<bool> textBoxEditable(const QObject *object)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(object))
        return !line->isReadOnly() && line->isEnabled();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(object))
        return !plain->isReadOnly() && plain->isEnabled();
    if (const auto *rich = qobject_cast<const QTextEdit *>(object))
        return !rich->isReadOnly() && rich->isEnabled();
    // Distinct from false, which means a text box that is read-only or disabled: the filter leaves
    // other widgets alone but still decides for such a box.
    return std::nullopt;
}

// Qt sends ShortcutOverride to the focused widget before it looks for a matching shortcut.
// Accepting it makes the key arrive as an ordinary key press in the box; ignoring it lets the
// shortcut run. As a filter on the application, this object sees both events before the box does.
class EditingKeys final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            // An Alt key that no shortcut took (a button's mnemonic while the button is
            // disabled, a letter no menu has) is not typed into the box: Alt+D meant
            // Delete, not a "d" in the serial number. AltGr is not the Alt modifier.
            auto *key = static_cast<QKeyEvent *>(event);
            const Qt::KeyboardModifiers mods = key->modifiers();
            // Ctrl+Alt passes because Windows reports AltGr that way, and AltGr types real
            // characters.
            if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !key->text().isEmpty()
                && key->text().front().isPrint() && textBoxEditable(watched).value_or(false)) {
                event->accept();
                return true;
            }
            return false;
        }
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const std::optional<bool> editable = textBoxEditable(watched);
        if (!editable)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (!isStandardEditingKey(key))
            return false;
        const bool copying = key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_C);
        if (*editable || copying)
            event->accept(); // the box takes the key; no shortcut runs
        else
            event->ignore(); // a read-only box leaves the key to the window
        // True ends delivery here, so the box's own ShortcutOverride handling cannot reverse the
        // choice just made.
        return true;
    }
};

} // namespace

void keepEditingKeysInTextBoxes()
{
    // The filter is a child of the application and goes with it; the QPointer then reads null, so
    // a later application object gets a filter of its own.
    static QPointer<QObject> filter;
    if (filter || !qApp)
        return;
    filter = new EditingKeys(qApp);
    qApp->installEventFilter(filter);
}

namespace {

// A grey field takes no typed change; the caller passes on what it does not take.
bool swallowedByGrey(FieldMode mode, QKeyEvent *event)
{
    if (mode == FieldMode::Grey && changesText(event)) {
        // Accepting stops the key from travelling on to the parent widget.
        event->accept();
        return true;
    }
    return false;
}

} // namespace

QString shownOnOneLine(QString text)
{
    // The pair comes first in the pattern so that it turns into one blank: "a\r\nb" becomes "a b",
    // not "a  b".
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
    text.replace(lineBreak, QStringLiteral(" "));
    // Replaces one for one, so only a CR LF pair shortens the text; keepOnOneLine relies on this
    // for the caret.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

void keepOnOneLine(QLineEdit *box)
{
    QObject::connect(box, &QLineEdit::textChanged, box, [box](const QString &text) {
        const QString oneLine = shownOnOneLine(text);
        if (oneLine == text)
            return;
        const int caret = box->cursorPosition() - (text.size() - oneLine.size());
        // Emits textChanged again and so re-enters this handler, which then finds nothing to
        // replace and returns. The caret is worked out beforehand because setText moves it:
        // pasting "ab\r\ncd" leaves it at 6 of 6, and the shorter text of 5 puts it at 5.
        box->setText(oneLine);
        box->setCursorPosition(qBound(0, caret, static_cast<int>(oneLine.size())));
    });
}

EntryField::EntryField(QWidget *parent) : QLineEdit(parent)
{
    keepEditingKeysInTextBoxes();
    keepOnOneLine(this);
    setMode(FieldMode::White);
}

void EntryField::setMode(FieldMode mode)
{
    m_mode = mode;
    // Grey is read-only to every input, not only to typed keys: the context menu
    // offers no edit actions, and paste, drops and middle-click paste are refused.
    // Selecting and copying still work.
    setReadOnly(mode == FieldMode::Grey);
    applyFieldLook(this, mode);
}

void EntryField::keyPressEvent(QKeyEvent *event)
{
    if (!swallowedByGrey(m_mode, event))
        QLineEdit::keyPressEvent(event);
}

void EntryField::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleClicked();
    QLineEdit::mouseDoubleClickEvent(event);
}

MemoField::MemoField(QWidget *parent) : QPlainTextEdit(parent)
{
    keepEditingKeysInTextBoxes();
    // contentsChange is emitted before textChanged, so the end of the insertion is already noted
    // when keepWithinLimit runs.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { m_insertedEnd = position + added; });
    connect(this, &QPlainTextEdit::textChanged, this, &MemoField::keepWithinLimit);
    setMode(FieldMode::White);
    setTabChangesFocus(true);
}

void MemoField::setMode(FieldMode mode)
{
    m_mode = mode;
    setReadOnly(mode == FieldMode::Grey); // as for EntryField
    // Has to follow setReadOnly, which sets the interaction flags itself and gives a white field
    // the full editor flags back.
    if (mode == FieldMode::Grey)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    applyFieldLook(this, mode);
    applyFieldLook(viewport(), mode);
}

void MemoField::setMaxLength(int length)
{
    m_maxLength = qMax(0, length);
    // Forgets the last insertion, so a new limit shortens the text at its end and not at an old
    // typing position.
    m_insertedEnd = -1;
    keepWithinLimit();
}

void MemoField::keepWithinLimit()
{
    // characterCount includes the closing paragraph separator, hence the 1: "abcdef" counts 7, so
    // a limit of 5 gives an excess of 1.
    const int excess = m_maxLength > 0 ? document()->characterCount() - 1 - m_maxLength : 0;
    if (excess <= 0 || m_limiting)
        return;
    // Removing text emits textChanged and calls this method again; the flag makes that inner call
    // return.
    const QScopedValueRollback limiting(m_limiting, true);
    // Take the excess off the end of what was just inserted; without one (a new limit
    // over an old text) off the end of the text.
    const int total = document()->characterCount() - 1;
    // Example with a limit of 10: "XY" pasted at position 3 of a full text gives a total of 12, an
    // excess of 2 and an insertion end of 5, so 3 to 5 is cut and the old text is back.
    const int end = m_insertedEnd >= excess && m_insertedEnd <= total ? m_insertedEnd : total;
    QTextCursor cut(document());
    cut.setPosition(end - excess);
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    // The removal itself passed through contentsChange and set a position that belongs to no
    // insertion.
    m_insertedEnd = -1;
}

int fieldSizeLimit(const QString &table, const QString &field, int narrower)
{
    // A narrower limit can tighten the schema's size but not widen it: size 50 with narrower 30
    // gives 30, with 80 gives 50; size 0 with 30 gives 30.
    const int size = fieldCharacterLimit(table, field);
    if (narrower > 0 && (size == 0 || narrower < size))
        return narrower;
    return size;
}

void limitToField(QLineEdit *box, const QString &table, const QString &field, int narrower)
{
    const int limit = fieldSizeLimit(table, field, narrower);
    // QLineEdit has no value for "no limit": 0 would refuse all input, so its default maximum of
    // 32767 stands in.
    box->setMaxLength(limit > 0 ? limit : 32767);
}

void acceptDigitsOnly(QLineEdit *box, int digits)
{
    // With 3 digits the pattern is [0-9]{0,3}; an empty box is valid, and digits of other scripts
    // are refused. The box owns the validator.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), box));
}

void limitToField(MemoField *box, const QString &table, const QString &field, int narrower)
{
    box->setMaxLength(fieldSizeLimit(table, field, narrower));
}

void MemoField::keyPressEvent(QKeyEvent *event)
{
    if (!swallowedByGrey(m_mode, event))
        QPlainTextEdit::keyPressEvent(event);
}

void MemoField::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleClicked();
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

} // namespace caselore
