#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace talvoren::testing {

// Runs a tool to completion and returns its standard output; fails the current test (and
// returns empty) when it cannot start, fails or takes longer than a minute.
QByteArray runTool(const QString& program, const QStringList& args);

// What ffprobe tells of an audio file: its first stream's codec and format, the file's container.
struct ProbedAudio {
    int streams = 0;
    QString codec, profile;
    int sampleRate = 0;
    int channels = 0;
    double bitRate = 0;
    double seconds = 0; // as the container gives it
    QString formatName, majorBrand;
};
ProbedAudio probeAudio(const QString& path);

// A few seconds of English speech from espeak-ng with a fixed voice, as 16-bit little-endian
// PCM at 16 kHz, one channel. Converted without dither, so every run gets the same bytes.
const QByteArray& speechPcm();
// `text` spoken by espeak-ng with the given voice (for example "en-us" or "en+f3"), pitch (0-99)
// and words per minute, as 16 kHz mono floats. Deterministic for one input.
std::vector<float> spoken(const QString& text, const QString& voice, int pitch, int speed = 160);
// The same speech as floats, each PCM value / 32768.
std::vector<float> pcmToFloats(const QByteArray& pcm);
QByteArray floatsToPcm(const std::vector<float>& samples);
// A sine tone at 16 kHz.
std::vector<float> tone(double seconds, double frequency, float amplitude);
// The 44-byte header of a 16-bit PCM WAV whose data chunk says it holds `dataBytes`.
QByteArray wavHeader(int rate, int channels, quint32 dataBytes);

} // namespace talvoren::testing
