/*
 * Records what the computer plays, either the default output or a single program's stream, and
 * hands it on as chunks of float samples. open() connects and prepares the record stream, start()
 * uncorks it, and from then on the stream callbacks feed the chunk handler until stop(),
 * destruction or a stream failure. The flag m_ended ties these together: once set, no more chunks
 * are passed on and start() refuses, so a capture runs once. playbackStreams() uses a short-lived
 * connection of its own to list the indexes that open() accepts.
 */
#include "platform/SystemAudioCapture.h"

#include "platform/linux/PulseConnection.h"

#include <cstring>
#include <unistd.h>

namespace talvoren {

namespace {

// A missing property gives a null string, so callers need no check of their own.
QString property(const pa_proplist* list, const char* key) {
    const char* value = pa_proplist_gets(list, key);
    return value ? QString::fromUtf8(value) : QString();
}

class PulseSystemAudio final : public SystemAudioCapture {
public:
    explicit PulseSystemAudio(Handlers handlers)
        : m_pulse("Talvoren meeting", "Talvoren.meeting.system"), m_handlers(std::move(handlers)) {}

    ~PulseSystemAudio() override {
        PulseConnection::Locker lock(m_pulse);
        // Set before the release, so a state change it causes does not reach the stopped handler.
        m_ended = true;
        PulseRecord::releaseLocked(m_stream);
    }

    // Without an index the default output's monitor is recorded. With one, the monitor of the
    // output that stream plays on is looked up first, and no monitor means failure.
    bool openLocked(std::optional<uint32_t> playback) {
        if (!m_pulse.connectLocked()) return false;
        QByteArray monitor = "@DEFAULT_MONITOR@";
        if (playback) {
            monitor = monitorOfStreamLocked(*playback);
            if (monitor.isEmpty()) return false;
        }
        m_stream = PulseRecord::createLocked(m_pulse, "Call audio", &PulseSystemAudio::stateChanged,
                                             &PulseSystemAudio::readable, this);
        if (!m_stream) return false;
        // Narrows the monitor to this one stream; without it everything on the same output would
        // be recorded. PulseAudio accepts this only before the stream is connected.
        if (playback) pa_stream_set_monitor_stream(m_stream, *playback);
        return PulseRecord::connectLocked(m_pulse, m_stream, monitor.constData());
    }

    bool start() override {
        PulseConnection::Locker lock(m_pulse);
        if (!m_stream || m_ended || pa_stream_get_state(m_stream) != PA_STREAM_READY) return false;
        PulseConnection::Ack uncorked{&m_pulse};
        // Both are needed: the wait has to complete and the server has to report success.
        return m_pulse.awaitLocked(pa_stream_cork(m_stream, 0, PulseConnection::streamAcked, &uncorked)) &&
               uncorked.success;
    }

    void stop() override {
        PulseConnection::Locker lock(m_pulse);
        // Set before corking, so audio that arrives during the wait below is dropped and a later
        // stream failure is not reported as an unexpected end.
        m_ended = true;
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) return;
        PulseConnection::Ack corked{&m_pulse};
        m_pulse.awaitLocked(pa_stream_cork(m_stream, 1, PulseConnection::streamAcked, &corked));
    }

    PulseConnection& pulse() { return m_pulse; }

private:
    // Takes two queries, as a playback stream names only its sink: stream 42 on sink 3 gives 3,
    // and sink 3 gives the name of its monitor source. Empty if either step finds nothing.
    QByteArray monitorOfStreamLocked(uint32_t index) {
        struct Query {
            PulseConnection* pulse;
            uint32_t sink = PA_INVALID_INDEX;
            QByteArray monitor;
        } q{&m_pulse, PA_INVALID_INDEX, {}};
        auto onInput = [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
            auto* query = static_cast<Query*>(data);
            if (i) query->sink = i->sink;
            // Non-zero for the end of the list and for an error alike, so the waiting thread wakes
            // in both cases.
            if (eol) query->pulse->signal();
        };
        if (!m_pulse.awaitLocked(pa_context_get_sink_input_info(m_pulse.context(), index, onInput, &q)) ||
            q.sink == PA_INVALID_INDEX)
            return {};
        auto onSink = [](pa_context*, const pa_sink_info* i, int eol, void* data) {
            auto* query = static_cast<Query*>(data);
            if (i && i->monitor_source_name) query->monitor = i->monitor_source_name;
            if (eol) query->pulse->signal();
        };
        m_pulse.awaitLocked(pa_context_get_sink_info_by_index(m_pulse.context(), q.sink, onSink, &q));
        return q.monitor;
    }

    // Reports an end that stop() did not ask for, at most once.
    void end() {
        if (m_ended) return;
        m_ended = true;
        if (m_handlers.stopped) m_handlers.stopped();
    }

    static void readable(pa_stream* s, size_t, void* data) {
        auto* self = static_cast<PulseSystemAudio*>(data);
        PulseRecord::readAll(s, [self](const void* bytes, size_t length) {
            if (self->m_ended || !self->m_handlers.chunk) return;
            // Whole samples only: 4096 bytes give 1024 floats, and 10 bytes give 2. The copy below
            // uses the vector's size, so it stays within both buffers.
            std::vector<float> chunk(length / sizeof(float), 0.0f);
            // A hole is silence of its length: the track keeps its time line.
            if (bytes) std::memcpy(chunk.data(), bytes, chunk.size() * sizeof(float));
            if (!chunk.empty()) self->m_handlers.chunk(std::move(chunk));
        });
    }

    static void stateChanged(pa_stream* s, void* data) {
        auto* self = static_cast<PulseSystemAudio*>(data);
        // Signalled for each state, since a thread may be waiting for the stream to become ready
        // or to fail.
        self->m_pulse.signal();
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->end();
    }

    PulseConnection m_pulse;
    Handlers m_handlers;
    pa_stream* m_stream = nullptr;
    bool m_ended = false; // guarded by the loop lock
};

} // namespace

// Empty when no server can be reached. A stream that carries no process id is listed too, since
// its null string differs from our id.
QList<SystemAudioCapture::PlaybackStream> SystemAudioCapture::playbackStreams() {
    PulseConnection pulse("Talvoren meeting", "Talvoren.meeting.list");
    PulseConnection::Locker lock(pulse);
    if (!pulse.connectLocked()) return {};
    struct Query {
        PulseConnection* pulse;
        QString ownPid;
        QList<PlaybackStream> streams;
    } q{&pulse, QString::number(::getpid()), {}};
    auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
        auto* query = static_cast<Query*>(data);
        // The program's own sounds never count as the call.
        if (i && property(i->proplist, PA_PROP_APPLICATION_PROCESS_ID) != query->ownPid)
            query->streams << PlaybackStream{i->index, property(i->proplist, PA_PROP_APPLICATION_ID),
                                             property(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY),
                                             property(i->proplist, PA_PROP_APPLICATION_NAME)};
        if (eol) query->pulse->signal();
    };
    pulse.awaitLocked(pa_context_get_sink_input_info_list(pulse.context(), cb, &q));
    return q.streams;
}

std::unique_ptr<SystemAudioCapture> SystemAudioCapture::open(std::optional<uint32_t> stream,
                                                             Handlers handlers) {
    auto capture = std::make_unique<PulseSystemAudio>(std::move(handlers));
    bool ok = false;
    {
        // The lock ends with this block, before a failed capture is destroyed: the destructor
        // takes the lock itself and then frees the connection.
        PulseConnection::Locker lock(capture->pulse());
        ok = capture->openLocked(stream);
    }
    if (!ok) return nullptr;
    return capture;
}

} // namespace talvoren
