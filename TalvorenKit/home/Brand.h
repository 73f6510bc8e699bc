#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace talvoren {

// The brand colours and the shared window backdrop of the small windows (feedback, onboarding).
namespace Brand {

QColor mint();
// The near-white base under two soft glows, mint at the top left and light blue at the bottom right.
void paintBackdrop(QPainter& painter, const QRect& rect);

} // namespace Brand

} // namespace talvoren
