#pragma once

#include <QByteArray>

#include <vector>

namespace talvoren {

// A recording: 32-bit float samples at 16 kHz, one channel, nominal range -1...1.
using Samples = std::vector<float>;

// Microphone capture and the functions that work on whole recordings.
class AudioRecorder {
public:
    static constexpr int sampleRate = 16000;

    // A 44-byte WAV header and the samples as 16-bit little-endian PCM, 16 kHz mono.
    static QByteArray wav(const Samples& samples);
};

} // namespace talvoren
