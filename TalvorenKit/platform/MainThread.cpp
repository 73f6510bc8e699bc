#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QThread>

namespace talvoren::MainThread {

void run(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

} // namespace talvoren::MainThread
