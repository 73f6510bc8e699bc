#pragma once

#include "dictation/KeyCombo.h"
#include "dictation/TakeTimers.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace talvoren {

class SoundOutput;

// The moments of a take that make a sound.
enum class SoundCue { start, stop, done, cancel, error };

// Audible feedback of a take: short synthesised chimes, the desktop's named event sounds
// ("classic"), or nothing. The chimes go through one playback stream that stays open while cues
// follow each other and closes 2 s after the last one. Haptics have no counterpart here.
//
// Main thread. Nothing is reported: a sound that cannot play stays silent.
class SoundDesign {
public:
    static constexpr int sampleRate = 44100;
    static constexpr double idleSeconds = 2.0;

    struct Tone {
        double frequency;
        double offset; // seconds from the start of the cue
        double length; // seconds
    };
    struct Chime {
        std::vector<Tone> tones;
        float volume;
    };
    struct Classic {
        const char* name;      // the sound's name in the classic set
        const char* eventName; // the freedesktop sound-theme name that stands for it
        float volume;
    };

    static const Chime& chime(SoundCue cue);
    static std::optional<Classic> classic(SoundCue cue);
    // The cue's samples at 44.1 kHz: each tone with a 6 ms attack, an exponential decay over its
    // length and a soft second harmonic; overlapping tones add up.
    static std::vector<float> render(const std::vector<Tone>& tones, float volume);
    // The file of a named sound in the desktop's sound theme (freedesktop when unset), or none.
    static std::optional<QString> themeSound(const QString& eventName);

    SoundDesign(std::unique_ptr<SoundOutput> output, TakeTimers& timers);
    ~SoundDesign();
    static SoundDesign& shared();

    void play(SoundCue cue, SoundTheme theme);
    // Whether the playback stream is open now.
    bool isRunning() const;

private:
    void playSamples(const std::vector<float>& samples);

    std::unique_ptr<SoundOutput> m_output;
    TakeTimers& m_timers;
    std::vector<std::vector<float>> m_buffers; // by cue
    std::optional<TakeTimers::Id> m_idleStop;
};

} // namespace talvoren
