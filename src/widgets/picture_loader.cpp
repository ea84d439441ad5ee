/*
 * Reads and draws pictures on a one-thread pool and hands each answer back through a
 * QFutureWatcher that lives on the loader's own thread. load and draw both wrap their work in a
 * function for start, which cancels the previous request before it queues the new one. A shared
 * Request carries the cancel flag to the worker, and m_current marks the request whose answer is
 * still wanted.
 */
#include "picture_loader.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace caselore {

namespace {

PictureLoader::Answer drawn(const Picture &picture, QSize size, const std::function<bool()> &cancelled)
{
    PictureLoader::Answer answer;
    answer.picture = picture;
    answer.drawing = picture.render(size, cancelled);
    if (answer.drawing.stoppedAtBudget)
        answer.error = PictureError::TooLarge;
    else
        answer.shown = answer.drawing.image;
    return answer;
}

} // namespace

PictureLoader::PictureLoader(QObject *parent) : QObject(parent)
{
    // One request at a time: a cancelled one ends before the next begins, so memory holds
    // one picture in the making.
    m_pool.setMaxThreadCount(1);
}

PictureLoader::~PictureLoader()
{
    cancel();
    // The flag ends a drawing only at its next check, so this blocks until the worker has left.
    m_pool.waitForDone();
}

void PictureLoader::load(const QString &path, QSize size, Callback done)
{
    start(
        [path, size](const std::function<bool()> &cancelled) {
            const PictureLoad read = readPicture(path);
            // A read cancelled before drawing answers with no picture and error None; start drops
            // it because the same flag is set.
            if (read.error != PictureError::None || cancelled()) {
                Answer answer;
                answer.error = read.error;
                return answer;
            }
            return drawn(read.picture, size, cancelled);
        },
        std::move(done));
}

void PictureLoader::draw(const Picture &picture, QSize size, Callback done)
{
    start([picture, size](const std::function<bool()> &cancelled) { return drawn(picture, size, cancelled); },
          std::move(done));
}

void PictureLoader::cancel()
{
    if (m_current)
        m_current->cancelled = true;
    m_current.reset();
}

void PictureLoader::start(std::function<Answer(const std::function<bool()> &)> work, Callback done)
{
    cancel();
    auto request = std::make_shared<Request>();
    m_current = request;
    ++m_pending;
    auto *watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [this, watcher, request, done = std::move(done)] {
        watcher->deleteLater();
        --m_pending;
        if (!request->cancelled && m_current == request) {
            // Reset before the callback: done may call load or draw, and a later reset would
            // forget that new request.
            m_current.reset();
            if (done)
                done(watcher->result());
        }
        if (m_pending == 0)
            emit idle();
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, [work = std::move(work), request] {
        return work([request] { return request->cancelled.load(std::memory_order_relaxed); });
    }));
}

} // namespace caselore
