#pragma once

#include <QString>

#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace talvoren {

// The system's built-in classifier of everyday sounds (speech, music, instruments, ...).
//
// Contract: thread-safe; classify() blocks until the whole recording has been analysed and
// touches no shared state. "Unavailable" means the system has no classifier: classify() then
// gives none, as it does when the analysis cannot be set up.
class SoundClassifier {
public:
    // One window's labels with their confidences, 0...1.
    using Labels = std::vector<std::pair<QString, double>>;

    virtual ~SoundClassifier() = default;
    virtual bool isAvailable() const = 0;
    // 16 kHz mono samples, classified in windows of `windowSeconds` overlapping by `overlap`
    // (0.5 = half a window); one entry per window, in order.
    virtual std::optional<std::vector<Labels>> classify(std::span<const float> samples, double windowSeconds,
                                                        double overlap) = 0;
};

namespace SoundClassifiers {
// The classifier of this system.
SoundClassifier& system();
} // namespace SoundClassifiers

} // namespace talvoren
