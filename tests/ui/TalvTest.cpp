#include "ui/Talv.h"

#include <gtest/gtest.h>

#include <QLabel>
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

} // namespace
} // namespace talvoren
