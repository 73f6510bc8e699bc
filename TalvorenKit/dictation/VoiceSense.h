#pragma once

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

} // namespace VoiceSense

} // namespace talvoren
