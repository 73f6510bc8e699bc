#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <vector>

namespace talvoren {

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
class AudioRecorder {
public:
    static constexpr int sampleRate = 16000;

    struct Trimmed {
        Samples samples;
        double voicedSeconds = 0;
    };

    // The speech of a take with 0.3 s of margin on each side, and the seconds of voiced frames.
    static Trimmed trimSilence(const Samples& samples);
    // A take whose speech is quiet but present, raised and softly limited; any other unchanged.
    static Samples normalizeQuiet(const Samples& samples);
    // A 44-byte WAV header and the samples as 16-bit little-endian PCM, 16 kHz mono.
    static QByteArray wav(const Samples& samples);
    // AAC in an M4A container, 16 kHz mono, 32 kbit/s. Throws RecorderError for an empty take and
    // AudioFileError when the file cannot be written or read back.
    static QByteArray m4a(const Samples& samples);
    // Any audio file the system decodes, as 16 kHz mono samples. Throws AudioFileError when the
    // file cannot be opened or read, RecorderError when it cannot be converted.
    static Samples load(const QString& path);

private:
    static void writeAAC(const Samples& samples, const QString& path);
};

} // namespace talvoren
