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

// Encoding and decoding of whole audio files. Blocking, thread-safe, no shared state.
namespace AudioCodec {

// Writes mono float samples at `sampleRate` as AAC-LC in an MPEG-4 audio container with the given
// bit rate, into `path` (created or truncated). Throws AudioFileError when the file cannot be
// opened or written; false when the encoder cannot be set up or refuses the samples.
bool writeAAC(std::span<const float> samples, int sampleRate, int bitRate, const QString& path);

// The most encoders writeAAC runs at once, each on a piece of a long take; 0, the default, is one
// per core up to six. Returns the value it replaces. Tests compare a take in pieces with it whole.
int setMostEncoders(int count);

// Decodes the first audio stream of any local file the system can read (`path` is a file path,
// never a URL) to one channel of float samples at `sampleRate`, to its last sample. Throws AudioFileError
// when the file cannot be opened or read or holds no audio; no value when no decoder or converter can be made
// or the conversion fails.
std::optional<std::vector<float>> decode(const QString& path, int sampleRate);

// Decodes as decode() does, but hands the samples to `onWindow` in pieces of `windowSamples`
// (the last one shorter) as they are decoded, so memory stays bounded by the window whatever
// the file's length. `onWindow` returns false to stop early. Throws as decode() does; false when
// no decoder or converter can be made, the conversion fails or `onWindow` stopped it.
bool decodeInWindows(const QString& path, int sampleRate, qint64 windowSamples,
                     const std::function<bool(std::span<const float>)>& onWindow);

// The playing time in seconds that the file's header gives, reading only as much of the file as
// the header takes. Throws AudioFileError when the file cannot be opened or read; no value when
// the header does not say.
std::optional<double> duration(const QString& path);

} // namespace AudioCodec

} // namespace talvoren
