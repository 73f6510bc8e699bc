/*
 * Adapts an AudioRecorder to the TakeRecorder interface: calls go straight down to the recorder it
 * owns, and the recorder's events come back up through the callbacks the owner sets on the base
 * class.
 */
#include "dictation/TakeRecorder.h"

namespace talvoren {

namespace {

class MicrophoneRecorder final : public TakeRecorder {
public:
    MicrophoneRecorder() {
        // The recorder's callbacks read ours at call time, so the owner may set them later.
        m_recorder.onLevel = [this](float level) {
            // An unset callback is skipped, since calling an empty std::function throws.
            if (onLevel) onLevel(level);
        };
        m_recorder.onBands = [this](std::array<float, 3> bands) {
            if (onBands) onBands(bands);
        };
        m_recorder.onChunk = [this](const Samples& chunk) {
            // Runs on the capture thread without a lock, so `onChunk` must not be reassigned while
            // recording.
            if (onChunk) onChunk(chunk);
        };
        m_recorder.onDeviceLost = [this] {
            if (onDeviceLost) onDeviceLost();
        };
        m_recorder.onEngineReset = [this] {
            if (onEngineReset) onEngineReset();
        };
    }

    QString deviceUID() const override { return m_recorder.deviceUID; }
    void setDeviceUID(const QString& uid) override { m_recorder.deviceUID = uid; }
    void start() override { m_recorder.start(); }
    Samples stop() override { return m_recorder.stop(); }
    qsizetype sampleCount() const override { return m_recorder.sampleCount(); }
    Samples samples(qsizetype lower, qsizetype upper) const override {
        return m_recorder.samples(lower, upper);
    }
    float peakSoFar() const override { return m_recorder.peakSoFar(); }
    AudioRecorder::VoiceSoFar voiceSoFar() const override { return m_recorder.voiceSoFar(); }

private:
    // Its callbacks capture `this`, so the object must stay at one address. As a member it is
    // destroyed before the base's callbacks that they read.
    AudioRecorder m_recorder;
};

} // namespace

std::unique_ptr<TakeRecorder> TakeRecorder::microphone() {
    return std::make_unique<MicrophoneRecorder>();
}

} // namespace talvoren
