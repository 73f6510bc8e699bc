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
// The same glows over the dark appearance's window ground, for a window that follows the
// appearance; light as above otherwise.
void paintBackdrop(QPainter& painter, const QRect& rect, bool dark);
// The darkest ground that backdrop shows (the heart of the mint glow): text in a colour that reads
// on it reads anywhere on the backdrop. For the dark backdrop, its lightest ground.
QColor backdropDeepest(bool dark = false);
// Mint text that reads on the backdrop and on the cards laid over it.
QColor mintOnBackdrop();
// The mint of a main button, deep enough that its white title reads 4.5:1.
QColor mintFill();

} // namespace Brand

} // namespace talvoren
