#pragma once

#include "platform/SoundClassifier.h"

namespace talvoren::testing {

// A sound classifier that answers what the test scripted and remembers how it was asked.
class FakeSoundClassifier final : public SoundClassifier {
public:
    std::optional<std::vector<Labels>> answer;
    int calls = 0;
    double windowSeconds = 0;
    double overlap = 0;

    bool isAvailable() const override { return answer.has_value(); }
    std::optional<std::vector<Labels>> classify(std::span<const float>, double window, double overlapFactor) override {
        ++calls;
        windowSeconds = window;
        overlap = overlapFactor;
        return answer;
    }
};

} // namespace talvoren::testing
