#include "prompter.h"

#include "widgets/entry_field.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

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

} // namespace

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
    box.setText(displayText(text));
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
