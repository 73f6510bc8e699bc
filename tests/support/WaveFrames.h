#pragma once

#include "support/PaintRecorder.h"
#include "ui/HomeKit.h"

#include <QDateTime>

#include <functional>

namespace talvoren::testing {

// Moves `now` on by `stepMs` and advances `waves` until a frame of theirs moves a band under a
// tenth of their area, with `turn` run after each step; false when none did in `steps` frames.
// The frames a test then checks are held to the waves' last drawn frame, and one drawn before
// the view's first paint (which a slow build can reach) is their whole layer.
inline bool stepToABandFrame(WaveBackdrop& waves, QDateTime& now, const std::function<void()>& turn,
                             int stepMs = 33, int steps = 60) {
    const qint64 whole = qint64(waves.width()) * waves.height();
    for (int step = 0; step < steps; ++step) {
        now = now.addMSecs(stepMs);
        waves.advance();
        turn();
        const qint64 last = area(waves.lastFrameRegion());
        if (last > 0 && last < whole / 10) return true;
    }
    return false;
}

} // namespace talvoren::testing
