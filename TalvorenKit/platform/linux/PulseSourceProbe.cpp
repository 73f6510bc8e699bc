#include "platform/linux/PulseSourceProbe.h"

#include <QDeadlineTimer>
#include <QMutex>

#include <pulse/pulseaudio.h>

#include <memory>

namespace talvoren::PulseSourceProbe {

namespace {

struct Count {
    int sources = 0;
    bool done = false;
    bool failed = false;
};

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* count = static_cast<Count*>(userdata);
    if (eol != 0) {
        count->failed = eol < 0;
        count->done = true;
        return;
    }
    if (info && info->monitor_of_sink == PA_INVALID_INDEX) ++count->sources;
}

// A client connection driven by whichever thread uses it, one at a time.
class Connection {
public:
    Connection() {
        m_loop = pa_mainloop_new();
        if (m_loop) m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Talvoren");
    }
    ~Connection() {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) pa_mainloop_free(m_loop);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connect(const QByteArray& server, const QDeadlineTimer& deadline) {
        if (!m_context || pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(),
                                             PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        while (true) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) return true;
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED || !iterate(deadline))
                return false;
        }
    }

    // The capture sources the server lists now; none when it does not answer in time.
    std::optional<int> count(const QDeadlineTimer& deadline) {
        if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY) return std::nullopt;
        Count count;
        pa_operation* operation = pa_context_get_source_info_list(m_context, onSource, &count);
        if (!operation) return std::nullopt;
        bool failed = false;
        while (!count.done && !failed)
            failed = pa_context_get_state(m_context) != PA_CONTEXT_READY || !iterate(deadline);
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        if (failed || count.failed) return std::nullopt;
        return count.sources;
    }

private:
    // One wait for the server, bounded by what is left of the time-out.
    bool iterate(const QDeadlineTimer& deadline) {
        const qint64 left = deadline.remainingTime();
        return left > 0 && pa_mainloop_prepare(m_loop, int(std::min<qint64>(left, 1000) * 1000)) >= 0 &&
               pa_mainloop_poll(m_loop) >= 0 && pa_mainloop_dispatch(m_loop) >= 0;
    }

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

// Where the default server is looked for: a change of these makes it another server.
QByteArray defaultServerKey() {
    return qgetenv("PULSE_SERVER") + '\n' + qgetenv("PULSE_RUNTIME_PATH") + '\n' + qgetenv("XDG_RUNTIME_DIR");
}

} // namespace

std::optional<int> microphoneSources(const QByteArray& server, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    if (!server.isEmpty()) {
        Connection once;
        if (!once.connect(server, deadline)) return std::nullopt;
        return once.count(deadline);
    }
    // The default server is asked once a second while a window shows the permissions: the
    // connection is kept, as each new one maps and unmaps the shared memory of its transport,
    // which costs far more than asking. A kept connection that fails is made again once.
    static QMutex mutex;
    static std::unique_ptr<Connection> kept;
    static QByteArray keptFor;
    QMutexLocker lock(&mutex);
    const QByteArray key = defaultServerKey();
    if (kept && keptFor == key)
        if (const std::optional<int> sources = kept->count(deadline)) return sources;
    kept.reset();
    auto fresh = std::make_unique<Connection>();
    if (!fresh->connect({}, deadline)) return std::nullopt;
    const std::optional<int> sources = fresh->count(deadline);
    if (sources) {
        kept = std::move(fresh);
        keptFor = key;
    }
    return sources;
}

} // namespace talvoren::PulseSourceProbe
