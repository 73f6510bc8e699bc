#include "speech/AudioRecorder.h"

#include "platform/AudioCapture.h"
#include "speech/AudioDevices.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace talvoren {

AudioRecorder::AudioRecorder(QObject* parent) : QObject(parent) {}

AudioRecorder::~AudioRecorder() {
    // Stops the capture thread before the members its handlers use go away.
    teardown();
}

void AudioRecorder::start() {
    {
        std::lock_guard guard(m_lock);
        m_samples.clear();
        m_endedRun = false;
        m_peak = 0;
        m_voice = VoiceSense::Tracker();
    }
    makeSession();
    // Marked before capture starts: the first chunks can reach the capture thread before start()
    // returns, and a take whose words all came then was kept empty.
    m_isRecording = true;
    if (m_session->isRunning() || m_session->start()) return;
    try {
        // One more try on a pipeline built afresh, for a device that came back in a new shape.
        teardown();
        makeSession();
        if (!m_session->start()) throw RecorderError();
    } catch (...) {
        m_isRecording = false;
        teardown();
        throw;
    }
}

Samples AudioRecorder::stop() {
    // A run that ended by itself (device lost, engine reset) still hands its samples over once.
    if (!m_isRecording && !m_endedRun) return {};
    m_endedRun = false;
    // Cleared first, so a chunk arriving from here on is not kept.
    m_isRecording = false;
    if (m_session) {
        m_session->stop();
        m_session->drain();
    }
    // The buffer itself goes to the caller: no copy of a long take at the release, and the idle
    // app keeps nothing of it.
    std::lock_guard guard(m_lock);
    return std::exchange(m_samples, {});
}

AudioRecorder::VoiceSoFar AudioRecorder::voiceSoFar() const {
    std::lock_guard guard(m_lock);
    return {m_voice.voicedSeconds, m_voice.sinceVoice};
}

float AudioRecorder::peakSoFar() const {
    std::lock_guard guard(m_lock);
    return m_peak;
}

qsizetype AudioRecorder::sampleCount() const {
    std::lock_guard guard(m_lock);
    return qsizetype(m_samples.size());
}

Samples AudioRecorder::samples(qsizetype lower, qsizetype upper) const {
    std::lock_guard guard(m_lock);
    const qsizetype count = qsizetype(m_samples.size());
    const qsizetype from = std::clamp<qsizetype>(lower, 0, count);
    const qsizetype to = std::clamp<qsizetype>(upper, from, count);
    return Samples(m_samples.begin() + from, m_samples.begin() + to);
}

void AudioRecorder::makeSession() {
    // A stopped pipeline on the same device is simply started again.
    if (m_session && m_sessionUID == deviceUID) return;
    teardown();
    const quint64 generation = m_generation;
    AudioCapture::Handlers handlers;
    handlers.chunk = [this](std::vector<float> chunk) { process(std::move(chunk)); };
    handlers.deviceGone = [this, generation] {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation) deviceDisconnected();
            },
            Qt::QueuedConnection);
    };
    handlers.failed = [this, generation] {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == m_generation) runtimeError();
            },
            Qt::QueuedConnection);
    };
    m_session = AudioCapture::open(deviceUID, std::move(handlers));
    if (!m_session) throw RecorderError();
    m_sessionUID = deviceUID;
}

void AudioRecorder::teardown() {
    ++m_generation;
    m_session.reset();
    m_sessionUID.clear();
}

void AudioRecorder::process(std::vector<float> chunk) {
    if (!m_isRecording || chunk.empty()) return;
    const float rms = AudioLevels::rms(chunk);
    float peak = 0;
    for (const float s : chunk)
        peak = std::max(peak, std::fabs(s));
    float voiceLevel = 0;
    {
        std::lock_guard guard(m_lock);
        if (retainSamples) m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
        m_peak = std::max(m_peak, peak);
        m_voice.feed(chunk);
        voiceLevel = m_voice.voiceLevel;
    }
    // After the chunk is kept and tracked, so the accessors already include it, and unlocked.
    if (onChunk) onChunk(chunk);
    const float level = AudioLevels::level(rms, voiceLevel);
    if (onBands) {
        const std::array<float, 3> bands = m_bands.split(chunk);
        QMetaObject::invokeMethod(
            this,
            [this, bands] {
                if (onBands) onBands(bands);
            },
            Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        this,
        [this, level] {
            if (onLevel) onLevel(level);
        },
        Qt::QueuedConnection);
}

void AudioRecorder::deviceDisconnected() {
    teardown();
    if (!m_isRecording) return;
    m_isRecording = false;
    m_endedRun = true;
    if (onDeviceLost) onDeviceLost();
}

void AudioRecorder::runtimeError() {
    teardown();
    if (!m_isRecording) return;
    m_isRecording = false;
    m_endedRun = true;
    if (AudioDevices::deviceID(deviceUID)) {
        if (onEngineReset) onEngineReset();
    } else if (!deviceUID.isEmpty()) {
        if (onDeviceLost) onDeviceLost();
    } else {
        // The automatic choice has no particular device to have lost.
        if (onEngineReset) onEngineReset();
    }
}

} // namespace talvoren
