#pragma once

#include "speech/AudioRecorder.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace talvoren {

// The microphone capture of dictation takes, as the dictation controller uses it.
//
// Contract: as AudioRecorder's. Callbacks are set once by the owner; `onChunk` runs on the
// capture thread, the others on the main thread.
class TakeRecorder {
public:
    virtual ~TakeRecorder() = default;

    std::function<void(float)> onLevel;
    std::function<void(std::array<float, 3>)> onBands;
    std::function<void(const Samples&)> onChunk;
    std::function<void()> onDeviceLost;
    std::function<void()> onEngineReset;

    // Empty means the system's default input; used by the next start().
    virtual QString deviceUID() const = 0;
    virtual void setDeviceUID(const QString& uid) = 0;
    // Throws what AudioRecorder::start throws.
    virtual void start() = 0;
    virtual Samples stop() = 0;
    virtual qsizetype sampleCount() const = 0;
    virtual Samples samples(qsizetype lower, qsizetype upper) const = 0;
    virtual float peakSoFar() const = 0;
    virtual AudioRecorder::VoiceSoFar voiceSoFar() const = 0;

    // The microphone through an AudioRecorder of its own.
    static std::unique_ptr<TakeRecorder> microphone();
};

} // namespace talvoren
