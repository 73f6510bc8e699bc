#pragma once

#include "cleanup/CleanupInput.h"
#include "cleanup/TextPolish.h"
#include "platform/Cancellation.h"
#include "platform/OnDeviceLanguageModel.h"
#include "settings/ProviderEndpoint.h"
#include "settings/SharedTypes.h"

#include <QString>

#include <functional>
#include <optional>

namespace talvoren::Cleanup {

// Runs an on-device answer under a time limit of so many seconds: its result, or none on time-out.
using TimeLimit = std::function<std::optional<QString>(
    double seconds, std::function<std::optional<QString>(const CancellationToken&)> operation)>;

// What a clean-up reaches beyond the network: the on-device model and the limit its answer runs
// under. The defaults are the system's; tests bring a model that answers and a limit without a clock.
struct EngineSeams {
    OnDeviceLanguageModel* onDevice = nullptr; // none: the system's model
    TimeLimit timeLimit;                       // none: the real clock
};

// The options of the finishing chain for a take; the same for every route.
TextPolish::Options finishingOptions(const CleanupInput& input);

// The typed text of one take and the label of the route that made it: "off" (the raw text as it
// came), "fast", "api", "apple" or "rules". Never fails: a model that errs, times out or gives an
// unusable answer hands over to the next one of the mode's order and in the end to the local
// rules. `canUseAPI` false skips the cloud model wherever it stands. Blocks on model calls, one
// after another; run it off the main thread.
CleanupResult run(const CleanupInput& input, CleanupMode mode, const ProviderEndpoint& endpoint,
                  bool canUseAPI, const EngineSeams& seams = {});

} // namespace talvoren::Cleanup
