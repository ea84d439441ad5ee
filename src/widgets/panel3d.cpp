/*
 * Draws a captioned, bevelled panel and keeps a window's panels in a table by number. Each setter
 * stores its value and asks for a repaint, and paintEvent draws the frame first, then the caption,
 * then the focus marking on top. A window fills its PanelArray by index or through frame(), then
 * calls finish() to name the panels and connect the right-button handler. The array holds plain
 * pointers; the panels belong to their Qt parents.
 */
#include "panel3d.h"

#include <algorithm>

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace caselore {

Panel3D::Panel3D(QWidget *parent, const QString &caption) : QFrame(parent), m_caption(caption)
{
    setBevel(Bevel::Raised);
    setAutoFillBackground(true);
}

Panel3D *Panel3D::framing(QWidget *child, QWidget *parent, int margin)
{
    auto *panel = new Panel3D(parent);
    panel->setBevel(Bevel::Inset);
    auto *layout = new QGridLayout(panel);
    layout->setContentsMargins(margin, margin, margin, margin);
    // Adding the child to the layout makes it a child of the panel, so it moves and is deleted
    // with its frame.
    layout->addWidget(child);
    return panel;
}

Panel3D *PanelArray::at(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_panels.size() ? m_panels[static_cast<size_t>(index)] : nullptr;
}

Panel3D *PanelArray::frame(int index, QWidget *child, QWidget *parent)
{
    // The index operator throws std::out_of_range for a number outside the array, where at()
    // returns null.
    return (*this)[index] = Panel3D::framing(child, parent);
}

// Call once, after the panels are made: a panel added later gets no name or handler, and a second
// call would connect the handler twice. The connections end when context is destroyed.
void PanelArray::finish(QObject *context, const std::function<void(const QPoint &)> &onRightButton,
                        std::initializer_list<int> without)
{
    for (size_t i = 0; i < m_panels.size(); ++i) {
        Panel3D *panel = m_panels[i];
        if (!panel)
            continue;
        panel->setObjectName(QStringLiteral("Borders_%1").arg(i));
        if (onRightButton && std::find(without.begin(), without.end(), static_cast<int>(i)) == without.end())
            QObject::connect(panel, &Panel3D::rightButtonReleased, context, onRightButton);
    }
}

void Panel3D::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    // The size hint depends on the caption, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void Panel3D::setTextColour(const QColor &colour)
{
    m_textColour = colour;
    update();
}

void Panel3D::setBevel(Bevel bevel)
{
    m_bevel = bevel;
    setFrameShape(bevel == Bevel::None ? QFrame::NoFrame : QFrame::Panel);
    setFrameShadow(bevel == Bevel::Inset ? QFrame::Sunken : QFrame::Raised);
    setLineWidth(bevel == Bevel::None ? 0 : 2);
    update();
}

int Panel3D::textInset() const
{
    // A caption without a bevel reads as plain text, flush with what it continues.
    return m_bevel == Bevel::None ? 0 : 4;
}

void Panel3D::setFocusMarking(int value)
{
    m_focusMarking = value;
    update();
}

void Panel3D::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize Panel3D::sizeHint() const
{
    const QFontMetrics fm(font());
    // An empty caption is measured as a blank, which keeps the panel one text line high.
    const QSize text = fm.size(Qt::TextShowMnemonic, m_caption.isEmpty() ? QStringLiteral(" ") : m_caption);
    const QSize inner = QFrame::sizeHint().expandedTo(QSize(0, 0));
    // A caption 100 wide asks for 100 + 2 * 4 + 8 = 116 with a bevel, and for 108 without one.
    return QSize(std::max(text.width() + 2 * textInset() + 8, inner.width()), std::max(text.height() + 8, inner.height()));
}

QSize Panel3D::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    // Independent of the caption, so a long text does not stop a layout from shrinking the panel;
    // paintEvent wraps it instead.
    return QSize(16, fm.height() + 6);
}

void Panel3D::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    if (!m_caption.isEmpty()) {
        p.setPen(isEnabled() ? m_textColour : palette().color(QPalette::Disabled, QPalette::WindowText));
        const int inset = textInset();
        p.drawText(contentsRect().adjusted(inset, 1, -inset, -1), static_cast<int>(m_alignment) | Qt::TextWordWrap,
                   m_caption);
    }
    if (m_focusMarking) {
        QPen pen(palette().color(QPalette::Highlight), 2, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The inset keeps the whole 2-pixel pen inside the widget, where half of it would be
        // clipped on the outer edge.
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void Panel3D::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        emit rightButtonReleased(event->globalPosition().toPoint());
    QFrame::mouseReleaseEvent(event);
}

void Panel3D::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit doubleClicked();
    QFrame::mouseDoubleClickEvent(event);
}

} // namespace caselore
