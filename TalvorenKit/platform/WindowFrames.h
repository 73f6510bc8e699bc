#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QSize>

#include <memory>

class QWindow;

namespace talvoren {

// Frames a window draws for itself at its frame rate, put straight into the native window past the
// toolkit's backing store: one write to the window system per frame, no wait for it to answer, and
// the pixels handed over through memory both sides share where the display allows. For a window
// that redraws a small part of itself many times a second; everything else about the window (its
// other repaints, exposures) stays with the toolkit, which must draw the same pixels. Main thread.
class WindowFrames {
public:
    virtual ~WindowFrames() = default;

    // For `window`'s created native window; null where frames cannot be put directly (not on X11,
    // a device pixel ratio other than 1, a pixel format other than 8-bit red, green and blue in 32
    // bits). Made again when the native window is.
    static std::unique_ptr<WindowFrames> create(QWindow* window);

    // The image the next frame of `size` pixels is drawn into, in the window's pixel format (RGB32 for
    // an opaque window, ARGB32 premultiplied for one with alpha). What it holds beforehand is
    // undefined. Waits, when the window system is slow, until it has read the pixels put last time
    // from the same memory.
    virtual QImage& frame(QSize size) = 0;
    // Shows the frame drawn last with its top-left at `at` in the window.
    virtual void put(QPoint at) = 0;
    // The same, showing only the frame's pixels inside `only` (in the window's coordinates): for a
    // frame drawn only there, so one put covers parts of the window far apart.
    virtual void put(QPoint at, const QRegion& only) = 0;
    // Whether pixels go through shared memory (else they are copied through the connection).
    virtual bool sharesMemory() const = 0;
};

} // namespace talvoren
