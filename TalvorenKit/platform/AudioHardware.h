#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>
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
class AudioHardware {
public:
    virtual ~AudioHardware() = default;

    virtual bool isAvailable() = 0;
    // Every input device, in the server's order.
    virtual std::vector<AudioInputInfo> inputs() = 0;
    // The unique ID of the system's default input.
    virtual std::optional<QString> defaultInputUID() = 0;
    virtual std::optional<AudioOutputInfo> defaultOutput() = 0;
    // Sets the mute switch of the output with that ID; false when it cannot be set.
    virtual bool setOutputMuted(quint32 outputID, bool muted) = 0;
    // The same for the output with that unique ID, which stays the same while the ID changes
    // with every reconnection.
    virtual bool setOutputMuted(const QString& outputUID, bool muted) = 0;
    // Calls `handler` on the main thread whenever an input device comes or goes or the default
    // input changes. Handlers stay registered for the life of the process.
    virtual void watch(std::function<void()> handler) = 0;

    // The desktop's sound server (PulseAudio or PipeWire's PulseAudio service).
    static AudioHardware& system();
};

} // namespace talvoren
