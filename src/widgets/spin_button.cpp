/*
 * Builds two tool buttons side by side or stacked and passes their clicks on as the control's own
 * signals; it keeps no value itself.
 */
#include "spin_button.h"

#include <QBoxLayout>
#include <QToolButton>

namespace caselore {

SpinButton::SpinButton(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_down(new QToolButton(this)), m_up(new QToolButton(this))
{
    const bool horizontal = orientation == Qt::Horizontal;
    m_down->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    m_up->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    m_down->setObjectName(QStringLiteral("SpinDown"));
    m_up->setObjectName(QStringLiteral("SpinUp"));
    for (QToolButton *b : {m_down, m_up}) {
        // A held arrow gives one click, on release, not a series.
        b->setAutoRepeat(false);
        // Clicking an arrow leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // BottomToTop places the first widget added, m_down, lowest.
    auto *layout = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_down);
    layout->addWidget(m_up);
    connect(m_down, &QToolButton::clicked, this, &SpinButton::spinDown);
    connect(m_up, &QToolButton::clicked, this, &SpinButton::spinUp);
}

} // namespace caselore
