/*
 * Joins a model id and a provider name into the credit text, and takes such text apart again for
 * display. The settings overloads hand over to the endpoint ones. A recorded answer replaces only
 * the model id: the provider half comes from the endpoint passed in at that moment. parts() splits
 * on the same separator, so both directions depend on it.
 */
#include "settings/ModelCredit.h"

#include "settings/AppSettings.h"

#include <QUrl>

#include <mutex>

namespace talvoren::ModelCredit {

namespace {
// A local static is built on first use, so a call made during static initialisation elsewhere
// still finds a working lock.
std::mutex& modelLock() {
    static std::mutex lock;
    return lock;
}
std::optional<QString> g_lastModel;
} // namespace

std::optional<QString> lastModel() {
    const std::lock_guard guard(modelLock());
    return g_lastModel;
}

void setLastModel(const std::optional<QString>& model) {
    const std::lock_guard guard(modelLock());
    g_lastModel = model;
}

QString host(const QString& baseURL) {
    const QString lower = baseURL.toLower();
    // Matched anywhere in the lower-cased text, first hit wins.
    if (lower.contains(QLatin1String("nebius"))) return QStringLiteral("Nebius Token Factory");
    if (lower.contains(QLatin1String("groq.com"))) return QStringLiteral("Groq");
    if (lower.contains(QLatin1String("openai.com"))) return QStringLiteral("OpenAI");
    // Text without a scheme, such as "example/v1", parses as a path with an empty host and is
    // returned as typed.
    const QUrl url(lower);
    if (url.isValid() && !url.host().isEmpty()) return url.host();
    return baseURL;
}

QString current(bool canUseCloud, const ProviderEndpoint& endpoint) {
    if (!canUseCloud) return onDevice;
    const ProviderEndpoint smart = endpoint.smart();
    const QString model = lastModel().value_or(smart.cleanupModel);
    return model + separator + host(smart.baseURL);
}

std::optional<QString> configured(bool canUseCloud, const ProviderEndpoint& endpoint) {
    if (!canUseCloud) return std::nullopt;
    const ProviderEndpoint smart = endpoint.smart();
    return smart.cleanupModel + separator + host(smart.baseURL);
}

QString current(const AppSettings& settings) {
    return current(settings.canUseCloud(), settings.endpoint());
}

std::optional<QString> configured(const AppSettings& settings) {
    return configured(settings.canUseCloud(), settings.endpoint());
}

Parts parts(const QString& credit) {
    if (credit == onDevice || credit == storedOnDevice) return {onDevice, {}, false};
    // Text without the separator comes back as one piece, so at(0) exists even for an empty credit
    // and the provider stays empty.
    const QStringList pieces = credit.split(separator);
    const QString name = pieces.at(0);
    const QString provider = pieces.size() > 1 ? pieces.at(1) : QString();
    const QString lower = name.toLower();
    const bool nvidia =
        lower.contains(QLatin1String("nemotron")) || lower.startsWith(QLatin1String("nvidia/"));

    Parts out;
    out.title = nvidia ? QStringLiteral("NVIDIA Nemotron") : name;
    if (!provider.isEmpty()) out.title += QStringLiteral(" on ") + provider;
    out.modelID = nvidia ? name : QString();
    out.isNvidia = nvidia;
    return out;
}

} // namespace talvoren::ModelCredit
