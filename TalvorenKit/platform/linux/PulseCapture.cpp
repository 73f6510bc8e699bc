#include "platform/AudioCapture.h"

#include "platform/linux/PulseConnection.h"

#include <cstring>

namespace talvoren {

namespace {

// Each pipeline has a connection and loop thread of its own: that thread is the capture queue,
// so a slow chunk handler delays only this pipeline, never device queries or other recorders.
class PulseCapture final : public AudioCapture {
public:
    explicit PulseCapture(Handlers handlers)
        : m_pulse("Talvoren microphone", "talvoren-mic"), m_handlers(std::move(handlers)) {}

    ~PulseCapture() override {
        PulseConnection::Locker lock(m_pulse);
        m_ended = true;
        releaseStreamLocked();
    }

    bool openLocked(const QString& uid) {
        if (!m_pulse.connectLocked()) return false;
        pa_context* c = m_pulse.context();
        // A device that has gone is no error: the take runs on the default input instead.
        QByteArray device;
        if (!uid.isEmpty() && sourceExistsLocked(uid.toUtf8())) device = uid.toUtf8();

        m_stream = PulseRecord::createLocked(m_pulse, "Microphone", &PulseCapture::streamStateChanged,
                                             &PulseCapture::readable, this);
        if (!m_stream) return false;
        // Never follow the server to another device: a take belongs to one microphone, and its
        // loss is reported instead.
        if (!PulseRecord::connectLocked(m_pulse, m_stream, device.isEmpty() ? nullptr : device.constData(),
                                        PA_STREAM_DONT_MOVE))
            return false;
        m_sourceIndex = pa_stream_get_device_index(m_stream);
        m_uid = QString::fromUtf8(pa_stream_get_device_name(m_stream));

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
        if (!streamReadyLocked() || m_corked) return;
        PulseConnection::Ack corked{&m_pulse};
        m_pulse.awaitLocked(pa_stream_cork(m_stream, 1, PulseConnection::streamAcked, &corked));
        m_corked = true;
    }

    bool isRunning() const override {
        PulseConnection::Locker lock(const_cast<PulseConnection&>(m_pulse));
        return streamReadyLocked() && !m_corked;
    }

    void drain() override {
        // Server callbacks run with the loop locked, so holding the lock means none is running.
        PulseConnection::Locker lock(m_pulse);
    }

    QString deviceUID() const override { return m_uid; }

    PulseConnection& pulse() { return m_pulse; }

private:
    bool streamReadyLocked() const {
        return m_stream && !m_ended && pa_stream_get_state(m_stream) == PA_STREAM_READY;
    }

    bool sourceExistsLocked(const QByteArray& name) {
        struct Found {
            PulseConnection* pulse;
            bool found = false;
        } f{&m_pulse};
        auto cb = [](pa_context*, const pa_source_info* i, int eol, void* data) {
            auto* found = static_cast<Found*>(data);
            if (i) found->found = true;
            if (eol) found->pulse->signal();
        };
        m_pulse.awaitLocked(pa_context_get_source_info_by_name(m_pulse.context(), name.constData(), cb, &f));
        return f.found;
    }

    void releaseStreamLocked() {
        if (pa_context* c = m_pulse.context()) pa_context_set_subscribe_callback(c, nullptr, nullptr);
        PulseRecord::releaseLocked(m_stream);
    }

    // Loop thread. The first ending wins; a pipeline reports once.
    void end(bool deviceGone) {
        if (m_ended) return;
        m_ended = true;
        const auto& handler = deviceGone ? m_handlers.deviceGone : m_handlers.failed;
        if (handler) handler();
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
        if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
        if (self->m_ended || self->m_sourceIndex == PA_INVALID_INDEX) return;
        // A stream killed because its device was removed looks like any other failure; ask
        // whether the device is still there to tell the two apart.
        pa_context* c = pa_stream_get_context(s);
        pa_operation* op = nullptr;
        if (c && pa_context_get_state(c) == PA_CONTEXT_READY)
            op = pa_context_get_source_info_by_index(c, self->m_sourceIndex,
                                                     &PulseCapture::sourceAfterFailure, self);
        if (op)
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
    pa_stream* m_stream = nullptr;
    uint32_t m_sourceIndex = PA_INVALID_INDEX;
    QString m_uid;
    bool m_corked = true; // guarded by the loop lock
    bool m_ended = false; // guarded by the loop lock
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
