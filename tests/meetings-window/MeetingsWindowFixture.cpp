/*
 * Builds the surroundings the meetings window needs under test: callbacks that record what a view
 * asked for, settings that point at a local fake server, sample meetings and a controller. The
 * constructor fills the context, whose callbacks read the fixture's fields when they are called,
 * so a test can change liveNotes, now or exportTo after a view exists. makeController must run
 * before anything that needs a recording, as it also hands the controller to the context.
 * Controller and context share the same settings and the same list of processed ids. The
 * destructor stops a recording that is still running.
 */
#include "MeetingsWindowFixture.h"

#include "cleanup/Assistant.h"
#include "commitments/CommitmentsView.h"
#include "meetings/MeetingStore.h"
#include "speech/Transcriber.h"
#include "support/WaitFor.h"

#include <QJsonDocument>

namespace talvoren::testing {

MeetingsWindowFixture::MeetingsWindowFixture() {
    context.settings = [this] { return cloud(); };
    context.liveNotes = [this] { return liveNotes; };
    context.modelCredit = [] {
        return std::optional<QString>(QStringLiteral("smart-model \u00b7 127.0.0.1"));
    };
    // The controller's own process callback appends to the same list under the same mutex, so
    // calls from different threads cannot corrupt it. Code that reads the list while work may
    // still be running has to take the lock too.
    context.process = [this](const QString& id) {
        std::lock_guard lock(processedMutex);
        processed << id;
    };
    context.learnVoice = [this](const QString& name, const std::optional<VoicePrint>& print) {
        learned.append({name, print});
    };
    // The count goes up even without a controller, so a test can check the button alone.
    context.toggleMeeting = [this] {
        ++toggles;
        if (controller) controller->toggle();
    };
    // An empty exportTo gives a null path, as if no file had been chosen; otherwise the proposed
    // name is placed inside that folder.
    context.exportPath = [this](QWidget*, const QString& proposed) {
        return exportTo.isEmpty() ? QString() : exportTo + QLatin1Char('/') + proposed;
    };
    context.openSettings = [this](const QString& link) { openedSettings << link; };
    context.now = [this] { return now; };
    context.commitments = [this](std::function<void(const QString&)> open, QWidget* parent) -> QWidget* {
        CommitmentsView::Services services;
        services.inboxPath = dir.filePath("agent-inbox.json");
        services.commitmentsFile = dir.filePath("commitments.json");
        services.now = [this] { return now; };
        return new CommitmentsView(store, standard, services, std::move(open), parent);
    };
}

// The controller's callbacks capture this fixture, so the stop has to finish while the members
// they use still exist. stop() only starts the work; its future tells when it is done.
MeetingsWindowFixture::~MeetingsWindowFixture() {
    if (controller && controller->isRecording()) {
        const QFuture<void> stopped = controller->stop();
        waitFor([&] { return stopped.isFinished(); });
    }
}

MeetingSettings MeetingsWindowFixture::cloud() const {
    MeetingSettings s;
    s.provider = Provider::openai;
    s.canUseCloud = true;
    s.endpoint = {server.url("/v1"), "sk-test", "whisper-1", "fast-model", "smart-model", "", "openai"};
    s.meetingCleanTranscript = false;
    return s;
}

FakeHttpServer::Response MeetingsWindowFixture::answer(const QString& content) {
    return Response::json(QJsonObject{
        {"model", "smart-model"},
        {"choices",
         QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}}}}});
}

// The blank line at the end closes the event in a server-sent stream; without it a reader would
// keep waiting for more of the same event.
QByteArray MeetingsWindowFixture::delta(const QString& text) {
    const QJsonObject piece{{"choices", QJsonArray{QJsonObject{{"delta", QJsonObject{{"content", text}}}}}}};
    return "data: " + QJsonDocument(piece).toJson(QJsonDocument::Compact) + "\n\n";
}

// A kind that matches none of the names falls through to a ready meeting with notes, transcript
// and voices. The id comes from the kind, so two meetings of one kind share an id.
Meeting MeetingsWindowFixture::meeting(const QString& kind) const {
    Meeting m;
    m.id = QStringLiteral("m-") + kind;
    m.title = QStringLiteral("Pricing review / Q1");
    m.date = QDateTime(QDate(2026, 12, 16), QTime(9, 30));
    m.duration = 2460;
    m.appName = QStringLiteral("Zoom");
    if (kind == QLatin1String("recording")) {
        m.status = Meeting::Status::recording;
    } else if (kind == QLatin1String("processing")) {
        m.status = Meeting::Status::processing;
    } else if (kind == QLatin1String("failed")) {
        m.status = Meeting::Status::failed;
        m.error = QStringLiteral("No speech was recorded");
    } else if (kind == QLatin1String("interrupted")) {
        m.status = Meeting::Status::failed;
        m.error = QStringLiteral("Interrupted. Choose Retry to process the saved audio.");
    } else {
        m.status = Meeting::Status::ready;
        m.onDevice = false;
        m.writtenBy = QStringLiteral("smart-model \u00b7 127.0.0.1");
        m.notes = QStringLiteral(
            "## Summary\nPrices go up **5%** in March.\n\n## Action items\n- [ ] Ana sends the "
            "new price sheet\n- [x] You book the follow-up");
        m.transcript =
            QStringLiteral("[00:04] You: um so the prices go up in march\n[01:12] Speaker 1: Okay, "
                           "I'll send the uh sheet.\n[75:03] Speaker 2: Sounds good.");
        m.voices = VoicePrints{{QStringLiteral("Speaker 1"), VoicePrint(12, 0.5f)}};
    }
    return m;
}

// Transcription and questions run the real client code against the fake server, since the settings
// passed to them come from cloud(). The context only borrows the controller, so its pointer is
// renewed whenever the owner is replaced.
void MeetingsWindowFixture::makeController(
    std::function<std::unique_ptr<MeetingController::Recorder>()> recorder) {
    MeetingController::Environment env;
    env.store = &store;
    env.makeRecorder = std::move(recorder);
    env.liveNotes = [this] { return liveNotes; };
    env.microphone = [this] { return micUID; };
    env.autoStop = [] { return false; };
    env.settings = [this] { return cloud(); };
    env.process = [this](const QString& id, bool, bool, const MeetingSettings&) {
        std::lock_guard lock(processedMutex);
        processed << id;
    };
    env.transcribe = [](const std::vector<float>& samples, const MeetingSettings& chosen) {
        return Transcriber::transcribe(samples, chosen.endpoint, chosen.dictionary);
    };
    env.ask = [](const QString& instructions, const QString& prompt, const MeetingSettings& chosen) {
        return Assistant::complete(instructions, prompt, 0.2, chosen.chooser());
    };
    // The loops are run by hand where a test needs them.
    env.statusIntervalMs = 3'600'000;
    // Both intervals are 3,600,000 ms, one hour, which is far longer than a test lasts.
    env.liveIntervalMs = 3'600'000;
    controller = std::make_unique<MeetingController>(env);
    context.controller = controller.get();
}

} // namespace talvoren::testing
