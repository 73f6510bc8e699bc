#pragma once

#include "meetings/ChunkWriter.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace talvoren {

class AudioRecorder;
class SystemAudioCapture;

// Records one meeting as two tracks in its folder: the microphone into "you.m4a" and the
// computer's sound into "them.m4a". Keeps the microphone side going when the device goes away or
// the capture engine resets. Main thread; the writers' measures may be read from any thread.
class MeetingRecorder final : public QObject {
    Q_OBJECT
public:
    struct Stopped {
        bool micHasAudio = false;
        bool systemHasAudio = false;
    };
    struct Live {
        std::vector<float> mic;
        std::vector<float> call;
    };
    // Where the computer's sound comes from; the app's is the sound server, tests give their own.
    using SystemAudioOpener = std::function<std::unique_ptr<SystemAudioCapture>(
        std::function<void(std::vector<float>)> chunk, std::function<void()> stopped, QStringList& sources)>;

    explicit MeetingRecorder(QObject* parent = nullptr);
    ~MeetingRecorder() override;

    // Opens both tracks and starts both sides. Throws the track's AudioFileError or the
    // microphone's RecorderError; the computer's sound failing only leaves it out. False when a
    // recording was already started (a recorder serves one meeting).
    bool start(const QString& folder, const QString& micDeviceUID);
    // Finishes both tracks; (false, false) when not recording or already stopping.
    Stopped stop();
    Live drainLive();

    bool isRecording() const { return m_isRecording.load(); }
    QDateTime startedAt() const { return m_startedAt; }
    bool capturesSystemAudio() const { return m_capturesSystemAudio.load(); }
    // Whether the microphone records: false once it was lost and could not be started again.
    bool capturesMic() const { return m_capturesMic; }
    QStringList sources() const;
    const ChunkWriter* micWriter() const { return m_micWriter.get(); }
    const ChunkWriter* systemWriter() const { return m_systemWriter.get(); }

    // The display name of the microphone the recording switched to.
    std::function<void(const QString&)> onMicChanged;
    // The microphone could not be started again after it was lost or reset; the sentence to show.
    std::function<void(const QString&)> onMicFailed;
    SystemAudioOpener openSystemAudio;
    ChunkWriter::Clocks clocks;

    // Media players whose sound is kept out of the call track where the platform allows it.
    static const QSet<QString>& excludedAudioApps();
    // Call applications by bundle identifier, with their display names.
    static const QHash<QString, QString>& meetingApps();
    // Samples of one captured buffer: interleaved channels averaged per frame, or several planar
    // buffers averaged per index.
    static std::vector<float> mixDown(const std::vector<std::vector<float>>& buffers, int channels);

private:
    void switchMicrophone();
    void restartMicrophone();
    bool startMic();
    void micFailedTwice();

    std::unique_ptr<AudioRecorder> m_mic;
    std::unique_ptr<ChunkWriter> m_micWriter;
    std::unique_ptr<ChunkWriter> m_systemWriter;
    std::unique_ptr<SystemAudioCapture> m_system;
    std::atomic<bool> m_isRecording{false};
    std::atomic<bool> m_capturesSystemAudio{false};
    std::atomic<bool> m_capturesMic{false};
    bool m_started = false;
    bool m_stopping = false;
    QDateTime m_startedAt;
    mutable std::mutex m_sourcesMutex;
    QStringList m_sources;
};

// The app's way to the computer's sound: the call application's own playback stream when one is
// playing, else the default output's monitor.
MeetingRecorder::SystemAudioOpener pulseSystemAudio();

} // namespace talvoren
