/*
 * Works on whole recordings rather than live capture: finds and cuts out the speech, raises quiet
 * takes, and turns samples into WAV or AAC, or audio files back into samples. Trimming and raising
 * both judge a take by its sorted 20 ms frame levels. The encoding paths share one limiter, so
 * stray values are brought into range before they are converted. AAC bytes are made by way of a
 * private temporary file whose owning object removes it, while file-to-file conversion writes
 * window by window to its destination.
 */
#include "speech/AudioRecorder.h"

#include "platform/AudioCodec.h"
#include "platform/AudioTrackWriter.h"
#include "platform/Folders.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace talvoren {

namespace {

constexpr qsizetype frameSize = 320; // 20 ms
// A tenth of a second, or five whole frames, so the percentile lookups below have levels to index.
constexpr qsizetype shortestTake = 1600;
constexpr int aacBitRate = 32000;

// Root mean square of every whole 20 ms frame; a last partial frame is left out.
std::vector<float> frameLevels(const Samples& samples) {
    const qsizetype frames = qsizetype(samples.size()) / frameSize;
    std::vector<float> levels(size_t(frames), 0.0f);
    const float* p = samples.data();
    for (qsizetype f = 0; f < frames; ++f, p += frameSize) {
        float sum = 0;
        for (qsizetype i = 0; i < frameSize; ++i)
            sum += p[i] * p[i];
        levels[size_t(f)] = std::sqrt(sum / float(frameSize));
    }
    return levels;
}

// Full scale for a sample that is not a number; everything else within -1...1.
float limited(float s) {
    return (std::isnan(s) || s >= 1.0f) ? 1.0f : std::max(s, -1.0f);
}

} // namespace

QString RecorderError::message() const {
    return QStringLiteral("No microphone input available");
}

const char* RecorderError::what() const noexcept {
    return "No microphone input available";
}

AudioRecorder::Trimmed AudioRecorder::trimSilence(const Samples& samples) {
    const TrimRange range = trimRange(samples);
    if (range.to <= range.from) return {};
    return {Samples(samples.begin() + range.from, samples.begin() + range.to), range.voicedSeconds};
}

AudioRecorder::TrimRange AudioRecorder::trimRange(const Samples& samples) {
    if (qsizetype(samples.size()) < shortestTake) return {};
    const std::vector<float> levels = frameLevels(samples);
    const qsizetype frames = qsizetype(levels.size());
    // Sorted in a copy, because the search for the first and last voiced frame needs the levels in
    // time order. The index samples / 3200 is a tenth of the frame count: 16000 samples make 50
    // frames and index 5.
    std::vector<float> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // The 10th percentile of the frames stands for the room's noise.
    const float noise = sorted[samples.size() / 3200];
    // Three times the noise, held between 0.0025 and 0.01: noise of 0.001 gives 0.003, 0.0005
    // gives the lower bound and 0.005 the upper. The upper bound keeps a loud room from pushing
    // the threshold above the speech.
    const float threshold = 3 * noise > 0.01f ? 0.01f : std::max(3 * noise, 0.0025f);

    qsizetype first = -1, last = -1, voiced = 0;
    for (qsizetype f = 0; f < frames; ++f) {
        if (!(levels[size_t(f)] > threshold)) continue;
        if (first < 0) first = f;
        last = f;
        ++voiced;
    }
    if (voiced == 0) return {};
    // 15 frames are the 0.3 s margin; the end is exclusive, hence 16. Voiced frames 20 to 40 in a
    // long take give samples 1600 to 17920. Both ends are held within the whole frames.
    const qsizetype start = std::max<qsizetype>(first - 15, 0) * frameSize;
    const qsizetype end = std::min<qsizetype>(last + 16, frames) * frameSize;
    // Counts only the frames above the threshold, so pauses inside the range and the margins add
    // nothing.
    return {start, end, double(voiced) * 0.02};
}

Samples AudioRecorder::normalizeQuiet(const Samples& samples) {
    std::optional<Samples> raised = raisedIfQuiet(samples);
    return raised ? std::move(*raised) : samples;
}

std::optional<Samples> AudioRecorder::raisedIfQuiet(const Samples& samples) {
    if (qsizetype(samples.size()) < shortestTake) return std::nullopt;
    std::vector<float> levels = frameLevels(samples);
    std::sort(levels.begin(), levels.end());
    // The 85th percentile stands for the speech, so a take with many pauses is not judged by them.
    // With 50 frames it is index 42; the index stays below the size because the factor is below 1.
    const float level = levels[size_t(double(levels.size()) * 0.85)];
    // One float step above 0.035999998: a level that rounds to 0.036 already counts as loud enough.
    const float loudEnough = std::bit_cast<float>(0x3D1374BDu);
    // Below the lower bound there is too little signal to raise. The negated test also turns away
    // a level that is not a number.
    if (!(level > 0.0008f && level < loudEnough)) return std::nullopt;
    // Aims the speech level at 0.06: a level of 0.02 is tripled, while 0.004 would need 15 and
    // gets the cap of 12.
    const float gain = std::min(0.06f / level, 12.0f);
    Samples out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [gain](float x) {
        const float y = x * gain;
        const float a = std::fabs(y);
        // Below 0.8 the gain stays linear. The curve above it starts at the same value and slope,
        // so there is no step; 1.0 becomes about 0.95.
        if (a < 0.8f) return y;
        // Soft limit: approaches full scale without reaching it.
        return std::copysign(0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f), y);
    });
    return out;
}

QByteArray AudioRecorder::wav(const Samples& samples) {
    const quint32 dataSize = static_cast<quint32>(samples.size() * 2);
    // The buffer starts uninitialised, so the header fields below must fill exactly 44 bytes and
    // the samples two each.
    QByteArray out(44 + static_cast<qsizetype>(dataSize), Qt::Uninitialized);
    char* p = out.data();
    auto put32 = [&p](quint32 v) {
        qToLittleEndian(v, p);
        p += 4;
    };
    auto put16 = [&p](quint16 v) {
        qToLittleEndian(v, p);
        p += 2;
    };
    auto tag = [&p](const char* t) {
        std::memcpy(p, t, 4);
        p += 4;
    };
    tag("RIFF");
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the data.
    put32(dataSize + 36);
    tag("WAVE");
    tag("fmt ");
    // From here in the order the format fixes: length of this chunk, PCM, one channel, sample
    // rate, bytes per second, bytes per frame, bits per sample.
    put32(16);
    put16(1);
    put16(1);
    put32(sampleRate);
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    tag("data");
    put32(dataSize);
    // Limited before the conversion, since a value outside the 16-bit range has no defined result.
    // Full scale gives 32767 or -32767, and 0.5 gives 16383.
    for (const float s : samples)
        // Truncation toward zero, as integer conversion of the scaled sample does.
        put16(static_cast<quint16>(static_cast<qint16>(limited(s) * 32767.0f)));
    return out;
}

void AudioRecorder::writeAAC(const Samples& samples, const QString& path) {
    if (samples.empty()) throw RecorderError();
    // The encoder refuses a whole take over one sample that is not a number or is (near) infinite;
    // such samples are limited as wav() limits them, in a copy made only when one is there.
    Samples within;
    // Negated so that a NaN, which fails both comparisons, counts as beyond.
    const bool beyond =
        std::any_of(samples.begin(), samples.end(), [](float s) { return !(s >= -1.0f && s < 1.0f); });
    if (beyond) {
        within.resize(samples.size());
        std::transform(samples.begin(), samples.end(), within.begin(), limited);
    }
    if (!AudioCodec::writeAAC(beyond ? within : samples, sampleRate, aacBitRate, path)) throw RecorderError();
}

namespace {

// Creates the file as well as naming it; the caller owns it and must remove it, also when its own
// constructor throws.
QString temporaryM4A() {
    const QString name =
        QStringLiteral("talvoren-%1.m4a").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString path = Folders::createPrivateTempFile(name);
    if (path.isEmpty())
        throw AudioFileError(QStringLiteral("Could not create the temporary file %1").arg(name));
    return path;
}

} // namespace

AudioRecorder::M4AFile::M4AFile(const Samples& samples) {
    if (samples.empty()) throw RecorderError();
    m_path = temporaryM4A();
    // A constructor that throws gets no destructor call, so the file has to be removed here.
    try {
        writeAAC(samples, m_path);
    } catch (...) {
        QFile::remove(m_path);
        throw;
    }
}

AudioRecorder::M4AFile::~M4AFile() {
    QFile::remove(m_path);
}

QByteArray AudioRecorder::m4a(const Samples& samples) {
    // Whatever happens below, the file does not outlive the call.
    const M4AFile encoded(samples);
    // Declared after the owner of the temporary file, so it is closed before that file is removed.
    QFile file(encoded.path());
    if (!file.open(QIODevice::ReadOnly))
        throw AudioFileError(QStringLiteral("Could not read %1: %2").arg(encoded.path(), file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got; only the error state tells a failed read from a complete
    // one.
    if (file.error() != QFileDevice::NoError)
        throw AudioFileError(QStringLiteral("Could not read %1: %2").arg(encoded.path(), file.errorString()));
    return bytes;
}

AudioRecorder::Compressed::Compressed() {
    m_path = temporaryM4A();
    try {
        m_writer = AudioTrackWriter::create(m_path, sampleRate, aacBitRate, AudioTrackWriter::Layout::whole);
    } catch (...) {
        QFile::remove(m_path);
        throw;
    }
}

AudioRecorder::Compressed::~Compressed() {
    // The writer goes first, so that nothing it does on its way out can follow the removal.
    m_writer.reset();
    QFile::remove(m_path);
}

void AudioRecorder::Compressed::add(std::span<const float> samples) {
    if (samples.empty()) return;
    // The buffer is a member so that its memory is reused from one piece to the next.
    m_within.resize(samples.size());
    std::transform(samples.begin(), samples.end(), m_within.begin(), limited);
    if (!m_writer->write(m_within)) throw RecorderError();
    // Counted only after a successful write; finish() takes zero to mean that nothing was encoded.
    m_added += qint64(samples.size());
}

qint64 AudioRecorder::Compressed::size() const {
    return QFileInfo(m_path).size();
}

// Ends the encoding, so it comes after the last add(). The size is checked before reading, so an
// oversized result is never loaded; exactly `limit` bytes still pass. The file itself stays until
// the object goes.
std::optional<QByteArray> AudioRecorder::Compressed::finish(qint64 limit) {
    if (m_added == 0) throw RecorderError();
    if (!m_writer->finish()) throw RecorderError();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw AudioFileError(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));
    if (file.size() > limit) return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AudioFileError(QStringLiteral("Could not read %1: %2").arg(m_path, file.errorString()));
    return bytes;
}

void AudioRecorder::convertToM4A(const QString& source, const QString& destination,
                                 const AudioCodec::Ceiling& ceiling) {
    // Ten seconds at a time, as the meeting processing reads its tracks.
    constexpr qint64 window = 10 * sampleRate;
    std::unique_ptr<AudioTrackWriter> writer;
    Samples within;
    // Kept outside the callback, so that a refused write is still known once decoding has
    // returned.
    bool written = true;
    const bool decoded = AudioCodec::decodeInWindows(
        source, sampleRate, window,
        [&](std::span<const float> samples) {
            // Made at the first samples: a file that cannot be read leaves no track behind.
            if (!writer)
                writer = AudioTrackWriter::create(destination, sampleRate, aacBitRate,
                                                  AudioTrackWriter::Layout::whole);
            within.resize(samples.size());
            std::transform(samples.begin(), samples.end(), within.begin(), limited);
            written = writer->write(within);
            return written;
        },
        ceiling);
    // Nothing decoded: m4a() refuses an empty take too.
    if (!writer) throw RecorderError();
    // The order matters: the track is finished only when both decoding and the last write
    // succeeded.
    if (!decoded || !written || !writer->finish()) throw RecorderError();
}

Samples AudioRecorder::load(const QString& path, const AudioCodec::Ceiling& ceiling) {
    std::optional<Samples> samples = AudioCodec::decode(path, sampleRate, ceiling);
    if (!samples) throw RecorderError();
    // Moved explicitly, because returning the optional's content by itself would copy the whole
    // recording.
    return std::move(*samples);
}

} // namespace talvoren
