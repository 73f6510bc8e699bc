#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

namespace talvoren {

// The app's own mark: a waveform stroke ending in a dot, drawn in one colour.
namespace BrandMark {

// The mark as an SVG document, 24 × 16 units, in `color` (the tray's and the desktop entry's).
QByteArray svg(const QString& color = QStringLiteral("#000000"));
// The tray image: the mark rendered for light and dark panels alike, built once and kept.
const QIcon& menuBarImage();

} // namespace BrandMark
} // namespace talvoren
