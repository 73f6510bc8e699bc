#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace talvoren {

// An audio file that could not be opened, read, created or written; the message names the file
// operation and the system's reason.
class AudioFileError : public std::exception {
public:
    explicit AudioFileError(const QString& message) : m_message(message), m_what(message.toUtf8()) {}
    QString message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// An audio file that plays longer than its reader takes (AudioCodec::Ceiling).
class AudioFileTooLong : public AudioFileError {
public:
    using AudioFileError::AudioFileError;
};

// Encoding and decoding of whole audio files. Blocking, thread-safe, no shared state.
namespace AudioCodec {

// Writes mono float samples at `sampleRate` as AAC-LC in an MPEG-4 audio container with the given
// bit rate, into `path` (created or truncated). Throws AudioFileError when the file cannot be
// opened or written; false when the encoder cannot be set up or refuses the samples.
bool writeAAC(std::span<const float> samples, int sampleRate, int bitRate, const QString& path);

// The most encoders writeAAC runs at once, each on a piece of a long take; 0, the default, is one
// per core up to six. Returns the value it replaces. Tests compare a take in pieces with it whole.
int setMostEncoders(int count);

// The longest a file named for one kind of recording may play: a dictation take, a meeting.
// A file that says in its header that it lasts longer is refused before any of it is decoded,
// one whose header does not say is refused once its audio passes the ceiling.
struct Ceiling {
    double seconds = 0; // none when 0
    QString kind;       // what lasts at most that long, for the refusal: "a take"
};

// However long a file may play, this many bytes read in a row without a piece of its audio
// among them make it no recording: a header over gigabytes of padding would otherwise be read
// to its end. Far more than any container's header or a video's frames between its sound.
inline constexpr qint64 mostBytesWithoutAudio = 64 * 1024 * 1024;

// Decodes the first audio stream of any local file the system can read (`path` is a file path,
// never a URL) to one channel of float samples at `sampleRate`, to its last sample. Throws AudioFileError
// when the file cannot be opened or read, holds no audio or passes the ceiling; no value when no
// decoder or converter can be made or the conversion fails.
std::optional<std::vector<float>> decode(const QString& path, int sampleRate, const Ceiling& ceiling = {});

// Decodes as decode() does, but hands the samples to `onWindow` in pieces of `windowSamples`
// (the last one shorter) as they are decoded, so memory stays bounded by the window whatever
// the file's length. `onWindow` returns false to stop early. Throws as decode() does; false when
// no decoder or converter can be made, the conversion fails or `onWindow` stopped it.
bool decodeInWindows(const QString& path, int sampleRate, qint64 windowSamples,
                     const std::function<bool(std::span<const float>)>& onWindow,
                     const Ceiling& ceiling = {});

// The playing time in seconds that the file's header gives, reading only as much of the file as
// the header takes. Throws AudioFileError when the file cannot be opened or read; no value when
// the header does not say.
std::optional<double> duration(const QString& path);

} // namespace AudioCodec

} // namespace talvoren
