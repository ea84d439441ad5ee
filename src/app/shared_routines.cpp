#include "shared_routines.h"

#include "app/prompter.h"
#include "app/session.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace caselore {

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
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    prompter.ok(errorReportText(calledFrom, number, message), QStringLiteral("UNKNOWN ERROR!"));
}

void ReportError(Prompter &prompter, const QString &calledFrom, const EngineError &error)
{
    ReportError(prompter, calledFrom, error.number(), error.message());
}

void CenterForm(QWidget *window, bool showUser, const Session &session)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        const QSize size = window->frameGeometry().size().expandedTo(window->size());
        window->move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2);
    }
    if (showUser)
        window->setWindowTitle(window->windowTitle() + QStringLiteral("  (") + session.CurrentUserName + QLatin1Char(')'));
}

void Hourglass::set(bool on)
{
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
    flag = 0;
    if (session.ViewerOpen == 0 && session.LogOpen == 0 && session.TreeOpen == 0 && session.EmailOpen == 0
        && session.CategorySetupOpen == 0 && session.ReportSetupOpen == 0)
        session.endProgram();
}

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

// ---------------------------------------------------------------- patterns

namespace {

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
    int p = pattern.indexOf(QLatin1Char(' ')) + 1;
    if (p == 0)
        p = static_cast<int>(pattern.size());
    field->setCursorPosition(p - 1);
}

void PatternKeyPress(QLineEdit *field, int &key, const QString &pattern)
{
    QString text = field->text();
    if (key == 8) {
        int p = field->cursorPosition();
        if (p == 0) {
            key = 0;
            return;
        }
        if (editable(pattern, p)) {
            putAt(text, p, QLatin1Char(' '));
        } else if (p > 1) {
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
    int p = field->cursorPosition() + 1;
    if (p > field->maxLength()) {
        key = 0;
        return;
    }
    if (p < pattern.size() && key == pattern[p - 1].unicode()) {
        int caret = p;
        if (p + 1 <= pattern.size() && !editable(pattern, p + 1))
            ++caret;
        field->setCursorPosition(caret);
        key = 0;
        return;
    }
    const bool accepted = key == 45 || key == 46 || (key >= 47 && key <= 58) || key == 88 || key == 120;
    if (!accepted) {
        key = 0;
        return;
    }
    while (p <= pattern.size() && !editable(pattern, p))
        ++p;
    if (p > field->maxLength() || p > pattern.size()) {
        key = 0;
        return;
    }
    if (p > text.size())
        text += QChar(key);
    else
        text[p - 1] = QChar(key);
    field->setText(text);
    field->setCursorPosition(p);
    key = 0;
}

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
    QList<int> positions;
    for (int i = p; i <= length; ++i)
        if (editable(pattern, i) || i > pattern.size())
            positions << i;
    for (int k = 0; k + 1 < positions.size(); ++k)
        text[positions[k] - 1] = text[positions[k + 1] - 1];
    text[positions.last() - 1] = QLatin1Char(' ');
    field->setText(text);
    field->setCursorPosition(caret);
}

namespace {

class PatternFilter final : public QObject {
public:
    PatternFilter(QLineEdit *field, QString pattern) : QObject(field), m_field(field), m_pattern(std::move(pattern)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_field)
            return false;
        if (event->type() == QEvent::FocusIn) {
            QTimer::singleShot(0, m_field, [this] { PatternFocus(m_field, m_pattern); });
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (keyEvent->key() == Qt::Key_Delete) {
            int key = 46;
            PatternKeyDown(m_field, key, m_pattern);
            return key == 0;
        }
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

private:
    QLineEdit *m_field;
    QString m_pattern;
};

} // namespace

void installPattern(QLineEdit *field, const QString &pattern)
{
    field->setMaxLength(static_cast<int>(pattern.size()));
    if (field->text().isEmpty())
        field->setText(pattern);
    field->installEventFilter(new PatternFilter(field, pattern));
}

} // namespace caselore
