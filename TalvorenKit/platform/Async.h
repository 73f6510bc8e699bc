#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QFutureInterface>
#include <QList>
#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace talvoren::Async {

namespace detail {

// Carries a finished future over to the context's thread. Dropped unfinished (the context went
// away before its turn came), it ends canceled, so nothing chained to it waits for ever.
template <typename T> struct Relay {
    QFutureInterface<T> out;

    Relay() { out.reportStarted(); }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    ~Relay() {
        if (out.isFinished()) return;
        out.reportCanceled();
        out.reportFinished();
    }

    void forward(QFuture<T> done) {
        try {
            done.waitForFinished(); // rethrows what the job threw
            if (done.isCanceled())
                out.reportCanceled();
            else if constexpr (!std::is_void_v<T>)
                out.reportResult(done.result());
        } catch (...) {
            out.reportException(std::current_exception());
        }
        out.reportFinished();
    }
};

} // namespace detail

// Runs `f` with the future's result on `context`'s thread, from its event loop, once the future has
// finished: never inside this call, even when the future is finished already (Qt's own then(context, f)
// runs it at once then, so state set after attaching would overwrite the answer), and never once
// `context` is gone; the returned future is then canceled. A failed or canceled future skips `f`.
template <typename T, typename F> auto then(QFuture<T> future, QObject* context, F&& f) {
    static_assert(!std::is_invocable_v<F, QFuture<T>>, "f takes the result, not the future");
    auto relay = std::make_shared<detail::Relay<T>>();
    // Attached first, so `f` runs where the relay finishes: on the context's thread.
    auto result = relay->out.future().then(QtFuture::Launch::Sync, std::forward<F>(f));
    // The context may go on its own thread while the work ends on another, even between a look at it
    // and the posting: a context on the application's thread is looked at there, from the posted
    // call, and the call is posted to the application, which outlives it.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && context->thread() == app->thread()) {
        future.then(QtFuture::Launch::Sync, [relay = std::move(relay), guard = QPointer<QObject>(context),
                                             app = QPointer<QCoreApplication>(app)](QFuture<T> done) mutable {
            if (!app) return;
            QMetaObject::invokeMethod(
                app.data(),
                [relay = std::move(relay), guard, done]() mutable {
                    if (guard) relay->forward(done);
                },
                Qt::QueuedConnection);
        });
        return result;
    }
    future.then(QtFuture::Launch::Sync, [relay = std::move(relay),
                                         guard = QPointer<QObject>(context)](QFuture<T> done) mutable {
        if (!guard) {
            relay.reset();
            return;
        }
        QMetaObject::invokeMethod(
            guard.data(), [relay = std::move(relay), done]() { relay->forward(done); }, Qt::QueuedConnection);
    });
    return result;
}

// Work an object started on other threads that borrows what the object borrows (an HTTP client,
// a store): its destructor waits for all of it, so its owner may free those once it is gone.
// Main thread.
class Outstanding {
public:
    template <typename T> void add(const QFuture<T>& future) {
        m_work.removeIf([](const QFuture<void>& work) { return work.isFinished(); });
        m_work.append(QFuture<void>(future));
    }
    void waitForAll() {
        for (QFuture<void>& work : m_work)
            try {
                work.waitForFinished();
            } catch (...) {
                // What it threw went to whoever waited on its result; only its end counts here.
            }
        m_work.clear();
    }

private:
    QList<QFuture<void>> m_work;
};

} // namespace talvoren::Async
