#include "picture_box.h"

#include "widgets/picture_loader.h"

#include <QResizeEvent>
#include <QTimer>

namespace caselore {

PictureBox::PictureBox(QWidget *parent)
    : QLabel(parent), m_loader(new PictureLoader(this)), m_resizePause(new QTimer(this))
{
    setAlignment(Qt::AlignCenter);
    setScaledContents(true); // stretched while a drawing at the new size is on its way
    m_resizePause->setSingleShot(true);
    m_resizePause->setInterval(ResizePauseMs);
    connect(m_resizePause, &QTimer::timeout, this, &PictureBox::redraw);
}

PictureBox::~PictureBox() = default;

void PictureBox::load(const QString &path, std::function<void(PictureError)> done)
{
    m_reading = true;
    m_resizePause->stop();
    const QSize size = contentsRect().size() * devicePixelRatioF();
    m_loader->load(path, size, [this, done = std::move(done)](const PictureLoader::Answer &answer) {
        m_reading = false;
        if (answer.error == PictureError::None) {
            m_picture = answer.picture;
            // Drawn at the box's size; a picture that keeps its shape is drawn again to fit.
            if (drawingSize(m_picture) == answer.shown.size())
                showDrawing(answer.shown);
            else
                redraw();
        }
        if (done)
            done(answer.error);
    });
}

void PictureBox::setPicture(const Picture &picture)
{
    m_reading = false;
    m_picture = picture;
    redraw();
}

void PictureBox::setKeepAspectRatio(bool keep)
{
    m_keepAspect = keep;
    setScaledContents(!keep);
}

bool PictureBox::loading() const
{
    return m_loader->busy() || m_resizePause->isActive();
}

QSize PictureBox::drawingSize(const Picture &picture) const
{
    const QSize area = (contentsRect().size() * devicePixelRatioF()).expandedTo(QSize(1, 1));
    if (!m_keepAspect || picture.size().isEmpty())
        return area.boundedTo(QSize(picture_limits::MaxRenderSide, picture_limits::MaxRenderSide));
    return picture.size().scaled(area, Qt::KeepAspectRatio).boundedTo(
        QSize(picture_limits::MaxRenderSide, picture_limits::MaxRenderSide)).expandedTo(QSize(1, 1));
}

void PictureBox::redraw()
{
    if (m_picture.isNull()) {
        clear();
        return;
    }
    m_loader->draw(m_picture, drawingSize(m_picture), [this](const PictureLoader::Answer &answer) {
        // A size the picture cannot be drawn at within the budget keeps the last drawing.
        if (answer.error == PictureError::None)
            showDrawing(answer.shown);
    });
}

void PictureBox::showDrawing(const QImage &image)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    setPixmap(pixmap);
    m_drawnAt = image.size();
    emit pictureShown();
}

void PictureBox::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // While a file is read it is drawn at the size it finds when it is done.
    if (!m_picture.isNull() && !m_reading && drawingSize(m_picture) != m_drawnAt)
        m_resizePause->start();
}

} // namespace caselore
