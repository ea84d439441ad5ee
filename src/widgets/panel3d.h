#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <initializer_list>
#include <vector>

namespace caselore {

// A 3-D panel used as a label, a frame round another control, or a status line:
// a caption, a bevel, a text colour and a focus marking.
class Panel3D : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(int focusMarking READ focusMarking WRITE setFocusMarking)

public:
    enum class Bevel { Raised, Inset, None };
    explicit Panel3D(QWidget *parent = nullptr, const QString &caption = {});
    // An inset panel that frames one control, with a small margin round it.
    static Panel3D *framing(QWidget *child, QWidget *parent, int margin = 3);

    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    QColor textColour() const { return m_textColour; }
    void setTextColour(const QColor &colour);
    Bevel bevel() const { return m_bevel; }
    void setBevel(Bevel bevel);
    // 1 draws the focus frame, 0 removes it.
    int focusMarking() const { return m_focusMarking; }
    void setFocusMarking(int value);
    void setAlignment(Qt::Alignment alignment);
    // How far the caption's text keeps from the panel's left and right edges.
    int textInset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void rightButtonReleased(const QPoint &globalPos);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QString m_caption;
    QColor m_textColour = Qt::black;
    Bevel m_bevel = Bevel::Raised;
    int m_focusMarking = 0;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};

// A window's numbered panels, `Borders(0)` to `Borders(n-1)`: the windows address their
// labels and frames by number, and tests find each as "Borders_<n>".
class PanelArray {
public:
    explicit PanelArray(int count) : m_panels(static_cast<size_t>(count), nullptr) {}
    // The panel made under this number; null for one not made or out of range.
    Panel3D *at(int index) const;
    Panel3D *&operator[](int index) { return m_panels.at(static_cast<size_t>(index)); }
    // A new inset panel under this number, framing `child` inside `parent`.
    Panel3D *frame(int index, QWidget *child, QWidget *parent);
    // Names every panel made "Borders_<n>" and, with a handler, passes it each right-button
    // release on a panel whose number is not in `without`.
    void finish(QObject *context, const std::function<void(const QPoint &)> &onRightButton = {},
                std::initializer_list<int> without = {});

private:
    std::vector<Panel3D *> m_panels;
};

} // namespace caselore
