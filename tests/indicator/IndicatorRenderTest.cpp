/*
 * Draws the indicator's views into offscreen images and checks their sizes, pixels and motion at
 * chosen instants. The usual path is to put the model in a state, build a view over it, change the
 * model, step the clock and then render or query the view. The order matters: a move starts at the
 * clock's time when the model changes, so a step taken too early or too late shifts the whole
 * move. Tests of a single view share the fixture's model and clock, while tests of the whole panel
 * drive the clock that the panel view owns. Counters and presented regions show how often
 * something is drawn, which the pixels alone cannot tell.
 */
#include "IndicatorFakes.h"
#include "indicator/CaptionsCard.h"
#include "indicator/ExpressiveIndicator.h"
#include "indicator/FrameClock.h"
#include "indicator/HaloView.h"
#include "indicator/IndicatorAccent.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/MinimalPillView.h"
#include "indicator/PillView.h"
#include "indicator/SubviewTransition.h"
#include "indicator/WriteInChip.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Every style × theme × phase drawn offscreen over a light and a dark desktop, checked for its
// size, its accent and its dark glass. TALVOREN_RENDER_DIR keeps the PNGs for a look.
namespace talvoren {
namespace {

using Kind = PillModel::Phase::Kind;

// A fixed instant in UTC, so drawings that depend on time come out the same on each run and in
// each time zone.
const QDateTime frameTime = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(778);
const QColor lightDesk(0xF2, 0xF2, 0xF2);
const QColor darkDesk(0x1E, 0x1E, 0x1E);

struct Backdrop {
    const char* name;
    QColor colour;
};
const Backdrop backdrops[] = {{"light", lightDesk}, {"dark", darkDesk}};

// Gives the widget its preferred size first, so the image has exactly that size. The flags leave
// out the window background, so the backdrop stays visible wherever the widget paints nothing; the
// checks for bare desk around a drawing rely on this.
QImage render(QWidget& widget, const QColor& backdrop) {
    widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Does nothing unless the environment variable is set, so an ordinary run writes no files.
void keep(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("TALVOREN_RENDER_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Whether some pixel in `area` shows `colour`'s hue: channels compared after dividing by the
// brightest, so a colour dimmed by opacity over the dark glass still counts.
bool showsHue(const QImage& image, const QRectF& area, const QColor& colour, double tolerance = 0.12) {
    const double top = std::max({colour.redF(), colour.greenF(), colour.blueF()});
    // Cut to the image, because the probe areas are computed from layout numbers and pixels
    // outside the image cannot be read.
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            const double m = std::max({p.redF(), p.greenF(), p.blueF()});
            // Near black, a difference of one or two levels turns into a large difference in hue
            // once divided by the brightest channel, so such pixels say nothing about the colour.
            if (m < 0.25) continue;
            const double d = std::hypot(
                std::hypot(p.redF() / m - colour.redF() / top, p.greenF() / m - colour.greenF() / top),
                p.blueF() / m - colour.blueF() / top);
            if (d < tolerance) return true;
        }
    }
    return false;
}

// The brightest channel must stay under 70 of 255. The light desk has 242 in each channel, so over
// it the test passes only where something dark has been drawn.
bool isDark(const QImage& image, QPointF at) {
    const QColor p = image.pixelColor(at.toPoint());
    return std::max({p.red(), p.green(), p.blue()}) < 70;
}

struct PhaseCase {
    const char* name;
    PillModel::Phase phase;
};

const PhaseCase phases[] = {
    {"recording", PillModel::Phase::recording()},
    {"processing", PillModel::Phase::processing(QStringLiteral("Working on it…"))},
    {"done", PillModel::Phase::done(QStringLiteral("12 words"))},
    {"message", PillModel::Phase::message(QStringLiteral("Output: Spanish"), false)},
    {"error", PillModel::Phase::message(QStringLiteral("No microphone found"), true)},
};

const DictationMode modes[] = {DictationMode::dictation, DictationMode::command};

class IndicatorRender : public ::testing::Test {
protected:
    // The model's time source returns frameTime on each call, while the clock is moved through
    // setFixed. Views keep working with both objects after construction, so a test must let its
    // views go before the fixture does.
    PillModel model{[] { return frameTime; }};
    FrameClock clock{[] { return frameTime; }};

    IndicatorRender() {
        clock.setFixed(frameTime);
        model.analyse = testing::englishInsight;
    }

    // A dictation take under way in the halo, captions on, its first words heard.
    void recordWithCaptions() {
        model.setStyle(IndicatorStyle::halo);
        model.setMode(DictationMode::dictation);
        model.setWriteIn(std::nullopt);
        model.setCaptionsOn(true);
        model.setPhase(PillModel::Phase::recording());
        model.setLiveText(QStringLiteral("so I was thinking"));
    }

    // The running clock's next frame, 17 ms after the last.
    static void nextFrame(PillView& view, QDateTime& now) {
        now = now.addMSecs(17);
        // The time moves before the signal goes out, so whatever answers the frame already reads
        // the new instant. The caller's variable carries the time from one call to the next.
        view.frameClock().setFixed(now);
        Q_EMIT view.frameClock().frame();
    }

    // The default branch serves the orb, island, bars and line, which share one class and so need
    // the style passed in. The halo is built with reduced motion off, which is why callers that
    // want a drawing at rest must step the clock past its entrance.
    std::unique_ptr<IndicatorView> make(IndicatorStyle style) {
        switch (style) {
        case IndicatorStyle::halo:
            return std::make_unique<HaloView>(model, clock, false);
        case IndicatorStyle::minimal:
            return std::make_unique<MinimalPillView>(model, clock);
        default:
            return std::make_unique<ExpressiveIndicator>(model, style, clock, false);
        }
    }

    // Sets the current values as well as their targets, so there is no gap left to ease across and
    // the first frame already shows full volume.
    void loud() {
        model.meter().level = 1;
        model.meter().targetLevel = 1;
        model.meter().bands = {1, 1, 1};
        model.meter().targetBands = {1, 1, 1};
    }
};

// Halo recordings are 14 + 87 + 14 = 115 wide; minimal ones are 134.5 and island ones 136.5 before
// rounding up to 135 and 137. Outside recording the text decides the width, so -1 marks a value
// the caller must not compare. The height there is 30 for the expressive styles too, because they
// then show the halo's capsule.
QSizeF expectedSize(IndicatorStyle style, Kind kind) {
    if (kind == Kind::recording) {
        switch (style) {
        case IndicatorStyle::halo:
            return {14 + 87 + 14, 30};
        case IndicatorStyle::minimal:
            return {std::ceil(16 + 102.5 + 16), 42};
        case IndicatorStyle::orb:
            return {72.2, 72.2};
        case IndicatorStyle::island:
            return {std::ceil(136.5), 34};
        case IndicatorStyle::bars:
            return {100.5, 36};
        case IndicatorStyle::line:
            return {200, 40};
        }
    }
    return {-1, style == IndicatorStyle::minimal ? 42.0 : 30.0};
}

// For one style and theme, dictation runs all five phases and command mode only recording and
// done, which makes seven states, each drawn over two desks: fourteen images.
TEST_F(IndicatorRender, EveryStyleThemeAndPhase) {
    for (const IndicatorStyle style : allCases<IndicatorStyle>()) {
        for (const IndicatorTheme theme : allCases<IndicatorTheme>()) {
            for (const PhaseCase& phase : phases) {
                for (const DictationMode mode : modes) {
                    // Command mode changes the recording drawings; the rest it only recolours.
                    if (mode != DictationMode::dictation && !phase.phase.is(Kind::recording) &&
                        !phase.phase.is(Kind::done))
                        continue;
                    model.setStyle(style);
                    model.setTheme(theme);
                    model.setMode(mode);
                    // Passing through hidden before the view is built makes the later setPhase a
                    // real change that the new view sees, even when the previous round ended in
                    // the same phase.
                    model.setPhase(PillModel::Phase::hidden());
                    std::unique_ptr<IndicatorView> view = make(style);
                    // The drawn check has finished its stroke by the time we look.
                    clock.setFixed(frameTime.addSecs(-1));
                    model.setPhase(phase.phase);
                    // The phase was set one second earlier by this clock, so the capsule's
                    // entrance is over as well, and the sizes and colours below are read at rest.
                    clock.setFixed(frameTime);
                    // Comes after the phase change, so nothing that change does to the meter can
                    // quieten the drawing.
                    loud();
                    const Kind kind = phase.phase.kind;
                    const QString name =
                        QStringLiteral("%1-%2-%3-%4")
                            .arg(toRaw(style), toRaw(theme), QString::fromLatin1(phase.name),
                                 mode == DictationMode::dictation ? QStringLiteral("dictation")
                                                                  : QStringLiteral("command"));
                    const std::string where = name.toStdString();
                    const QSizeF size = view->contentSize();
                    const QSizeF expected = expectedSize(style, kind);
                    // Only a dictation recording has a width known in advance; in the other phases
                    // it follows the text.
                    if (kind == Kind::recording && mode == DictationMode::dictation) {
                        EXPECT_DOUBLE_EQ(size.width(), expected.width()) << where;
                    }
                    if (!(style == IndicatorStyle::orb || style == IndicatorStyle::line) ||
                        kind != Kind::recording) {
                        EXPECT_DOUBLE_EQ(size.height(), expected.height()) << where;
                    }

                    const UserTheme custom = IndicatorAccent::customTheme();
                    const bool error = phase.phase.isError;
                    // Taken at the clock time used for the drawing, because a moving theme's
                    // accent depends on the instant.
                    const QColor accent = IndicatorAccent::color(mode, theme, error, custom,
                                                                 FrameClock::referenceSeconds(clock.now()));
                    // The minimal pill has its own colours. The order of the tests matters:
                    // recording is settled first, then errors, then processing, and the last
                    // colour is left for done and for plain messages.
                    const QColor dimmed = style == IndicatorStyle::minimal
                                              ? (kind == Kind::recording    ? MinimalPillView::accentOf(model)
                                                 : error                    ? QColor(255, 214, 10)
                                                 : kind == Kind::processing ? QColor(Qt::white)
                                                                            : QColor(48, 209, 88))
                                              : accent;
                    const QRectF content = view->contentRect();
                    for (const Backdrop& backdrop : backdrops) {
                        const QImage image = render(*view, backdrop.colour);
                        keep(image, name + QLatin1Char('-') + QString::fromLatin1(backdrop.name));
                        EXPECT_EQ(image.size(), view->sizeHint()) << where;
                        QRectF probe = content;
                        // True for the halo style in each phase and for the expressive styles
                        // outside recording, when they hand over to the halo; the minimal pill has
                        // a drawing of its own throughout.
                        const bool haloDrawn = style == IndicatorStyle::halo ||
                                               (style != IndicatorStyle::minimal && kind != Kind::recording);
                        // The bar starts 14 + 42 = 56 from the left edge and is 3 wide, so its
                        // centre is at 57.5, half of the capsule's 115. Probing that strip alone
                        // keeps the other bars from passing for it.
                        if (haloDrawn && kind == Kind::recording)
                            probe = QRectF(content.left() + 14 + 42, content.top(), 3, 30); // the middle bar
                        if (theme == IndicatorTheme::fluid && haloDrawn && mode == DictationMode::dictation &&
                            !error && (kind == Kind::recording || kind == Kind::processing))
                            continue; // the wave's bars take the moving palette, checked in the drawing tests
                        EXPECT_TRUE(showsHue(image, probe, dimmed)) << where << " " << backdrop.name;
                        // Recording orbs and lines are drawn without a glass capsule, so for them
                        // the corner pixel must still be bare desk. Otherwise the probe sits 5
                        // points in from the left edge at half height, within the side padding,
                        // where no bar or text covers the glass.
                        const bool capsule = !(kind == Kind::recording && (style == IndicatorStyle::orb ||
                                                                           style == IndicatorStyle::line));
                        if (capsule) {
                            EXPECT_TRUE(isDark(image, content.topLeft() + QPointF(5, content.height() / 2)))
                                << where << " glass " << backdrop.name;
                        } else {
                            EXPECT_EQ(image.pixelColor(1, 1), backdrop.colour) << where << " clear around";
                        }
                    }
                }
            }
        }
    }
}

// The line's glow is its stroke blurred: it fades away over several points from the curve, with
// no flat band ending in an edge.
TEST_F(IndicatorRender, TheLinesGlowFadesSoftlyAwayFromTheCurve) {
    model.setStyle(IndicatorStyle::line);
    model.setTheme(IndicatorTheme::talv);
    model.setMode(DictationMode::dictation);
    model.setPhase(PillModel::Phase::hidden());
    std::unique_ptr<IndicatorView> view = make(IndicatorStyle::line);
    model.setPhase(PillModel::Phase::recording());
    // Over a transparent ground each pixel's alpha is the strength of the drawing itself, with no
    // desk colour mixed in. The meter is left alone here, so the line is in its silent shape.
    const QImage image = render(*view, Qt::transparent);
    keep(image, QStringLiteral("line-glow"));
    // The middle of the line is white at full strength; it is nearly flat in silence.
    const QRectF content = view->contentRect();
    const int x = int(content.center().x());
    int curve = int(content.top());
    // Walks down the centre column to the row with the strongest alpha. The strict comparison
    // keeps the topmost of equal rows.
    for (int y = int(content.top()); y < int(content.bottom()); ++y)
        if (qAlpha(image.pixel(x, y)) > qAlpha(image.pixel(x, curve))) curve = y;
    const auto alphaAt = [&](int below) { return qAlpha(image.pixel(x, curve + below)); };
    EXPECT_GT(alphaAt(7), 12) << "the glow reaches 7 points from the curve";
    // Starts two points below the curve, so that the solid stroke is not taken for part of the
    // glow.
    int previous = alphaAt(2);
    // Each point is compared with its neighbour, not with the start: after an alpha of 100 the
    // next must lie between 55 and 100, and that value then sets the bounds for the one after it.
    for (int d = 3; d <= 10; ++d) {
        EXPECT_LE(alphaAt(d), previous) << d;
        // No step: a blur loses well under half its strength from one point to the next here.
        EXPECT_GE(alphaAt(d), previous * 0.55) << d;
        previous = alphaAt(d);
    }
}

TEST_F(IndicatorRender, HiddenDrawsNothing) {
    for (const IndicatorStyle style : allCases<IndicatorStyle>()) {
        std::unique_ptr<IndicatorView> view = make(style);
        model.setStyle(style);
        EXPECT_EQ(view->contentSize(), QSizeF(0, 0));
        const QImage image = render(*view, darkDesk);
        // Looks at one pixel in sixteen, which is enough to find a capsule or line, and stops at
        // the first wrong pixel so that a failure is reported once.
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                ASSERT_EQ(image.pixelColor(x, y), darkDesk);
    }
}

// The halo's capsule fades in and grows from 92 % as it comes out of hiding, on the frame clock;
// with reduce motion it is there at once. Its size for the layout never changes meanwhile.
TEST_F(IndicatorRender, HaloComesOutOfHidingWithAFadeAndAScale) {
    const auto changedPixels = [](const QImage& image, const QColor& backdrop) {
        int changed = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                changed += image.pixelColor(x, y) != backdrop;
        return changed;
    };
    const auto brightest = [](const QImage& image) {
        int top = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                top = std::max(top, image.pixelColor(x, y).lightness());
        return top;
    };
    const PillModel::Phase shown = PillModel::Phase::message(QStringLiteral("Output: Spanish"), false);
    for (const bool reduce : {false, true}) {
        model.setStyle(IndicatorStyle::halo);
        model.setPhase(PillModel::Phase::hidden());
        clock.setFixed(frameTime);
        HaloView view(model, clock, reduce);
        model.setPhase(shown);
        const QSizeF size = view.contentSize();
        const QImage first = render(view, darkDesk);
        clock.setFixed(frameTime.addMSecs(60));
        const QImage early = render(view, darkDesk);
        EXPECT_EQ(view.animating(), !reduce);
        // The cast drops any fraction of a millisecond, so the extra 10 ms makes sure the time is
        // past the end of the move.
        clock.setFixed(frameTime.addMSecs(qint64(HaloDrawing::appearSeconds * 1000) + 10));
        const QImage settled = render(view, darkDesk);
        EXPECT_FALSE(view.animating()) << "a settled message stops the frame clock";
        EXPECT_EQ(view.contentSize(), size);
        if (reduce) {
            // With reduced motion the picture at the very instant of the change must already be
            // the final one, so the checks of the fade below do not apply.
            EXPECT_EQ(first, settled);
            continue;
        }
        EXPECT_EQ(changedPixels(first, darkDesk), 0) << "nothing shows at the first frame";
        EXPECT_GT(changedPixels(early, darkDesk), 0);
        EXPECT_LT(brightest(early), brightest(settled)) << "still fading in";
        EXPECT_NE(early, settled);
        // From hiding only: a later change of phase resizes the capsule in place instead.
        model.setPhase(PillModel::Phase::done(QStringLiteral("12 words")));
        clock.setFixed(frameTime.addSecs(5));
        model.setPhase(shown);
        clock.setFixed(frameTime.addSecs(5).addMSecs(qint64(HaloDrawing::appearSeconds * 1000) + 10));
        // Comparing with the image from the first entrance shows both that the capsule ends in the
        // same place when it comes from another phase, and that a message at rest looks the same
        // five seconds later.
        EXPECT_EQ(render(view, darkDesk), settled);
    }
}

// A change of phase springs the capsule's width to the new content (0.35 s, a little overshoot)
// and a change of mode without overshoot (0.3 s); hiding fades and scales the capsule out to
// 92 % at its last size. Each ends exactly as a capsule built in the end state and stops the
// frame clock; with reduce motion each lands at once.
TEST_F(IndicatorRender, HaloResizesOnPhaseAndModeAndScalesOutWhenHidden) {
    const auto at = [](double seconds) { return frameTime.addMSecs(qint64(seconds * 1000)); };
    const auto width = [](IndicatorView& view) { return view.contentSize().width(); };
    // Builds a second halo with reduced motion over the current model, so it stands in the end
    // state without a move, and returns its width and picture as the reference. It sets the clock
    // it shares with the view under test; a caller in the middle of a move must set the time back
    // afterwards.
    const auto endState = [this](const QDateTime& time) {
        HaloView fresh(model, clock, true);
        clock.setFixed(time);
        return std::make_pair(fresh.contentSize().width(), render(fresh, darkDesk));
    };
    const PillModel::Phase shortMessage = PillModel::Phase::message(QStringLiteral("Output: Spanish"), false);
    const PillModel::Phase longMessage =
        PillModel::Phase::message(QStringLiteral("Output: Spanish, written as you speak it"), false);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        model.setMode(DictationMode::dictation);
        model.setPhase(shortMessage);
        clock.setFixed(at(0));
        HaloView view(model, clock, reduce);
        const double from = width(view);

        // Phase: message to a longer message.
        model.setPhase(longMessage);
        const auto [to, rest] = endState(at(3));
        clock.setFixed(at(0));
        // No time has passed since the phase changed, so with motion the width must still be the
        // old one; a jump here would show as a jerk on screen.
        EXPECT_EQ(width(view), reduce ? to : from);
        EXPECT_EQ(view.animating(), !reduce);
        clock.setFixed(at(0.1));
        const double middle = width(view);
        if (!reduce) {
            // A wide window rather than an exact value: going from 100 to 200, the width after 0.1
            // s may lie between 120 and 195. That rules out a capsule that has not started and one
            // that has already arrived.
            EXPECT_GT(middle, from + 0.2 * (to - from));
            EXPECT_LT(middle, from + 0.95 * (to - from));
            keep(render(view, darkDesk), QStringLiteral("halo-resize-middle"));
        }
        clock.setFixed(at(HaloDrawing::appearSeconds));
        // An exact comparison, since the spring must land on the target width at this time and not
        // merely come near it; otherwise the capsule would differ from one built at rest.
        EXPECT_EQ(width(view), to);
        EXPECT_FALSE(view.animating()) << "a settled capsule stops the frame clock";
        clock.setFixed(at(3));
        EXPECT_EQ(render(view, darkDesk), rest);
        keep(rest, QStringLiteral("halo-resize-rest"));

        // Mode: a locked recording takes the "Command" label, without overshoot.
        model.setLocked(true);
        model.setPhase(PillModel::Phase::recording());
        // The recording phase was set while the clock stood at 3 s, so by 10 s its own resize is
        // over and only the mode change can move the width.
        clock.setFixed(at(10));
        const double recording = width(view);
        model.setMode(DictationMode::command);
        const double command = endState(at(10)).first;
        ASSERT_GT(command, recording);
        double last = width(view);
        EXPECT_EQ(last, reduce ? command : recording);
        // Twenty samples, 20 ms apart. Each width may not fall below the one before or pass the
        // target, and the last, at 400 ms, must equal it.
        for (int ms = 20; ms <= 400; ms += 20) {
            clock.setFixed(at(10 + ms / 1000.0));
            const double now = width(view);
            EXPECT_GE(now, last);
            EXPECT_LE(now, command) << "no overshoot at " << ms << " ms";
            last = now;
        }
        EXPECT_EQ(last, command);
        model.setMode(DictationMode::dictation);
        model.setLocked(false);

        // Hiding: the capsule stays at its size while it fades and shrinks, then nothing is left.
        model.setPhase(longMessage);
        clock.setFixed(at(20));
        const QImage shown = render(view, darkDesk);
        model.setPhase(PillModel::Phase::hidden());
        // With motion the layout keeps the full width while the capsule leaves, so what surrounds
        // it does not jump; with reduced motion the width drops to zero in the same call.
        EXPECT_EQ(width(view), reduce ? 0 : to);
        EXPECT_EQ(view.animating(), !reduce);
        if (!reduce) {
            clock.setFixed(at(20.12));
            const QImage going = render(view, darkDesk);
            keep(going, QStringLiteral("halo-leave-middle"));
            // Two checks are needed, because a capsule that had already vanished would also differ
            // from the full one; the search below makes sure that some of it is still there.
            EXPECT_NE(going, shown);
            bool anything = false;
            for (int y = 0; y < going.height() && !anything; ++y)
                for (int x = 0; x < going.width() && !anything; ++x)
                    anything = going.pixelColor(x, y) != darkDesk;
            EXPECT_TRUE(anything) << "still on its way out";
        }
        clock.setFixed(at(20 + HaloDrawing::appearSeconds));
        EXPECT_EQ(width(view), 0);
        EXPECT_FALSE(view.animating());
        model.setPhase(shortMessage);
    }
}

// The glass is drawn once for each width the capsule rests at, not for every frame of its coming in,
// resizing and going: those frames scale or stretch it.
TEST_F(IndicatorRender, HaloGlassIsNotDrawnAfreshPerFrameOfAMove) {
    const auto at = [](double seconds) { return frameTime.addMSecs(qint64(seconds * 1000)); };
    model.setStyle(IndicatorStyle::halo);
    model.setMode(DictationMode::dictation);
    model.setPhase(PillModel::Phase::hidden());
    clock.setFixed(at(0));
    HaloView view(model, clock, false);
    // Each move's frames at 60 a second, from `start` until it has settled; the glass drawn meanwhile.
    const auto drawnOver = [&](double start, const PillModel::Phase& phase) {
        clock.setFixed(at(start));
        model.setPhase(phase);
        const quint64 before = view.drawing().glassDrawings();
        int frames = 0;
        for (double t = start; t < start + HaloDrawing::appearSeconds + 0.05; t += 1.0 / 60, ++frames) {
            clock.setFixed(at(t));
            render(view, darkDesk);
        }
        // Makes sure that the loop covered a real number of frames, since a low count of glass
        // drawings over only a few would prove little.
        EXPECT_GT(frames, 25);
        return view.drawing().glassDrawings() - before;
    };
    const PillModel::Phase message = PillModel::Phase::message(QStringLiteral("Output: Spanish"), false);
    const PillModel::Phase longer =
        PillModel::Phase::message(QStringLiteral("Output: Spanish, written as you speak it"), false);
    // These are upper limits, so fewer drawings also pass. Going out needs none, because the glass
    // of the last width is still at hand to be scaled.
    EXPECT_LE(drawnOver(0, message), 1u) << "coming in";
    EXPECT_LE(drawnOver(2, longer), 2u) << "resizing";
    EXPECT_LE(drawnOver(4, PillModel::Phase::hidden()), 0u) << "going";
}

TEST_F(IndicatorRender, CaptionsCardInEveryTheme) {
    model.setCaptionsOn(true);
    model.setAppLabel(QStringLiteral("Slack · #general"));
    const struct {
        const char* name;
        PillModel::Phase phase;
        QString live;
        std::optional<QString> finalText;
    } cases[] = {
        {"live",
         PillModel::Phase::recording(),
         QStringLiteral("um so I went to the store, no wait, the mall"),
         {}},
        {"list",
         PillModel::Phase::recording(),
         QStringLiteral("I need three things: milk, eggs and bread."),
         {}},
        {"polishing",
         PillModel::Phase::processing(QStringLiteral("Polishing…")),
         QStringLiteral("send the deck"),
         {}},
        {"typed", PillModel::Phase::done(QStringLiteral("Done")), QString(),
         QStringLiteral("First, buy milk. Second, call the bank.")},
        {"empty", PillModel::Phase::recording(), QString(), {}},
    };
    for (const IndicatorTheme theme : allCases<IndicatorTheme>()) {
        for (const auto& c : cases) {
            model.setTheme(theme);
            // The whole state is set before the card is built, so the card starts with it and has
            // no change to animate. The final text is written in each case, also when empty, or
            // the text of the typed case would stay for the empty one after it.
            model.setPhase(c.phase);
            model.setLiveText(c.live);
            model.setFinalText(c.finalText);
            CaptionsCard card(model, clock);
            const QColor accent =
                IndicatorAccent::color(DictationMode::dictation, theme, false, IndicatorAccent::customTheme(),
                                       FrameClock::referenceSeconds(frameTime));
            card.setAccent(accent);
            const std::string where = std::string(c.name) + "-" + toRaw(theme).toStdString();
            EXPECT_EQ(card.contentSize().width(), 460) << where;
            for (const Backdrop& backdrop : backdrops) {
                const QImage image = render(card, backdrop.colour);
                keep(image,
                     QStringLiteral("captions-%1-%2-%3")
                         .arg(QString::fromLatin1(c.name), toRaw(theme), QString::fromLatin1(backdrop.name)));
                // The card's widget is larger than the card by a margin on each side, so positions
                // in the image begin at the margin.
                const QRectF box(CaptionsCard::margin, CaptionsCard::margin, 460,
                                 card.contentSize().height());
                EXPECT_TRUE(isDark(image, box.topLeft() + QPointF(8, 20))) << where;
                // The accent is looked for only where a strong chip is expected: with a final text
                // or with the counted list. The probe is the right-hand 160 points of the top 34,
                // and the wider tolerance of 0.2 allows for colour mixed with what lies behind it.
                const bool strongChip = c.finalText || c.live.contains(QStringLiteral("three things"));
                if (strongChip && theme != IndicatorTheme::mono) {
                    EXPECT_TRUE(showsHue(image, QRectF(box.right() - 160, box.top(), 160, 34), accent, 0.2))
                        << where;
                }
            }
        }
    }
}

TEST_F(IndicatorRender, WriteInChipHoverDarkens) {
    // The bracketed part of the name does not reach the label: "Chinese (Simplified)" is announced
    // below as "Chinese".
    WriteInChip chip(PillModel::chipLabel(QStringLiteral("Chinese (Simplified)")), {});
    const QImage image = render(chip, lightDesk);
    keep(image, QStringLiteral("chip-light"));
    keep(render(chip, darkDesk), QStringLiteral("chip-dark"));
    // The taller of the text line and 10 points, plus 10 of padding, rounded up: a line height of
    // 13.5 would give 23.5 and so 24.
    EXPECT_EQ(
        chip.naturalSize().height(),
        std::ceil(std::max(QFontMetricsF(IndicatorPaint::font(11, QFont::DemiBold)).height(), 10.0) + 10));
    EXPECT_EQ(chip.accessibleName(), QStringLiteral("Writing → Chinese. Change language"));
    // Taken two rows below the top edge, in the padding above the text, so that it shows the
    // chip's ground and not a letter.
    const QColor rest = image.pixelColor(image.width() / 2, 2);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent directly, so the chip has handled it before the call returns and the next render
    // already shows the hover; no real pointer is involved.
    QCoreApplication::sendEvent(&chip, &enter);
    ASSERT_TRUE(chip.hovering());
    const QImage hovered = render(chip, lightDesk);
    EXPECT_LT(hovered.pixelColor(hovered.width() / 2, 2).lightness(), rest.lightness());
}

// The whole panel content: card, chip and style stacked as the panel shows them.
TEST_F(IndicatorRender, PanelContentStacksCardChipAndStyle) {
    testing::FixedMotion motion;
    for (const IndicatorStyle style :
         {IndicatorStyle::halo, IndicatorStyle::island, IndicatorStyle::minimal}) {
        model.setStyle(style);
        model.setTheme(IndicatorTheme::talv);
        model.setMode(DictationMode::dictation);
        model.setCaptionsOn(true);
        model.setWriteIn(QStringLiteral("Spanish"));
        model.setPhase(PillModel::Phase::recording());
        model.setLiveText(QStringLiteral("so I was thinking we could meet on Wednesday"));
        PillView view(model, motion);
        view.resize(760, 330);
        view.show();
        view.frameClock().setFixed(frameTime);
        for (const Backdrop& backdrop : backdrops) {
            QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(backdrop.colour);
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            keep(image, QStringLiteral("panel-%1-%2").arg(toRaw(style), QString::fromLatin1(backdrop.name)));
        }
        ASSERT_TRUE(view.chip());
        ASSERT_TRUE(view.captionsCard());
        const QRect chip = view.chip()->geometry();
        // The view writes the chip's place into the model, so that other code can find the chip
        // without asking the widget; the two must agree exactly.
        EXPECT_EQ(QRectF(chip), model.chipFrame);
        const QRect style_ = view.styleView()->geometry();
        if (style == IndicatorStyle::island) {
            // A style view's geometry includes an empty margin around the drawing, so the margin
            // is added to get the edge that can be seen.
            EXPECT_LT(chip.top(), style_.top() + IndicatorView::margin) << "island: chip above, card below";
            EXPECT_GT(view.captionsCard()->geometry().top(), chip.top());
        } else {
            // QRect::bottom() names the last row inside the rectangle, one less than the edge,
            // hence the + 1. Taking off the margin gives the drawing's own lower edge, due at 330
            // - 22 = 308, give or take one point for rounding.
            EXPECT_NEAR(style_.bottom() + 1 - IndicatorView::margin, 330 - 22, 1) << "22 pt above the bottom";
            EXPECT_LT(view.captionsCard()->geometry().top(), chip.top());
        }
    }
}

// New words while the frames run go out with the next frame, the card's whole drawing in it
// once; a frame with nothing new for the card does not draw it all again.
TEST_F(IndicatorRender, NewCaptionWordsGoOutWithTheNextFrame) {
    testing::FixedMotion motion;
    recordWithCaptions();
    PillView view(model, motion);
    QList<QRegion> presented;
    view.setPresenter([&presented](const QRegion& dirty) { presented.append(dirty); });
    view.resize(760, 330);
    view.show();
    QDateTime now = frameTime;
    // Empties the list first, so the result belongs to this frame alone; a frame that presents
    // nothing gives an empty region and not the one before.
    auto frame = [&] {
        presented.clear();
        nextFrame(view, now);
        return presented.isEmpty() ? QRegion() : presented.last();
    };
    // Takes up the drawing left over from showing the view, which would otherwise count as
    // something new for the card.
    frame();
    ASSERT_TRUE(view.captionsCard());
    ASSERT_TRUE(view.frameClock().isRunning()) << "the halo moves while recording";
    const QRect card = view.captionsCard()->geometry();
    // The test is for less than the whole card, not for nothing at all, because the halo moving
    // beside it may dirty a strip of the card's rectangle.
    EXPECT_NE(frame().intersected(card), QRegion(card)) << "nothing new";
    model.setLiveText(QStringLiteral("so I was thinking we could meet"));
    // The geometry is read again, since more words may have changed the card's size.
    EXPECT_EQ(frame().intersected(card), QRegion(view.captionsCard()->geometry()));
    EXPECT_NE(frame().intersected(card), QRegion(card)) << "drawn once";
}

// The frames next to a card whose words stay copy its drawing: it is drawn once per caption, the
// new words show in the first frame after them, every frame after shows the same, and a hidden
// view keeps no drawing.
TEST_F(IndicatorRender, TheCardIsDrawnOncePerCaption) {
    testing::FixedMotion motion;
    recordWithCaptions();
    PillView view(model, motion);
    QImage shown(760, 330, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    // As the panel shows frames: the changed region cleared and drawn anew with what lies in it.
    view.setPresenter([&view, &shown](const QRegion& dirty) {
        const QRect area = dirty.boundingRect();
        // Source mode replaces the old pixels with transparent ones, where normal blending would
        // leave them as they were. The painter must end before the render, because an image takes
        // only one active painter at a time.
        QPainter clear(&shown);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(area, Qt::transparent);
        clear.end();
        view.render(&shown, area.topLeft(), QRegion(area), QWidget::DrawChildren);
    });
    view.resize(760, 330);
    view.show();
    QDateTime now = frameTime;
    auto frame = [&] { nextFrame(view, now); };
    frame();
    CaptionsCard* card = view.captionsCard();
    ASSERT_TRUE(card);
    ASSERT_TRUE(view.frameClock().isRunning()) << "the halo moves while recording";
    // The card above the style view, which moves beneath the card's lower edge every frame.
    QRect area = card->geometry();
    // Ends the area one row above the style view, so that the halo's movement cannot change the
    // copied pixels and any difference comes from the card.
    area.setBottom(view.styleView()->geometry().top() - 1);
    const quint64 first = card->drawings();
    const QImage before = shown.copy(area);
    for (int k = 0; k < 5; ++k)
        frame();
    EXPECT_EQ(card->drawings(), first) << "the same words";
    EXPECT_EQ(shown.copy(area), before);

    model.setLiveText(QStringLiteral("so I was thinking we could meet"));
    frame();
    // If the new words made the card taller, the old area would cover a different part of it and
    // the picture comparisons below would mean nothing.
    ASSERT_EQ(card->geometry().top(), area.top()) << "still one line";
    EXPECT_EQ(card->drawings(), first + 1);
    const QImage after = shown.copy(area);
    EXPECT_NE(after, before) << "the new words in the first frame";
    for (int k = 0; k < 5; ++k)
        frame();
    EXPECT_EQ(card->drawings(), first + 1);
    EXPECT_EQ(shown.copy(area), after);

    EXPECT_TRUE(card->holdsDrawing());
    // Hiding must free the stored drawing; the line before shows that there was one to free.
    view.hide();
    EXPECT_FALSE(card->holdsDrawing());
}

// The captions switch brings the card in on the spring and takes it out again; the chip that
// comes in the same update moves with it, one that comes alone appears at once; reduced motion
// swaps everything at once.
TEST_F(IndicatorRender, CardAndChipComeAndGoWithTheCaptionsSwitch) {
    using Phase = SubviewTransition::Phase;
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "motion");
        testing::FixedMotion motion;
        motion.reduce = reduce;
        model.setStyle(IndicatorStyle::halo);
        model.setMode(DictationMode::dictation);
        model.setCaptionsOn(false);
        model.setWriteIn(std::nullopt);
        model.setPhase(PillModel::Phase::recording());
        PillView view(model, motion);
        view.resize(760, 330);
        QDateTime now = frameTime;
        view.frameClock().setFixed(now);
        // Sends a frame as well as moving the time, so that the view gets its turn to act on the
        // new instant, such as taking away a part that has finished leaving.
        auto after = [&](int ms) {
            now = now.addMSecs(ms);
            view.frameClock().setFixed(now);
            Q_EMIT view.frameClock().frame();
        };
        // Stays valid for both changes below, since the clock does not move until the first call
        // to after().
        const double t = [&] { return view.frameClock().seconds(); }();

        model.setWriteIn(QStringLiteral("Spanish")); // alone: at once
        ASSERT_TRUE(view.chip());
        EXPECT_EQ(view.chipMotion().phase(t), Phase::shown);

        model.setCaptionsOn(true);
        ASSERT_TRUE(view.captionsCard());
        EXPECT_EQ(view.cardMotion().phase(t), reduce ? Phase::shown : Phase::entering);
        after(1000);
        EXPECT_EQ(view.cardMotion().phase(view.frameClock().seconds()), Phase::shown);

        // Captions off: the card leaves on the spring; the chip goes with the recording.
        model.setCaptionsOn(false);
        model.setPhase(PillModel::Phase::processing(QStringLiteral("Transcribing")));
        // With motion the card object has to outlive the switch, or there would be nothing to draw
        // on its way out; with reduced motion it is gone as soon as the setters return.
        EXPECT_EQ(view.captionsCard() != nullptr, !reduce);
        after(100);
        if (!reduce) {
            ASSERT_TRUE(view.captionsCard());
            EXPECT_EQ(view.cardMotion().phase(view.frameClock().seconds()), Phase::leaving);
        }
        after(1000);
        EXPECT_FALSE(view.captionsCard());
        EXPECT_FALSE(view.chip());
    }
}

// The recording drawing of the expressive styles comes in scaling up from 0.85 with a fade when
// the take starts together with the captions, and leaves the same way as the halo fades in;
// reduced motion, or a start that does not come with the captions switch, swaps at once.
TEST_F(IndicatorRender, ExpressiveDrawingEntersAndLeaves) {
    // The total alpha falls when a drawing is fainter and also when it is smaller, so one number
    // covers both the fade and the scaling.
    auto opaque = [](const QImage& image) {
        qint64 sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += qAlpha(image.pixel(x, y));
        return sum;
    };
    // Keeps the size the panel has given the view. The render helper would resize it to its own
    // hint and disturb the layout under test.
    auto drawn = [&](QWidget& view) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    for (const IndicatorStyle style : {IndicatorStyle::orb, IndicatorStyle::bars, IndicatorStyle::line}) {
        for (const bool reduce : {false, true}) {
            SCOPED_TRACE(toRaw(style).toStdString() + (reduce ? " reduced motion" : ""));
            testing::FixedMotion motion;
            motion.reduce = reduce;
            model.setStyle(style);
            model.setTheme(IndicatorTheme::talv);
            model.setMode(DictationMode::dictation);
            model.setWriteIn(std::nullopt);
            model.setCaptionsOn(true);
            model.setPhase(PillModel::Phase::hidden());
            loud();
            PillView view(model, motion);
            view.resize(760, 330);
            QDateTime now = frameTime;
            view.frameClock().setFixed(now);
            auto after = [&](int ms) {
                now = now.addMSecs(ms);
                view.frameClock().setFixed(now);
            };
            auto* drawing = qobject_cast<ExpressiveIndicator*>(view.styleView());
            ASSERT_TRUE(drawing);

            // The take starts and brings the captions card: an animated change.
            model.setPhase(PillModel::Phase::recording());
            // Read at the very instant of the change: 0 means that the entrance has yet to run, 1
            // that the drawing is there at once.
            EXPECT_EQ(drawing->drawingIn(), reduce ? 1.0 : 0.0);
            // Holds for reduced motion as well, since the recording drawing itself keeps moving
            // after it has come in.
            EXPECT_TRUE(drawing->animating());
            after(60);
            const double early = drawing->drawingIn();
            const qint64 partly = opaque(drawn(*drawing));
            if (!reduce) {
                EXPECT_GT(early, 0);
                EXPECT_LT(early, 1);
            }
            after(1500);
            EXPECT_DOUBLE_EQ(drawing->drawingIn(), 1.0);
            const qint64 whole = opaque(drawn(*drawing));
            if (!reduce) {
                EXPECT_LT(partly, whole) << "faded and smaller while it comes in";
            }
            EXPECT_EQ(drawing->contentSize(), ExpressiveIndicator::recordingSize(style, false));

            // The take ends with nothing for the card to keep, so the captions go with it: the
            // drawing leaves as the halo comes in.
            model.setPhase(PillModel::Phase::done(QStringLiteral("12 words")));
            after(60);
            const double leaving = drawing->drawingIn();
            if (!reduce) {
                EXPECT_GT(leaving, 0);
                EXPECT_LT(leaving, 1);
                EXPECT_TRUE(drawing->animating());
                const QSizeF both = drawing->contentSize();
                // While one drawing leaves and the other comes in, the layout must have room for
                // both: at least the recording's width and height, and at least the halo's height
                // of 30.
                EXPECT_GE(both.width(), ExpressiveIndicator::recordingSize(style, false).width());
                EXPECT_GE(both.height(), 30);
            } else {
                EXPECT_EQ(leaving, 0.0);
            }
            after(1500);
            EXPECT_EQ(drawing->drawingIn(), 0.0);
            EXPECT_EQ(drawing->contentSize().height(), 30) << "the halo alone";
        }
    }

    // Without the captions switch the drawings swap at once.
    testing::FixedMotion motion;
    model.setStyle(IndicatorStyle::orb);
    // Captions are already off when the view is built, so starting the take brings no card and no
    // animated change, although motion is allowed here.
    model.setCaptionsOn(false);
    model.setPhase(PillModel::Phase::hidden());
    PillView view(model, motion);
    view.frameClock().setFixed(frameTime);
    model.setPhase(PillModel::Phase::recording());
    auto* drawing = qobject_cast<ExpressiveIndicator*>(view.styleView());
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->drawingIn(), 1.0);
}

TEST_F(IndicatorRender, TheOrbShowsAHandsFreeTakesTimeWhole) {
    model.setStyle(IndicatorStyle::orb);
    model.setPhase(PillModel::Phase::hidden());
    std::unique_ptr<IndicatorView> view = make(IndicatorStyle::orb);
    model.setPhase(PillModel::Phase::recording());
    model.setLocked(true);
    for (const Backdrop& backdrop : backdrops) {
        const QImage image = render(*view, backdrop.colour);
        keep(image, QStringLiteral("orb-hands-free-") + QString::fromLatin1(backdrop.name));
        // The time's capsule lies within the drawing the panel makes room for: below it, the desk.
        const int below = int(std::ceil(view->contentRect().bottom())) + 1;
        // Without at least one row to look at, the loop below would pass without checking
        // anything.
        ASSERT_LT(below, image.height());
        for (int y = below; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixelColor(x, y), backdrop.colour)
                    << backdrop.name << " at " << x << "," << y;
    }
}

// A count that changes mid-take (1 filler, then 2 fillers) stays one chip: every frame of the
// change draws a single filler capsule, apart from the others, and never both counts at once.
TEST_F(IndicatorRender, ACountThatChangesStaysOneChipInEveryFrame) {
    model.setTheme(IndicatorTheme::talv);
    model.setCaptionsOn(true);
    model.setAppLabel(QString());
    model.setFinalText(std::nullopt);
    model.setPhase(PillModel::Phase::recording());
    model.setLiveText(QStringLiteral("um so I think"));
    // Built on the first count, so that the text set next is a change the card has to animate.
    CaptionsCard card(model, clock);
    model.setLiveText(QStringLiteral("um so I think uh we"));
    ASSERT_TRUE(card.animating());
    const auto fillers = [](const QString& text) {
        return text.endsWith(QLatin1String("filler")) || text.endsWith(QLatin1String("fillers"));
    };
    // Eighteen frames, from the instant of the change to 340 ms, by which time it must be over.
    for (int ms = 0; ms <= 340; ms += 20) {
        SCOPED_TRACE(ms);
        clock.setFixed(frameTime.addMSecs(ms));
        const QList<QPair<QString, bool>> drawn = card.drawnChips();
        EXPECT_EQ(
            std::count_if(drawn.begin(), drawn.end(), [&](const auto& chip) { return fillers(chip.first); }),
            1);
        // The smaller of the two values being 0 means that at each instant one of the counts is
        // entirely absent.
        EXPECT_EQ(
            std::min(card.entered(QStringLiteral("1 filler")), card.entered(QStringLiteral("2 fillers"))), 0)
            << "the old count is gone before the new one shows";
        const QList<QRectF> frames = card.chipFrames();
        ASSERT_EQ(frames.size(), drawn.size());
        for (qsizetype k = 1; k < frames.size(); ++k)
            EXPECT_LE(frames[k - 1].right(), frames[k].left());
        // On a line through the capsules above their words: one run of capsule per chip, none
        // brighter than a single capsule.
        const QImage image = render(card, darkDesk);
        keep(image, QStringLiteral("captions-count-%1").arg(ms, 3, 10, QLatin1Char('0')));
        // Chip frames are measured from the card's corner, so the margin is added to reach image
        // positions. The row lies two points below the capsules' top, over their ground and clear
        // of the letters.
        const int y = int(CaptionsCard::margin + frames.first().top() + 2);
        // Starts 12 points left of the first capsule to sample the bare card as the ground, and
        // ends 4 past the last one.
        const int from = int(CaptionsCard::margin + frames.first().left() - 12);
        const int to = int(CaptionsCard::margin + frames.last().right() + 4);
        const int ground = image.pixelColor(from, y).lightness();
        int runs = 0, brightest = 0;
        bool inside = false;
        for (int x = from; x <= to; ++x) {
            const int lightness = image.pixelColor(x, y).lightness();
            brightest = std::max(brightest, lightness);
            // On a ground of 30, a lightness above 36 counts as capsule, and one of 70 or more
            // fails as two capsules on top of each other. A run is counted only on stepping in
            // from outside, so a capsule of any width adds one.
            const bool capsule = lightness > ground + 6;
            if (capsule && !inside) ++runs;
            inside = capsule;
        }
        EXPECT_EQ(runs, frames.size());
        EXPECT_LT(brightest, ground + 40) << "two capsules drawn over each other";
    }
    EXPECT_EQ(card.chips().first().first, QStringLiteral("2 fillers"));
    EXPECT_EQ(card.entered(QStringLiteral("2 fillers")), 1);
    EXPECT_FALSE(card.animating());
}

TEST(SubviewTransitionTest, ACriticallyDampedSpring) {
    EXPECT_EQ(SubviewTransition::spring(0), 0);
    EXPECT_EQ(SubviewTransition::spring(-1), 0);
    // The curve is 1 - (1 + wt)e^(-wt) with w = 2π / 0.3. At 0.3 s wt is 2π, which gives about
    // 0.986, so the spring is nearly but not quite home by then.
    EXPECT_NEAR(SubviewTransition::spring(0.3), 1 - (1 + 2 * M_PI) * std::exp(-2 * M_PI), 1e-12);
    double last = 0;
    for (int ms = 10; ms <= 2000; ms += 10) {
        const double p = SubviewTransition::spring(ms / 1000.0);
        EXPECT_GE(p, last) << ms;
        EXPECT_LE(p, 1.0) << "no overshoot at " << ms;
        last = p;
    }

    using Phase = SubviewTransition::Phase;
    SubviewTransition part;
    EXPECT_EQ(part.phase(0), Phase::gone);
    // The arguments are whether the part is wanted, whether the change is animated, and the time
    // in seconds. Without animation the part is shown at the same instant.
    part.update(true, false, 0);
    EXPECT_EQ(part.phase(0), Phase::shown);
    part.update(false, true, 10);
    EXPECT_EQ(part.phase(10.1), Phase::leaving);
    // Back in half-way: it turns from where it is, never jumping.
    const double halfway = part.visibility(10.1);
    part.update(true, true, 10.1);
    // The new move has to begin at the visibility where the old one was cut short; starting from 0
    // or 1 would make the part flash.
    EXPECT_NEAR(part.visibility(10.1), halfway, 1e-12);
    EXPECT_EQ(part.phase(10.2), Phase::entering);
    // By 12 s the entrance begun at 10.1 s has had 1.9 s, so the part counts as shown and no
    // longer asks for frames.
    EXPECT_EQ(part.phase(12), Phase::shown);
    EXPECT_FALSE(part.moving(12));
}

} // namespace
} // namespace talvoren
