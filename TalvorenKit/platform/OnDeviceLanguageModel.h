#pragma once

#include "platform/Cancellation.h"

#include <QString>

#include <memory>

namespace talvoren {

// The system's on-device language model, where the platform has one.
//
// Contract: respond() blocks and must not run on the main thread; it throws the model's own
// error, or `Cancelled` when the token is cancelled. Linux has no such model: availability()
// reports `unsupportedSystem`, exactly as an older Mac without it.
class OnDeviceLanguageModel {
public:
    enum class Availability {
        available,
        unsupportedSystem,
        deviceNotEligible,
        notEnabled,
        modelNotReady,
        unavailable,
    };

    virtual ~OnDeviceLanguageModel() = default;

    virtual Availability availability() const = 0;
    virtual QString respond(const QString& instructions, const QString& prompt, const CancellationToken& cancel) = 0;
    virtual void prewarm() = 0;
};

namespace OnDeviceLanguageModels {
// The process-wide model; on Linux one that is never available.
OnDeviceLanguageModel& system();
} // namespace OnDeviceLanguageModels

} // namespace talvoren
