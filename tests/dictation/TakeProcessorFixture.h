#pragma once

// The processing of one take with every service it reaches in memory: a field that takes pastes
// and keys, a clipboard, a history, and the indicator, scratchpad and ask hand-overs recorded.
#include "dictation/TakeProcessor.h"

#include "dictation/CorrectionLearner.h"
#include "dictation/TextInserter.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "support/FakeAccessibility.h"
#include "support/MemoryClipboard.h"

#include <QCoreApplication>
#include <QFuture>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvoren::takes {

using testing::FakeElement;
using testing::ManualSchedule;
using testing::MemoryClipboard;
using testing::RecordingKeys;

// The time that services().now gives for every take, so an Insertion can be compared whole, and an
// earlier one does not age between two takes of a test.
inline const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
inline const QString notes = QStringLiteral("com.apple.Notes");

// Each call becomes one string in `events`, so a test checks wording and order together. Numbers
// go through QString::arg: 4.0 seconds reads "4" and 1.4 reads "1.4".
class RecordingIndicator final : public TakeIndicator {
public:
    QStringList events;
    void processing(const QString& text) override { events << QStringLiteral("processing ") + text; }
    void notice(const QString& text) override { events << QStringLiteral("notice ") + text; }
    void message(const QString& text, bool isError, double seconds) override {
        events << QStringLiteral("%1 %2 %3").arg(isError ? "error" : "message", text).arg(seconds);
    }
    void success(const QString& label, const std::optional<QString>& typed) override {
        // A missing `typed` shows as "-", which keeps it apart from an empty text, shown as "[]".
        events << QStringLiteral("success %1 [%2]").arg(label, typed.value_or(QStringLiteral("-")));
    }
    void hide() override { events << QStringLiteral("hide"); }
};

class RecordingScratchpad final : public ScratchpadSink {
public:
    QStringList captured;
    void capture(const QString& text) override { captured << text; }
};

class RecordingAsk final : public AskHandoff {
public:
    QStringList questions;
    void handle(const QString& question, const FocusContext&, std::function<void()> done) override {
        questions << question;
        // Called before handle() returns, so whatever the processor does after the hand-over has
        // already happened when run() comes back.
        done();
    }
};

// A text field of the focused application: a paste fetches the clipboard's text and types it
// over the selection, Backspace deletes, the copy key copies the selection.
struct Field {
    // Shared with the FocusContext that context() makes, so the processor reads the same text and
    // range the keys have changed.
    std::shared_ptr<FakeElement> element = std::make_shared<FakeElement>();
    bool acceptsPaste = true;
    // As GTK does: deleting the selected text gives up the selection it had claimed for it.
    bool dropsSelectionOnDelete = false;

    Field() { set(QStringLiteral("Hi team,")); }
    // Puts the caret at the end with nothing selected and forgets a range set from outside, so the
    // next key works on the new text.
    void set(const QString& value) {
        element->textValue = value;
        element->range = TextRange{value.size(), 0};
        element->setRange.reset();
    }
    QString value() const { return *element->textValue; }
    // A range set from outside wins over the field's own until a key or set() clears it. The
    // fallback is evaluated either way, so element->range must hold a value even when setRange
    // does.
    TextRange selection() const { return element->setRange.value_or(*element->range); }

    // Only the key decides, not its modifiers: v pastes the clipboard, Insert the selection,
    // Backspace deletes, and any other key counts as the copy key. Pasting the 20 characters of "
    // Lunch is on monday." at caret 8 of "Hi team," leaves the caret at 28.
    void apply(const KeyStroke& stroke, MemoryClipboard& clipboard) {
        QString v = value();
        const TextRange r = selection();
        if (stroke.key == KeyStroke::Key::v || stroke.key == KeyStroke::Key::insert) {
            // A program that blocks the paste still fetches the text first.
            const QString text =
                (stroke.key == KeyStroke::Key::v ? clipboard.pastedText() : clipboard.pastedSelection())
                    .value_or(QString());
            // Text, range and setRange all stay as they were; only the fetch above has been seen
            // by the clipboard.
            if (!acceptsPaste) return;
            v.replace(r.location, r.length, text);
            element->textValue = v;
            element->range = TextRange{r.location + text.size(), 0};
        } else if (stroke.key == KeyStroke::Key::backspace) {
            // Without a selection, the one character before the caret goes.
            const TextRange gone = r.length > 0 ? r : TextRange{r.location - 1, 1};
            if (r.length > 0 && dropsSelectionOnDelete) clipboard.restoreSelection({});
            v.remove(gone.location, gone.length);
            element->textValue = v;
            element->range = TextRange{gone.location, 0};
        } else if (r.length > 0) {
            // With nothing selected this branch is not reached and the clipboard keeps its
            // contents, so a copy key alone does not make a copy.
            clipboard.copyFromElsewhere(v.mid(r.location, r.length));
        }
        element->setRange.reset();
    }
};

// GoogleTest builds a new fixture for each test, so nothing here carries over, though several
// takes inside one test share it all. Members are built in the order written and destroyed in
// reverse: history needs the folder's path, and the inserter needs the clipboard, keys and
// schedule, so keep those above their users.
class TakeProcessorTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    HistoryStore history{folder.path()};
    UsageCounter counting{history, []() -> UsageStats& { return UsageStats::shared(); },
                          [](const QString&) {}};
    MemoryClipboard clipboard;
    RecordingKeys keys;
    ManualSchedule schedule;
    // Read by the inserter through a lambda on each call, as `focused` is, so a test may change
    // either one after the inserter has been built.
    TextInserter::Target target = TextInserter::Target::application;
    // The focused program, its window and the one it asks the clipboard from.
    TextInserter::Focused focused{4242, 0x4200001};
    TextInserter inserter{
        clipboard,
        keys,
        [this] { return target; },
        schedule.schedule(),
        [](int) {},
        [this] { return focused; },
        [](quint64 window, const TextInserter::Focused& program) { return window == program.window; }};
    CorrectionLearner learner;
    RecordingIndicator indicator;
    RecordingScratchpad scratchpad;
    RecordingAsk ask;
    Field field;
    QList<DictationTrace> traces; // with the outcomes given them after the take
    // Every outcome passed to amendTrace, in order, whether or not it matched a trace.
    QStringList amendments;
    QList<TakeCue> cues;
    int failedSaves = 0, failedClears = 0;
    // The answer saveFailed gives: false stands for a save that did not reach the disk. The
    // attempt is counted in failedSaves all the same.
    bool failedSaveLands = true;
    // What was held on disk during the take and when it was let go.
    QStringList held;
    // Written by the processor through a pointer and kept from one take to the next; "scratch
    // that" and spoken edits depend on it. A test can seed or reset it to set up what came before.
    std::optional<Insertion> lastInsertion;
    std::optional<FailedStore::Take> lastFailed;
    // Grows only inside the engine stubs, 300 for a transcription and 200 for polishing or a
    // command, which makes the recorded times exact.
    qint64 clockMs = 0;
    bool ownerAlive = true;

    // What the engines do.
    std::function<Transcript()> heard = [] {
        return Transcript{QStringLiteral("lunch is on monday"), "m", std::nullopt};
    };
    std::function<QString(const std::optional<QString>&)> commandAnswer = [](const std::optional<QString>&) {
        return QStringLiteral("Answer.");
    };
    // One entry for each call of the command model, nullopt when it was given no selection.
    // Staying empty shows that an edit was worked out without the model.
    QList<std::optional<QString>> commandSelections;
    TakeSettings settings;

    TakeProcessorTest() {
        settings.pipeline.spokenLanguages = {QStringLiteral("en")};
        keys.onSend = [this](const KeyStroke& stroke) { field.apply(stroke, clipboard); };
        // Must equal focused.window: the inserter's last callback compares the two to tell whether
        // the focused program was the one that asked for the text.
        clipboard.pastingWindow = focused.window;
        clipboard.copyFromElsewhere(QStringLiteral("the user's own clipboard"));
    }

    // The callbacks capture the fixture, not copies of its members, so later changes to those
    // members still count. A test can also replace single callbacks in the returned struct before
    // running a take.
    TakeServices services() {
        TakeServices s;
        // nullopt means the chunks gave no transcript, and the take goes to transcribe as a whole.
        s.engines.assemble = [](const QList<QFuture<QString>>&, const Samples&,
                                const ChunkAssembly::Inputs&) { return std::optional<Transcript>(); };
        s.engines.transcribe = [this](const Samples&, const Pipeline::Settings&, const PreviewText&,
                                      const Pipeline::StatusCallback& status) {
            // The engine's own word on how it works, as the offline fallback sends.
            status(QStringLiteral("Offline: transcribing on device…"));
            // Added before heard() runs, so a transcription that throws has still taken its time.
            clockMs += 300;
            return heard();
        };
        s.engines.polish = [this](const QString& raw, const FocusContext&, const Pipeline::Settings&) {
            // Capitalises the first letter and adds a full stop: "lunch is on monday" becomes
            // "Lunch is on monday."
            clockMs += 200;
            return CleanupResult{raw.left(1).toUpper() + raw.mid(1) + QLatin1Char('.'),
                                 QStringLiteral("api")};
        };
        s.engines.command = [this](const QString&, const std::optional<QString>& selection,
                                   const FocusContext&, const Pipeline::Settings&) {
            // Noted before the answer is made, so a call that throws is counted too.
            commandSelections << selection;
            clockMs += 200;
            return commandAnswer(selection);
        };
        s.engines.detectLanguage = [](const QString&, const QStringList&) {
            return std::optional<LanguageID::Detection>(LanguageID::Detection{QStringLiteral("en"), false});
        };
        s.engines.alreadyIn = [](const QString&, const QString&) { return true; };
        s.settings = [this](const FocusContext&) { return settings; };
        s.history = &history;
        s.learner = &learner;
        s.inserter = &inserter;
        s.indicator = &indicator;
        s.scratchpad = &scratchpad;
        s.ask = &ask;
        s.playCue = [this](TakeCue cue) { cues << cue; };
        s.recordTrace = [this](const DictationTrace& trace) { traces << trace; };
        s.amendTrace = [this](const DictationTrace& recorded, const QString& outcome) {
            amendments << outcome;
            // As the log's reader folds it: every verdict names the trace as first written.
            for (DictationTrace& trace : traces) {
                // The outcome is put back to the one in `recorded` before comparing. Without that,
                // a trace amended once would no longer equal its first form, and a second verdict
                // would miss it.
                DictationTrace asWritten = trace;
                asWritten.outcome = recorded.outcome;
                if (asWritten == recorded) trace.outcome = outcome;
            }
        };
        s.saveFailed = [this](const Samples&, const FocusContext&, DictationMode) {
            ++failedSaves;
            return failedSaveLands;
        };
        s.clearFailed = [this] { ++failedClears; };
        s.holdTake = [this](const Samples& samples, const FocusContext& c, DictationMode mode) {
            held << QStringLiteral("hold %1 %2 %3").arg(samples.size()).arg(c.appName, toRaw(mode));
        };
        // Notes how many history items and failed saves exist at this moment, which shows whether
        // the take had been stored before its audio was let go.
        s.releaseTake = [this] {
            held << QStringLiteral("release with %1 in history, %2 failed saves")
                        .arg(history.items().size())
                        .arg(failedSaves);
        };
        s.lastInsertion = &lastInsertion;
        s.lastFailed = &lastFailed;
        s.now = [] { return t0; };
        s.elapsedMs = [this] { return clockMs; };
        s.alive = [this] { return ownerAlive; };
        return s;
    }

    // A snapshot of the field as it stands. The whole value counts as text before the caret, which
    // holds while the caret is at the end, where set() and a paste at the end leave it.
    FocusContext context() const {
        FocusContext c;
        c.appName = QStringLiteral("Notes");
        c.bundleID = notes;
        c.element = field.element;
        c.role = QStringLiteral("AXTextArea");
        c.textBefore = field.value();
        // Empty but present: the selection is known to be nothing. A test resets it to say that
        // the selection could not be read.
        c.selectedText = QString();
        return c;
    }

    void process(DictationMode mode, const FocusContext& c) {
        Take take;
        // 80800 samples, which at 16 kHz are 5.05 s: history keeps 5.05, while the trace rounds to
        // 5.1.
        take.samples = Samples(16000 * 5 + 800, 0.1f);
        take.context = c;
        take.mode = mode;
        TakeProcessor::run(services(), take);
    }
    void process(DictationMode mode = DictationMode::dictation) { process(mode, context()); }
    // Lets the paste's checks and the clipboard's restore happen, and the main queue turn.
    void settle() {
        // The sum leaves room for both waits one after the other.
        schedule.advance(TextInserter::servedLastMs + TextInserter::restoreDelayMs);
        QCoreApplication::processEvents();
    }
    QString userClipboard() const { return clipboard.text().value_or(QString()); }

    // What the verdict on one take's paste of `typed` into "Hi team," left behind: the text in
    // the field and remembered, or (not `landed`) kept in Scratchpad with `refusal` shown.
    void expectVerdict(bool landed, const QString& typed, const QStringList& shown, const QString& refusal) {
        EXPECT_EQ(field.value(), QStringLiteral("Hi team,") + (landed ? typed : QString()));
        // An ASSERT in a helper leaves only the helper, and the test goes on after it. One item is
        // expected, so this suits a test with a single take.
        ASSERT_EQ(history.items().size(), 1);
        EXPECT_EQ(history.items().first().appName,
                  landed ? QStringLiteral("Notes") : QStringLiteral("Scratchpad"));
        // The optional is read unchecked: for a paste that did not land, the test must have seeded
        // lastInsertion with the text "earlier" before the take.
        EXPECT_EQ(lastInsertion->text, landed ? typed : QStringLiteral("earlier"));
        EXPECT_EQ(scratchpad.captured, landed ? QStringList() : QStringList{typed});
        EXPECT_EQ(indicator.events,
                  shown + QStringList{landed ? QStringLiteral("success 4 words [%1]").arg(typed) : refusal});
    }
};

} // namespace talvoren::takes
