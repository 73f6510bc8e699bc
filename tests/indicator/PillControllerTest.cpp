/*
 * Drives a PillController through whole takes and checks the panel, the model and the timers after
 * each step. Each test gets a fresh rig, whose settings, screens, cursor and screen reader it
 * changes directly before or between calls. Calls such as showRecording(), success() and hide()
 * act at once on the phase, the text or the position, while fades, delayed hides and cursor
 * tracking move only when advance() moves the clock. A check therefore depends on how much time
 * has been advanced since the last call.
 */
#include "IndicatorFakes.h"
#include "indicator/PillPanel.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Kind = PillModel::Phase::Kind;

class PillControllerTest : public ::testing::Test {
protected:
    // Must stay the first member: the two references below are bound from it in declaration order.
    testing::ControllerRig rig;
    PillController& controller = *rig.controller;
    PillModel& model = controller.model();

    void advance(double seconds) { rig.timers.advance(seconds); }
};

// Settings are changed after the controller exists, so they must be read when the take starts. The
// two texts stand for leftovers of an earlier take, which must not show in the new one.
TEST_F(PillControllerTest, ShowRecordingPreparesTheTakeAndFadesIn) {
    rig.settings.setIndicatorStyle(IndicatorStyle::bars);
    rig.settings.setIndicatorTheme(IndicatorTheme::sunset);
    rig.settings.setIndicatorScale(1.25);
    model.setLiveText(QStringLiteral("old words"));
    model.setFinalText(QStringLiteral("old"));
    controller.showRecording(DictationMode::command, true, QRectF(500, 300, 2, 20));
    EXPECT_EQ(model.phase(), PillModel::Phase::recording());
    EXPECT_EQ(model.mode(), DictationMode::command);
    EXPECT_TRUE(model.locked());
    EXPECT_EQ(model.style(), IndicatorStyle::bars);
    EXPECT_EQ(model.theme(), IndicatorTheme::sunset);
    EXPECT_EQ(model.scale(), 1.25);
    EXPECT_EQ(model.startedAt(), rig.timers.now());
    EXPECT_TRUE(model.liveText().isEmpty());
    // An optional holding an empty string would fail here; the value has to be absent.
    EXPECT_FALSE(model.finalText());
    EXPECT_TRUE(model.anchoredLeading());
    EXPECT_EQ(controller.panel().pos(), QPoint(430, 54));
    EXPECT_TRUE(controller.panel().isVisible());
    // The panel is already visible but fully transparent, since no time has passed. At 0.09 s the
    // fade is about halfway, and at 0.19 s it must be complete.
    EXPECT_EQ(controller.alpha(), 0);
    advance(0.09);
    EXPECT_GT(controller.alpha(), 0.3);
    EXPECT_LT(controller.alpha(), 0.7);
    advance(0.1);
    EXPECT_EQ(controller.alpha(), 1);
}

// Every case passes the same caret rectangle, which on its own would put the panel at (430, 54) as
// in the test above; each case gives one reason to ignore it.
TEST_F(PillControllerTest, ScreenPlacementWinsOverTheCaretWhenCaptionsOrIslandNeedIt) {
    struct Case {
        const char* name;
        IndicatorPosition position;
        bool captions;
        IndicatorStyle style;
        QPoint expected;
    };
    const Case cases[] = {
        {"bottomSetting", IndicatorPosition::bottom, false, IndicatorStyle::halo, {340, 504}},
        {"captionsNeedTheRoom", IndicatorPosition::caret, true, IndicatorStyle::halo, {340, 504}},
        {"islandHangsFromTop", IndicatorPosition::caret, false, IndicatorStyle::island, {340, 0}},
    };
    for (const Case& c : cases) {
        rig.settings.setIndicatorPosition(c.position);
        rig.settings.setShowCaptions(c.captions);
        rig.settings.setIndicatorStyle(c.style);
        controller.showRecording(DictationMode::dictation, false, QRectF(500, 300, 2, 20));
        EXPECT_FALSE(model.anchoredLeading()) << c.name;
        EXPECT_EQ(controller.panel().pos(), c.expected) << c.name;
        EXPECT_EQ(model.captionsOn(), c.captions) << c.name;
        // A panel that is still clearly visible keeps its place, so each case has to end fully
        // hidden or the next one would be checked against an old position.
        controller.hide();
        advance(1);
        ASSERT_FALSE(controller.panel().isVisible()) << c.name;
    }
    // Checked once, after the last case, so the island case has to stay last; the inset also has
    // to outlast the hide.
    EXPECT_EQ(model.topInset(), 25 + 6);
}

// The caret lies far off every screen, so the position falls back to the point the bottom setting
// gives, (340, 504). The leading alignment follows from a caret having been passed, not from where
// the panel ended up.
TEST_F(PillControllerTest, AnchorOnNoScreenStillAlignsLeading) {
    rig.cursor = QPoint(100, 100);
    controller.showRecording(DictationMode::dictation, false, QRectF(-9000, -9000, 2, 20));
    EXPECT_TRUE(model.anchoredLeading());
    EXPECT_EQ(controller.panel().pos(), QPoint(340, 504));
}

TEST_F(PillControllerTest, PresentKeepsAClearlyVisiblePanelWhereItIs) {
    controller.showRecording(DictationMode::dictation, false, QRectF(500, 300, 2, 20));
    advance(0.3);
    // The desktop changed under it; a phase change in the same take must not make the panel jump.
    const QList<PillPlacement::Screen> before = rig.screens;
    // The second rectangle now starts at x = 600, to the right of the caret at 500, so a fresh
    // placement would give x = 568. Staying at 430 shows that present() did not place the panel
    // again.
    rig.screens = {{QRectF(0, 0, 1440, 900), QRectF(600, 25, 840, 815), 0}};
    model.setPhase(PillModel::Phase::processing(QStringLiteral("Polishing…")));
    controller.present();
    EXPECT_EQ(controller.panel().pos(), QPoint(430, 54));

    // Once a hide has faded it to half or less, a present places it anew.
    controller.hide();
    advance(0.15);
    // The rest of the test needs this: above half opacity the panel would keep its old position
    // and the next check would fail for the wrong reason.
    ASSERT_LE(controller.alpha(), 0.5);
    controller.showRecording(DictationMode::dictation, false, QRectF(500, 300, 2, 20));
    EXPECT_EQ(controller.panel().pos(), QPoint(568, 54));
    rig.screens = before;
}

// No time passes between hide() and the new take, so the old fade-out is still under way when
// showRecording() raises the generation. Advancing a full second gives it ample time to finish,
// and it must neither hide the panel nor emit hidden.
TEST_F(PillControllerTest, AnOldFadeOutNeverHidesANewerTake) {
    int hidden = 0;
    QObject::connect(&controller, &PillController::hidden, [&] { ++hidden; });
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    advance(0.3);
    controller.hide();
    const int hideGeneration = controller.generation();
    controller.showRecording(DictationMode::ask, false, std::nullopt);
    EXPECT_GT(controller.generation(), hideGeneration);
    advance(1);
    EXPECT_TRUE(controller.panel().isVisible());
    EXPECT_EQ(model.phase(), PillModel::Phase::recording());
    EXPECT_EQ(controller.alpha(), 1);
    EXPECT_EQ(hidden, 0);
}

// The phase and the anchor are reset at the end of the fade, not when hide() is called, so the
// pill keeps its recording look while it disappears. The checks fall at 0.1 s, during the fade,
// and at 0.25 s, after it.
TEST_F(PillControllerTest, HideFadesOutThenResetsThePhaseAndAnchor) {
    controller.showRecording(DictationMode::dictation, false, QRectF(500, 300, 2, 20));
    advance(0.3);
    controller.hide();
    advance(0.1);
    EXPECT_TRUE(controller.panel().isVisible());
    EXPECT_EQ(model.phase(), PillModel::Phase::recording());
    advance(0.15);
    EXPECT_FALSE(controller.panel().isVisible());
    EXPECT_EQ(model.phase(), PillModel::Phase::hidden());
    EXPECT_FALSE(controller.anchor());
    // Work that keeps rescheduling itself, such as a fade step or the cursor tracking, would still
    // be counted here.
    EXPECT_EQ(rig.timers.pending(), 0u) << "no timer runs once the panel is gone";
}

// The longer stay of 2.6 s needs both captions and typed text; lacking either, the pill leaves
// after 0.9 s. Typed text is trimmed before it is kept.
TEST_F(PillControllerTest, SuccessKeepsTheTypedTextOnlyWithCaptions) {
    struct Case {
        bool captions;
        std::optional<QString> typed;
        std::optional<QString> finalText;
        double hideAfter;
    };
    const Case cases[] = {
        {true, QStringLiteral("  hello\n "), QStringLiteral("hello"), 2.6},
        {false, QStringLiteral("  hello\n "), std::nullopt, 0.9},
        {true, std::nullopt, std::nullopt, 0.9},
    };
    for (const Case& c : cases) {
        rig.settings.setShowCaptions(c.captions);
        controller.showRecording(DictationMode::dictation, false, std::nullopt);
        controller.success(QStringLiteral("Done"), c.typed);
        EXPECT_EQ(model.finalText(), c.finalText);
        EXPECT_EQ(model.phase(), PillModel::Phase::done(QStringLiteral("Done")));
        // Brackets the start of the hide: for 2.6 s, the pill is still opaque at 2.55 s and fading
        // at 2.65 s. Even the 0.9 s cases leave the fade-in time to finish before the first check.
        advance(c.hideAfter - 0.05);
        EXPECT_EQ(controller.alpha(), 1) << c.hideAfter;
        advance(0.1);
        EXPECT_LT(controller.alpha(), 1) << "the hide began at " << c.hideAfter;
        advance(1);
        EXPECT_FALSE(controller.panel().isVisible());
    }
}

TEST_F(PillControllerTest, PresentCancelsAPendingHide) {
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    model.setPhase(PillModel::Phase::message(QStringLiteral("Output: Spanish"), false));
    controller.present();
    controller.scheduleHide(1.6);
    EXPECT_TRUE(controller.hidePending());
    // Stops 0.6 s short of the scheduled hide. If present() left that hide pending, the five
    // seconds advanced below would take the panel away.
    advance(1);
    model.setPhase(PillModel::Phase::processing(QStringLiteral("Polishing…")));
    controller.present();
    EXPECT_FALSE(controller.hidePending());
    advance(5);
    EXPECT_TRUE(controller.panel().isVisible());
}

// The reader is switched on after a silent first take, so its state has to be read at each
// announcement. The second dictation take starts while the first is still showing and is announced
// all the same.
TEST_F(PillControllerTest, AnnouncesOnlyWhenAScreenReaderRuns) {
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    EXPECT_TRUE(rig.reader.spoken.isEmpty());
    rig.reader.running = true;
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    controller.showRecording(DictationMode::command, false, std::nullopt);
    controller.showRecording(DictationMode::ask, false, std::nullopt);
    controller.success(QStringLiteral("12 words"), std::nullopt);
    EXPECT_EQ(rig.reader.spoken,
              (QStringList{"Listening", "Command: listening", "Ask: listening", "Typed: 12 words"}));
}

// An absent value means no chip, while an empty string means a chip that says the text is written
// as spoken. The takes follow each other without a hide, so the value has to be worked out anew
// for each one.
TEST_F(PillControllerTest, ChipShowsForDictationWithAWriteInLanguage) {
    struct Case {
        const char* name;
        QStringList spoken;
        QString output;
        DictationMode mode;
        std::optional<QString> writeIn;
    };
    const Case cases[] = {
        {"oneLanguageAsSpoken", {"en"}, "", DictationMode::dictation, std::nullopt},
        {"twoLanguagesAsSpoken", {"en", "es"}, "", DictationMode::dictation, QString()},
        {"outputChosen", {"en"}, "Spanish", DictationMode::dictation, QStringLiteral("Spanish")},
        {"commandNeverShowsIt", {"en", "es"}, "Spanish", DictationMode::command, std::nullopt},
        {"askNeverShowsIt", {"en", "es"}, "Spanish", DictationMode::ask, std::nullopt},
    };
    for (const Case& c : cases) {
        rig.settings.setSpokenLanguages(c.spoken);
        rig.settings.setOutputLanguage(c.output);
        controller.showRecording(c.mode, false, std::nullopt);
        EXPECT_EQ(model.writeIn(), c.writeIn) << c.name;
    }
}

TEST_F(PillControllerTest, ClicksReachThePanelOnlyOverTheChipWhileRecording) {
    rig.settings.setSpokenLanguages({QStringLiteral("en"), QStringLiteral("es")});
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    const QRectF chip = model.chipFrame;
    // With an empty frame the points below would no longer lie on or beside a chip, and the checks
    // would prove nothing.
    ASSERT_GT(chip.width(), 0) << "the root view reports the chip's frame";
    // The frame is relative to the panel, so the panel's position is added to get screen
    // coordinates like the cursor's.
    const QPoint onChip = (chip.center() + QPointF(controller.panel().pos())).toPoint();
    // Rounding to whole points moves this by at most half a point, so it lies 2.5 to 3.5 points
    // past the edge, within the 4 point margin.
    const QPoint justOutside =
        (QPointF(chip.right() + 3, chip.center().y()) + controller.panel().pos()).toPoint();
    const QPoint farAway = onChip + QPoint(0, 80);

    rig.cursor = farAway;
    // The cursor is noticed only when a timer fires, so each move needs some time before the
    // result is read.
    advance(0.1);
    EXPECT_TRUE(controller.ignoresMouse());
    rig.cursor = onChip;
    advance(0.1);
    EXPECT_FALSE(controller.ignoresMouse());
    rig.cursor = justOutside;
    advance(0.1);
    EXPECT_FALSE(controller.ignoresMouse()) << "the chip's target grows by 4 points";

    // The cursor goes back onto the chip so that only the change of phase can explain why clicks
    // pass through again.
    rig.cursor = onChip;
    model.setPhase(PillModel::Phase::processing(QStringLiteral("Polishing…")));
    controller.present();
    advance(0.1);
    EXPECT_TRUE(controller.ignoresMouse()) << "clicks pass again once the phase leaves recording";
}

TEST_F(PillControllerTest, CommandTakesLetEveryClickThrough) {
    rig.settings.setSpokenLanguages({QStringLiteral("en"), QStringLiteral("es")});
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    // Taken from the dictation take, because a command take shows no chip to measure. The cursor
    // then rests where the chip was.
    const QPoint onChip = (model.chipFrame.center() + QPointF(controller.panel().pos())).toPoint();
    controller.showRecording(DictationMode::command, false, std::nullopt);
    rig.cursor = onChip;
    advance(0.2);
    EXPECT_TRUE(controller.ignoresMouse());
}

// Starting from as spoken, the taps go through both spoken languages and back to the empty
// setting. The model has to follow each tap at once, and on the last one it must hold an empty
// string, not an absent value, or the chip would vanish.
TEST_F(PillControllerTest, ChipTapCyclesTheOutputLanguage) {
    rig.settings.setSpokenLanguages({QStringLiteral("en"), QStringLiteral("es")});
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    ASSERT_TRUE(model.onChipTap);
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        model.onChipTap();
        seen << rig.settings.outputLanguage();
        EXPECT_EQ(model.writeIn(), rig.settings.outputLanguage());
    }
    EXPECT_EQ(seen, (QStringList{"English", "Spanish", ""}));
}

TEST_F(PillControllerTest, ChipCheckWritesAPrivateScreenshotAndRestoresTheLanguage) {
    rig.settings.setSpokenLanguages({QStringLiteral("en"), QStringLiteral("es")});
    rig.settings.setOutputLanguage(QStringLiteral("Spanish"));
    controller.showRecording(DictationMode::dictation, false, std::nullopt);
    advance(0.3);
    ::testing::internal::CaptureStdout();
    // The check reports on standard output, so the capture has to be started before it and read
    // right after it.
    controller.chipCheck();
    const QStringList lines =
        QString::fromStdString(::testing::internal::GetCapturedStdout()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("chip label: → Spanish · frame in bar (")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("a click there reaches: WriteInChip"));
    // The cycle has three stops here, so three clicks from Spanish pass as spoken and English and
    // end on Spanish again.
    EXPECT_EQ(lines[2], QStringLiteral("after a click: As spoken"));
    EXPECT_EQ(lines[3], QStringLiteral("after a click: → English"));
    EXPECT_EQ(lines[4], QStringLiteral("after a click: → Spanish"));
    EXPECT_EQ(rig.settings.outputLanguage(), QStringLiteral("Spanish"));
    ASSERT_TRUE(lines[5].startsWith(QStringLiteral("screenshot: "))) << lines[5].toStdString();
    // Skips the 12 characters of the "screenshot: " prefix checked above. What remains is a path,
    // or "not taken", which is accepted because a picture cannot be had everywhere.
    const QString path = lines[5].mid(12);
    if (path != QLatin1String("not taken")) {
        EXPECT_FALSE(path.startsWith(QStringLiteral("/tmp/talvoren-chip.png")));
        const QFileInfo info(path);
        EXPECT_TRUE(info.exists());
        // Masks out the owner's bits and requires the group and other read and write bits to be
        // clear, so no other account can read or change the picture.
        EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                        QFileDevice::WriteGroup | QFileDevice::WriteOther),
                  QFileDevice::Permissions());
        QFile::remove(path);
    }
}

} // namespace
} // namespace talvoren
