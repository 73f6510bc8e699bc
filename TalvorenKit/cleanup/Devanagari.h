#pragma once

#include "platform/Cancellation.h"
#include "settings/ProviderEndpoint.h"

#include <QString>

#include <optional>

namespace talvoren::Cleanup {

// Rewrites spoken Hindi that a recogniser wrote in Urdu letters in Devanagari, word for word,
// with the smart cloud model; none when no cloud model may be used or the answer fails its
// checks (wrong script again, words dropped). Never throws. Blocks.
std::optional<QString> toDevanagari(const QString& text, bool canUseCloud, const ProviderEndpoint& endpoint,
                                    const CancellationToken& cancel = {});

} // namespace talvoren::Cleanup
