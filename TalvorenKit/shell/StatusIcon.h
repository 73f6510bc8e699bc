#pragma once

#include <QString>

#include <optional>

namespace talvoren {

// What the tray icon shows for the app's state at one moment.
namespace StatusIcon {

enum class Dictation { idle, recording, processing };

struct Look {
    bool brand = false; // the app's own mark; else `symbol`
    QString symbol;
    QString description;
    // Trays have no title beside the icon: a meeting's elapsed time goes into the tooltip.
    QString title;
    std::optional<QString> toolTip; // none: leave it as it was
};

struct Inputs {
    bool meetingRecording = false;
    qint64 meetingSeconds = 0;
    Dictation dictation = Dictation::idle;
    bool keyMonitorRunning = false;
    bool hasProblems = false;
    bool onDevice = false;
    QString providerLabel;
};

Look look(const Inputs& in);

} // namespace StatusIcon
} // namespace talvoren
