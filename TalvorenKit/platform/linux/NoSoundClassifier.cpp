#include "platform/SoundClassifier.h"

namespace talvoren {

namespace {

// Linux desktops ship no built-in sound classifier; the speech verdict then rests on the voice
// tracker alone.
class NoSoundClassifier final : public SoundClassifier {
public:
    bool isAvailable() const override { return false; }
    std::optional<std::vector<Labels>> classify(std::span<const float>, double, double) override {
        return std::nullopt;
    }
};

} // namespace

SoundClassifier& SoundClassifiers::system() {
    static NoSoundClassifier classifier;
    return classifier;
}

} // namespace talvoren
