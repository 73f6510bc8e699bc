#include "platform/AudioCapture.h"

#include "platform/linux/PulseConnection.h"

#include <cstring>

namespace talvoren {

namespace {

// A server that goes away (a crash, an update) is usually back within a second: capture waits
// for it this long, trying again this often, before it counts as failed.
constexpr PulseConnection::Duration serverReturn{5000};
constexpr PulseConnection::Duration reconnectEvery{100};

// Each pipeline has a connection and loop thread of its own: that thread is the capture queue,
// so a slow chunk handler delays only this pipeline, never device queries or other recorders.
class PulseCapture final : public AudioCapture {
public:
    explicit PulseCapture(Handlers handlers)
        : m_pulse("Talvoren microphone", "talvoren-mic"), m_handlers(std::move(handlers)) {}

    ~PulseCapture() override {
        PulseConnection::Locker lock(m_pulse);
        m_ended = true;
        // Nothing of the connection may call into a pipeline that is going.
        m_pulse.setHandlersLocked({}, {});
        m_pulse.setKeepConnectedLocked(PulseConnection::Duration{0});
        stopWaitingLocked();
        releaseStreamLocked();
    }

    bool openLocked(const QString& uid) {
        if (!m_pulse.connectLocked()) return false;
        // A device that has gone is no error: the take runs on the default input instead.
        QByteArray device = uid.toUtf8();
        if (device.isEmpty() || !sourceLocked(device)) device = defaultInputLocked();
        if (device.isEmpty()) return false;
        if (!createStreamLocked()) return false;
        // Never follow the server to another device: a take belongs to one microphone, and its
        // loss is reported instead.
        if (!PulseRecord::connectLocked(m_pulse, m_stream, device.constData(), PA_STREAM_DONT_MOVE))
            return false;
        m_device = pa_stream_get_device_name(m_stream);
        m_sourceIndex = pa_stream_get_device_index(m_stream);
        m_pulse.setHandlersLocked([this] { serverBack(); }, {});
        m_pulse.setKeepConnectedLocked(reconnectEvery);

        pa_context* c = m_pulse.context();
        pa_context_set_subscribe_callback(c, &PulseCapture::serverEvent, this);
        PulseConnection::Ack ack{&m_pulse};
        return m_pulse.awaitLocked(
                   pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, PulseConnection::acked, &ack)) &&
               ack.success;
    }

    bool start() override {
        PulseConnection::Locker lock(m_pulse);
        if (!streamReadyLocked()) return false;
        if (!m_corked) return true;
        // Whatever was buffered while stopped belongs to no take.
        PulseConnection::Ack flushed{&m_pulse};
        m_pulse.awaitLocked(pa_stream_flush(m_stream, PulseConnection::streamAcked, &flushed));
        // Open before the server hears of it: the first chunks can reach the loop thread before
        // the uncork's answer does, and a take whose words all came then was kept empty.
        m_corked = false;
        PulseConnection::Ack uncorked{&m_pulse};
        if (!m_pulse.awaitLocked(pa_stream_cork(m_stream, 0, PulseConnection::streamAcked, &uncorked)) ||
            !uncorked.success) {
            m_corked = true;
            return false;
        }
        return streamReadyLocked();
    }

    void stop() override {
        PulseConnection::Locker lock(m_pulse);
        if (m_corked) return;
        // Also while the server is away: the stream made when it is back then starts corked.
        m_corked = true;
        if (!streamReadyLocked()) return;
        PulseConnection::Ack corked{&m_pulse};
        m_pulse.awaitLocked(pa_stream_cork(m_stream, 1, PulseConnection::streamAcked, &corked));
    }

    bool isRunning() const override {
        PulseConnection::Locker lock(const_cast<PulseConnection&>(m_pulse));
        return streamReadyLocked() && !m_corked;
    }

    void drain() override {
        // Server callbacks run with the loop locked, so holding the lock means none is running.
        PulseConnection::Locker lock(m_pulse);
    }

    QString deviceUID() const override { return QString::fromUtf8(m_device); }

    PulseConnection& pulse() { return m_pulse; }

private:
    bool streamReadyLocked() const {
        return m_stream && !m_ended && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

    // The source of that name, and whether it is a monitor; none when there is no such source.
    std::optional<bool> sourceLocked(const QByteArray& name) {
        struct Found {
            PulseConnection* pulse;
            std::optional<bool> monitor;
        } f{&m_pulse, std::nullopt};
        auto cb = [](pa_context*, const pa_source_info* i, int eol, void* data) {
            auto* found = static_cast<Found*>(data);
            if (i) found->monitor = PulseRecord::isMonitor(*i);
            if (eol) found->pulse->signal();
        };
        m_pulse.awaitLocked(pa_context_get_source_info_by_name(m_pulse.context(), name.constData(), cb, &f));
        return f.monitor;
    }

    // The server's default input. A monitor, which the server makes the default once no
    // microphone is left, records other programs' sound and never the user's voice: none then.
    QByteArray defaultInputLocked() {
        struct Names {
            PulseConnection* pulse;
            QByteArray source;
        } names{&m_pulse, {}};
        auto cb = [](pa_context*, const pa_server_info* i, void* data) {
            auto* n = static_cast<Names*>(data);
            if (i && i->default_source_name) n->source = i->default_source_name;
            n->pulse->signal();
        };
        if (!m_pulse.awaitLocked(pa_context_get_server_info(m_pulse.context(), cb, &names)) ||
            names.source.isEmpty())
            return {};
        return sourceLocked(names.source) == false ? names.source : QByteArray();
    }

    bool createStreamLocked() {
        m_stream = PulseRecord::createLocked(m_pulse, "Microphone", &PulseCapture::streamStateChanged,
                                             &PulseCapture::readable, this);
        return m_stream != nullptr;
    }

    void releaseStreamLocked() {
        if (pa_context* c = m_pulse.context()) pa_context_set_subscribe_callback(c, nullptr, nullptr);
        PulseRecord::releaseLocked(m_stream);
    }

    // Loop thread. The first ending wins; a pipeline reports once.
    void end(bool deviceGone) {
        if (m_ended) return;
        m_ended = true;
        stopWaitingLocked();
        const auto& handler = deviceGone ? m_handlers.deviceGone : m_handlers.failed;
        if (handler) handler();
    }

    // Loop thread: the connection to the server is gone with the stream. The connection tries
    // again by itself; the device is asked for again once it is back.
    void awaitServer() {
        if (m_waiting) return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_pulse.loop());
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(serverReturn.count()) * PA_USEC_PER_MSEC);
        m_waiting = api->time_new(api, &when, &PulseCapture::serverStayedAway, this);
        if (!m_waiting) end(false);
    }

    void stopWaitingLocked() {
        if (!m_waiting) return;
        pa_threaded_mainloop_get_api(m_pulse.loop())->time_free(m_waiting);
        m_waiting = nullptr;
    }

    static void serverStayedAway(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        api->time_free(event);
        self->m_waiting = nullptr;
        self->end(false);
    }

    // Loop thread, each time the connection is back: the same device is recorded on a new
    // stream, which runs if the pipeline ran. Its chunks follow the ones before the loss, so the
    // take keeps its order; what was said while the server was away was heard by nobody.
    void serverBack() {
        if (m_ended || !m_waiting) return;
        PulseRecord::releaseLocked(m_stream);
        if (!createStreamLocked() ||
            !PulseRecord::beginConnect(m_stream, m_device.constData(), PA_STREAM_DONT_MOVE))
            return end(false);
        pa_context* c = m_pulse.context();
        pa_context_set_subscribe_callback(c, &PulseCapture::serverEvent, this);
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
            pa_operation_unref(op);
    }

    static void readable(pa_stream* s, size_t, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        PulseRecord::readAll(s, [self](const void* bytes, size_t length) {
            // A hole (no data) or a piece shorter than one sample is dropped.
            if (!bytes || length < sizeof(float) || self->m_ended || self->m_corked ||
                !self->m_handlers.chunk)
                return;
            std::vector<float> chunk(length / sizeof(float));
            std::memcpy(chunk.data(), bytes, chunk.size() * sizeof(float));
            self->m_handlers.chunk(std::move(chunk));
        });
    }

    static void streamStateChanged(pa_stream* s, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        const pa_stream_state_t state = pa_stream_get_state(s);
        self->m_pulse.signal();
        if (self->m_ended || s != self->m_stream) return;
        if (state == PA_STREAM_READY && self->m_waiting) {
            // Recording again after the server came back.
            self->stopWaitingLocked();
            self->m_sourceIndex = pa_stream_get_device_index(s);
            if (!self->m_corked)
                if (pa_operation* op = pa_stream_cork(s, 0, nullptr, nullptr)) pa_operation_unref(op);
            return;
        }
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
        // A stream that never became ready is reported by whoever was waiting for it.
        if (self->m_sourceIndex == PA_INVALID_INDEX && !self->m_waiting) return;
        pa_context* c = pa_stream_get_context(s);
        if (!c || pa_context_get_state(c) != PA_CONTEXT_READY) {
            self->m_sourceIndex = PA_INVALID_INDEX;
            return self->awaitServer();
        }
        // A stream killed because its device was removed looks like any other failure; ask
        // whether the device is still there to tell the two apart.
        if (pa_operation* op = pa_context_get_source_info_by_name(c, self->m_device.constData(),
                                                                  &PulseCapture::sourceAfterFailure, self))
            pa_operation_unref(op);
        else
            self->end(false);
    }

    static void sourceAfterFailure(pa_context*, const pa_source_info* i, int eol, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        if (i)
            self->end(false);
        else if (eol)
            self->end(true);
    }

    static void serverEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SOURCE &&
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE &&
            index == self->m_sourceIndex)
            self->end(true);
    }

    PulseConnection m_pulse;
    Handlers m_handlers;
    // All below guarded by the loop lock.
    pa_stream* m_stream = nullptr;
    QByteArray m_device; // the source recorded from, by name, which outlasts a server's restart
    uint32_t m_sourceIndex = PA_INVALID_INDEX;
    pa_time_event* m_waiting = nullptr; // set while the server is away
    bool m_corked = true;
    bool m_ended = false;
};

} // namespace

std::unique_ptr<AudioCapture> AudioCapture::open(const QString& uid, Handlers handlers) {
    auto capture = std::make_unique<PulseCapture>(std::move(handlers));
    bool ok = false;
    {
        PulseConnection::Locker lock(capture->pulse());
        ok = capture->openLocked(uid);
    }
    if (!ok) return nullptr;
    return capture;
}

} // namespace talvoren
