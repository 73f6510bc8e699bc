/*
 * Turns chunks of samples into meter readings. Root mean squares, of a chunk or of one filtered
 * band, pass through a shared decibel scale; the chunk's reading is then weighted by the voice
 * level. Only the band filters keep state, so successive chunks must reach one splitter in order.
 */
#include "speech/AudioLevels.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace talvoren::AudioLevels {

namespace {

// One-pole low-pass coefficients 1 - e^(-2*pi*f/16000) for 300 Hz and 2 kHz, as exact floats.
const float a300 = std::bit_cast<float>(0x3DE39AA8u);
const float a2k = std::bit_cast<float>(0x3F0B47A4u);

float fromLog(float log10Value) {
    // An RMS of 0.1 is -20 dB and reads 35/45, about 0.78.
    const float v = (20.0f * log10Value + 55.0f) / 45.0f;
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0f, 1.0f);
}

float decibelLevel(float rms) {
    if (std::isnan(rms)) return 0;
    return fromLog(std::log10(std::max(rms, 0.000001f)));
}

// The mid and high bands carry less energy in speech; their values are lifted before the scale.
float liftedLevel(float value) {
    if (std::isnan(value)) return 0;
    return fromLog(value <= 0.000001f ? -6.0f : std::log10(value));
}

} // namespace

float rms(std::span<const float> chunk) {
    if (chunk.empty()) return 0;
    float sum = 0;
    for (const float s : chunk)
        sum += s * s;
    return std::sqrt(sum / float(chunk.size()));
}

float level(float rmsValue, float voiceLevel) {
    // A voice level of 0.5 gives 0.35 + 0.65 * 0.7 = 0.805.
    const float weight = 0.35f + 0.65f * std::min(1.4f * voiceLevel, 1.0f);
    return decibelLevel(rmsValue) * weight;
}

std::array<float, 3> BandSplitter::split(std::span<const float> chunk) {
    float low = 0, mid = 0, high = 0;
    for (const float x : chunk) {
        lp300 += a300 * (x - lp300);
        lp2k += a2k * (x - lp2k);
        // The three bands are differences of the two low-passes, so they add up to the sample.
        const float l = lp300;
        const float m = lp2k - lp300;
        const float h = x - lp2k;
        low += l * l;
        mid += m * m;
        high += h * h;
    }
    // At least 1, so an empty chunk reads 0 instead of dividing by zero.
    const float n = float(std::max<size_t>(chunk.size(), 1));
    return {decibelLevel(std::sqrt(low / n)), liftedLevel(1.6f * std::sqrt(mid / n)),
            liftedLevel(4.0f * std::sqrt(high / n))};
}

} // namespace talvoren::AudioLevels
