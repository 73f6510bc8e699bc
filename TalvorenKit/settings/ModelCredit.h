#pragma once

#include "settings/ProviderEndpoint.h"

#include <QString>

#include <optional>

namespace talvoren {

class AppSettings;

// The one-line credit under notes and answers: model id, " · ", provider name; or
// "On-device model" when no cloud model may answer.
namespace ModelCredit {

inline const QString separator = QStringLiteral(" · ");
inline const QString onDevice = QStringLiteral("On-device model");
// What notes saved by earlier versions say for the same.
inline const QString storedOnDevice = QStringLiteral("Apple on-device model");

// The display split of a credit.
struct Parts {
    QString title;   // "NVIDIA Nemotron" for that family, else the model id; then " on " + provider
    QString modelID; // the model id when the family name replaced it in `title`
    bool isNvidia = false;

    friend bool operator==(const Parts&, const Parts&) = default;
};

// The model id of the last successful cloud chat answer of this process; none until one has
// succeeded. Safe from any thread: chat calls finish on worker threads, credits are read on
// the main thread. The clean-up engine records it; the credit reads it.
std::optional<QString> lastModel();
// No value forgets it again (a fresh process, in tests).
void setLastModel(const std::optional<QString>& model);

// The provider name behind a base URL: the known providers by name, else the URL's host, else
// the text as given.
QString host(const QString& baseURL);

// The credit for the model that answered last in this process, else for the one that would
// answer now. `endpoint` is the active one; its smart model is used when set.
QString current(bool canUseCloud, const ProviderEndpoint& endpoint);
QString current(const AppSettings& settings);

// The credit for the configured model, or none when no model can answer (there is no
// on-device language model on this system).
std::optional<QString> configured(bool canUseCloud, const ProviderEndpoint& endpoint);
std::optional<QString> configured(const AppSettings& settings);

Parts parts(const QString& credit);

} // namespace ModelCredit

} // namespace talvoren
