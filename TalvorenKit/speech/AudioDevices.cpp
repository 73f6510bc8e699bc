/*
 * Sorts audio inputs into kinds and picks the microphone to record from, and also reads and mutes
 * the default output. The functions ending in "From" decide purely on the lists they are given;
 * their live counterparts read the hardware through readableInputs(), attach a kind to each device
 * and pass the result on. No device list is kept between calls, so each live call sees the
 * hardware as it is then, and an id or UID kept by a caller may no longer be found.
 */
#include "speech/AudioDevices.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace talvoren {

// Covers id, UID and name. Devices that compare equal must hash equal, so equality must not ignore
// one of these three fields.
size_t qHash(const AudioDevice& device, size_t seed) {
    return qHashMulti(seed, device.id, device.uid, device.name);
}

namespace AudioDevices {

namespace {

// Drivers that route other programs' sound, multi-output and aggregate devices, and the audio
// devices of call programs.
constexpr std::array<const char*, 11> loopbackNames{"blackhole",
                                                    "loopback",
                                                    "soundflower",
                                                    "multi-output",
                                                    "aggregate",
                                                    "zoomaudiodevice",
                                                    "microsoft teams audio",
                                                    "ms teams audio",
                                                    "background music",
                                                    "audio hijack",
                                                    "obs"};

// Server modules that make inputs out of nothing but software.
constexpr std::array<const char*, 6> virtualDrivers{"module-null-sink.c",    "module-null-source.c",
                                                    "module-pipe-source.c",  "module-virtual-source.c",
                                                    "module-remap-source.c", "module-echo-cancel.c"};

constexpr std::array<const char*, 5> externalBuses{"usb", "firewire", "thunderbolt", "hdmi", "displayport"};

// Compares whole strings and minds the case, unlike hasLoopbackName(), which looks for fragments
// in a lowercased name.
template <size_t N> bool isOneOf(const QString& value, const std::array<const char*, N>& list) {
    return std::any_of(list.begin(), list.end(), [&](const char* s) { return value == QLatin1String(s); });
}

int rank(Kind kind, bool preferBuiltIn) {
    // Without the preference, Bluetooth ranks with "other" devices.
    if (kind == Kind::bluetooth && !preferBuiltIn) return int(Kind::other);
    // The enum's numeric values are the ranking, lower being better; reordering Kind would change
    // which microphone gets picked.
    return int(kind);
}

// Works out each kind once, so that sorting and choosing need no further look at the driver or
// properties.
std::vector<KindedDevice> snapshot(const std::vector<AudioInputInfo>& infos) {
    std::vector<KindedDevice> out;
    out.reserve(infos.size());
    for (const AudioInputInfo& info : infos)
        out.push_back({{info.id, info.uid, info.name}, kindOf(info)});
    return out;
}

std::vector<AudioInputInfo> readableInputs() {
    std::vector<AudioInputInfo> infos = AudioHardware::system().inputs();
    // A device without input channels, unique ID or name is of no use to a take.
    std::erase_if(
        infos, [](const AudioInputInfo& i) { return i.channels < 1 || i.uid.isEmpty() || i.name.isEmpty(); });
    return infos;
}

// Gives nothing for a missing UID, and also for a device that readableInputs() filtered out.
std::optional<quint32> idOf(const std::vector<AudioInputInfo>& infos, const std::optional<QString>& uid) {
    if (!uid) return std::nullopt;
    for (const AudioInputInfo& i : infos)
        if (i.uid == *uid) return i.id;
    return std::nullopt;
}

} // namespace

// Turns a plain number into a kind only within 0 to 5; -1 or 6 gives nothing instead of an enum
// value without a name. A further kind would need the upper limit raised.
std::optional<Kind> kindFromRaw(int raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return Kind(raw);
}

// "virtual" is a reserved word in C++, hence the enumerator's longer name. The empty result is for
// a value outside the enum.
QString caseName(Kind kind) {
    switch (kind) {
    case Kind::external:
        return QStringLiteral("external");
    case Kind::builtIn:
        return QStringLiteral("builtIn");
    case Kind::other:
        return QStringLiteral("other");
    case Kind::bluetooth:
        return QStringLiteral("bluetooth");
    case Kind::virtualDevice:
        return QStringLiteral("virtual");
    case Kind::loopback:
        return QStringLiteral("loopback");
    }
    return {};
}

// "BlackHole 2ch" is lowercased to "blackhole 2ch" and so contains "blackhole". Entries in the
// list must be lowercase, or they would never match.
bool hasLoopbackName(const QString& name) {
    const QString lower = name.toLower();
    return std::any_of(loopbackNames.begin(), loopbackNames.end(),
                       [&](const char* fragment) { return lower.contains(QLatin1String(fragment)); });
}

// Either property is enough. The prefix test accepts "bluez" as well as a numbered form such as
// "bluez5".
bool isBluetooth(const AudioInputInfo& info) {
    const QString api = info.properties.value(QStringLiteral("device.api"));
    return info.properties.value(QStringLiteral("device.bus")) == QLatin1String("bluetooth") ||
           api.startsWith(QLatin1String("bluez"));
}

// Judges by driver and properties alone, not by name, and the first match wins, so the order
// matters. The monitor of a USB sound card may carry the bus "usb", but it is caught as loopback
// before the bus is looked at.
Kind transportKind(const AudioInputInfo& info) {
    // A monitor records what an output plays: other programs' sound, never the user's voice.
    if (info.isMonitor || info.properties.value(QStringLiteral("device.class")) == QLatin1String("monitor"))
        return Kind::loopback;
    // Comes before the bus checks, so an input made by a software module counts as virtual even if
    // its properties name a real bus.
    if (isOneOf(info.driver, virtualDrivers) ||
        info.properties.value(QStringLiteral("node.virtual")) == QLatin1String("true"))
        return Kind::virtualDevice;
    if (isBluetooth(info)) return Kind::bluetooth;
    const QString bus = info.properties.value(QStringLiteral("device.bus"));
    // Tested before the form factor: a device on USB that calls itself "internal" is still
    // external. A missing bus property reads as empty and matches no bus here or below.
    if (isOneOf(bus, externalBuses)) return Kind::external;
    // The sound chip of a PC sits on its PCI bus (or is part of the system on a chip); the
    // microphone wired to it is the built-in one.
    if (info.properties.value(QStringLiteral("device.form_factor")) == QLatin1String("internal") ||
        bus == QLatin1String("pci") || bus == QLatin1String("platform") || bus == QLatin1String("isa"))
        return Kind::builtIn;
    return Kind::other;
}

// The name outranks the transport: an aggregate device is loopback whatever bus or driver it
// reports.
Kind kindOf(const AudioInputInfo& info) {
    return hasLoopbackName(info.name) ? Kind::loopback : transportKind(info);
}

// A Bluetooth output counts whatever its port; a wired one needs a headphones or headset port in
// use.
bool isHeadphones(const AudioOutputInfo& output) {
    return output.bus == QLatin1String("bluetooth") || output.activePort == AudioPortKind::headphones ||
           output.activePort == AudioPortKind::headset;
}

// Loopback devices are dropped, not just ranked last, so the result can be empty even when devices
// were given. The sort is stable because ties are common: without the built-in preference, a
// Bluetooth input listed before an "other" one has the same rank and stays ahead of it.
std::vector<AudioDevice> rankedFrom(const std::vector<KindedDevice>& devices, bool preferBuiltIn) {
    std::vector<KindedDevice> kept;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(kept),
                 [](const KindedDevice& d) { return d.kind != Kind::loopback; });
    std::stable_sort(kept.begin(), kept.end(), [preferBuiltIn](const KindedDevice& a, const KindedDevice& b) {
        return rank(a.kind, preferBuiltIn) < rank(b.kind, preferBuiltIn);
    });
    std::vector<AudioDevice> out;
    out.reserve(kept.size());
    for (const KindedDevice& d : kept)
        out.push_back(d.device);
    return out;
}

std::optional<AudioDevice> automaticFrom(const std::vector<KindedDevice>& inputs,
                                         std::optional<quint32> defaultID, bool preferBuiltIn) {
    // An id of 0 is treated like having no default input.
    if (defaultID && *defaultID != 0) {
        for (const KindedDevice& d : inputs) {
            if (d.device.id != *defaultID) continue;
            // The system's default is respected unless it is loopback, or Bluetooth while the
            // built-in microphone is preferred. A virtual default is kept.
            const bool skip = d.kind == Kind::loopback || (d.kind == Kind::bluetooth && preferBuiltIn);
            if (!skip) return d.device;
            break;
        }
    }
    // Reached with no usable default. A skipped Bluetooth default can still win here: if a headset
    // is the only input, the ranking returns it after all. With only loopback inputs there is
    // nothing to return.
    const std::vector<AudioDevice> best = rankedFrom(inputs, preferBuiltIn);
    if (best.empty()) return std::nullopt;
    return best.front();
}

// A chosen device wins as long as it is present, whatever its kind, even loopback. With no choice,
// or with the chosen one unplugged, the automatic pick is used; an empty string means there is no
// input to offer.
QString preferredUIDFrom(const std::vector<KindedDevice>& inputs, std::optional<quint32> defaultID,
                         const QString& chosen, bool preferBuiltIn) {
    if (!chosen.isEmpty() && std::any_of(inputs.begin(), inputs.end(),
                                         [&](const KindedDevice& d) { return d.device.uid == chosen; }))
        return chosen;
    const std::optional<AudioDevice> automatic = automaticFrom(inputs, defaultID, preferBuiltIn);
    return automatic ? automatic->uid : QString();
}

// Skips the lost device by UID because the list may still contain it. The system's default input
// plays no part here, only the ranking.
std::optional<AudioDevice> fallbackFrom(const std::vector<KindedDevice>& inputs, const QString& lostUID,
                                        bool preferBuiltIn) {
    for (const AudioDevice& d : rankedFrom(inputs, preferBuiltIn))
        if (d.uid != lostUID) return d;
    return std::nullopt;
}

// Keeps the hardware's order and includes loopback and virtual devices; ranked() is what sorts and
// filters.
std::vector<AudioDevice> inputs() {
    std::vector<AudioDevice> out;
    for (const AudioInputInfo& i : readableInputs())
        out.push_back({i.id, i.uid, i.name});
    return out;
}

// Checking the name first spares a hardware read. A device that is no longer present counts as
// "other", because its driver and properties cannot be looked up.
Kind kind(const AudioDevice& device) {
    if (hasLoopbackName(device.name)) return Kind::loopback;
    for (const AudioInputInfo& i : readableInputs())
        if (i.id == device.id) return transportKind(i);
    return Kind::other;
}

// Returns the first match in the hardware's order.
std::optional<AudioDevice> builtInMic() {
    for (const AudioInputInfo& i : readableInputs())
        if (transportKind(i) == Kind::builtIn) return AudioDevice{i.id, i.uid, i.name};
    return std::nullopt;
}

// Applies the same rules as kind(), but reads the hardware once for the whole list instead of once
// per device. Devices that have gone stay in the result, ranked as "other".
std::vector<AudioDevice> ranked(const std::vector<AudioDevice>& devices, bool preferBuiltIn) {
    const std::vector<AudioInputInfo> infos = readableInputs();
    std::vector<KindedDevice> kinded;
    kinded.reserve(devices.size());
    for (const AudioDevice& d : devices) {
        Kind k = Kind::other;
        if (hasLoopbackName(d.name))
            k = Kind::loopback;
        else if (auto it = std::find_if(infos.begin(), infos.end(),
                                        [&](const AudioInputInfo& i) { return i.id == d.id; });
                 it != infos.end())
            k = transportKind(*it);
        kinded.push_back({d, k});
    }
    return rankedFrom(kinded, preferBuiltIn);
}

// The default's UID is looked up in the same list that is ranked, so its id belongs to that list.
// A default that was filtered out as unreadable counts as none, which leaves the choice to the
// ranking.
std::optional<AudioDevice> automatic(bool preferBuiltIn) {
    const std::vector<AudioInputInfo> infos = readableInputs();
    return automaticFrom(snapshot(infos), idOf(infos, AudioHardware::system().defaultInputUID()),
                         preferBuiltIn);
}

QString preferredUID(const QString& chosen, bool preferBuiltIn) {
    const std::vector<AudioInputInfo> infos = readableInputs();
    return preferredUIDFrom(snapshot(infos), idOf(infos, AudioHardware::system().defaultInputUID()), chosen,
                            preferBuiltIn);
}

std::optional<AudioDevice> fallback(const QString& lostUID, bool preferBuiltIn) {
    return fallbackFrom(snapshot(readableInputs()), lostUID, preferBuiltIn);
}

std::optional<quint32> deviceID(const QString& uid) {
    return idOf(readableInputs(), uid);
}

// An id that is not among the readable inputs gives false, the same answer as for a wired device.
bool isBluetooth(quint32 id) {
    for (const AudioInputInfo& i : readableInputs())
        if (i.id == id) return isBluetooth(i);
    return false;
}

// Can be empty although the system has a default input, namely when that one lacks channels, a UID
// or a name.
std::optional<quint32> defaultInputID() {
    const std::optional<QString> uid = AudioHardware::system().defaultInputUID();
    if (!uid) return std::nullopt;
    return idOf(readableInputs(), uid);
}

AudioWatch watch(std::function<void()> handler) {
    return AudioHardware::system().watch(std::move(handler));
}

// Empty has two meanings: there is no default output, or its mute state is not known.
std::optional<bool> outputMuted() {
    const std::optional<AudioOutputInfo> out = AudioHardware::system().defaultOutput();
    return out ? out->muted : std::nullopt;
}

// Accepts what outputMuted() returned, so a remembered state can be handed back as it is; an empty
// one changes nothing.
void setOutputMuted(std::optional<bool> muted) {
    if (!muted) return;
    const std::optional<AudioOutputInfo> out = AudioHardware::system().defaultOutput();
    // `out->muted` is an optional, so this tests whether the output's mute state is known, not
    // whether it is muted.
    if (out && out->muted) AudioHardware::system().setOutputMuted(out->id, *muted);
}

std::optional<QString> defaultOutputUID() {
    const std::optional<AudioOutputInfo> out = AudioHardware::system().defaultOutput();
    if (!out || out->uid.isEmpty()) return std::nullopt;
    return out->uid;
}

// Addresses the output by UID, so a caller can still reach the one it noted after the default has
// moved elsewhere. An empty UID gives false without asking the hardware.
bool setOutputMuted(const QString& outputUID, bool muted) {
    return !outputUID.isEmpty() && AudioHardware::system().setOutputMuted(outputUID, muted);
}

bool outputIsPlaying() {
    const std::optional<AudioOutputInfo> out = AudioHardware::system().defaultOutput();
    return out && out->running;
}

bool othersArePlaying() {
    return AudioHardware::system().othersPlaying();
}

bool outputIsHeadphones() {
    const std::optional<AudioOutputInfo> out = AudioHardware::system().defaultOutput();
    return out && isHeadphones(*out);
}

// Kinds are not checked, so a running monitor or virtual input counts as well.
bool someoneIsRecording() {
    const std::vector<AudioInputInfo> infos = readableInputs();
    return std::any_of(infos.begin(), infos.end(), [](const AudioInputInfo& i) { return i.running; });
}

} // namespace AudioDevices

} // namespace talvoren
