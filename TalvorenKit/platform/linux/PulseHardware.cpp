#include "platform/AudioHardware.h"

#include "platform/linux/PulseConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace talvoren {

namespace {

const char* const propertyKeys[] = {"device.bus", "device.form_factor", "device.class", "device.api",
                                    "node.virtual"};

QString text(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

AudioPortKind portKind(const pa_sink_port_info* port) {
    if (!port) return AudioPortKind::unknown;
    switch (port->type) {
    case PA_DEVICE_PORT_TYPE_SPEAKER:
        return AudioPortKind::speaker;
    case PA_DEVICE_PORT_TYPE_HEADPHONES:
        return AudioPortKind::headphones;
    case PA_DEVICE_PORT_TYPE_HEADSET:
        return AudioPortKind::headset;
    case PA_DEVICE_PORT_TYPE_UNKNOWN:
        // Older servers and some drivers leave the type out; ALSA's port names still say it.
        return text(port->name).contains(QLatin1String("headphone")) ? AudioPortKind::headphones
                                                                     : AudioPortKind::unknown;
    default:
        return AudioPortKind::other;
    }
}

// Whether the process `pid` was started by one of speech-dispatcher's output modules (sd_<name>),
// as the players are that modules running a voice program hand the audio to (play, aplay, paplay).
bool startedBySpeechModule(const char* pid) {
    bool ok = false;
    qint64 at = QByteArray(pid).toLongLong(&ok);
    // A few steps up: the player runs under a shell the module started, at most.
    for (int step = 0; ok && at > 1 && step < 4; ++step) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(at));
        if (!stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray line = stat.readAll();
        // pid (name) state ppid ...: the name may hold spaces and parentheses, so the last ')' ends it.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open) return false;
        if (step > 0 && line.mid(open + 1, close - open - 1).startsWith("sd_")) return true;
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2) return false;
        at = rest[1].toLongLong(&ok);
    }
    return false;
}

// A screen reader's voice, and the app's own spoken messages, which go through the same speech
// server: speech-dispatcher's output modules name their streams after it or play through a
// program they start, and a stream of the accessibility role is one whoever plays it.
bool isSpeech(const pa_proplist* properties) {
    const char* role = pa_proplist_gets(properties, PA_PROP_MEDIA_ROLE);
    if (role && qstrcmp(role, "a11y") == 0) return true;
    const char* name = pa_proplist_gets(properties, PA_PROP_APPLICATION_NAME);
    if (name && qstrncmp(name, "speech-dispatcher", 17) == 0) return true;
    const char* pid = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    return pid && startedBySpeechModule(pid);
}

// Collects the answers of one query; the server's callbacks run on the loop thread.
template <typename T> struct Query {
    PulseConnection* pulse;
    T result{};
    bool ok = true;
};

class PulseHardware final : public AudioHardware {
public:
    PulseHardware() : m_pulse("Talvoren devices", "talvoren-devs") {}

    bool isAvailable() override {
        PulseConnection::Locker lock(m_pulse);
        return m_pulse.connectLocked();
    }

    std::vector<AudioInputInfo> inputs() override {
        PulseConnection::Locker lock(m_pulse);
        if (!m_pulse.connectLocked()) return {};
        Query<std::vector<AudioInputInfo>> q{&m_pulse};
        auto cb = [](pa_context*, const pa_source_info* i, int eol, void* data) {
            auto* query = static_cast<Query<std::vector<AudioInputInfo>>*>(data);
            if (eol < 0) query->ok = false;
            if (i) {
                AudioInputInfo info;
                info.id = i->index;
                info.uid = text(i->name);
                info.name = text(i->description);
                info.channels = i->sample_spec.channels;
                info.isMonitor = PulseRecord::isMonitor(*i);
                info.driver = text(i->driver);
                for (const char* key : propertyKeys)
                    if (const char* v = pa_proplist_gets(i->proplist, key))
                        info.properties.insert(QString::fromLatin1(key), QString::fromUtf8(v));
                info.running = i->state == PA_SOURCE_RUNNING;
                query->result.push_back(std::move(info));
            }
            if (eol) query->pulse->signal();
        };
        if (!m_pulse.awaitLocked(pa_context_get_source_info_list(m_pulse.context(), cb, &q)) || !q.ok)
            return {};
        return q.result;
    }

    std::optional<QString> defaultInputUID() override {
        PulseConnection::Locker lock(m_pulse);
        const ServerNames names = serverNamesLocked();
        if (names.source.isEmpty()) return std::nullopt;
        return names.source;
    }

    std::optional<AudioOutputInfo> defaultOutput() override {
        PulseConnection::Locker lock(m_pulse);
        const ServerNames names = serverNamesLocked();
        if (names.sink.isEmpty()) return std::nullopt;
        Query<std::optional<AudioOutputInfo>> q{&m_pulse};
        auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* data) {
            auto* query = static_cast<Query<std::optional<AudioOutputInfo>>*>(data);
            if (i) {
                AudioOutputInfo info;
                info.id = i->index;
                info.uid = text(i->name);
                info.name = text(i->description);
                // The server keeps a mute switch on every output, in software where the
                // hardware has none.
                info.muted = i->mute != 0;
                info.running = i->state == PA_SINK_RUNNING;
                info.bus = text(pa_proplist_gets(i->proplist, "device.bus"));
                info.activePort = portKind(i->active_port);
                query->result = std::move(info);
            }
            if (eol) query->pulse->signal();
        };
        const QByteArray sink = names.sink.toUtf8();
        if (!m_pulse.awaitLocked(
                pa_context_get_sink_info_by_name(m_pulse.context(), sink.constData(), cb, &q)))
            return std::nullopt;
        return q.result;
    }

    bool othersPlaying() override {
        const std::optional<AudioOutputInfo> output = defaultOutput();
        if (!output) return false;
        PulseConnection::Locker lock(m_pulse);
        if (!m_pulse.connectLocked()) return false;
        struct Streams {
            quint32 sink = 0;
            QByteArray ownPid;
            bool found = false;
        };
        Query<Streams> q{&m_pulse};
        q.result.sink = output->id;
        q.result.ownPid = QByteArray::number(QCoreApplication::applicationPid());
        auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
            auto* query = static_cast<Query<Streams>*>(data);
            if (eol < 0) query->ok = false;
            if (i && i->sink == query->result.sink && !i->corked && !isSpeech(i->proplist)) {
                const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                if (!pid || query->result.ownPid != pid) query->result.found = true;
            }
            if (eol) query->pulse->signal();
        };
        if (!m_pulse.awaitLocked(pa_context_get_sink_input_info_list(m_pulse.context(), cb, &q)) || !q.ok)
            return false;
        return q.result.found;
    }

    bool setOutputMuted(quint32 outputID, bool muted) override {
        PulseConnection::Locker lock(m_pulse);
        if (!m_pulse.connectLocked()) return false;
        Query<bool> q{&m_pulse};
        auto cb = [](pa_context*, int success, void* data) {
            auto* query = static_cast<Query<bool>*>(data);
            query->result = success != 0;
            query->pulse->signal();
        };
        return m_pulse.awaitLocked(
                   pa_context_set_sink_mute_by_index(m_pulse.context(), outputID, muted, cb, &q)) &&
               q.result;
    }

    bool setOutputMuted(const QString& outputUID, bool muted) override {
        PulseConnection::Locker lock(m_pulse);
        if (!m_pulse.connectLocked()) return false;
        const QByteArray name = outputUID.toUtf8();
        if (muted) {
            // Every other program's stream goes quiet, one by one: a screen reader keeps its voice.
            const std::optional<std::vector<quint32>> streams = otherStreamsLocked(name, false);
            if (!streams) return false;
            std::vector<quint32> quieted;
            for (const quint32 stream : *streams)
                if (setStreamMutedLocked(stream, true)) quieted.push_back(stream);
            std::lock_guard guard(m_quietLock);
            std::vector<quint32>& kept = m_quieted[outputUID];
            kept.insert(kept.end(), quieted.begin(), quieted.end());
            return true;
        }
        std::optional<std::vector<quint32>> quieted;
        {
            std::lock_guard guard(m_quietLock);
            if (const auto found = m_quieted.find(outputUID); found != m_quieted.end()) {
                quieted = std::move(found->second);
                m_quieted.erase(found);
            }
        }
        if (!quieted) {
            // Another run's record (one that ended before it could undo its muting): it muted the
            // output itself, or, like this one, the other programs' streams on it.
            PulseConnection::Ack ack{&m_pulse};
            if (!m_pulse.awaitLocked(pa_context_set_sink_mute_by_name(m_pulse.context(), name.constData(), 0,
                                                                      PulseConnection::acked, &ack)) ||
                !ack.success)
                return false;
            quieted = otherStreamsLocked(name, true).value_or(std::vector<quint32>{});
        }
        for (const quint32 stream : *quieted)
            setStreamMutedLocked(stream, false); // a stream that ended meanwhile is gone anyway
        return true;
    }

    AudioWatch watch(std::function<void()> handler) override {
        quint64 id = 0;
        {
            std::lock_guard guard(m_watchLock);
            id = ++m_lastWatcher;
            m_watchers.emplace(id, std::move(handler));
        }
        AudioWatch registration([this, id] {
            std::lock_guard guard(m_watchLock);
            m_watchers.erase(id);
        });
        PulseConnection::Locker lock(m_pulse);
        if (m_watching) return registration;
        m_watching = true;
        m_pulse.setHandlersLocked(
            [this] {
                subscribeLocked();
                // Back after the server went away: the devices may be others now.
                if (m_wasConnected) notify();
                m_wasConnected = true;
            },
            [this] { notify(); });
        m_wasConnected = m_pulse.isReadyLocked();
        m_pulse.setKeepConnectedLocked(std::chrono::seconds(1));
        if (m_pulse.isReadyLocked())
            subscribeLocked();
        else
            m_pulse.connectLocked(); // subscribes through the ready handler
        return registration;
    }

private:
    // The streams other programs play on the output named `sink`, but a screen reader's, that are
    // muted (`muted`) or not; none when the server does not answer.
    std::optional<std::vector<quint32>> otherStreamsLocked(const QByteArray& sink, bool muted) {
        Query<std::optional<quint32>> index{&m_pulse};
        auto sinkFound = [](pa_context*, const pa_sink_info* i, int eol, void* data) {
            auto* query = static_cast<Query<std::optional<quint32>>*>(data);
            if (eol < 0) query->ok = false;
            if (i) query->result = i->index;
            if (eol) query->pulse->signal();
        };
        if (!m_pulse.awaitLocked(
                pa_context_get_sink_info_by_name(m_pulse.context(), sink.constData(), sinkFound, &index)) ||
            !index.result)
            return std::nullopt;
        struct Streams {
            quint32 sink = 0;
            bool muted = false;
            QByteArray ownPid;
            std::vector<quint32> found;
        };
        Query<Streams> q{&m_pulse};
        q.result.sink = *index.result;
        q.result.muted = muted;
        q.result.ownPid = QByteArray::number(QCoreApplication::applicationPid());
        auto cb = [](pa_context*, const pa_sink_input_info* i, int eol, void* data) {
            auto* query = static_cast<Query<Streams>*>(data);
            if (eol < 0) query->ok = false;
            if (i && i->sink == query->result.sink && bool(i->mute) == query->result.muted &&
                !isSpeech(i->proplist)) {
                const char* pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                if (!pid || query->result.ownPid != pid) query->result.found.push_back(i->index);
            }
            if (eol) query->pulse->signal();
        };
        if (!m_pulse.awaitLocked(pa_context_get_sink_input_info_list(m_pulse.context(), cb, &q)) || !q.ok)
            return std::nullopt;
        return q.result.found;
    }

    bool setStreamMutedLocked(quint32 stream, bool muted) {
        PulseConnection::Ack ack{&m_pulse};
        return m_pulse.awaitLocked(pa_context_set_sink_input_mute(m_pulse.context(), stream, muted,
                                                                  PulseConnection::acked, &ack)) &&
               ack.success;
    }

    struct ServerNames {
        QString source;
        QString sink;
    };

    ServerNames serverNamesLocked() {
        if (!m_pulse.connectLocked()) return {};
        Query<ServerNames> q{&m_pulse};
        auto cb = [](pa_context*, const pa_server_info* i, void* data) {
            auto* query = static_cast<Query<ServerNames>*>(data);
            if (i) query->result = {text(i->default_source_name), text(i->default_sink_name)};
            query->pulse->signal();
        };
        if (!m_pulse.awaitLocked(pa_context_get_server_info(m_pulse.context(), cb, &q))) return {};
        return q.result;
    }

    // On the loop thread, after each connection: listen for inputs coming and going and for
    // server changes, of which only a new default input matters here.
    void subscribeLocked() {
        pa_context* c = m_pulse.context();
        pa_context_set_subscribe_callback(
            c,
            [](pa_context* ctx, pa_subscription_event_type_t type, uint32_t, void* data) {
                auto* self = static_cast<PulseHardware*>(data);
                const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
                    self->notify();
                } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                    if (pa_operation* op =
                            pa_context_get_server_info(ctx, &PulseHardware::serverChanged, self))
                        pa_operation_unref(op);
                }
            },
            this);
        if (pa_operation* op = pa_context_subscribe(
                c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
                nullptr))
            pa_operation_unref(op);
        if (pa_operation* op = pa_context_get_server_info(c, &PulseHardware::serverChanged, this))
            pa_operation_unref(op);
    }

    static void serverChanged(pa_context*, const pa_server_info* i, void* data) {
        auto* self = static_cast<PulseHardware*>(data);
        if (!i) return;
        const QString source = text(i->default_source_name);
        const bool first = !self->m_knowsDefault;
        self->m_knowsDefault = true;
        if (source == self->m_defaultSource) return;
        self->m_defaultSource = source;
        // Learning the default at (re)connection is no change of ours to report.
        if (!first) self->notify();
    }

    // Any thread; hands the change to every watcher on the main thread. The watcher is looked up
    // again there: one removed in the meantime is not called.
    void notify() {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        std::lock_guard guard(m_watchLock);
        for (const auto& entry : m_watchers) {
            const quint64 id = entry.first;
            QMetaObject::invokeMethod(
                app,
                [this, id] {
                    std::function<void()> handler;
                    {
                        std::lock_guard again(m_watchLock);
                        const auto it = m_watchers.find(id);
                        if (it == m_watchers.end()) return;
                        handler = it->second;
                    }
                    handler();
                },
                Qt::QueuedConnection);
        }
    }

    PulseConnection m_pulse;
    std::mutex m_watchLock;
    std::map<quint64, std::function<void()>> m_watchers;
    quint64 m_lastWatcher = 0;
    bool m_watching = false;     // guarded by the loop lock
    bool m_wasConnected = false; // guarded by the loop lock
    bool m_knowsDefault = false; // loop thread
    QString m_defaultSource;     // loop thread
    // The streams this run muted for a take, by output, until it gives them their sound back.
    std::mutex m_quietLock;
    std::map<QString, std::vector<quint32>> m_quieted;
};

} // namespace

AudioHardware& AudioHardware::system() {
    // Never destroyed: the loop thread must not outlive the objects it calls.
    static auto* hardware = new PulseHardware();
    return *hardware;
}

} // namespace talvoren
