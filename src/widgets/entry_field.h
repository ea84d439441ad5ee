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
    QString text() const { return toPlainText(); }
    void setText(const QString &text) { setPlainText(text); }

signals:
    void doubleClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    FieldMode m_mode = FieldMode::White;
};

// True for keys a grey field swallows: anything that would change its text.
bool changesText(const QKeyEvent *event);

} // namespace caselore
