#pragma once

#include <QByteArray>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>

namespace talvoren {

// One client connection to the sound server with a thread of its own that runs the server's
// callbacks. Everything that touches the context happens with the loop locked (Locker); the
// *Locked functions expect the lock to be held by the calling thread, which must not be the
// loop's own thread.
class PulseConnection {
public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration timeout{3000};

    PulseConnection(const char* clientName, const char* threadName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    class Locker {
    public:
        explicit Locker(PulseConnection& c);
        ~Locker();
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        PulseConnection& m_c;
    };

    pa_threaded_mainloop* loop() const { return m_loop; }
    // Null until connected; valid while the lock is held.
    pa_context* context() const { return m_context; }
    bool isReadyLocked() const;

    // Connects, or reconnects after the server went away; false when the server does not answer.
    bool connectLocked(Duration limit = timeout);
    // Waits until `done` holds or the time is up; true when it holds.
    bool waitLocked(const std::function<bool()>& done, Duration limit = timeout);
    // Waits for an operation to finish and releases it; false when it failed, was cancelled or
    // the time ran out. A null operation counts as failed.
    bool awaitLocked(pa_operation* op, Duration limit = timeout);

    // Wakes waiters; every server callback that a waiter depends on calls it.
    void signal();

    // The answer to an operation that only reports success: pass `acked` or `streamAcked` with an
    // Ack as the operation's callback and data, then awaitLocked() the operation.
    struct Ack {
        PulseConnection* pulse;
        bool success = false;
    };
    static void acked(pa_context*, int success, void* ack);
    static void streamAcked(pa_stream*, int success, void* ack);

    // Called on the loop thread. `onReady` after each successful (re)connection, `onLost` when an
    // established connection ends.
    void setHandlersLocked(std::function<void()> onReady, std::function<void()> onLost);
    // After the connection is lost, tries again every `interval` on the loop thread until it is
    // back; for connections that must keep watching the server.
    void setKeepConnectedLocked(Duration interval);

private:
    static void stateChanged(pa_context* c, void* self);
    static void retryFired(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    bool beginConnectLocked();
    void dropContextLocked();
    void armRetryLocked();

    QByteArray m_clientName;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_wasReady = false;
    std::function<void()> m_onReady;
    std::function<void()> m_onLost;
    Duration m_retry{0};
    pa_time_event* m_retryEvent = nullptr;
};

// The recording streams of the microphone and of the computer's sound: 16 kHz mono float, read in
// pieces of about 64 ms (often enough for a lively meter, rarely enough to stay cheap).
namespace PulseRecord {

inline constexpr uint32_t rate = 16000;

// A new stream on the connection with its state and read callbacks set; null when the server
// refuses it.
pa_stream* createLocked(PulseConnection& pulse, const char* name, pa_stream_notify_cb_t onState,
                        pa_stream_request_cb_t onReadable, void* data);
// Connects the stream, corked, to `device` (null: the default input) and waits until it is ready
// or has failed; true when ready.
bool connectLocked(PulseConnection& pulse, pa_stream* stream, const char* device,
                   pa_stream_flags_t extraFlags = pa_stream_flags_t(0));
// The same without the wait, also on the loop thread: the stream's state callback tells the rest.
bool beginConnect(pa_stream* stream, const char* device, pa_stream_flags_t extraFlags = pa_stream_flags_t(0));
// Whether a source records what an output plays (other programs' sound) rather than an input.
bool isMonitor(const pa_source_info& source);
// Loop thread, from the read callback. Hands every buffered piece to `piece`: its bytes (null
// for a hole the server reports) and their length.
void readAll(pa_stream* stream, const std::function<void(const void* bytes, size_t length)>& piece);
// Detaches the callbacks, disconnects and releases the stream; null afterwards.
void releaseLocked(pa_stream*& stream);

} // namespace PulseRecord

} // namespace talvoren
