// --render-onboarding-steps and --render-onboarding: the first-run window drawn to PNG files.
#include "cli/Commands.h"
#include "eval/ViewImage.h"
#include "onboarding/OnboardingView.h"
#include "ui/Motion.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

constexpr int settleMs = 1200;

void requireWidgets() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("rendering needs the widget application");
}

// Whether some part of `view` still moves: an appear animation or a step coming in.
bool moving(const QWidget& view) {
    const QList<Transition*> transitions = view.findChildren<Transition*>();
    return std::any_of(transitions.begin(), transitions.end(),
                       [](const Transition* t) { return t->isRunning(); });
}

// A step laid out as it would be on screen, without ever reaching the screen, as it stands once
// it has settled: the parts it adds a moment after it shows (the permission checks' answers, the
// Finish step's key sheet and switches) are in, and every appear animation has run to its end.
std::unique_ptr<OnboardingView> layOut(int step) {
    OnboardingServices services = OnboardingServices::app();
    // The Permissions step with everything allowed stays put instead of moving on.
    services.advanceDelayMs = 3'600'000;
    auto view = std::make_unique<OnboardingView>(std::move(services), step, [] {});
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QElapsedTimer clock;
    clock.start();
    // The first poll of the permissions answers within its interval; a part that is still moving
    // gets up to two seconds more.
    while (clock.elapsed() < settleMs || (moving(*view) && clock.elapsed() < settleMs + 2000)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    return view;
}

} // namespace

void renderOnboardingStepsCommand(Run& run, const QString& folder) {
    requireWidgets();
    for (int step = 0; step < OnboardingModel::stepCount; ++step) {
        auto view = layOut(step);
        // The top 492 points of the 580-point step, at twice the scale.
        QImage image(QSize(820, 492) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(0, 0, 820, 492));
        ViewImage::write(image, QDir(folder).filePath(QStringLiteral("setup-%1.png").arg(step)));
        view->hide();
    }
    run.print(QStringLiteral("rendered setup steps to ") + folder);
}

void renderOnboardingCommand(Run& run, const QString& file) {
    checkOutput(file);
    requireWidgets();
    const QSize step = OnboardingView::designSize();
    const int count = 5;
    const QSize size(20 + count * step.width() + (count - 1) * 16 + 20, 20 + step.height() + 20);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        auto view = layOut(i);
        QImage shot(step, QImage::Format_ARGB32_Premultiplied);
        shot.fill(view->palette().color(QPalette::Window));
        view->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRectF target(20 + i * (step.width() + 16), 20, step.width(), step.height());
        QPainterPath clip;
        clip.addRoundedRect(target, 12, 12);
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(target.topLeft(), shot);
        painter.restore();
        view->hide();
    }
    painter.end();
    ViewImage::write(image, file);
    run.print(QStringLiteral("rendered ") + file);
}

} // namespace talvoren::CLI
