#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace talvoren {

// One playback stream to the default output, for short synthesised sounds: 32-bit float
// samples, one channel, at the rate it was made with.
//
// Contract: main thread. The stream opens with the first play() and stays open until close(),
// so sounds played close together start without delay. Nothing fails loudly: without a sound
// server, play() does nothing.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // Plays the samples at once, cutting off whatever this stream still sounds.
    virtual void play(const std::vector<float>& samples) = 0;
    // Ends the stream; the next play() opens a new one.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // A stream to the desktop sound server's default output.
    static std::unique_ptr<SoundOutput> open(int sampleRate, const QString& name);
};

} // namespace talvoren
