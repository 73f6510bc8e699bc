/*
 * Runs the two sides of a meeting recording, each feeding its own ChunkWriter through a chunk
 * callback. start() builds the writers on a shared time origin, starts the microphone, then tries
 * the computer's sound, which may be missing. While recording, device loss and engine resets come
 * back through callbacks that restart the microphone in place, so its writer and time line carry
 * on. stop() quiets the sources first, then closes the writers and reads their peaks. An instance
 * goes through this once.
 */
#include "meetings/MeetingRecorder.h"

#include "platform/AppIdentity.h"
#include "platform/SystemAudioCapture.h"
#include "speech/AudioDevices.h"
#include "speech/AudioRecorder.h"

#include <QPointer>

namespace talvoren {

const QSet<QString>& MeetingRecorder::excludedAudioApps() {
    static const QSet<QString> apps{"com.apple.Music",
                                    "com.spotify.client",
                                    "com.apple.podcasts",
                                    "com.apple.TV",
                                    "org.videolan.vlc",
                                    "com.colliderli.iina",
                                    "com.apple.QuickTimePlayerX",
                                    "com.tidal.desktop",
                                    "com.deezer.deezer-desktop",
                                    "com.amazon.music",
                                    "com.apple.Photos"};
    return apps;
}

const QHash<QString, QString>& MeetingRecorder::meetingApps() {
    // Several identifiers may share one display name, as both Teams entries do. The table is built
    // on first use and returned by reference, so iterators from separate calls can be compared.
    static const QHash<QString, QString> apps{
        {"us.zoom.xos", "Zoom"},
        {"com.microsoft.teams2", "Microsoft Teams"},
        {"com.microsoft.teams", "Microsoft Teams"},
        {"com.tinyspeck.slackmacgap", "Slack"},
        {"com.apple.FaceTime", "FaceTime"},
        {"com.cisco.webexmeetingsapp", "Webex"},
        {"Cisco-Systems.Spark", "Webex"},
        {"com.hnc.Discord", "Discord"},
        {"com.skype.skype", "Skype"},
        {"net.whatsapp.WhatsApp", "WhatsApp"},
        {"com.loom.desktop", "Loom"},
        {"com.around.Around", "Around"},
        {"com.tuple.app", "Tuple"},
        {"com.gather.Gather", "Gather"},
    };
    return apps;
}

std::vector<float> MeetingRecorder::mixDown(const std::vector<std::vector<float>>& buffers, int channels) {
    if (buffers.empty()) return {};
    const size_t n = buffers.front().size();
    if (buffers.size() == 1) {
        // Mono needs no averaging, and a channel count of zero or less also ends here, which keeps
        // the loop below from standing still.
        if (channels < 2) return buffers.front();
        std::vector<float> out;
        // Only whole frames are read: with two channels, {0.2, 0.4, 0.6, 0.8, 1.0} gives {0.3,
        // 0.7} and the last sample is dropped.
        for (size_t frame = 0; frame + size_t(channels) <= n; frame += size_t(channels)) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += buffers.front()[frame + size_t(c)];
            out.push_back(sum / float(channels));
        }
        return out;
    }
    // For planar input the first buffer sets the length and channels is ignored. A shorter buffer
    // counts as silence past its end, and a longer one is cut: {0.4, 0.4} with {0.2} gives {0.3,
    // 0.2}.
    std::vector<float> out(n, 0.0f);
    for (const auto& buffer : buffers)
        for (size_t i = 0; i < n && i < buffer.size(); ++i)
            out[i] += buffer[i];
    for (float& v : out)
        v /= float(buffers.size());
    return out;
}

MeetingRecorder::MeetingRecorder(QObject* parent)
    : QObject(parent), openSystemAudio(pulseSystemAudio()), m_mic(std::make_unique<AudioRecorder>()) {
    // Holds the creation time until start() replaces it.
    m_startedAt = QDateTime::currentDateTimeUtc();
}

MeetingRecorder::~MeetingRecorder() {
    // Capture threads must be quiet before the writers they feed go away.
    m_mic->onChunk = nullptr;
    m_mic->stop();
    m_system.reset();
}

QStringList MeetingRecorder::sources() const {
    std::lock_guard lock(m_sourcesMutex);
    return m_sources;
}

bool MeetingRecorder::start(const QString& folder, const QString& micDeviceUID) {
    // The flag is never cleared, not by stop() nor by an exception further down, so another
    // meeting needs a new recorder.
    if (m_started) return false;
    m_started = true;
    m_micWriter =
        std::make_unique<ChunkWriter>(folder + QStringLiteral("/you.m4a"), QStringLiteral("mic"), clocks);
    m_systemWriter =
        std::make_unique<ChunkWriter>(folder + QStringLiteral("/them.m4a"), QStringLiteral("system"), clocks);

    m_mic->retainSamples = false;
    m_mic->deviceUID = micDeviceUID;
    // The callback holds a plain pointer, so the writer must outlive the capture; stop() therefore
    // stops the microphone before it resets the writer.
    ChunkWriter* micWriter = m_micWriter.get();
    m_mic->onChunk = [micWriter](const std::vector<float>& chunk) { micWriter->write(chunk); };
    // Becomes null once the recorder is destroyed, which turns a late device callback into a
    // no-op.
    QPointer<MeetingRecorder> self(this);
    m_mic->onDeviceLost = [self] {
        if (self) self->switchMicrophone();
    };
    m_mic->onEngineReset = [self] {
        if (self) self->restartMicrophone();
    };
    // Both tracks share one time line from here, however late either side delivers.
    const auto origin = clocks.steady();
    m_micWriter->setTimeOrigin(origin);
    m_systemWriter->setTimeOrigin(origin);
    // An exception here leaves start() with m_isRecording still false, so a later stop() returns
    // (false, false).
    m_mic->start();
    m_capturesMic = true;

    if (openSystemAudio) {
        ChunkWriter* systemWriter = m_systemWriter.get();
        QStringList sources;
        m_system = openSystemAudio(
            [systemWriter](std::vector<float> chunk) { systemWriter->write(std::move(chunk)); },
            [this] { m_capturesSystemAudio = false; }, sources);
        {
            std::lock_guard lock(m_sourcesMutex);
            m_sources = sources;
        }
        // A capture that won't start is dropped, and the meeting goes on with the microphone
        // alone.
        if (m_system && !m_system->start()) m_system.reset();
    }
    m_capturesSystemAudio = m_system != nullptr;
    m_startedAt = QDateTime::currentDateTimeUtc();
    // Set last: until then the microphone recovery methods return at once.
    m_isRecording = true;
    return true;
}

MeetingRecorder::Stopped MeetingRecorder::stop() {
    if (!m_isRecording || m_stopping) return {};
    m_stopping = true;
    // Cleared before the microphone stops, so a device callback arriving during shutdown can't
    // start it again.
    m_isRecording = false;
    m_mic->stop();
    m_mic->onChunk = nullptr;
    if (m_system) {
        m_system->stop();
        m_system.reset();
    }
    Stopped result;
    if (m_micWriter) m_micWriter->close();
    if (m_systemWriter) m_systemWriter->close();
    // Peaks are read after closing and before the writers are released. The limit is strict: a
    // peak of 0.02 counts as audio, exactly 0.01 doesn't.
    result.micHasAudio = m_micWriter && m_micWriter->peak() > 0.01f;
    result.systemHasAudio = m_systemWriter && m_systemWriter->peak() > 0.01f;
    m_micWriter.reset();
    m_systemWriter.reset();
    return result;
}

MeetingRecorder::Live MeetingRecorder::drainLive() {
    Live live;
    // Before start() and after stop() there are no writers, and both lists come back empty.
    if (m_micWriter) live.mic = m_micWriter->drain();
    if (m_systemWriter) live.call = m_systemWriter->drain();
    return live;
}

// Turns a failed start into false so the callers can try another device; start() calls the
// microphone directly because there the error must reach its caller.
bool MeetingRecorder::startMic() {
    try {
        m_mic->start();
        m_capturesMic = true;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void MeetingRecorder::micFailedTwice() {
    // Only the microphone is given up. m_isRecording stays true, so stop() still finishes both
    // tracks.
    m_capturesMic = false;
    if (!onMicFailed) return;
    // Said as it is: with no call side either, nothing of the meeting is recorded any more.
    onMicFailed(capturesSystemAudio()
                    ? QStringLiteral("Lost the microphone. The call side is still being recorded.")
                    : QStringLiteral("Lost the microphone. Nothing is being recorded."));
}

void MeetingRecorder::switchMicrophone() {
    if (!m_isRecording) return;
    const QString previous = m_mic->deviceUID;
    m_mic->deviceUID = AudioDevices::preferredUID(QString(), true);
    if (startMic()) {
        // Landing on the same device again is no change worth announcing.
        if (m_mic->deviceUID == previous || !onMicChanged) return;
        // Used when the new device's UID isn't among the listed inputs.
        QString name = QStringLiteral("the built-in mic");
        for (const AudioDevice& device : AudioDevices::inputs())
            if (device.uid == m_mic->deviceUID) name = device.name;
        onMicChanged(name);
        return;
    }
    // Second and last attempt, with no device named.
    m_mic->deviceUID.clear();
    if (!startMic()) micFailedTwice();
}

void MeetingRecorder::restartMicrophone() {
    if (!m_isRecording) return;
    // After a reset the current device is tried first, and its UID is given up only if that fails.
    if (startMic()) return;
    m_mic->deviceUID.clear();
    if (!startMic()) micFailedTwice();
}

MeetingRecorder::SystemAudioOpener pulseSystemAudio() {
    return [](std::function<void(std::vector<float>)> chunk, std::function<void()> stopped,
              QStringList& sources) -> std::unique_ptr<SystemAudioCapture> {
        std::optional<uint32_t> callStream;
        for (const SystemAudioCapture::PlaybackStream& stream : SystemAudioCapture::playbackStreams()) {
            const QString bundle =
                AppIdentity::bundleIdentifier(stream.applicationId, stream.binary, stream.applicationName);
            const auto app = MeetingRecorder::meetingApps().constFind(bundle);
            if (app == MeetingRecorder::meetingApps().constEnd()) continue;
            sources << app.value();
            // Every matching stream adds its name, but only the first is captured: Zoom on stream
            // 7, then Slack on 9, gives both names and stream 7.
            if (!callStream) callStream = stream.index;
        }
        SystemAudioCapture::Handlers handlers{std::move(chunk), std::move(stopped)};
        // The handlers are passed without being moved, because the fallback below needs them again
        // if this stream can't be opened.
        if (callStream)
            if (auto capture = SystemAudioCapture::open(callStream, handlers)) return capture;
        return SystemAudioCapture::open(std::nullopt, handlers);
    };
}

} // namespace talvoren
