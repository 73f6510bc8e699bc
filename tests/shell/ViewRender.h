#pragma once

#include "settings/AppAppearance.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace talvoren::testing {

// Renders a freshly built view offscreen in the light and the dark appearance and saves both as
// "<name>-light.png" and "<name>-dark.png" in $TALVOREN_VIEW_DIR (a temporary folder when
// unset), so the pictures can be looked at after a run. Returns the two images.
//
// The view keeps the size `size` gives, else the size `make` gave it, else its own size hint: a
// page sized by its window must not shrink to its smallest layout.
inline std::pair<QImage, QImage> renderLightAndDark(const QString& name,
                                                    const std::function<std::unique_ptr<QWidget>()>& make,
                                                    QSize size = {}) {
    static QTemporaryDir fallback;
    const QString folder = qEnvironmentVariableIsSet("TALVOREN_VIEW_DIR")
                               ? qEnvironmentVariable("TALVOREN_VIEW_DIR")
                               : fallback.path();
    QDir().mkpath(folder);
    QImage images[2];
    const AppAppearance looks[2] = {AppAppearance::light, AppAppearance::dark};
    for (int i = 0; i < 2; ++i) {
        apply(looks[i]);
        std::unique_ptr<QWidget> view = make();
        view->setAttribute(Qt::WA_DontShowOnScreen);
        if (size.isValid())
            view->resize(size);
        else if (!view->testAttribute(Qt::WA_Resized))
            view->adjustSize();
        view->show();
        // Layouts settle and deferred deletions of rebuilt parts run before the picture.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        images[i] = view->grab().toImage();
        images[i].save(QStringLiteral("%1/%2-%3.png").arg(folder, name, i == 0 ? "light" : "dark"));
    }
    apply(AppAppearance::light);
    return {images[0], images[1]};
}

// The average lightness of an image, 0 (black) to 255 (white).
inline int averageLightness(const QImage& image) {
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4, ++count)
            sum += QColor(image.pixel(x, y)).lightness();
    return count ? int(sum / count) : 0;
}

// The contrast ratio of two colours as the web's accessibility guidelines reckon it: 1 (the same)
// to 21 (black on white).
inline double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well the text drawn in `area` of `image` (in the image's pixels) reads on what is really
// behind it: the contrast between the colour most of the area shows (the text's ground) and the
// pixel that stands out from it most (the text's ink). 1 when the area shows a single colour.
inline double textContrast(const QImage& image, const QRect& area) {
    const QRect inside = area & image.rect();
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(ground), QColor(it.key())));
    return best;
}

// How the text in `area` reads by its strokes, as the eye takes thin anti-aliased text: the ink
// is the pixel nine tenths of the way up the text's pixels (all that differ from the ground),
// ranked by their contrast with it, so one dark pixel where two strokes cross cannot carry a
// faint word. 1 when the area shows a single colour.
inline double strokeContrast(const QImage& image, const QRect& area) {
    const QRect inside = area & image.rect();
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb ground = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    std::vector<std::pair<double, int>> ink;
    int total = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.key() == ground) continue;
        ink.emplace_back(contrast(QColor(ground), QColor(it.key())), it.value());
        total += it.value();
    }
    if (ink.empty()) return 1;
    std::sort(ink.begin(), ink.end());
    const int rank = int(std::ceil(total * 0.9));
    int seen = 0;
    for (const auto& [read, count] : ink) {
        seen += count;
        if (seen >= rank) return read;
    }
    return ink.back().first;
}

} // namespace talvoren::testing
