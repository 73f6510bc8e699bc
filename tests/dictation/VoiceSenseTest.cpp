/*
 * Checks how 16 kHz audio is judged as voice, first in single frames and then as a stream. Sines
 * stand in for voiced sound, and seeded noise and zeros for unvoiced sound. What `analyze` returns
 * for one frame also serves as the expected value in the tracker tests, so the two are tied
 * together. A tracker carries its state from one feed to the next, so the order of feeds within a
 * test matters.
 */
#include "dictation/VoiceSense.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace talvoren {
namespace {

using VoiceSense::Tracker;

std::vector<float> sine(size_t n, double frequency, float amplitude) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 16000.0));
    return out;
}

// The fixed seed gives the same samples on each call, so the upper bound on the periodicity of
// noise can't fail by chance.
std::vector<float> noise(size_t n, float amplitude) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> out(n);
    for (float& s : out)
        s = d(random);
    return out;
}

TEST(VoiceSenseAnalyze, PitchStrengthOfFrames) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        float minPeriodicity, maxPeriodicity;
    };
    // At 16 kHz, 200 Hz repeats every 80 samples and 100 Hz every 160. The two "to judge" rows
    // expect exactly 0, so a frame that is too faint or too short gives no pitch rather than a
    // weak one.
    const Case cases[] = {
        {"a 200 Hz voice pitch", sine(512, 200, 0.3f), 0.95f, 1.0f},
        {"a 100 Hz pitch on an even lag", sine(512, 100, 0.3f), 0.95f, 1.0f},
        {"noise", noise(512, 0.3f), 0.0f, 0.3f},
        {"too quiet to judge", sine(512, 200, 0.001f), 0.0f, 0.0f},
        {"too short to judge", sine(455, 200, 0.3f), 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VoiceSense::Frame f = VoiceSense::analyze(c.samples);
        EXPECT_GE(f.periodicity, c.minPeriodicity);
        EXPECT_LE(f.periodicity, c.maxPeriodicity);
    }
    // 512 samples hold 6.4 periods, so the rms is near, not at, that of a whole sine.
    EXPECT_NEAR(VoiceSense::analyze(sine(512, 200, 0.3f)).energy, 0.3f / std::sqrt(2.0f), 3e-3);
    // The rms of a single sample is its own size, so energy is still measured on a frame far too
    // short for pitch.
    EXPECT_EQ(VoiceSense::analyze(std::vector<float>(1, 0.5f)).energy, 0.5f);
}

TEST(VoiceSenseTracker, StartsEmptyAndAnalysesWholeFramesOnly) {
    Tracker t;
    EXPECT_EQ(t.noiseFloor, 0.0f);
    EXPECT_EQ(t.voicedSeconds, 0.0);
    EXPECT_EQ(t.elapsed, 0.0);
    EXPECT_TRUE(std::isinf(t.sinceVoice));
    EXPECT_EQ(t.voiceLevel, 0.0f);
    EXPECT_TRUE(t.pending.empty());
    EXPECT_FALSE(t.started);

    // A frame is 512 samples, or 512 / 16000 = 0.032 s. One sample fewer is only held back, and
    // the clock stays at zero.
    t.feed(std::vector<float>(511, 0.0f));
    EXPECT_EQ(t.elapsed, 0.0);
    EXPECT_EQ(t.pending.size(), 511u);
    EXPECT_FALSE(t.started);
    t.feed(std::vector<float>(1, 0.0f));
    EXPECT_DOUBLE_EQ(t.elapsed, 0.032);
    EXPECT_TRUE(t.pending.empty());
    EXPECT_TRUE(t.started);

    // Silence alone never counts as voice.
    t.feed(std::vector<float>(512 * 10 + 100, 0.0f));
    EXPECT_EQ(t.voicedSeconds, 0.0);
    EXPECT_TRUE(std::isinf(t.sinceVoice));
    EXPECT_EQ(t.pending.size(), 100u);
}

TEST(VoiceSenseTracker, VoiceLevelAndTimeSinceVoice) {
    const std::vector<float> voice = sine(512, 200, 0.3f);
    const float p = VoiceSense::analyze(voice).periodicity;

    // The first frame only seeds the noise floor, however voiced it sounds.
    Tracker first;
    first.feed(voice);
    EXPECT_EQ(first.voicedSeconds, 0.0);
    EXPECT_FLOAT_EQ(first.noiseFloor, VoiceSense::analyze(voice).energy);

    Tracker t;
    // A silent frame goes first to set the noise floor, so the voiced frames after it can count.
    t.feed(std::vector<float>(512, 0.0f));
    t.feed(voice);
    EXPECT_DOUBLE_EQ(t.voicedSeconds, 0.032);
    EXPECT_EQ(t.sinceVoice, 0.0);
    // The level rises by smoothing: 0.6p after one voiced frame, then 0.6p + 0.4 × 0.6p = 0.84p
    // after two, capped at 1.
    EXPECT_FLOAT_EQ(t.voiceLevel, 0.6f * p);
    t.feed(voice);
    EXPECT_FLOAT_EQ(t.voiceLevel, std::min(0.6f * p + 0.4f * 0.6f * p, 1.0f));
    const float level = t.voiceLevel;

    // One feed of three frames must act as three steps: 0.096 s since voice, and a level
    // multiplied by 0.82 three times, about 0.55 of what it was.
    t.feed(std::vector<float>(3 * 512, 0.0f));
    EXPECT_DOUBLE_EQ(t.sinceVoice, 3 * 0.032);
    EXPECT_FLOAT_EQ(t.voiceLevel, level * 0.82f * 0.82f * 0.82f);
    EXPECT_DOUBLE_EQ(t.voicedSeconds, 0.064);
    EXPECT_DOUBLE_EQ(t.elapsed, 6 * 0.032);

    // Loud noise has energy but no pitch: not voice.
    t.feed(noise(4 * 512, 0.3f));
    EXPECT_DOUBLE_EQ(t.voicedSeconds, 0.064);
}

TEST(VoiceSenseTracker, ChunkSizesDoNotChangeTheResult) {
    // Four silent frames, six voiced, five silent and 77 spare samples. At 150 Hz a period is not
    // a whole number of samples, so a frame cut at the wrong place would give different figures.
    std::vector<float> take(512 * 4, 0.0f);
    const std::vector<float> voice = sine(512 * 6, 150, 0.2f);
    take.insert(take.end(), voice.begin(), voice.end());
    take.resize(take.size() + 512 * 5 + 77, 0.0f);

    Tracker whole;
    whole.feed(take);
    EXPECT_GT(whole.voicedSeconds, 0.1);
    for (const size_t chunk : {size_t(1), size_t(100), size_t(511), size_t(512), size_t(513), size_t(1600)}) {
        SCOPED_TRACE(chunk);
        Tracker pieces;
        // The last piece is shortened to what remains, since a `subspan` past the end is
        // undefined.
        for (size_t at = 0; at < take.size(); at += chunk)
            pieces.feed(std::span<const float>(take).subspan(at, std::min(chunk, take.size() - at)));
        EXPECT_DOUBLE_EQ(pieces.voicedSeconds, whole.voicedSeconds);
        EXPECT_DOUBLE_EQ(pieces.sinceVoice, whole.sinceVoice);
        EXPECT_FLOAT_EQ(pieces.voiceLevel, whole.voiceLevel);
        EXPECT_FLOAT_EQ(pieces.noiseFloor, whole.noiseFloor);
        EXPECT_EQ(pieces.pending, whole.pending);
    }
}

} // namespace
} // namespace talvoren
