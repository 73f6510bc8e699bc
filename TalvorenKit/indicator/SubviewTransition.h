#pragma once

namespace talvoren {

// The coming and going of one part of the indicator (the captions card, the write-in chip, the
// recording drawing). A change that arrives with a change of the captions switch is animated
// with a critically damped spring (response 0.3 s, no overshoot): the part stays while it
// leaves and goes once the spring has settled. Any other change, or any change while the user
// asks for reduced motion, happens at once. Pure; times in seconds.
class SubviewTransition {
public:
    enum class Phase { gone, entering, shown, leaving };

    static constexpr double response = 0.3;

    // The spring's progress from 0 to 1 after `elapsed` seconds.
    static double spring(double elapsed);

    // The part should now be present or not; `animated` when the change comes with the captions
    // switch and motion is not reduced.
    void update(bool present, bool animated, double now);
    // Where the part is at `now`: entering and leaving end once the spring settles.
    Phase phase(double now) const;
    // How far the part is in: 1 fully shown, 0 gone (drives its opacity and its slide).
    double visibility(double now) const;
    // Whether the part's widget must exist at `now`.
    bool exists(double now) const { return phase(now) != Phase::gone; }
    // Whether frames are still needed for the transition.
    bool moving(double now) const;
    // The state the part is in or heading for.
    bool present() const { return m_present; }

private:
    bool m_present = false;
    bool m_animated = false;
    double m_since = 0;
    // Visibility when the current change began, so a reversal mid-way starts from there.
    double m_from = 0;
};

} // namespace talvoren
