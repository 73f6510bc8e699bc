#pragma once

#include "platform/Cancellation.h"
#include "settings/ProviderEndpoint.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace talvoren {

// Finds a replacement when a provider no longer serves the configured model. It only classifies
// errors, lists models and chooses; it never retries a request and never writes settings. A
// caller whose request failed with a missing model asks best() for a replacement, reports a
// different id through onResolved() and repeats its request once with it.
namespace ModelResolver {

enum class Kind { chat, transcription };

// Whether a failed request's error says the model does not exist: an APIError::http with 404,
// or with 400 or 403 whose message names the model and says "not" or "decommission".
bool isModelMissing(const std::exception& error);

// The replacement for `old` among `ids`, or none. Pure.
std::optional<QString> pick(Kind kind, const QString& old, const QStringList& ids);

// The provider's model ids; throws when they cannot be listed. Blocks. The callers pass the
// speech layer's listing, so this layer never reaches for the network itself.
using ModelList =
    std::function<QStringList(const ProviderEndpoint& endpoint, const CancellationToken& cancel)>;

// Lists the provider's models through `list` and picks a replacement for the endpoint's model of
// that role (its transcription model, or its clean-up model for chat). Blocks; never throws: a
// failed listing gives none.
std::optional<QString> best(Kind kind, const ProviderEndpoint& endpoint, const ModelList& list,
                            const CancellationToken& cancel = {});

// Receives a replacement that a caller switched to: the role, the old id, the new id, and the
// raw value of the provider whose endpoint found it (ProviderEndpoint::provider). The receiver
// stores the new id under that provider, which need not be the active one by the time the
// answer arrives. Called on the caller's worker thread: the receiver moves to the main thread
// itself.
using Resolved =
    std::function<void(Kind kind, const QString& oldId, const QString& newId, const QString& provider)>;

// Installed once by the settings object as it finishes loading; none until then.
void setOnResolved(Resolved receiver);
Resolved onResolved();

} // namespace ModelResolver

} // namespace talvoren
