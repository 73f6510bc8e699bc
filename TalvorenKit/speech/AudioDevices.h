#pragma once

#include "platform/AudioHardware.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace talvoren {

// An input device. `id` is valid only while the device list stays the same; `uid` is what
// settings keep and what AudioRecorder::deviceUID takes.
struct AudioDevice {
    quint32 id = 0;
    QString uid;
    QString name;

    bool operator==(const AudioDevice&) const = default;
};

size_t qHash(const AudioDevice& device, size_t seed = 0);

// The system's input devices, which one a take records from, and the default output's state.
// Nothing is cached: every call asks the sound server again. No function fails: a query the
// server does not answer gives an empty list, no value or false.
namespace AudioDevices {

// Ordered by raw value. `virtualDevice` is the kind "virtual", a C++ keyword.
enum class Kind { external = 0, builtIn = 1, other = 2, bluetooth = 3, virtualDevice = 4, loopback = 5 };
std::optional<Kind> kindFromRaw(int raw);
// "external", "builtIn", "other", "bluetooth", "virtual", "loopback".
QString caseName(Kind kind);

// --- Decisions, from what the server reports; pure. ---

// A device whose name names a program that routes other programs' sound is a loopback,
// whatever it is connected through.
bool hasLoopbackName(const QString& name);
// The kind by how the device is connected alone.
Kind transportKind(const AudioInputInfo& info);
Kind kindOf(const AudioInputInfo& info);
bool isBluetooth(const AudioInputInfo& info);
bool isHeadphones(const AudioOutputInfo& output);

struct KindedDevice {
    AudioDevice device;
    Kind kind;
};
// Without loopbacks, best first; equal ranks keep their order.
std::vector<AudioDevice> rankedFrom(const std::vector<KindedDevice>& devices, bool preferBuiltIn);
// The default input unless it is a loopback, or Bluetooth while the built-in microphone is
// preferred; else the best ranked device.
std::optional<AudioDevice> automaticFrom(const std::vector<KindedDevice>& inputs,
                                         std::optional<quint32> defaultID, bool preferBuiltIn);
QString preferredUIDFrom(const std::vector<KindedDevice>& inputs, std::optional<quint32> defaultID,
                         const QString& chosen, bool preferBuiltIn);
std::optional<AudioDevice> fallbackFrom(const std::vector<KindedDevice>& inputs, const QString& lostUID,
                                        bool preferBuiltIn);

// --- The system's devices. ---

// Every input device, in the server's order.
std::vector<AudioDevice> inputs();
Kind kind(const AudioDevice& device);
std::optional<AudioDevice> builtInMic();
std::vector<AudioDevice> ranked(const std::vector<AudioDevice>& devices, bool preferBuiltIn);
std::optional<AudioDevice> automatic(bool preferBuiltIn);
// The unique ID a take records from: `chosen` while that device exists, else the automatic
// choice; empty when there is no input at all.
QString preferredUID(const QString& chosen, bool preferBuiltIn);
// Where to continue after the device `lostUID` went silent or away.
std::optional<AudioDevice> fallback(const QString& lostUID, bool preferBuiltIn);
std::optional<quint32> deviceID(const QString& uid);
// Whether the input with this ID is connected through Bluetooth.
bool isBluetooth(quint32 id);
std::optional<quint32> defaultInputID();
// Calls `handler` on the main thread whenever an input comes or goes or the default input
// changes, for as long as the returned watch lives.
[[nodiscard]] AudioWatch watch(std::function<void()> handler);

// The default output's mute switch; no value when there is no output or it has no switch.
std::optional<bool> outputMuted();
// Setting no value does nothing; a failing write is ignored.
void setOutputMuted(std::optional<bool> muted);
// The default output's unique ID (its sound-server name); none when there is no output.
std::optional<QString> defaultOutputUID();
// Quiets the output with that unique ID for a take, or gives it its sound back, whichever output
// is the default now (AudioHardware::setOutputMuted: a screen reader's voice is never muted);
// false when it is gone or cannot be switched.
bool setOutputMuted(const QString& outputUID, bool muted);
bool outputIsPlaying();
// Whether another program plays through the default output; this one's own cues, its spoken
// messages and a screen reader's voice do not count.
bool othersArePlaying();
// A Bluetooth output, or one playing through a headphone or headset port.
bool outputIsHeadphones();
// Whether any program records from any input, this one included.
bool someoneIsRecording();

} // namespace AudioDevices

} // namespace talvoren
