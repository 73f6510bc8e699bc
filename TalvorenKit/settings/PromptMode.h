#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>

namespace talvoren {

// Recognises text that goes to an AI assistant: a desktop AI app, a browser showing an AI chat
// site, or a terminal running an AI coding agent. Tables are built once and only read afterwards,
// so every function may run on any thread.
namespace PromptMode {

// Bundle identifiers, compared exactly.
const QSet<QString>& aiApps();
const QSet<QString>& browsers();
const QSet<QString>& terminals();

// Case-insensitive whole-word patterns, searched anywhere in a window title.
const QRegularExpression& aiSites();
const QRegularExpression& aiAgents();

bool isPromptTarget(const QString& bundleID, const QString& windowTitle);

} // namespace PromptMode

} // namespace talvoren
