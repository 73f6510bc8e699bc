#pragma once

#include <QColor>
#include <QRect>

class QPainter;
class QWidget;

namespace talvoren {

// The brand colours and the shared window backdrop of the small windows (feedback, onboarding).
namespace Brand {

QColor mint();
// The mint for text: darker on a light appearance, lighter on a dark one, so it stays readable.
QColor mintText(bool dark);
// mintText for the appearance `widget` draws in (its palette's window colour decides).
QColor mintText(const QWidget* widget);
// The near-white base under two soft glows, mint at the top left and light blue at the bottom right.
void paintBackdrop(QPainter& painter, const QRect& rect);

} // namespace Brand

} // namespace talvoren
