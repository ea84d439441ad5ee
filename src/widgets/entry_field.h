#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>

namespace caselore {

// The two looks of an entry field: grey while the window is browsing (typed keys
// are swallowed) and white while the field is being edited. The mode is kept in a
// variable; the colour follows it.
enum class FieldMode { Grey, White };

inline const QColor GreyLook(192, 192, 192);
inline const QColor WhiteLook(255, 255, 255);

void applyFieldLook(QWidget *field, FieldMode mode);
// A disabled list or field keeps the colours of its enabled look, so what it shows
// stays readable while it waits.
void keepReadableWhenDisabled(QWidget *field);

class EntryField : public QLineEdit {
    Q_OBJECT
public:
    explicit EntryField(QWidget *parent = nullptr);
    FieldMode mode() const { return m_mode; }
    void setMode(FieldMode mode);

signals:
    void doubleClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    FieldMode m_mode = FieldMode::White;
};

class MemoField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MemoField(QWidget *parent = nullptr);
    FieldMode mode() const { return m_mode; }
    void setMode(FieldMode mode);
    // At most this many characters (0: no limit): what is typed or pasted beyond it is
    // left out where it was inserted, so the rest of the text stays as it was.
    void setMaxLength(int length);
    int maxLength() const { return m_maxLength; }
    QString text() const { return toPlainText(); }
    void setText(const QString &text) { setPlainText(text); }

signals:
    void doubleClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void keepWithinLimit();

    FieldMode m_mode = FieldMode::White;
    int m_maxLength = 0;
    int m_insertedEnd = -1; // where the last change's inserted text ends
    bool m_limiting = false;
};

// A one-line box stores what it shows: line breaks, tabs and other control characters
// that come in with pasted or dropped text become blanks, as the box draws them.
void keepOnOneLine(QLineEdit *box);
QString shownOnOneLine(QString text);

// How many characters a box for `field` of `table` takes: the field's size in the
// schema (its digits for a small number), or `narrower` where the window keeps the box
// shorter; 0 for no limit. Every
// window takes its boxes' limits from here, so no box accepts what its field refuses.
int fieldSizeLimit(const QString &table, const QString &field, int narrower = 0);
void limitToField(QLineEdit *box, const QString &table, const QString &field, int narrower = 0);
void limitToField(MemoField *box, const QString &table, const QString &field, int narrower = 0);
// A box for a whole number takes at most `digits` digits and nothing else, typed or pasted.
void acceptDigitsOnly(QLineEdit *box, int digits);

// True for keys a grey field swallows: anything that would change its text.
bool changesText(const QKeyEvent *event);

// The standard editing keys of a text box: select all, copy, cut, paste, undo, redo and
// delete, in every spelling (Ctrl+Ins, Shift+Ins, Shift+Del among them).
bool isStandardEditingKey(const QKeyEvent *key);
// While a text box that can be edited has the focus, its standard editing keys edit the
// text before any window's menu key of the same combination runs; a read-only box keeps
// Ctrl+C for copying what is selected and leaves every other key to the window. One
// filter on the application does it for every window; calling this again does nothing.
void keepEditingKeysInTextBoxes();

} // namespace caselore
