#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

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

} // namespace caselore
