#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

class QWidget;

namespace talvoren {

// One sheet offering the six indicator styles side by side, each recording in a small mock
// desktop with a title and a one-line description. Main thread.
namespace StyleGallery {

// The sheet as a view, every take `now` minus 74 s old; `reduceMotion` as the system says.
std::unique_ptr<QWidget> sheet(const QDateTime& now, bool reduceMotion);
// Draws the sheet at two pixels per point and writes it as a PNG file at `path`; false when
// nothing could be written.
bool render(const QString& path);

} // namespace StyleGallery

} // namespace talvoren
