#pragma once

#include "shell/ShellCommands.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

// The conditions that block dictation, each with its one-step fix. Nothing is kept: the list is
// computed from the live conditions every time it is needed.
namespace Problems {

struct Conditions {
    bool keyMonitorRunning = false;
    bool accessibilityTrusted = false;
    bool microphoneAuthorized = false;
    // Not asked yet; otherwise an unusable microphone is a missing one (the desktop grants every
    // program the microphones it has).
    bool microphoneUndetermined = false;
    bool settingsReady = false;
    bool whisperDownloaded = false;
    bool micWasSilent = false;
    // The built-in microphone (uid, name) when the computer has one, and the input in use now.
    std::optional<std::pair<QString, QString>> builtInMic;
    QString inputInUse;
    bool hasFailedTake = false;
};

struct Fixes {
    std::function<void()> grantAccessibility;
    std::function<void()> grantMicrophone;
    std::function<void()> useOnDeviceWhisper;
    std::function<void()> finishSetup;
    std::function<void(const QString& uid)> useMicrophone;
    std::function<void()> openSoundSettings;
    std::function<void()> retryLast;
};

// "ax", "mic", "engine", "silent", "failed", in that order, for each condition that holds.
QList<Problem> list(const Conditions& conditions, const Fixes& fixes);

} // namespace Problems
} // namespace talvoren
