/*
 * Drives one controller through whole takes and compares the states, sound cues, indicator and
 * announcements it produces with what the talk key, the clock and the microphone were made to do.
 * A Rig holds the fakes and the logs: a test adjusts its settings, calls make(), sends key events
 * and moves the manual clock forward, so a twenty-minute limit is reached at once. The fake
 * recorder hands over whatever samples the test put in it, and the replaced runTake records a kept
 * take in place of processing it. Later tests swap single fakes for the real thing: a private
 * sound server for muting and silent microphones, and an X display with injected keys for the key
 * monitor. The sound tests depend on the default devices, so they hold a lock on them and put back
 * what they changed.
 */
#include "dictation/DictationController.h"

#include "dictation/HotkeyMonitor.h"

#include "dictation/Pipeline.h"
#include "dictation/SoundDesign.h"
#include "indicator/PillController.h"
#include "platform/AppNotifications.h"
#include "platform/ScreenReader.h"
#include "platform/SoundOutput.h"
#include "platform/Workspace.h"
#include "settings/AppSettings.h"
#include "settings/TrayPresence.h"
#include "speech/AudioDevices.h"
#include "support/FakeSoundClassifier.h"
#include "support/FakeSystemPermissions.h"
#include "support/ManualTimers.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/SpeechServer.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QProcess>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
// Last: the X headers define short macro names.
#include "support/XTestKeyboard.h"

using namespace talvoren;
using State = DictationController::State;
using Kind = PillModel::Phase::Kind;

namespace {

// A microphone whose sound the test hands in.
class FakeRecorder final : public TakeRecorder {
public:
    QString uid;
    // Makes start() throw after it has been counted, so `starts` counts attempts, successful or
    // not.
    bool failStart = false;
    bool running = false;
    bool endedRun = false;
    int starts = 0, stops = 0;
    // What stop() will hand over. A successful start() overwrites it, so tests fill it after the
    // press; samples put here before the press would be lost.
    Samples buffer;
    Samples heardAtStart; // what the microphone has taken in by the time anyone looks
    float peak = 0.5f;
    // `voiced` is the seconds of voice so far, followed by the seconds of quiet since the last
    // voice: {1.5, 2.6} is 1.5 s of speech and then a 2.6 s pause.
    AudioRecorder::VoiceSoFar voice{};

    QString deviceUID() const override { return uid; }
    void setDeviceUID(const QString& u) override { uid = u; }
    // A failing start leaves `buffer`, `running` and `endedRun` as they were, so the samples of a
    // run that has just ended can still be collected by a later stop().
    void start() override {
        ++starts;
        if (failStart) throw RecorderError();
        running = true;
        endedRun = false;
        buffer = heardAtStart;
    }
    // As the real recorder: a run that ended by itself hands its samples over once, and a stop
    // with no run gives nothing.
    Samples stop() override {
        ++stops;
        if (!running && !endedRun) return {};
        running = false;
        endedRun = false;
        // The exchange empties the buffer as it returns it, so the same audio cannot be handed
        // over twice and end up doubled in a take.
        return std::exchange(buffer, {});
    }
    // The device goes, or the engine resets: the recorder stops itself, then reports it.
    void endRun(bool deviceLost) {
        // Both flags change before the report goes out, because the handler may call stop() or
        // start() from inside it and must find the run already over with its samples still
        // waiting.
        running = false;
        endedRun = true;
        const auto& report = deviceLost ? onDeviceLost : onEngineReset;
        if (report) report();
    }
    qsizetype sampleCount() const override { return qsizetype(buffer.size()); }
    Samples samples(qsizetype lo, qsizetype hi) const override {
        // An out-of-range request gives a shorter or empty piece. `lo` is clamped first since it
        // is the lower bound for `hi`: with 100 samples, asking for 150 to 200 clamps both to 100
        // and returns nothing.
        lo = std::clamp<qsizetype>(lo, 0, sampleCount());
        hi = std::clamp<qsizetype>(hi, lo, sampleCount());
        return {buffer.begin() + lo, buffer.begin() + hi};
    }
    float peakSoFar() const override { return peak; }
    AudioRecorder::VoiceSoFar voiceSoFar() const override { return voice; }
};

// Keeps announcements in two lists, so a test can tell a message that is spoken whole from a
// progress step that may be cut short.
class RecordingScreenReader final : public ScreenReader {
public:
    QStringList spoken;
    // What was said as progress, apart: the take's result cuts it short.
    QStringList progress;
    bool isRunning() const override { return true; }
    void announce(const QString& text) override { spoken << text; }
    void announceProgress(const QString& text) override { progress << text; }
};

// Fixed answers, so the indicator does not depend on the motion settings of the machine that runs
// the tests.
class StillMotion final : public MotionSettings {
public:
    bool reduceMotion() const override { return true; }
    bool lowPower() const override { return false; }
};

// Converted once and then shared by reference. Callers copy it into the recorder's buffer, so
// emptying that buffer leaves the original intact.
const Samples& speech() {
    static const Samples samples = talvoren::testing::pcmToFloats(talvoren::testing::speechPcm());
    return samples;
}

// One controller with everything it reaches replaced, and logs of what it did.
struct Rig {
    // `standard` and `scratch` back the settings, while `defaults` goes to the controller, which
    // keeps its record of muted speakers there. Members are initialized in declaration order, so
    // the stores have to stand before the settings that are built from them.
    talvoren::testing::MemoryPreferences standard, scratch, defaults;
    talvoren::testing::MemorySecretStore secrets;
    AppSettings settings{standard, scratch, secrets, LocaleInfo{"US", {"en-US"}}};
    talvoren::testing::ManualTimers clock;
    // Runs on the same manual clock as the controller, so one advance() moves both the timers of a
    // take and the time a message stays on the indicator.
    talvoren::testing::ManualPillTimers pillTimers{clock};
    RecordingScreenReader reader;
    StillMotion motion;
    PillController pill{PillController::Services{
        &settings, &reader, &motion, &pillTimers, [] { return QPoint(10, 10); }, {}}};
    talvoren::testing::FakeSystemPermissions permissions;
    talvoren::testing::FakeSoundClassifier sounds;
    // Not owned: the controller owns the recorder. It is null until make() has run, so a test that
    // arranges the recorder has to do so afterwards.
    FakeRecorder* recorder = nullptr;
    // Read again at each query through the lambda in make(), so a change made after the controller
    // exists still counts. The same goes for `focus`.
    std::optional<RunningApplication> frontmost = RunningApplication{42, "Notes", "org.gnome.TextEditor"};
    FocusContext focus;
    std::optional<FailedStore::Take> saved;
    QStringList cues;
    // Called from inside the cue, which lets a test look at the outside world at the very moment a
    // sound would play.
    std::function<void()> atCue;
    // Logs transitions, not the state at the outset: a completed take reads recording, processing,
    // idle, and a refused press leaves the list empty.
    QList<State> states;
    QList<DictationMode> takes;
    QList<Samples> takeAudio;
    QList<DictationTrace> traces;
    int visibleTextReads = 0;
    int playbackQuestions = 0;
    // The controller's state at the moment of each playback question, noted before the question is
    // answered.
    QList<State> askedWhile;
    bool answerMute = true;
    // Called from inside runTake while the controller is still processing. Advancing the clock
    // here stands for a transcription that takes time.
    std::function<void()> whileProcessing;
    // Declared last, so it is destroyed first, while the settings, clock, indicator and
    // permissions its services point to are still alive.
    std::unique_ptr<DictationController> controller;

    // Starts from a situation in which a plain press is accepted: a provider that needs no API
    // key, microphone access granted and an ordinary text field in focus. A test then changes just
    // the part it is about.
    Rig() {
        settings.setProvider(Provider::local);
        settings.setSoundTheme(SoundTheme::off);
        permissions.microphone = AuthorizationStatus::authorized;
        focus.appName = QStringLiteral("Notes");
        focus.bundleID = QStringLiteral("org.gnome.TextEditor");
    }

    // Builds the controller from pointers and lambdas that refer to this Rig, so the Rig has to
    // stay where it is and outlive the controller. Settings and most fakes may still be changed
    // afterwards; `saved` has to be set before.
    DictationController& make() {
        DictationController::Services s;
        s.settings = &settings;
        s.defaults = &defaults;
        auto rec = std::make_unique<FakeRecorder>();
        // The raw pointer is taken before ownership moves into the services; after the move `rec`
        // is null.
        recorder = rec.get();
        s.recorder = std::move(rec);
        s.pill = &pill;
        s.timers = &clock;
        s.permissions = &permissions;
        s.frontmost = [this] { return frontmost; };
        s.capture = [this](const std::optional<RunningApplication>&, bool) { return focus; };
        s.visibleText = [this](const std::optional<RunningApplication>&,
                               const std::shared_ptr<AccessibleElement>&,
                               int limit) -> std::optional<QString> {
            ++visibleTextReads;
            // Checks the request itself: the controller has to ask for at most 4000 characters of
            // visible text.
            EXPECT_EQ(limit, 4000);
            return QStringLiteral("Anna: are we still on for Friday?");
        };
        s.cue = [this](SoundCue cue) {
            // Indexed by the value of the cue, so the order of the names has to follow the order
            // of SoundCue.
            static const char* names[] = {"start", "stop", "done", "cancel", "error"};
            cues << names[int(cue)];
            if (atCue) atCue();
        };
        s.sounds = &sounds;
        s.previewReady = [] { return false; };
        s.prewarm = [] {};
        s.loadFailed = [this] { return saved; };
        // Answers within the call, so the chosen playback mode is already stored when the clock's
        // advance() returns.
        s.askPlaybackQuestion = [this](const std::function<void(bool)>& answer) {
            ++playbackQuestions;
            askedWhile << controller->state();
            answer(answerMute);
        };
        s.recordTrace = [this](const DictationTrace& trace) { traces << trace; };
        // Returns at once, so a kept take goes through processing and back to idle inside the call
        // that ended it. It neither touches the indicator nor records a trace, which is why the
        // "Transcribing…" phase is still there afterwards.
        s.runTake = [this](const TakeServices&, const Take& take) {
            takes << take.mode;
            takeAudio << take.samples;
            if (whileProcessing) whileProcessing();
        };
        controller = std::make_unique<DictationController>(std::move(s));
        // Connected once the controller is built, so the log starts with the first change a test
        // brings about.
        controller->onStateChange = [this](State st) { states << st; };
        return *controller;
    }

    PillModel::Phase phase() { return pill.model().phase(); }
};

// A step of a talk-key script: advance the clock by `wait`, then do one thing.
struct Step {
    enum Op { press, release, other, modifiers, speak } op;
    double wait = 0;
    // Modifier keys held, used by the press and modifiers steps alone.
    quint64 flags = 0;
    // A release: the hold as the desktop timed it; another key: its time since the press.
    std::optional<double> desktopHeld = std::nullopt;
};

struct TalkCase {
    const char* name;
    TalkMode mode;
    std::vector<Step> steps;
    QList<State> states;
    QStringList cues;
    bool locked; // at the end, when still recording
};

// Runs each script against a fresh controller and compares the whole sequence of states and cues.
// The time limits are pinned from both sides: a release after 0.3 s is a hold and after 0.29 s a
// tap; a second press 0.44 s after the release locks and one after 0.45 s does not; another key
// cancels at 0.59 s but not at 0.6 s.
TEST(DictationControllerTest, TalkModesAsTheKeyIsUsed) {
    using enum Step::Op;
    const quint64 shift = KeyCombo::shift;
    const QList<State> take{State::recording, State::processing, State::idle};
    // A tap that comes to nothing: recording starts and is cancelled without reaching processing,
    // so its cues are "start" and "cancel".
    const QList<State> tap{State::recording, State::idle};
    // Scripts that expect processing contain a speak step, since a take without voice is dropped.
    // In "hands-free ends with the next press", the first release after 0.1 s locks the take, the
    // press 2 s later stops it, and the release that follows must change nothing.
    const TalkCase cases[] = {
        {"hold finishes on release",
         TalkMode::holdOrTap,
         {{press}, {speak}, {release, 0.3}},
         take,
         {"start", "stop"},
         false},
        {"tap makes it hands-free",
         TalkMode::holdOrTap,
         {{press}, {release, 0.29}},
         {State::recording},
         {"start"},
         true},
        // Handled late or early, the events carry the desktop's times, and they decide.
        {"a hold the desktop timed, handled at once",
         TalkMode::holdOrTap,
         {{press}, {speak}, {release, 0.01, 0, 1.5}},
         take,
         {"start", "stop"},
         false},
        {"a tap the desktop timed, handled late",
         TalkMode::holdOrTap,
         {{press}, {release, 2.0, 0, 0.1}},
         {State::recording},
         {"start"},
         true},
        {"hands-free ends with the next press",
         TalkMode::holdOrTap,
         {{press}, {release, 0.1}, {speak}, {press, 2}, {release, 0.1}},
         take,
         {"start", "stop"},
         false},
        {"hold mode ignores a tap",
         TalkMode::hold,
         {{press}, {release, 0.1}},
         tap,
         {"start", "cancel"},
         false},
        {"hold mode: a second press is no lock",
         TalkMode::hold,
         {{press}, {release, 0.1}, {press, 0.1}},
         {State::recording, State::idle, State::recording},
         {"start", "cancel", "start"},
         false},
        {"double tap locks",
         TalkMode::doubleTap,
         {{press}, {release, 0.1}, {press, 0.44}, {release, 0.1}},
         {State::recording, State::idle, State::recording},
         {"start", "cancel", "start"},
         true},
        {"slow second tap is an ordinary take",
         TalkMode::doubleTap,
         {{press}, {release, 0.1}, {press, 0.45}, {speak}, {release, 1}},
         {State::recording, State::idle, State::recording, State::processing, State::idle},
         {"start", "cancel", "start", "stop"},
         false},
        {"toggle starts locked and stops on the next press",
         TalkMode::toggle,
         {{press}, {release, 1}, {speak}, {press, 3}},
         take,
         {"start", "stop"},
         false},
        {"toggle keeps going on release",
         TalkMode::toggle,
         {{press}, {release, 5}},
         {State::recording},
         {"start"},
         true},
        {"another key soon after the press cancels",
         TalkMode::holdOrTap,
         {{press}, {other, 0.59}},
         tap,
         {"start", "cancel"},
         false},
        {"another key later is typing",
         TalkMode::holdOrTap,
         {{press}, {other, 0.6}},
         {State::recording},
         {"start"},
         false},
        {"another key the desktop timed well into the take, handled with the late press",
         TalkMode::holdOrTap,
         {{press}, {other, 0.1, 0, 1.2}},
         {State::recording},
         {"start"},
         false},
        {"another key the desktop timed with the press, handled late",
         TalkMode::holdOrTap,
         {{press}, {other, 2.0, 0, 0.2}},
         tap,
         {"start", "cancel"},
         false},
        {"another key never cancels hands-free",
         TalkMode::toggle,
         {{press}, {other, 0.1}},
         {State::recording},
         {"start"},
         true},
        {"modifier alone while recording changes nothing",
         TalkMode::holdOrTap,
         {{press}, {modifiers, 0.1, 0}},
         {State::recording},
         {"start"},
         false},
        {"shift at the press",
         TalkMode::holdOrTap,
         {{press, 0, shift}},
         {State::recording},
         {"start"},
         false},
    };
    for (const TalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settings.setTalkMode(c.mode);
        DictationController& dc = rig.make();
        for (const Step& s : c.steps) {
            // Time passes before the event, so `wait` is the gap since the previous step and not
            // the time since the start of the script.
            rig.clock.advance(s.wait);
            switch (s.op) {
            case press:
                dc.hotkeyPressed(s.flags);
                break;
            case release:
                // Without a time from the desktop the controller measures the hold on the manual
                // clock. With one, the desktop wins: released after 0.01 s on the clock but held
                // 1.5 s by the desktop, the take counts as a hold.
                dc.hotkeyReleased(s.desktopHeld);
                break;
            case other:
                dc.otherKeyDown(0, s.desktopHeld);
                break;
            case modifiers:
                dc.modifiersChanged(s.flags);
                break;
            case speak:
                // Has to come after the press, because starting the recorder replaces its buffer.
                // Three seconds of voice is enough to be kept without asking the sound classifier.
                rig.recorder->buffer = speech();
                rig.recorder->voice = {3.0, 0.1};
                break;
            }
        }
        EXPECT_EQ(rig.states, c.states);
        EXPECT_EQ(rig.cues, c.cues);
        // The lock has a meaning just while a take is on, so `locked` is compared in that state
        // alone, both in the controller and on the indicator that shows it.
        if (dc.state() == State::recording) {
            EXPECT_EQ(dc.locked(), c.locked);
            EXPECT_EQ(rig.pill.model().locked(), c.locked);
        }
        if (!c.states.isEmpty() && c.states.last() == State::processing) {
            EXPECT_EQ(rig.phase(), PillModel::Phase::processing("Transcribing…"));
        }
    }
}

// With both modes enabled Shift wins over Control; a modifier whose mode is turned off is ignored,
// which leaves the other one free to decide.
TEST(DictationControllerTest, ModeFromModifiers) {
    struct Case {
        quint64 pressFlags;
        bool ask, command;
        // A modifier pressed once recording is under way. The test then sends the opposite one as
        // well, to see whether the mode changes a second time.
        std::optional<quint64> later;
        DictationMode mode;
    };
    const quint64 shift = KeyCombo::shift, control = KeyCombo::control;
    const Case cases[] = {
        {shift, true, true, {}, DictationMode::ask},
        {shift | control, true, true, {}, DictationMode::ask},
        {shift | control, false, true, {}, DictationMode::command},
        {shift, false, true, {}, DictationMode::dictation},
        {control, true, false, {}, DictationMode::dictation},
        // A take switches once, from dictation only.
        {0, true, true, shift, DictationMode::ask},
        {0, true, true, control, DictationMode::command},
        // With ask mode off Shift switches nothing, so a later Control still may.
        {0, false, true, shift, DictationMode::command},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.settings.setAskModeEnabled(c.ask);
        rig.settings.setCommandModeEnabled(c.command);
        DictationController& dc = rig.make();
        dc.hotkeyPressed(c.pressFlags);
        if (c.later) {
            dc.modifiersChanged(*c.later);
            // After Shift has switched to ask, this Control must not switch again. In the last row
            // ask mode is off, so Shift did nothing and it is this Control that turns the take
            // into a command.
            dc.modifiersChanged(*c.later == shift ? control : shift);
        }
        EXPECT_EQ(dc.mode(), c.mode) << c.pressFlags << " " << c.later.value_or(0);
        EXPECT_EQ(rig.pill.model().mode(), c.mode);
    }
}

// Each refused press must leave no state change, no cue and no running recorder, just a message
// that is shown and spoken and goes away by itself.
TEST(DictationControllerTest, RefusalsAndDroppedTakes) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
        PillModel::Phase phase;
        // Seconds the message stays. The longer text about hidden fields gets 4.0 s, other errors
        // 2.4 s and the neutral notice of a blocked app 1.4 s.
        double shownFor;
        QStringList cues;
        // Tells where the refusal happened. It is 0 when the permission, the key or the app rules
        // the take out beforehand, and 1 when the recorder was already asked to start, as with a
        // password field, and then has to be stopped again.
        int recorderStarts;
    };
    auto msg = [](const char* text, bool error) {
        return PillModel::Phase::message(QString::fromUtf8(text), error);
    };
    const Case cases[] = {
        {"microphone denied",
         [](Rig& r) { r.permissions.microphone = AuthorizationStatus::denied; },
         msg("No microphone found: connect one and try again", true),
         2.4,
         {},
         0},
        {"no provider key",
         [](Rig& r) { r.settings.setProvider(Provider::groq); },
         msg("Add an API key in Settings", true),
         2.4,
         {},
         0},
        {"blocked app",
         [](Rig& r) { r.settings.setBlockedApps({"org.gnome.TextEditor"}); },
         msg("Talvoren is off in Notes", false),
         1.4,
         {},
         0},
        {"blocked app without a name",
         [](Rig& r) {
             r.settings.setBlockedApps({"org.gnome.TextEditor"});
             r.frontmost->localizedName.clear();
         },
         msg("Talvoren is off in this app", false),
         1.4,
         {},
         0},
        {"recorder cannot start",
         [](Rig& r) { r.recorder->failStart = true; },
         msg("No microphone input available", true),
         2.4,
         {},
         1},
        {"password field",
         [](Rig& r) { r.focus.isSecureField = true; },
         msg("Can't dictate into password fields", true),
         2.4,
         {},
         1},
        // A program that keeps its fields off the bus: refused, with what is true and the way out.
        {"program that hides its fields",
         [](Rig& r) {
             // Hidden fields are reported as secure as well, so this row also checks that the
             // specific message wins over the one about password fields.
             r.focus.isSecureField = true;
             r.focus.fieldsHidden = true;
             r.focus.appName = QStringLiteral("FeatherPad");
         },
         msg("Talvoren can't see the text fields of FeatherPad. Quit and reopen FeatherPad, then dictate "
             "again",
             true),
         4.0,
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        DictationController& dc = rig.make();
        // Runs after make(), because some rows change the recorder, which does not exist before
        // that.
        c.arrange(rig);
        int settingsOpened = 0;
        // The notifications object is shared and outlives this round. Using the controller as
        // context ends the connection with it, so the lambda is not called later with a counter
        // that is gone.
        QObject::connect(&AppNotifications::shared(), &AppNotifications::openSettings, &dc,
                         [&] { ++settingsOpened; });
        dc.hotkeyPressed(0);
        EXPECT_EQ(dc.state(), State::idle);
        EXPECT_TRUE(rig.states.isEmpty());
        EXPECT_EQ(rig.phase(), c.phase);
        EXPECT_EQ(rig.reader.spoken.value(0), c.phase.text);
        EXPECT_EQ(rig.cues, c.cues);
        EXPECT_EQ(rig.recorder->starts, c.recorderStarts);
        EXPECT_FALSE(rig.recorder->running);
        // Just the refusal for want of a key opens the settings, as that is where the user can put
        // it right.
        EXPECT_EQ(settingsOpened, std::string(c.name) == "no provider key" ? 1 : 0);
        // The message stays for its time, then the indicator hides.
        rig.clock.advance(c.shownFor - 0.05);
        EXPECT_EQ(rig.phase(), c.phase);
        rig.clock.advance(1.0);
        EXPECT_EQ(rig.phase().kind, Kind::hidden);
    }
    // Microphone access never asked: ask, start nothing, and the user presses again.
    Rig rig;
    DictationController& dc = rig.make();
    rig.permissions.microphone = AuthorizationStatus::notDetermined;
    dc.hotkeyPressed(0);
    EXPECT_EQ(dc.state(), State::idle);
    // Waits in real time, not on the manual clock, because the permission request may be made
    // after hotkeyPressed() has returned.
    EXPECT_TRUE(talvoren::testing::waitFor([&] { return rig.permissions.microphoneRequests == 1; }, 5000));
    EXPECT_EQ(rig.phase().kind, Kind::hidden);
}

TEST(DictationControllerTest, DroppedAndCancelledTakes) {
    struct Case {
        const char* name;
        Samples audio;
        AudioRecorder::VoiceSoFar voice;
        // Empty where the classifier should not be consulted at all; the check on the number of
        // calls relies on it.
        std::optional<QString> classifierSays; // "speech" or "music"
        std::optional<PillModel::Phase> phase;
        QList<State> states;
    };
    // One second at 16 kHz, the same length as the tone below, which is why the trace of a dropped
    // take must report 1.0 s of audio.
    const Samples silence(16000, 0.0f);
    const Samples hum = talvoren::testing::tone(1.0, 180, 0.3f);
    const Case cases[] = {
        {"nothing heard",
         silence,
         {0, 1},
         {},
         PillModel::Phase::message("Didn't catch that", true),
         {State::recording, State::idle}},
        {"sound but no speech",
         hum,
         {0.5, 0.1},
         "music",
         PillModel::Phase::message("Didn't hear anyone speaking", true),
         {State::recording, State::idle}},
        {"the classifier hears speech",
         hum,
         {0.5, 0.1},
         "speech",
         PillModel::Phase::processing("Transcribing…"),
         {State::recording, State::processing, State::idle}},
        {"a long voiced take skips the classifier",
         speech(),
         {3.0, 0.1},
         "music",
         PillModel::Phase::processing("Transcribing…"),
         {State::recording, State::processing, State::idle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.classifierSays) {
            // The winning label gets 0.9 and the other next to nothing, so the outcome does not
            // hang on a borderline score.
            const bool sp = *c.classifierSays == "speech";
            rig.sounds.answer = std::vector<SoundClassifier::Labels>{
                {{QStringLiteral("speech"), sp ? 0.9 : 0.05}, {QStringLiteral("music"), sp ? 0.0 : 0.9}}};
        }
        DictationController& dc = rig.make();
        dc.hotkeyPressed(0);
        rig.recorder->buffer = c.audio;
        rig.recorder->voice = c.voice;
        // Two seconds make the release a hold. A release straight after the press would count as a
        // tap and leave the take running hands-free.
        rig.clock.advance(2);
        dc.hotkeyReleased();
        EXPECT_EQ(rig.states, c.states);
        EXPECT_EQ(rig.phase(), c.phase);
        // What the indicator shows is heard: a message whole, a step of the work as progress.
        if (c.phase && c.phase->kind == Kind::processing) {
            EXPECT_EQ(rig.reader.progress, QStringList{c.phase->text});
        } else if (c.phase) {
            EXPECT_TRUE(rig.reader.spoken.contains(c.phase->text))
                << rig.reader.spoken.join('|').toStdString();
            EXPECT_TRUE(rig.reader.progress.isEmpty()) << rig.reader.progress.join('|').toStdString();
        }
        // Dropped or kept, the take ends with the stop cue. The cancel cue belongs to takes that
        // were called off.
        EXPECT_EQ(rig.cues, (QStringList{"start", "stop"}));
        // The classifier is asked when there is some voice but less than 2.5 s of it. The 0.5 s
        // hum needs one call; the 3.0 s take needs none, so the "music" answer prepared for it has
        // no effect.
        EXPECT_EQ(rig.sounds.calls, c.voice.voiced < 2.5 && c.classifierSays ? 1 : 0);
        // A take dropped here leaves its trace as one that went on does at its end.
        if (c.states.contains(State::processing)) {
            // For a kept take the trace is left to the processing step, which the rig has
            // replaced, so none may show up here.
            EXPECT_TRUE(rig.traces.isEmpty());
        } else {
            ASSERT_EQ(rig.traces.size(), 1);
            const DictationTrace& trace = rig.traces.first();
            EXPECT_EQ(trace.outcome, QStringLiteral("empty"));
            EXPECT_EQ(trace.app, QStringLiteral("org.gnome.TextEditor"));
            EXPECT_EQ(trace.mode, QStringLiteral("dictation"));
            // Comes from the 16000 samples in the buffer, not from the 2 s that passed on the
            // clock.
            EXPECT_EQ(trace.audioSeconds, 1.0);
            EXPECT_TRUE(trace.date.isValid());
        }
    }

    // A cancel with a message shows it; the shell passes "Cancelled".
    Rig rig;
    DictationController& dc = rig.make();
    dc.hotkeyPressed(0);
    dc.cancel(QStringLiteral("Cancelled"));
    EXPECT_EQ(rig.phase(), PillModel::Phase::message("Cancelled", true));
    EXPECT_EQ(rig.cues, (QStringList{"start", "cancel"}));
    EXPECT_FALSE(rig.recorder->running);
    rig.clock.advance(1.5);
    EXPECT_EQ(rig.phase().kind, Kind::hidden);
}

// Follows one command take from the press to the cancel, then checks two situations in which a
// press must be ignored.
TEST(DictationControllerTest, TakeStartFillsTheIndicatorAndContext) {
    Rig rig;
    rig.settings.setTalkMode(TalkMode::holdOrTap);
    DictationController& dc = rig.make();
    dc.hotkeyPressed(KeyCombo::control);
    EXPECT_EQ(dc.state(), State::recording);
    // A static flag, readable without a controller: true while this take is on and false again
    // once it is cancelled.
    EXPECT_TRUE(DictationController::busy);
    EXPECT_EQ(rig.phase().kind, Kind::recording);
    EXPECT_EQ(rig.pill.model().appLabel(),
              QStringLiteral("Notes · ") + shortLabel(rig.settings.tone(rig.focus)));
    EXPECT_EQ(rig.reader.spoken, (QStringList{"Command: listening"}));
    // Command and ask takes read what is on screen when nothing is selected.
    EXPECT_EQ(dc.context().conversation, QStringLiteral("Anna: are we still on for Friday?"));
    // Reading the screen of another program is costly, so one take does it a single time.
    EXPECT_EQ(rig.visibleTextReads, 1);
    dc.cancel(std::nullopt);
    EXPECT_FALSE(DictationController::busy);

    // Paused: the onboarding listens to the key itself.
    DictationController::paused = true;
    dc.hotkeyPressed(0);
    DictationController::paused = false;
    EXPECT_EQ(dc.state(), State::idle);

    // A press while processing changes nothing, and neither does its release.
    dc.setState(State::processing);
    // setState() itself reports a change, so the log is cleared after it and holds just what the
    // press and release cause.
    rig.states.clear();
    dc.hotkeyPressed(0);
    dc.hotkeyReleased();
    EXPECT_TRUE(rig.states.isEmpty());
    dc.setState(State::idle);
}

TEST(DictationControllerTest, TimersOfATake) {
    // The maximum length ends even a take that never pauses.
    {
        Rig rig;
        DictationController& dc = rig.make();
        dc.begin(DictationMode::dictation);
        dc.lockHandsFree();
        rig.recorder->buffer = speech();
        // A pause of 100 s is far beyond any natural pause, but 0.7 s of voice is too little for
        // the automatic end. What stops this take is the length limit alone.
        rig.recorder->voice = {0.7, 100};
        rig.clock.advance(1199.9);
        EXPECT_EQ(dc.state(), State::recording) << "0.7 s of voice never ends a hands-free take by itself";
        // Moves from 1199.9 s to 1200.1 s and so passes the limit of 1200 s, twenty minutes.
        rig.clock.advance(0.2);
        // value() gives a default for an absent entry, so a take that did not end fails the
        // comparison and does not index past the list.
        EXPECT_EQ(rig.states.value(1), State::processing);
    }
    // Hands-free ends after the natural pause, once enough was said.
    {
        Rig rig;
        rig.settings.setHandsFreePause(2.5);
        DictationController& dc = rig.make();
        dc.begin(DictationMode::dictation);
        dc.lockHandsFree();
        rig.recorder->buffer = speech();
        // Enough voice, but the 1.0 s of quiet is shorter than the 2.5 s pause that was set, so
        // the take goes on.
        rig.recorder->voice = {1.5, 1.0};
        rig.clock.advance(1.0);
        EXPECT_EQ(dc.state(), State::recording);
        // Now 2.6 s of quiet exceeds the pause. One step of 0.25 s has to be enough for the
        // controller to look at the recorder again and finish the take.
        rig.recorder->voice = {1.5, 2.6};
        rig.clock.advance(0.25);
        EXPECT_EQ(rig.states, (QList<State>{State::recording, State::processing, State::idle}));
    }
    // Without automatic end, hands-free runs on.
    {
        Rig rig;
        rig.settings.setAutoStopHandsFree(false);
        DictationController& dc = rig.make();
        dc.begin(DictationMode::dictation);
        dc.lockHandsFree();
        // Well past both conditions for the automatic end, so it is the setting alone that keeps
        // this take recording.
        rig.recorder->voice = {5, 30};
        rig.clock.advance(10);
        EXPECT_EQ(dc.state(), State::recording);
    }
}

// Ends the recorder's run in the middle of a take, with and without a successor, and checks that
// nothing recorded before the loss is dropped or put in the wrong order.
TEST(DictationControllerTest, AMicThatGoesMidTakeKeepsTheAudioBeforeIt) {
    // Two runs told apart by their sound: speech on the device that goes, a tone on the next.
    Samples second;
    // Two seconds of tone at 16 kHz. As its samples differ from the speech, runs that were swapped
    // or lost would show in the comparison.
    for (int i = 0; i < 16000 * 2; ++i)
        second.push_back(0.3f * std::sin(float(i) * 0.1f));
    struct Case {
        const char* name;
        bool deviceLost; // otherwise the engine resets
        bool nextStarts;
        bool stillRecording; // after the loss
    };
    const Case cases[] = {
        {"the device goes, the next one starts", true, true, true},
        {"the device goes, none starts", true, false, false},
        {"the engine resets, the same device starts", false, true, true},
        {"the engine resets, no device starts", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        DictationController& dc = rig.make();
        dc.hotkeyPressed(0);
        rig.recorder->uid = QStringLiteral("talvoren_gone_mic");
        rig.recorder->buffer = speech();
        rig.recorder->voice = {3.0, 0.1};
        rig.clock.advance(3);
        // Set just before the loss: the first start must have succeeded, and this decides how the
        // restart goes.
        rig.recorder->failStart = !c.nextStarts;
        // The controller reacts inside this call, so its state can be checked on the next line
        // without moving the clock. If no device starts, it ends the take by itself with the audio
        // it has.
        rig.recorder->endRun(c.deviceLost);
        EXPECT_EQ(dc.state() == State::recording, c.stillRecording);
        Samples whole = speech();
        if (c.stillRecording) {
            // Filled in after the restart, which has just replaced the buffer with that of a new,
            // empty run.
            rig.recorder->buffer = second;
            whole.insert(whole.end(), second.begin(), second.end());
            rig.clock.advance(2);
            dc.hotkeyReleased();
        }
        // Both runs go to processing as one recording, the lost device's first.
        ASSERT_EQ(rig.takeAudio.size(), 1);
        // The expected value joins the runs first and trims the result as a whole. Trimming each
        // run separately would also cut quiet on either side of the join.
        EXPECT_EQ(rig.takeAudio.first(), Pipeline::tightenedTake(whole, AudioRecorder::trimRange(whole)));
    }
}

// Covers two ways into the controller that bypass the talk key: a word learned from a correction,
// and sending a failed take again.
TEST(DictationControllerTest, LearnedWordsAndRetry) {
    Rig rig;
    rig.settings.setAutoLearn(true);
    DictationController& dc = rig.make();
    dc.learned(QStringLiteral("Kubernetes"));
    EXPECT_TRUE(rig.settings.dictionary().contains("Kubernetes"));
    EXPECT_EQ(rig.phase(), PillModel::Phase::message("Learned “Kubernetes”", false));
    // The message still stands at 1.7 s and is gone at 2.2 s.
    rig.clock.advance(1.7);
    EXPECT_EQ(rig.phase().kind, Kind::message);
    rig.clock.advance(0.5);
    EXPECT_EQ(rig.phase().kind, Kind::hidden);
    // While a take records the word is kept quietly.
    dc.hotkeyPressed(0);
    dc.learned(QStringLiteral("Grafana"));
    EXPECT_TRUE(rig.settings.dictionary().contains("Grafana"));
    // The recording display must not be replaced by the message about the new word, although the
    // word itself is stored.
    EXPECT_EQ(rig.phase().kind, Kind::recording);
    dc.cancel(std::nullopt);
    // Gives the indicator time to hide after the cancel, so that the next check sees what
    // learned() does and not what the take left behind.
    rig.clock.advance(0.5);
    // A known word shows nothing.
    dc.learned(QStringLiteral("Kubernetes"));
    EXPECT_EQ(rig.phase().kind, Kind::hidden);
    rig.settings.setAutoLearn(false);
    dc.learned(QStringLiteral("Prometheus"));
    EXPECT_FALSE(rig.settings.dictionary().contains("Prometheus"));

    // Retry: nothing saved, nothing happens; a saved take goes straight to processing.
    rig.states.clear();
    dc.retryLast();
    EXPECT_TRUE(rig.states.isEmpty());
    Rig withSaved;
    // Set before make(), since the controller must already know of the failed take when the next
    // lines look at it.
    withSaved.saved = FailedStore::Take{speech(), withSaved.focus, DictationMode::command};
    DictationController& again = withSaved.make();
    ASSERT_TRUE(again.lastFailed);
    again.retryLast();
    // No recording state comes first: the saved samples are used and the microphone is left alone.
    EXPECT_EQ(withSaved.states, (QList<State>{State::processing, State::idle}));
    EXPECT_EQ(withSaved.phase(), PillModel::Phase::processing("Transcribing…"));
}

// While a long take is still being recorded, finished stretches are sent ahead. This checks when a
// piece is cut, whether it is transcribed and whether its text is also polished in advance.
TEST(DictationControllerTest, ChunksAreCutOnlyAtPausesAfterSevenSeconds) {
    // Speech up to `total` samples whose last 0.4 s is quiet (or loud).
    const auto take = [](size_t total, bool quietEnd) {
        Samples out;
        while (out.size() < total)
            out.insert(out.end(), speech().begin(), speech().end());
        out.resize(total);
        for (size_t i = total - 6400; i < total; ++i)
            out[i] = quietEnd ? 0.0f : 0.3f * std::sin(float(i) * 0.2f);
        return out;
    };
    struct Case {
        const char* name;
        Samples audio;
        CleanupMode cleanup;
        DictationMode mode;
        int transcribed, polished;
    };
    // 7 s at 16 kHz is 112000 samples. That length must not be cut yet, while 112001 samples
    // ending in a pause must. The 200000 samples, 12.5 s, stay whole because they end loud.
    const Case cases[] = {
        {"7 s exactly: nothing", take(112000, true), CleanupMode::automatic, DictationMode::dictation, 0, 0},
        {"one sample more at a pause: one chunk", take(112001, true), CleanupMode::automatic,
         DictationMode::dictation, 1, 1},
        {"no pause: nothing", take(200000, false), CleanupMode::automatic, DictationMode::dictation, 0, 0},
        {"silent chunk: cut but not sent", Samples(112001, 0.0f), CleanupMode::automatic,
         DictationMode::dictation, 0, 0},
        {"rules clean-up: no streaming pieces", take(112001, true), CleanupMode::rules,
         DictationMode::dictation, 1, 0},
        {"command takes: no streaming pieces", take(112001, true), CleanupMode::automatic,
         DictationMode::command, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settings.setProvider(Provider::custom);
        rig.settings.setCleanupMode(c.cleanup);
        // Atomic because the chunk engines may run on another thread while the test polls the
        // counts.
        std::atomic<int> transcribed{0}, polished{0};
        std::atomic<size_t> chunkLength{0};
        // The rig's parts, with chunk engines that count what reaches them.
        DictationController::Services s;
        // Built by hand, as make() offers no place for the chunk engines. The rig's own
        // `controller` and `recorder` therefore stay null here, and `rec` is the handle to use.
        s.settings = &rig.settings;
        s.defaults = &rig.defaults;
        auto recorder = std::make_unique<FakeRecorder>();
        FakeRecorder* rec = recorder.get();
        s.recorder = std::move(recorder);
        s.pill = &rig.pill;
        s.timers = &rig.clock;
        s.permissions = &rig.permissions;
        s.frontmost = [] { return std::nullopt; };
        s.capture = [&](const std::optional<RunningApplication>&, bool) { return rig.focus; };
        s.visibleText = [](auto&&...) { return std::nullopt; };
        s.cue = [](SoundCue) {};
        s.sounds = &rig.sounds;
        s.previewReady = [] { return false; };
        s.prewarm = [] {};
        s.loadFailed = [] { return std::nullopt; };
        s.transcribeChunk = [&](const Samples& samples, const ProviderEndpoint&, const QStringList&,
                                const CancellationToken&) {
            // Stored before the count goes up, so whoever sees the new count also sees the length
            // that belongs to it.
            chunkLength = samples.size();
            ++transcribed;
            return QStringLiteral("first part");
        };
        s.polishChunk = [&](const QString& raw, const FocusContext&) {
            ++polished;
            return StreamingPolish::Piece{raw, QStringLiteral("First part."), QStringLiteral("fast")};
        };
        // Declared after the counters and the rig, so it is destroyed before the things its
        // lambdas refer to.
        DictationController dc(std::move(s));
        dc.begin(c.mode);
        // Has to follow begin(), which starts the recorder and thereby replaces the buffer.
        rec->buffer = c.audio;
        rig.clock.advance(0.25);
        EXPECT_TRUE(talvoren::testing::waitFor(
            [&] { return transcribed == c.transcribed && polished == c.polished; }, 5000))
            << transcribed << " " << polished;
        if (c.transcribed) {
            // The chunk ends 0.2 s before the end, inside the pause, trimmed of its silence.
            EXPECT_LT(chunkLength.load(), size_t(112001 - 3200));
            EXPECT_GT(chunkLength.load(), size_t(16000));
        }
        // The same audio is not cut twice.
        rig.clock.advance(0.5);
        // The buffer has not grown. If the controller did not remember how far it had cut, these
        // further ticks would send the same stretch again.
        EXPECT_EQ(transcribed, c.transcribed);
        dc.cancel(std::nullopt);
    }
}

// --- On the private sound server ---

class SpeakerMuting : public ::testing::Test {
protected:
    void SetUp() override {
        if (!talvoren::testing::VirtualMic::serverAvailable()) GTEST_SKIP();
        ASSERT_TRUE(m_lock.isLocked());
        ASSERT_EQ(AudioDevices::defaultOutputUID(), QStringLiteral("talvoren_speaker"));
        speaker(false);
    }
    void TearDown() override {
        // Clears the mute both through the app's own code and through the mixer command, so a test
        // that stopped halfway does not leave the speaker silent for the next one.
        AudioDevices::setOutputMuted(QStringLiteral("talvoren_speaker"), false);
        speaker(false);
    }
    // The output's own mute switch, as the desktop's mixer sets it.
    static void speaker(bool muted) {
        talvoren::testing::runTool(QStringLiteral("pactl"),
                                   {QStringLiteral("set-sink-mute"), QStringLiteral("talvoren_speaker"),
                                    muted ? QStringLiteral("1") : QStringLiteral("0")});
    }
    static QMap<QString, bool> streamsMuted() { return talvoren::testing::streamsMuted(); }
    // A take in ask mode asks nothing afterwards.
    static void expectNoQuestionAfterATake() {
        Rig rig;
        rig.settings.setPlaybackMode(PlaybackMode::ask);
        DictationController& dc = rig.make();
        dc.hotkeyPressed(0);
        rig.clock.advance(0.3);
        dc.hotkeyReleased();
        rig.clock.advance(5);
        EXPECT_EQ(rig.playbackQuestions, 0);
        EXPECT_EQ(rig.settings.playbackMode(), PlaybackMode::ask);
    }
    static bool play(QProcess& player, const QString& name) {
        return talvoren::testing::playOnSpeakers(player, name);
    }
    // A member, so the default devices stay locked from before SetUp() until after TearDown().
    talvoren::testing::ServerDefaultsLock m_lock;
};

// Muting for a take quiets the other programs' streams, each of its own, and gives them their
// sound back at the end; the output's own switch is never touched.
TEST_F(SpeakerMuting, MutesDuringATakeAndRestoresAfter) {
    QProcess music;
    ASSERT_TRUE(play(music, QStringLiteral("Music")));
    // Stream name to muted state. Comparing the whole map would also reveal a stream that should
    // not be there.
    const QMap<QString, bool> playing{{QStringLiteral("Music"), false}};
    const QMap<QString, bool> quiet{{QStringLiteral("Music"), true}};
    Rig rig;
    rig.settings.setPlaybackMode(PlaybackMode::mute);
    DictationController& dc = rig.make();
    dc.hotkeyPressed(0);
    // The mute comes with a delay: at 0.2 s the music still plays, at 0.3 s it is quiet.
    rig.clock.advance(0.2);
    EXPECT_EQ(streamsMuted(), playing);
    rig.clock.advance(0.1);
    EXPECT_EQ(streamsMuted(), quiet);
    EXPECT_EQ(AudioDevices::outputMuted(), false);
    // What was muted is written down while the mute lasts, because restoreSpeakersAfterCrash() has
    // nothing else to go by if the program dies in between.
    EXPECT_EQ(rig.defaults.boolValue(DictationController::mutedKey), true);
    EXPECT_EQ(rig.defaults.stringValue(DictationController::mutedOutputKey),
              QStringLiteral("talvoren_speaker"));
    dc.cancel(std::nullopt);
    EXPECT_EQ(streamsMuted(), playing);
    // The record has to disappear with the mute; a leftover would make the next start undo a mute
    // that is no longer there.
    EXPECT_FALSE(rig.defaults.contains(DictationController::mutedKey));
    EXPECT_FALSE(rig.defaults.contains(DictationController::mutedOutputKey));

    // The sound is back before the take's end cue plays, or it would never be heard.
    QList<QMap<QString, bool>> mutedAtCue;
    rig.atCue = [&] { mutedAtCue << streamsMuted(); };
    dc.hotkeyPressed(0);
    rig.clock.advance(0.5);
    EXPECT_EQ(streamsMuted(), quiet);
    dc.hotkeyReleased();
    // The first entry is the start cue, played before the delayed mute sets in; the second is the
    // stop cue, by which time the sound must be back.
    EXPECT_EQ(mutedAtCue, (QList<QMap<QString, bool>>{playing, playing}));
    // Detached before the next takes, whose cues are not part of this check.
    rig.atCue = {};
    rig.clock.advance(5);

    // "Hear it" mutes nothing; a take that ends before the delay mutes nothing either.
    rig.settings.setPlaybackMode(PlaybackMode::hear);
    dc.hotkeyPressed(0);
    rig.clock.advance(1);
    EXPECT_EQ(streamsMuted(), playing);
    dc.cancel(std::nullopt);
    rig.settings.setPlaybackMode(PlaybackMode::mute);
    dc.hotkeyPressed(0);
    dc.cancel(std::nullopt);
    // The delay runs out after the cancel. A mute timer left pending would fire now and silence
    // the music with no take to restore it.
    rig.clock.advance(1);
    EXPECT_EQ(streamsMuted(), playing);
    // Ends the player and waits for it, so its stream does not linger on the server into the next
    // test.
    music.kill();
    music.waitForFinished();
}

// A screen reader speaks through the speakers while its user dictates (and speaks the app's own
// messages): that voice is no sound playing to ask about, and muting for a take never silences it.
TEST_F(SpeakerMuting, AScreenReadersVoiceIsNotAskedAboutNorMuted) {
    talvoren::testing::SpeechServer reader;
    QString why;
    ASSERT_TRUE(reader.start(QProcessEnvironment::systemEnvironment(), &why, true)) << why.toStdString();
    ASSERT_TRUE(reader.say(QStringLiteral("Heading level one. Quarterly report. Link, read more.")));
    // Speech reaches the output some time after say() returns, so the test waits for sound before
    // it asks whose sound it is.
    ASSERT_TRUE(talvoren::testing::waitFor([] { return AudioDevices::outputIsPlaying(); }, 15000));
    const QString voice = QStringLiteral("speech-dispatcher-dummy");
    ASSERT_TRUE(streamsMuted().contains(voice))
        << QStringList(streamsMuted().keys()).join(", ").toStdString();
    // Something is playing, as was just established, yet it does not count as another program: the
    // voice is left out of the answer.
    EXPECT_FALSE(AudioDevices::othersArePlaying());
    expectNoQuestionAfterATake();
    {
        SCOPED_TRACE("muted while music plays too");
        // Speaks again because the first text may have ended by now, and the check needs the voice
        // and the music on the output together.
        ASSERT_TRUE(reader.say(QStringLiteral("Button, send.")));
        ASSERT_TRUE(talvoren::testing::waitFor([&] { return streamsMuted().contains(voice); }, 15000));
        QProcess music;
        ASSERT_TRUE(play(music, QStringLiteral("Music")));
        Rig rig;
        rig.settings.setPlaybackMode(PlaybackMode::mute);
        DictationController& dc = rig.make();
        dc.hotkeyPressed(0);
        rig.clock.advance(0.3);
        EXPECT_EQ(streamsMuted().value(QStringLiteral("Music")), true);
        // The default of true makes an absent stream count as muted, so the check fails if the
        // voice has gone from the list and cannot pass by accident.
        EXPECT_EQ(streamsMuted().value(voice, true), false) << "the screen reader went quiet";
        EXPECT_EQ(AudioDevices::outputMuted(), false);
        dc.cancel(std::nullopt);
        EXPECT_EQ(streamsMuted().value(QStringLiteral("Music")), false);
        music.kill();
        music.waitForFinished();
    }
}

// In ask mode nothing is muted; the user is asked once after the take, about 1.2 s later, and the
// answer becomes the playback mode.
TEST_F(SpeakerMuting, AskModeAsksOnceAfterATakeWhileAnotherProgramPlayed) {
    // Another program plays on the speaker for the whole test.
    QProcess music;
    // An endless stream of zeros: inaudible, but to the sound server a program that is playing.
    music.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("/dev/zero")});
    ASSERT_TRUE(music.waitForStarted());
    ASSERT_TRUE(talvoren::testing::waitFor([] { return AudioDevices::othersArePlaying(); }, 5000));
    struct Case {
        const char* name;
        bool cancelled;
        bool processedFor2s; // the take is kept and its text takes 2 s to arrive
        bool answerMute;
        // The playback mode expected at the end. The answer given is stored as mute or hear;
        // without a question the mode remains ask.
        std::optional<PlaybackMode> after; // none: not asked
    };
    const Case cases[] = {
        {"dropped take, mute", false, false, true, PlaybackMode::mute},
        {"dropped take, hear", false, false, false, PlaybackMode::hear},
        {"cancelled take", true, false, true, {}},
        // Still processing 1.2 s after the take: the question is skipped for good, and never
        // comes once the text has reached the user's app.
        {"long processing", false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settings.setPlaybackMode(PlaybackMode::ask);
        rig.answerMute = c.answerMute;
        DictationController& dc = rig.make();
        dc.hotkeyPressed(0);
        rig.clock.advance(0.3);
        EXPECT_EQ(AudioDevices::outputMuted(), false) << "ask mode mutes nothing";
        if (c.processedFor2s) {
            rig.recorder->buffer = speech();
            rig.recorder->voice = {3.0, 0};
            // Runs inside the release below, while the controller is processing. The 1.2 s mark
            // passes within these 2 s, so that is where a question at the wrong time would show
            // up.
            rig.whileProcessing = [&] {
                rig.clock.advance(2.0);
                EXPECT_EQ(rig.playbackQuestions, 0) << "asked while the take was on";
            };
        }
        if (c.cancelled)
            dc.cancel(std::nullopt);
        else
            dc.hotkeyReleased(); // without speech dropped, so the controller is idle at once
        if (c.processedFor2s) {
            ASSERT_EQ(rig.takes.size(), 1);
        }
        // Together with the next step this closes in on the delay: no question at 1.1 s, and at
        // 1.3 s it must have come if it comes at all.
        rig.clock.advance(1.1);
        EXPECT_EQ(rig.playbackQuestions, 0);
        rig.clock.advance(0.2);
        EXPECT_EQ(rig.playbackQuestions, c.after ? 1 : 0);
        EXPECT_FALSE(rig.askedWhile.contains(State::recording) || rig.askedWhile.contains(State::processing));
        EXPECT_EQ(rig.settings.playbackMode(), c.after.value_or(PlaybackMode::ask));
    }
    music.kill();
    music.waitForFinished();
}

TEST_F(SpeakerMuting, TheAppsOwnSoundsAreNoReasonToAsk) {
    // The start cue, and anything else this program plays, is on the output during the check.
    auto cue = SoundOutput::open(SoundDesign::sampleRate, QStringLiteral("Cue"));
    // Silent samples, twenty times the sample rate, so the stream outlasts the checks. The takes
    // below run on the manual clock and need little real time.
    cue->play(std::vector<float>(size_t(SoundDesign::sampleRate) * 20, 0.0f));
    ASSERT_TRUE(talvoren::testing::waitFor([] { return AudioDevices::outputIsPlaying(); }, 5000));
    // The output is busy, but with this program's own stream, which must not count as another
    // program playing.
    EXPECT_FALSE(AudioDevices::othersArePlaying());
    expectNoQuestionAfterATake();
    cue->close();
}

// Takes the record a dead run left behind and has it undone by a later start, while the default
// output has changed in the meantime.
TEST_F(SpeakerMuting, AfterACrashTheMutedOutputIsRestoredEvenWhenAnotherIsDefault) {
    // Lives outside the block below, since the rig's own store goes away with the rig. It plays
    // the part of the preferences on disk that survive a crash.
    talvoren::testing::MemoryPreferences defaults;
    QProcess music;
    ASSERT_TRUE(play(music, QStringLiteral("Music")));
    {
        // A run that muted the speaker and then died: its record is all that is left.
        Rig rig;
        rig.settings.setPlaybackMode(PlaybackMode::mute);
        DictationController& dc = rig.make();
        dc.hotkeyPressed(0);
        rig.clock.advance(0.3);
        ASSERT_EQ(streamsMuted().value(QStringLiteral("Music")), true);
        for (const QString& key : rig.defaults.allKeys())
            defaults.setValue(key, rig.defaults.value(key));
        // It never got to restore them: the controller is left behind, as a crash leaves it.
        [[maybe_unused]] DictationController* abandoned = rig.controller.release();
#if defined(__SANITIZE_ADDRESS__)
        // The leak is deliberate, so the leak checker is told to pass over it.
        __lsan_ignore_object(abandoned);
#endif
    }
    // Meanwhile the user plugged in other speakers, which became the default.
    const QString module =
        QString::fromUtf8(
            talvoren::testing::runTool(QStringLiteral("pactl"),
                                       {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                        QStringLiteral("sink_name=talvoren_other"),
                                        QStringLiteral("sink_properties=device.description=Other")}))
            .trimmed();
    talvoren::testing::runTool(QStringLiteral("pactl"),
                               {QStringLiteral("set-default-sink"), QStringLiteral("talvoren_other")});
    // Called while the other output is the default, so the right streams can be found just by the
    // output named in the record.
    DictationController::restoreSpeakersAfterCrash(defaults);
    // Back to the usual speaker before the extra one is unloaded, as the module takes its output
    // away with it and the fixture expects this default.
    talvoren::testing::runTool(QStringLiteral("pactl"),
                               {QStringLiteral("set-default-sink"), QStringLiteral("talvoren_speaker")});
    talvoren::testing::runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    EXPECT_EQ(streamsMuted().value(QStringLiteral("Music")), false);
    EXPECT_EQ(AudioDevices::outputMuted(), false);
    EXPECT_FALSE(defaults.contains(DictationController::mutedKey));
    EXPECT_FALSE(defaults.contains(DictationController::mutedOutputKey));
    // Nothing recorded: nothing touched.
    speaker(true);
    // With the record gone, a mute the user set is left alone, even though the output is the same
    // one.
    DictationController::restoreSpeakersAfterCrash(defaults);
    EXPECT_EQ(AudioDevices::outputMuted(), true);
    // An earlier version's record: it muted the output itself, and gets it back.
    defaults.setBool(DictationController::mutedKey, true);
    // The speaker is still muted from the step above, so this record has a real mute to undo.
    defaults.setString(DictationController::mutedOutputKey, QStringLiteral("talvoren_speaker"));
    DictationController::restoreSpeakersAfterCrash(defaults);
    EXPECT_EQ(AudioDevices::outputMuted(), false);
    music.kill();
    music.waitForFinished();
}

// A microphone that stays silent: the take goes on where there is somewhere else to record from,
// and says so; where nothing would change, or only the speakers would be heard, it says nothing of
// a switch and marks the microphone silent.
TEST(DictationControllerTest, ASilentMicrophoneSwitchesOnlyToAnotherMicrophone) {
    if (!talvoren::testing::VirtualMic::serverAvailable()) GTEST_SKIP();
    const talvoren::testing::ServerDefaultsLock lock;
    ASSERT_TRUE(lock.isLocked());
    using talvoren::testing::VirtualMic;
    enum class Others { none, anotherMic, onlyTheSpeakers };
    const struct {
        const char* name;
        Others others;
        std::optional<QString> said; // the message of a switch
        // Without a tray, before the user has set up: the setup's window has no Menu button.
        bool settingUpWithoutTray = false;
        // Where the warning of a silent microphone sends the user.
        QString fix = QStringLiteral("Fix it from the tray icon.");
    } rows[] = {
        {"the only microphone, already the system default", Others::none, std::nullopt},
        {"another microphone", Others::anotherMic, QStringLiteral("That mic is silent, switched to Headset")},
        {"the only microphone, the speakers' monitor the system default", Others::onlyTheSpeakers,
         std::nullopt},
        {"the only microphone, during the setup without a tray", Others::none, std::nullopt, true,
         QStringLiteral("Check it in your desktop's sound settings.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Shared by the whole process, so each row sets both values and the end of the test puts
        // them back.
        TrayPresence::shared().setShown(!row.settingUpWithoutTray);
        TrayPresence::shared().setSetUp(!row.settingUpWithoutTray);
        std::unique_ptr<VirtualMic> headset;
        // Holds the suite's usual microphone unplugged for as long as it has a value, so the
        // device returns at the end of the row.
        std::optional<talvoren::testing::SuiteMicUnplugged> onlyHeadset;
        if (row.others != Others::none) {
            headset = VirtualMic::create(QStringLiteral("Headset"));
            ASSERT_TRUE(headset);
        }
        if (row.others == Others::onlyTheSpeakers) {
            ASSERT_TRUE(onlyHeadset.emplace().isUnplugged());
            // A monitor delivers what the speakers play. With the headset as the one real
            // microphone, following the system default would record that instead of the user's
            // voice.
            talvoren::testing::runTool(QStringLiteral("pactl"), {QStringLiteral("set-default-source"),
                                                                 QStringLiteral("talvoren_speaker.monitor")});
        }
        Rig rig;
        DictationController& dc = rig.make();
        dc.hotkeyPressed(0);
        ASSERT_EQ(dc.state(), State::recording);
        // The device the controller chose at the press; the rows without a switch must still be on
        // it at the end.
        const QString silent = rig.recorder->uid;
        ASSERT_FALSE(silent.isEmpty());
        rig.recorder->peak = 0;
        // The check for silence falls within the first 0.85 s of the take.
        rig.clock.advance(0.85);
        // Keeps what was announced after the start of the take. Without a "Listening" entry
        // indexOf() gives -1 and the whole list is compared, which would show up as a difference.
        const QStringList spoken =
            rig.reader.spoken.mid(rig.reader.spoken.indexOf(QStringLiteral("Listening")) + 1);
        if (row.said) {
            EXPECT_EQ(rig.phase(), PillModel::Phase::message(*row.said, true));
            EXPECT_EQ(spoken, QStringList{*row.said});
            EXPECT_EQ(rig.recorder->uid, headset->uid());
            // One start for the press and a second for the new device.
            EXPECT_EQ(rig.recorder->starts, 2);
            EXPECT_FALSE(dc.micWasSilent());
        } else {
            EXPECT_EQ(rig.phase().kind, Kind::recording) << rig.phase().text.toStdString();
            // What the indicator shows is also heard, without the sign.
            const QString warning = rig.pill.model().liveText();
            ASSERT_EQ(warning, QStringLiteral("⚠︎ Your microphone is silent. ") + row.fix);
            // The text up to the first space is the warning sign, which a screen reader should not
            // read out, so the spoken version begins after it.
            EXPECT_EQ(spoken, QStringList{warning.mid(warning.indexOf(QLatin1Char(' ')) + 1)});
            EXPECT_EQ(rig.recorder->uid, silent);
            EXPECT_EQ(rig.recorder->starts, 1) << "the recording was restarted";
            EXPECT_TRUE(dc.micWasSilent());
        }
        EXPECT_EQ(dc.state(), State::recording);
        dc.cancel(std::nullopt);
    }
    TrayPresence::shared().setShown(true);
    TrayPresence::shared().setSetUp(true);
}

// --- The real key monitor on the private X display, keys pressed through XTest ---

class TalkKeyOnTheDesktop : public talvoren::testing::XTestKeyboard {
protected:
    // Presses or releases a key and waits until the monitor has seen it.
    void key(HotkeyMonitor& monitor, KeySym sym, bool down) {
        // Noted before the key is sent, so an event that arrives at once is not missed. A key for
        // which the monitor calls nothing would let this wait run out.
        const int before = m_seen;
        XTestKeyboard::key(sym, down);
        ASSERT_TRUE(talvoren::testing::waitFor([&] { return m_seen > before; }, 5000));
        (void)monitor;
    }
    // The injected clock times the holds, unless `desktopTimes` hands on what the desktop says.
    void wire(HotkeyMonitor& monitor, DictationController& dc, bool desktopTimes = false) {
        // The callbacks refer to the controller, so it has to outlive the monitor. In these tests
        // the rig is declared first and so is destroyed last.
        monitor.onPress = [&](quint64 f) {
            ++m_seen;
            dc.hotkeyPressed(f);
        };
        // `desktopTimes` is captured by value because it is a parameter and is gone once wire()
        // returns, long before the first release.
        monitor.onRelease = [&, desktopTimes](std::optional<double> held) {
            ++m_seen;
            dc.hotkeyReleased(desktopTimes ? held : std::nullopt);
        };
        monitor.onModifiersChanged = [&](quint64 f) {
            ++m_seen;
            dc.modifiersChanged(f);
        };
        monitor.onOtherKeyDown = [&](qint64 c, std::optional<double> sincePress) {
            ++m_seen;
            dc.otherKeyDown(c, sincePress);
        };
        // Started after the callbacks are in place, so no early key goes unheard.
        ASSERT_TRUE(monitor.start());
    }
    int m_seen = 0;
};

TEST_F(TalkKeyOnTheDesktop, HoldTapDoubleTapToggleAndAnotherKey) {
    struct Case {
        const char* name;
        TalkMode mode;
        // Seconds held, seconds to the next press; a negative hold presses "b" while held.
        std::vector<std::pair<double, double>> presses;
        QList<State> states;
        bool lockedAtEnd;
    };
    // The same outcomes as in the scripted cases above, but reached through real key events; the
    // clock still decides how long a hold lasts.
    const QList<State> take{State::recording, State::processing, State::idle};
    const Case cases[] = {
        {"hold", TalkMode::holdOrTap, {{1.0, 0}}, take, false},
        {"tap locks hands-free", TalkMode::holdOrTap, {{0.1, 0}}, {State::recording}, true},
        {"double tap within 0.45 s",
         TalkMode::doubleTap,
         {{0.1, 0.3}, {0.1, 0}},
         {State::recording, State::idle, State::recording},
         true},
        {"toggle locks and the next press ends", TalkMode::toggle, {{0.1, 2.0}, {0.1, 0}}, take, false},
        {"another key during a hold cancels",
         TalkMode::holdOrTap,
         {{-0.3, 0}},
         {State::recording, State::idle},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.settings.setTalkMode(c.mode);
        DictationController& dc = rig.make();
        HotkeyMonitor monitor(HotkeyKey::rightControl, KeyboardTap::desktop(), &rig.clock);
        wire(monitor, dc);
        for (const auto& [held, gap] : c.presses) {
            key(monitor, XK_Control_R, true);
            // Set after the press has arrived, because the controller has then started the
            // recorder and the buffer is a new one.
            rig.recorder->buffer = speech();
            rig.recorder->voice = {3.0, 0.1};
            if (held < 0) {
                // For a hold of -0.3, "b" goes down 0.3 s after the talk key, inside the 0.6 s in
                // which another key calls the take off.
                rig.clock.advance(-held);
                key(monitor, XK_b, true);
                // Sent without waiting: the wiring has no callback for the release of another key,
                // so key() would wait in vain.
                XTestKeyboard::key(XK_b, false);
                rig.clock.advance(0.1);
            } else {
                rig.clock.advance(held);
            }
            key(monitor, XK_Control_R, false);
            rig.clock.advance(gap);
        }
        EXPECT_EQ(rig.states, c.states);
        if (dc.state() == State::recording) {
            EXPECT_EQ(dc.locked(), c.lockedAtEnd);
        }
        // Cases that end locked are still recording, so the take is called off before the
        // controller goes away.
        if (dc.state() == State::recording) dc.cancel(std::nullopt);
    }
}

// Both events handled only after the main thread was busy through the whole hold, as while a
// slow program answers for its focused field: the hold is what the user did, not what the
// handling saw, so the take ends instead of turning hands-free.
TEST_F(TalkKeyOnTheDesktop, AHoldHandledLateIsStillAHold) {
    Rig rig;
    rig.settings.setTalkMode(TalkMode::holdOrTap);
    DictationController& dc = rig.make();
    HotkeyMonitor monitor(HotkeyKey::rightControl, KeyboardTap::desktop(), &rig.clock);
    wire(monitor, dc, true);
    // Both key events may be handled before the test gets another turn, so the audio has to be
    // there from the start of the recorder.
    rig.recorder->heardAtStart = speech();
    rig.recorder->voice = {3.0, 0.1};
    // The release reaches the server 0.6 s after the press; the clock, which times only the
    // handling, does not move.
    XTestKeyboard::key(XK_Control_R, true);
    XTestKeyboard::key(XK_Control_R, false, 600);
    // Two events, the press and the release, are all that is expected.
    ASSERT_TRUE(talvoren::testing::waitFor([&] { return m_seen >= 2; }, 5000));
    // By the clock, which stood still, the hold lasted 0 s and would be a tap that locks. The 0.6
    // s reported by the desktop is over the 0.3 s limit, so the take ends.
    EXPECT_EQ(rig.states, (QList<State>{State::recording, State::processing, State::idle}));
    EXPECT_FALSE(dc.locked());
}

} // namespace
