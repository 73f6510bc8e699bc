#pragma once

#include "meetings/MeetingSettings.h"
#include "meetings/MeetingTemplate.h"

#include <QString>

#include <optional>

namespace talvoren {

class OnDeviceLanguageModel;

// Notes of a meeting, written by a language model in the shape of its template.
namespace MeetingNotes {

struct Written {
    QString notes;                // Markdown without the title line
    std::optional<QString> title; // the "# " first line, when there was one
    QString writtenBy;            // credit of the model that wrote them
};

QString instructions(const MeetingSettings& settings, MeetingTemplate kind);
// Blocking; run off the main thread. Throws the model call's error.
Written write(const QString& transcript, const MeetingSettings& settings, MeetingTemplate kind);
// The notes without "## " sections whose every line only says nothing was said.
QString dropEmptySections(const QString& notes);

} // namespace MeetingNotes

} // namespace talvoren
