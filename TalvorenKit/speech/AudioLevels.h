#pragma once

#include <array>
#include <span>

namespace talvoren {

// The loudness figures the recorder reports for each captured chunk.
namespace AudioLevels {

float rms(std::span<const float> chunk);

// 0...1: -55 dBFS and below reads 0, -10 dBFS and above 1, linear in decibels between; scaled
// down to 35 % for a chunk without voice and in full from a voice level of 1/1.4 up.
float level(float rms, float voiceLevel);

// Low (below 300 Hz), mid (300 Hz to 2 kHz) and high band levels of successive chunks, each 0...1.
// The filters carry their state from chunk to chunk, so a stream reads as one signal.
struct BandSplitter {
    float lp300 = 0;
    float lp2k = 0;

    std::array<float, 3> split(std::span<const float> chunk);
};

} // namespace AudioLevels

} // namespace talvoren
