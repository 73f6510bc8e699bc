#pragma once

#include <QDateTime>

#include <array>
#include <optional>

namespace talvoren {

// Smooths the recorder's level and band values for display: fast rise, slow fall. One per
// indicator model, ticked by the views' frame clock before they draw. Main thread.
class AudioMeter {
public:
    using Bands = std::array<float, 3>; // low, middle, high

    float level = 0;
    Bands bands{};
    // Latest values from the audio capture; the display eases towards them.
    float targetLevel = 0;
    Bands targetBands{};

    // Advances the display values for the time since the previous tick (at most 0.1 s).
    void tick(const QDateTime& now);
    void reset();

    const std::optional<QDateTime>& lastTick() const { return m_lastTick; }

    // One smoothing step of `value` towards `target` over `dt` seconds.
    static float approach(float value, float target, double dt);

private:
    std::optional<QDateTime> m_lastTick;
};

} // namespace talvoren
