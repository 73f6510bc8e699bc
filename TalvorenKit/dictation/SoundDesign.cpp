/*
 * Turns a cue into sound by one of two paths. Chimes are synthesised from tone tables in the
 * constructor and kept as sample buffers, while classic sounds are looked up in the sound theme
 * folders, decoded and scaled on each play. Both paths end in playSamples, which hands the samples
 * to the output and restarts the timer that closes it. A lookup or decoding failure ends the call
 * in silence.
 */
#include "dictation/SoundDesign.h"

#include "platform/AudioCodec.h"
#include "platform/SoundOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace talvoren {

namespace {

// The constructor fills m_buffers in this order and play() indexes it by the enum's value, so this
// list must hold every cue in the order SoundCue declares them.
const SoundCue allCues[] = {SoundCue::start, SoundCue::stop, SoundCue::done, SoundCue::cancel,
                            SoundCue::error};

// The theme's folders, then those it inherits from, each once.
void themeFolders(const QString& theme, QStringList& seen, QStringList& out) {
    // Themes may inherit from each other in a circle; without this check the recursion would not
    // end.
    if (seen.contains(theme)) return;
    seen << theme;
    QStringList inherits;
    for (const QString& base : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString folder = QDir(base).filePath(QStringLiteral("sounds/") + theme);
        if (!QFileInfo(folder).isDir()) continue;
        out << folder + QStringLiteral("/stereo") << folder;
        QSettings index(folder + QStringLiteral("/index.theme"), QSettings::IniFormat);
        inherits +=
            index.value(QStringLiteral("Sound Theme/Inherits")).toString().split(u',', Qt::SkipEmptyParts);
    }
    // Parents come after this theme's folders from every base, so a theme's own sound wins over an
    // inherited one.
    for (const QString& parent : inherits)
        themeFolders(parent.trimmed(), seen, out);
}

} // namespace

const SoundDesign::Chime& SoundDesign::chime(SoundCue cue) {
    // Each tone is frequency, offset, length. The second starts at 0.055 s, before the first ends
    // at 0.07 s, so the two overlap for 15 ms.
    static const Chime start{{{660, 0, 0.07}, {990, 0.055, 0.12}}, 0.16f};
    static const Chime stop{{{880, 0, 0.07}, {587, 0.05, 0.12}}, 0.14f};
    static const Chime done{{{784, 0, 0.32}, {988, 0.035, 0.30}, {1319, 0.07, 0.28}}, 0.07f};
    static const Chime cancel{{{440, 0, 0.12}}, 0.08f};
    static const Chime error{{{233, 0, 0.12}, {196, 0.11, 0.18}}, 0.14f};
    switch (cue) {
    case SoundCue::start:
        return start;
    case SoundCue::stop:
        return stop;
    case SoundCue::done:
        return done;
    case SoundCue::cancel:
        return cancel;
    case SoundCue::error:
        return error;
    }
    return cancel;
}

std::optional<SoundDesign::Classic> SoundDesign::classic(SoundCue cue) {
    switch (cue) {
    case SoundCue::start:
        return Classic{"Tink", "audio-volume-change", 0.5f};
    case SoundCue::stop:
        return Classic{"Pop", "message", 0.5f};
    case SoundCue::cancel:
        return Classic{"Funk", "device-removed", 0.25f};
    case SoundCue::error:
        return Classic{"Basso", "dialog-error", 0.4f};
    case SoundCue::done:
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<float> SoundDesign::render(const std::vector<Tone>& tones, float volume) {
    constexpr double r = sampleRate;
    double duration = 0.2;
    if (!tones.empty()) {
        // The buffer ends with the tone that ends last: for the start cue 0.055 + 0.12 = 0.175 s,
        // cut to 7717 frames. An empty list gives 0.2 s of silence instead.
        duration = 0;
        for (const Tone& t : tones)
            duration = std::max(duration, t.offset + t.length);
    }
    std::vector<float> out(size_t(duration * r), 0.0f);
    constexpr double twoPi = 2 * std::numbers::pi;
    for (const Tone& t : tones) {
        const auto first = size_t(t.offset * r);
        const auto n = size_t(t.length * r);
        for (size_t i = 0; i < n; ++i) {
            const size_t frame = first + i;
            if (frame >= out.size()) break;
            const double s = double(i) / r;
            const double attack = std::min(s / 0.006, 1.0);
            // The decay scales with the tone's length, so long and short tones alike have fallen
            // to exp(-5.5), about 0.4 %, where they are cut off.
            const double decay = std::exp(-5.5 * s / t.length);
            const double wave =
                std::sin(twoPi * t.frequency * s) + 0.18 * std::sin(2 * twoPi * t.frequency * s);
            out[frame] += float(wave * attack * decay * volume);
        }
    }
    return out;
}

std::optional<QString> SoundDesign::themeSound(const QString& eventName) {
    QStringList seen, folders;
    themeFolders(QStringLiteral("freedesktop"), seen, folders);
    // The folder order outranks the suffix order: a .wav in an earlier folder is taken before an
    // .oga in a later one.
    for (const QString& folder : folders)
        for (const char* suffix : {".oga", ".ogg", ".wav"}) {
            const QString path = QDir(folder).filePath(eventName + QLatin1String(suffix));
            if (QFileInfo::exists(path)) return path;
        }
    return std::nullopt;
}

SoundDesign::SoundDesign(std::unique_ptr<SoundOutput> output, TakeTimers& timers)
    : m_output(std::move(output)), m_timers(timers) {
    // Rendered once, so a cue starts without delay.
    for (SoundCue cue : allCues)
        m_buffers.push_back(render(chime(cue).tones, chime(cue).volume));
}

SoundDesign::~SoundDesign() {
    // The pending callback captures this object, so it must not fire after destruction; the timers
    // must therefore outlive it.
    if (m_idleStop) m_timers.cancel(*m_idleStop);
}

SoundDesign& SoundDesign::shared() {
    // Never deleted, so its destructor does not run during program exit.
    static auto* design =
        new SoundDesign(SoundOutput::open(sampleRate, QStringLiteral("Talvoren cue")), TakeTimers::system());
    return *design;
}

void SoundDesign::play(SoundCue cue, SoundTheme theme) {
    switch (theme) {
    case SoundTheme::chimes:
        playSamples(m_buffers[size_t(cue)]);
        break;
    case SoundTheme::classic: {
        const auto sound = classic(cue);
        if (!sound) return;
        const auto path = themeSound(QString::fromLatin1(sound->eventName));
        if (!path) return;
        std::optional<std::vector<float>> samples;
        try {
            samples = AudioCodec::decode(*path, sampleRate);
        } catch (const std::exception&) {
            return;
        }
        if (!samples) return;
        // Chimes had their volume applied in render(); decoded files get theirs here.
        for (float& s : *samples)
            s *= sound->volume;
        playSamples(*samples);
        break;
    }
    case SoundTheme::off:
        break;
    }
}

void SoundDesign::playSamples(const std::vector<float>& samples) {
    if (samples.empty()) return;
    m_output->play(samples);
    // The stream stays open while cues keep coming and closes once they have been over for 2 s.
    if (m_idleStop) m_timers.cancel(*m_idleStop);
    m_idleStop = m_timers.schedule(idleSeconds, false, [this] {
        // The id is spent once the timer fires; clearing it keeps the next cue or the destructor
        // from cancelling it.
        m_idleStop.reset();
        m_output->close();
    });
}

bool SoundDesign::isRunning() const {
    return m_output->isOpen();
}

} // namespace talvoren
