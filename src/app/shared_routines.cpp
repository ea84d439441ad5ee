/*
 * Gives the windows their common behaviour: error messages, centring, focus keys, sorting,
 * standard menus and text fields with a fixed pattern. For a pattern field, installPattern
 * attaches a PatternFilter, which catches keys, paste, drop and the edit menu and hands them to
 * the Pattern functions. Those work on a copy of the text and write it back only once the input is
 * accepted. Positions in a pattern count from 1 while the caret counts from 0, so the caret value
 * p stands just behind position p. Key codes are passed by reference, and a code set to 0 means
 * the key has been used up.
 */
#include "shared_routines.h"

#include "app/prompter.h"
#include "app/session.h"
#include "data/log_categories.h"
#include "widgets/entry_field.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QContextMenuEvent>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace caselore {

// Non-negative numbers get a leading blank where the minus sign would stand: 5 becomes " 5", -5
// stays "-5".
QString numberText(long long number)
{
    return number >= 0 ? QLatin1Char(' ') + QString::number(number) : QString::number(number);
}

QString errorReportText(const QString &calledFrom, int number, const QString &message)
{
    return QStringLiteral("Error (") + numberText(number) + QStringLiteral(") ") + QLatin1Char('\r') + message
        + QLatin1Char('\r') + QStringLiteral("Called From : ") + calledFrom + QStringLiteral("\r\r")
        + QStringLiteral("CURRENT DATA WILL BE LOST");
}

void ReportError(Prompter &prompter, const QString &calledFrom, int number, const QString &message)
{
    // Override cursors are stacked, so all of them are taken off before the message shows. A later
    // Hourglass::set(false) then finds the stack empty, where restoring does nothing.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Carriage returns become blanks so that the entry stays on one log line.
    qCWarning(logs::ui).noquote() << calledFrom << "error" << number << QString(message).replace(QLatin1Char('\r'), QLatin1Char(' '));
    prompter.ok(errorReportText(calledFrom, number, message), QStringLiteral("UNKNOWN ERROR!"));
}

void ReportError(Prompter &prompter, const QString &calledFrom, const EngineError &error)
{
    ReportError(prompter, calledFrom, error.number(), error.message());
}

// `again` completes the last line of the message, after "YOUR ENTRY IS KEPT - ", and so tells the
// user how to go on.
void ReportRefusedSave(Prompter &prompter, const EngineError &error, const QString &again)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    qCWarning(logs::ui).noquote() << "save refused, entry kept: error" << error.number() << error.message();
    prompter.ok(QStringLiteral("THE RECORD COULD NOT BE SAVED:\r") + error.message()
                    + QStringLiteral("\rYOUR ENTRY IS KEPT - ") + again,
                QStringLiteral("ATTENTION!"));
}

// True means the user wants his own text written over the other save; on false the caller is
// expected to show the saved text, as the question promises.
bool KeepOwnTextOverOtherSave(Prompter &prompter, const EngineError &error, const QString &what)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    return prompter.yes(error.message() + QStringLiteral("\rANOTHER WORKSTATION SAVED THIS ") + what
                            + QStringLiteral(" WHILE YOU TYPED.\r\rSAVE YOUR TEXT OVER IT?\r"
                                             "(NO SHOWS ITS SAVED TEXT IN PLACE OF YOURS)"),
                        QStringLiteral("ATTENTION!"));
}

void CenterForm(QWidget *window, bool showUser, const Session &session)
{
    keepEditingKeysInTextBoxes(); // every window's text boxes keep their editing keys
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Takes the larger of the framed and the plain size in each direction. In an area 1920
        // wide starting at 0, a window 800 wide is moved to x = 560.
        const QSize size = window->frameGeometry().size().expandedTo(window->size());
        window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
    }
    // The name is added to the title as it stands, so every call with showUser lengthens it.
    if (showUser)
        window->setWindowTitle(window->windowTitle() + QStringLiteral("  (") + session.CurrentUserName + QLatin1Char(')'));
}

void Hourglass::set(bool on)
{
    // Makes repeated calls count once: each object puts at most one cursor on the application's
    // stack and takes off only one.
    if (on == m_on)
        return;
    m_on = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void ExitIfNoWindows(Session &session, qint16 &flag)
{
    // Cleared before the test: when `flag` is one of the counters below, the closing window would
    // otherwise still count itself as open.
    flag = 0;
    if (session.ViewerOpen == 0 && session.LogOpen == 0 && session.TreeOpen == 0 && session.EmailOpen == 0
        && session.CategorySetupOpen == 0 && session.ReportSetupOpen == 0 && session.InventoryOpen == 0)
        session.endProgram();
}

// Returns 0 for Enter (13), which has then done its work by moving the focus, and any other key
// unchanged for further handling.
int EnterToNext(QWidget *field, int key)
{
    if (key == 13) {
        field->setFocus(Qt::OtherFocusReason);
        return 0;
    }
    return key;
}

void EscToField(QWidget *field, int key)
{
    if (key == 27)
        field->setFocus(Qt::OtherFocusReason);
}

QLocale readingLocale()
{
    QLocale locale;
    // The C locale orders by character code, which would put "Zebra" before "apple"; US English
    // stands in for it.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Numeric mode reads digits as numbers, so "Item 2" comes before "Item 10".
void sortForReading(QStringList &texts)
{
    QCollator collator{readingLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(texts.begin(), texts.end(), [&](const QString &a, const QString &b) {
        const int order = collator.compare(a, b);
        // Texts the collator counts equal ("apple", "Apple") keep a fixed order.
        return order != 0 ? order < 0 : a < b;
    });
}

// ---------------------------------------------------------------- patterns

QString phoneAsShown(QString stored)
{
    // phoneToStore also empties a text made of separators alone, so a stored blank pattern is
    // shown as no phone at all.
    return phoneToStore(stored.replace(QLatin1Char('^'), QLatin1Char(' ')));
}

QString phoneInPattern(const QString &stored)
{
    const QString shown = phoneAsShown(stored);
    return shown.isEmpty() ? EmptyPhone : shown;
}

// One character that is not a separator makes the text a phone number, returned whole with "^"
// turned into blanks. "(   )    -" holds separators only and gives an empty string.
QString phoneToStore(const QString &shown)
{
    static const QString separators = QStringLiteral("()-^ ");
    for (const QChar c : shown)
        if (!separators.contains(c))
            return QString(shown).replace(QLatin1Char('^'), QLatin1Char(' '));
    return {};
}

namespace {

// A blank in the pattern marks a place to type in; other characters are fixed. Positions outside
// the pattern give false, so callers may look one place before or behind without a range check.
bool editable(const QString &pattern, int position) // 1-based
{
    return position >= 1 && position <= pattern.size() && pattern[position - 1] == QLatin1Char(' ');
}

void putAt(QString &text, int position, QChar c) // 1-based, pads with blanks
{
    while (text.size() < position)
        text += QLatin1Char(' ');
    text[position - 1] = c;
}

} // namespace

void PatternFocus(QLineEdit *field, const QString &pattern)
{
    // indexOf gives -1 when the pattern has no blank, so p is 0 and the caret goes before the last
    // character. For "(   )" the first blank is position 2 and the caret becomes 1.
    int p = pattern.indexOf(QLatin1Char(' ')) + 1;
    if (p == 0)
        p = static_cast<int>(pattern.size());
    field->setCursorPosition(p - 1);
}

namespace {

// The caret position (1-based) the pattern works from: the start of a selection, or
// the position after the caret.
int patternPosition(const QLineEdit *field)
{
    return (field->hasSelectedText() ? field->selectionStart() : field->cursorPosition()) + 1;
}

// A selection being replaced: its editable positions become blanks, separators stay.
void blankSelection(QString &text, const QLineEdit *field, const QString &pattern)
{
    if (!field->hasSelectedText())
        return;
    // Changes only `text`, not the field. With the pattern "  /  " and "2/3" selected in "12/34",
    // first is 2 and last is 4, which gives "1 / 4".
    const int first = field->selectionStart() + 1;
    const int last = first + static_cast<int>(field->selectedText().size()) - 1;
    for (int p = first; p <= last && p <= text.size(); ++p)
        if (editable(pattern, p))
            text[p - 1] = QLatin1Char(' ');
}

// One typed character at position p (1-based). Returns the new caret position
// (0-based), or -1 when the pattern refuses the character.
int typeCharacter(QString &text, int p, int maxLength, QChar key, const QString &pattern)
{
    if (p > maxLength)
        return -1;
    // The separator, or the blank a "^" separator is shown as, passes over it.
    const bool separator = p <= pattern.size()
        && (key == pattern[p - 1] || (pattern[p - 1] == QLatin1Char('^') && key == QLatin1Char(' ')));
    // A blank typed on an editable position also equals the pattern there, so it moves the caret
    // on and keeps the character. On the last position this branch is not taken, and the blank is
    // refused below.
    if (p < pattern.size() && separator) {
        int caret = p;
        // Of two separators in a row the second is passed as well, so the caret lands where typing
        // can go on.
        if (p + 1 <= pattern.size() && !editable(pattern, p + 1))
            ++caret;
        return caret;
    }
    const ushort code = key.unicode();
    // Lets through "-", ".", "/", the digits, ":" and the letter X in either case.
    const bool accepted = code == 45 || code == 46 || (code >= 47 && code <= 58) || code == 88 || code == 120;
    if (!accepted)
        return -1;
    // A character typed on a separator goes to the next editable position: with "  /  ", a 5 typed
    // at position 3 is put at 4, and the caret returned is 4.
    while (p <= pattern.size() && !editable(pattern, p))
        ++p;
    if (p > maxLength || p > pattern.size())
        return -1;
    if (p > text.size())
        text += key;
    else
        text[p - 1] = key;
    return p;
}

// A "/" typed after the first digit of a month or day ("1/5/2026"): the digits typed
// are right-aligned with leading zeros and the caret moves past the separator, instead
// of the slash taking a digit's place. Returns the new caret (0-based), or -1 when the
// slash is not in that place.
int closeDateGroup(QString &text, int p, const QString &pattern)
{
    // Both the slash's position and the one before it must be in the group. Right after a complete
    // group p is the separator itself, so -1 leaves the slash to typeCharacter.
    if (!editable(pattern, p) || !editable(pattern, p - 1))
        return -1;
    int first = p - 1, last = p;
    // Widens to the whole group between separators; editable gives false at the ends of the
    // pattern, which stops both loops.
    while (editable(pattern, first - 1))
        --first;
    while (editable(pattern, last + 1))
        ++last;
    if (last + 1 > pattern.size())
        return -1; // the year: no separator follows
    const auto at = [&](int i) { return i <= text.size() ? text[i - 1] : QLatin1Char(' '); };
    // Only digits may stand before the caret, and only blanks from there to the end of the group.
    // The text is not touched until both checks have passed.
    for (int i = first; i < p; ++i)
        if (!at(i).isDigit())
            return -1;
    for (int i = p; i <= last; ++i)
        if (at(i) != QLatin1Char(' '))
            return -1;
    // With "1 /  /" and the caret behind the 1, p is 2, first 1 and last 2: "1" becomes "01", and
    // the caret returned is 3, behind the slash.
    const QString digits = text.mid(first - 1, p - first).rightJustified(last - first + 1, QLatin1Char('0'));
    for (int i = first; i <= last; ++i)
        putAt(text, i, digits[i - first]);
    return last + 1;
}

} // namespace

// Handles Backspace (8) and typed characters. setText moves the caret to the end and drops the
// selection, so positions are read before it and the caret is set again afterwards.
void PatternKeyPress(QLineEdit *field, int &key, const QString &pattern)
{
    QString text = field->text();
    if (key == 8) {
        if (field->hasSelectedText()) { // the selection is cleared, separators kept
            const int start = field->selectionStart();
            blankSelection(text, field, pattern);
            field->setText(text);
            field->setCursorPosition(start);
            key = 0;
            return;
        }
        // The caret value is also the 1-based position of the character before it, the one
        // Backspace removes.
        int p = field->cursorPosition();
        if (p == 0) {
            key = 0;
            return;
        }
        if (editable(pattern, p)) {
            putAt(text, p, QLatin1Char(' '));
        } else if (p > 1) {
            // Behind a separator the nearest editable position to the left is cleared instead:
            // with "  /  " and the caret at 3, position 2 becomes blank and the caret goes to 1.
            while (p > 1 && !editable(pattern, p))
                --p;
            putAt(text, p, QLatin1Char(' '));
        } else {
            ++p; // on the first, fixed character: only the caret moves
        }
        field->setText(text);
        if (p > 0)
            field->setCursorPosition(p - 1);
        key = 0;
        return;
    }
    const int p = patternPosition(field);
    // Tried before ordinary typing, which would store the slash as a character, since
    // typeCharacter accepts it on an editable position.
    if (pattern == DatePattern && key == '/' && !field->hasSelectedText()) {
        if (const int caret = closeDateGroup(text, p, pattern); caret >= 0) {
            key = 0;
            field->setText(text);
            field->setCursorPosition(caret);
            return;
        }
    }
    blankSelection(text, field, pattern);
    const int caret = typeCharacter(text, p, field->maxLength(), QChar(key), pattern);
    // Cleared for a refused character too; otherwise the field itself would insert it past the
    // pattern.
    key = 0;
    if (caret < 0)
        return; // refused: the field, selection included, stays as it was
    field->setText(text);
    field->setCursorPosition(caret);
}

// Takes "2026-1-5" or month first "1/5/2026", with nothing else around it. A date that does not
// exist, such as 2/30/2026, gives an empty result like any other text.
std::optional<QDate> pastedDate(const QString &text)
{
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression monthFirst(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const QString t = text.trimmed();
    QDate date;
    if (const QRegularExpressionMatch m = iso.match(t); m.hasMatch())
        date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    else if (const QRegularExpressionMatch m = monthFirst.match(t); m.hasMatch())
        date = QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// Returns true only when the whole text has been taken. A date replaces the entire field wherever
// the caret is; other text goes in from the caret or from the start of the selection.
bool PatternPaste(QLineEdit *field, const QString &pasted, const QString &pattern)
{
    if (field->isReadOnly())
        return false;
    const QString typed = pasted.trimmed();
    if (typed.isEmpty())
        return false;
    // Typed character by character, a date's own separators and its digits without
    // leading zeros would land in the wrong places: a date is read whole instead.
    if (pattern == DatePattern && !std::all_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isDigit(); })) {
        // Digits alone do not come here: "01052026" is typed into the date pattern one by one and
        // passes the separators by itself.
        const std::optional<QDate> date = pastedDate(typed);
        if (!date)
            return false;
        field->setText(date->toString(QStringLiteral("MM/dd/yyyy")));
        field->setCursorPosition(static_cast<int>(pattern.size()));
        return true;
    }
    QString text = field->text();
    int p = patternPosition(field);
    blankSelection(text, field, pattern);
    int caret = p - 1;
    // With the pattern "   -    ", "555-1234" fills positions 1 to 3, the "-" only moves the caret
    // to 4, and the rest fills 5 to 8. "5551234" ends the same, as typeCharacter skips the
    // separator. If typeCharacter handled pasted separators, it could pass two at once, and a
    // second one in the text would then meet an editable place.
    for (const QChar c : typed) {
        // A separator of the pasted text passes over the same separator of the field,
        // one position at a time; everything else is typed.
        if (p <= pattern.size() && !editable(pattern, p)
            && (c == pattern[p - 1] || (pattern[p - 1] == QLatin1Char('^') && c == QLatin1Char(' '))))
            caret = p;
        else
            caret = typeCharacter(text, p, field->maxLength(), c, pattern);
        if (caret < 0)
            return false; // the whole text is refused, nothing changes
        p = caret + 1;
    }
    field->setText(text);
    field->setCursorPosition(caret);
    return true;
}

void PatternCut(QLineEdit *field, const QString &pattern)
{
    if (!field->hasSelectedText() || field->isReadOnly())
        return;
    // The clipboard gets the selection as shown, separators included; it is copied first because
    // the Backspace below clears it.
    QApplication::clipboard()->setText(field->selectedText());
    int key = 8;
    PatternKeyPress(field, key, pattern);
}

// Delete (46) closes the gap by pulling later characters forward across the separators. The key
// counts as used even on a separator, where nothing changes.
void PatternKeyDown(QLineEdit *field, int &key, const QString &pattern)
{
    if (key != 46)
        return;
    key = 0;
    const int caret = field->cursorPosition();
    const int p = caret + 1;
    if (!editable(pattern, p))
        return;
    QString text = field->text();
    const int length = static_cast<int>(std::max(text.size(), pattern.size()));
    while (text.size() < length)
        text += QLatin1Char(' ');
    // Collects the places that take part in the shift. It is not empty, since p itself is editable
    // and within the length.
    QList<int> positions;
    for (int i = p; i <= length; ++i)
        if (editable(pattern, i) || i > pattern.size())
            positions << i;
    // With "  /  ", "12/34" and the caret at 1, the places are 2, 4 and 5: 3 moves to 2, 4 moves
    // to 4, and 5 becomes blank, giving "13/4 ".
    for (int k = 0; k + 1 < positions.size(); ++k)
        text[positions[k] - 1] = text[positions[k + 1] - 1];
    text[positions.last() - 1] = QLatin1Char(' ');
    field->setText(text);
    field->setCursorPosition(caret);
}

namespace {

// Stands between one field and its input events. It is a child of the field, so it lives as long
// as the field, and returning true from eventFilter keeps the field's own handling from running.
class PatternFilter final : public QObject {
public:
    PatternFilter(QLineEdit *field, QString pattern, std::function<void()> refused)
        : QObject(field), m_field(field), m_pattern(std::move(pattern)), m_refused(std::move(refused))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_field)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            // Put off to the next turn of the event loop, so that the caret is placed after the
            // field has handled the focus event itself.
            QTimer::singleShot(0, m_field, [this] { PatternFocus(m_field, m_pattern); });
            return false;
        case QEvent::KeyPress:
            return keyPress(static_cast<QKeyEvent *>(event));
        case QEvent::ContextMenu:
            contextMenu(static_cast<QContextMenuEvent *>(event));
            return true;
        case QEvent::Drop: {
            // Dropped text goes through the pattern like pasted text, at the drop point.
            auto *drop = static_cast<QDropEvent *>(event);
            if (drop->mimeData()->hasText() && !m_field->isReadOnly()) {
                m_field->setCursorPosition(m_field->cursorPositionAt(drop->position().toPoint()));
                paste(drop->mimeData()->text());
            }
            drop->setDropAction(Qt::CopyAction); // never moved out of its source
            drop->accept();
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Only a middle click on a platform with a selection clipboard pastes; other releases
            // go on to the field.
            if (mouse->button() != Qt::MiddleButton || !QApplication::clipboard()->supportsSelection())
                return false;
            m_field->setCursorPosition(m_field->cursorPositionAt(mouse->position().toPoint()));
            paste(QApplication::clipboard()->text(QClipboard::Selection));
            return true;
        }
        default:
            return false;
        }
    }

private:
    // A text that is there to paste and is not taken is said, never dropped in silence.
    void paste(const QString &text)
    {
        // Blank text and read-only fields are passed over quietly; `m_refused` may be empty and is
        // tested before the call.
        if (!PatternPaste(m_field, text, m_pattern) && !m_field->isReadOnly() && !text.trimmed().isEmpty() && m_refused)
            m_refused();
    }

    bool keyPress(QKeyEvent *keyEvent)
    {
        // Paste and Cut are matched before the modifier test further down, which would hand Ctrl+V
        // to the field and let the text in without the pattern.
        if (keyEvent->matches(QKeySequence::Paste)) {
            paste(QApplication::clipboard()->text());
            return true;
        }
        if (keyEvent->matches(QKeySequence::Cut)) {
            PatternCut(m_field, m_pattern);
            return true;
        }
        if (keyEvent->key() == Qt::Key_Delete) {
            int key = 46;
            PatternKeyDown(m_field, key, m_pattern);
            return key == 0;
        }
        // A key held with Ctrl or Alt is a command (copy, select all), never a character.
        if (keyEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        int key = 0;
        if (keyEvent->key() == Qt::Key_Backspace)
            key = 8;
        else if (!keyEvent->text().isEmpty() && keyEvent->text()[0].isPrint())
            key = keyEvent->text()[0].unicode();
        if (key == 0)
            return false; // caret keys, Tab, Enter keep their usual meaning
        PatternKeyPress(m_field, key, m_pattern);
        return key == 0;
    }

    // The field's edit menu, with Cut, Paste and Delete going through the pattern.
    void contextMenu(QContextMenuEvent *event)
    {
        auto *menu = new QMenu(m_field);
        // popup returns at once, so the menu has to outlive this method and deletes itself when
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const bool selected = m_field->hasSelectedText();
        const bool writable = !m_field->isReadOnly();
        const auto add = [&](const char *name, const QString &caption, QKeySequence::StandardKey key, bool enabled,
                             auto &&run) {
            QAction *action = menu->addAction(caption);
            action->setObjectName(QString::fromLatin1(name));
            action->setShortcut(QKeySequence(key));
            action->setEnabled(enabled);
            connect(action, &QAction::triggered, m_field, run);
        };
        add("edit-cut", QStringLiteral("Cu&t"), QKeySequence::Cut, selected && writable,
            [this] { PatternCut(m_field, m_pattern); });
        add("edit-copy", QStringLiteral("&Copy"), QKeySequence::Copy, selected, [this] { m_field->copy(); });
        add("edit-paste", QStringLiteral("&Paste"), QKeySequence::Paste,
            writable && !QApplication::clipboard()->text().isEmpty(),
            [this] { paste(QApplication::clipboard()->text()); });
        add("edit-delete", QStringLiteral("Delete"), QKeySequence::Delete, selected && writable, [this] {
            // Uses the Backspace code, which blanks the whole selection; the Delete code 46 would
            // remove one character and pull the rest forward.
            int key = 8;
            PatternKeyPress(m_field, key, m_pattern);
        });
        menu->addSeparator();
        add("select-all", QStringLiteral("Select All"), QKeySequence::SelectAll, !m_field->text().isEmpty(),
            [this] { m_field->selectAll(); });
        menu->popup(event->globalPos());
    }

    QLineEdit *m_field;
    QString m_pattern;
    std::function<void()> m_refused;
};

} // namespace

// The length limit equals the pattern's, and typeCharacter relies on it. An empty field starts
// with the pattern itself as its text, while existing text is kept.
void installPattern(QLineEdit *field, const QString &pattern, std::function<void()> refused)
{
    field->setMaxLength(static_cast<int>(pattern.size()));
    if (field->text().isEmpty())
        field->setText(pattern);
    field->installEventFilter(new PatternFilter(field, pattern, std::move(refused)));
}

// An empty result means the error has another cause. A missing object counts as a refused login
// only on a server connection, and a null `db` counts as none.
QString refusedLoginText(const EngineError &error, const Database *db)
{
    const bool server = db && db->serverConnection();
    if (error.number() == err::ReadOnly || (error.number() == err::ObjectNotFound && server))
        return QStringLiteral("THE DATABASE REFUSED YOUR LOGIN THE RIGHT TO READ IT.\r"
                              "YOU MAY NO LONGER BE AN EMPLOYEE: ANOTHER WORKSTATION MAY HAVE REMOVED YOUR LOGIN.\r"
                              "Ask the manager, then log in again.");
    return {};
}

// False for a null window tells the caller that there is nothing to bring forward. Showing comes
// first because a hidden window cannot be raised into view.
bool raiseIfOpen(QWidget *window)
{
    if (!window)
        return false;
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

// Stepping back from the first row can leave no current record without throwing, so hasCurrent is
// checked before falling back to the first row. False means that this failed as well, as it does
// when no row is left.
bool movePreviousOrFirst(Cursor &records)
{
    try {
        records.movePrevious();
        if (records.hasCurrent())
            return true;
    } catch (const EngineError &) {
    }
    try {
        records.moveFirst();
        return true;
    } catch (const EngineError &) {
        return false;
    }
}

QAction *addExitMenu(QMenuBar *bar, QWidget *owner, const QString &objectName, const std::function<void()> &exit)
{
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File"));
    QAction *item = file->addAction(QStringLiteral("E&xit"));
    item->setObjectName(objectName);
    // `owner` is the connection's context, so `exit` is no longer called once the owner is
    // destroyed.
    QObject::connect(item, &QAction::triggered, owner, exit);
    return item;
}

RecordMenus addRecordMenus(QMenuBar *bar, QWidget *owner, const QString &deleteCaption,
                           const std::function<void()> &exit, const std::function<void(int)> &edit)
{
    RecordMenus menus;
    menus.exit = addExitMenu(bar, owner, QStringLiteral("File_Menu"), exit);

    QMenu *editMenu = bar->addMenu(QStringLiteral("&Edit"));
    editMenu->setObjectName(QStringLiteral("Edit"));
    const std::pair<QString, QKeySequence> items[] = {
        {QStringLiteral("&Edit Record"), QKeySequence(Qt::CTRL | Qt::Key_E)},
        {QStringLiteral("&Add Record"), QKeySequence(Qt::CTRL | Qt::Key_A)},
        {deleteCaption, QKeySequence(Qt::Key_Delete)}};
    for (int i = 0; i < 3; ++i) {
        menus.edit[i] = editMenu->addAction(items[i].first);
        menus.edit[i]->setObjectName(QStringLiteral("Edit_Menu_%1").arg(i));
        menus.edit[i]->setShortcut(items[i].second);
        // Captured by value, since the loop variable and the parameter are gone when an item is
        // chosen. `edit` receives 0 for edit, 1 for add and 2 for delete.
        QObject::connect(menus.edit[i], &QAction::triggered, owner, [edit, i] { edit(i); });
    }
    return menus;
}

QPushButton *makeUpdateButton()
{
    auto *update = new QPushButton(QStringLiteral("&Update"));
    update->setObjectName(QStringLiteral("BTN_Update"));
    // In a dialog an auto-default button could be pressed by Enter typed in a field.
    update->setAutoDefault(false);
    update->hide();
    QSizePolicy keep = update->sizePolicy();
    // The hidden button keeps its place in the layout, so the other controls do not shift when it
    // appears. It has no parent yet, so the caller must place it.
    keep.setRetainSizeWhenHidden(true);
    update->setSizePolicy(keep);
    return update;
}

// Qt sends ShortcutOverride first, and a text box that accepts it receives the key instead of the
// menu. Returning true from an event filter keeps the box from seeing it, so the shortcut runs.
// Ctrl+E goes to the menu whatever `fieldsWhite` says; Ctrl+A and Delete only while it is false.
bool menuKeyWins(QEvent *event, bool fieldsWhite)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    const QKeyCombination combination = static_cast<QKeyEvent *>(event)->keyCombination();
    // Ctrl+A and Del edit the text of a white box (select all, delete); see
    // keepEditingKeysInTextBoxes.
    if (combination == QKeyCombination(Qt::CTRL, Qt::Key_E)
        || ((combination == QKeyCombination(Qt::CTRL, Qt::Key_A) || combination == QKeyCombination(Qt::Key_Delete))
            && !fieldsWhite)) {
        event->ignore();
        return true;
    }
    return false;
}

} // namespace caselore
