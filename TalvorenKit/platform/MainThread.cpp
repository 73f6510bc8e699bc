#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <memory>
#include <mutex>

namespace talvoren::MainThread {

namespace {

struct Call {
    std::function<void()> fn;
    QSemaphore done;
    std::mutex lock;
    bool started = false;
    bool abandoned = false;
};

bool ending() {
    return QCoreApplication::closingDown() || !QCoreApplication::instance();
}

} // namespace

void run(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    auto call = std::make_shared<Call>();
    call->fn = fn;
    QMetaObject::invokeMethod(
        app,
        [call] {
            {
                std::lock_guard guard(call->lock);
                if (call->abandoned) return;
                call->started = true;
            }
            call->fn();
            call->done.release();
        },
        Qt::QueuedConnection);
    // An application that is ending waits for its worker threads and never reaches the call:
    // waiting on for it would hang the quit, so a call it has not started is dropped.
    while (!call->done.tryAcquire(1, 50)) {
        if (!ending()) continue;
        std::lock_guard guard(call->lock);
        if (!call->started) {
            call->abandoned = true;
            return;
        }
    }
}

} // namespace talvoren::MainThread
