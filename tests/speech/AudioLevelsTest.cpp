/*
 * Checks how loudness and a voice value become a level from 0 to 1, and how a splitter turns
 * chunks of samples into levels for three bands. The splitter keeps filter state between calls, so
 * the tests first feed it a chunk to settle and judge the next one.
 */
#include "speech/AudioLevels.h"

#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvoren {
namespace {

std::vector<float> constant(size_t n, float v) {
    return std::vector<float>(n, v);
}

TEST(AudioLevels, LevelFromLoudnessAndVoice) {
    struct Case {
        const char* name;
        float rms, voice, expected;
    };
    // The loudness part is (dB + 55) / 45, held between 0 and 1, so -20 dB gives 35 / 45 = 0.7778.
    // Voice scales it by 0.35 + 0.65 * min(1, 1.4 * voice): half voice gives 0.35 + 0.65 * 0.7 =
    // 0.805, and so 0.6261.
    const Case cases[] = {
        {"silence", 0.0f, 1.0f, 0.0f},
        {"-55 dB reads nothing", 0.0017783f, 1.0f, 0.0f},
        {"-20 dB without voice", 0.1f, 0.0f, 35.0f / 45.0f * 0.35f},
        {"-20 dB with full voice", 0.1f, 1.0f, 35.0f / 45.0f},
        {"-20 dB at half voice", 0.1f, 0.5f, 35.0f / 45.0f * (0.35f + 0.65f * 0.7f)},
        {"-10 dB with voice from 1/1.4 up", 0.3163f, 0.7143f, 1.0f},
        {"over full scale", 3.0f, 1.0f, 1.0f},
        {"not a number", std::nanf(""), 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(AudioLevels::level(c.rms, c.voice), c.expected, 1e-4);
    }
    EXPECT_NEAR(AudioLevels::level(0.1f, 0.0f), 0.2722f, 1e-4);
    EXPECT_NEAR(AudioLevels::level(0.1f, 1.0f), 0.7778f, 1e-4);
    EXPECT_NEAR(AudioLevels::rms(constant(100, -0.25f)), 0.25f, 1e-7);
    EXPECT_EQ(AudioLevels::rms({}), 0.0f);
}

TEST(AudioLevels, BandsOfSilenceDcAndTones) {
    AudioLevels::BandSplitter fresh;
    const auto silent = fresh.split(constant(1024, 0.0f));
    EXPECT_EQ(silent, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(AudioLevels::BandSplitter().split({}), (std::array<float, 3>{0, 0, 0}));

    // A constant settles into the low band: its level becomes that of its rms.
    AudioLevels::BandSplitter dc;
    // One second at 16 kHz lets the filters settle; a fresh splitter would still show the jump
    // from zero in the upper bands.
    dc.split(constant(16000, 0.1f));
    const auto settled = dc.split(constant(1024, 0.1f));
    EXPECT_NEAR(settled[0], AudioLevels::level(0.1f, 1.0f), 1e-3);
    EXPECT_EQ(settled[1], 0.0f);
    EXPECT_EQ(settled[2], 0.0f);

    struct Case {
        const char* name;
        double frequency;
        int loudest;
    };
    const Case tones[] = {{"80 Hz", 80, 0}, {"800 Hz", 800, 1}, {"5 kHz", 5000, 2}};
    for (const Case& c : tones) {
        SCOPED_TRACE(c.name);
        AudioLevels::BandSplitter s;
        const std::vector<float> t = testing::tone(0.5, c.frequency, 0.05f);
        // The first pass only warms up the filters, and its result is dropped.
        s.split(t);
        const auto bands = s.split(t);
        for (int b = 0; b < 3; ++b) {
            if (b == c.loudest) continue;
            EXPECT_GT(bands[size_t(c.loudest)], bands[size_t(b)]) << "band " << b;
        }
    }
}

TEST(AudioLevels, FiltersCarryOverFromChunkToChunk) {
    const std::vector<float> t = testing::tone(0.1, 300, 0.2f);
    AudioLevels::BandSplitter whole, halves;
    whole.split(t);
    halves.split(std::span<const float>(t).first(t.size() / 2));
    halves.split(std::span<const float>(t).subspan(t.size() / 2));
    // Compared without a tolerance: the same samples in the same order must leave identical state,
    // wherever the chunks are cut.
    EXPECT_EQ(whole.lp300, halves.lp300);
    EXPECT_EQ(whole.lp2k, halves.lp2k);
}

} // namespace
} // namespace talvoren
