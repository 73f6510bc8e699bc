/*
 * Turns one snapshot of the app's state into the tray icon's look: a running meeting is answered
 * first and returns early, and otherwise the dictation state, the key monitor and open problems
 * decide between the brand mark and a symbol.
 */
#include "shell/StatusIcon.h"

#include "shell/StatusMenu.h"

namespace talvoren::StatusIcon {

Look look(const Inputs& in) {
    Look l;
    // Dictation outranks the meeting here, so its own symbol shows while the user speaks. The
    // tooltip stays unset.
    if (in.meetingRecording && in.dictation == Dictation::idle) {
        l.symbol = QStringLiteral("record.circle");
        l.description = QStringLiteral("Recording meeting");
        l.title = StatusMenu::elapsed(in.meetingSeconds);
        return l;
    }
    QString symbol = in.dictation == Dictation::recording    ? QStringLiteral("waveform.circle.fill")
                     : in.dictation == Dictation::processing ? QStringLiteral("ellipsis.circle")
                     : in.keyMonitorRunning                  ? QStringLiteral("waveform")
                                                             : QStringLiteral("exclamationmark.triangle");
    // Problems wait until dictation is idle; otherwise they would cover the recording or
    // processing symbol.
    const bool attention = in.dictation == Dictation::idle && in.hasProblems;
    if (attention)
        l.toolTip = QStringLiteral("Talvoren needs attention: click for the fix");
    else if (in.onDevice)
        l.toolTip = QStringLiteral("Talvoren · on this computer");
    else
        l.toolTip = QStringLiteral("Talvoren · ") + in.providerLabel;
    if (attention) {
        l.symbol = QStringLiteral("exclamationmark.triangle");
        l.description = QStringLiteral("Talvoren needs attention");
    } else if (in.dictation == Dictation::idle && in.keyMonitorRunning) {
        // `symbol` stays empty, since the brand mark replaces it.
        l.brand = true;
        l.description = QStringLiteral("Talvoren");
    } else {
        l.symbol = symbol;
        l.description = QStringLiteral("Talvoren");
    }
    return l;
}

} // namespace talvoren::StatusIcon
