/*
 * Plays short mono float sounds through one PulseAudio playback stream, made when the first sound
 * needs it and kept for later ones. play() checks that the stream is ready, has openLocked()
 * rebuild it if not, then writes the samples and triggers playback. Methods ending in Locked
 * expect the caller to hold the connection's lock, which the other methods take first. The factory
 * opens no stream, so success there does not mean that a sound can be heard.
 */
#include "platform/SoundOutput.h"

#include "platform/linux/PulseConnection.h"

namespace talvoren {

namespace {

class PulseSoundOutput final : public SoundOutput {
public:
    PulseSoundOutput(int rate, const QString& name)
        : m_pulse("Talvoren sounds", "talvoren-snd"), m_rate(uint32_t(rate)), m_name(name.toUtf8()) {}

    ~PulseSoundOutput() override {
        PulseConnection::Locker lock(m_pulse);
        releaseLocked();
    }

    // An empty sound returns before the lock and leaves a playing one alone. When no stream can be
    // opened the sound is dropped, and the next call tries again.
    void play(const std::vector<float>& samples) override {
        if (samples.empty()) return;
        PulseConnection::Locker lock(m_pulse);
        if (!readyLocked() && !openLocked()) return;
        // Written from the read position on, so a new sound replaces what is still queued and
        // cuts the old one off without losing its own start.
        pa_stream_write(m_stream, samples.data(), samples.size() * sizeof(float), nullptr, 0,
                        PA_SEEK_RELATIVE_ON_READ);
        // Starts playback even when the sound is shorter than the server's pre-buffer.
        PulseConnection::Ack triggered{&m_pulse};
        m_pulse.awaitLocked(pa_stream_trigger(m_stream, PulseConnection::streamAcked, &triggered));
    }

    void close() override {
        PulseConnection::Locker lock(m_pulse);
        releaseLocked();
    }

    // True while a stream is held, even one that has failed since it was opened; the next play()
    // or close() drops such a stream.
    bool isOpen() const override {
        PulseConnection::Locker lock(const_cast<PulseConnection&>(m_pulse));
        return m_stream != nullptr;
    }

private:
    bool readyLocked() const { return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY; }

    // Drops any old stream before building a new one. Each failure path leaves m_stream null.
    bool openLocked() {
        releaseLocked();
        if (!m_pulse.connectLocked()) return false;
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, m_rate, 1};
        pa_channel_map map;
        pa_channel_map_init_mono(&map);
        pa_proplist* props = pa_proplist_new();
        // Lets the desktop treat these as event sounds (their own volume slider, no ducking).
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
        m_stream = pa_stream_new_with_proplist(m_pulse.context(), m_name.constData(), &format, &map, props);
        pa_proplist_free(props);
        if (!m_stream) return false;
        pa_stream_set_state_callback(
            m_stream, [](pa_stream*, void* self) { static_cast<PulseConnection*>(self)->signal(); },
            &m_pulse);
        pa_buffer_attr attr{};
        // All bits set leaves the choice of a buffer size to the server.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) <
            0) {
            releaseLocked();
            return false;
        }
        // The state callback wakes this wait. It ends on failure as well as on ready, so the state
        // is tested again below.
        m_pulse.waitLocked([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; });
        if (!readyLocked()) {
            releaseLocked();
            return false;
        }
        return true;
    }

    void releaseLocked() {
        if (!m_stream) return;
        // Taken off first, so that disconnecting cannot call back into this object.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    PulseConnection m_pulse;
    uint32_t m_rate;
    QByteArray m_name;
    pa_stream* m_stream = nullptr;
};

} // namespace

std::unique_ptr<SoundOutput> SoundOutput::open(int sampleRate, const QString& name) {
    return std::make_unique<PulseSoundOutput>(sampleRate, name);
}

} // namespace talvoren
