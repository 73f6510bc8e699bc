/*
 * Checks the sound cues at three levels: the rendered samples, the opening and closing of the
 * output stream, and what really reaches a speaker. Rendering is judged by length, envelope and
 * the strength of single frequencies. The stream test uses a fake output and hand-driven timers,
 * so no real time passes. The speaker test plays each cue through the sound server, records the
 * monitor and compares the recording with the same rendered samples.
 */
#include "dictation/SoundDesign.h"

#include "support/ManualTimers.h"
#include "support/ProbeWindow.h"
#include "support/VirtualMic.h"

#include "platform/SoundOutput.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cmath>
#include <numbers>

using namespace talvoren;

namespace {

constexpr int rate = SoundDesign::sampleRate;

// Strength of one frequency in the samples (Goertzel), per sample.
double strength(const std::vector<float>& samples, double frequency) {
    // The angle the tone advances per sample. The recurrence below keeps only its last two values,
    // so one frequency is measured without a full transform. The result is divided by the length
    // so that sounds of different lengths compare; the input must not be empty.
    const double w = 2 * std::numbers::pi * frequency / rate;
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / double(samples.size());
}

TEST(SoundDesignTest, RenderedChimes) {
    struct Case {
        SoundCue cue;
        size_t frames;
        std::vector<double> pitches;
    };
    // The lengths are exact sample counts: at 44100 samples a second, 5292 are 0.12 s and 15435
    // are 0.35 s. 1700 Hz serves as the reference below because no cue uses it.
    const Case cases[] = {
        {SoundCue::start, 7717, {660, 990}},       {SoundCue::stop, 7496, {880, 587}},
        {SoundCue::done, 15435, {784, 988, 1319}}, {SoundCue::cancel, 5292, {440}},
        {SoundCue::error, 12789, {233, 196}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.cue));
        const SoundDesign::Chime& chime = SoundDesign::chime(c.cue);
        const std::vector<float> samples = SoundDesign::render(chime.tones, chime.volume);
        EXPECT_EQ(samples.size(), c.frames);
        // Starting at exactly zero avoids an audible click.
        EXPECT_EQ(samples.front(), 0.0f);
        // Every tone is there, and a frequency that is not stays far below.
        for (double pitch : c.pitches)
            EXPECT_GT(strength(samples, pitch), 8 * strength(samples, 1700));
    }
    // One tone: a 6 ms linear attack, then the exponential decay over its length.
    const auto peakNear = [](const std::vector<float>& samples, double t) {
        // Looks at 22 samples on either side, 45 in all. One period of the 1000 Hz test tone is
        // 44.1 samples, so the window holds a crest whatever the phase. The time must lie at least
        // 22 samples from both ends, as the index is not checked.
        float peak = 0;
        for (int i = int(t * rate) - 22; i <= int(t * rate) + 22; ++i)
            peak = std::max(peak, std::abs(samples[size_t(i)]));
        return peak;
    };
    const std::vector<float> held = SoundDesign::render({{1000, 0, 1.0}}, 1.0f);
    // 3 ms is halfway through the attack, hence 0.5. The window reaches to 3.5 ms, where the
    // attack is at about 0.58, which is why the tolerance is wide.
    EXPECT_NEAR(peakNear(held, 0.003) / peakNear(held, 0.012), 0.5, 0.12);
    const std::vector<float> short_ = SoundDesign::render({{1000, 0, 0.1}}, 1.0f);
    // From 0.01 s to 0.05 s is 0.4 of this tone's 0.1 s, so the peak should fall to exp(-2.2),
    // about 0.11.
    EXPECT_NEAR(peakNear(short_, 0.05) / peakNear(short_, 0.01), std::exp(-5.5 * 0.4), 0.03);
    // Even without tones the result is not empty but 0.2 s long.
    EXPECT_EQ(SoundDesign::render({}, 1.0f).size(), size_t(0.2 * rate));
}

class CountingOutput final : public SoundOutput {
public:
    // Only the lengths are kept; start and stop differ in length, so that is enough to tell which
    // cue was played.
    std::vector<size_t> played;
    bool open = false;
    void play(const std::vector<float>& samples) override {
        played.push_back(samples.size());
        open = true;
    }
    void close() override { open = false; }
    bool isOpen() const override { return open; }
};

TEST(SoundDesignTest, StreamClosesTwoSecondsAfterTheLastCue) {
    talvoren::testing::ManualTimers timers;
    auto output = std::make_unique<CountingOutput>();
    // The design takes ownership of the output. This pointer stays valid for as long as the design
    // lives and must not be deleted here.
    CountingOutput* out = output.get();
    SoundDesign design(std::move(output), timers);

    // With sounds off the stream must not even be opened.
    design.play(SoundCue::start, SoundTheme::off);
    EXPECT_TRUE(out->played.empty());
    EXPECT_FALSE(design.isRunning());

    design.play(SoundCue::start, SoundTheme::chimes);
    timers.advance(1.0);
    design.play(SoundCue::stop, SoundTheme::chimes);
    timers.advance(1.5);
    EXPECT_TRUE(design.isRunning()); // 2.5 s after the first cue, 1.5 s after the second
    timers.advance(0.6);
    // The second cue came at 1.0 s and moved the closing time from 2.0 s to 3.0 s. The clock now
    // stands at 3.1 s.
    EXPECT_FALSE(design.isRunning());
    EXPECT_EQ(out->played, (std::vector<size_t>{7717, 7496}));

    // Classic sounds come from the desktop's sound theme; "done" has none.
    design.play(SoundCue::done, SoundTheme::classic);
    EXPECT_EQ(out->played.size(), 2u);
    // Depends on the sound theme installed on the machine, so the check is skipped where the theme
    // lacks this sound.
    if (SoundDesign::themeSound(QStringLiteral("dialog-error"))) {
        design.play(SoundCue::error, SoundTheme::classic);
        ASSERT_EQ(out->played.size(), 3u);
        // More than a tenth of a second, which rules out an empty or broken decode without fixing
        // the theme's own sound.
        EXPECT_GT(out->played.back(), size_t(rate / 10));
    }
}

// What the private sound server's speaker plays, read from its monitor at the cues' own rate.
class SpeakerRecording {
public:
    SpeakerRecording() {
        m_parec.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("talvoren_speaker.monitor"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                       QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                       QStringLiteral("--latency-msec=20")});
    }
    ~SpeakerRecording() {
        // The recorder runs until it is stopped. Waiting for its end keeps the process object from
        // being destroyed while the program still runs.
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }
    // Waits until `seconds` more of sound have come in.
    bool collect(double seconds) {
        // Counts from what has already arrived, two bytes per sample: 0.1 s is 4410 samples or
        // 8820 bytes.
        const qsizetype want = m_bytes.size() + qsizetype(seconds * rate) * 2;
        return talvoren::testing::waitFor(
            [&] {
                // Bytes are only ever appended, so a sample index taken earlier still points to
                // the same moment later.
                m_bytes += m_parec.readAllStandardOutput();
                return m_bytes.size() >= want;
            },
            10000);
    }
    std::vector<float> samples() const {
        // The division drops half a sample at the end, which can occur when a read stops between
        // its two bytes.
        std::vector<float> out(size_t(m_bytes.size() / 2));
        for (size_t i = 0; i < out.size(); ++i) {
            qint16 v;
            std::memcpy(&v, m_bytes.constData() + 2 * i, 2);
            out[i] = float(v) / 32768.0f;
        }
        return out;
    }

private:
    QProcess m_parec;
    QByteArray m_bytes;
};

TEST(SoundDesignTest, EachChimeSoundsOnTheSpeakerWithItsLengthAndPitch) {
    if (!talvoren::testing::VirtualMic::serverAvailable()) return;
    talvoren::testing::ServerDefaultsLock lock;
    // Where a sound begins and ends: its first and last sample above a twentieth of its peak.
    const auto span = [](const std::vector<float>& s) {
        float peak = 0;
        for (float x : s)
            peak = std::max(peak, std::abs(x));
        // For pure silence these starting values remain, so first equals the size. The caller uses
        // that to detect that nothing was heard.
        size_t first = s.size(), last = 0;
        for (size_t i = 0; i < s.size(); ++i)
            if (std::abs(s[i]) > peak / 20) {
                first = std::min(first, i);
                last = i;
            }
        return std::tuple{first, last, peak};
    };
    // The null speaker's monitor only delivers while something plays, so silence is played
    // around the cues to keep it going from before each cue's first sample to after its last.
    const std::vector<float> quiet(size_t(rate), 0.0f);
    auto output = SoundOutput::open(rate, QStringLiteral("Talvoren cue test"));
    output->play(quiet);
    SpeakerRecording recording;
    ASSERT_TRUE(recording.collect(0.1));
    const SoundCue cues[] = {SoundCue::start, SoundCue::stop, SoundCue::done, SoundCue::cancel,
                             SoundCue::error};
    for (SoundCue cue : cues) {
        SCOPED_TRACE(int(cue));
        const SoundDesign::Chime& chime = SoundDesign::chime(cue);
        const std::vector<float> expected = SoundDesign::render(chime.tones, chime.volume);
        // Everything recorded before this belongs to earlier cues or silence and is cut off below.
        const size_t from = recording.samples().size();
        std::vector<float> played = expected;
        played.insert(played.end(), quiet.begin(), quiet.end());
        output->play(played);
        // The extra quarter of a second covers the delay between playing a sound and its arrival
        // in the recording.
        ASSERT_TRUE(recording.collect(double(expected.size()) / rate + 0.25));
        const std::vector<float> all = recording.samples();
        const std::vector<float> got(all.begin() + long(from), all.end());

        const auto [first, last, peak] = span(got);
        const auto [expectedFirst, expectedLast, expectedPeak] = span(expected);
        ASSERT_LT(first, got.size()) << "nothing was heard";
        // The level may drop on its way through the server, so half the rendered peak is enough.
        EXPECT_GT(peak, 0.5f * expectedPeak);
        EXPECT_NEAR(double(last - first) / rate, double(expectedLast - expectedFirst) / rate, 0.02);

        // The same pitches as the rendered chime, and nothing far from them.
        const std::vector<float> sound(
            got.begin() + long(first - expectedFirst),
            got.begin() + long(std::min(got.size(), first - expectedFirst + expected.size())));
        for (const SoundDesign::Tone& tone : chime.tones)
            EXPECT_GT(strength(sound, tone.frequency), 8 * strength(sound, 1700)) << tone.frequency;
    }
}

} // namespace
