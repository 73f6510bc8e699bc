/*
 * Drives a PillModel and an AudioMeter with times set by hand, so that limits measured in seconds
 * are tested without waiting. The fixture's model asks a callback for the time and the callback
 * reads now, which moves only through advance. A test usually starts a take with record, then
 * alternates push and advance and looks at the hint, the marker or the meter. The meter tests need
 * no model: they pass each time straight to tick and compare the level with the exponential it
 * should follow.
 */
#include "indicator/PillModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvoren {
namespace {

// A model on a clock the test moves; the caption analysis needs no settings for short texts.
class PillModelTest : public ::testing::Test {
protected:
    // Must stay declared before model: members are initialized in this order, and the model's
    // clock callback reads this value.
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
    PillModel model{[this] { return now; }};

    // Whole milliseconds are kept and any rest is cut off, so advance(0.01) moves the clock by 10
    // ms.
    void advance(double seconds) { now = now.addMSecs(static_cast<qint64>(seconds * 1000)); }
    // Puts the start of the take at the current test time. It does not call resetForRecording, so
    // whatever a test set before stays in place.
    void record() {
        model.setStartedAt(now);
        model.setPhase(PillModel::Phase::recording());
    }
};

TEST_F(PillModelTest, StartsAsAFreshTakeWouldShowIt) {
    EXPECT_EQ(model.phase(), PillModel::Phase::hidden());
    EXPECT_EQ(model.startedAt(), now);
    EXPECT_EQ(model.style(), IndicatorStyle::halo);
    EXPECT_EQ(model.theme(), IndicatorTheme::talv);
    EXPECT_EQ(model.topInset(), 6);
    EXPECT_TRUE(model.captionsAvailable());
    EXPECT_EQ(model.insight(), CaptionInsight{});
    EXPECT_EQ(model.chipFrame, QRectF());
}

TEST_F(PillModelTest, PhasesCompareByCaseAndPayload) {
    using P = PillModel::Phase;
    EXPECT_EQ(P::processing(QStringLiteral("a")), P::processing(QStringLiteral("a")));
    EXPECT_NE(P::processing(QStringLiteral("a")), P::done(QStringLiteral("a")));
    EXPECT_NE(P::message(QStringLiteral("x"), true), P::message(QStringLiteral("x"), false));
}

// Five seconds of quiet would be enough for the hint during a recording; here the phase is still
// hidden, so only the meter's target follows the level.
TEST_F(PillModelTest, QuietLevelsWhileHiddenOnlyMoveTheTarget) {
    model.push(0.05f);
    advance(5);
    model.push(0.05f);
    EXPECT_FLOAT_EQ(model.meter().targetLevel, 0.05f);
    EXPECT_FALSE(model.hint());
}

TEST_F(PillModelTest, QuietHintNeedsMoreThanTwoAndAHalfSecondsOfQuietAndOfTake) {
    record();
    // The first quiet push marks where the quiet begins, here the same moment as the take, so both
    // ages pass the limit together: 2.5 s gives no hint, 2.51 s does.
    model.push(0.0f);
    advance(2.5);
    model.push(0.0f);
    EXPECT_FALSE(model.hint()) << "exactly 2.5 s is not more than 2.5 s";
    advance(0.01);
    model.push(0.0f);
    EXPECT_EQ(model.hint(), PillModel::quietHint());
}

TEST_F(PillModelTest, QuietStretchCountsFromItsOwnStart) {
    record();
    advance(2);
    model.push(0.5f);
    model.push(0.0f); // quiet starts 2 s into the take
    // Now the take is 4 s old but the quiet only 2 s, so no hint is due. The next 0.6 s brings the
    // quiet to 2.6 s, past the limit.
    advance(2);
    model.push(0.0f);
    EXPECT_FALSE(model.hint());
    advance(0.6);
    model.push(0.0f);
    EXPECT_TRUE(model.hint());
}

TEST_F(PillModelTest, ALevelAtTheThresholdClearsTheHint) {
    record();
    model.push(0.0f);
    advance(3);
    model.push(0.0f);
    ASSERT_TRUE(model.hint());
    // 0.12 itself already counts as sound, so quiet means strictly below it. One such level is
    // enough to take the hint away.
    model.push(0.12f);
    EXPECT_FALSE(model.hint());
}

TEST_F(PillModelTest, LiveTextSilencesTheQuietHint) {
    record();
    model.setHint(QStringLiteral("Another hint"));
    model.setLiveText(QStringLiteral("hello"));
    model.push(0.0f);
    EXPECT_FALSE(model.hint()) << "any hint goes once words arrive";
    // Far more quiet than the 2.5 s that would otherwise bring the hint: the live text alone holds
    // it back.
    advance(10);
    model.push(0.0f);
    EXPECT_FALSE(model.hint());
}

// The marker compares the word count with that of the text just before, not with the highest so
// far. The counts 2, 3, 2, 3 therefore give the markers 1, 2, 2, 3.
TEST_F(PillModelTest, NewWordsRaiseTheMarkerOncePerGrowth) {
    int insightSignals = 0;
    QObject::connect(&model, &PillModel::insightChanged, [&] { ++insightSignals; });
    model.setLiveText(QStringLiteral("one two"));
    EXPECT_EQ(model.newWordID(), 1);
    model.setLiveText(QStringLiteral("one two three"));
    EXPECT_EQ(model.newWordID(), 2);
    model.setLiveText(QStringLiteral("one  two")); // runs of spaces are no words
    EXPECT_EQ(model.newWordID(), 2);
    model.setLiveText(QStringLiteral("one two three"));
    EXPECT_EQ(model.newWordID(), 3);
    const int before = insightSignals;
    model.setLiveText(QStringLiteral("one two three"));
    EXPECT_EQ(insightSignals, before) << "an unchanged analysis is not published again";
}

TEST_F(PillModelTest, ResetForRecordingClearsThePerTakeStateOnly) {
    model.setMode(DictationMode::command);
    model.setLocked(true);
    model.setHint(QStringLiteral("h"));
    model.setLiveText(QStringLiteral("Um, what now?"));
    model.setFinalText(QStringLiteral("done"));
    // Gives the meter a target and a recorded tick, since the checks for both after the reset
    // would pass on an untouched meter too.
    model.meter().targetLevel = 1;
    model.meter().tick(now);
    model.resetForRecording();
    EXPECT_FALSE(model.hint());
    EXPECT_TRUE(model.liveText().isEmpty());
    EXPECT_FALSE(model.finalText());
    EXPECT_EQ(model.insight(), CaptionInsight{});
    EXPECT_EQ(model.meter().targetLevel, 0);
    EXPECT_FALSE(model.meter().lastTick());
    EXPECT_EQ(model.mode(), DictationMode::command);
    EXPECT_TRUE(model.locked());
}

// The first two calls set the values the model already has, so they must stay silent; only the
// change to orb is signalled.
TEST_F(PillModelTest, SettersNotifyOnlyOnChange) {
    int changed = 0;
    QObject::connect(&model, &PillModel::changed, [&] { ++changed; });
    model.setStyle(IndicatorStyle::halo);
    model.setScale(1.0);
    EXPECT_EQ(changed, 0);
    model.setStyle(IndicatorStyle::orb);
    EXPECT_EQ(changed, 1);
}

// An empty language means no translation arrow at all. A name is cut before its parenthesis and
// the space in front of it goes too, so no blank trails the label.
TEST(PillModelChipLabel, NamesTheLanguageBeforeItsParenthesis) {
    EXPECT_EQ(PillModel::chipLabel(QString()), QStringLiteral("As spoken"));
    EXPECT_EQ(PillModel::chipLabel(QStringLiteral("Spanish")), QStringLiteral("→ Spanish"));
    EXPECT_EQ(PillModel::chipLabel(QStringLiteral("Chinese (Simplified)")), QStringLiteral("→ Chinese"));
}

TEST(AudioMeterTest, RisesFastFallsSlowAndCapsTheStep) {
    const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    struct Case {
        float from;
        float target;
        double dt;
        double expected;
    };
    // Each step closes the share 1 - exp(-rate × dt) of the gap to the target. Rising for 0.1 s
    // gives 1 - exp(-2.2), about 0.89; falling for as long leaves exp(-0.7), about 0.50.
    const Case cases[] = {
        {0, 1, 0.1, 1 - std::exp(-2.2)}, // rising at 22 per second
        {1, 0, 0.1, std::exp(-0.7)},     // falling at 7 per second
        {0, 1, 0.5, 1 - std::exp(-2.2)}, // a long gap counts as 0.1 s
        {0, 1, -1.0, 0},                 // a clock going back changes nothing
    };
    for (const Case& c : cases) {
        AudioMeter meter;
        meter.level = c.from;
        meter.targetLevel = c.target;
        meter.bands = {c.from, c.from, c.from};
        meter.targetBands = {c.target, c.target, c.target};
        meter.tick(t0);
        EXPECT_FLOAT_EQ(meter.level, c.from) << "the first tick only records the time";
        meter.tick(t0.addMSecs(static_cast<qint64>(c.dt * 1000)));
        const double expected = c.dt < 0 ? c.from : c.expected;
        EXPECT_NEAR(meter.level, expected, 1e-5) << c.dt;
        EXPECT_NEAR(meter.bands[2], expected, 1e-5);
        const float once = meter.level;
        // After the 0.5 s gap this also shows that the meter stores the time it was given, not the
        // capped one: otherwise 0.4 s would be left over and the level would rise again.
        meter.tick(t0.addMSecs(static_cast<qint64>(c.dt * 1000)));
        EXPECT_FLOAT_EQ(meter.level, once) << "a second tick at the same time changes nothing";
    }
}

TEST(AudioMeterTest, ResetForgetsTheLastTick) {
    const QDateTime t0(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    AudioMeter meter;
    meter.targetLevel = 1;
    meter.tick(t0);
    meter.tick(t0.addMSecs(50));
    meter.reset();
    // Set again so that the level of 0 below cannot come from a cleared target. Had the tick at 50
    // ms been remembered, the next one would raise the level to 1 - exp(-1.1), about 0.67.
    meter.targetLevel = 1;
    meter.tick(t0.addMSecs(100));
    EXPECT_EQ(meter.level, 0);
}

} // namespace
} // namespace talvoren
