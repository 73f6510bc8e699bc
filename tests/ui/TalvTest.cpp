#include "ui/Talv.h"
#include "shell/ViewRender.h"
#include "ui/Brand.h"
#include "ui/HomeKit.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

namespace talvoren {
namespace {

// A tinted chip is judged by the colour it shows: its translucent ground over the window below.
TEST(Talv, ATranslucentGroundIsJudgedOverWhatLiesBelowIt) {
    const struct {
        const char* name;
        QColor window;
        const char* chipStyle;
        bool dark;
    } cases[] = {
        {"a faint accent tint on a light window", QColor(0xF6, 0xF5, 0xF9),
         "background: #1f5b3fd1;", false},
        {"the same tint on a dark window", QColor(0x1E, 0x1E, 0x22), "background: #1f5b3fd1;", true},
        {"an opaque dark chip on a light window", QColor(0xF6, 0xF5, 0xF9), "background: #202024;", true},
        {"an opaque light chip on a dark window", QColor(0x1E, 0x1E, 0x22), "background: #f0f0f0;", false},
        {"a clear chip on a dark window", QColor(0x1E, 0x1E, 0x22), "", true},
    };
    for (const auto& c : cases) {
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, c.window);
        window.setPalette(palette);
        auto* card = new QWidget(&window);
        auto* chip = new QLabel(QStringLiteral("XTerm"), card);
        chip->setStyleSheet(QString::fromLatin1(c.chipStyle));
        chip->ensurePolished();
        EXPECT_EQ(Talv::isDark(chip), c.dark) << c.name;
    }
}

// A bare palette with a translucent window colour (a chip's own) is judged over the
// application's window, not by the tint's own colour.
TEST(Talv, APaletteWithATranslucentGroundIsJudgedOverTheApplicationWindow) {
    const QPalette before = QGuiApplication::palette();
    const struct {
        const char* name;
        QColor application;
        QColor ground;
        bool dark;
    } cases[] = {
        {"a dark tint at 12 % in the light appearance", QColor(0xF6, 0xF5, 0xF9), QColor("#1f0e9f79"), false},
        {"a light tint at 12 % in the dark appearance", QColor(0x1E, 0x1E, 0x22), QColor("#1f3ddbab"), true},
        {"an opaque dark ground in the light appearance", QColor(0xF6, 0xF5, 0xF9), QColor(0x20, 0x20, 0x24),
         true},
    };
    for (const auto& c : cases) {
        QPalette application = before;
        application.setColor(QPalette::Window, c.application);
        QGuiApplication::setPalette(application);
        QPalette chip;
        chip.setColor(QPalette::Window, c.ground);
        EXPECT_EQ(Talv::isDark(chip), c.dark) << c.name;
    }
    QGuiApplication::setPalette(before);
}

// A tinted symbol keeps its white parts as holes where the ground shows: the cross of the
// search's clear button, the gap round the calendar's clock badge.
TEST(HomeKitIcons, WhitePartsOfASymbolShowTheGround) {
    const QColor ground(0xF6, 0xF5, 0xF9), tint(0x8A, 0x8A, 0x93);
    const struct {
        const char* name;
        QPointF hole; // on the 24-point grid of the drawing
        QPointF ink;
    } cases[] = {
        {"xmark.circle.fill", {12, 12}, {6, 12}},
        {"calendar.badge.clock", {16, 19}, {10, 9.5}},
    };
    for (const auto& c : cases) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        {
            QPainter p(&image);
            HomeKit::paintIcon(p, QRectF(0, 0, 48, 48), QString::fromLatin1(c.name), tint);
        }
        EXPECT_EQ(image.pixelColor((c.hole * 2).toPoint()), ground) << c.name;
        EXPECT_EQ(image.pixelColor((c.ink * 2).toPoint()), tint) << c.name;
    }
}

// A disabled capsule button fades whole: its label no longer stands out from the capsule as a
// working one's does.
TEST(HomeKitButtons, ADisabledButtonFadesWithItsLabel) {
    const QColor ground(0xF6, 0xF5, 0xF9);
    double label[2] = {1, 1};
    for (const bool enabled : {true, false}) {
        TalvButton button(QStringLiteral("Copy"), false);
        button.setIconName(QStringLiteral("doc.on.doc"));
        button.resize(button.sizeHint());
        button.setEnabled(enabled);
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        if (const QString folder = qEnvironmentVariable("TALVOREN_VIEW_DIR"); !folder.isEmpty())
            image.save(QStringLiteral("%1/talv-button-%2.png").arg(folder, enabled ? "enabled" : "disabled"));
        // The capsule's own colour, left of its label; the label's ink stands out from it most.
        const QColor capsule = image.pixelColor(image.height() / 2, image.height() / 2);
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = image.height() / 2; x < image.width() - image.height() / 2; ++x)
                label[enabled] = std::max(label[enabled], testing::contrast(capsule, image.pixelColor(x, y)));
    }
    EXPECT_GE(label[true], 4.5);
    EXPECT_LT(label[false], 3.0);
}

// The backdrop's mint glow lies on the top trailing corner, its blue one on the bottom trailing.
TEST(Brand, TheBackdropGlowsOnItsTrailingCorners) {
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        Brand::paintBackdrop(p, image.rect());
    }
    const QColor base = image.pixelColor(400, 300);
    const auto tinted = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.red() - base.red()) + std::abs(c.green() - base.green()) +
               std::abs(c.blue() - base.blue());
    };
    EXPECT_GT(tinted(795, 5), tinted(5, 5) + 10) << "mint glow at the top trailing corner";
    EXPECT_GT(tinted(795, 595), tinted(5, 595) + 6) << "blue glow at the bottom trailing corner";
}

} // namespace
} // namespace talvoren
