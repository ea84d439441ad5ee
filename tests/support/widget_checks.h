#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QtTest>

namespace caselore::testing {

// Shows a window and makes it the active one, as the user's click on it would.
inline void activate(QWidget *window)
{
    window->show();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// The items a list shows, in order.
inline QStringList listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The items a combo box offers, in order.
inline QStringList comboTexts(const QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Empties a box with the keyboard, types `count` characters `c` into it and returns
// what the box then holds.
inline QString typedInto(QLineEdit *box, int count, QChar c)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, QString(count, c));
    return box->text();
}

// Where a check box's caption text starts and ends, in the coordinates of `window`.
inline int checkBoxTextStart(const QCheckBox *box, const QWidget *window)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const int left = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).left();
    return box->mapTo(window, QPoint(left, 0)).x();
}
inline int checkBoxTextEnd(const QCheckBox *box, const QWidget *window)
{
    return checkBoxTextStart(box, window) + box->fontMetrics().horizontalAdvance(box->text());
}

} // namespace caselore::testing
