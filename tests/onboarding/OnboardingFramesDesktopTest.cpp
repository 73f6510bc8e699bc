// The welcome step on the private X display: the demo's and the waves' frames are put straight
// into the window, and what the X server then shows must be what the window draws for the same
// moment. TALVOREN_RENDER_DIR keeps what the X server showed as a PNG for a look.
#include "onboarding/DemoReplay.h"
#include "onboarding/OnboardingView.h"
#include "support/PaintRecorder.h"
#include "support/WaitFor.h"
#include "support/WindowPixels.h"
#include "ui/FramePresenter.h"
#include "ui/HomeKit.h"

#include "OnboardingFixture.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Half a second into the demo's loop: it listens, two words heard.
const QDateTime firstMoment = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(8000 * 1000 + 500);
// Still listening, five more words and other bars; the waves have moved on.
const QDateTime secondMoment = firstMoment.addMSecs(1200);

QImage widgetPixels(QWidget& window) {
    QImage image(window.size(), QImage::Format_RGB32);
    window.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

TEST(OnboardingFrames, FramesPutIntoTheWindowShowWhatTheWindowDraws) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the private X display";
    testing::OnboardingFixture f;
    QDateTime now = firstMoment;
    OnboardingServices services = f.services();
    services.now = [&now] { return now; };
    OnboardingView view(services, 0, [] {});
    view.show();

    ASSERT_TRUE(testing::waitFor([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }));
    ASSERT_EQ(view.windowHandle()->devicePixelRatio(), 1.0);
    auto* waves = view.findChild<WaveBackdrop*>(QStringLiteral("waves"));
    DemoReplay* demo = nullptr;
    for (QWidget* w : view.findChildren<QWidget*>())
        if (!demo) demo = dynamic_cast<DemoReplay*>(w);
    ASSERT_TRUE(waves && demo);
    // Moves the clock and lets both animations take their tick on it, as their timers would.
    const auto showMoment = [&](const QDateTime& moment) {
        now = moment;
        const quint64 put = FramePresenter::framesPut(&view);
        waves->advance();
        demo->advance();
        return testing::waitFor([&] { return FramePresenter::framesPut(&view) > put; });
    };
    const QRegion all(view.rect());
    // What the window shows matches what it draws, once the toolkit's own paints (the step's
    // fade-in, late on a busy machine) have reached the display.
    const auto showsWhatItDraws = [&](QImage* shown) {
        return testing::waitFor([&] {
            *shown = testing::windowPixels(*view.windowHandle());
            return !shown->isNull() && testing::worstDifference(*shown, widgetPixels(view), all) <= 2;
        });
    };
    ASSERT_TRUE(showMoment(firstMoment.addMSecs(40))) << "no frame went straight to the window";
    QImage shown;
    ASSERT_TRUE(showsWhatItDraws(&shown)) << "the window never settled";
    const QImage before = widgetPixels(view);

    // From here on only the frames draw the second moment: what the toolkit holds shows the first.
    ASSERT_TRUE(showMoment(secondMoment));
    const QImage expected = widgetPixels(view);
    EXPECT_TRUE(showsWhatItDraws(&shown))
        << "the window shows " << testing::worstDifference(shown, expected, all) << " off what it draws";
    if (const QString folder = qEnvironmentVariable("TALVOREN_RENDER_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        shown.save(QDir(folder).filePath(QStringLiteral("x-onboarding-welcome.png")));
    }

    ASSERT_GT(testing::worstDifference(before, expected, all), 40) << "the two moments look alike";

    // Covered and uncovered, the window shows the same moment, not the toolkit's older copy.
    {
        QWidget cover(nullptr,
                      Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
        cover.setGeometry(QRect(view.mapToGlobal(QPoint()), view.size()));
        cover.show();
        ASSERT_TRUE(
            testing::waitFor([&] { return cover.windowHandle() && cover.windowHandle()->isExposed(); }));
    }
    EXPECT_TRUE(testing::waitFor([&] {
        const QImage pixels = testing::windowPixels(*view.windowHandle());
        return !pixels.isNull() && testing::worstDifference(pixels, expected, all) <= 2;
    })) << "the uncovered window shows an older moment";
    view.hide();
}

} // namespace
} // namespace talvoren
