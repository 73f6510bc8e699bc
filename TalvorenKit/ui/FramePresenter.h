#pragma once

#include <QRegion>

class QWidget;

namespace talvoren {

// Animation frames of a window put straight into its native window: the parts an animation tick
// changed, in all the window's animated views together, are drawn by the window as the toolkit
// would draw them and shown with one write to the window system, without the toolkit's round of
// painting (a wait for the X server and several wakeups every frame). Only for windows that opt
// in, and only where the display allows it (X11, a device pixel ratio of 1); elsewhere a tick
// repaints through the toolkit as any other change. Main thread.
namespace FramePresenter {

// Lets the animations inside top-level `window` put their frames directly. Call when it is shown.
void enable(QWidget* window);
// Repaints `region` of `view` (its own coordinates) for an animation tick.
void update(QWidget* view, const QRegion& region);
void update(QWidget* view);
// Frames put directly into `window` so far.
quint64 framesPut(const QWidget* window);

} // namespace FramePresenter
} // namespace talvoren
