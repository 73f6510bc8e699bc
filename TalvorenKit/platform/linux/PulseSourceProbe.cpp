#include "platform/linux/PulseSourceProbe.h"

#include <QDeadlineTimer>

#include <pulse/pulseaudio.h>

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

} // namespace

std::optional<int> microphoneSources(const QByteArray& server, int timeoutMs) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Talvoren");
    if (!context) {
        pa_mainloop_free(loop);
        return std::nullopt;
    }

    Count count;
    pa_operation* operation = nullptr;
    bool failed = pa_context_connect(context, server.isEmpty() ? nullptr : server.constData(),
                                     PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0;
    QDeadlineTimer deadline(timeoutMs);
    while (!failed && !count.done) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            failed = true;
            break;
        }
        if (state == PA_CONTEXT_READY && !operation) {
            operation = pa_context_get_source_info_list(context, onSource, &count);
            if (!operation) {
                failed = true;
                break;
            }
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            failed = true;
            break;
        }
        // One wait for the server, bounded by what is left of the time-out.
        if (pa_mainloop_prepare(loop, int(std::min<qint64>(left, 1000) * 1000)) < 0 ||
            pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
            failed = true;
            break;
        }
    }

    if (operation) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    if (failed || count.failed) return std::nullopt;
    return count.sources;
}

} // namespace talvoren::PulseSourceProbe
