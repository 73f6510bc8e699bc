/*
 * Tests transcription from samples to text with tiny generated models in place of the real ones.
 * The feature tests compare IndicSpeech::features with a slow reference computed here. The
 * IndicRecognizer tests write a model folder whose decoder returns a chosen score table, call
 * transcribe, and check the text or the Failure. The loaded engine is cached across calls, so it
 * has to be released whenever the model files change; makeModels does both. ManualScheduler
 * replaces the timer that unloads the idle engine, so the two minutes pass without waiting.
 */
#include "speech/IndicSpeech.h"

#include "support/TinyModels.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>

using namespace talvoren;

namespace {

using TinyModels::Indic::columns;
using TinyModels::Indic::filterBank;
using TinyModels::Indic::firstColumn;
using TinyModels::Indic::hann;
using TinyModels::Indic::table;

// The same features computed the slow way, in double precision, from their definition.
std::vector<double> referenceFeatures(const std::vector<float>& x, const std::vector<float>& window,
                                      const std::vector<float>& filters) {
    // Needs at least 257 samples, because the mirrored edges below read up to y[256].
    const int n = int(x.size());
    std::vector<double> y(static_cast<size_t>(n)), z(static_cast<size_t>(n + 512));
    // Pre-emphasis: each sample loses 0.97 of the one before it. The first has none before it and
    // stays as it is.
    y[0] = x[0];
    for (int i = 1; i < n; ++i)
        y[size_t(i)] = double(x[size_t(i)]) - 0.97 * double(x[size_t(i - 1)]);
    for (int i = 0; i < n; ++i)
        z[size_t(256 + i)] = y[size_t(i)];
    // Mirrors 256 samples at both ends without repeating the edge sample. With n = 1000 the signal
    // fills z[256] to z[1255], z[255] is y[1] and z[1256] is y[998].
    for (int j = 1; j <= 256; ++j) {
        z[size_t(256 - j)] = y[size_t(j)];
        z[size_t(255 + n + j)] = y[size_t(n - 1 - j)];
    }
    // One frame per 160 samples plus one: 1000 samples give 7 frames. The last frame starts at 160
    // * (n / 160), which is at most n, so its 512 values stay inside z.
    const int frames = n / 160 + 1;
    std::vector<double> out(size_t(80 * frames));
    for (int t = 0; t < frames; ++t) {
        std::vector<double> power(257);
        // A 512-point transform of real input has 257 distinct bins, 0 to 256.
        for (int k = 0; k < 257; ++k) {
            std::complex<double> sum = 0;
            // The 400-point window sits in the middle of the 512 values, leaving (512 - 400) / 2 =
            // 56 on each side. Values outside it would be multiplied by zero, so they are skipped.
            for (int j = 56; j < 456; ++j)
                sum += z[size_t(160 * t + j)] * double(window[size_t(j - 56)]) *
                       std::polar(1.0, -2 * M_PI * j * k / 512);
            power[size_t(k)] = std::norm(sum);
        }
        for (int m = 0; m < 80; ++m) {
            double e = 0;
            // The filter table is stored bin by bin with 80 weights each, while the output is
            // stored band by band with one value per frame. Mixing up the two layouts would still
            // read valid memory but give wrong features.
            for (int k = 0; k < 257; ++k)
                e += power[size_t(k)] * double(filters[size_t(k * 80 + m)]);
            // The added 2^-24 keeps the logarithm finite when a band has no energy.
            out[size_t(m * frames + t)] = std::log(e + std::pow(2.0, -24));
        }
    }
    // Each band is normalised on its own over all frames of the take.
    for (int m = 0; m < 80; ++m) {
        double mean = 0, var = 0;
        for (int t = 0; t < frames; ++t)
            mean += out[size_t(m * frames + t)];
        mean /= frames;
        for (int t = 0; t < frames; ++t)
            var += std::pow(out[size_t(m * frames + t)] - mean, 2);
        // Divides by frames - 1, the sample variance; the max keeps a single frame from dividing
        // by zero.
        var /= std::max(frames - 1, 1);
        // The variance floor of 2^-24 makes the root at least 2^-12, about 0.000244, so a constant
        // band is still divided by something above zero.
        const double s = std::sqrt(std::max(var, std::pow(2.0, -24))) + 1e-5;
        for (int t = 0; t < frames; ++t)
            out[size_t(m * frames + t)] = (out[size_t(m * frames + t)] - mean) / s;
    }
    return out;
}

// The step at 258 samples matters: 257 still give no frames, while 258 give 258 / 160 + 1 = 2.
// From there on the count grows by one every 160 samples, up to 101 for 16000.
TEST(IndicFeatures, FrameCountsFollowTheHop) {
    const auto w = hann();
    const auto f = filterBank();
    const struct {
        size_t samples;
        int frames;
    } cases[] = {{0, 0}, {257, 0}, {258, 2}, {16000, 101}};
    for (const auto& c : cases) {
        const std::vector<float> x(c.samples, 0.1f);
        const auto features = IndicSpeech::features(x, w, f);
        EXPECT_EQ(features.frames, c.frames) << c.samples;
        EXPECT_EQ(features.values.size(), size_t(80 * c.frames)) << c.samples;
    }
}

TEST(IndicFeatures, MatchTheDefinition) {
    // The fixed seed gives the same noise on every run. The noise puts energy into all bands,
    // where the sine alone would leave most of them near the floor.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.1f);
    std::vector<float> x(1000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::sin(double(i) * 0.07)) * 0.3f + noise(random);
    const auto w = hann();
    const auto f = filterBank();
    const auto features = IndicSpeech::features(x, w, f);
    const auto expected = referenceFeatures(x, w, f);
    ASSERT_EQ(features.values.size(), expected.size());
    // The 7 frames of 80 bands make 560 values. The tolerance leaves room for single precision
    // against the reference's double.
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(features.values[i], expected[i], 2e-3) << i;
}

TEST(IndicFeatures, SilenceHitsTheVarianceFloorWithoutDividingByZero) {
    const auto features = IndicSpeech::features(std::vector<float>(16000, 0.0f), hann(), filterBank());
    ASSERT_EQ(features.frames, 101);
    // Every log energy is ln(2^-24); only float rounding of the mean is left after normalising.
    for (float v : features.values) {
        // With the floor the divisor is about 0.000254, so the limit of 0.05 allows the mean to be
        // off by about 0.000013, a few float steps at a value near -16.6.
        ASSERT_TRUE(std::isfinite(v));
        ASSERT_LT(std::abs(v), 0.05f);
    }
}

// A model folder with tiny models whose decoder gives a fixed score table.
class IndicRecognizer : public ::testing::Test {
protected:
    void SetUp() override {
        // An engine cached by an earlier test would go on serving that test's models.
        IndicSpeech::releaseEngine();
        dir = QDir(IndicSpeech::folder());
        dir.removeRecursively();
        ASSERT_TRUE(TinyModels::Indic::writeData(dir.path()));
        makeModels({}, {}, table({0}));
    }

    // Writes the bare 32-bit values with no header, so the file size alone tells how many there
    // are: 399 values make 1596 bytes.
    void writeFloats(const QString& name, const std::vector<float>& values) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(values.data()), qint64(values.size() * 4));
    }
    // Rewrites both models and drops the cached engine, so that the next transcribe loads the new
    // files. Empty output names keep the usual ones; another name makes that output impossible to
    // find. The generator reports trouble as text, and an empty text means success.
    void makeModels(const QString& encoderOutput, const QString& decoderOutput, const QJsonValue& logprobs) {
        IndicSpeech::releaseEngine();
        const QString error =
            TinyModels::Indic::makeModels(dir.path(), logprobs, encoderOutput, decoderOutput);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // 16000 samples are enough for 101 frames, so the models really run. The wave itself has no
    // effect on the text, which comes from the score table.
    static Samples speech() {
        Samples s(16000);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = float(std::sin(double(i) * 0.05) * 0.2);
        return s;
    }

    QDir dir;
};

TEST_F(IndicRecognizer, GreedyDecodingCollapsesRepeatsAndBlanks) {
    const struct {
        const char* name;
        // The winning candidate of each frame, with 256 as the blank. In the first row the second
        // 5 is a repeat and is dropped, the blank ends the run so the next 5 counts again, and 7,
        // 7 gives one z: "xxz". In the third row 100 adds no text but still separates the two 1s,
        // giving "bb". In the fourth, 4 brings a word mark, which turns into a space inside the
        // text and is dropped at its start.
        std::vector<int> candidates;
        const char* text;
    } cases[] = {
        {"repeats and blank", {5, 5, 256, 5, 7, 7}, "xxz"},
        {"all blank", {256, 256, 256}, ""},
        {"beyond the vocabulary still counts as previous", {1, 100, 100, 1}, "bb"},
        {"word marks become spaces", {4, 3, 256, 4}, "abe ab"},
        {"inner mark", {4, 1, 2}, "abb cd"},
    };
    for (const auto& c : cases) {
        makeModels({}, {}, table(c.candidates));
        QString text;
        ASSERT_NO_THROW(text = IndicSpeech::transcribe(speech(), QStringLiteral("hi"))) << c.name;
        EXPECT_EQ(text.toStdString(), c.text) << c.name;
    }
}

// The token is cancelled before the call, so the run has to end with Cancelled and not with text.
// The second call uses a fresh token and must not be affected by the first.
TEST_F(IndicRecognizer, ACancelledRunStopsBeforeItsNextStep) {
    makeModels({}, {}, table({5}));
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_THROW(IndicSpeech::transcribe(speech(), QStringLiteral("hi"), cancel), Cancelled);
    // The same engine still serves the next take.
    EXPECT_EQ(IndicSpeech::transcribe(speech(), QStringLiteral("hi"), CancellationToken()), "x");
}

TEST_F(IndicRecognizer, TiesTakeTheLowestCandidateAndNaNNeverWins) {
    QJsonArray rows;
    QJsonArray tie, nan;
    // In the first frame all columns are equal, so candidate 0 must win, an "a". In the second,
    // candidate 0 is NaN and candidate 1 has -2 against -3 elsewhere, so "b" must win. A
    // comparison that let NaN through would give another text.
    for (int col = 0; col < columns; ++col) {
        tie << -1.0;
        nan << (col == firstColumn ? QJsonValue() : QJsonValue(col == firstColumn + 1 ? -2.0 : -3.0));
    }
    rows << tie << nan;
    makeModels({}, {}, QJsonArray{rows});
    // null is NaN in the model's table
    EXPECT_EQ(IndicSpeech::transcribe(speech(), QStringLiteral("hi")), "ab");
}

TEST_F(IndicRecognizer, LanguageChecksComeFirst) {
    const struct {
        QString language;
        IndicSpeech::Failure::Kind kind;
        const char* message;
    } cases[] = {
        {"en", IndicSpeech::Failure::Kind::unsupported, "The Indian-languages model doesn't support en"},
        {"mr", IndicSpeech::Failure::Kind::unsupported, "The Indian-languages model doesn't support mr"},
    };
    for (const auto& c : cases) {
        try {
            IndicSpeech::transcribe(speech(), c.language);
            FAIL() << c.message;
        } catch (const IndicSpeech::Failure& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // One missing file is enough for notInstalled, even though the language itself is supported.
    QFile::remove(dir.filePath("vocab.json"));
    try {
        IndicSpeech::transcribe(speech(), QStringLiteral("hi"));
        FAIL();
    } catch (const IndicSpeech::Failure& e) {
        EXPECT_EQ(e.kind(), IndicSpeech::Failure::Kind::notInstalled);
    }
}

TEST_F(IndicRecognizer, ShortTakesGiveNoTextWithoutRunningTheModel) {
    // With its output renamed, the decoder can't be used without an error, so an empty text proves
    // that it wasn't run.
    makeModels({}, QStringLiteral("renamed"), table({1}));
    EXPECT_EQ(IndicSpeech::transcribe(Samples(257, 0.1f), QStringLiteral("hi")), "");
    // The engine was loaded all the same; only the run was skipped, because 257 samples give no
    // frames. One sample more gives 2 frames, and the renamed output is noticed.
    EXPECT_TRUE(IndicSpeech::cachedEngine());
    try {
        IndicSpeech::transcribe(Samples(258, 0.1f), QStringLiteral("hi"));
        FAIL();
    } catch (const IndicSpeech::Failure& e) {
        EXPECT_STREQ(e.what(), "The Indian-languages model couldn't run: no decoder output");
    }
}

TEST_F(IndicRecognizer, ModelsThatBreakTheirContractAreReportedNotRead) {
    // One row of scores without the third dimension the recogniser expects.
    QJsonArray flat;
    for (int col = 0; col < columns; ++col)
        flat << -1.0;
    const struct {
        const char* name;
        QString encoderOutput;
        QJsonValue logprobs;
        const char* message;
    } cases[] = {
        {"encoder output missing", "hidden", table({1}),
         "The Indian-languages model couldn't run: no encoder output"},
        {"two-dimensional scores", "", QJsonArray{flat},
         "The Indian-languages model couldn't run: logprobs has an unexpected shape"},
        {"mask wider than the scores", "", table({1}, 100),
         "The Indian-languages model couldn't run: a language mask is wider than the decoder"},
    };
    // Each model loads but delivers something unusable: no output of the expected name, too few
    // dimensions, or scores only 100 wide where the mask covers more. Each has to end in a message
    // before the scores are read.
    for (const auto& c : cases) {
        makeModels(c.encoderOutput, {}, c.logprobs);
        try {
            IndicSpeech::transcribe(speech(), QStringLiteral("hi"));
            FAIL() << c.name;
        } catch (const IndicSpeech::Failure& e) {
            EXPECT_STREQ(e.what(), c.message) << c.name;
        }
    }
}

TEST_F(IndicRecognizer, FilesOfTheWrongSizeFailTheLoad) {
    // One value short of the 400 the window needs. SetUp left no engine cached, so the next call
    // has to load this file.
    writeFloats(QStringLiteral("window.f32"), std::vector<float>(399, 1.0f));
    try {
        IndicSpeech::transcribe(speech(), QStringLiteral("hi"));
        FAIL();
    } catch (const IndicSpeech::Failure& e) {
        EXPECT_EQ(e.kind(), IndicSpeech::Failure::Kind::badModel);
    }
    // A failed load must not leave an engine behind that later calls would pick up.
    EXPECT_FALSE(IndicSpeech::cachedEngine());
}

// A clock the test moves by hand.
class ManualScheduler : public IndicSpeech::UnloadScheduler {
public:
    // Shared by the scheduler's list and the handle, so either may go away first.
    struct Timer {
        double due;
        std::function<void()> work;
        bool cancelled = false;
    };
    // Dropping the handle cancels its timer, just as calling cancel does. An owner can therefore
    // rearm by replacing its handle.
    class TimerHandle : public Handle {
    public:
        explicit TimerHandle(std::shared_ptr<Timer> t) : m_timer(std::move(t)) {}
        ~TimerHandle() override { cancel(); }
        void cancel() override { m_timer->cancelled = true; }

    private:
        std::shared_ptr<Timer> m_timer;
    };
    std::unique_ptr<Handle> after(double seconds, std::function<void()> work) override {
        timers.push_back(std::make_shared<Timer>(Timer{now + seconds, std::move(work)}));
        return std::make_unique<TimerHandle>(timers.back());
    }
    // Moves the clock and runs what has come due on the caller's thread. A timer is marked before
    // its work runs, so it fires once at most. The work must not schedule a new timer, because
    // that would grow the list this loop is walking.
    void advance(double seconds) {
        now += seconds;
        for (auto& t : timers)
            if (!t->cancelled && t->due <= now) {
                t->cancelled = true;
                t->work();
            }
    }
    double now = 0;
    std::vector<std::shared_ptr<Timer>> timers;
};

TEST_F(IndicRecognizer, EngineIsReleasedAfterTwoIdleMinutes) {
    auto clock = std::make_shared<ManualScheduler>();
    // Has to be set before the first transcription, since that is what starts the idle timer.
    IndicSpeech::setUnloadScheduler(clock);
    makeModels({}, {}, table({1}));
    IndicSpeech::transcribe(speech(), QStringLiteral("hi"));
    const auto first = IndicSpeech::cachedEngine();
    // The first timer would be due at 120. Transcribing at 100 has to move that to 220, so the
    // engine is still there at 100 + 119 = 219 and gone at 230.
    clock->advance(100);
    IndicSpeech::transcribe(speech(), QStringLiteral("hi"));
    EXPECT_EQ(IndicSpeech::cachedEngine(), first);
    clock->advance(119);
    EXPECT_EQ(IndicSpeech::cachedEngine(), first);
    clock->advance(11);
    EXPECT_FALSE(IndicSpeech::cachedEngine());
    IndicSpeech::transcribe(speech(), QStringLiteral("hi"));
    EXPECT_TRUE(IndicSpeech::cachedEngine());
    EXPECT_NE(IndicSpeech::cachedEngine(), first);
    // Puts the hand-moved clock away, so that later tests don't hang their timers on it.
    IndicSpeech::setUnloadScheduler(nullptr);
}

} // namespace
