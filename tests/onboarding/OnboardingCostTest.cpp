// What the onboarding window redraws while it stays open on the welcome step: with the clock
// still it paints nothing; as the clock moves only the waves' bands and the demo card repaint;
// and the labels, key caps and buttons those bands cross, drawn from what they kept, look as a
// fresh drawing in their current state does.
#include "OnboardingFixture.h"
#include "onboarding/DemoReplay.h"
#include "onboarding/Keycap.h"
#include "onboarding/OnboardingKit.h"
#include "onboarding/OnboardingView.h"
#include "support/PaintRecorder.h"
#include "support/WaitFor.h"
#include "support/WaveFrames.h"
#include "ui/HomeKit.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::area;
using testing::PaintRecorder;
using testing::worstDifference;

TEST(OnboardingCostTest, IdleWelcomeStepRepaintsOnlyTheWavesAndTheDemo) {
    testing::OnboardingFixture f;
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    // Two seconds into the demo's loop: its words arrive and its bars move.
    QDateTime now(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
    now = now.addMSecs(qRound((2.0 - DemoReplay::phase(now, 8)) * 1000));
    OnboardingServices services = f.services();
    services.now = [&] { return now; };
    OnboardingView view(services, 0, [] {});
    view.show();
    ASSERT_TRUE(testing::waitFor([&] { return view.isVisible() && view.model().permissions().hasRead(); }));
    QCoreApplication::processEvents();
    auto* waves = view.findChild<WaveBackdrop*>(QStringLiteral("waves"));
    DemoReplay* demo = nullptr;
    for (QWidget* w : view.findChildren<QWidget*>())
        if (!demo) demo = dynamic_cast<DemoReplay*>(w);
    ASSERT_TRUE(waves && demo);
    ASSERT_TRUE(waves->isAnimating());
    ASSERT_TRUE(demo->isAnimating());
    PaintRecorder recorder(view);
    // The waves draw the backdrop with them as one opaque picture: what lies below them (the
    // window and the content column) never repaints for a frame of theirs.
    PaintRecorder below(view);
    for (QWidget* w : view.findChildren<QWidget*>())
        w->removeEventFilter(&below);
    waves->parentWidget()->installEventFilter(&below);
    // With the clock standing still nothing moves, so nothing paints: no poll of the
    // permissions, no timer and no label laid out again shows.
    ASSERT_TRUE(recorder.settles(400))
        << "the idle window kept painting with its clock still: " << recorder.names();

    const QRect content(waves->mapTo(&view, QPoint()), waves->size());
    const QRect card(demo->mapTo(&view, QPoint()), demo->size());
    ASSERT_TRUE(testing::stepToABandFrame(*waves, now, [] { testing::letPaint(40); })) << "the waves never moved";
    recorder.take();
    below.take();
    qint64 wavesPainted = 0;
    for (int frame = 0; frame < 30; ++frame) {
        now = now.addMSecs(33);
        waves->advance();
        // The demo's own frame timer takes its turn meanwhile.
        testing::letPaint(40);
        const QRegion bands = waves->lastFrameRegion().translated(content.topLeft());
        const std::string names = recorder.names();
        const QRegion seen = recorder.take();
        EXPECT_TRUE(seen.subtracted(bands + card).isEmpty())
            << "frame " << frame << ": painted outside the waves' bands and the demo by " << names;
        EXPECT_LT(area(bands), area(content) / 10) << "frame " << frame;
        EXPECT_TRUE(below.take().isEmpty()) << "frame " << frame << ": the window under the waves repainted";
        wavesPainted += area(seen.subtracted(card));
    }
    EXPECT_GT(wavesPainted, 0) << "the waves never moved";
    QApplication::setCursorFlashTime(flash);
}

// `widget` in a host of the window's backdrop colour, at `ratio`; only `region` when given.
QImage rendered(QWidget& widget, qreal ratio, const QRegion& region = {}) {
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0xF3F8F6));
    // A region is drawn at its own place in the image.
    widget.render(&image, region.boundingRect().topLeft(), region, QWidget::DrawChildren);
    return image;
}

TEST(OnboardingCostTest, KeptDrawingsLookAsFreshOnesInTheirCurrentState) {
    using OnboardingKit::Button;
    QRegion bands;
    for (int y = 1; y < 90; y += 9)
        bands += QRect(0, y, 400, 4);
    // Each view drawn whole in its first state, changed, then drawn in bands from what it kept,
    // against a view made in the changed state.
    const struct {
        const char* name;
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> change;
    } cases[] = {
        {"key cap pressed", [] { return new Keycap(QStringLiteral("Right Super"), true); },
         [](QWidget* w) { static_cast<Keycap*>(w)->setPressed(true); }},
        {"key cap relabelled", [] { return new Keycap(QStringLiteral("Fn"), false); },
         [](QWidget* w) { static_cast<Keycap*>(w)->setLabel(QStringLiteral("Right Alt")); }},
        {"button disabled", [] { return new Button(QStringLiteral("Continue"), Button::Style::prominent); },
         [](QWidget* w) { w->setEnabled(false); }},
        {"button renamed", [] { return new Button(QStringLiteral("Skip"), Button::Style::standard); },
         [](QWidget* w) { static_cast<Button*>(w)->setText(QStringLiteral("Continue")); }},
        {"link disabled", [] { return new Button(QStringLiteral("Change"), Button::Style::link); },
         [](QWidget* w) { w->setEnabled(false); }},
    };
    Motion::Environment saved = Motion::environment();
    Motion::environment().reduceMotion = [] { return true; }; // a press lands at once
    for (const auto& c : cases)
        for (const qreal ratio : {1.0, 2.0}) {
            std::unique_ptr<QWidget> kept(c.make()), fresh(c.make());
            c.change(fresh.get());
            // One size for both, so only the state differs.
            const QSize size = kept->sizeHint().expandedTo(fresh->sizeHint());
            kept->resize(size);
            fresh->resize(size);
            rendered(*kept, ratio);
            c.change(kept.get());
            const QImage want = rendered(*fresh, ratio);
            const QImage banded = rendered(*kept, ratio, bands);
            QRegion pixels;
            for (const QRect& r : bands& QRect(QPoint(), kept->size()))
                pixels +=
                    QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize());
            ASSERT_FALSE(pixels.isEmpty()) << c.name;
            EXPECT_LE(worstDifference(want, banded, pixels & want.rect()), 2) << c.name << " at " << ratio;
        }
    Motion::environment() = saved;
}

TEST(OnboardingCostTest, LabelsDrawTheirTextAsAPlainLabelDoes) {
    const QString text =
        QStringLiteral("Talk the way you think. Talvoren turns it into clean, polished text in "
                       "any app. Free, with no account.");
    for (const bool wrap : {false, true})
        for (const qreal ratio : {1.0, 2.0}) {
            std::unique_ptr<QLabel> ours(
                OnboardingKit::label(text, OnboardingKit::font(15), OnboardingKit::secondary(), wrap));
            QLabel plain(text);
            plain.setTextFormat(Qt::PlainText);
            plain.setFont(ours->font());
            plain.setPalette(ours->palette());
            plain.setWordWrap(wrap);
            for (QLabel* label : {ours.get(), &plain})
                label->resize(wrap ? 300 : 720, wrap ? 90 : 24);
            const QImage a = rendered(*ours, ratio), b = rendered(plain, ratio);
            EXPECT_LE(worstDifference(a, b, QRegion(a.rect())), 1) << "wrapped " << wrap << " at " << ratio;
            QImage ground(a.size(), a.format());
            ground.fill(a.pixel(a.width() - 1, a.height() - 1));
            EXPECT_NE(a, ground) << "no text drawn";
            // A new text shows in the bands the waves repaint.
            ours->setText(QStringLiteral("Only listens while you hold the key"));
            plain.setText(ours->text());
            const QRegion band(0, 4, 720, 6);
            const QImage c = rendered(*ours, ratio, band), d = rendered(plain, ratio);
            QRegion pixels(QRect(0, int(4 * ratio), int(ours->width() * ratio), int(6 * ratio)));
            EXPECT_LE(worstDifference(c, d, pixels), 1) << "renamed, wrapped " << wrap << " at " << ratio;
        }
}

TEST(OnboardingCostTest, TheDemoCardRepaintedFrameByFrameLooksAsDrawnAtOnce) {
    // Its frames repaint only the bars or the rows below the pill, from drawings it keeps (the
    // bars, the result row): through a whole loop, the card as its frames leave it is the card
    // a fresh one draws.
    QDateTime now(QDate(2026, 12, 1), QTime(9, 0), QTimeZone::utc());
    now = now.addMSecs(qRound((8 - DemoReplay::phase(now, 8)) * 1000));
    QWidget host;
    testing::paintGround(host, QSize(600, 180), QColor(0xE3F0EC));
    auto* demo = new DemoReplay(DemoReplay::Script::builtIn(), &host, [&] { return now; });
    demo->setGeometry(20, 10, 548, demo->sizeHint().height());
    host.show();
    ASSERT_TRUE(testing::waitFor([&] { return demo->isVisible() && demo->isAnimating(); }));
    PaintRecorder recorder(host);
    ASSERT_TRUE(recorder.settles(100));
    QImage kept(host.size(), QImage::Format_RGB32);
    host.render(&kept);
    recorder.take(); // rendering paints too
    // Steps that are no whole fraction of the loop, so bars, words, strikes and both slides of
    // the result are caught at many moments.
    for (int step = 0; step < 40; ++step) {
        now = now.addMSecs(260);
        demo->advance();
        // The window paints on its next turn.
        testing::letPaint(30);
        // What this frame painted, painted again over what the earlier frames left.
        const QRegion painted = recorder.take();
        if (!painted.isEmpty()) host.render(&kept, painted.boundingRect().topLeft(), painted);
        QImage once(host.size(), QImage::Format_RGB32);
        host.render(&once);
        recorder.take();
        EXPECT_LE(worstDifference(kept, once, QRegion(once.rect())), 1)
            << "at " << DemoReplay::phase(now, 8) << " s into the loop";
    }
}

} // namespace
} // namespace talvoren
