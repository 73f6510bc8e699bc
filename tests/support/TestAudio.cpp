/*
 * Makes and inspects audio for tests, partly with the command-line tools ffprobe, espeak-ng and
 * sox, partly by arithmetic. Each tool goes through one runner that records a test failure and
 * returns empty bytes when it goes wrong, so callers carry on with empty data. Generated sound is
 * 16 kHz mono, held either as 16-bit PCM bytes or as floats between -1 and 1, with a pair of
 * converters between the two forms.
 */
#include "TestAudio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace talvoren::testing {

QByteArray runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return {};
    }
    // A tool that reads standard input sees its end at once instead of waiting for data until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // ADD_FAILURE marks the test as failed but does not leave it, hence the empty result for
        // the caller to go on with.
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

ProbedAudio probeAudio(const QString& path) {
    const QJsonObject info =
        QJsonDocument::fromJson(
            runTool(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                     QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path}))
            .object();
    ProbedAudio out;
    const QJsonArray streams = info.value(QStringLiteral("streams")).toArray();
    // Counts all streams, whereas the fields below describe just the first. After a failed ffprobe
    // the object is empty and the count is 0.
    out.streams = int(streams.size());
    if (!streams.isEmpty()) {
        const QJsonObject audio = streams.first().toObject();
        out.codec = audio.value(QStringLiteral("codec_name")).toString();
        out.profile = audio.value(QStringLiteral("profile")).toString();
        // ffprobe writes the sample rate, bit rate and duration as JSON strings but the channel
        // count as a number. Calling toInt() directly on a string value would give 0.
        out.sampleRate = audio.value(QStringLiteral("sample_rate")).toString().toInt();
        out.channels = audio.value(QStringLiteral("channels")).toInt();
        out.bitRate = audio.value(QStringLiteral("bit_rate")).toString().toDouble();
    }
    const QJsonObject format = info.value(QStringLiteral("format")).toObject();
    out.seconds = format.value(QStringLiteral("duration")).toString().toDouble();
    out.formatName = format.value(QStringLiteral("format_name")).toString();
    out.majorBrand =
        format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("major_brand")).toString();
    return out;
}

const QByteArray& speechPcm() {
    // Built on the first call and kept for the life of the process, so the tools run once and the
    // returned reference stays valid. The temporary folder can go when the lambda returns, as sox
    // has finished by then.
    static const QByteArray pcm = [] {
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("speech.wav"));
        runTool(
            QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"), QStringLiteral("160"),
             QStringLiteral("-w"), wav,
             QStringLiteral("The quick brown fox jumps over the lazy dog. Please write down what I say.")});
        // -D turns off dithering, so no random noise is added to the samples. The output takes 32
        // bytes per millisecond, the rate by which TalkKey::dictate works out how long speech
        // lasts.
        return runTool(QStringLiteral("sox"),
                       {QStringLiteral("-D"), wav, QStringLiteral("-r"), QStringLiteral("16000"),
                        QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                        QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-t"),
                        QStringLiteral("raw"), QStringLiteral("-")});
    }();
    return pcm;
}

// Unlike speechPcm(), synthesizes anew on each call, and returns floats.
std::vector<float> spoken(const QString& text, const QString& voice, int pitch, int speed) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    runTool(QStringLiteral("espeak-ng"),
            {QStringLiteral("-v"), voice, QStringLiteral("-p"), QString::number(pitch), QStringLiteral("-s"),
             QString::number(speed), QStringLiteral("-w"), wav, text});
    return pcmToFloats(runTool(QStringLiteral("sox"),
                               {QStringLiteral("-D"), wav, QStringLiteral("-r"), QStringLiteral("16000"),
                                QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-")}));
}

std::vector<float> pcmToFloats(const QByteArray& pcm) {
    // Two bytes make a sample, and an odd last byte is dropped: 5 bytes give 2 samples. Dividing
    // by 32768 maps -32768 to -1.0 and 16384 to 0.5.
    std::vector<float> out(size_t(pcm.size() / 2));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(qFromLittleEndian<qint16>(pcm.constData() + 2 * i)) / 32768.0f;
    return out;
}

QByteArray floatsToPcm(const std::vector<float>& samples) {
    QByteArray out(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The upper limit is one step below 1.0, because 1.0 * 32768 would not fit in a qint16,
        // whose maximum is 32767. Samples that came from pcmToFloats() convert back to the same
        // bytes.
        const float v = std::clamp(samples[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f;
        qToLittleEndian<qint16>(qint16(std::lround(v)), out.data() + 2 * i);
    }
    return out;
}

std::vector<float> tone(double seconds, double frequency, float amplitude) {
    // Half a second gives 8000 samples. At 1000 Hz a cycle takes 16 of them, starting from zero
    // and reaching the amplitude at index 4.
    std::vector<float> out(size_t(seconds * 16000));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 16000.0));
    return out;
}

// Returns only the 44 header bytes for 16-bit PCM; the caller has to follow them with dataBytes
// bytes of samples. Numbers are written little-endian whatever the host's byte order, as RIFF
// requires.
QByteArray wavHeader(int rate, int channels, quint32 dataBytes) {
    QByteArray h;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    h += "RIFF";
    // The size leaves out the first 8 bytes, the "RIFF" tag and this field: 44 - 8 = 36, plus the
    // data. With 32000 data bytes it is 32036.
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(quint16(channels));
    u32(quint32(rate));
    // Bytes per second, then bytes per frame, at two bytes a sample: 16000 Hz mono gives 32000 and
    // 2.
    u32(quint32(rate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    h += "data";
    u32(dataBytes);
    return h;
}

} // namespace talvoren::testing
