/*
 * Computes visibility on demand from the time of the last change, so no timer or per-frame state
 * is kept here. update() records a change; phase() and moving() read the resulting visibility().
 */
#include "indicator/SubviewTransition.h"

#include <algorithm>
#include <cmath>

namespace talvoren {

namespace {
// Within this of its end the spring counts as settled.
constexpr double settled = 0.001;
} // namespace

double SubviewTransition::spring(double elapsed) {
    // Also catches NaN, which a plain `elapsed <= 0` would let through.
    if (!(elapsed > 0)) return 0;
    const double omega = 2 * M_PI / response;
    return std::clamp(1 - (1 + omega * elapsed) * std::exp(-omega * elapsed), 0.0, 1.0);
}

void SubviewTransition::update(bool present, bool animated, double now) {
    if (present == m_present) return;
    // Must come before the fields below change: visibility() reads them, so a reversal at 0.6
    // starts from 0.6 without a jump.
    m_from = visibility(now);
    m_present = present;
    m_animated = animated;
    m_since = now;
}

double SubviewTransition::visibility(double now) const {
    const double target = m_present ? 1 : 0;
    if (!m_animated) return target;
    const double p = spring(now - m_since);
    return m_from + (target - m_from) * p;
}

SubviewTransition::Phase SubviewTransition::phase(double now) const {
    const double v = visibility(now);
    if (m_present) return 1 - v <= settled ? Phase::shown : Phase::entering;
    return v <= settled ? Phase::gone : Phase::leaving;
}

bool SubviewTransition::moving(double now) const {
    const Phase p = phase(now);
    return p == Phase::entering || p == Phase::leaving;
}

} // namespace talvoren
