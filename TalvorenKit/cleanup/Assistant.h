#pragma once

#include "platform/Cancellation.h"
#include "platform/OnDeviceLanguageModel.h"
#include "settings/ProviderEndpoint.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace talvoren {

class AppSettings;

// No language model may or can answer.
class CommandError : public std::exception {
public:
    enum class Kind { noModel };
    static CommandError noModel() { return CommandError(); }
    Kind kind() const { return Kind::noModel; }
    QString message() const {
        return QStringLiteral("Command mode needs a cloud API key or an on-device language model");
    }
    const char* what() const noexcept override {
        return "Command mode needs a cloud API key or an on-device language model";
    }
};

// One question to whichever language model may answer: the cloud smart model when cloud use is
// allowed, else the on-device model when there is one, else CommandError::noModel.
namespace Assistant {

// What the settings allow at one moment; read on the main thread.
struct Choice {
    bool canUseCloud = false;
    ProviderEndpoint endpoint;

    static Choice from(const AppSettings& settings);
};
// Reads the choice from the app's settings, on the main thread; each call reads it anew.
using Chooser = std::function<Choice()>;
Chooser sharedSettings();
// The same for `settings`, which must outlive the chooser.
Chooser reading(const AppSettings& settings);

// Blocking; run off the main thread. Errors of the chosen model reach the caller unchanged:
// there is no fallback from one model to the other.
QString complete(const QString& instructions, const QString& prompt, double temperature,
                 const Chooser& choose = sharedSettings(), const CancellationToken& cancel = {},
                 OnDeviceLanguageModel& onDevice = OnDeviceLanguageModels::system());

// For texts longer than one request takes: each piece is condensed with `chunkInstructions`,
// then the final answer is written from the condensed pieces. Never a partial result.
QString completeLong(const QString& instructions, const QString& text, const QString& chunkInstructions,
                     const Chooser& choose = sharedSettings(), const CancellationToken& cancel = {},
                     OnDeviceLanguageModel& onDevice = OnDeviceLanguageModels::system());

// Splits at line ends into pieces of about `size` characters; a line is never cut.
QStringList chunks(const QString& text, qsizetype size);

// The first JSON object in a reply: from its first "{" to its last "}".
std::optional<QJsonObject> jsonObject(const QString& reply);

} // namespace Assistant

} // namespace talvoren
