/*
 * Eases the shown level and bands towards their targets by exponential smoothing over the time
 * between ticks.
 */
#include "indicator/AudioMeter.h"

#include <algorithm>
#include <cmath>

namespace talvoren {

float AudioMeter::approach(float value, float target, double dt) {
    const double rate = value < target ? 22.0 : 7.0;
    // The factor stays below 1, so a step never overshoots: over 0.1 s a rise covers about 89 % of
    // the gap, a fall about 50 %.
    return static_cast<float>(value + (target - value) * (1.0 - std::exp(-rate * dt)));
}

void AudioMeter::tick(const QDateTime& now) {
    const double elapsed = m_lastTick ? m_lastTick->msecsTo(now) / 1000.0 : 0.0;
    const double dt = std::isfinite(elapsed) ? std::clamp(elapsed, 0.0, 0.1) : 0.0;
    m_lastTick = now;
    // The first tick and a clock that steps back only record the time.
    if (dt <= 0) return;
    level = approach(level, targetLevel, dt);
    for (std::size_t i = 0; i < bands.size(); ++i)
        bands[i] = approach(bands[i], targetBands[i], dt);
}

void AudioMeter::reset() {
    level = 0;
    targetLevel = 0;
    bands = {};
    targetBands = {};
    m_lastTick.reset();
}

} // namespace talvoren
