#pragma once

#include "platform/Cancellation.h"
#include "platform/OnDeviceLanguageModel.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace talvoren {

// The system's on-device language model, for features that may answer without the cloud.
// Linux has none: it reports itself unavailable and every caller takes its cloud or rule path.
namespace AppleModel {

bool isAvailable(OnDeviceLanguageModel& model = OnDeviceLanguageModels::system());

// One answer under the instructions, unchanged (no trimming, reasoning blocks kept). Throws
// APIError::badResponse where the system has no model, else the model's own error. Blocks.
QString respond(const QString& instructions, const QString& prompt, const CancellationToken& cancel = {},
                OnDeviceLanguageModel& model = OnDeviceLanguageModels::system());

// Loads the model ahead of use when it is available; returns at once.
void prewarm(OnDeviceLanguageModel& model = OnDeviceLanguageModels::system());

// One sentence on the model's state, for the settings.
QString status(OnDeviceLanguageModel& model = OnDeviceLanguageModels::system());

// False when the text holds a letter of a script the on-device model is not trusted with.
bool canTranslate(const QString& text);

} // namespace AppleModel

namespace Cleanup {

// Runs `operation` with a time limit: its result, or none when the time runs out first (the
// operation's token is then cancelled) or when it throws. Returns only after the operation has
// ended, so nothing it does outlives the call.
template <typename T>
std::optional<T> withLimit(double seconds, std::function<std::optional<T>(const CancellationToken&)> operation) {
    struct State {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::optional<T> result;
    };
    auto state = std::make_shared<State>();
    CancellationToken token;
    std::thread worker([state, token, op = std::move(operation)] {
        std::optional<T> result;
        try {
            result = op(token);
        } catch (...) {
        }
        std::lock_guard lock(state->mutex);
        state->result = std::move(result);
        state->done = true;
        state->finished.notify_all();
    });
    bool inTime = false;
    {
        std::unique_lock lock(state->mutex);
        const auto limit = std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
        inTime = state->finished.wait_for(lock, limit, [&] { return state->done; });
    }
    if (!inTime) token.cancel();
    worker.join();
    if (!inTime) return std::nullopt;
    return std::move(state->result);
}

} // namespace Cleanup

} // namespace talvoren
