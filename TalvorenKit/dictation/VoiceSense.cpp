/*
 * Judges 16 kHz audio for voice, frame by frame. Tracker::feed() buffers chunks of any size, cuts
 * whole frames from them and passes each to analyze(), whose energy and periodicity then move the
 * noise floor, voice level and durations kept between calls.
 */
#include "dictation/VoiceSense.h"

#include <algorithm>
#include <cmath>

namespace talvoren::VoiceSense {

namespace {

constexpr double frameSeconds = double(frameLength) / 16000.0;

// Autocorrelation of one lag over the samples it can pair up.
float lagScore(std::span<const float> x, size_t lag) {
    float a = 0, b = 0, c = 0;
    const size_t n = x.size() - lag;
    for (size_t i = 0; i < n; ++i) {
        const float p = x[i];
        const float q = x[i + lag];
        a += p * p;
        b += q * q;
        c += p * q;
    }
    // Dividing by both energies cancels loudness; the lower bound keeps silence from dividing by
    // zero.
    return c / std::max(1e-9f, std::sqrt(a * b));
}

} // namespace

Frame analyze(std::span<const float> samples) {
    const size_t n = samples.size();
    float sum = 0;
    for (const float s : samples)
        sum += s * s;
    Frame frame;
    frame.energy = std::sqrt(sum / float(n < 2 ? 1 : n));
    // 456 is twice the longest lag, 228, so even that lag has 228 pairs to compare.
    if (n < 456 || !(frame.energy > 0.0008f)) return frame;
    // Lags for pitches of about 70 to 400 Hz; the coarse half is stepped by two to save work.
    float best = -1;
    for (size_t lag = 40; lag <= 99; ++lag)
        best = std::max(best, lagScore(samples, lag));
    for (size_t lag = 100; lag <= 228; lag += 2)
        best = std::max(best, lagScore(samples, lag));
    frame.periodicity = std::max(best, 0.0f);
    return frame;
}

void Tracker::feed(std::span<const float> chunk) {
    pending.insert(pending.end(), chunk.begin(), chunk.end());
    size_t at = 0;
    for (; pending.size() - at >= size_t(frameLength); at += frameLength) {
        const Frame f = analyze(std::span<const float>(pending).subspan(at, frameLength));
        if (!started) {
            started = true;
            // The first frame is its own floor, so it cannot count as voiced.
            noiseFloor = f.energy;
        }
        // The floor drops at once but climbs by only 0.5% of the gap per frame, so short speech
        // barely lifts it.
        if (f.energy < noiseFloor)
            noiseFloor = f.energy;
        else
            noiseFloor += 0.005f * (f.energy - noiseFloor);
        // With a floor below about 0.0016, the fixed 0.0035 is the larger threshold and decides.
        const bool voiced = f.energy > std::max(2.2f * noiseFloor, 0.0035f) && f.periodicity > 0.5f;
        if (voiced) {
            voicedSeconds += frameSeconds;
            voiceLevel = std::min(0.6f * f.periodicity + 0.4f * voiceLevel, 1.0f);
            sinceVoice = 0;
        } else {
            voiceLevel *= 0.82f;
            sinceVoice += frameSeconds;
        }
        elapsed += frameSeconds;
    }
    // An incomplete frame stays buffered for the next call.
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
}

} // namespace talvoren::VoiceSense
