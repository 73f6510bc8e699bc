/*
 * Checks a snapshot of conditions one after another and adds a row for each one that blocks
 * dictation, giving it an id, a message, a button label and the callback that button runs. The
 * callbacks come from the caller and are only stored here, not run. The order of the checks is the
 * order of the rows, and when nothing is wrong the list is empty.
 */
#include "shell/Problems.h"

namespace talvoren::Problems {

QList<Problem> list(const Conditions& c, const Fixes& f) {
    QList<Problem> problems;
    if (!c.keyMonitorRunning || !c.accessibilityTrusted)
        problems << Problem{QStringLiteral("ax"), QStringLiteral("Talvoren can't see your talk key"),
                            QStringLiteral("Allow Accessibility…"), f.grantAccessibility};
    // Both microphone rows share the id "mic", so the two cases exclude each other: permission
    // still to be asked for comes first, otherwise sound settings are offered.
    if (!c.microphoneAuthorized && c.microphoneUndetermined)
        problems << Problem{QStringLiteral("mic"), QStringLiteral("No microphone access"),
                            QStringLiteral("Allow Microphone…"), f.grantMicrophone};
    else if (!c.microphoneAuthorized)
        problems << Problem{QStringLiteral("mic"), QStringLiteral("No microphone found"),
                            QStringLiteral("Open Sound Settings…"), f.openSoundSettings};
    if (!c.settingsReady) {
        if (c.whisperDownloaded)
            problems << Problem{QStringLiteral("engine"), QStringLiteral("No speech engine set up"),
                                QStringLiteral("Use On-Device Whisper"), f.useOnDeviceWhisper};
        else
            problems << Problem{QStringLiteral("engine"), QStringLiteral("No speech engine set up"),
                                QStringLiteral("Finish Setup…"), f.finishSetup};
    }
    if (c.micWasSilent) {
        // Switching helps only if the built-in microphone isn't the input already: with built-in
        // "a" and input "b" the row offers "a", with input "a" it opens sound settings.
        if (c.builtInMic && c.builtInMic->first != c.inputInUse) {
            const QString uid = c.builtInMic->first;
            // Copied with the uid, because the button may be pressed after the references `c` and
            // `f` have ended.
            auto use = f.useMicrophone;
            problems << Problem{QStringLiteral("silent"), QStringLiteral("Your mic was silent"),
                                QStringLiteral("Use ") + c.builtInMic->second, [use, uid] {
                                    if (use) use(uid);
                                }};
        } else {
            problems << Problem{QStringLiteral("silent"), QStringLiteral("Your mic was silent"),
                                QStringLiteral("Open Sound Settings…"), f.openSoundSettings};
        }
    }
    if (c.hasFailedTake)
        problems << Problem{QStringLiteral("failed"), QStringLiteral("Your last dictation didn't go through"),
                            QStringLiteral("Retry It"), f.retryLast};
    return problems;
}

} // namespace talvoren::Problems
