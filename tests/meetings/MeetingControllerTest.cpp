/*
 * Drives MeetingController through starting, stopping, live status, live notes and questions, with
 * a scripted recorder and a clock the test sets. The Controller fixture hands the controller an
 * environment of callbacks that read its fields, and FakeRecorder reads a RecorderState shared
 * with the test, so a test changes a field, calls the controller and looks at the status or the
 * store. Processing after a stop runs on the thread pool, so results are awaited through the
 * returned future. LiveNotes adds a fake server that answers uploads from a script and chats with
 * an echo of the question. The last test swaps in a real recorder and the real processor.
 */
#include "meetings/MeetingController.h"

#include "ProviderFixture.h"
#include "cleanup/Assistant.h"
#include "meetings/MeetingProcessor.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/AudioCodec.h"
#include "speech/Transcriber.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <latch>

namespace talvoren {
namespace {

using testing::waitFor;
using Side = MeetingController::Side;
using testing::FakeHttpServer;

// Meeting ids are made from the clock at the start, so a test moves the clock on before it starts
// another recording. FakeRecorder also reports this instant as its start, whatever the clock says.
const QDateTime t0 = QDateTime(QDate(2026, 12, 16), QTime(10, 0), QTimeZone::utc());

// What the fake recorder shows the controller; shared with the test after the controller owns it.
struct RecorderState {
    // When set, the recorder's start() throws this text instead of recording.
    std::optional<QString> failure;
    bool system = true;
    QStringList sources{"Zoom"};
    std::optional<Side> mic = Side{};
    std::optional<Side> call = Side{};
    MeetingRecorder::Live live;
    QString folder;
    int stops = 0;
    // Filled in by the recorder's start() and calling into that recorder, so they may be used just
    // while the controller still holds it.
    std::function<void(const QString&)> micChanged;
    std::function<void(const QString&)> micFailed;
};

class FakeRecorder final : public MeetingController::Recorder {
public:
    explicit FakeRecorder(std::shared_ptr<RecorderState> state) : m_state(std::move(state)) {}
    // A failure is thrown before the folder or the callbacks are set, as if nothing had been
    // opened. The callbacks look up onMicChanged and onMicFailed when they are called, so the
    // controller may set those before or after this runs.
    void start(const QString& folder, const QString&) override {
        if (m_state->failure) throw AudioFileError(*m_state->failure);
        m_state->folder = folder;
        m_state->micChanged = [this](const QString& name) { onMicChanged(name); };
        m_state->micFailed = [this](const QString& sentence) { onMicFailed(sentence); };
    }
    // The microphone is reported to have audio in every case and the call side follows the system
    // flag; these two values reach env.process as mic and system.
    MeetingRecorder::Stopped stop() override {
        ++m_state->stops;
        return {true, m_state->system};
    }
    // Hands the samples over once and leaves none behind, so a test has to fill live again before
    // the next slice that should hear something.
    MeetingRecorder::Live drainLive() override { return std::exchange(m_state->live, {}); }
    QDateTime startedAt() const override { return t0; }
    bool capturesSystemAudio() const override { return m_state->system; }
    QStringList sources() const override { return m_state->sources; }
    std::optional<Side> mic() const override { return m_state->mic; }
    std::optional<Side> call() const override { return m_state->call; }

private:
    std::shared_ptr<RecorderState> m_state;
};

struct Processed {
    QString id;
    bool mic = false;
    bool system = false;
};

class Controller : public testing::ProviderFixture {
protected:
    QTemporaryDir dir;
    // Its path comes from dir, which therefore has to be declared above it.
    MeetingStore store{dir.filePath("Meetings")};
    std::shared_ptr<RecorderState> recorder = std::make_shared<RecorderState>();
    QDateTime clock = t0;
    bool allowed = true;
    bool autoStop = true;
    bool liveNotes = false;
    bool cloudOn = true;
    std::optional<CalendarMeeting> happening;
    // Guards processed, which the pool thread fills while the test thread reads it.
    std::mutex processedMutex;
    QList<Processed> processed;
    std::function<void()> whileProcessing;
    MeetingController::Environment env;
    // What a screen reader's user was told.
    QStringList announced;
    std::unique_ptr<MeetingController> controller;

    // Most callbacks read a field at the time of the call, so a test can change it with the
    // controller running. Tests that change env itself build a new controller from it.
    Controller() {
        env.store = &store;
        env.now = [this] { return clock; };
        env.microphoneAuthorized = [this] { return allowed; };
        env.makeRecorder = [this] { return std::make_unique<FakeRecorder>(recorder); };
        env.appName = [] { return QStringLiteral("Zoom"); };
        env.happeningNow = [this] { return happening; };
        env.autoStop = [this] { return autoStop; };
        env.liveNotes = [this] { return liveNotes; };
        env.settings = [this] { return cloudOn ? cloud() : offline(); };
        env.process = [this](const QString& id, bool mic, bool system, const MeetingSettings&) {
            // The hook runs before the lock is taken, so a test can hold processing up here
            // without blocking its own access to processed.
            if (whileProcessing) whileProcessing();
            std::lock_guard lock(processedMutex);
            processed << Processed{id, mic, system};
        };
        env.transcribe = [](const std::vector<float>& samples, const MeetingSettings& settings) {
            return Transcriber::transcribe(samples, settings.endpoint, settings.dictionary);
        };
        env.announce = [this](const QString& text) { announced << text; };
        env.ask = [](const QString& instructions, const QString& prompt, const MeetingSettings& settings) {
            return Assistant::complete(instructions, prompt, 0.2, settings.chooser());
        };
        controller = std::make_unique<MeetingController>(env);
    }
    ~Controller() override {
        // Processing a stopped meeting runs on the pool and writes into this fixture.
        controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        MeetingController::quietLimit = 240;
    }

    // A failed wait ends this helper but not the calling test, which goes on with its next line.
    void finish(QFuture<void> future) {
        ASSERT_TRUE(waitFor([&] { return future.isFinished(); }));
    }
};

TEST_F(Controller, StartMakesTheMeetingBeforeAnyAudio) {
    // A refusal must leave no trace in the store, but the event stays pending so that the user can
    // connect a microphone and start again with it.
    allowed = false;
    controller->pendingEvent =
        CalendarMeeting{"e1", "Sales call with Acme", t0, t0.addSecs(1800), {"Ana"}, true};
    EXPECT_EQ(controller->start(), QStringLiteral("No microphone found: connect one, then start again"));
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(store.meetings().isEmpty());
    EXPECT_TRUE(controller->pendingEvent); // kept for the next start

    allowed = true;
    // Both a pending and a current event exist now; the title and attendees below show that the
    // pending one wins and is used up.
    happening = CalendarMeeting{"e2", "Other", t0, t0, {"Bo"}, false};
    EXPECT_EQ(controller->start(), std::nullopt);
    ASSERT_TRUE(controller->isRecording());
    const Meeting m = *controller->current();
    // The id is the UTC start time with hyphens in place of colons. It also names the stored
    // meeting that later tests look up.
    EXPECT_EQ(m.id, "2026-12-16T10-00-00Z");
    EXPECT_EQ(m.title, "Sales call with Acme");
    EXPECT_EQ(m.calendarTitle, "Sales call with Acme");
    EXPECT_EQ(m.attendees, QStringList{"Ana"});
    // No template was chosen, so this one follows from the title "Sales call with Acme".
    EXPECT_EQ(m.templateKind, MeetingTemplate::sales);
    EXPECT_EQ(m.appName, "Zoom");
    EXPECT_FALSE(controller->pendingEvent);
    EXPECT_EQ(store.meeting(m.id)->status, Meeting::Status::recording);
    EXPECT_EQ(recorder->folder, store.folder(m.id));
    EXPECT_EQ(controller->status().sources, QStringList{"Zoom"});

    // A second start changes nothing.
    controller->pendingEvent = CalendarMeeting{"e3", "Later", t0, t0, {}, false};
    // With the clock five seconds on, a second start that did go through would get an id of its
    // own and show up as a second meeting.
    clock = t0.addSecs(5);
    EXPECT_EQ(controller->start(), std::nullopt);
    EXPECT_EQ(store.meetings().size(), 1);
    EXPECT_TRUE(controller->pendingEvent);
}

TEST_F(Controller, TitlesFailuresAndTheMicrophoneOnly) {
    EXPECT_EQ(controller->start(), std::nullopt);
    const Meeting plain = *controller->current();
    // The abbreviated date and the short time: a month name, no seconds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Meeting Dec \\d{1,2}, 2026 at \\d{1,2}:\\d{2}( [AP]M)?$"))
                    .match(plain.title)
                    .hasMatch())
        << plain.title.toStdString();
    EXPECT_FALSE(plain.templateKind);
    EXPECT_FALSE(plain.calendarTitle);
    finish(controller->stop());

    // The meeting is stored before the recorder starts, so a recorder that throws leaves a failed
    // meeting with its error text behind. start() returns the same text.
    recorder->failure = QStringLiteral("Could not open the track");
    clock = t0.addSecs(60);
    EXPECT_EQ(controller->start(), QStringLiteral("Could not open the track"));
    EXPECT_FALSE(controller->isRecording());
    const auto failed = store.meeting("2026-12-16T10-01-00Z");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, Meeting::Status::failed);
    EXPECT_EQ(failed->error, "Could not open the track");

    recorder->failure.reset();
    recorder->system = false;
    clock = t0.addSecs(120);
    // A returned sentence does not by itself mean refusal: here the microphone is recorded and the
    // text tells that the call side is missing. Callers should ask isRecording() to know which it
    // is.
    EXPECT_EQ(controller->start(), QString::fromUtf8(MeetingController::micOnly));
    controller->refreshStatus();
    EXPECT_EQ(controller->status().warning, QString::fromUtf8(MeetingController::onlyYourSide));
    // The live card's warning is told as it comes, once, not at each refresh that keeps it.
    clock = t0.addSecs(121);
    controller->refreshStatus();
    EXPECT_EQ(announced, QStringList{QString::fromUtf8(MeetingController::onlyYourSide)});
}

TEST_F(Controller, StopHandsOverAndANewRecordingMayStartWhileProcessing) {
    ASSERT_EQ(controller->start(), std::nullopt);
    const QString first = controller->current()->id;
    // Keeps the processing step waiting on the pool, so the state between stop() and the end of
    // processing can be inspected. The checks up to count_down() are EXPECTs, because leaving the
    // test early would destroy the latch under the thread that waits on it.
    std::latch release(1);
    whileProcessing = [&] { release.wait(); };
    clock = t0.addSecs(95);
    QFuture<void> stopping = controller->stop();
    EXPECT_FALSE(controller->isRecording());
    // stop() has written the length already, 95 s from t0, while the status stays as it was until
    // processing changes it. The process callback here does not, so the stored meeting still reads
    // as recording.
    EXPECT_EQ(store.meeting(first)->duration, 95);
    EXPECT_EQ(store.meeting(first)->status, Meeting::Status::recording);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_TRUE(controller->stop().isFinished()); // nothing to stop

    clock = t0.addSecs(100);
    whileProcessing = {};
    EXPECT_EQ(controller->start(), std::nullopt);
    EXPECT_NE(controller->current()->id, first);
    release.count_down();
    finish(stopping);
    std::lock_guard lock(processedMutex);
    // The second recording is still running, so just the first has been handed over.
    ASSERT_EQ(processed.size(), 1);
    EXPECT_EQ(processed[0].id, first);
    EXPECT_TRUE(processed[0].mic);
    EXPECT_TRUE(processed[0].system);
}

TEST_F(Controller, TakeNotesNeverStopsAndForgetsARefusedEvent) {
    const CalendarMeeting event{"e1", "Weekly sync", t0, t0.addSecs(600), {"Ana"}, false};
    allowed = false;
    // Unlike a refused start(), a refused takeNotes() drops the event. Otherwise a later start of
    // something else would take its title and attendees.
    EXPECT_EQ(controller->takeNotes(event), QStringLiteral("No microphone found: connect one, then start again"));
    EXPECT_FALSE(controller->pendingEvent);
    allowed = true;
    EXPECT_EQ(controller->takeNotes(event), std::nullopt);
    EXPECT_EQ(controller->current()->title, "Weekly sync");
    // Asking again during the recording reports success and leaves it alone, whereas toggle()
    // below ends it.
    EXPECT_EQ(controller->takeNotes(event), std::nullopt);
    EXPECT_TRUE(controller->isRecording());
    EXPECT_EQ(recorder->stops, 0);

    controller->setTemplate(MeetingTemplate::standup);
    // The choice is written to the store at once, not when the recording stops.
    EXPECT_EQ(store.meeting(controller->current()->id)->templateKind, MeetingTemplate::standup);
    controller->toggle();
    EXPECT_FALSE(controller->isRecording());
    controller->setTemplate(MeetingTemplate::sales); // no recording: nothing
}

TEST_F(Controller, StatusWarningsAndAutomaticStop) {
    struct Row {
        const char* name;
        bool autoStop;
        std::optional<double> callHeard; // seconds after the start
        std::optional<double> micHeard;
        double at; // seconds after the start
        bool stops;
        const char* warning;
    };
    const char* notHearing = MeetingController::notHearingCall;
    // Two limits are at work. Once the call has been heard, 240 s of call silence ends the
    // recording: heard at 10 s, it goes on at 250 s and stops at 250.15 s, whether or not the user
    // talks. If the call was never heard, 600 s of silence from the user, or from the start, ends
    // it. The warning needs more than 30 s, a user who was heard and a call that was not.
    const Row rows[]{
        {"call quiet exactly the limit", true, 10, 500, 250, false, nullptr},
        {"call quiet past the limit", true, 10, 500, 250.15, true, nullptr},
        {"call quiet while the user talks", true, 100, 340.9, 341, true, nullptr},
        {"call never heard, user quiet 600 s", true, {}, 50, 650, false, notHearing},
        {"call never heard, user quiet past 600 s", true, {}, 50, 650.15, true, nullptr},
        {"nothing ever heard", true, {}, {}, 600.15, true, nullptr},
        {"automatic stop off", false, 1, 1, 5000, false, nullptr},
        {"30 s exactly", true, {}, 10, 30, false, nullptr},
        {"past 30 s, user heard", true, {}, 10, 30.15, false, notHearing},
        {"past 30 s, nobody heard", true, {}, {}, 31, false, nullptr},
        {"past 30 s, call heard", true, 20, 10, 31, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        *recorder = RecorderState{};
        clock = t0.addSecs(qint64(row.at) + 3600 * 24); // a new id for every row
        ASSERT_EQ(controller->start(), std::nullopt);
        autoStop = row.autoStop;
        auto at = [](double s) { return t0.addMSecs(qint64(s * 1000)); };
        recorder->call = Side{0.2f, row.callHeard ? std::optional(at(*row.callHeard)) : std::nullopt};
        recorder->mic = Side{0.1f, row.micHeard ? std::optional(at(*row.micHeard)) : std::nullopt};
        // Goes back to t0 plus the row's time. The silences are measured against the recorder's
        // startedAt(), which is t0, and the heard times, so the later clock used for the start
        // plays no part in them.
        clock = at(row.at);
        controller->refreshStatus();
        controller->refreshStatus(); // a second tick launches no second stop
        // Lets a stop that the refresh has queued run before the state is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(!controller->isRecording(), row.stops);
        EXPECT_EQ(recorder->stops, row.stops ? 1 : 0);
        if (!row.stops) {
            EXPECT_EQ(controller->status().warning,
                      row.warning ? std::optional(QString::fromUtf8(row.warning)) : std::nullopt);
            EXPECT_FLOAT_EQ(controller->status().micLevel, 0.1f);
            EXPECT_FLOAT_EQ(controller->status().callLevel, 0.2f);
            // Ends the recording, so the next row's start() does not find one running and return
            // without doing anything.
            finish(controller->stop());
        }
    }
}

TEST_F(Controller, UnchangedStatusIsNotPublishedAndTheMicNoteShows) {
    ASSERT_EQ(controller->start(), std::nullopt);
    recorder->mic = Side{0.3f, t0};
    testing::SignalCount changes(controller.get(), &MeetingController::statusChanged);
    controller->refreshStatus();
    controller->refreshStatus();
    // The first refresh brings in the level 0.3 and publishes it; the second finds the same status
    // and stays quiet. Without that, listeners would redraw at every refresh.
    EXPECT_EQ(changes.count(), 1);
    recorder->micChanged("USB Headset");
    // The note is on the status as soon as the recorder reports it, with no refresh in between.
    EXPECT_EQ(controller->status().warning, "Mic changed: now recording you on USB Headset.");
}

// Microphone notes outlive the 0.15 s refreshes: a change shows for a while, a microphone that
// could not be started again for the rest of the recording, over the usual warnings.
TEST_F(Controller, MicrophoneNotesStayOnTheLiveCard) {
    // Keeps the automatic stop out of these rows, whose clock runs a day or more past the
    // recorder's startedAt().
    autoStop = false;
    const QString changed = "Mic changed: now recording you on USB Headset.";
    const QString lost = "Lost the microphone. The call side is still being recorded.";
    const struct {
        const char* name;
        bool failed;
        double after; // seconds after the note
        std::optional<QString> warning;
    } rows[] = {
        {"changed, next refresh", false, 0.15, changed},
        {"changed, just before it goes", false, MeetingController::micChangedSeconds - 0.15, changed},
        {"changed, gone after a while", false, MeetingController::micChangedSeconds, std::nullopt},
        {"lost, next refresh", true, 0.15, lost},
        {"lost, an hour on", true, 3600, lost},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        *recorder = RecorderState{};
        clock = t0.addDays(1).addSecs(qint64(row.after) + (row.failed ? 7200 : 0)); // a new id per row
        ASSERT_EQ(controller->start(), std::nullopt);
        // A call heard this very moment rules out the warning about not hearing the call, so a
        // warning seen in these rows can come from the microphone note alone.
        recorder->call = Side{0.2f, clock};
        if (row.failed)
            recorder->micFailed(lost);
        else
            recorder->micChanged("USB Headset");
        EXPECT_EQ(controller->status().warning, row.failed ? lost : changed);
        clock = clock.addMSecs(qint64(row.after * 1000));
        recorder->call = Side{0.2f, clock};
        // A lost microphone keeps the last level it heard; the status says it hears nothing.
        recorder->mic = Side{0.08f, clock, !row.failed};
        controller->refreshStatus();
        EXPECT_EQ(controller->status().warning, row.warning);
        EXPECT_EQ(controller->status().capturingMic, !row.failed);
        EXPECT_FLOAT_EQ(controller->status().micLevel, row.failed ? 0.0f : 0.08f);
        finish(controller->stop());
    }
    // A new recording starts without the last one's note.
    *recorder = RecorderState{};
    clock = t0.addDays(2);
    ASSERT_EQ(controller->start(), std::nullopt);
    // The last row left a lost-microphone note, which does not expire with time, so it is the new
    // start that must clear it.
    EXPECT_EQ(controller->status().warning, std::nullopt);
    finish(controller->stop());
}

// Live lines: a voiced stretch of `seconds` after two seconds of silence, frame-aligned.
std::vector<float> voiced(double seconds) {
    // At 16,000 samples a second this is 2 s of silence, the tone, then 1 s of silence.
    // voiced(1.0) is therefore 4 s long with 1 s of sound, which tells a limit on voice apart from
    // one on length.
    std::vector<float> samples(32000, 0.0f);
    const auto tone = testing::tone(seconds, 440, 0.3f);
    samples.insert(samples.end(), tone.begin(), tone.end());
    samples.resize(samples.size() + 16000, 0.0f);
    return samples;
}

class LiveNotes : public Controller {
protected:
    // Guards script, which the server's handler consumes while the test may be setting it.
    std::mutex uploadsMutex;
    QStringList script; // the texts the recogniser gives, in order
    std::shared_ptr<testing::Gate> holdAnswers;

    void says(const QStringList& texts) {
        std::lock_guard lock(uploadsMutex);
        script = texts;
    }

    LiveNotes() {
        server.setHandler([this](const FakeHttpServer::Request& r) {
            if (r.path == QLatin1String(uploadPath)) {
                // Each upload takes the next text, so the script must follow the order of the
                // uploads, microphone before call. Once it is used up the recogniser hears
                // nothing, and no line is made.
                std::lock_guard lock(uploadsMutex);
                return FakeHttpServer::Response::json(
                    QJsonObject{{"text", script.isEmpty() ? "" : script.takeFirst()}});
            }
            // The second message holds the user's prompt. The reply repeats what follows
            // "Question: ", so a test can see which question was answered; a prompt without it,
            // such as a catch-up, gets a bare "Answer to: ". The think block has to be gone from
            // what the controller shows.
            const QString user =
                r.json().value("messages").toArray().at(1).toObject().value("content").toString();
            auto reply = answer("<think>hmm</think>Answer to: " + user.section("Question: ", 1));
            if (holdAnswers) reply.held(holdAnswers);
            return reply;
        });
    }
};

TEST_F(LiveNotes, SlicesMakeYouAndThemLines) {
    ASSERT_EQ(controller->start(), std::nullopt);
    // One second of voice on the microphone asks nothing; 1.1 s of the call does.
    recorder->live = {voiced(1.0), voiced(1.1)};
    says({"We should ship on Friday."});
    finish(controller->transcribeLiveSlice());
    EXPECT_EQ(controller->liveLines(), QStringList{"Them: We should ship on Friday."});
    EXPECT_EQ(server.requestCount(), 1);

    // The call heard through the microphone: only the call's line.
    recorder->live = {voiced(2), voiced(2)};
    // The first text belongs to the microphone. Its words all occur in the call's text, so it is
    // taken for the call coming out of the speakers and gives no "You" line.
    says({"should ship friday", "We should ship it on Friday, yes."});
    finish(controller->transcribeLiveSlice());
    EXPECT_EQ(controller->liveLines().last(), "Them: We should ship it on Friday, yes.");
    EXPECT_EQ(controller->liveLines().size(), 2);

    // Both sides: "You" first; short words never overlap.
    recorder->live = {voiced(2), voiced(2)};
    // The call's text gives no line of its own here, so the microphone's is the single one added.
    // Its words have two letters each and are not compared, so it cannot be dropped as an echo.
    says({"ok so we go", "Thanks for watching!"});
    finish(controller->transcribeLiveSlice());
    EXPECT_EQ(controller->liveLines().mid(2), QStringList{"You: ok so we go"});

    // The result is the share of the first text's words found in the second, ignoring case and
    // punctuation: three of five give 0.6. A text with no word long enough to compare gives 0, not
    // a division by zero.
    EXPECT_EQ(MeetingController::overlap("alpha beta gamma delta epsilon", "alpha beta gamma zzz"), 0.6);
    EXPECT_EQ(MeetingController::overlap("ok so we go", "ok so we go"), 0.0);
    EXPECT_EQ(MeetingController::overlap("should ship friday", "Should we ship it, Friday?"), 1.0);
}

TEST_F(LiveNotes, QuestionsAreAnsweredFromTheLinesIntoTheirOwnEntry) {
    EXPECT_TRUE(controller->askLive("Why?").isFinished()); // not recording: no entry
    ASSERT_EQ(controller->start(), std::nullopt);
    finish(controller->askLive("   "));
    EXPECT_TRUE(controller->liveAnswers().isEmpty());

    // Nothing has been said, so the entry gets a fixed answer without asking the model; the first
    // chat recorded further down is the launch question.
    finish(controller->askLive(" What was decided? \n"));
    ASSERT_EQ(controller->liveAnswers().size(), 1);
    EXPECT_EQ(controller->liveAnswers()[0].question, "What was decided?");
    EXPECT_EQ(controller->liveAnswers()[0].answer, "Nothing's been said yet.");

    // No slice is requested here. askLive() transcribes what is waiting before it asks, so the
    // question already sees this line in the transcript.
    recorder->live = {{}, voiced(2)};
    says({"Let's launch in May."});
    finish(controller->askLive("When is the launch?"));
    finish(controller->askLive("Who launches?"));
    const auto answers = controller->liveAnswers();
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[1].answer, "Answer to: When is the launch?");
    EXPECT_EQ(answers[2].answer, "Answer to: Who launches?");
    const auto asked = chats().first();
    EXPECT_TRUE(
        asked.first.startsWith("Answer the user's question about the meeting that's happening right now"));
    EXPECT_EQ(asked.second,
              "Transcript so far:\nThem: Let's launch in May.\n\nQuestion: When is the launch?");

    // An answer whose entry a new recording has cleared goes nowhere.
    holdAnswers = std::make_shared<testing::Gate>();
    QFuture<void> late = controller->askLive("Anything else?");
    // The request has to reach the server before the recording stops, or there would be no late
    // answer to discard.
    ASSERT_TRUE(waitFor([&] { return chats().size() == 3; }));
    finish(controller->stop());
    clock = t0.addSecs(600);
    ASSERT_EQ(controller->start(), std::nullopt);
    // By now a new recording has cleared the list. The answer must neither add an entry nor be
    // written to a place that no longer exists.
    holdAnswers->open();
    finish(late);
    EXPECT_TRUE(controller->liveAnswers().isEmpty());
}

TEST_F(LiveNotes, CatchUpAndFailures) {
    ASSERT_EQ(controller->start(), std::nullopt);
    EXPECT_TRUE(controller->catchMeUp().isFinished()); // no lines: nothing
    recorder->live = {{}, voiced(2)};
    says({"Budget is approved."});
    finish(controller->transcribeLiveSlice());

    QFuture<void> summary = controller->catchMeUp();
    EXPECT_TRUE(controller->catchingUp());
    // A second request while the first is running returns a finished future and sends nothing.
    EXPECT_TRUE(controller->catchMeUp().isFinished()); // one at a time
    finish(summary);
    // The catch-up prompt contains no "Question: ", so the fake server has nothing to repeat, and
    // the trailing space is trimmed.
    EXPECT_EQ(controller->catchUp(), "Answer to:");
    EXPECT_EQ(chats().last().second, "Them: Budget is approved.");

    // Having no model differs from a model that fails: the first keeps the earlier summary, the
    // second, below, clears it.
    cloudOn = false; // no model at all: the summary stays
    finish(controller->catchMeUp());
    EXPECT_EQ(controller->catchUp(), "Answer to:");
    EXPECT_FALSE(controller->catchingUp());

    cloudOn = true;
    server.setHandler(
        [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text("down", 500); });
    finish(controller->catchMeUp());
    EXPECT_EQ(controller->catchUp(), std::nullopt);
    finish(controller->askLive("Still there?"));
    // A failed question keeps its entry and fills it with a fixed sentence, so the user is not
    // left with a question that looks unanswered for good.
    EXPECT_EQ(controller->liveAnswers().last().answer, QString::fromUtf8(MeetingController::couldNotAnswer));
}

TEST_F(LiveNotes, TheLoopSlicesOnlyWhenLiveNotesAreOn) {
    // The interval is part of env, so a new controller is needed for it to take effect. At 20 ms
    // the 200 ms wait below spans about ten intervals.
    env.liveIntervalMs = 20;
    controller = std::make_unique<MeetingController>(env);
    ASSERT_EQ(controller->start(), std::nullopt);
    recorder->live = {{}, voiced(2)};
    says({"Hello there."});
    // Off: several intervals pass without a slice.
    EXPECT_FALSE(waitFor([&] { return !controller->liveLines().isEmpty(); }, 200));
    finish(controller->stop());

    liveNotes = true;
    clock = t0.addSecs(60);
    ASSERT_EQ(controller->start(), std::nullopt);
    // Filled again, so the result does not hang on what the first recording left of its samples.
    recorder->live = {{}, voiced(2)};
    says({"Hello there."});
    ASSERT_TRUE(waitFor([&] { return !controller->liveLines().isEmpty(); }));
    EXPECT_EQ(controller->liveLines(), QStringList{"Them: Hello there."});
    finish(controller->stop());
}

// One real short recording on the private sound server, through processing to notes.
TEST_F(Controller, RealRecordingBecomesProcessedNotes) {
    // Without a sound server the test returns here and counts as passed, having checked nothing.
    if (!testing::VirtualMic::serverAvailable()) return;
    const testing::ServerDefaultsLock defaults;
    auto mic = testing::VirtualMic::create();
    ASSERT_TRUE(mic);
    server.setHandler([this](const FakeHttpServer::Request& r) {
        if (r.path == QLatin1String(uploadPath)) {
            // Only an m4a upload gets a word with a time; it starts at 0.2 s, inside the single
            // segment from 0.2 s to 2.0 s. Other uploads get the same text with an empty word
            // list.
            const bool meetingTrack = r.part("file") && r.part("file")->filename.value_or("").contains("m4a");
            return FakeHttpServer::Response::json(QJsonObject{
                {"text", "Let's ship the report on Friday."},
                {"segments",
                 QJsonArray{QJsonObject{
                     {"start", 0.2}, {"end", 2.0}, {"text", " Let's ship the report on Friday."}}}},
                {"words",
                 meetingTrack ? QJsonArray{QJsonObject{{"word", "Let's"}, {"start", 0.2}}} : QJsonArray{}}});
        }
        return answer("# Report plan\n\n## Summary\nThe report ships Friday.");
    });
    VoiceStore voices{dir.filePath("voices.json")};
    MeetingController::Recorder* live = nullptr;
    env.now = [] { return QDateTime::currentDateTimeUtc(); };
    env.microphone = [&] { return mic->uid(); };
    env.makeRecorder = [&] {
        auto made = soundServerRecorder();
        // The controller owns the recorder; this pointer is for watching it and must not be used
        // after stop().
        live = made.get();
        return made;
    };
    // Runs the real processor away from this thread and uses voices, a local of the test. Waiting
    // for stop() below keeps voices alive until processing is done.
    env.process = [&](const QString& id, bool micHasAudio, bool systemHasAudio,
                      const MeetingSettings& settings) {
        MeetingProcessor::process(id, micHasAudio, systemHasAudio,
                                  MeetingProcessor::Context{store, voices, nullptr, settings});
    };
    controller = std::make_unique<MeetingController>(env);

    const auto message = controller->start();
    ASSERT_TRUE(controller->isRecording()) << message.value_or("").toStdString();
    const QString id = controller->current()->id;
    const QByteArray& speech = testing::speechPcm();
    mic->play(speech);
    ASSERT_TRUE(waitFor([&] { return live->mic() && live->mic()->lastHeard; }));
    // Everything played reaches the track before the recording stops: the track has taken as much
    // sound as the microphone was given (the silence filling its gaps adds none). Writing into the
    // microphone's pipe ends long before a busy machine has carried it all to the track.
    double played = 0;
    // Puts signed 16-bit samples together from two bytes, low byte first, and sums their squares.
    // The bytes 0x00 0x40 make 16384, which is 0.5 and adds 0.25. The unsigned casts keep a low
    // byte above 127 from spilling its sign into the high one.
    for (qsizetype i = 0; i + 1 < speech.size(); i += 2) {
        const double sample = qint16(quint8(speech[i]) | quint8(speech[i + 1]) << 8) / 32768.0;
        played += sample * sample;
    }
    double taken = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            // Draining hands out new samples each time, so the sum grows over the polls. liveNotes
            // is off in this test, so the live loop takes no slices that would be missing here.
            for (const float sample : live->drainLive().mic)
                taken += double(sample) * double(sample);
            return taken >= 0.99 * played;
        },
        30000))
        << taken << " of " << played;
    mic->finishPlaying();
    finish(controller->stop());

    const auto meeting = store.meeting(id);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(meeting->status, Meeting::Status::ready) << meeting->error.value_or("").toStdString();
    EXPECT_GT(meeting->duration, 0.0);
    EXPECT_TRUE(meeting->transcript.text().contains("You: Let's ship the report on Friday."))
        << meeting->transcript.text().toStdString();
    EXPECT_TRUE(meeting->notes.text().contains("The report ships Friday."));
}

} // namespace
} // namespace talvoren
