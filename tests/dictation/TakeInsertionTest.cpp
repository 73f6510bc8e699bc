// The verdict on a paste, which comes after the take: a refused paste, a program that stops
// answering, one that lands or fetches the text late, and a newer take during the checks.
#include "TakeProcessorFixture.h"

#include <QRegularExpression>

#include <algorithm>

namespace talvoren {
namespace {

using namespace takes;

// The refused text stays on the clipboard, as the message says, and in the Scratchpad; the
// history item, written with the paste, then says where the text went.
TEST_F(TakeProcessorTest, ARefusedPasteIsKeptOnTheClipboardAndInScratchpad) {
    field.acceptsPaste = false;
    lastInsertion = Insertion{QStringLiteral("earlier"), notes, t0};
    process();
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().first().appName, QStringLiteral("Notes"));
    settle();
    ASSERT_EQ(traces.size(), 1);
    EXPECT_EQ(traces[0].outcome, QStringLiteral("clipboard"));
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().first().appName, QStringLiteral("Scratchpad"));
    EXPECT_EQ(HistoryStore::read(history.fileURL())->first().appName, QStringLiteral("Scratchpad"));
    EXPECT_EQ(scratchpad.captured, QStringList{QStringLiteral(" Lunch is on monday.")});
    EXPECT_EQ(lastInsertion->text, QStringLiteral("earlier"));
    EXPECT_EQ(indicator.events.last(),
              QStringLiteral("error This app blocked pasting: it's on your clipboard and in Scratchpad 4"));
    EXPECT_EQ(userClipboard(), QStringLiteral(" Lunch is on monday."));
}

// A program that stopped answering would take the paste when it wakes, with the user's clipboard
// back by then: no paste is sent, and the take says where the text is. One that stops between
// the paste and its check is caught by the check.
class UnansweringTarget : public TakeProcessorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnansweringTarget, GetsNoPasteAndTheUserIsTold) {
    const bool stopsAfterThePaste = GetParam();
    lastInsertion = Insertion{QStringLiteral("earlier"), notes, t0};
    if (stopsAfterThePaste) {
        // Stopped as the paste is sent: it never lands, and nothing of the field can be read.
        keys.onSend = [this](const KeyStroke&) {
            field.element->answering = false;
            field.element->range.reset();
        };
    } else {
        field.element->answering = false;
    }
    process();
    settle();
    EXPECT_EQ(field.value(), QStringLiteral("Hi team,"));
    EXPECT_EQ(keys.sent.size(), stopsAfterThePaste ? 1 : 0);
    EXPECT_TRUE(field.element->reads.contains(QStringLiteral("answers")));
    ASSERT_EQ(traces.size(), 1);
    EXPECT_EQ(traces[0].outcome, QStringLiteral("clipboard"));
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().first().appName, QStringLiteral("Scratchpad"));
    EXPECT_EQ(scratchpad.captured, QStringList{QStringLiteral(" Lunch is on monday.")});
    EXPECT_EQ(lastInsertion->text, QStringLiteral("earlier"));
    EXPECT_EQ(indicator.events.last(),
              QStringLiteral(
                  "error This app isn't responding: your text is on your clipboard and in Scratchpad 4"));
    EXPECT_EQ(userClipboard(), QStringLiteral(" Lunch is on monday."));
}

INSTANTIATE_TEST_SUITE_P(When, UnansweringTarget, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& after) {
                             return std::string(after.param ? "StopsAfterThePaste" : "StoppedBefore");
                         });

// The verdict on a refused paste comes up to 1.45 s after the take; when what the take wrote
// into is gone by then (the app quit, the controller was replaced) nothing of it is touched, and
// the text stays on the clipboard for the user.
TEST_F(TakeProcessorTest, ARefusalAfterTheOwnerIsGoneTouchesNothingOfIt) {
    field.acceptsPaste = false;
    process();
    const std::optional<Insertion> ours = lastInsertion;
    const QStringList shown = indicator.events;
    ownerAlive = false;
    settle();
    EXPECT_EQ(lastInsertion, ours);
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().first().appName, QStringLiteral("Notes"));
    EXPECT_TRUE(scratchpad.captured.isEmpty());
    EXPECT_EQ(indicator.events, shown);
    EXPECT_EQ(userClipboard(), QStringLiteral(" Lunch is on monday."));
}

// A busy machine or a slow app can land the paste after the first check, reading the clipboard
// only then: the text stays there until the paste is seen, and a paste seen at a later check is
// one that landed. The refusal comes once, only when the last check still sees nothing.
TEST_F(TakeProcessorTest, APasteThatLandsLateIsJudgedWhenItLands) {
    const QString typed = QStringLiteral(" Lunch is on monday.");
    const QString blocked =
        QStringLiteral("error This app blocked pasting: it's on your clipboard and in Scratchpad 4");
    struct Row {
        const char* name;
        std::optional<int> landsAtMs; // after the paste; none: never
        std::optional<int> userCopiesAtMs;
    };
    const Row rows[] = {
        {"at the second check", 600, std::nullopt},
        {"at the third check", 900, std::nullopt},
        {"just before the last check", 1400, std::nullopt},
        {"late, and the user copies after", 900, 1000},
        {"never", std::nullopt, std::nullopt},
        {"never, and the user copies meanwhile", std::nullopt, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        history.setItems({});
        scratchpad.captured.clear();
        clipboard.copyFromElsewhere(QStringLiteral("the user's own clipboard"));
        lastInsertion = Insertion{QStringLiteral("earlier"), notes, t0};
        field.set(QStringLiteral("Hi team,"));
        field.acceptsPaste = false;
        process();
        const QStringList shown = indicator.events;
        const qint64 pastedAt = schedule.nowMs;
        QList<std::pair<int, std::function<void()>>> events;
        if (row.landsAtMs)
            events.append({*row.landsAtMs, [&] { field.set(field.value() + userClipboard()); }});
        if (row.userCopiesAtMs)
            events.append({*row.userCopiesAtMs,
                           [&] { clipboard.copyFromElsewhere(QStringLiteral("copied meanwhile")); }});
        std::sort(events.begin(), events.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [atMs, happen] : events) {
            schedule.advance(pastedAt + atMs - schedule.nowMs);
            QCoreApplication::processEvents();
            EXPECT_TRUE(scratchpad.captured.isEmpty()) << "judged before the last check";
            happen();
        }
        schedule.advance(pastedAt + TextInserter::verifyLastMs + TextInserter::restoreDelayMs -
                         schedule.nowMs);
        QCoreApplication::processEvents();

        const bool landed = row.landsAtMs.has_value();
        expectVerdict(landed, typed, shown, blocked);
        EXPECT_EQ(userClipboard(), row.userCopiesAtMs ? QStringLiteral("copied meanwhile")
                                   : landed           ? QStringLiteral("the user's own clipboard")
                                                      : typed);
        // Nothing more comes of it.
        schedule.advance(5000);
        QCoreApplication::processEvents();
        EXPECT_EQ(scratchpad.captured.size(), landed ? 0 : 1);
        EXPECT_EQ(indicator.events.size(), shown.size() + 1);
    }
}

// A field read as the take began is judged only by what it shows: one whose reads fail from the
// paste on while its program answers (a busy browser beside a clipboard manager) has not shown the
// text, nor has one that already ended with the same words before the take. Each is kept and told
// once; one that shows the text at a later check has it.
TEST_F(TakeProcessorTest, AFieldReadAsTheTakeBeganIsJudgedOnlyByWhatItShows) {
    const QString typed = QStringLiteral(" Lunch is on monday.");
    const QString blocked =
        QStringLiteral("error This app blocked pasting: it's on your clipboard and in Scratchpad 4");
    struct Row {
        const char* name;
        QString before;
        bool takes;
        // From the paste on, until this many ms after it, its text reads fail.
        std::optional<int> unreadUntilMs;
    };
    const Row rows[] = {
        {"unread from the paste on, taking nothing", QStringLiteral("Hi team,"), false, 60000},
        {"the same words standing before the take, taking nothing",
         QStringLiteral("Hi team, Lunch is on monday."), false, std::nullopt},
        {"the same words standing before the take, taking it", QStringLiteral("Hi team, Lunch is on monday."),
         true, std::nullopt},
        {"unread for a moment, then showing the text", QStringLiteral("Hi team,"), true, 700},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        history.setItems({});
        scratchpad.captured.clear();
        indicator.events.clear();
        clipboard.copyFromElsewhere(QStringLiteral("the user's own clipboard"));
        lastInsertion = Insertion{QStringLiteral("earlier"), notes, t0};
        field.set(row.before);
        field.acceptsPaste = row.takes;
        std::optional<TextRange> hidden;
        keys.onSend = [&](const KeyStroke& stroke) {
            field.apply(stroke, clipboard);
            if (!row.unreadUntilMs) return;
            hidden = field.element->range;
            field.element->range.reset();
        };
        process();
        const qint64 pastedAt = schedule.nowMs;
        if (row.unreadUntilMs && *row.unreadUntilMs < 60000) {
            schedule.advance(*row.unreadUntilMs);
            QCoreApplication::processEvents();
            field.element->range = hidden;
        }
        schedule.advance(pastedAt + TextInserter::servedLastMs + TextInserter::restoreDelayMs -
                         schedule.nowMs);
        QCoreApplication::processEvents();
        ASSERT_EQ(history.items().size(), 1);
        const bool landed = row.takes;
        EXPECT_EQ(field.value(), row.before + (landed ? typed : QString()));
        EXPECT_EQ(traces.last().outcome, landed ? QStringLiteral("inserted") : QStringLiteral("clipboard"));
        EXPECT_EQ(history.items().first().appName,
                  landed ? QStringLiteral("Notes") : QStringLiteral("Scratchpad"));
        EXPECT_EQ(scratchpad.captured, landed ? QStringList() : QStringList{typed});
        EXPECT_EQ(userClipboard(), landed ? QStringLiteral("the user's own clipboard") : typed);
        const QStringList verdicts =
            indicator.events.filter(QRegularExpression(QStringLiteral("^(success|error)")));
        EXPECT_EQ(verdicts, QStringList{landed ? QStringLiteral("success 4 words [%1]").arg(typed) : blocked})
            << indicator.events.join('\n').toStdString();
        keys.onSend = [this](const KeyStroke& stroke) { field.apply(stroke, clipboard); };
        // The refused paste is watched no longer when the next row begins.
        schedule.advance(TextInserter::lateLastMs);
        QCoreApplication::processEvents();
    }
}

// A field whose program was too busy to tell its text as the take began, and stopped as it is read
// again, is one that tells its text all the same: fetched and never shown (a busy browser beside a
// clipboard manager), the take is kept and told once, not taken as typed into a field that cannot
// be read. One that shows it has it.
TEST_F(TakeProcessorTest, AFieldTooBusyToBeReadAsTheTakeBeganIsJudgedByWhatItShows) {
    for (const bool takes : {false, true}) {
        SCOPED_TRACE(takes ? "showing the text" : "never showing it");
        history.setItems({});
        scratchpad.captured.clear();
        indicator.events.clear();
        clipboard.copyFromElsewhere(QStringLiteral("the user's own clipboard"));
        field.set(QStringLiteral("Hi team,"));
        field.acceptsPaste = takes;
        FocusContext busy = context();
        busy.textBefore.reset();
        busy.selectedText.reset();
        busy.textUnanswered = true;
        // Asked again beside the transcription, it does not answer at first, and then does; its
        // text reads fail until it has shown a paste.
        std::optional<TextRange> hidden = field.element->range;
        field.element->range.reset();
        bool askedOnce = false;
        field.element->onRead = [&] {
            if (field.element->reads.last() == QLatin1String("answers"))
                field.element->answering = std::exchange(askedOnce, true);
        };
        keys.onSend = [&](const KeyStroke& stroke) {
            field.element->range = hidden;
            field.apply(stroke, clipboard);
            if (field.value() != QStringLiteral("Hi team,")) return;
            hidden = field.element->range;
            field.element->range.reset();
        };
        process(DictationMode::dictation, busy);
        settle();
        field.element->onRead = {};
        ASSERT_EQ(history.items().size(), 1);
        const QString typed = history.items().first().text;
        EXPECT_TRUE(typed.contains(QStringLiteral("Lunch is on monday."))) << typed.toStdString();
        EXPECT_EQ(traces.last().outcome, takes ? QStringLiteral("inserted") : QStringLiteral("clipboard"));
        EXPECT_EQ(history.items().first().appName, takes ? QStringLiteral("Notes") : QStringLiteral("Scratchpad"));
        EXPECT_EQ(scratchpad.captured.size(), takes ? 0 : 1);
        EXPECT_EQ(userClipboard().contains(QStringLiteral("Lunch is on monday.")), !takes);
        const QStringList verdicts =
            indicator.events.filter(QRegularExpression(QStringLiteral("^(success|error)")));
        ASSERT_EQ(verdicts.size(), 1) << indicator.events.join('\n').toStdString();
        EXPECT_TRUE(verdicts.first().startsWith(takes ? QStringLiteral("success 4 words")
                                                      : QStringLiteral("error This app blocked pasting")))
            << indicator.events.join('\n').toStdString();
        keys.onSend = [this](const KeyStroke& stroke) { field.apply(stroke, clipboard); };
        field.element->range = hidden.value_or(TextRange{field.value().size(), 0});
        // The refused paste is watched no longer when the next row begins.
        schedule.advance(TextInserter::lateLastMs);
        QCoreApplication::processEvents();
    }
}

// A program that fetches the pasted text seconds late (a busy browser) still gets the dictation:
// the clipboard is given back only after it asked. One that never asks within 5 s did not take
// the paste: the take goes where a failed paste goes, and the text stays on the clipboard. A
// terminal that pastes the selection is judged by its fetch of the selection the same way.
TEST_F(TakeProcessorTest, ASlowProgramGetsTheDictationOnceItAsksForIt) {
    const QString typed = QStringLiteral(" Lunch is on monday.");
    const QString unanswered =
        QStringLiteral("error This app isn't responding: your text is on your clipboard and in Scratchpad 4");
    struct Row {
        const char* name;
        TextInserter::Target target;
        std::optional<int> fetchesAtMs; // after the paste keys; none: never
        bool managerFetches = false;    // a clipboard manager fetches the text as it comes
    };
    const Row rows[] = {
        {"at once", TextInserter::Target::application, 0},
        {"never, while a clipboard manager fetches it", TextInserter::Target::application, std::nullopt,
         true},
        {"a terminal, never, while a clipboard manager fetches it", TextInserter::Target::selectionTerminal,
         std::nullopt, true},
        {"after the old restore time", TextInserter::Target::application, 2000},
        {"just before the deadline", TextInserter::Target::application, TextInserter::servedLastMs - 100},
        {"never", TextInserter::Target::application, std::nullopt},
        {"a terminal, late", TextInserter::Target::selectionTerminal, 2000},
        {"a terminal, never", TextInserter::Target::selectionTerminal, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        target = row.target;
        history.setItems({});
        scratchpad.captured.clear();
        clipboard.copyFromElsewhere(QStringLiteral("the user's own clipboard"));
        clipboard.selectElsewhere(QStringLiteral("the user's own selection"));
        lastInsertion = Insertion{QStringLiteral("earlier"), notes, t0};
        field.set(QStringLiteral("Hi team,"));
        // Busy from the paste keys on, it answers nothing until it gets to them.
        field.element->answering = true;
        std::optional<KeyStroke> pending;
        keys.onSend = [&](const KeyStroke& stroke) {
            pending = stroke;
            field.element->answering = false;
        };
        process();
        ASSERT_TRUE(pending);
        const QStringList shown = indicator.events;
        const qint64 pastedAt = schedule.nowMs;
        if (row.managerFetches) {
            constexpr quint64 managerWindow = 0x9900001;
            clipboard.formatsAsked(managerWindow);
            clipboard.pastedText(managerWindow);
            clipboard.pastedSelection(managerWindow);
        }
        if (row.fetchesAtMs) {
            schedule.advance(*row.fetchesAtMs);
            QCoreApplication::processEvents();
            EXPECT_TRUE(scratchpad.captured.isEmpty()) << "judged before the program asked";
            field.element->answering = true;
            field.apply(*pending, clipboard);
        }
        schedule.advance(pastedAt + TextInserter::servedLastMs + 2000 - schedule.nowMs);
        QCoreApplication::processEvents();

        const bool fetched = row.fetchesAtMs.has_value();
        expectVerdict(fetched, typed, shown, unanswered);
        EXPECT_EQ(userClipboard(), fetched ? QStringLiteral("the user's own clipboard") : typed);
        // A terminal that wakes later pastes the dictation, never the user's own selection.
        if (row.target == TextInserter::Target::selectionTerminal) {
            EXPECT_EQ(clipboard.selectionText(),
                      fetched ? QStringLiteral("the user's own selection") : typed);
        }
    }
}

// A program that wakes after the wait fetches the text it was sent and pastes it after all: the
// take is traced late and goes back to the program in the history, the user, told it did not go
// in, hears once that it did, and the clipboard and the selection come back. One that never
// wakes has them back when the watch ends; what the user copies meanwhile is theirs, and so is
// the text once they paste it by hand elsewhere.
TEST_F(TakeProcessorTest, AProgramThatWakesAfterTheWaitPastesAndTheUserHasTheirContentsBack) {
    const QString typed = QStringLiteral(" Lunch is on monday.");
    const QString unanswered =
        QStringLiteral("error This app isn't responding: your text is on your clipboard and in Scratchpad 4");
    const QString late =
        QStringLiteral("message The app took your text after all: no need to paste it again 4");
    struct Row {
        const char* name;
        TextInserter::Target target;
        std::optional<int> wakesAtMs; // after the paste keys; none: never
        bool userCopiesFirst = false;
        bool pastedElsewhere = false; // by the user, in another program, when it would wake
        bool userCopiesAfterItWakes = false;
    };
    const Row rows[] = {
        {"an application, 7 s on", TextInserter::Target::application, 7000},
        {"an application, just before the watch ends", TextInserter::Target::application,
         TextInserter::lateLastMs - 100},
        {"a terminal that pastes the selection", TextInserter::Target::selectionTerminal, 9000},
        {"never", TextInserter::Target::application, std::nullopt},
        {"a terminal, never", TextInserter::Target::selectionTerminal, std::nullopt},
        {"after the user copied", TextInserter::Target::application, 9000, true},
        {"pasted by hand elsewhere", TextInserter::Target::application, 9000, false, true},
        {"the user copies as it wakes", TextInserter::Target::application, 9000, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        target = row.target;
        history.setItems({});
        traces.clear();
        amendments.clear();
        scratchpad.captured.clear();
        clipboard.copyFromElsewhere(QStringLiteral("the user's own clipboard"));
        clipboard.selectElsewhere(QStringLiteral("the user's own selection"));
        lastInsertion = Insertion{QStringLiteral("earlier"), notes, t0};
        field.set(QStringLiteral("Hi team,"));
        // Asleep from the paste keys on, until it wakes.
        field.element->answering = true;
        std::optional<KeyStroke> pending;
        keys.onSend = [&](const KeyStroke& stroke) {
            pending = stroke;
            field.element->answering = false;
        };
        process();
        ASSERT_TRUE(pending);
        const QStringList shown = indicator.events;
        const qint64 pastedAt = schedule.nowMs;
        schedule.advance(TextInserter::servedLastMs + TextInserter::restoreDelayMs);
        QCoreApplication::processEvents();
        EXPECT_EQ(indicator.events, shown + QStringList{unanswered});
        EXPECT_EQ(userClipboard(), typed);
        if (row.userCopiesFirst) clipboard.copyFromElsewhere(QStringLiteral("copied meanwhile"));
        if (row.wakesAtMs) {
            schedule.advance(pastedAt + *row.wakesAtMs - schedule.nowMs);
            QCoreApplication::processEvents();
            field.element->answering = true;
            if (row.pastedElsewhere) {
                focused = {77, 0x7700001};
                EXPECT_EQ(clipboard.pastedText(focused.window), typed);
            } else {
                field.apply(*pending, clipboard);
            }
            if (row.userCopiesAfterItWakes) clipboard.copyFromElsewhere(QStringLiteral("copied meanwhile"));
        }
        schedule.advance(pastedAt + TextInserter::lateLastMs + 5000 - schedule.nowMs);
        QCoreApplication::processEvents();

        focused = {4242, 0x4200001};
        const bool pastedLate = row.wakesAtMs && !row.userCopiesFirst && !row.pastedElsewhere;
        ASSERT_EQ(traces.size(), 1);
        EXPECT_EQ(traces[0].outcome, pastedLate ? QStringLiteral("late") : QStringLiteral("clipboard"));
        EXPECT_EQ(amendments, pastedLate ? (QStringList{"clipboard", "late"}) : QStringList{"clipboard"});
        EXPECT_EQ(indicator.events,
                  shown + (pastedLate ? QStringList{unanswered, late} : QStringList{unanswered}));
        ASSERT_EQ(history.items().size(), 1);
        EXPECT_EQ(history.items().first().appName,
                  pastedLate ? QStringLiteral("Notes") : QStringLiteral("Scratchpad"));
        EXPECT_EQ(lastInsertion->text, pastedLate ? typed : QStringLiteral("earlier"));
        EXPECT_EQ(scratchpad.captured, QStringList{typed});
        EXPECT_EQ(userClipboard(), row.userCopiesFirst || row.userCopiesAfterItWakes
                                       ? QStringLiteral("copied meanwhile")
                                   : row.pastedElsewhere ? typed
                                                         : QStringLiteral("the user's own clipboard"));
        EXPECT_EQ(clipboard.selectionText(), QStringLiteral("the user's own selection"));
        if (row.wakesAtMs && !row.pastedElsewhere) {
            EXPECT_EQ(field.value(), QStringLiteral("Hi team,") +
                                         (row.userCopiesFirst ? QStringLiteral("copied meanwhile") : typed));
        }
    }
}

// A take made while the one before is still being looked for keeps its place: the earlier
// refusal takes back neither its insertion nor its history, and its restore gives the user's
// contents back.
TEST_F(TakeProcessorTest, ANewerTakeDuringTheChecksStillWins) {
    field.acceptsPaste = false;
    process();
    schedule.advance(TextInserter::verifyDelayMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(scratchpad.captured.isEmpty());

    field.acceptsPaste = true;
    heard = [] { return Transcript{QStringLiteral("see you there"), "m", std::nullopt}; };
    process();
    EXPECT_EQ(field.value(), QStringLiteral("Hi team, See you there."));
    settle();
    schedule.advance(5000);
    QCoreApplication::processEvents();

    EXPECT_EQ(lastInsertion->text, QStringLiteral(" See you there."));
    ASSERT_EQ(history.items().size(), 2);
    QStringList apps;
    for (const HistoryItem& item : history.items())
        apps << item.text + QStringLiteral(" @ ") + item.appName;
    apps.sort();
    EXPECT_EQ(apps, (QStringList{QStringLiteral("Lunch is on monday. @ Scratchpad"),
                                 QStringLiteral("See you there. @ Notes")}));
    EXPECT_EQ(scratchpad.captured, QStringList{QStringLiteral(" Lunch is on monday.")});
    EXPECT_EQ(userClipboard(), QStringLiteral("the user's own clipboard"));
}

// GNOME Terminal reads which formats the clipboard offers each time it changes hands and pastes
// only from what it read: the keys go once it has asked, and not on another program's asking. One
// that never asks gets them at 2 s.
TEST_F(TakeProcessorTest, AProgramThatReadsTheFormatsAheadGetsThePasteKeysOnceItHasAsked) {
    target = TextInserter::Target::terminal;
    focused.readsFormatsAhead = true;
    for (const bool asks : {true, false}) {
        SCOPED_TRACE(asks ? "it asks" : "it never asks");
        keys.sent.clear();
        history.setItems({});
        field.set(QStringLiteral("Hi team,"));
        process();
        schedule.advance(100);
        clipboard.formatsAsked(0x9900001);
        schedule.advance(100);
        EXPECT_TRUE(keys.sent.isEmpty()) << "sent before the program asked";
        if (asks) clipboard.formatsAsked(focused.window);
        schedule.advance(asks ? TextInserter::formatsPollMs : TextInserter::formatsWaitLastMs);
        EXPECT_EQ(keys.sent, (QList<KeyStroke>{{KeyStroke::Key::v, true, true}}));
        settle();
        EXPECT_EQ(field.value(), QStringLiteral("Hi team, Lunch is on monday."));
        EXPECT_EQ(indicator.events.last(), QStringLiteral("success 4 words [ Lunch is on monday.]"));
    }
}

} // namespace
} // namespace talvoren
