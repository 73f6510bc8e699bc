#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace talvoren {

// An input device as the sound server describes it. Which kind of device it is, is decided by
// the caller from these facts.
struct AudioInputInfo {
    quint32 id = 0; // valid while the device list stays the same
    QString uid;    // persistent unique ID
    QString name;   // display name
    int channels = 0;
    bool isMonitor = false; // records what an output plays
    QString driver;         // the server module that made it, e.g. "module-pipe-source.c"
    // Device properties the server reports: "device.bus", "device.form_factor", "device.class",
    // "device.api", "node.virtual".
    QHash<QString, QString> properties;
    bool running = false; // some program records from it
};

// The kind of port an output plays through.
enum class AudioPortKind { unknown, speaker, headphones, headset, other };

struct AudioOutputInfo {
    quint32 id = 0;
    QString uid;
    QString name;
    std::optional<bool> muted; // no value: the output has no mute switch
    bool running = false;      // some program plays through it
    QString bus;               // "device.bus", e.g. "bluetooth", "usb", "pci"
    AudioPortKind activePort = AudioPortKind::unknown;
};

// The system's audio devices.
//
// Contract: every query asks the sound server afresh, blocks briefly and may run on any thread.
// When the server cannot be reached, lists are empty, lookups give no value and writes are
// dropped. Watch handlers run on the main thread.
// Keeps a watcher registered for as long as it lives. Destroying it (on the main thread) removes
// the watcher: a change already on its way to the main thread no longer reaches it.
class AudioWatch {
public:
    AudioWatch() = default;
    explicit AudioWatch(std::function<void()> remove) : m_remove(std::move(remove)) {}
    AudioWatch(AudioWatch&& other) noexcept : m_remove(std::exchange(other.m_remove, nullptr)) {}
    AudioWatch& operator=(AudioWatch&& other) noexcept {
        if (this != &other) {
            reset();
            m_remove = std::exchange(other.m_remove, nullptr);
        }
        return *this;
    }
    AudioWatch(const AudioWatch&) = delete;
    AudioWatch& operator=(const AudioWatch&) = delete;
    ~AudioWatch() { reset(); }

    void reset() {
        if (auto remove = std::exchange(m_remove, nullptr)) remove();
    }

private:
    std::function<void()> m_remove;
};

class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    virtual bool isAvailable() = 0;
    // Every input device, in the server's order.
    virtual std::vector<AudioInputInfo> inputs() = 0;
    // The unique ID of the system's default input.
    virtual std::optional<QString> defaultInputUID() = 0;
    virtual std::optional<AudioOutputInfo> defaultOutput() = 0;
    // Whether a program other than this one plays through the default output now: a stream that
    // is not paused. A screen reader's voice, and this program's spoken messages, which go through
    // the same speech server, are no such playing. The output's own state counts them too.
    virtual bool othersPlaying() = 0;
    // Sets the mute switch of the output with that ID; false when it cannot be set.
    virtual bool setOutputMuted(quint32 outputID, bool muted) = 0;
    // Quiets the output with that unique ID (which stays the same while the ID changes with every
    // reconnection) for a take, or gives it its sound back: muted, every stream other programs
    // play on it goes quiet, but a screen reader's voice, which the user needs while they talk;
    // the output's own switch stays on. Unmuted, the streams this run quieted play again; a run
    // that quieted none gives back the sound an earlier one took and never returned (the output's
    // switch, the other programs' muted streams).
    virtual bool setOutputMuted(const QString& outputUID, bool muted) = 0;
    // Calls `handler` on the main thread whenever an input device comes or goes or the default
    // input changes, for as long as the returned watch lives.
    [[nodiscard]] virtual AudioWatch watch(std::function<void()> handler) = 0;

    // The desktop's sound server (PulseAudio or PipeWire's PulseAudio service).
    static AudioHardware& system();
};

} // namespace talvoren
