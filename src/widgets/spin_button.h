#pragma once

#include <QWidget>

class QToolButton;

namespace caselore {

// A spin button with two arrows; horizontal (left/right) or vertical (up/down).
// The left or lower arrow emits spinDown, the right or upper one spinUp.
class SpinButton : public QWidget {
    Q_OBJECT

public:
    explicit SpinButton(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);
    QToolButton *downArrow() const { return m_down; }
    QToolButton *upArrow() const { return m_up; }

signals:
    void spinUp();
    void spinDown();

private:
    QToolButton *m_down;
    QToolButton *m_up;
};

} // namespace caselore
