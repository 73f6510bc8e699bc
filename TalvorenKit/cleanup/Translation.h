#pragma once

#include "platform/Cancellation.h"
#include "platform/OnDeviceLanguageModel.h"
#include "settings/ProviderEndpoint.h"

#include <QString>

#include <optional>

namespace talvoren::Cleanup {

// Translates cleaned text into the output language the user chose (named as the user names it),
// and gives it back only when it is not empty and really is in that language. With cloud use the
// smart cloud model answers (no fallback to the device); otherwise the on-device model, when there
// is one and the text suits it. Never throws; blocks.
std::optional<QString> translateStrict(const QString& text, const QString& original, const QString& language,
                                       bool canUseCloud, const ProviderEndpoint& endpoint,
                                       const CancellationToken& cancel = {},
                                       OnDeviceLanguageModel& onDevice = OnDeviceLanguageModels::system());

// The system instructions of that request.
QString translationInstructions(const QString& language);

} // namespace talvoren::Cleanup
