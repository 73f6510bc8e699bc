/*
 * Tests how the state of a PillModel turns into what the captions card and the pill view show. The
 * tests change the model through its setters and read the result straight back from the card or
 * the view; where movement matters, a fixed FrameClock replaces passing time. CaptionText picks
 * the words to keep and marks the struck ones, and the card cuts them to the lines it has and adds
 * a header and chips. The last group checks which parts the pill view builds for a phase, mode and
 * style, and where it puts them.
 */
#include "indicator/CaptionsCard.h"
#include "IndicatorFakes.h"
#include "indicator/FrameClock.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/IndicatorView.h"
#include "indicator/PillModel.h"
#include "indicator/PillView.h"
#include "indicator/WriteInChip.h"
#include "support/FakeLanguageRecognizer.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <QFontMetricsF>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using P = PillModel::Phase;

// Drops empty pieces between spaces, so that there is one mark per word and the lists below line
// up with the words as read. Punctuation stays attached: "store," is one word.
QList<bool> marksOf(const QString& text) {
    return CaptionText::marks(text.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

TEST(CaptionTextTest, StrikesFillersAndTakenBackWords) {
    struct Case {
        const char* text;
        QList<bool> marks;
    };
    const Case cases[] = {
        {"um so I went to the store, no wait, the mall",
         {true, false, false, false, false, false, true, true, true, false, false}},
        {"I mean the blue one", {true, true, false, false, false}},
        {"Hmm. scratch that okay", {true, true, true, false}},
        {"sorry I meant blue", {false, false, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(marksOf(QString::fromUtf8(c.text)), c.marks) << c.text;
}

// Sixty words minus the newest 48 leaves 12 dropped, so the first word kept is w13.
TEST(CaptionTextTest, KeepsTheLastFortyEightWords) {
    QStringList sixty;
    for (int i = 1; i <= 60; ++i)
        sixty << QStringLiteral("w%1").arg(i);
    bool truncated = false;
    const QStringList kept = CaptionText::keptWordsOf(sixty.join(QLatin1Char(' ')), &truncated);
    EXPECT_TRUE(truncated);
    ASSERT_EQ(kept.size(), 48);
    EXPECT_EQ(kept.first(), QStringLiteral("w13"));
    // The flag is still true from the call above, so this also proves that a short text sets it
    // back to false. The comma operator makes the call finish before the flag is read.
    EXPECT_FALSE((CaptionText::keptWordsOf(QStringLiteral("a  b"), &truncated), truncated));
}

// Members are built in the order they are declared: the clock needs the model, and the card needs
// both. The recogniser comes first and so is destroyed last, after the model whose callback points
// to it.
class CaptionsCardTest : public ::testing::Test {
protected:
    testing::FakeLanguageRecognizer english;
    PillModel model;
    FrameClock clock{model.clock()};
    CaptionsCard card{model, clock};
    CaptionsCardTest() {
        english.answer({{QStringLiteral("en"), 0.99}});
        // Runs after the card member is built, so the card meets a model without this callback
        // first. The lambda holds the fixture's address, which stays valid as long as the model
        // does.
        model.analyse = [this](const QString& text) {
            return CaptionInsight::of(text,
                                      CaptionInsight::Languages{{QStringLiteral("en")}, QString(), &english});
        };
    }
};

TEST_F(CaptionsCardTest, HeaderFollowsThePhaseAndTheApp) {
    struct Case {
        P phase;
        QString label;
        QString header;
    };
    // A finished take names the app by the part of the label before the dot, so "Slack · #general"
    // becomes "Typed into Slack"; without a label it is just "Typed". Processing ignores the
    // label. With no label, recording and a message both fall back to "Listening".
    const Case cases[] = {
        {P::recording(), QStringLiteral("Slack · #general"), QStringLiteral("Slack · #general")},
        {P::done(QStringLiteral("Done")), QStringLiteral("Slack · #general"),
         QStringLiteral("Typed into Slack")},
        {P::done(QStringLiteral("Done")), QString(), QStringLiteral("Typed")},
        {P::processing(QStringLiteral("x")), QStringLiteral("Mail"), QStringLiteral("Polishing")},
        {P::recording(), QString(), QStringLiteral("Listening")},
        {P::message(QStringLiteral("m"), true), QString(), QStringLiteral("Listening")},
    };
    for (const Case& c : cases) {
        model.setPhase(c.phase);
        model.setAppLabel(c.label);
        EXPECT_EQ(card.header(), c.header);
    }
}

TEST_F(CaptionsCardTest, ChipsDescribeTheLiveTextThenOnlyTheFinalShape) {
    model.setPhase(P::recording());
    model.setLiveText(QStringLiteral("um uh I mean hello"));
    using Chips = QList<QPair<QString, bool>>;
    EXPECT_EQ(card.chips(), (Chips{{"2 fillers", false}, {"Correction", false}, {"Sentence", false}}));
    model.setLiveText(QStringLiteral("um hello"));
    EXPECT_EQ(card.chips(), (Chips{{"1 filler", false}, {"Sentence", false}}));
    model.setLiveText(QStringLiteral("hello"));
    EXPECT_EQ(card.chips(), (Chips{{"Sentence", false}}));
    // The live text is still "hello" here; the final text takes its place for the chips.
    model.setFinalText(QStringLiteral("I need three things: milk, eggs and bread."));
    EXPECT_EQ(card.chips(), (Chips{{"Bullet points · 3", true}}));
}

// A new chip and the finished text come in along the card's spring on the frame clock; what the
// card shows when it is built, and everything under reduce motion, is there at once.
TEST_F(CaptionsCardTest, NewChipsAndTheFinishedTextComeInOnTheClock) {
    const QDateTime start = QDateTime::currentDateTimeUtc();
    clock.setFixed(start);
    model.setPhase(P::recording());
    model.setLiveText(QStringLiteral("um hello"));
    // Built after the phase and the text are set, so its first chips count as already there and
    // have nothing to animate. The fixture's own card was built before them.
    CaptionsCard built(model, clock);
    EXPECT_EQ(built.entered(QStringLiteral("1 filler")), 1);
    EXPECT_FALSE(built.animating());

    model.setLiveText(QStringLiteral("um hello I mean hi"));
    // Zero means not yet visible and one means fully in. "um" is still the one filler, so
    // "Correction" is the one new chip.
    EXPECT_EQ(built.entered(QStringLiteral("Correction")), 0);
    EXPECT_EQ(built.entered(QStringLiteral("Sentence")), 1) << "a chip that stays does not move";
    EXPECT_TRUE(built.animating());
    // The bounds are wide on purpose of the check: they show that the chip is on its way at 80 ms
    // without tying the test to the exact curve of the spring.
    clock.setFixed(start.addMSecs(80));
    const double midway = built.entered(QStringLiteral("Correction"));
    EXPECT_GT(midway, 0.2);
    EXPECT_LT(midway, 0.95);
    // 50 ms past the full duration, so that cutting the product down to whole milliseconds cannot
    // leave the clock short of the end.
    clock.setFixed(start.addMSecs(qint64(CaptionsCard::enterSeconds * 1000) + 50));
    EXPECT_EQ(built.entered(QStringLiteral("Correction")), 1);
    EXPECT_FALSE(built.animating()) << "a settled card stops asking for frames";

    clock.setFixed(start.addSecs(2));
    model.setFinalText(QStringLiteral("I need three things: milk, eggs and bread."));
    // With {} in place of a chip's label, entered() tells how far the finished text has come in.
    // The new shape chip starts at zero together with it.
    EXPECT_EQ(built.entered({}), 0);
    EXPECT_EQ(built.entered(QStringLiteral("Bullet points · 3")), 0);
    clock.setFixed(start.addSecs(3));
    EXPECT_EQ(built.entered({}), 1);
    EXPECT_FALSE(built.animating());

    // Takes the model back to a plain caption before the next card is built, so the changes after
    // it are real ones that would move if motion were on.
    model.setFinalText(std::nullopt);
    model.setLiveText(QStringLiteral("um"));
    // The last argument turns on reduce motion. The clock stays at the same moment from here on,
    // so the values of one below cannot come from time passing.
    CaptionsCard still(model, clock, nullptr, true);
    model.setLiveText(QStringLiteral("um I mean uh"));
    model.setFinalText(QStringLiteral("Hello there."));
    EXPECT_EQ(still.entered({}), 1);
    EXPECT_EQ(still.entered(QStringLiteral("Sentence")), 1);
    EXPECT_FALSE(still.animating());
}

// Chips that go fade and shrink to 90 % at their former places, and the finished text fades out
// before the card shows what comes next; under reduce motion both go at once.
TEST_F(CaptionsCardTest, ChipsAndTheFinishedTextLeaveOnTheClock) {
    using Chips = QList<QPair<QString, bool>>;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const auto at = [&start](double seconds) { return start.addMSecs(qint64(seconds * 1000)); };
    // A little longer than the full movement, so that a card read at this offset has settled.
    const double gone = CaptionsCard::enterSeconds + 0.05;
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        // The second pass turns the clock back and clears what the first one left in the shared
        // model. This has to come before the card is built, or the leftovers would be part of its
        // starting state.
        clock.setFixed(at(0));
        model.setFinalText(std::nullopt);
        model.setPhase(P::recording());
        model.setLiveText(QStringLiteral("um hello I mean hi there"));
        CaptionsCard view(model, clock, nullptr, reduce);
        const Chips before = view.chips();
        ASSERT_EQ(before.size(), 3);
        EXPECT_EQ(before[0].first, QStringLiteral("1 filler"));

        model.setLiveText(QStringLiteral("hello there"));
        // chips() switches to the new text at once, whereas drawnChips() keeps what is still on
        // screen. With motion the two differ until the going chips have faded.
        EXPECT_EQ(view.chips(), (Chips{{"Sentence", false}}));
        if (reduce) {
            EXPECT_EQ(view.drawnChips(), view.chips());
            EXPECT_EQ(view.entered(QStringLiteral("1 filler")), 0);
            EXPECT_FALSE(view.animating());
        } else {
            EXPECT_EQ(view.drawnChips(), before) << "the going chips keep their places";
            // For a chip that leaves, the same value runs the other way: it starts at one and
            // falls to zero.
            EXPECT_EQ(view.entered(QStringLiteral("Correction")), 1);
            EXPECT_TRUE(view.animating());
            clock.setFixed(at(0.08));
            const double midway = view.entered(QStringLiteral("Correction"));
            EXPECT_GT(midway, 0.05);
            EXPECT_LT(midway, 0.8);
            EXPECT_EQ(view.entered(QStringLiteral("Sentence")), 1) << "a chip that stays does not move";
        }
        clock.setFixed(at(gone));
        EXPECT_EQ(view.entered(QStringLiteral("Correction")), 0);
        EXPECT_EQ(view.drawnChips(), view.chips());
        EXPECT_FALSE(view.animating()) << "a settled card stops asking for frames";

        // Kept as the size to return to: the live text stays "hello there" beneath the finished
        // text, so the card must end at exactly this size.
        const QSizeF caption = view.contentSize();
        clock.setFixed(at(1));
        model.setFinalText(
            QStringLiteral("Hello there.\nSee you at the station at nine.\nBring the tickets."));
        clock.setFixed(at(2));
        const QSizeF finished = view.contentSize();
        // If the finished text were not taller, the size checks below could not tell the two
        // contents apart.
        ASSERT_GT(finished.height(), caption.height());
        model.setFinalText(std::nullopt);
        if (!reduce) {
            // The card holds on to the old content and its full size while it fades, although the
            // model no longer has a final text.
            EXPECT_EQ(view.content(), CaptionsCard::Content::finalText)
                << "the finished text fades out first";
            EXPECT_EQ(view.contentSize(), finished);
            EXPECT_EQ(view.entered({}), 1);
            clock.setFixed(at(2.08));
            EXPECT_GT(view.entered({}), 0.05);
            EXPECT_LT(view.entered({}), 0.8);
            EXPECT_TRUE(view.animating());
        }
        clock.setFixed(at(2 + gone));
        EXPECT_EQ(view.content(), CaptionsCard::Content::caption);
        EXPECT_EQ(view.contentSize(), caption);
        EXPECT_FALSE(view.animating());
    }
}

// Each step adds to the state without undoing the one before, so every new content has to win over
// those already possible. At the end live text, the missing captions and the final text are all
// set, and the final text is shown.
TEST_F(CaptionsCardTest, ContentPrefersFinalTextThenNoticeThenCaption) {
    model.setPhase(P::recording());
    EXPECT_EQ(card.content(), CaptionsCard::Content::placeholder);
    model.setLiveText(QStringLiteral("hello there"));
    EXPECT_EQ(card.content(), CaptionsCard::Content::caption);
    model.setCaptionsAvailable(false);
    EXPECT_EQ(card.content(), CaptionsCard::Content::notice);
    model.setFinalText(QStringLiteral("Hello there."));
    EXPECT_EQ(card.content(), CaptionsCard::Content::finalText);
}

// A typed list is shown line by line, as it was typed: one line per item.
TEST_F(CaptionsCardTest, FinalTextKeepsItsLines) {
    model.setPhase(P::done(QStringLiteral("3-item list")));
    model.setFinalText(QStringLiteral("For the trip"));
    const double one = card.contentSize().height();
    model.setFinalText(QStringLiteral("For the trip\n1. A\n2. B\n3. C"));
    const double four = card.contentSize().height();
    model.setFinalText(QStringLiteral("For the trip 1. A 2. B 3. C"));
    EXPECT_EQ(card.contentSize().height(), one) << "short enough for one line";
    // 2.5 times 0.8 is two line heights of the default font. The text gains three lines, so the
    // bound leaves room for a card font smaller than the default one; at a height of 20 the card
    // must grow by more than 40.
    EXPECT_GT(four - one, 2.5 * QFontMetricsF(QFont()).height() * 0.8);
}

// As the words grow past three lines, the card shows the newest words that fit and no more.
TEST_F(CaptionsCardTest, GrowingCaptionKeepsTheNewestWordsThatFitThreeLines) {
    const QFont font = IndicatorPaint::font(14.5, QFont::Normal);
    // Counts lines with a text layout of its own, apart from the card's. Font, wrap mode and the
    // width less 32 have to agree with how the card lays out its caption, or the bounds below test
    // something else.
    auto lines = [&font](const QString& text) {
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
            line.setLineWidth(CaptionsCard::width - 32);
        layout.endLayout();
        return layout.lineCount();
    };
    model.setPhase(P::recording());
    QStringList spoken;
    // Words of many lengths, and one too long for a line.
    const QStringList pool{QStringLiteral("a"), QStringLiteral("meeting"), QStringLiteral("on"),
                           QStringLiteral("Wednesday"), QStringLiteral("internationalisation"),
                           QStringLiteral("ok"), QString(60, QLatin1Char('x'))};
    for (int n = 1; n <= 70; ++n) {
        // 5 and 7 share no factor, so seven steps in a row use each word of the pool once: "ok",
        // "Wednesday", "meeting", the 60 letters, and so on.
        spoken << pool[(n * 5) % pool.size()];
        model.setLiveText(spoken.join(QLatin1Char(' ')));
        const QString shown = card.caption();
        const bool cut = shown.startsWith(QStringLiteral("… "));
        // The ellipsis and its space are two characters, and they do not count as a word.
        const QStringList words = (cut ? shown.mid(2) : shown).split(QLatin1Char(' '));
        ASSERT_FALSE(words.isEmpty());
        EXPECT_EQ(words, spoken.mid(spoken.size() - words.size())) << n << " words: the newest kept";
        EXPECT_EQ(cut, words.size() < spoken.size()) << n;
        // A single word is exempt, since a card has to show at least the newest word however wide
        // it is.
        if (words.size() > 1) {
            EXPECT_LE(lines(shown), CaptionText::maxLines) << n;
        }
        // The other half of the rule: with one more of the older words the text must overflow. At
        // the limit of kept words that does not hold, because the word limit may have made the cut
        // instead of the lines.
        if (cut && words.size() < CaptionText::keptWords) {
            const QString more =
                QStringLiteral("… ") + spoken.mid(spoken.size() - words.size() - 1).join(QLatin1Char(' '));
            EXPECT_GT(lines(more), CaptionText::maxLines) << n << " words: one more would still fit";
        }
    }
}

// A correction the three-line cut divides keeps its strike: the marks come from the 48 words
// kept, and the cut only hides words.
TEST_F(CaptionsCardTest, TheCutHidesWordsWithoutChangingTheirMarks) {
    model.setPhase(P::recording());
    const struct {
        const char* name;
        QStringList correction;
    } cases[] = {
        {"no | wait", {QStringLiteral("no"), QStringLiteral("wait")}},
        {"scratch | that", {QStringLiteral("scratch"), QStringLiteral("that")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool divided = false;
        // The correction moves back a word at a time until the cut falls inside it.
        for (int before = 30; before > 0 && !divided; --before) {
            QStringList spoken(before, QStringLiteral("meeting"));
            // At most 30 + 2 + 12 = 44 words, below the limit of 48, so words are hidden by the
            // line cut alone.
            spoken << c.correction << QStringList(12, QStringLiteral("Wednesday"));
            model.setLiveText(spoken.join(QLatin1Char(' ')));
            const QString shown = card.caption();
            if (!shown.startsWith(QStringLiteral("… "))) continue;
            const QStringList words = shown.mid(2).split(QLatin1Char(' '));
            // The cut lies inside the correction when the first visible word is its second one,
            // such as "wait" with "no" hidden.
            if (words.first() != c.correction.last()) continue;
            divided = true;
            // One mark per visible word, without an entry for the ellipsis.
            const QList<bool> marks = card.captionMarks();
            ASSERT_EQ(marks.size(), words.size());
            EXPECT_TRUE(marks.first()) << "the visible half of the correction is struck";
            // Just the visible half is struck; the twelve words after it stay unmarked.
            EXPECT_EQ(marks.count(true), 1) << shown.toStdString();
        }
        // Without this the test would pass without having checked a single mark.
        EXPECT_TRUE(divided) << "no caption had the cut inside the correction";
    }
}

// The cut of a caption follows from its words alone, whichever caption the card showed before
// (the recogniser may take words back, start over or jump ahead).
TEST_F(CaptionsCardTest, TheCutDependsOnTheWordsNotOnTheCaptionBefore) {
    model.setPhase(P::recording());
    const QStringList pool{QStringLiteral("a"),  QStringLiteral("meeting"),
                           QStringLiteral("on"), QStringLiteral("Wednesday"),
                           QStringLiteral("ok"), QStringLiteral("internationalisation"),
                           QStringLiteral("I"),  QString(60, QLatin1Char('x'))};
    // Takes every stride-th word of the eight in the pool, wrapping round. An odd stride reaches
    // all eight; from 0 a stride of 2 gives the short ones "a", "on", "ok" and "I", from 3 the
    // longer ones, and a stride of 8 repeats one word.
    auto words = [&pool](int from, int count, int stride) {
        QStringList list;
        for (int k = 0; k < count; ++k)
            list << pool[(from + k * stride) % pool.size()];
        return list.join(QLatin1Char(' '));
    };
    // The captions of a row are set one after another on the same card. The first row passes the
    // limit of 48 words between 47 and 49, and "jumps far ahead" goes from 9 words to 90.
    const struct {
        const char* name;
        QStringList captions;
    } cases[] = {
        {"grows a word or three at a time",
         {words(0, 30, 3), words(0, 31, 3), words(0, 34, 3), words(0, 35, 3), words(0, 38, 3),
          words(0, 47, 3), words(0, 49, 3), words(0, 50, 3), words(0, 53, 3)}},
        {"long words then short ones",
         {words(5, 20, 8), words(5, 20, 8) + QLatin1Char(' ') + words(2, 25, 2)}},
        {"short words then long ones",
         {words(0, 40, 2), words(0, 40, 2) + QLatin1Char(' ') + words(3, 12, 2)}},
        {"earlier words taken back", {words(0, 44, 3), words(0, 30, 3) + QStringLiteral(" no wait")}},
        {"starts over shorter", {words(0, 60, 1), words(1, 9, 1)}},
        {"jumps far ahead", {words(1, 9, 1), words(0, 90, 5)}},
        {"a word wider than a line", {words(0, 30, 1), words(0, 30, 1) + QLatin1Char(' ') + pool[7]}},
    };
    for (const auto& c : cases) {
        for (const QString& caption : c.captions) {
            model.setLiveText(caption);
            // A new card on the same model has seen no earlier caption, so a difference would mean
            // that the long-lived card carries something over.
            const CaptionsCard fresh(model, clock);
            EXPECT_EQ(card.caption(), fresh.caption()) << c.name;
            EXPECT_EQ(card.contentSize(), fresh.contentSize()) << c.name;
        }
    }
}

TEST(PillViewRulesTest, CaptionsAndChipShowOnlyWhenTheTakeWantsThem) {
    PillModel model;
    struct Case {
        const char* name;
        P phase;
        DictationMode mode;
        bool captionsOn;
        std::optional<QString> finalText;
        std::optional<QString> writeIn;
        bool captions;
        bool chip;
    };
    // In the write-in column {} means no choice at all, while QString() is a value that happens to
    // be empty and still brings up the chip. The chip needs recording in dictation mode; a
    // finished take shows captions once it has a final text, and a message shows none even with
    // one.
    const Case cases[] = {
        {"recording", P::recording(), DictationMode::dictation, true, {}, QString(), true, true},
        {"captionsOff", P::recording(), DictationMode::dictation, false, {}, {}, false, false},
        {"command",
         P::recording(),
         DictationMode::command,
         true,
         {},
         QStringLiteral("Spanish"),
         false,
         false},
        {"processing",
         P::processing(QStringLiteral("x")),
         DictationMode::dictation,
         true,
         {},
         QString(),
         true,
         false},
        {"doneWithoutText",
         P::done(QStringLiteral("Done")),
         DictationMode::dictation,
         true,
         {},
         {},
         false,
         false},
        {"doneWithText",
         P::done(QStringLiteral("Done")),
         DictationMode::dictation,
         true,
         QStringLiteral("hi"),
         {},
         true,
         false},
        {"message",
         P::message(QStringLiteral("m"), false),
         DictationMode::dictation,
         true,
         QStringLiteral("hi"),
         {},
         false,
         false},
        {"hidden", P::hidden(), DictationMode::dictation, true, {}, QString(), false, false},
    };
    // The model is shared, so each row sets all five properties and nothing carries over from the
    // row before.
    for (const Case& c : cases) {
        model.setPhase(c.phase);
        model.setMode(c.mode);
        model.setCaptionsOn(c.captionsOn);
        model.setFinalText(c.finalText);
        model.setWriteIn(c.writeIn);
        EXPECT_EQ(PillView::showsCaptions(model), c.captions) << c.name;
        EXPECT_EQ(PillView::showsChip(model), c.chip) << c.name;
    }
}

TEST(PillViewRulesTest, ClickingTheChipRunsTheModelsAction) {
    testing::FixedMotion motion;
    PillModel model;
    // An empty value, not a missing one: it gives the chip labelled "As spoken".
    model.setWriteIn(QString());
    model.setPhase(P::recording());
    PillView view(model, motion);
    view.resize(760, 330);
    ASSERT_TRUE(view.chip());
    EXPECT_EQ(view.chip()->label(), QStringLiteral("As spoken"));
    const QPointF inside = QRectF(view.chip()->rect()).center();
    // Looks the chip up for each event, so it may be called just while the chip exists. sendEvent
    // delivers at once, which lets the tap count be read right after. On release the left button
    // is no longer among those held.
    auto click = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, inside, inside, Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(view.chip(), &press);
        QCoreApplication::sendEvent(view.chip(), &release);
    };
    click(); // no action installed: nothing happens
    int taps = 0;
    model.onChipTap = [&] { ++taps; };
    click();
    EXPECT_EQ(taps, 1);
    model.setMode(DictationMode::ask);
    EXPECT_FALSE(view.chip()) << "the chip goes with the mode";
    // The chip itself is gone by now, so its place can be read from the model alone.
    EXPECT_GT(model.chipFrame.width(), 0) << "its last frame stays in the model";
}

TEST(PillViewRulesTest, HaloAndMinimalNeverBuildAnExpressiveView) {
    testing::FixedMotion motion;
    PillModel model;
    model.setPhase(P::recording());
    PillView view(model, motion);
    const std::pair<IndicatorStyle, const char*> cases[] = {
        {IndicatorStyle::halo, "talvoren::HaloView"},
        {IndicatorStyle::minimal, "talvoren::MinimalPillView"},
        {IndicatorStyle::orb, "talvoren::ExpressiveIndicator"},
        {IndicatorStyle::line, "talvoren::ExpressiveIndicator"}};
    // One view goes through the styles in turn, so this also checks that a style change replaces
    // the inner view. The meta-object gives the class name with its namespace.
    for (const auto& [style, type] : cases) {
        model.setStyle(style);
        EXPECT_STREQ(view.styleView()->metaObject()->className(), type);
    }
}

TEST(PillViewRulesTest, AnchoredGroupSitsFortyPointsInAndScalesFromItsCorner) {
    testing::FixedMotion motion;
    PillModel model;
    model.setPhase(P::recording());
    model.setAnchoredLeading(true);
    model.setScale(1.5);
    PillView view(model, motion);
    view.resize(760, 330);
    view.show();
    const QRect geometry = view.styleView()->geometry();
    // The view's geometry includes a margin on each side that scales with it, so the visible shape
    // starts one scaled margin further in.
    const double m = IndicatorView::margin * 1.5;
    EXPECT_NEAR(geometry.left() + m, 40, 1);
    // QRect::bottom() is one less than top plus height, hence the + 1. The distances of 40 and 22
    // stay unscaled, while the height grows from 30 to 45.
    EXPECT_NEAR(geometry.bottom() + 1 - m, 330 - 22, 1);
    EXPECT_NEAR(geometry.height() - 2 * m, 30 * 1.5, 1);
}

} // namespace
} // namespace talvoren
