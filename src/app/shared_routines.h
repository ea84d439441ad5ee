#pragma once

#include "data/cursor.h"
#include "data/engine_error.h"

#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QAction;
class QEvent;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QWidget;

namespace caselore {

class Prompter;
class Session;

// The decimal text of a number with one leading blank when it is not negative.
QString numberText(long long number);

// The error report: number, message, the failing routine, and the warning that the
// current data will be lost. Never ends the program.
void ReportError(Prompter &prompter, const QString &calledFrom, int number, const QString &message);
void ReportError(Prompter &prompter, const QString &calledFrom, const EngineError &error);
QString errorReportText(const QString &calledFrom, int number, const QString &message);

// A save the database refused (a value too long, no right to write, a full disk, a
// lock): says why, and that what the user typed stays on screen to be saved again.
void ReportRefusedSave(Prompter &prompter, const EngineError &error,
                       const QString &again = QStringLiteral("PRESS UPDATE TO TRY AGAIN"));
// Another workstation saved the record being edited since it was read (3197). Nothing
// typed is thrown away without the user's word: true when he keeps his own text, to
// be written knowingly over the other save; false when he takes the saved one instead.
bool KeepOwnTextOverOtherSave(Prompter &prompter, const EngineError &error, const QString &what);

// Centres a window on its screen and, for main windows, appends the user's name.
void CenterForm(QWidget *window, bool showUser, const Session &session);

// The hourglass pointer of a window's longer steps: on while set, off again when
// cleared or when the owner goes away.
class Hourglass {
public:
    Hourglass() = default;
    ~Hourglass() { set(false); }
    Hourglass(const Hourglass &) = delete;
    Hourglass &operator=(const Hourglass &) = delete;
    void set(bool on);
    bool isOn() const { return m_on; }

private:
    bool m_on = false;
};

// Clears the caller's open flag and ends the program when no main window is open.
void ExitIfNoWindows(Session &session, qint16 &flag);

// Enter (13) moves the focus to `field` and is swallowed; other keys pass.
int EnterToNext(QWidget *field, int key);
// Esc (27) moves the focus to `field`; the key passes unchanged.
void EscToField(QWidget *field, int key);

// Fills a list box or combo box with one field of every record. Errors inside are
// skipped. FillList always clears first; FillListIfAny leaves the list as it was
// when the record set is empty.
template <typename List>
void FillList(Cursor &records, List *list, const QString &fieldName, int addAll);
template <typename List>
void FillListIfAny(Cursor &records, List *list, const QString &fieldName, int addAll);

// The user's locale for showing numbers and ordering texts. The C locale has no
// collation rules and groups no digits; the common rules of English then apply.
QLocale readingLocale();

// Sorts texts the way people read them: letter case and accents as the user's
// locale orders them ("apple" before "Zebra"), numbers by their value.
void sortForReading(QStringList &texts);

// Fixed-pattern entry: a blank in the pattern is an editable position, any other
// character a separator the user cannot overwrite.
inline const QString PhonePattern = QStringLiteral("(   )^   -    ^     ");
inline const QString DatePattern = QStringLiteral("  /  /    ");
// The phone pattern with nothing typed: its "^" separators show as blanks.
inline const QString EmptyPhone = QStringLiteral("(   )    -          ");
// Every window shows and stores a phone in one form: blanks where the pattern has its
// "^" separators (a number stored with the marks shows, and is saved, without them),
// and an empty field for a phone with no digit typed.
QString phoneAsShown(QString stored);
// The same in a box that keeps the phone pattern: an empty phone shows the pattern.
QString phoneInPattern(const QString &stored);
// What a phone box's text is stored as: empty when only the pattern's separators and
// blanks are left, otherwise the text with blanks for the "^" marks.
QString phoneToStore(const QString &shown);
void PatternFocus(QLineEdit *field, const QString &pattern);
void PatternKeyPress(QLineEdit *field, int &key, const QString &pattern);
void PatternKeyDown(QLineEdit *field, int &key, const QString &pattern);
// Pasted (or dropped) text laid into the pattern from the selection's start as if
// typed; refused whole, with nothing changed, when a character does not fit. In a date
// box a text with anything but digits must be a whole date (pastedDate), which then
// fills the box in its pattern. Returns whether it was taken.
bool PatternPaste(QLineEdit *field, const QString &pasted, const QString &pattern);
// A date in the forms people copy one in: 2026-01-05, 1/5/2026, 01/05/2026 (month
// first, the year whole); nothing for any other text or a day that does not exist.
std::optional<QDate> pastedDate(const QString &text);
// Copies the selection and blanks its editable positions; separators stay.
void PatternCut(QLineEdit *field, const QString &pattern);
// Connects the routines to a field's focus and key events, its context menu, drops
// and middle-click paste. `refused` is told when a pasted or dropped text was not
// taken, so the window can say why.
void installPattern(QLineEdit *field, const QString &pattern, std::function<void()> refused = {});

// ---------------------------------------------------------------- templates

namespace detail {
template <typename F>
bool skipErrors(F &&f)
{
    try {
        f();
        return true;
    } catch (const EngineError &) {
        return false;
    }
}
} // namespace detail

// Runs a statement whose engine errors are skipped: the step goes on with the next one.
template <typename F>
void ignoreErrors(F &&statement)
{
    detail::skipErrors(std::forward<F>(statement));
}

template <typename List>
void FillList(Cursor &records, List *list, const QString &fieldName, int addAll)
{
    list->clear();
    if (addAll == 1)
        list->addItem(QStringLiteral("ALL"));
    if (!detail::skipErrors([&] { records.moveFirst(); }))
        return;
    while (!records.eof()) {
        detail::skipErrors([&] { list->addItem(records.text(fieldName)); });
        if (!detail::skipErrors([&] { records.moveNext(); }))
            break;
    }
    detail::skipErrors([&] { records.moveFirst(); });
}

template <typename List>
void FillListIfAny(Cursor &records, List *list, const QString &fieldName, int addAll)
{
    if (!detail::skipErrors([&] { records.moveFirst(); }))
        return;
    list->clear();
    if (addAll == 1)
        list->addItem(QStringLiteral("ALL"));
    while (!records.eof()) {
        detail::skipErrors([&] { list->addItem(records.text(fieldName)); });
        if (!detail::skipErrors([&] { records.moveNext(); }))
            break;
    }
}

// After the current record was deleted: moves to the one before it, or to the first
// when there is none before; false when the set is empty now.
bool movePreviousOrFirst(Cursor &records);

// Makes a dialog over `parent`, loads it, shows it modally and deletes it once it has
// closed. Held by a guarded pointer: the window under it may go away meanwhile,
// taking it along.
template <typename Dialog>
void showLoadedModal(Session &session, QWidget *parent)
{
    QPointer<Dialog> window = new Dialog(session, parent);
    window->load();
    window->exec();
    delete window.data();
}

// A "&File" menu with the one item "E&xit" named `objectName`; returns the item.
QAction *addExitMenu(QMenuBar *bar, QWidget *owner, const QString &objectName, const std::function<void()> &exit);

// The menus of a window that browses and edits records: "&File" with "E&xit"
// (objectName File_Menu) and "&Edit" with "&Edit Record" (Ctrl+E), "&Add Record"
// (Ctrl+A) and the delete item named `deleteCaption` (Del), named Edit_Menu_0 to 2.
struct RecordMenus {
    QAction *exit = nullptr;
    QAction *edit[3] = {};
};
RecordMenus addRecordMenus(QMenuBar *bar, QWidget *owner, const QString &deleteCaption,
                           const std::function<void()> &exit, const std::function<void(int)> &edit);
// The "&Update" button of a record window (BTN_Update): hidden until a record is
// edited, keeping its place meanwhile, and never pressed by Enter.
QPushButton *makeUpdateButton();
// In a record window's fields the menu's keys win over the field's own: Ctrl+E always,
// Ctrl+A and Del while the fields are grey (while white they edit the text). True
// when `event` is the shortcut check of such a key, which it then hands to the menu.
bool menuKeyWins(QEvent *event, bool fieldsWhite);

// Shows a window that is open already in front of the others; false when there is
// none. Windows that exist once use it before making themselves.
bool raiseIfOpen(QWidget *window);

// The plain words for a read the database refused because the login lost its rights
// (another workstation removed the employee); empty for any other error. On the server
// such an account sees no tables at all: the schema it may no longer use is left out of
// its search, so a table is "missing".
QString refusedLoginText(const EngineError &error, const Database *db);

} // namespace caselore
