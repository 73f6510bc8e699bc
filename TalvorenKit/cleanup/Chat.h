#pragma once

#include "settings/ProviderEndpoint.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace talvoren::Cleanup {

// True exactly when TALVOREN_DEBUG is "1"; read once.
bool debug();

// Removes every complete "<think>…</think>" block and trims; an unclosed block stays.
QString stripThinking(const QString& text);

// Seconds to wait, read from a provider's "try again in …" rate-limit message; capped at two hours.
std::optional<double> retryAfter(const QString& message);

// Whether the endpoint is Groq's: its base URL names Groq's host.
bool isGroq(const ProviderEndpoint& endpoint);

// The chat-completions request body, with Groq's reasoning switches for its model families.
QJsonObject payload(const QString& instructions, const QString& prompt, const ProviderEndpoint& endpoint,
                    double temperature);

// The text piece one server-sent-events line carries; none for anything else.
std::optional<QString> sseDelta(const QString& line);

} // namespace talvoren::Cleanup
