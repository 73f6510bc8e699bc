#include "eval/PillPreview.h"
#include "eval/PreviewSheet.h"
#include "eval/StyleGallery.h"
#include "eval/ViewImage.h"
#include "indicator/IndicatorDrawings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// The two indicator preview sheets: their sizes, their mock desktops and their files.
namespace talvoren {
namespace {

const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(13, 0), Qt::UTC);

void keep(const QImage& image, const char* name) {
    const QString folder = qEnvironmentVariable("TALVOREN_RENDER_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(QString::fromLatin1(name)));
}

// Within a step or two of 8-bit rounding.
bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

bool blackish(const QColor& c) {
    return c.red() < 30 && c.green() < 30 && c.blue() < 30;
}

TEST(IndicatorPreview, PhaseSheetIsTwiceTenEightyWideAndOpaque) {
    auto sheet = PillPreview::sheet(now, false);
    const QImage image = ViewImage::render(*sheet, 2);
    keep(image, "pill-preview.png");
    EXPECT_EQ(image.width(), 2160);
    // Twelve rows in two columns: the right column of five captioned rows is the taller one.
    EXPECT_GT(image.height(), 2 * (80 + 5 * 100));
    EXPECT_LT(image.height(), 2 * 2000);
    // The gradient ground runs from blue-grey at the top to violet-grey at the bottom.
    EXPECT_TRUE(near(image.pixelColor(4, 4), QColor::fromRgbF(0.12f, 0.14f, 0.22f)));
    const QColor bottom = image.pixelColor(4, image.height() - 3);
    EXPECT_NEAR(bottom.redF(), 0.22, 0.01);
    EXPECT_NEAR(bottom.blueF(), 0.30, 0.01);
    for (int y = 0; y < image.height(); y += 97)
        for (int x = 0; x < image.width(); x += 89)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << "," << y;
}

TEST(IndicatorPreview, EveryTakeIsSeventyFourSecondsOld) {
    PreviewSheet sheet(now);
    PillModel& model = sheet.addModel(0.6f, {0.6f, 0.5f, 0.4f});
    EXPECT_EQ(elapsedText(model.startedAt(), now), QStringLiteral("1:14"));
    EXPECT_EQ(model.theme(), IndicatorTheme::talv);
    EXPECT_EQ(model.meter().targetLevel, 0.6f);
}

TEST(IndicatorPreview, StyleGalleryHasSixScenesWithTheIslandAtTheTop) {
    auto sheet = StyleGallery::sheet(now, false);
    const QImage image = ViewImage::render(*sheet, 2);
    keep(image, "style-gallery.png");
    EXPECT_EQ(image.width(), 1684);
    EXPECT_TRUE(near(image.pixelColor(6, 6), QColor::fromRgbF(0.08f, 0.09f, 0.12f)));
    // The scenes start under the heading; find the first scene's top edge on the left column.
    int top = -1;
    for (int y = 0; y < image.height() && top < 0; ++y)
        if (image.pixelColor(2 * 32 + 2 * 190, y).blue() > 60) top = y;
    ASSERT_GT(top, 2 * 32);
    const int rowPitch = [&] {
        for (int y = top + 2 * 210; y < image.height(); ++y)
            if (image.pixelColor(2 * 32 + 2 * 190, y).blue() > 60) return y - top;
        return -1;
    }();
    ASSERT_GT(rowPitch, 2 * 210);
    // Cells row by row, two per row: the island (third) has its notch at the top middle of its
    // scene, black; the others show the desktop there.
    for (int cell = 0; cell < 6; ++cell) {
        const int x = 2 * 32 + (cell % 2) * 2 * (380 + 18) + 2 * 190;
        const int y = top + (cell / 2) * rowPitch + 2 * 8;
        EXPECT_EQ(blackish(image.pixelColor(x, y)), cell == 2) << "cell " << cell;
    }
}

TEST(IndicatorPreview, FilesAreReplacedAndAMissingFolderWritesNothing) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("sheet.png"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not a picture");
    }
    ASSERT_TRUE(StyleGallery::render(path));
    EXPECT_EQ(QImage(path).width(), 1684);
    ASSERT_TRUE(PillPreview::render(path));
    EXPECT_EQ(QImage(path).width(), 2160);

    const QString missing = folder.filePath(QStringLiteral("nowhere/sheet.png"));
    EXPECT_FALSE(PillPreview::render(missing));
    EXPECT_FALSE(StyleGallery::render(missing));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("nowhere"))));
}

} // namespace
} // namespace talvoren
