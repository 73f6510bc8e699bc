/*
 * Drives whole takes through the processor and checks what the user would find afterwards: the
 * field, clipboard, selection, history, trace, indicator and sounds. Most tests set `heard` to the
 * words spoken, call process(), and look once before settle() for what happens with the paste and
 * once after it for what waits on the paste's check. Takes within one test build on each other
 * through lastInsertion, which is how "scratch that" and spoken edits are reached. A few tests
 * leave the fixture aside and check the pure text functions by table.
 */
#include "TakeProcessorFixture.h"

#include "support/ProbeWindow.h"
#include "support/TestAudio.h"

#include <QPlainTextEdit>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace talvoren {
namespace {

using namespace takes;

// A program busy as the take begins answers none of the capture's reads of its field in time
// (each takes longer than the capture waits), and answers them again by the time the take is
// processed: the field is read again and the take spaced as it stands, not as an unread field's.
TEST_F(TakeProcessorTest, AFieldTooBusyToBeReadAsTheTakeBeginsIsReadAgain) {
    testing::FakeAccessibility accessibility;
    const auto program = std::make_shared<FakeElement>();
    program->focused = field.element;
    const RunningApplication app{4242, QStringLiteral("Notes"), notes};
    accessibility.applications.insert(app.processIdentifier, program);
    field.element->roleValue = QStringLiteral("AXTextArea");
    // Taken while the field still answers, to have its text for restoring it below.
    const FocusContext free = context();
    bool busy = true;
    // With no range the field cannot tell where its caret is, so the slow reads are not the only
    // thing missing during the capture.
    field.element->range.reset();
    field.element->onRead = [&] {
        // The element has already logged the read when onRead is called, so the last entry is the
        // one in progress. Only reads whose name starts with "selected" are slowed, and the sleep
        // is real time, not the manual schedule.
        const QString& read = field.element->reads.last();
        if (busy && read.startsWith(QLatin1String("selected"))) QThread::msleep(300);
    };

    const FocusContext captured = FocusContext::capture(accessibility, app, true);
    // Guards the test itself: had the capture read the text after all, the second read would not
    // be tested.
    ASSERT_FALSE(captured.textBefore.has_value());
    busy = false;
    // Gives the field its range back, which Field::selection() needs before the paste key arrives.
    field.set(*free.textBefore);
    process(DictationMode::dictation, captured);

    // The leading space comes from knowing that "Hi team," stands before the caret. A take with no
    // field, as in the file manager test below, gets its space at the end instead.
    EXPECT_EQ(field.value(), QStringLiteral("Hi team, Lunch is on monday."));
    EXPECT_EQ(lastInsertion, (Insertion{QStringLiteral(" Lunch is on monday."), notes, t0}));
}

TEST_F(TakeProcessorTest, ADictationIsCleanedTypedRememberedAndRecorded) {
    process();
    EXPECT_EQ(field.value(), QStringLiteral("Hi team, Lunch is on monday."));
    // Exactly one key for the whole take: the text goes in as a paste, not letter by letter.
    EXPECT_EQ(keys.sent, (QList<KeyStroke>{{KeyStroke::Key::v, true, false}}));
    EXPECT_EQ(lastInsertion, (Insertion{QStringLiteral(" Lunch is on monday."), notes, t0}));
    EXPECT_TRUE(learner.isWatching());
    // Told once the text is seen in the field, not before.
    EXPECT_EQ(indicator.events,
              (QStringList{"notice Offline: transcribing on device…", "processing Polishing…"}));
    EXPECT_TRUE(cues.isEmpty());
    // Runs just the first check, which already finds the text in the field, so success is told
    // without waiting for the clipboard to be restored.
    schedule.advance(TextInserter::firstCheckMs);
    EXPECT_EQ(indicator.events,
              (QStringList{"notice Offline: transcribing on device…", "processing Polishing…",
                           "success 4 words [ Lunch is on monday.]"}));
    EXPECT_EQ(cues, QList<TakeCue>{TakeCue::done});
    // A take that went well drops the one kept from an earlier failure.
    EXPECT_EQ(failedClears, 1);
    // Trace and history are written with the paste, before its check 0.45 s later: a quit in
    // between keeps them.
    ASSERT_EQ(traces.size(), 1);
    // Read back from the file and not from `history`, since the item in memory would not show that
    // it had been written.
    const auto onDisk = HistoryStore::read(history.fileURL());
    ASSERT_TRUE(onDisk.has_value());
    ASSERT_EQ(onDisk->size(), 1);
    EXPECT_EQ(onDisk->first().text, QStringLiteral("Lunch is on monday."));
    settle();
    // Still one: the verdict on the paste adds no second trace.
    ASSERT_EQ(traces.size(), 1);
    const DictationTrace& trace = traces[0];
    EXPECT_EQ(trace.outcome, QStringLiteral("inserted"));
    EXPECT_EQ(trace.app, notes);
    EXPECT_EQ(trace.mode, QStringLiteral("dictation"));
    // 80800 samples / 1600 = 50.5 tenths of a second, rounded to 51, so 5.1.
    EXPECT_EQ(trace.audioSeconds, 5.1);
    EXPECT_EQ(trace.transcriber, QStringLiteral("m"));
    EXPECT_EQ(trace.cleanup, QStringLiteral("api"));
    EXPECT_EQ(trace.transcribeMs, 300);
    EXPECT_EQ(trace.polishMs, 200);
    // 300 for the transcription and 200 for the polishing, the only steps that move the clock.
    EXPECT_EQ(trace.totalMs, 500);
    EXPECT_EQ(trace.words, 4);
    ASSERT_EQ(history.items().size(), 1);
    const HistoryItem item = history.items().first();
    EXPECT_EQ(item.appName, QStringLiteral("Notes"));
    EXPECT_EQ(item.raw, QStringLiteral("lunch is on monday"));
    EXPECT_EQ(item.text, QStringLiteral("Lunch is on monday."));
    EXPECT_EQ(item.cleanup, QStringLiteral("api"));
    EXPECT_EQ(item.mode, DictationMode::dictation);
    EXPECT_EQ(item.latencyMs, 500);
    // History keeps the unrounded length, 80800 / 16000.
    EXPECT_EQ(item.duration, 5.05);
    EXPECT_EQ(userClipboard(), QStringLiteral("the user's own clipboard"));
}

// The xterm family pastes only the selection, with Shift+Insert: the text goes there as well,
// and both the clipboard and the selection come back, unless the user selected something since.
TEST_F(TakeProcessorTest, ATerminalThatPastesTheSelectionGetsTheTextThroughIt) {
    // The inserter asks for the target on each paste, so setting it here is early enough.
    target = TextInserter::Target::selectionTerminal;
    for (const bool selectsMeanwhile : {false, true}) {
        SCOPED_TRACE(selectsMeanwhile);
        // The fixture lives through both passes, so the keys of the first must go before the
        // second is counted.
        keys.sent.clear();
        field.set(QStringLiteral("$"));
        clipboard.selectElsewhere(QStringLiteral("ls -l"));
        process();
        EXPECT_EQ(keys.sent, (QList<KeyStroke>{{KeyStroke::Key::insert, false, true}}));
        EXPECT_EQ(field.value(), QStringLiteral("$ Lunch is on monday."));
        // Falls between the paste and the restore, the only time when a new selection could be
        // overwritten by the old one.
        if (selectsMeanwhile) clipboard.selectElsewhere(QStringLiteral("pwd"));
        settle();
        EXPECT_EQ(clipboard.selectionText(),
                  selectsMeanwhile ? QStringLiteral("pwd") : QStringLiteral("ls -l"));
        EXPECT_EQ(userClipboard(), QStringLiteral("the user's own clipboard"));
    }
    // A refused paste keeps its text on the clipboard only; the selection was lent for the paste.
    field.acceptsPaste = false;
    field.set(QStringLiteral("$"));
    clipboard.selectElsewhere(QStringLiteral("ls -l"));
    process();
    settle();
    // The newest item comes first, so this is the refused take and not one of the two that landed.
    EXPECT_EQ(history.items().first().appName, QStringLiteral("Scratchpad"));
    EXPECT_EQ(clipboard.selectionText(), QStringLiteral("ls -l"));
    // The user must still be able to paste the text by hand, so here their own clipboard is not
    // brought back. The leading space from spacing it against "$" stays too.
    EXPECT_EQ(userClipboard(), QStringLiteral(" Lunch is on monday."));
    // Nothing but the selection can be copied there: any copy key would reach the shell.
    keys.sent.clear();
    // With the selection emptied there is nothing to read, and copySelection must give up without
    // sending a key.
    clipboard.selectionContents = {};
    EXPECT_EQ(inserter.copySelection(), std::nullopt);
    EXPECT_TRUE(keys.sent.isEmpty());
}

TEST_F(TakeProcessorTest, NothingSaidEndsQuietly) {
    // Whitespace alone counts as silence, the same as no text.
    for (const char* said : {"", "  \n\t "}) {
        SCOPED_TRACE(said);
        traces.clear();
        indicator.events.clear();
        heard = [said] { return Transcript{QString::fromUtf8(said), "m", std::nullopt}; };
        process();
        ASSERT_EQ(traces.size(), 1);
        EXPECT_EQ(traces[0].outcome, QStringLiteral("empty"));
        EXPECT_EQ(traces[0].transcribeMs, 300);
        // The transcription's 300 ms are recorded, but an empty take has no total.
        EXPECT_EQ(traces[0].totalMs, 0);
        EXPECT_EQ(indicator.events.last(), QStringLiteral("error Didn't catch that 1.4"));
    }
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_TRUE(keys.sent.isEmpty());
    EXPECT_TRUE(cues.isEmpty());
    // Silence is no success: a take kept from an earlier failure stays available for retry.
    EXPECT_EQ(failedClears, 0);
}

TEST(TextInserterText, KeepsNewlinesAndTabsAndDropsOtherControlCharacters) {
    // Only the control character itself goes, not what belongs to it: of an escape sequence the
    // printable "[31m" remains. Of a CR LF pair the LF stays. Invisible format characters are not
    // all alike: the zero-width joiner holds emoji together and is kept, while direction
    // overrides, isolates and tag characters are dropped.
    const struct {
        const char16_t* name;
        QString text;
        QString typed;
    } cases[] = {
        {u"bell", QStringLiteral("ding\adong"), QStringLiteral("dingdong")},
        {u"escape sequence", QStringLiteral("red\x1b[31m text"), QStringLiteral("red[31m text")},
        {u"newline and tab kept", QStringLiteral("a\n\tb"), QStringLiteral("a\n\tb")},
        {u"carriage return, backspace, NUL", QStringLiteral("a\r\nb\bc") + QChar(0) + u'd',
         QStringLiteral("a\nbcd")},
        {u"DEL and C1 controls",
         QStringLiteral("x") + QChar(0x7f) + u'y' + QChar(0x85) + u'z' + QChar(0x9b) + QStringLiteral("1m"),
         QStringLiteral("xyz1m")},
        {u"letters, emoji, zero-width joiner kept", QStringLiteral("Zoë \U0001F600\u200D!"),
         QStringLiteral("Zoë \U0001F600\u200D!")},
        {u"direction override, isolate and hidden tags dropped",
         QStringLiteral("\u202Eevil \u2067x\u2069") + QString::fromUcs4(U"\U000E0041\U000E007F"),
         QStringLiteral("evil x")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextInserter::insertable(c.text), c.typed) << QString::fromUtf16(c.name).toStdString();
}

// In a terminal a newline is Enter, which would run what came before it.
TEST(TextInserterText, ATerminalGetsASpaceForEachRunOfLineBreaks) {
    // A run collapses whatever it is made of: the five characters CR LF CR LF LF between "a" and
    // "b" give one space. A break at the end becomes a space as well, so "ls" is left for the user
    // to confirm with Enter.
    const struct {
        const char* name;
        QString text;
        QString typed;
    } cases[] = {
        {"one newline", QStringLiteral("echo hi\nrm -rf x"), QStringLiteral("echo hi rm -rf x")},
        {"CR LF and blank lines", QStringLiteral("a\r\n\r\n\nb"), QStringLiteral("a b")},
        {"trailing newline", QStringLiteral("ls\n"), QStringLiteral("ls ")},
        {"tab kept", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextInserter::insertable(c.text, TextInserter::Target::terminal), c.typed);
        // A terminal that pastes the selection follows the same rule as one that pastes the
        // clipboard.
        EXPECT_EQ(TextInserter::insertable(c.text, TextInserter::Target::selectionTerminal), c.typed);
    }
    // The default target is an ordinary application, where the newline must survive.
    EXPECT_EQ(TextInserter::insertable(QStringLiteral("a\nb")), QStringLiteral("a\nb"));
}

// A control character a service sent (a bell, an escape) never reaches the field, and the paste
// is judged by what was typed, so it counts as landed.
TEST_F(TakeProcessorTest, ControlCharactersFromTheServiceAreNotTyped) {
    // The polish stub passes these characters through, so their absence below is the processor's
    // and the inserter's doing.
    heard = [] { return Transcript{QStringLiteral("lunch\a is\x1b on monday"), "m", std::nullopt}; };
    process();
    settle();
    EXPECT_EQ(field.value(), QStringLiteral("Hi team, Lunch is on monday."));
    EXPECT_EQ(lastInsertion, (Insertion{QStringLiteral(" Lunch is on monday."), notes, t0}));
    // Comparing the field with the uncleaned text would find a mismatch and send the take to
    // Scratchpad as refused; empty means it was compared with the cleaned one.
    EXPECT_TRUE(scratchpad.captured.isEmpty());
    EXPECT_EQ(history.items().first().text, QStringLiteral("Lunch is on monday."));
}

TEST_F(TakeProcessorTest, ScratchThatTakesTheLastDictationBack) {
    process();
    // Lets the first paste be judged and the clipboard restored before the next take starts.
    settle();
    heard = [] { return Transcript{QStringLiteral("Scratch that."), "m", std::nullopt}; };
    process();
    // The space put in front of the dictation goes with it: all 20 inserted characters, back to
    // the 8 of "Hi team,".
    EXPECT_EQ(field.value(), QStringLiteral("Hi team,"));
    // Forgotten once taken back, so a second "scratch that" cannot delete text that was there
    // before.
    EXPECT_FALSE(lastInsertion.has_value());
    EXPECT_EQ(indicator.events.last(), QStringLiteral("message Scratched 1"));
    ASSERT_EQ(traces.size(), 2);
    EXPECT_EQ(traces[1].outcome, QStringLiteral("scratch"));
    // History still holds the dictation; taking it back neither removes the item nor adds one for
    // the spoken command.
    EXPECT_EQ(history.items().size(), 1);

    // `heard` still says "Scratch that.", now with no insertion left to take back.
    process();
    EXPECT_EQ(indicator.events.last(), QStringLiteral("error Nothing recent to scratch here 1.6"));
    EXPECT_EQ(field.value(), QStringLiteral("Hi team,"));

    // In command mode the same words are an instruction.
    process(DictationMode::command);
    // One call to the model shows that the phrase was passed on and not caught as a scratch.
    EXPECT_EQ(commandSelections.size(), 1);
}

// Selecting the dictation to delete it makes a GTK program claim the selection, and deleting it
// leaves the selection empty: the user's selection comes back, unless they select anew meanwhile.
TEST_F(TakeProcessorTest, ScratchThatGivesTheUsersSelectionBack) {
    field.dropsSelectionOnDelete = true;
    for (const bool selectsMeanwhile : {false, true}) {
        SCOPED_TRACE(selectsMeanwhile);
        field.set(QStringLiteral("Hi team,"));
        // Set anew in each pass, since the one before ended with "Scratch that."
        heard = [] { return Transcript{QStringLiteral("lunch is on monday"), "m", std::nullopt}; };
        process();
        settle();
        // Made after the dictation has settled, so it is the scratch alone that has to preserve
        // it.
        clipboard.selectElsewhere(QStringLiteral("the user's own selection"));
        heard = [] { return Transcript{QStringLiteral("Scratch that."), "m", std::nullopt}; };
        process();
        EXPECT_EQ(field.value(), QStringLiteral("Hi team,"));
        // Still empty at this point: the selection is given back later, from the schedule, which
        // leaves a gap in which the user may select something else.
        EXPECT_EQ(clipboard.selectionText(), std::nullopt);
        if (selectsMeanwhile) clipboard.selectElsewhere(QStringLiteral("picked since"));
        settle();
        // A newer selection wins; the old one is put back only if none was made in the gap.
        EXPECT_EQ(clipboard.selectionText(), selectsMeanwhile ? QStringLiteral("picked since")
                                                              : QStringLiteral("the user's own selection"));
    }
}

TEST_F(TakeProcessorTest, ASpokenEditRewritesTheLastDictationInPlace) {
    process();
    settle();
    // Spoken in plain dictation mode: the wording and the remembered insertion make it an edit.
    heard = [] { return Transcript{QStringLiteral("change monday to tuesday"), "m", std::nullopt}; };
    process();
    EXPECT_EQ(field.value(), QStringLiteral("Hi team, Lunch is on tuesday."));
    EXPECT_TRUE(commandSelections.isEmpty()); // the replacement needed no model
    settle();
    // The trace tells a spoken edit from a command given as such, while history files both under
    // command.
    EXPECT_EQ(traces.last().mode, QStringLiteral("voice-edit"));
    EXPECT_EQ(traces.last().cleanup, QStringLiteral("command"));
    EXPECT_EQ(history.items().first().mode, DictationMode::command);
    // No typed text is given with the label, hence the "-".
    EXPECT_EQ(indicator.events.last(), QStringLiteral("success Done [-]"));
    // The new text replaces the old one in memory, leading space included, so it matches what now
    // stands in the field.
    EXPECT_EQ(lastInsertion->text, QStringLiteral(" Lunch is on tuesday."));
}

TEST_F(TakeProcessorTest, ACommandWorksOnTheSelectionOrCopiesItFirst) {
    // Text selected in the field: the command's answer replaces it.
    field.set(QStringLiteral("Hi team, see you Monday"));
    // "see you Monday" starts at 9, after "Hi team, ", and is 14 characters long, up to the end at
    // 23.
    field.element->range = TextRange{9, 14};
    FocusContext selected = context();
    // Must agree with the range above, because context() reports an empty selection whatever the
    // field has selected.
    selected.selectedText = QStringLiteral("see you Monday");
    heard = [] { return Transcript{QStringLiteral("replace Monday with Tuesday"), "m", std::nullopt}; };
    process(DictationMode::command, selected);
    EXPECT_EQ(field.value(), QStringLiteral("Hi team, see you Tuesday"));
    // A plain replacement is worked out from the words themselves, so the model is not asked.
    EXPECT_TRUE(commandSelections.isEmpty());

    // No selection in the snapshot and nothing recent: the selection is copied, and without one
    // the model answers and the answer is spaced against the text before the caret.
    lastInsertion.reset();
    heard = [] { return Transcript{QStringLiteral("write a greeting"), "m", std::nullopt}; };
    FocusContext unknown = context();
    // Unknown, not empty: only a selection that could not be read is worth a copy key to find out.
    // An empty one would already answer the question.
    unknown.selectedText.reset();
    keys.sent.clear();
    process(DictationMode::command, unknown);
    ASSERT_EQ(commandSelections.size(), 1);
    // The field has no selection, so the copy key changes nothing on the clipboard, and the model
    // must be told there is none and not be given the user's old clipboard.
    EXPECT_EQ(commandSelections[0], std::nullopt);
    EXPECT_EQ(keys.sent.first(), (KeyStroke{KeyStroke::Key::c, true, false}));
    // The first answer left the caret at 24, the end of the text, so this one is added there with
    // a space in front.
    EXPECT_EQ(field.value(), QStringLiteral("Hi team, see you Tuesday Answer."));
    settle();
    // Neither the two pastes nor the attempted copy may cost the user their clipboard.
    EXPECT_EQ(userClipboard(), QStringLiteral("the user's own clipboard"));
}

TEST_F(TakeProcessorTest, AskModeHandsTheRequestOver) {
    heard = [] { return Transcript{QStringLiteral("what is on my calendar"), "m", std::nullopt}; };
    process(DictationMode::ask);
    EXPECT_EQ(ask.questions, QStringList{QStringLiteral("what is on my calendar")});
    // The answer is shown elsewhere, so the indicator just goes away, without a success label.
    EXPECT_EQ(indicator.events.last(), QStringLiteral("hide"));
    ASSERT_EQ(traces.size(), 1);
    EXPECT_EQ(traces[0].outcome, QStringLiteral("ask"));
    // The trace leaves the cleanup empty although history says "ask" for the same take.
    EXPECT_EQ(traces[0].cleanup, QString());
    const HistoryItem item = history.items().first();
    EXPECT_EQ(item.cleanup, QStringLiteral("ask"));
    EXPECT_EQ(item.mode, DictationMode::ask);
    // The question is kept as heard, without the capital and full stop that the polish stub would
    // have added.
    EXPECT_EQ(item.text, QStringLiteral("what is on my calendar"));
    EXPECT_EQ(item.latencyMs, std::nullopt);
    EXPECT_TRUE(keys.sent.isEmpty());
}

TEST_F(TakeProcessorTest, WithNoFieldInTheFileManagerTheTextGoesToTheScratchpad) {
    // No element, role or text: this is how a program looks when no field has the focus.
    FocusContext finder;
    finder.appName = QStringLiteral("Files");
    finder.bundleID = QStringLiteral("com.apple.finder");
    process(DictationMode::dictation, finder);
    // With no text before it the dictation needs no space in front; it ends in one, so that the
    // next capture does not run into it.
    EXPECT_EQ(scratchpad.captured, QStringList{QStringLiteral("Lunch is on monday. ")});
    EXPECT_TRUE(keys.sent.isEmpty());
    EXPECT_FALSE(lastInsertion.has_value());
    EXPECT_EQ(traces.last().outcome, QStringLiteral("scratchpad"));
    // Words count only when typed into a program, so the four saved here are not counted.
    EXPECT_EQ(traces.last().words, 0);
    EXPECT_EQ(history.items().first().appName, QStringLiteral("Scratchpad"));
    EXPECT_EQ(history.items().first().text, QStringLiteral("Lunch is on monday."));
    EXPECT_EQ(indicator.events.last(), QStringLiteral("success Saved to Scratchpad [Lunch is on monday. ]"));
    // Heard without settle(), because there is no paste whose check has to be waited for.
    EXPECT_EQ(cues, QList<TakeCue>{TakeCue::done});
}

// Our own windows take a take only into their text boxes, a command's answer no more than a
// dictation elsewhere in them. Qt pastes into a box of ours from its own copy of the text, asking
// no one for it: the box alone tells whether the take went in, at once, and one that does not show
// it is kept in Scratchpad and said so. The file manager with no field still gets a command's
// answer typed.
TEST_F(TakeProcessorTest, OurOwnWindowsTakeThePasteOnlyInTheirTextBoxesJudgedByWhatTheyHold) {
    // A real widget, since the inserter judges our own boxes by their contents. Qt needs a
    // QApplication to exist before it is made.
    QPlainTextEdit box;
    FocusContext ours;
    ours.appName = QStringLiteral("Talvoren");
    ours.bundleID = QStringLiteral("com.talvoren.app");
    FocusContext inBox = ours;
    inBox.ownBox = true;
    inBox.ownBoxWidget = &box;
    inBox.selectedText = QString();
    FocusContext finder;
    finder.appName = QStringLiteral("Files");
    finder.bundleID = QStringLiteral("com.apple.finder");
    // saved: kept in Scratchpad with no paste tried. typed: pasted and seen to be there. refused:
    // pasted but not seen, so kept in Scratchpad and on the clipboard.
    enum class Went { saved, typed, refused };
    struct Case {
        const char* name;
        DictationMode mode;
        // A pointer and not a copy, so the text before the caret that the loop writes into inBox
        // reaches the case.
        const FocusContext* context;
        Went went;
        QString text;
        // False makes the box ignore the paste key.
        bool boxTakes = true;
    };
    const QString refusal =
        QStringLiteral("error This app blocked pasting: it's on your clipboard and in Scratchpad 4");
    const Case cases[] = {
        {"a dictation in our window", DictationMode::dictation, &ours, Went::saved,
         QStringLiteral("Lunch is on monday. ")},
        {"a command in our window", DictationMode::command, &ours, Went::saved,
         QStringLiteral("Answer.")},
        {"a dictation in our box", DictationMode::dictation, &inBox, Went::typed,
         QStringLiteral(" Lunch is on monday.")},
        {"a dictation in our box that does not show it", DictationMode::dictation, &inBox, Went::refused,
         QStringLiteral(" Lunch is on monday."), false},
        {"a command in the file manager", DictationMode::command, &finder, Went::typed,
         QStringLiteral("Answer.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field.set(QStringLiteral("Hi team,"));
        box.setPlainText(QStringLiteral("Hi team,"));
        // setPlainText leaves the cursor at the start, where the pasted text would land in front
        // of "Hi team,".
        box.moveCursor(QTextCursor::End);
        inBox.textBefore = box.toPlainText();
        const bool intoBox = c.context == &inBox;
        // Our own process is the focused program there, and its box reads the text from Qt.
        focused = intoBox ? TextInserter::Focused{QCoreApplication::applicationPid(), 0x4200002}
                          : TextInserter::Focused{4242, 0x4200001};
        // Takes the place of the fixture's handler and refers to locals of this pass, so all keys
        // of a case must be sent before the pass ends; settle() below sees to that.
        keys.onSend = [&](const KeyStroke& stroke) {
            if (!intoBox) return field.apply(stroke, clipboard);
            // Reads the clipboard directly and not through pastedText(), so no program is seen
            // asking for the text, just as when Qt pastes its own copy.
            if (stroke.key == KeyStroke::Key::v && c.boxTakes)
                box.insertPlainText(clipboard.text().value_or(QString()));
        };
        scratchpad.captured.clear();
        indicator.events.clear();
        lastInsertion.reset();
        // keys.sent grows through all the cases, so each one is judged by how many paste keys it
        // adds.
        const qsizetype pastes =
            std::count(keys.sent.cbegin(), keys.sent.cend(), KeyStroke{KeyStroke::Key::v, true, false});
        process(c.mode, *c.context);
        settle();
        const bool pasted = c.went != Went::saved;
        EXPECT_EQ(std::count(keys.sent.cbegin(), keys.sent.cend(), KeyStroke{KeyStroke::Key::v, true, false}),
                  pastes + (pasted ? 1 : 0));
        const QString typedInto = intoBox ? box.toPlainText() : field.value();
        EXPECT_EQ(typedInto, QStringLiteral("Hi team,") + (c.went == Went::typed ? c.text : QString()));
        // A refused take is captured as well as a saved one; only text seen in place stays out of
        // Scratchpad.
        EXPECT_EQ(scratchpad.captured, c.went == Went::typed ? QStringList() : QStringList{c.text});
        // A refused paste ends as "clipboard" and not "scratchpad", although its text is in both
        // places.
        EXPECT_EQ(traces.last().outcome, c.went == Went::typed     ? QStringLiteral("inserted")
                                         : c.went == Went::refused ? QStringLiteral("clipboard")
                                                                   : QStringLiteral("scratchpad"));
        const HistoryItem item = history.items().first();
        EXPECT_EQ(item.appName, c.went == Went::typed ? c.context->appName : QStringLiteral("Scratchpad"));
        EXPECT_EQ(item.mode, c.mode);
        // Reset before each case, so a value here comes from this take; text that did not go in
        // must not be open to scratching or editing.
        EXPECT_EQ(lastInsertion.has_value(), c.went == Went::typed);
        if (c.went == Went::saved) {
            EXPECT_EQ(indicator.events.last(),
                      QStringLiteral("success Saved to Scratchpad [%1]").arg(c.text));
        } else if (c.went == Went::refused) {
            EXPECT_EQ(indicator.events.last(), refusal);
        } else if (intoBox) {
            EXPECT_EQ(indicator.events.last(), QStringLiteral("success 4 words [%1]").arg(c.text));
        }
        if (intoBox) {
            // Counted over all the events, not just the last, so that a refusal shown twice, or
            // shown and then replaced by a success, is caught.
            EXPECT_EQ(std::count(indicator.events.cbegin(), indicator.events.cend(), refusal),
                      c.went == Went::refused ? 1 : 0)
                << indicator.events.join('\n').toStdString();
        }
    }
}

TEST_F(TakeProcessorTest, WithoutSyntheticKeysTheTextStaysOnTheClipboard) {
    keys.available = false;
    // An insertion from before, to show that a take which was never typed does not replace it.
    lastInsertion = Insertion{QStringLiteral("earlier"), notes, t0};
    process();
    // The text is already spaced for the field, and the user's own clipboard is not restored over
    // it, since pasting by hand is now the only way in.
    EXPECT_EQ(userClipboard(), QStringLiteral(" Lunch is on monday."));
    EXPECT_EQ(traces.last().outcome, QStringLiteral("clipboard"));
    EXPECT_EQ(history.items().size(), 1);
    EXPECT_EQ(lastInsertion->text, QStringLiteral("earlier"));
    EXPECT_TRUE(cues.isEmpty());
    EXPECT_EQ(indicator.events.last(),
              QStringLiteral("error Copied to clipboard — grant Accessibility to auto-paste 3.5"));
}

TEST_F(TakeProcessorTest, AFailureKeepsTheTakeForRetry) {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    heard = []() -> Transcript { throw std::runtime_error("API key rejected: check it in Settings"); };
    process();
    ASSERT_EQ(traces.size(), 1);
    EXPECT_EQ(traces[0].outcome, QStringLiteral("failed"));
    EXPECT_EQ(traces[0].error, QStringLiteral("API key rejected: check it in Settings"));
    EXPECT_EQ(failedSaves, 1);
    // Kept in memory with its context besides being saved, so a retry knows which program the take
    // was meant for.
    ASSERT_TRUE(lastFailed.has_value());
    EXPECT_EQ(lastFailed->context.bundleID, notes);
    EXPECT_EQ(cues, QList<TakeCue>{TakeCue::error});
    EXPECT_EQ(
        indicator.events.last(),
        QStringLiteral("error API key rejected: check it in Settings — audio saved, retry from the menu 4"));
    EXPECT_TRUE(history.items().isEmpty());

    // A command that fails after a good transcript saves the new take instead.
    heard = [] { return Transcript{QStringLiteral("make it formal"), "m", std::nullopt}; };
    commandAnswer = [](const std::optional<QString>&) -> QString { throw std::runtime_error("No model"); };
    // Cleared so that the check below cannot pass on the first failure.
    lastFailed.reset();
    process(DictationMode::command);
    // The good transcript drops the earlier failed take first, and only then does the command fail
    // and save this one; hence one clear and two saves.
    EXPECT_EQ(failedClears, 1);
    EXPECT_EQ(failedSaves, 2);
    EXPECT_TRUE(lastFailed.has_value());
}

// The take's audio stays on disk until the take has ended, so a run that dies with it in flight
// leaves it to be offered next time; a failure kept nowhere on disk is not called saved.
TEST_F(TakeProcessorTest, TheTakeIsHeldOnDiskUntilItHasEnded) {
    process();
    // 80800 samples held, and let go only once the item is in history, so there is no moment at
    // which the take exists nowhere on disk.
    EXPECT_EQ(held, (QStringList{"hold 80800 Notes dictation", "release with 1 in history, 0 failed saves"}));

    held.clear();
    failedSaveLands = false;
    heard = []() -> Transcript { throw std::runtime_error("No internet connection"); };
    process();
    // The one item in history is from the first take. What matters is the 1 for failed saves: even
    // the failing save is tried before the held audio is let go.
    EXPECT_EQ(held, (QStringList{"hold 80800 Notes dictation", "release with 1 in history, 1 failed saves"}));
    // Still there for a retry in this run, which is why the message offers one but leaves out
    // "audio saved".
    EXPECT_TRUE(lastFailed.has_value());
    EXPECT_EQ(indicator.events.last(),
              QStringLiteral("error No internet connection — retry from the menu 4"));
}

TEST(TakeProcessorLabelTest, LabelsAndLanguageNotes) {
    using D = LanguageID::Detection;
    struct Case {
        const char* output;
        std::optional<D> detection;
        const char* outputLanguage;
        const char* label;
    };
    // A note follows the word count when the detection is flagged as mixed, or when the detected
    // language differs from the output language. "English (United States)" is shortened to
    // "English", and detecting English for an English output gives no note. Without a detection
    // there is nothing to compare, so "French" alone adds none. Text that reads as a list is
    // counted in items instead of words.
    const Case cases[] = {
        {"one", D{"en", false}, "", "1 word"},
        {"twelve words here are many more than eleven of them now ok", D{"en", false}, "", "12 words"},
        {"twelve words here are many more than eleven of them now ok", D{"hi", true}, "",
         "12 words · Hinglish"},
        {"hola amigos", D{"es", false}, "English (United States)", "2 words · Spanish → English"},
        {"hello there", D{"en", false}, "English", "2 words"},
        {"hello there", std::nullopt, "French", "2 words"},
        {"First, eggs. Second, milk. Finally, bread.", D{"en", false}, "", "3-item list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const auto note = TakeProcessor::languageNote(c.detection, QString::fromUtf8(c.outputLanguage));
        EXPECT_EQ(TakeProcessor::resultLabel(QString::fromUtf8(c.output), note), QString::fromUtf8(c.label));
    }
}

// A long take whose chunks are out is handed over as the whole recording, to be trimmed and
// tightened beside the tail's upload: whatever the take comes to, it sends, saves and times the
// same audio as one prepared before the hand-over.
TEST_F(TakeProcessorTest, AnUntrimmedRecordingIsSentKeptAndTimedAsThePreparedTake) {
    const Samples speech = talvoren::testing::pcmToFloats(talvoren::testing::speechPcm());
    // At 16 kHz this is one second of silence, then three times the speech followed by three
    // seconds of silence, so there are pauses at both ends and between the stretches of speech.
    Samples recording(16000, 0.0f);
    for (int i = 0; i < 3; ++i) {
        recording.insert(recording.end(), speech.begin(), speech.end());
        recording.insert(recording.end(), 48000, 0.0f);
    }
    // The yardstick for all three roads: what comes of preparing the recording up front.
    const Pipeline::PreparedTake prepared = Pipeline::prepareTake(recording, 10);
    ASSERT_TRUE(prepared.audio.has_value());
    // Cutting the added silence at both ends removes no more than 16000 + 48000 = 64000 samples.
    // Losing over 96000 means that the pauses in between were shortened as well, which the
    // comparisons below need to mean anything.
    ASSERT_LT(prepared.audio->size(), recording.size() - 96000) << "the pauses were not tightened";
    const Pipeline::TakeCheck check = Pipeline::checkTake(recording, 10);
    ASSERT_TRUE(check.speech);

    // The three ends the audio can come to: a transcript from the chunks, one from the whole
    // recording, or a failed upload.
    enum class Road { chunks, whole, failure };
    for (const Road road : {Road::chunks, Road::whole, Road::failure}) {
        SCOPED_TRACE(int(road));
        traces.clear();
        lastFailed.reset();
        std::optional<Samples> sent;
        // Fresh for each road, with two callbacks replaced below; the rest still work on the
        // fixture.
        TakeServices s = services();
        s.engines.assemble = [road](const QList<QFuture<QString>>&, const Samples&,
                                    const ChunkAssembly::Inputs&) {
            if (road != Road::chunks) return std::optional<Transcript>();
            return std::optional<Transcript>(
                Transcript{QStringLiteral("lunch is on monday"), "m", std::nullopt});
        };
        s.engines.transcribe = [&](const Samples& samples, const Pipeline::Settings&, const PreviewText&,
                                   const Pipeline::StatusCallback&) {
            // Noted before the throw, so the failing road can be compared too.
            sent = samples;
            if (road == Road::failure) throw std::runtime_error("Provider unavailable");
            return heard();
        };
        Take take;
        // The raw recording goes in, and `untrimmed` carries what checkTake found, which tells the
        // processor that the preparing is still to be done.
        take.samples = recording;
        take.untrimmed = check.kept;
        take.context = context();
        // Already finished, so nothing is waited for. Its text does not matter, since the assemble
        // stub ignores it.
        take.chunks << QtFuture::makeReadyFuture(QStringLiteral("lunch is"));
        TakeProcessor::run(s, take);
        settle();

        ASSERT_EQ(traces.size(), 1);
        // Samples / 1600 are tenths of a second, rounded and then divided by 10. The same length
        // is expected on the chunk road, where the audio is not sent at all.
        EXPECT_EQ(traces[0].audioSeconds, std::round(double(prepared.audio->size()) / 1600.0) / 10.0);
        if (road == Road::chunks) {
            // The chunks gave the transcript, so the whole recording must not be uploaded as well.
            EXPECT_FALSE(sent.has_value());
        } else {
            ASSERT_TRUE(sent.has_value());
            EXPECT_EQ(*sent, *prepared.audio);
        }
        if (road == Road::failure) {
            ASSERT_TRUE(lastFailed.has_value());
            // A retry starts from the prepared audio, not from the longer raw recording.
            EXPECT_EQ(lastFailed->samples, *prepared.audio);
        } else {
            ASSERT_FALSE(history.items().isEmpty());
            // The newest item, with the exact length in seconds, not rounded as in the trace.
            EXPECT_EQ(history.items().first().duration, double(prepared.audio->size()) / 16000);
        }
    }
}

} // namespace
} // namespace talvoren
