#pragma once

#include "widgets/picture.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace caselore {

// Reads and draws pictures off the GUI thread, one request at a time. A newer request
// cancels the older one: its drawing stops at the next check and its answer is never
// delivered.
class PictureLoader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PictureLoader)

public:
    struct Answer {
        Picture picture;
        QImage shown; // the picture drawn at the size asked for
        PictureError error = PictureError::None;
        MetafileRender drawing; // how the drawing went (work, records, stopped or not)
    };
    using Callback = std::function<void(const Answer &)>;

    explicit PictureLoader(QObject *parent = nullptr);
    ~PictureLoader() override; // cancels the running request and waits for it to stop

    // Reads `path` (recognised by content) and draws it at `size`; `done` runs on this
    // object's thread. A drawing that passes the budget answers PictureError::TooLarge.
    void load(const QString &path, QSize size, Callback done);
    // Draws a picture already read at another size.
    void draw(const Picture &picture, QSize size, Callback done);
    // Cancels the pending request, if any; its answer is dropped.
    void cancel();
    bool busy() const { return m_pending > 0; }

signals:
    void idle(); // the last pending request has answered or was dropped

private:
    struct Request {
        std::atomic<bool> cancelled{false};
    };
    void start(std::function<Answer(const std::function<bool()> &)> work, Callback done);

    QThreadPool m_pool;
    std::shared_ptr<Request> m_current;
    int m_pending = 0;
};

} // namespace caselore
