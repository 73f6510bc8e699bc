/*
 * Stands in where no language model exists: availability() reports unsupportedSystem, respond()
 * throws a logic_error if called regardless, and system() hands out one static instance, built on
 * first use and shared by its callers.
 */
#include "platform/OnDeviceLanguageModel.h"

#include <stdexcept>

namespace talvoren {

namespace {
class NoOnDeviceLanguageModel final : public OnDeviceLanguageModel {
public:
    Availability availability() const override { return Availability::unsupportedSystem; }
    QString respond(const QString&, const QString&, const CancellationToken&) override {
        throw std::logic_error("no on-device language model on this system");
    }
    void prewarm() override {}
};
} // namespace

namespace OnDeviceLanguageModels {
OnDeviceLanguageModel& system() {
    static NoOnDeviceLanguageModel model;
    return model;
}
} // namespace OnDeviceLanguageModels

} // namespace talvoren
