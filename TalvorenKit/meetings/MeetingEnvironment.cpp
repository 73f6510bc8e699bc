// The meeting controller's ties to the app: the shared store, settings and calendar, the sound
// server's recorder, the providers and the processing.
#include "meetings/MeetingController.h"

#include "cleanup/Assistant.h"
#include "meetings/MeetingProcessor.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/ScreenReader.h"
#include "platform/SystemPermissions.h"
#include "platform/UserNotifications.h"
#include "platform/Workspace.h"
#include "settings/AppSettings.h"
#include "speech/AudioDevices.h"
#include "speech/LocalSpeech.h"
#include "speech/Transcriber.h"

namespace talvoren {

namespace {

// Fills the level and the time something was last heard; capturing keeps its default, which mic()
// then overwrites.
MeetingController::Side side(const ChunkWriter& writer) {
    return {writer.level(), writer.lastHeard()};
}

// The two-track recorder on the sound server.
class SoundServerRecorder final : public MeetingController::Recorder {
public:
    // The callbacks are forwarded through this object's own members, which are tested when the
    // event comes. They may therefore be set after construction, or not at all. They hold this, so
    // the object must stay at one address, as it does behind the unique_ptr from
    // soundServerRecorder().
    SoundServerRecorder() {
        m_recorder.openSystemAudio = pulseSystemAudio();
        m_recorder.onMicChanged = [this](const QString& name) {
            if (onMicChanged) onMicChanged(name);
        };
        m_recorder.onMicFailed = [this](const QString& sentence) {
            if (onMicFailed) onMicFailed(sentence);
        };
    }
    void start(const QString& folder, const QString& micUID) override { m_recorder.start(folder, micUID); }
    MeetingRecorder::Stopped stop() override { return m_recorder.stop(); }
    MeetingRecorder::Live drainLive() override { return m_recorder.drainLive(); }
    QDateTime startedAt() const override { return m_recorder.startedAt(); }
    bool capturesSystemAudio() const override { return m_recorder.capturesSystemAudio(); }
    QStringList sources() const override { return m_recorder.sources(); }
    // Empty while the recorder has no writer for the microphone. A writer alone does not mean
    // sound is coming in, so capturing is asked for separately.
    std::optional<MeetingController::Side> mic() const override {
        if (!m_recorder.micWriter()) return std::nullopt;
        MeetingController::Side mic = side(*m_recorder.micWriter());
        mic.capturing = m_recorder.capturesMic();
        return mic;
    }
    // Empty when there is no writer for the system's sound, so a caller can tell a missing track
    // from a silent one.
    std::optional<MeetingController::Side> call() const override {
        if (!m_recorder.systemWriter()) return std::nullopt;
        return side(*m_recorder.systemWriter());
    }

private:
    MeetingRecorder m_recorder;
};

} // namespace

std::unique_ptr<MeetingController::Recorder> soundServerRecorder() {
    return std::make_unique<SoundServerRecorder>();
}

// Names the application a recording belongs to. Unlike MeetingDetector::callApp(), it accepts a
// chat program in the background and does not look at browser tabs. When no known call application
// runs, the name of whatever is in front is used, and with nothing in front the name is empty.
QString callAppName(Workspace& workspace) {
    for (const RunningApplication& app : workspace.runningApplications()) {
        const auto found = MeetingRecorder::meetingApps().constFind(app.bundleIdentifier);
        if (found != MeetingRecorder::meetingApps().constEnd()) return found.value();
    }
    const auto front = workspace.frontmostApplication();
    return front ? front->localizedName : QString();
}

// Builds the functions that tie the controller to the shared objects. Settings are read at the
// time of each call, so a change made between two meetings, or during one, is seen the next time
// the controller asks.
MeetingController::Environment MeetingController::appEnvironment() {
    Environment env;
    env.store = &MeetingStore::shared();
    env.microphoneAuthorized = [] {
        return SystemPermissions::system().microphoneStatus() == AuthorizationStatus::authorized;
    };
    env.makeRecorder = [] { return soundServerRecorder(); };
    env.microphone = [] {
        const AppSettings& settings = AppSettings::shared();
        return AudioDevices::preferredUID(settings.inputDeviceUID(), settings.preferBuiltInMic());
    };
    env.appName = [] { return callAppName(Workspaces::system()); };
    env.happeningNow = [] { return MeetingCalendar::shared().happeningNow(); };
    env.autoStop = [] { return AppSettings::shared().autoStopMeetings(); };
    env.liveNotes = [] { return AppSettings::shared().liveMeetingNotes(); };
    env.settings = [] { return MeetingSettings::from(AppSettings::shared()); };
    // Runs the processing to its end before returning, so the local context outlives its use. That
    // includes blocking model calls, which makes this unfit for the main thread.
    env.process = [](const QString& id, bool mic, bool system, const MeetingSettings& settings) {
        MeetingProcessor::Context context{MeetingStore::shared(), VoiceStore::shared(),
                                          &UserNotifications::system(), settings};
        // Set apart from the braces above, which fill only the store, the voices, the
        // notifications and the settings. With it the outcome is also spoken, not just shown.
        context.screenReader = &ScreenReader::system();
        MeetingProcessor::process(id, mic, system, context);
    };
    // Both conditions must hold for the cloud: a cloud provider with canUseCloud false is still
    // transcribed on the device. MeetingProcessor's segments() makes the same test, and the two
    // must stay alike.
    env.transcribe = [](const std::vector<float>& samples, const MeetingSettings& settings) {
        // The live lines come from the engine the transcript after the meeting uses: without a
        // cloud engine, the on-device one.
        if (!(transcribesInCloud(settings.provider) && settings.canUseCloud))
            return LocalSpeech::transcribe(samples, settings.language, settings.dictionary);
        return Transcriber::transcribe(samples, settings.endpoint, settings.dictionary);
    };
    env.announce = [](const QString& text) { ScreenReader::system().announce(text); };
    env.ask = [](const QString& instructions, const QString& prompt, const MeetingSettings& settings) {
        return Assistant::complete(instructions, prompt, 0.2, settings.chooser());
    };
    return env;
}

MeetingController& MeetingController::shared() {
    // Made on first use and never deleted, so the pointer captured by the store's callback stays
    // valid until the program ends.
    static MeetingController* controller = [] {
        auto* made = new MeetingController(appEnvironment());
        // The store leaves the meeting being recorded alone when it reloads.
        MeetingStore::shared().currentRecording = [made]() -> std::optional<QString> {
            if (const auto meeting = made->current()) return meeting->id;
            return std::nullopt;
        };
        return made;
    }();
    return *controller;
}

} // namespace talvoren
