#pragma once

#include "platform/SoundClassifier.h"

#include <QString>

#include <limits>
#include <span>
#include <vector>

namespace talvoren {

// Whether and how much the user is speaking, judged from raw 16 kHz mono samples with a simple
// energy-and-pitch test.
namespace VoiceSense {

// Frames of 512 samples (32 ms), back to back.
inline constexpr int frameLength = 512;

struct Frame {
    float energy = 0;      // root mean square
    float periodicity = 0; // best normalised autocorrelation over voice pitch lags, 0...1
};

// Energy and pitch strength of a slice of samples.
Frame analyze(std::span<const float> samples);

// Streaming voice tracking over a take, fed chunk by chunk as they are captured.
struct Tracker {
    float noiseFloor = 0;
    double voicedSeconds = 0;
    double elapsed = 0;
    double sinceVoice = std::numeric_limits<double>::infinity();
    float voiceLevel = 0;
    std::vector<float> pending; // fewer than frameLength samples after each feed
    bool started = false;

    // Appends the chunk and analyses every whole frame; the rest waits for the next chunk.
    void feed(std::span<const float> chunk);
};

// The verdict on a finished take.
struct Summary {
    bool isSpeech = false;
    double voicedSeconds = 0;
    double speech = -1; // best speech confidence of the sound classifier; -1 when not asked or unavailable
    double music = 0;   // best music confidence; 0 when not asked
};

// The best speech and music confidences the sound classifier gives the take, in 1.5 s windows
// overlapping by half; speech -1 and music 0 when the take is under 0.5 s or the classifier
// cannot run.
std::pair<double, double> classifier(std::span<const float> samples,
                                     SoundClassifier& sounds = SoundClassifiers::system());

// Whether a finished take holds speech, from its voiced time and, with `classify`, the classifier.
Summary summarize(std::span<const float> samples, bool classify,
                  SoundClassifier& sounds = SoundClassifiers::system());

// The take with every silence longer than `longerThan` seconds cut down to `keep` seconds, half
// from its start and half from its end.
std::vector<float> tightenPauses(std::span<const float> samples, double longerThan, double keep);

// How long a hands-free take waits for silence before it ends: longer after words that promise
// more, shorter after a finished sentence.
double endPause(const QString& heardSoFar, double base);

// The lower-case words after which a speaker usually goes on.
const std::vector<QString>& continuationWords();

} // namespace VoiceSense

} // namespace talvoren
