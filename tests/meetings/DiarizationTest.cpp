/*
 * Checks speaker separation from the bottom up: band edges and frame coefficients, the fingerprint
 * of one stretch of sound, the voiceprint of several turns, clustering, and last the whole path
 * from a conversation to a speaker number per turn. Sound is 16 kHz float samples, while turns are
 * given in seconds. Input that is too short, silent or has a single voice gives an empty optional,
 * not a default value.
 */
#include "meetings/Diarization.h"

#include "Voices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace talvoren {
namespace {

// Noise whose loudness grows sample by sample, so every frame has an energy of its own.
std::vector<float> risingNoise(size_t count) {
    // A fixed seed repeats the same noise on each run. The gain climbs from 0.2 to just under 1.2.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = noise(random) * (0.2f + float(i) / float(count));
    return out;
}

// People taking turns with half a second of silence between, and the turns' times.
struct Conversation {
    std::vector<float> samples;
    std::vector<double> starts;
    std::vector<double> ends;
};

Conversation conversation(const QList<std::pair<testing::Voice, qsizetype>>& turns) {
    Conversation c;
    for (const auto& [voice, text] : turns) {
        const std::vector<float> speech = testing::say(voice, text);
        c.starts.push_back(double(c.samples.size()) / 16000);
        c.samples.insert(c.samples.end(), speech.begin(), speech.end());
        // Taken before the silence is added, so each turn covers speech only and the next one
        // starts 8000 samples, 0.5 s, later.
        c.ends.push_back(double(c.samples.size()) / 16000);
        c.samples.insert(c.samples.end(), 8000, 0.0f);
    }
    return c;
}

TEST(DiarizationTables, EdgeBinsAndFrameCoefficients) {
    EXPECT_EQ(Diarization::edgeBins(),
              (std::vector<int>{2,  4,  7,  10, 13, 16,  19,  23,  27,  32,  37,  43,  48,  55,
                                62, 70, 78, 88, 98, 109, 121, 134, 149, 164, 181, 200, 220, 243}));
    // A louder copy of a frame changes no coefficient: c0 is never computed.
    const std::vector<float> frame = testing::tone(0.025, 440, 0.1f);
    std::vector<float> louder = frame;
    // Eight times the amplitude shifts the log energy of all bands by the same amount, and a
    // constant shift affects only c0.
    for (float& v : louder)
        v *= 8;
    const auto a = Diarization::mfcc(frame), b = Diarization::mfcc(louder);
    ASSERT_EQ(a.size(), 12u);
    for (size_t k = 0; k < 12; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-2) << k;
}

TEST(DiarizationFingerprint, LengthAndLoudFrameLimits) {
    const std::vector<float> noise = risingNoise(8000);
    const std::span<const float> all(noise);
    EXPECT_FALSE(Diarization::fingerprint(all.first(6799)));
    EXPECT_FALSE(Diarization::fingerprint(all.first(6800))); // 40 frames, 24 reach the 40th percentile
    // 160 samples more give one more frame, which lifts the loud ones from 24 to 25, enough for a
    // print. The count is exact because rising noise avoids ties in energy.
    const auto shortest = Diarization::fingerprint(all.first(6960)); // 41 frames, 25 kept
    ASSERT_TRUE(shortest);
    EXPECT_EQ(shortest->size(), 24u);
    for (size_t j = 12; j < 24; ++j)
        EXPECT_GE((*shortest)[j], 0.0f);
    // Two seconds is long enough, so it is the silence that is refused here.
    EXPECT_FALSE(Diarization::fingerprint(std::vector<float>(32000, 0.0f)));
}

TEST(DiarizationVoiceprint, TurnsLongerThanPointEightSecondsUpToThirty) {
    const std::vector<float> noise = risingNoise(16000 * 50);
    EXPECT_FALSE(Diarization::voiceprint(noise, {{0.0, 0.8}}));
    // Exactly 0.8 s is refused and one sample more is accepted. The extra 1e-9 keeps
    // floating-point rounding from losing that sample.
    EXPECT_TRUE(Diarization::voiceprint(noise, {{0.0, 0.8 + 1.0 / 16000 + 1e-9}}));
    // A 45 s turn reads its first 30 s only: the same print as a 30 s turn.
    EXPECT_EQ(Diarization::voiceprint(noise, {{1.0, 46.0}}), Diarization::voiceprint(noise, {{1.0, 31.0}}));
    EXPECT_EQ(Diarization::voiceprint(noise, {{1.0, 46.0}})->size(), 12u);
}

TEST(DiarizationCluster, ThresholdAndLimit) {
    EXPECT_TRUE(Diarization::cluster({}, 1, 6).empty());
    EXPECT_EQ(Diarization::cluster({{1, 2}}, 1, 6), std::vector<int>{0});
    // The first and third points are about 0.71 apart, within the threshold of 5, while the second
    // is some 14 away. Numbers follow first appearance, so the third point gets 0 again.
    EXPECT_EQ(Diarization::cluster({{0, 0}, {10, 10}, {0.5f, 0.5f}}, 5, 6), (std::vector<int>{0, 1, 0}));
    const std::vector<std::vector<float>> apart{{0, 0}, {10, 0}, {0, 25}, {40, 40}};
    EXPECT_EQ(Diarization::cluster(apart, 1, 6), (std::vector<int>{0, 1, 2, 3}));
    // The closest points are 10 apart, so the threshold of 1 alone keeps all four separate. The
    // limit of 2 overrides it and forces merging.
    const auto two = Diarization::cluster(apart, 1, 2);
    EXPECT_EQ(*std::max_element(two.begin(), two.end()), 1);
    EXPECT_EQ(two[0], 0);
}

TEST(DiarizationSpeakers, TwoVoicesAreTwoSpeakersOneVoiceIsNone) {
    using testing::high;
    using testing::low;
    const Conversation two = conversation({{low, 0}, {high, 1}, {low, 2}, {high, 0}});
    // Without end times the result must be the same as with them.
    EXPECT_EQ(Diarization::speakers(two.samples, two.starts, std::nullopt, 4.6f, 6),
              (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(Diarization::speakers(two.samples, two.starts, two.ends, 4.6f, 6),
              (std::vector<int>{0, 1, 0, 1}));

    const Conversation one = conversation({{low, 0}, {low, 1}, {low, 2}});
    // A single voice gives no result at all, not a list of zeros.
    EXPECT_FALSE(Diarization::speakers(one.samples, one.starts, one.ends, 4.6f, 6));

    EXPECT_FALSE(Diarization::speakers(two.samples, {two.starts[0]}, std::nullopt, 4.6f, 6));
    // A turn too short to print takes the number of the turn before it.
    std::vector<double> starts = two.starts;
    // The added turn runs from 0.1 to 0.4 s after the second one ends, inside the 0.5 s pause, so
    // it holds no speech. Starts and ends are inserted at the same index to stay paired.
    starts.insert(starts.begin() + 2, two.ends[1] + 0.1);
    std::vector<double> ends = two.ends;
    ends.insert(ends.begin() + 2, two.ends[1] + 0.4);
    // The third number belongs to the added turn and repeats the 1 before it; the real turns keep
    // 0, 1, 0, 1.
    EXPECT_EQ(Diarization::speakers(two.samples, starts, ends, 4.6f, 6), (std::vector<int>{0, 1, 1, 0, 1}));
}

} // namespace
} // namespace talvoren
