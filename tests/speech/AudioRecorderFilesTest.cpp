#include "platform/AudioCodec.h"
#include "platform/Folders.h"
#include "speech/AudioRecorder.h"

#include "support/FakeHttpServer.h"
#include "support/FileMode.h"
#include "support/InChild.h"
#include "support/TestAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>

namespace talvoren {
namespace {

using talvoren::testing::FakeHttpServer;
using talvoren::testing::runTool;

// A take of 20 ms frames, frame i holding the constant `levels[i]`, plus `tail` extra samples.
Samples frames(const std::vector<float>& levels, int tail = 0) {
    Samples out;
    for (const float v : levels)
        out.insert(out.end(), 320, v);
    out.insert(out.end(), size_t(tail), 0.5f);
    return out;
}

float frameLevel(const float* frame) {
    float sum = 0;
    for (int i = 0; i < 320; ++i)
        sum += frame[i] * frame[i];
    return std::sqrt(sum / 320.0f);
}

// One 20 ms frame whose level is exactly `level`: 319 samples of 2^-5, whose squares add up
// without rounding, and a last sample searched float by float until the level lands on the value.
std::optional<Samples> frameWithLevel(float level) {
    Samples frame(320, 0.03125f);
    float& last = frame.back();
    last = float(std::sqrt(320.0 * double(level) * double(level) - 319.0 / 1024.0));
    for (int i = 0; i < 2000; ++i)
        last = std::nextafter(last, 0.0f);
    for (int i = 0; i < 4000; ++i, last = std::nextafter(last, 1.0f))
        if (frameLevel(frame.data()) == level) return frame;
    return std::nullopt;
}

Samples repeated(const Samples& frame, int times) {
    Samples out;
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

TEST(TrimSilence, EdgesOfTheTake) {
    struct Case {
        const char* name;
        Samples take;
        qsizetype from, to;
        double voiced;
    };
    std::vector<float> one(100, 0.0f);
    one[20] = 0.3f;
    std::vector<float> firstAndLast(100, 0.0f);
    firstAndLast[0] = firstAndLast[99] = 0.3f;
    const Case cases[] = {
        {"shorter than 0.1 s", Samples(1599, 0.5f), 0, 0, 0},
        {"silence", Samples(1600, 0.0f), 0, 0, 0},
        {"one voiced frame keeps 15 frames before and after", frames(one), 1600, 11520, 0.02},
        // The final partial frame never counts, not even when it is loud.
        {"voiced first and last frame", frames(firstAndLast, 319), 0, 32000, 0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [samples, voiced] = AudioRecorder::trimSilence(c.take);
        ASSERT_EQ(qsizetype(samples.size()), c.to - c.from);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), c.take.begin() + c.from));
        EXPECT_NEAR(voiced, c.voiced, 1e-9);
    }
}

TEST(TrimSilence, ThresholdFollowsTheNoiseBetweenItsLimits) {
    // Noise at 2^-9 puts the threshold at exactly 3 * 2^-9; a frame at that level is not voice.
    const float noise = std::ldexp(1.0f, -9);
    std::vector<float> levels(100, noise);
    levels[40] = 3 * noise;
    levels[60] = std::nextafter(3 * noise, 1.0f);
    auto trimmed = AudioRecorder::trimSilence(frames(levels));
    EXPECT_NEAR(trimmed.voicedSeconds, 0.02, 1e-9);
    EXPECT_EQ(trimmed.samples.size(), size_t((76 - 45) * 320));

    // Noise above 0.01 / 3 caps the threshold at 0.01 instead of three times the noise.
    std::vector<float> loud(100, 0.004f);
    loud[30] = 0.0105f;
    loud[31] = 0.0095f;
    trimmed = AudioRecorder::trimSilence(frames(loud));
    EXPECT_NEAR(trimmed.voicedSeconds, 0.02, 1e-9);

    // A very quiet room still needs 0.0025 to count as voice.
    std::vector<float> quiet(100, 0.0001f);
    quiet[50] = 0.002f;
    EXPECT_TRUE(AudioRecorder::trimSilence(frames(quiet)).samples.empty());
}

TEST(NormalizeQuiet, GainAndSoftLimit) {
    const Samples quiet = frames(std::vector<float>(100, 0.01f));
    const Samples raised = AudioRecorder::normalizeQuiet(quiet);
    ASSERT_EQ(raised.size(), quiet.size());
    EXPECT_NEAR(raised[0], 0.06f, 1e-6);

    // Gain 0.06 / 0.004 = 15 is capped at 12, and 0.1 * 12 = 1.2 is limited softly.
    Samples veryQuiet = frames(std::vector<float>(100, 0.004f));
    veryQuiet[5] = 0.1f;
    veryQuiet[6] = -0.1f;
    const Samples limited = AudioRecorder::normalizeQuiet(veryQuiet);
    EXPECT_NEAR(limited[0], 0.048f, 1e-6);
    EXPECT_NEAR(limited[5], 0.8f + 0.2f * std::tanh(2.0f), 1e-5);
    EXPECT_NEAR(limited[5], 0.99281f, 1e-5);
    EXPECT_NEAR(limited[6], -limited[5], 1e-7);
    EXPECT_LT(limited[5], 1.0f);
}

TEST(NormalizeQuiet, LeavesTakesOutsideItsRangeAlone) {
    const float top = std::bit_cast<float>(0x3D1374BDu);      // 0.036000002
    const float belowTop = std::bit_cast<float>(0x3D1374BCu); // 0.035999998
    struct Case {
        const char* name;
        Samples take;
        bool changed;
    };
    std::vector<Case> cases = {
        {"under 0.1 s", Samples(1599, 0.01f), false},
        {"silent", frames(std::vector<float>(50, 0.0007f)), false},
        {"barely above silence", frames(std::vector<float>(50, 0.0009f)), true},
        {"loud enough", frames(std::vector<float>(50, 0.05f)), false},
    };
    for (const auto& [level, changed] : {std::pair{top, false}, std::pair{belowTop, true}}) {
        const std::optional<Samples> frame = frameWithLevel(level);
        if (frame)
            cases.push_back(
                {changed ? "level 0.035999998" : "level 0.036000002", repeated(*frame, 50), changed});
        else
            ADD_FAILURE() << "no frame has the level " << level;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioRecorder::normalizeQuiet(c.take) != c.take, c.changed);
        const std::optional<Samples> raised = AudioRecorder::raisedIfQuiet(c.take);
        EXPECT_EQ(raised.has_value(), c.changed);
        if (raised) {
            EXPECT_EQ(*raised, AudioRecorder::normalizeQuiet(c.take));
        }
    }
}

TEST(Wav, HeaderAndSampleConversion) {
    const QByteArray empty = AudioRecorder::wav({});
    ASSERT_EQ(empty.size(), 44);
    EXPECT_EQ(empty.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 4), 36u);
    EXPECT_EQ(empty.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 16), 16u);
    EXPECT_EQ(qFromLittleEndian<quint16>(empty.constData() + 20), 1u);
    EXPECT_EQ(qFromLittleEndian<quint16>(empty.constData() + 22), 1u);
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 28), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(empty.constData() + 32), 2u);
    EXPECT_EQ(qFromLittleEndian<quint16>(empty.constData() + 34), 16u);
    EXPECT_EQ(empty.mid(36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(empty.constData() + 40), 0u);

    const Samples in{1.0f, 1.5f, -1.0f, -2.0f, 0.5f, std::nanf(""), -0.00001f};
    const qint16 expected[] = {32767, 32767, -32767, -32767, 16383, 32767, 0};
    const QByteArray bytes = AudioRecorder::wav(in);
    ASSERT_EQ(bytes.size(), 44 + 2 * qsizetype(in.size()));
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), 36u + 2 * in.size());
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), 2 * in.size());
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(qFromLittleEndian<qint16>(bytes.constData() + 44 + 2 * i), expected[i]) << "sample " << i;
}

// This process's own temporary files (each process has a folder of its own there).
QStringList privateTempFiles() {
    return QDir(Folders::privateTemp() + QLatin1Char('/') +
                QString::number(QCoreApplication::applicationPid()))
        .entryList(QDir::Files | QDir::Hidden);
}

TEST(M4a, IsAacAt16kHzMono32kbps) {
    const Samples speech = testing::pcmToFloats(testing::speechPcm());
    ASSERT_GT(speech.size(), size_t(3 * 16000));
    const QByteArray m4a = AudioRecorder::m4a(speech);
    EXPECT_TRUE(privateTempFiles().isEmpty()) << "the temporary file stays behind";

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(m4a);
    file.close();

    const testing::ProbedAudio info = testing::probeAudio(path);
    EXPECT_EQ(info.streams, 1);
    EXPECT_EQ(info.codec, QStringLiteral("aac"));
    EXPECT_EQ(info.profile, QStringLiteral("LC"));
    EXPECT_EQ(info.sampleRate, 16000);
    EXPECT_EQ(info.channels, 1);
    // The rate the file reports is what the encoder spent on this speech, near its target.
    EXPECT_GT(info.bitRate, 32000 * 0.8);
    EXPECT_LT(info.bitRate, 32000 * 1.2);
    EXPECT_TRUE(info.formatName.contains(QStringLiteral("m4a")));
    EXPECT_EQ(info.majorBrand, QStringLiteral("M4A "));

    // Read back, the encoder's delay is gone and at most the rest of the last AAC frame (1024
    // samples) is added as silence; nothing of the take is missing.
    const Samples back = AudioRecorder::load(path);
    EXPECT_GE(back.size(), speech.size());
    EXPECT_LT(back.size(), speech.size() + 1024);
}

// A long take is encoded in pieces at once; joined, it must be as faithful to the take everywhere as
// one encoder over the whole take.
TEST(M4a, LongTakeIsAsFaithfulAsOneEncoderThroughout) {
    const Samples speech = testing::pcmToFloats(testing::speechPcm());
    Samples take;
    while (take.size() < size_t(45 * 16000))
        take.insert(take.end(), speech.begin(), speech.end());
    take.resize(45 * 16000);
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.m4a"));
    QFile file(ours);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AudioRecorder::m4a(take));
    file.close();
    const QString single = dir.filePath(QStringLiteral("single.m4a"));
    const int most = AudioCodec::setMostEncoders(1);
    const bool written = AudioCodec::writeAAC(take, 16000, 32000, single);
    AudioCodec::setMostEncoders(most);
    ASSERT_TRUE(written);

    // Error energy over each 64 ms stretch; ours may not stand out from one encoder's anywhere, as a
    // badly joined piece would with a click.
    auto errors = [&take](const Samples& back) {
        constexpr size_t span = 1024;
        std::vector<double> out;
        for (size_t at = 0; at + span <= take.size() && at + span <= back.size(); at += span / 2) {
            double error = 0;
            for (size_t i = at; i < at + span; ++i)
                error += double(back[i] - take[i]) * double(back[i] - take[i]);
            out.push_back(error);
        }
        return out;
    };
    const Samples back = AudioRecorder::load(ours);
    ASSERT_GE(back.size(), take.size());
    EXPECT_LT(back.size(), take.size() + 1024);
    const std::vector<double> oursErrors = errors(back);
    const std::vector<double> singleErrors = errors(AudioRecorder::load(single));
    ASSERT_EQ(oursErrors.size(), singleErrors.size());
    // Quiet stretches, where any two encodings differ by more than their tiny errors, are held to a
    // tenth of the mean error.
    double mean = 0;
    for (const double e : singleErrors)
        mean += e / double(singleErrors.size());
    double worst = 0;
    for (size_t i = 0; i < oursErrors.size(); ++i)
        worst = std::max(worst, oursErrors[i] / (singleErrors[i] + 0.1 * mean));
    EXPECT_LT(worst, 4.0);
}

TEST(M4a, EmptyTakeIsNoInputAndLeavesNoFile) {
    try {
        AudioRecorder::m4a({});
        FAIL() << "no error";
    } catch (const RecorderError& e) {
        EXPECT_EQ(e.errorCase(), RecorderError::Case::noInput);
        EXPECT_EQ(e.message(), QStringLiteral("No microphone input available"));
    }
    EXPECT_TRUE(privateTempFiles().isEmpty());
}

TEST(M4a, NonFiniteSamplesAreClampedNotRefused) {
    Samples take = testing::tone(1.0, 440, 0.5f);
    const float huge = std::numeric_limits<float>::max();
    const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), huge, -huge};
    for (size_t i = 0; i < std::size(bad); ++i)
        take[2000 + 3000 * i] = bad[i]; // all inside the 16,000 samples
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("take.m4a"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AudioRecorder::m4a(take));
    file.close();
    const Samples back = AudioRecorder::load(path);
    ASSERT_GE(back.size(), take.size());
    for (const float s : back)
        ASSERT_TRUE(std::isfinite(s) && std::fabs(s) < 2.0f);
}

// Speech with a loud burst in its last 50 ms, as 44.1 kHz stereo, in every format `load` must read.
class Load : public ::testing::Test {
protected:
    void SetUp() override {
        // The first 2.5 s of the speech are enough and keep the encoders quick.
        m_source = testing::pcmToFloats(testing::speechPcm());
        m_source.resize(40000);
        const std::vector<float> burst = testing::tone(0.05, 440, 0.5f);
        m_source.insert(m_source.end(), burst.begin(), burst.end());
        m_wav = writeWav(QStringLiteral("source"), m_source);
    }

    // The samples as a 44.1 kHz stereo WAV made by sox, as a user's file would be.
    QString writeWav(const QString& name, const Samples& samples) {
        const QString raw = m_dir.filePath(name + QStringLiteral(".raw"));
        QFile f(raw);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testing::floatsToPcm(samples));
        f.close();
        const QString wav = m_dir.filePath(name + QStringLiteral(".wav"));
        runTool(QStringLiteral("sox"), {"-D", "-t", "raw", "-r", "16000", "-e", "signed-integer", "-b", "16",
                                        "-c", "1", raw, "-r", "44100", "-c", "2", wav});
        return wav;
    }

    QString encode(const QString& name, const QStringList& codec) {
        const QString out = m_dir.filePath(name);
        runTool(QStringLiteral("ffmpeg"),
                QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), m_wav} +
                    codec + QStringList{out});
        return out;
    }

    QTemporaryDir m_dir;
    Samples m_source;
    QString m_wav;
};

TEST_F(Load, EveryFormatTo16kHzMonoToItsLastSample) {
    struct Case {
        const char* file;
        QStringList codec;
        float maxError; // largest sample difference from the source; < 0: not compared
        size_t padding; // samples that may be added at the end
    };
    const Case cases[] = {
        {"take.wav", {}, 0.02f, 2},
        {"take.flac", {QStringLiteral("-c:a"), QStringLiteral("flac")}, 0.02f, 2},
        {"take.mp3",
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
          QStringLiteral("128k")},
         -1,
         2},
        {"take.ogg", {QStringLiteral("-c:a"), QStringLiteral("libvorbis")}, -1, 2},
        {"take.m4a", {QStringLiteral("-c:a"), QStringLiteral("aac")}, -1, 1024 * 16000 / 44100 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QString::fromUtf8(c.file) == QLatin1String("take.wav")
                                 ? m_wav
                                 : encode(QString::fromUtf8(c.file), c.codec);
        const Samples got = AudioRecorder::load(path);
        // Nothing is cut off; only AAC may add the unused rest of its last frame as silence.
        EXPECT_GE(got.size() + 2, m_source.size());
        EXPECT_LE(got.size(), m_source.size() + c.padding);
        ASSERT_GT(got.size(), size_t(1600));
        // The burst at the very end survives: decoder and resampler were drained.
        const auto tail = std::span<const float>(got).last(400);
        float tailPeak = 0;
        for (const float s : tail)
            tailPeak = std::max(tailPeak, std::fabs(s));
        EXPECT_GT(tailPeak, 0.3f);
        if (c.maxError >= 0) {
            float worst = 0;
            const size_t n = std::min(got.size(), m_source.size());
            for (size_t i = 0; i < n; ++i)
                worst = std::max(worst, std::fabs(got[i] - m_source[i]));
            EXPECT_LT(worst, c.maxError) << "a centred stereo signal loads at its mono level";
        }
    }
}

TEST_F(Load, FilesThatCannotBeReadThrowTheFileError) {
    const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("these are not sounds\n");
    f.close();
    for (const QString& path : {m_dir.filePath(QStringLiteral("missing.wav")), text}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(AudioRecorder::load(path), AudioFileError);
    }
}

// The meeting command's tracks: converted a window at a time, they must hold what loading the
// file whole and encoding it gives.
TEST_F(Load, ConvertedToM4AAWindowAtATimeAsWhenLoadedWhole) {
    // Longer than one window of the conversion, so that windows are joined.
    Samples longer;
    while (longer.size() < size_t(25 * 16000))
        longer.insert(longer.end(), m_source.begin(), m_source.end());
    const QString wav = writeWav(QStringLiteral("long"), longer);

    const QString streamed = m_dir.filePath(QStringLiteral("you.m4a"));
    AudioRecorder::convertToM4A(wav, streamed);
    EXPECT_EQ(testing::modeOf(streamed), 0600u);
    const QString whole = m_dir.filePath(QStringLiteral("whole.m4a"));
    QFile out(whole);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(AudioRecorder::m4a(AudioRecorder::load(wav)));
    out.close();

    const Samples fromStreamed = AudioRecorder::load(streamed);
    const Samples fromWhole = AudioRecorder::load(whole);
    // Every sample is there in both, the last AAC frame's rest at most added.
    EXPECT_GE(fromStreamed.size(), longer.size());
    EXPECT_LT(fromStreamed.size(), longer.size() + 1024);
    EXPECT_GE(fromWhole.size(), longer.size());
    const auto error = [&longer](const Samples& back) {
        double sum = 0;
        for (size_t i = 0; i < longer.size(); ++i)
            sum += double(back[i] - longer[i]) * double(back[i] - longer[i]);
        return sum;
    };
    // Two encodings of the same audio, one as faithful as the other (no gap or click at a join).
    EXPECT_LT(error(fromStreamed), 2 * error(fromWhole) + 1e-3);

    // A file that is no audio throws as load() does and leaves no track behind.
    const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("these are not sounds\n");
    notes.close();
    const QString refused = m_dir.filePath(QStringLiteral("them.m4a"));
    EXPECT_THROW(AudioRecorder::convertToM4A(text, refused), AudioFileError);
    EXPECT_FALSE(QFile::exists(refused));
}

TEST_F(Load, ArgumentIsALocalPathNeverAnAddress) {
    QFile wav(m_wav);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    FakeHttpServer server;
    server.reply("GET", QStringLiteral("/take.wav"), FakeHttpServer::Response::text(bytes, 200, "audio/wav"));
    EXPECT_THROW(AudioRecorder::load(server.url(QStringLiteral("/take.wav"))), AudioFileError);
    EXPECT_EQ(server.requestCount(), 0) << "the decoder fetched the address itself";

    // A colon in a relative name is part of the name, not a protocol.
    ASSERT_TRUE(QFile::copy(m_wav, m_dir.filePath(QStringLiteral("12:30 take.wav"))));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    Samples got;
    EXPECT_NO_THROW(got = AudioRecorder::load(QStringLiteral("12:30 take.wav")));
    QDir::setCurrent(before);
    EXPECT_GE(got.size() + 2, m_source.size());
}

// A header is only a claim about the file. One that claims what no recording has is refused at
// once; one that claims more than the file holds reads what is there. Neither hangs, nor takes
// memory beyond what the file's bytes are worth, and nor does a pipe or a device in a file's place.
TEST_F(Load, HeadersThatLieAndFilesThatAreNoFilesCostNeitherTimeNorMemory) {
    const QByteArray real = AudioRecorder::wav(Samples(1500, 0.25f)); // 3 KB, as a damaged failed take
    const auto patched = [&](int at, quint32 value, int bytes) {
        QByteArray out = real;
        if (bytes == 4)
            qToLittleEndian<quint32>(value, out.data() + at);
        else
            qToLittleEndian<quint16>(quint16(value), out.data() + at);
        return out;
    };
    const auto withFormat = [&](quint32 rate, quint16 channels) {
        QByteArray out = patched(24, rate, 4);
        qToLittleEndian<quint16>(channels, out.data() + 22);
        qToLittleEndian<quint32>(rate * 2u * channels, out.data() + 28);
        qToLittleEndian<quint16>(quint16(2 * channels), out.data() + 32);
        return out;
    };
    struct Case {
        const char* name;
        QByteArray bytes; // empty: made by `make`
        std::function<void(const QString&)> make;
        int expected; // 0: refused with the file error; n > 0: at least n samples read
    };
    const Case cases[] = {
        {"a rate of 1,763,720,832 Hz", withFormat(1'763'720'832u, 1), {}, 0},
        {"a rate of 1 Hz", withFormat(1, 1), {}, 0},
        {"200 channels", withFormat(16000, 200), {}, 0},
        {"data of 2 GB in a file of 3 KB", patched(40, 0x7fff'fff0u, 4), {}, 1500},
        {"a pipe", {}, [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); }, 0},
        {"a link to /dev/zero",
         {},
         [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
         0},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_dir.filePath(QStringLiteral("damaged %1.wav").arg(++row));
        if (c.make) {
            c.make(path);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.bytes);
        }
        const auto run = testing::inChild(
            [&] {
                try {
                    const Samples got = AudioRecorder::load(path);
                    return c.expected > 0 && got.size() >= size_t(c.expected) ? 0 : 1;
                } catch (const AudioFileError&) {
                    return c.expected == 0 ? 0 : 2;
                }
            },
            30000,
            [] {
#ifndef __SANITIZE_ADDRESS__
                // Reserving room for the samples a header claims is already too much.
                const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
                ::setrlimit(RLIMIT_AS, &limit);
#endif
            });
        EXPECT_EQ(run.code, 0) << "-1: hung or killed; 1: wrong samples; 2: refused; 98: ran out of memory";
        // Beyond what the child took over from this binary at the fork.
        EXPECT_LT(run.grownKiB(), 400 * 1024) << "peak " << run.peakKiB << " KiB";
    }
}

} // namespace
} // namespace talvoren
