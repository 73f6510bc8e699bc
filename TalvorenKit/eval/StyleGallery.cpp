/*
 * Lays out a two-column picture in which each entry of a constant table becomes one indicator,
 * recording on a mock desktop, with its title and description beneath. sheet() first builds a
 * model and a view per entry, then measures the wrapped texts to fix the row heights and the
 * sheet's size, and last installs the paint function that draws from those measurements. Measuring
 * and painting must use the same fonts, widths and gaps, or texts and cells drift apart. render()
 * turns the sheet into a PNG file.
 */
#include "eval/StyleGallery.h"

#include "eval/PreviewSheet.h"
#include "eval/ViewImage.h"
#include "indicator/IndicatorPaint.h"
#include "indicator/IndicatorView.h"
#include "platform/ScreenReader.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace talvoren::StyleGallery {

namespace {

constexpr double padding = 32;
constexpr double gap = 18;
constexpr double cellWidth = 380;
constexpr double sceneHeight = 210;
constexpr double cellGap = 8;

struct Entry {
    const char* title;
    IndicatorStyle style;
    const char* description;
};

// The order is the layout: entry i goes to row i / 2 and column i % 2, and sheet() keeps its views
// in the same order, so views[i] belongs to entries[i]. The numbers in the titles are plain text
// and have to follow the order by hand.
const Entry entries[] = {
    {"1  Glass", IndicatorStyle::halo, "Current. Small capsule, dot and waveform."},
    {"2  Orb", IndicatorStyle::orb, "A single glowing sphere that breathes with your voice."},
    {"3  Island", IndicatorStyle::island, "Black pill hanging under the notch, like iPhone."},
    {"4  Equalizer", IndicatorStyle::bars, "Chunky bars bouncing with bass, mids and highs."},
    {"5  Glow line", IndicatorStyle::line, "Just a line of light. No background at all."},
    {"6  Compact bar", IndicatorStyle::minimal, "The older bar with live words."},
};

QFont headingFont() {
    return PreviewSheet::systemFont(26, QFont::DemiBold);
}
QFont titleFont() {
    return PreviewSheet::systemFont(15, QFont::DemiBold);
}
QFont descriptionFont() {
    return PreviewSheet::systemFont(12, QFont::Normal);
}

double textHeight(const QFont& font, const QString& text) {
    // Wraps at the cell width; the 1000 only gives the text room to grow downwards.
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, cellWidth, 1000), Qt::TextWordWrap | Qt::AlignLeft, text)
        .height();
}

// The mock desktop behind one style, its indicator on it.
void paintScene(QPainter& painter, const QRectF& scene, IndicatorStyle style, IndicatorView& view) {
    painter.save();
    painter.setClipPath(IndicatorPaint::roundedRect(scene, 14));
    QLinearGradient desktop(scene.topLeft(), scene.bottomRight());
    desktop.setColorAt(0, QColor::fromRgbF(0.22f, 0.28f, 0.42f));
    desktop.setColorAt(0.5, QColor::fromRgbF(0.45f, 0.33f, 0.52f));
    desktop.setColorAt(1, QColor::fromRgbF(0.90f, 0.62f, 0.50f));
    painter.fillRect(scene, desktop);

    const bool island = style == IndicatorStyle::island;
    const double cx = scene.center().x();
    // In a 210 high scene the window spans 50 to 170 for the island and 60 to 180 for the other
    // styles.
    const QRectF window(cx - 125, island ? scene.top() + 50 : scene.bottom() - 120 - 30, 250, 120);
    painter.fillPath(IndicatorPaint::roundedRect(window, 10), IndicatorPaint::white(0.85));
    if (island) {
        painter.fillRect(QRectF(scene.left(), scene.top(), scene.width(), 20), IndicatorPaint::black(0.25));
        // Starts 4 above the scene, where the clip cuts it; the remaining 20 match the height of
        // the dark strip.
        painter.fillPath(IndicatorPaint::capsule(QRectF(cx - 55, scene.top() - 4, 110, 24)), Qt::black);
    }
    const QSizeF size = view.contentSize();
    const double top = island ? scene.top() + 26 : scene.bottom() - 18 - size.height();
    PreviewSheet::drawView(painter, view, {cx - size.width() / 2, top});
    painter.restore();
}

} // namespace

std::unique_ptr<QWidget> sheet(const QDateTime& now, bool reduceMotion) {
    auto sheet = std::make_unique<PreviewSheet>(now);
    PreviewSheet& s = *sheet;
    std::vector<IndicatorView*> views;
    for (const Entry& entry : entries) {
        PillModel& model = s.addModel(0.62f, {0.7f, 0.55f, 0.4f});
        model.setStyle(entry.style);
        model.setLocked(false);
        views.push_back(&s.addView(model, entry.style, reduceMotion));
    }
    s.settle();

    const QString heading = QStringLiteral("Pick a dictation indicator");
    const double headingHeight = QFontMetricsF(headingFont()).height();
    // A row is as tall as its tallest cell.
    std::vector<double> rowHeights;
    for (size_t i = 0; i < std::size(entries); i += 2) {
        double tallest = 0;
        // The bound keeps a last row with a single cell inside the table.
        for (size_t j = i; j < std::min(i + 2, std::size(entries)); ++j) {
            const double cell = sceneHeight + cellGap +
                                textHeight(titleFont(), QString::fromUtf8(entries[j].title)) + cellGap +
                                textHeight(descriptionFont(), QString::fromUtf8(entries[j].description));
            tallest = std::max(tallest, cell);
        }
        rowHeights.push_back(tallest);
    }
    double height = 2 * padding + headingHeight + gap;
    for (const double row : rowHeights)
        height += row;
    // Gaps lie only between rows: three rows have two, 36 in all.
    height += gap * double(rowHeights.size() - 1);
    // With these constants 64 + 760 + 18 = 842, so render() makes an image 1684 pixels wide.
    const double width = 2 * padding + 2 * cellWidth + gap;
    s.setSheetSize({width, height});

    // Runs after sheet() has returned, so the locals are captured by value. `s` may be a reference
    // because the function lives inside the sheet it refers to.
    s.paint = [&s, views, heading, headingHeight, rowHeights](QPainter& painter) {
        painter.fillRect(s.rect(), QColor::fromRgbF(0.08f, 0.09f, 0.12f));
        painter.setPen(Qt::white);
        painter.setFont(headingFont());
        painter.drawText(QRectF(padding, padding, 2 * cellWidth + gap, headingHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, heading);
        double y = padding + headingHeight + gap;
        for (size_t i = 0; i < std::size(entries); ++i) {
            const Entry& entry = entries[i];
            const double x = padding + double(i % 2) * (cellWidth + gap);
            const double rowTop = y;
            // Cells sit in the middle of their row, as the grid centres them.
            const QString title = QString::fromUtf8(entry.title);
            const QString description = QString::fromUtf8(entry.description);
            const double cell = sceneHeight + cellGap + textHeight(titleFont(), title) + cellGap +
                                textHeight(descriptionFont(), description);
            // Half of the cell's spare height goes above it: a 270 high cell in a 290 high row
            // starts 10 lower.
            double top = rowTop + (rowHeights[i / 2] - cell) / 2;
            paintScene(painter, QRectF(x, top, cellWidth, sceneHeight), entry.style, *views[i]);
            top += sceneHeight + cellGap;
            painter.setPen(Qt::white);
            painter.setFont(titleFont());
            const double titleHeight = textHeight(titleFont(), title);
            painter.drawText(QRectF(x, top, cellWidth, titleHeight), Qt::TextWordWrap | Qt::AlignLeft, title);
            top += titleHeight + cellGap;
            painter.setPen(IndicatorPaint::white(0.6));
            painter.setFont(descriptionFont());
            painter.drawText(QRectF(x, top, cellWidth, textHeight(descriptionFont(), description)),
                             Qt::TextWordWrap | Qt::AlignLeft, description);
            // Both cells of a row start from the same y, so it moves on only after the right-hand
            // one.
            if (i % 2 == 1) y += rowHeights[i / 2] + gap;
        }
    };
    return sheet;
}

bool render(const QString& path) {
    std::unique_ptr<QWidget> view =
        sheet(QDateTime::currentDateTimeUtc(), MotionSettings::system().reduceMotion());
    return ViewImage::tryWrite(ViewImage::render(*view, 2), path);
}

} // namespace talvoren::StyleGallery
