// --render-onboarding-steps and --render-onboarding: the first-run window drawn to PNG files.
#include "cli/Commands.h"
#include "onboarding/OnboardingView.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <memory>
#include <stdexcept>

namespace talvoren::CLI {

namespace {

void requireWidgets() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("rendering needs the widget application");
}

// A step laid out as it would be on screen, without ever reaching the screen.
std::unique_ptr<OnboardingView> layOut(int step) {
    auto view = std::make_unique<OnboardingView>(step, [] {});
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QCoreApplication::processEvents();
    return view;
}

void write(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG"))
        throw std::runtime_error(QStringLiteral("Couldn't write %1").arg(path).toStdString());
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
        write(image, QDir(folder).filePath(QStringLiteral("setup-%1.png").arg(step)));
        view->hide();
    }
    run.print(QStringLiteral("rendered setup steps to ") + folder);
}

void renderOnboardingCommand(Run& run, const QString& file) {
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
    write(image, file);
    run.print(QStringLiteral("rendered ") + file);
}

} // namespace talvoren::CLI
