#pragma once

#include <QDateTime>
#include <QString>

#include <memory>

class QWidget;

namespace talvoren {

// One sheet with the recording indicator in every phase of a take and the live-captions card in
// five typical situations, drawn offscreen with the real indicator views. Main thread.
namespace PillPreview {

// The sheet as a view, every take `now` minus 74 s old; `reduceMotion` as the system says.
std::unique_ptr<QWidget> sheet(const QDateTime& now, bool reduceMotion);
// Draws the sheet at two pixels per point and writes it as a PNG file at `path`; false when
// nothing could be written.
bool render(const QString& path);

} // namespace PillPreview

} // namespace talvoren
