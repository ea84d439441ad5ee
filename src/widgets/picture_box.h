#pragma once

#include "widgets/picture.h"

#include <QLabel>

#include <functional>

class QTimer;

namespace caselore {

class PictureLoader;

// A picture control: shows a bitmap or metafile stretched over its area (or fitted, keeping
// its shape), drawn at the size shown and drawn again, after a short pause, when the
// control is resized. Files are read and drawn off the GUI thread; the newer request
// cancels the older one.
class PictureBox final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureBox)

public:
    explicit PictureBox(QWidget *parent = nullptr);
    ~PictureBox() override;

    // Reads `path` in the background and shows it. `done` hears the outcome, unless a newer
    // request came first; a file that cannot be shown leaves the box as it was.
    void load(const QString &path, std::function<void(PictureError)> done = {});
    // Shows a picture already read (drawn in the background at this box's size).
    void setPicture(const Picture &picture);
    Picture picture() const { return m_picture; }

    // Fitted inside the area with its own shape, instead of stretched over it.
    void setKeepAspectRatio(bool keep);
    bool loading() const;
    PictureLoader *loader() const { return m_loader; }

    static constexpr int ResizePauseMs = 150;

signals:
    void pictureShown(); // a new drawing is on screen

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize drawingSize(const Picture &picture) const;
    void redraw();
    void showDrawing(const QImage &image);

    PictureLoader *m_loader;
    QTimer *m_resizePause;
    Picture m_picture;
    QSize m_drawnAt;
    bool m_keepAspect = false;
    bool m_reading = false;
};

} // namespace caselore
