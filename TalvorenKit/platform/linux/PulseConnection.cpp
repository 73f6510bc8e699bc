/*
 * Runs a PulseAudio context on a threaded main loop and turns its asynchronous calls into blocking
 * ones with a time limit. A caller takes the loop lock, connects, starts an operation and sleeps
 * in waitLocked(), which gives up the lock so that the loop thread can run callbacks; these store
 * their result and signal the loop, and the waiter checks its condition again. Context state
 * changes also drive the ready and lost handlers and a retry timer. The PulseRecord functions
 * create, connect, read and release recording streams on the same loop.
 */
#include "platform/linux/PulseConnection.h"

#include <QtGlobal>

namespace talvoren {

namespace {

// Time events take an absolute time, so the span is added to the current one: 3000 ms becomes
// 3,000,000 µs, a deadline three seconds from now.
timeval deadlineAfter(std::chrono::milliseconds d) {
    timeval tv{};
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, pa_usec_t(d.count()) * PA_USEC_PER_MSEC);
    return tv;
}

// Lives on the stack of waitLocked(), which frees the time event before returning so that
// timerFired() never sees a dead object.
struct Timer {
    pa_threaded_mainloop* loop;
    bool fired = false;
};

void timerFired(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
    auto* t = static_cast<Timer*>(data);
    t->fired = true;
    pa_threaded_mainloop_signal(t->loop, 0);
}

} // namespace

// If the loop can't be created or started, m_loop stays null; Locker then does nothing and
// connectLocked() returns false.
PulseConnection::PulseConnection(const char* clientName, const char* threadName) : m_clientName(clientName) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return;
    pa_threaded_mainloop_set_name(m_loop, threadName);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

PulseConnection::~PulseConnection() {
    if (!m_loop) return;
    pa_threaded_mainloop_lock(m_loop);
    m_onReady = nullptr;
    m_onLost = nullptr;
    // With a zero interval armRetryLocked() does nothing, so no new timer can follow the one freed
    // below.
    m_retry = Duration{0};
    if (m_retryEvent) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_retryEvent);
        m_retryEvent = nullptr;
    }
    dropContextLocked();
    // Stopping joins the loop thread, which needs the lock to finish; holding it here would
    // deadlock.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

PulseConnection::Locker::Locker(PulseConnection& c) : m_c(c) {
    if (m_c.m_loop) pa_threaded_mainloop_lock(m_c.m_loop);
}

PulseConnection::Locker::~Locker() {
    if (m_c.m_loop) pa_threaded_mainloop_unlock(m_c.m_loop);
}

bool PulseConnection::isReadyLocked() const {
    return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseConnection::signal() {
    pa_threaded_mainloop_signal(m_loop, 0);
}

// The loop thread holds the lock while it runs this, so the woken waiter sees the operation only
// after the callback has returned.
void PulseConnection::acked(pa_context*, int success, void* data) {
    auto* ack = static_cast<Ack*>(data);
    ack->success = success != 0;
    ack->pulse->signal();
}

void PulseConnection::streamAcked(pa_stream*, int success, void* data) {
    acked(nullptr, success, data);
}

void PulseConnection::setHandlersLocked(std::function<void()> onReady, std::function<void()> onLost) {
    m_onReady = std::move(onReady);
    m_onLost = std::move(onLost);
}

void PulseConnection::setKeepConnectedLocked(Duration interval) {
    m_retry = interval;
}

void PulseConnection::dropContextLocked() {
    if (!m_context) return;
    // Disconnecting changes the context's state; with the callback still set, a deliberate drop
    // would run stateChanged(), report a loss and arm a retry.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_wasReady = false;
}

bool PulseConnection::beginConnectLocked() {
    dropContextLocked();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Talvoren");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.talvoren.app");
    m_context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), m_clientName.constData(), props);
    pa_proplist_free(props);
    if (!m_context) return false;
    pa_context_set_state_callback(m_context, &PulseConnection::stateChanged, this);
    // The desktop session starts the server; a client of ours never spawns one of its own.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContextLocked();
        return false;
    }
    return true;
}

bool PulseConnection::connectLocked(Duration limit) {
    if (!m_loop) return false;
    if (isReadyLocked()) return true;
    // An attempt already under way, such as one begun by retryFired(), is joined instead of
    // restarted.
    const bool connecting = m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
    if (!connecting && !beginConnectLocked()) return false;
    waitLocked(
        [this] {
            // The lock is released during the wait, so another thread may have dropped the
            // context; hence the null check.
            return !m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || isReadyLocked();
        },
        limit);
    if (isReadyLocked()) return true;
    dropContextLocked();
    return false;
}

bool PulseConnection::waitLocked(const std::function<bool()>& done, Duration limit) {
    if (done()) return true;
    Timer timer{m_loop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    const timeval when = deadlineAfter(limit);
    pa_time_event* event = api->time_new(api, &when, timerFired, &timer);
    // A signal wakes every waiter on the loop, whatever it was meant for, so both conditions are
    // tested again after each wakeup.
    while (!done() && !timer.fired)
        pa_threaded_mainloop_wait(m_loop);
    api->time_free(event);
    return done();
}

bool PulseConnection::awaitLocked(pa_operation* op, Duration limit) {
    if (!op) return false;
    waitLocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, limit);
    const pa_operation_state_t state = pa_operation_get_state(op);
    // After a timeout the callback must not run any more: its data is often a local of the caller,
    // gone once this returns.
    if (state == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return state == PA_OPERATION_DONE;
}

void PulseConnection::stateChanged(pa_context* c, void* data) {
    auto* self = static_cast<PulseConnection*>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        self->m_wasReady = true;
        if (self->m_onReady) self->m_onReady();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // Operations in flight are failed by the library; their waiters need waking too.
        if (self->m_wasReady) {
            // Cleared first so that one connection reports its loss once; an attempt that never
            // became ready reports none but still arms a retry.
            self->m_wasReady = false;
            if (self->m_onLost) self->m_onLost();
        }
        self->armRetryLocked();
        break;
    default:
        break;
    }
    self->signal();
}

void PulseConnection::armRetryLocked() {
    // A non-null m_retryEvent means a retry is pending, so repeated failures don't stack timers.
    if (m_retry.count() <= 0 || m_retryEvent) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    const timeval when = deadlineAfter(m_retry);
    m_retryEvent = api->time_new(api, &when, &PulseConnection::retryFired, this);
}

void PulseConnection::retryFired(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
    auto* self = static_cast<PulseConnection*>(data);
    api->time_free(event);
    self->m_retryEvent = nullptr;
    if (self->isReadyLocked()) return;
    // An attempt still in progress needs no help: if it fails, stateChanged() arms the next retry.
    if (self->m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_context))) return;
    // Freeing the failed context here is safe: this runs from the loop, not from its callback.
    if (!self->beginConnectLocked()) self->armRetryLocked();
}

namespace PulseRecord {

pa_stream* createLocked(PulseConnection& pulse, const char* name, pa_stream_notify_cb_t onState,
                        pa_stream_request_cb_t onReadable, void* data) {
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, rate, 1};
    pa_channel_map map;
    pa_channel_map_init_mono(&map);
    pa_stream* stream = pa_stream_new(pulse.context(), name, &format, &map);
    if (!stream) return nullptr;
    pa_stream_set_state_callback(stream, onState, data);
    pa_stream_set_read_callback(stream, onReadable, data);
    return stream;
}

bool beginConnect(pa_stream* stream, const char* device, pa_stream_flags_t extraFlags) {
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // 1024 samples of 4 bytes are 4096 bytes, and 1024 / 16000 s gives 64 ms per piece. The fields
    // set to -1 leave the choice to the server.
    attr.fragsize = 1024 * sizeof(float);
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | extraFlags);
    return pa_stream_connect_record(stream, device, &attr, flags) >= 0;
}

bool connectLocked(PulseConnection& pulse, pa_stream* stream, const char* device,
                   pa_stream_flags_t extraFlags) {
    if (!beginConnect(stream, device, extraFlags)) return false;
    // Relies on the stream's state callback signalling the loop. On a timeout the stream is still
    // being created, so the result is false and the caller keeps the stream to release.
    pulse.waitLocked([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; });
    return pa_stream_get_state(stream) == PA_STREAM_READY;
}

bool isMonitor(const pa_source_info& source) {
    const char* kind = pa_proplist_gets(source.proplist, PA_PROP_DEVICE_CLASS);
    return source.monitor_of_sink != PA_INVALID_INDEX || (kind && qstrcmp(kind, "monitor") == 0);
}

void readAll(pa_stream* stream, const std::function<void(const void* bytes, size_t length)>& piece) {
    const void* bytes = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // A zero length means nothing is buffered, and then there is nothing to drop. A hole has
        // null bytes but a real length, so it is passed on and dropped like data.
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
        piece(bytes, length);
        // Invalidates `bytes`, so `piece` must copy what it wants to keep.
        pa_stream_drop(stream);
    }
}

void releaseLocked(pa_stream*& stream) {
    if (!stream) return;
    // Detached first, so that the disconnect can't call back into data the owner may be about to
    // destroy.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

} // namespace PulseRecord

} // namespace talvoren
