#pragma once

#include "platform/AudioCodec.h"
#include "speech/AudioLevels.h"
#include "speech/VoiceSense.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace talvoren {

class AudioCapture;
class AudioTrackWriter;

// A recording: 32-bit float samples at 16 kHz, one channel, nominal range -1...1.
using Samples = std::vector<float>;

// The one error the recorder raises itself, also when the cause is a file.
class RecorderError : public std::exception {
public:
    enum class Case { noInput };

    explicit RecorderError(Case c = Case::noInput) : m_case(c) {}
    Case errorCase() const { return m_case; }
    QString message() const;
    const char* what() const noexcept override;
    bool operator==(const RecorderError& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// Microphone capture and the functions that work on whole recordings.
//
// One recorder per feature that records. The owner sets the callbacks and `deviceUID` before
// `start()` and calls `start()`, `stop()` and the accessors from its own thread (the main thread).
// `onChunk` runs on the capture thread; `onLevel`, `onBands`, `onDeviceLost` and `onEngineReset`
// run on the recorder's thread and never after the recorder is gone.
class AudioRecorder final : public QObject {
public:
    static constexpr int sampleRate = 16000;
    // The longest a take lasts: dictation ends it there.
    static constexpr double longestTake = 1200;
    // The longest recording read as a meeting or a lecture: half a day, far past any call.
    static constexpr double longestMeeting = 12 * 3600;
    // What a file read as one take, or as a meeting's track, may play at most.
    static AudioCodec::Ceiling takeCeiling() { return {longestTake, QStringLiteral("a take")}; }
    static AudioCodec::Ceiling meetingCeiling() { return {longestMeeting, QStringLiteral("a meeting")}; }

    struct VoiceSoFar {
        double voiced = 0; // seconds of voiced audio in the take
        double since = 0;  // seconds since the last voiced audio; infinity before the first
    };
    struct Trimmed {
        Samples samples;
        double voicedSeconds = 0;
    };
    // Where trimSilence cuts, without the copy: the samples [from, to); empty when none is voiced.
    struct TrimRange {
        qsizetype from = 0;
        qsizetype to = 0;
        double voicedSeconds = 0;
    };

    explicit AudioRecorder(QObject* parent = nullptr);
    ~AudioRecorder() override;

    std::function<void(float)> onLevel;
    std::function<void(const Samples&)> onChunk;
    std::function<void(std::array<float, 3>)> onBands;
    // Empty means the system's default input; a changed value takes effect at the next start().
    QString deviceUID;
    std::function<void()> onDeviceLost;
    std::function<void()> onEngineReset;
    // Off for owners that stream the chunks away themselves; stop() then returns nothing.
    std::atomic<bool> retainSamples{true};

    bool isRecording() const { return m_isRecording.load(); }

    // Begins a take, or restarts a running one from empty without interrupting capture.
    // Throws RecorderError when there is no input to record from.
    void start();
    // Ends the take and hands over its samples, keeping none; empty when no take runs. After the
    // recorder stopped itself (before onDeviceLost or onEngineReset), the next call still hands
    // over, once, the samples of the run that ended.
    Samples stop();
    VoiceSoFar voiceSoFar() const;
    float peakSoFar() const;
    qsizetype sampleCount() const;
    // The kept samples in [lower, upper), both clamped to what is kept.
    Samples samples(qsizetype lower, qsizetype upper) const;

    // The speech of a take with 0.3 s of margin on each side, and the seconds of voiced frames.
    static Trimmed trimSilence(const Samples& samples);
    static TrimRange trimRange(const Samples& samples);
    // A take whose speech is quiet but present, raised and softly limited; any other unchanged.
    static Samples normalizeQuiet(const Samples& samples);
    // The same raised take, or none when it stays unchanged: a caller that keeps the original
    // needs no copy of a long take.
    static std::optional<Samples> raisedIfQuiet(const Samples& samples);
    // A 44-byte WAV header and the samples as 16-bit little-endian PCM, 16 kHz mono.
    static QByteArray wav(const Samples& samples);
    // AAC in an M4A container, 16 kHz mono, 32 kbit/s. Throws RecorderError for an empty take and
    // AudioFileError when the file cannot be written or read back.
    static QByteArray m4a(const Samples& samples);
    // Any audio file the system decodes, as 16 kHz mono samples. Throws AudioFileError when the
    // file cannot be opened or read or passes the ceiling, RecorderError when it cannot be converted.
    static Samples load(const QString& path, const AudioCodec::Ceiling& ceiling = {});
    // What m4a(load(source)) gives, written to `destination` (0600) a window at a time, so that
    // hours of audio never lie in memory whole. Throws as load() and m4a() do.
    static void convertToM4A(const QString& source, const QString& destination,
                             const AudioCodec::Ceiling& ceiling = {});

    // What m4a() makes, left in its temporary file (0600) while the object lives, so that it can
    // be sent from the disk instead of from memory. Throws as m4a() does.
    class M4AFile {
    public:
        explicit M4AFile(const Samples& samples);
        ~M4AFile();
        M4AFile(const M4AFile&) = delete;
        M4AFile& operator=(const M4AFile&) = delete;

        const QString& path() const { return m_path; }

    private:
        QString m_path;
    };

    // What m4a() makes, built a piece at a time so that hours of audio never lie in memory whole.
    // Blocking; one thread at a time. The temporary file it encodes into is 0600 and removed
    // with the object.
    class Compressed {
    public:
        // Throws AudioFileError when the temporary file cannot be made.
        Compressed();
        ~Compressed();
        Compressed(const Compressed&) = delete;
        Compressed& operator=(const Compressed&) = delete;

        // Throws RecorderError when the encoder refuses the samples.
        void add(std::span<const float> samples);
        // The bytes encoded so far, give or take what the encoder still holds.
        qint64 size() const;
        // The whole file, or none when it is over `limit` bytes. Throws as m4a() does for
        // nothing added or a file that cannot be finished or read back.
        std::optional<QByteArray> finish(qint64 limit);

    private:
        QString m_path;
        std::unique_ptr<AudioTrackWriter> m_writer;
        Samples m_within;
        qint64 m_added = 0;
    };

private:
    static void writeAAC(const Samples& samples, const QString& path);
    void makeSession();
    void teardown();
    void process(std::vector<float> chunk);
    void deviceDisconnected();
    void runtimeError();

    std::unique_ptr<AudioCapture> m_session;
    QString m_sessionUID;
    // Events of a pipeline that has since been replaced are ignored.
    quint64 m_generation = 0;
    std::atomic<bool> m_isRecording{false};
    // The run ended by itself and its samples wait for stop(); main thread only.
    bool m_endedRun = false;
    AudioLevels::BandSplitter m_bands; // capture thread only

    mutable std::mutex m_lock; // guards the three below
    Samples m_samples;
    float m_peak = 0;
    VoiceSense::Tracker m_voice;
};

} // namespace talvoren
