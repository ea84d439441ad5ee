#include "entry_field.h"

#include <QKeyEvent>

namespace caselore {

void applyFieldLook(QWidget *field, FieldMode mode)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, mode == FieldMode::Grey ? GreyLook : WhiteLook);
    palette.setColor(QPalette::Button, mode == FieldMode::Grey ? GreyLook : WhiteLook);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
}

void keepReadableWhenDisabled(QWidget *field)
{
    QPalette readable = field->palette();
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::Base, QPalette::ButtonText})
        readable.setColor(QPalette::Disabled, role, readable.color(QPalette::Active, role));
    field->setPalette(readable);
}

bool changesText(const QKeyEvent *event)
{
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
    default:
        return true;
    }
}

namespace {

// A grey field takes no typed change; the caller passes on what it does not take.
bool swallowedByGrey(FieldMode mode, QKeyEvent *event)
{
    if (mode == FieldMode::Grey && changesText(event)) {
        event->accept();
        return true;
    }
    return false;
}

} // namespace

EntryField::EntryField(QWidget *parent) : QLineEdit(parent)
{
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
    setMode(FieldMode::White);
    setTabChangesFocus(true);
}

void MemoField::setMode(FieldMode mode)
{
    m_mode = mode;
    setReadOnly(mode == FieldMode::Grey); // as for EntryField
    if (mode == FieldMode::Grey)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    applyFieldLook(this, mode);
    applyFieldLook(viewport(), mode);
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
