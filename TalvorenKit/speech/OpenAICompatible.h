#pragma once

#include "platform/HttpClient.h"
#include "settings/APIError.h"
#include "settings/ProviderEndpoint.h"

#include <QJsonObject>
#include <QStringList>

#include <chrono>

namespace talvoren {

// Every request to a speech-to-text or language-model provider: built from the endpoint, sent on
// the one shared client, answered with the reply's JSON object or an `APIError`.
// All calls but request() and prewarm() block; run them off the main thread.
namespace OpenAICompatible {

inline constexpr std::chrono::milliseconds requestTimeout{60000};
inline constexpr std::chrono::milliseconds prewarmTimeout{5000};

// The process's one HTTP client: 30 s idle and 90 s per transfer by default, at most four
// connections per host, connections kept open between calls. Created on first use, never
// replaced; callers that stream (server-sent events) use it directly.
HttpClient& session();

// A POST to the base URL followed by `path` (as plain text: no slash added or removed), with a
// 60 s time-out and "Authorization: Bearer <key>" when the endpoint has a key. Callers change
// the method and add their own type and body. Throws APIError::badURL when the text is no URL
// or has no scheme.
HttpRequest request(const ProviderEndpoint& endpoint, const QString& path);

// Sends the request and returns the top-level JSON object of a 2xx reply. Throws HttpError and
// Cancelled as the client does, APIError::http for any other status and APIError::badResponse
// for a 2xx reply that is no JSON object.
QJsonObject send(const HttpRequest& request);

// The ids of the provider's models, in its order.
QStringList models(const ProviderEndpoint& endpoint, const CancellationToken& cancel = {});

// Opens the connection to the provider ahead of the first real call (a short GET of the model
// list in the background). Returns at once, reports nothing; safe on the main thread.
void prewarm(const ProviderEndpoint& endpoint);

} // namespace OpenAICompatible

} // namespace talvoren
