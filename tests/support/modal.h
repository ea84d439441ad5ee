#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

namespace caselore::testing {

// Runs `action` on the modal dialog of type T as soon as it shows.
template <typename T>
void whenModal(std::function<void(T *)> action)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}

} // namespace caselore::testing
