#pragma once

#include <QSet>
#include <QString>

namespace talvoren {

// Recognises text headed for an AI assistant: a desktop AI app, a browser showing an AI chat
// site, or a terminal running an AI coding agent. Applications are named by bundle identifier.
// Immutable tables; any thread.
namespace PromptMode {

const QSet<QString>& aiApps();
const QSet<QString>& browsers();
const QSet<QString>& terminals();

// Bundle identifiers compare exactly; titles match case-insensitively, whole words only.
bool isPromptTarget(const QString& bundleID, const QString& windowTitle);

} // namespace PromptMode

} // namespace talvoren
