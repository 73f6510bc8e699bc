/*
 * Checks voice detection on generated 16 kHz samples, with sines as voice, seeded noise as hiss
 * and zeros as silence. The tests build up from the analysis of one frame, through the tracker
 * that carries state between frames, to the speech verdict for a whole take, the shortening of
 * pauses and the wait after the last words. Nearly all numbers come from the frame of 512 samples,
 * which lasts 0.032 s.
 */
#include "speech/VoiceSense.h"

#include "support/FakeSoundClassifier.h"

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

std::vector<float> noise(size_t n, float amplitude) {
    // The fixed seed makes every run use the same noise, so the thresholds below do not fail by
    // chance.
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
    // A range of 0 to 0 demands exactly zero, the result for a frame that is too quiet or too
    // short for a pitch. At 16 kHz, 200 Hz repeats every 80 samples and 100 Hz every 160.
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
    // One sample is far too short for a pitch, yet its energy is still measured.
    EXPECT_EQ(VoiceSense::analyze(std::vector<float>(1, 0.5f)).energy, 0.5f);
}

TEST(VoiceSenseTracker, StartsEmptyAndAnalysesWholeFramesOnly) {
    Tracker t;
    EXPECT_EQ(t.noiseFloor, 0.0f);
    EXPECT_EQ(t.voicedSeconds, 0.0);
    EXPECT_EQ(t.elapsed, 0.0);
    // Infinity means that no voice has been heard yet; zero would mean that the latest frame was
    // voiced.
    EXPECT_TRUE(std::isinf(t.sinceVoice));
    EXPECT_EQ(t.voiceLevel, 0.0f);
    EXPECT_TRUE(t.pending.empty());
    EXPECT_FALSE(t.started);

    t.feed(std::vector<float>(511, 0.0f));
    EXPECT_EQ(t.elapsed, 0.0);
    EXPECT_EQ(t.pending.size(), 511u);
    EXPECT_FALSE(t.started);
    // The one sample completes the 511 held back, so a frame is analysed and the buffer empties.
    t.feed(std::vector<float>(1, 0.0f));
    EXPECT_DOUBLE_EQ(t.elapsed, 0.032);
    EXPECT_TRUE(t.pending.empty());
    EXPECT_TRUE(t.started);

    // Silence alone never counts as voice.
    t.feed(std::vector<float>(512 * 10 + 100, 0.0f));
    EXPECT_EQ(t.voicedSeconds, 0.0);
    EXPECT_TRUE(std::isinf(t.sinceVoice));
    // 5220 samples are ten whole frames and 100 left over, which wait for the next feed.
    EXPECT_EQ(t.pending.size(), 100u);
}

TEST(VoiceSenseTracker, VoiceLevelAndTimeSinceVoice) {
    const std::vector<float> voice = sine(512, 200, 0.3f);
    // Measured instead of assumed, so the expected levels below follow the analysis.
    const float p = VoiceSense::analyze(voice).periodicity;

    // The first frame only seeds the noise floor, however voiced it sounds.
    Tracker first;
    first.feed(voice);
    EXPECT_EQ(first.voicedSeconds, 0.0);
    EXPECT_FLOAT_EQ(first.noiseFloor, VoiceSense::analyze(voice).energy);

    Tracker t;
    // A silent first frame seeds a floor of zero, which the voice can then stand out from.
    t.feed(std::vector<float>(512, 0.0f));
    t.feed(voice);
    EXPECT_DOUBLE_EQ(t.voicedSeconds, 0.032);
    EXPECT_EQ(t.sinceVoice, 0.0);
    // The level moves towards the pitch strength p, as 0.6 p plus 0.4 of the old level: 0.6 p
    // after one voiced frame, 0.84 p after two, capped at 1.
    EXPECT_FLOAT_EQ(t.voiceLevel, 0.6f * p);
    t.feed(voice);
    EXPECT_FLOAT_EQ(t.voiceLevel, std::min(0.6f * p + 0.4f * 0.6f * p, 1.0f));
    const float level = t.voiceLevel;

    t.feed(std::vector<float>(3 * 512, 0.0f));
    EXPECT_DOUBLE_EQ(t.sinceVoice, 3 * 0.032);
    // Each unvoiced frame multiplies the level by 0.82, so three leave about 55 percent of it.
    EXPECT_FLOAT_EQ(t.voiceLevel, level * 0.82f * 0.82f * 0.82f);
    EXPECT_DOUBLE_EQ(t.voicedSeconds, 0.064);
    // One seed frame, two voiced and three silent make six; elapsed time counts all of them,
    // voiced time only the two.
    EXPECT_DOUBLE_EQ(t.elapsed, 6 * 0.032);

    // Loud noise has energy but no pitch: not voice.
    t.feed(noise(4 * 512, 0.3f));
    EXPECT_DOUBLE_EQ(t.voicedSeconds, 0.064);
}

TEST(VoiceSenseTracker, ChunkSizesDoNotChangeTheResult) {
    std::vector<float> take(512 * 4, 0.0f);
    const std::vector<float> voice = sine(512 * 6, 150, 0.2f);
    take.insert(take.end(), voice.begin(), voice.end());
    take.resize(take.size() + 512 * 5 + 77, 0.0f);

    Tracker whole;
    whole.feed(take);
    // Makes sure that the take really holds voice; otherwise the comparisons below could pass on
    // zeros alone.
    EXPECT_GT(whole.voicedSeconds, 0.1);
    // 511 and 513 shift the frame boundary a little with each feed, 1 and 100 need many feeds per
    // frame, and 1600 holds several frames at once.
    for (const size_t chunk : {size_t(1), size_t(100), size_t(511), size_t(512), size_t(513), size_t(1600)}) {
        SCOPED_TRACE(chunk);
        Tracker pieces;
        for (size_t at = 0; at < take.size(); at += chunk)
            pieces.feed(std::span<const float>(take).subspan(at, std::min(chunk, take.size() - at)));
        EXPECT_DOUBLE_EQ(pieces.voicedSeconds, whole.voicedSeconds);
        EXPECT_DOUBLE_EQ(pieces.sinceVoice, whole.sinceVoice);
        EXPECT_FLOAT_EQ(pieces.voiceLevel, whole.voiceLevel);
        EXPECT_FLOAT_EQ(pieces.noiseFloor, whole.noiseFloor);
        // After 15 whole frames, 77 samples remain, whatever the chunk size.
        EXPECT_EQ(pieces.pending, whole.pending);
    }
}

// A take of speech-like voiced frames, with `voicedFrames` frames of pitch after one seed frame.
std::vector<float> voicedTake(size_t totalFrames, size_t voicedFrames) {
    std::vector<float> take(512, 0.0f);
    const std::vector<float> voice = sine(512 * voicedFrames, 180, 0.3f);
    take.insert(take.end(), voice.begin(), voice.end());
    // Fills up with silence. The seed frame and the voiced ones must fit into totalFrames, or this
    // would cut the pitch short.
    take.resize(512 * totalFrames, 0.0f);
    return take;
}

// Voice alone is enough at 0.256 s but not at 0.192 s. A classifier score can overrule this both
// ways: strong music turns down 0.96 s of voice, and a speech score of 0.3 or 0.55 accepts a take
// with little voice or none.
TEST(VoiceSenseSummary, SpeechVerdictFromVoiceAndClassifier) {
    using Labels = SoundClassifier::Labels;
    struct Case {
        const char* name;
        size_t frames, voicedFrames;
        std::optional<std::vector<Labels>> classifier; // none: unavailable
        bool isSpeech;
        // A speech score of -1 means that the classifier gave no answer, in contrast to a low
        // score. Otherwise each score is the highest among its labels over all windows; laughter
        // counts for neither.
        double speech, music;
    };
    auto l = [](const char* label, double c) { return std::pair{QString::fromLatin1(label), c}; };
    // 0.4 s takes are too short to classify; 8 frames voiced = 0.256 s, 6 frames = 0.192 s.
    const Case cases[] = {
        {"short take, 0.256 s voiced", 12, 8, std::vector<Labels>{{l("speech", 0.9)}}, true, -1, 0},
        {"short take, 0.192 s voiced", 12, 6, std::vector<Labels>{{l("speech", 0.9)}}, false, -1, 0},
        {"no classifier, voiced enough", 40, 8, std::nullopt, true, -1, 0},
        {"music drowns a voice", 40, 30, std::vector<Labels>{{l("music", 0.7), l("speech", 0.1)}}, false, 0.1,
         0.7},
        {"best speech label over windows", 40, 2,
         std::vector<Labels>{{l("speech", 0.2)}, {l("female_speech_woman_speaking", 0.55), l("choir", 0.3)}},
         true, 0.55, 0.3},
        {"weak speech, little voice", 40, 2, std::vector<Labels>{{l("speech", 0.2), l("laughter", 0.9)}},
         false, 0.2, 0},
        {"weak speech with enough voice", 40, 12, std::vector<Labels>{{l("speech", 0.2)}}, true, 0.2, 0},
        {"some speech, no voice", 40, 0, std::vector<Labels>{{l("conversation", 0.3)}}, true, 0.3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeSoundClassifier sounds;
        sounds.answer = c.classifier;
        const auto take = voicedTake(c.frames, c.voicedFrames);
        const VoiceSense::Summary s = VoiceSense::summarize(take, true, sounds);
        EXPECT_EQ(s.isSpeech, c.isSpeech);
        EXPECT_DOUBLE_EQ(s.speech, c.speech);
        EXPECT_DOUBLE_EQ(s.music, c.music);
        EXPECT_NEAR(s.voicedSeconds, 0.032 * double(c.voicedFrames), 1e-9);
        // 12 frames are 6144 samples, under the 8000 that make 0.5 s, so the window settings are
        // checked only for the 40-frame takes.
        if (take.size() >= 8000 && c.classifier) {
            EXPECT_EQ(sounds.windowSeconds, 1.5);
            EXPECT_EQ(sounds.overlap, 0.5);
        }
    }

    // Without `classify` the classifier is never asked.
    testing::FakeSoundClassifier sounds;
    // Pure music would show up in the summary if the classifier were asked. The 10 voiced frames,
    // 0.32 s, have to carry the verdict alone.
    sounds.answer = std::vector<Labels>{{l("music", 1.0)}};
    const VoiceSense::Summary s = VoiceSense::summarize(voicedTake(40, 10), false, sounds);
    EXPECT_EQ(sounds.calls, 0);
    EXPECT_TRUE(s.isSpeech);
    EXPECT_EQ(s.speech, -1);
}

TEST(VoiceSenseTighten, LongPausesKeepTheirEdges) {
    // 0.5 s of voice, a pause, 0.5 s of voice; each sample tagged by its position so the kept
    // frames can be told apart.
    auto take = [](size_t pauseFrames) {
        std::vector<float> v = sine(512 * 16, 200, 0.3f);
        std::vector<float> out = v;
        // Pause frame k, counted from 1, holds the value k times 1e-5. Even frame 62 reaches only
        // 0.00062, so the tags stay quiet enough to pass as a pause.
        for (size_t i = 0; i < 512 * pauseFrames; ++i)
            out.push_back(1e-5f * float(i / 512 + 1));
        out.insert(out.end(), v.begin(), v.end());
        out.resize(out.size() + 100, 0.0f); // a tail shorter than a frame
        return out;
    };
    {
        SCOPED_TRACE("2 s pause");
        const auto in = take(62);
        const auto out = VoiceSense::tightenPauses(in, 1.2, 0.5);
        // 62 frames last 1.98 s, over the 1.2 s limit. The 0.5 s to keep holds 15 whole frames, so
        // 47 are removed from the middle.
        ASSERT_EQ(out.size(), in.size() - 512 * (62 - 15));
        // The first 7 pause frames, then the last 8.
        EXPECT_FLOAT_EQ(out[512 * 16], 1e-5f * 1);
        EXPECT_FLOAT_EQ(out[512 * (16 + 6)], 1e-5f * 7);
        // The first frame after the cut is number 55, so 55 to 62 are the eight kept before the
        // voice returns.
        EXPECT_FLOAT_EQ(out[512 * (16 + 7)], 1e-5f * (62 - 7));
        EXPECT_FLOAT_EQ(out[512 * (16 + 14)], 1e-5f * 62);
        EXPECT_EQ(std::vector<float>(out.end() - 100, out.end()), std::vector<float>(100, 0.0f));
    }
    {
        SCOPED_TRACE("1 s pause");
        // 31 frames last 0.99 s, under the limit, so the samples come back unchanged.
        const auto in = take(31);
        EXPECT_EQ(VoiceSense::tightenPauses(in, 1.2, 0.5), in);
    }
    // One sample short of five frames.
    const std::vector<float> tiny(2559, 0.0f);
    EXPECT_EQ(VoiceSense::tightenPauses(tiny, 1.2, 0.5), tiny);
}

TEST(VoiceSenseTighten, InANoisyRoomQuietSpeechIsToldFromNoiseByItsPitch) {
    // A room whose noise sits at 0.003 RMS, then voice, 2 s of something between the room's noise
    // and clear voice, and voice again. Only its pitch says whether that middle is someone talking
    // softly (kept) or a louder hiss (a pause, cut to 0.5 s).
    const size_t frame = 512;
    auto take = [&](const std::vector<float>& middle) {
        // Uniform noise has an RMS of its amplitude divided by the root of 3, here 0.003. The 36
        // frames last 1.15 s, just under the limit, so this opening is not cut and the size
        // depends on the middle alone.
        std::vector<float> out = noise(frame * 36, 0.0052f);
        const std::vector<float> voice = sine(frame * 16, 200, 0.3f);
        out.insert(out.end(), voice.begin(), voice.end());
        out.insert(out.end(), middle.begin(), middle.end());
        out.insert(out.end(), voice.begin(), voice.end());
        return out;
    };
    // The sine has an RMS of about 0.0069 and, with the room noise added, about 0.0075. That
    // equals the hiss of amplitude 0.013, so loudness cannot separate the two cases.
    std::vector<float> soft = sine(frame * 62, 150, 0.0097f);
    const std::vector<float> room = noise(frame * 62, 0.0052f);
    for (size_t i = 0; i < soft.size(); ++i)
        soft[i] += room[i];
    const struct {
        const char* name;
        std::vector<float> middle;
        size_t framesCut;
    } cases[] = {
        {"soft speech", soft, 0},
        {"hiss as loud", noise(frame * 62, 0.013f), 62 - 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = take(c.middle);
        EXPECT_EQ(VoiceSense::tightenPauses(in, 1.2, 0.5).size(), in.size() - frame * c.framesCut);
    }
}

// With a base of 2.5 s, an ending that promises more waits 4.5 s and a finished sentence 2.125 s;
// anything else keeps the base. "Then i." shows that a continuation word outweighs the full stop
// and that case is ignored.
TEST(VoiceSenseEndPause, WaitsLongerForUnfinishedThoughts) {
    const struct {
        const char* text;
        double seconds;
    } cases[] = {
        {"", 2.5},
        {"  \n ", 2.5},
        {"So I went home and", 4.5},
        {"and then I", 4.5},
        {"Then i.", 4.5},
        {"we met at the station,", 4.5},
        {"well\u2026", 4.5},
        {"twenty-", 4.5},
        {"main kal aaunga lekin", 4.5},
        {"That is all.", 2.125},
        {"Is it done?", 2.125},
        {"Done!", 2.125},
        {"We shipped it", 2.5},
        {"Call me at 5", 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(VoiceSense::endPause(QString::fromUtf8(c.text), 2.5), c.seconds);
    }
    // Pins the size of the word list, so adding or removing a word means changing this number too.
    EXPECT_EQ(VoiceSense::continuationWords().size(), 39u);
}

} // namespace
} // namespace talvoren
