#include "prompter.h"

#include "widgets/entry_field.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace caselore {

QString displayText(const QString &text)
{
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

namespace {

// Boxes that only say a task went through: nothing to heed, whatever their title.
bool isDoneNotice(const QString &text)
{
    return text == QLatin1String("Message Sent") || text == QLatin1String("Message Sent Succesfully");
}

const QChar BreakPoint(0x200B); // zero-width space: a line may break here

// Lets the toolkit's word wrap break a blank-free run wider than `width` between any two
// of its characters; a run that fits keeps its word whole, so lines break between words.
QString breakable(const QString &text, const QFontMetrics &metrics, int width)
{
    QString out;
    out.reserve(text.size() * 2);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i].isSpace()) {
            out += text[i++];
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QString run = text.mid(i, end - i);
        if (metrics.horizontalAdvance(run) <= width) {
            out += run;
        } else {
            for (qsizetype k = 0; k < run.size(); ++k) {
                if (k > 0 && !run[k].isLowSurrogate())
                    out += BreakPoint;
                out += run[k];
            }
        }
        i = end;
    }
    return out;
}

int wrappedHeight(const QString &text, const QFontMetrics &metrics, int width)
{
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
}

// Room for the text of a box on `screen`, on the narrow side: the toolkit makes a box
// with a long text about half the screen wide (at most 500 pixels), less the icon and
// margins; the title bar and the buttons take some of the height.
QSize textRoom(const QScreen *screen)
{
    const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    return QSize(std::max(std::min(free.width() / 2, 500) - 100, 100), std::max(free.height() - 160, 100));
}

} // namespace

QString fittedText(const QString &text, const QFont &font, int width, int height)
{
    const QFontMetrics metrics(font);
    QString shown = breakable(text, metrics, width);
    if (wrappedHeight(shown, metrics, width) <= height)
        return shown;
    // The most of the text, half from its beginning and half from its end, that fits.
    const QString ellipsis(QChar(0x2026));
    qsizetype low = 0;
    qsizetype high = text.size();
    while (low < high) {
        const qsizetype keep = (low + high + 1) / 2;
        const QString candidate =
            breakable(text.left((keep + 1) / 2) + ellipsis + text.right(keep / 2), metrics, width);
        if (wrappedHeight(candidate, metrics, width) <= height)
            low = keep;
        else
            high = keep - 1;
    }
    return breakable(text.left((low + 1) / 2) + ellipsis + text.right(low / 2), metrics, width);
}

MessageIcon messageIcon(const QString &text, Prompter::Buttons buttons, const QString &title)
{
    if (buttons != Prompter::Buttons::Ok)
        return MessageIcon::Question;
    if (isDoneNotice(text))
        return MessageIcon::Information;
    if (title == QLatin1String("CRITICAL WARNING!") || title == QLatin1String("UNKNOWN ERROR!")
        || text.startsWith(QLatin1String("Error : ")))
        return MessageIcon::Critical;
    if (title == QLatin1String("ATTENTION!") || title == QLatin1String("WARNING!"))
        return MessageIcon::Warning;
    return MessageIcon::Information;
}

Prompter::Answer DialogPrompter::message(const QString &text, Buttons buttons, const QString &title)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    const QSize room = textRoom(box.screen());
    box.setTextFormat(Qt::PlainText); // the break points must not land inside a markup tag
    box.setText(fittedText(displayText(text), box.font(), room.width(), room.height()));
    switch (messageIcon(text, buttons, title)) {
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    switch (buttons) {
    case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    }
    // A message box shows the normal pointer even while the caller is busy.
    const bool busy = QApplication::overrideCursor() != nullptr;
    if (busy)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = box.exec();
    if (busy)
        QApplication::restoreOverrideCursor();
    switch (result) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: // the box was closed without a button
        return buttons == Buttons::YesNo ? Answer::No : buttons == Buttons::OkCancel ? Answer::Cancel : Answer::Ok;
    }
}

std::optional<QString> DialogPrompter::input(const QString &prompt, const QString &title, const QString &initial,
                                             int maxLength)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(title);
    dialog.setLabelText(displayText(prompt));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(initial);
    if (auto *box = dialog.findChild<QLineEdit *>()) {
        if (maxLength > 0)
            box->setMaxLength(maxLength);
        keepOnOneLine(box);
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return shownOnOneLine(dialog.textValue());
}

} // namespace caselore
