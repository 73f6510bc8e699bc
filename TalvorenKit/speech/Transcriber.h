#pragma once

#include <QString>

#include <optional>

namespace talvoren {

// The cloud speech-to-text engine and the timed records every engine shares.
namespace Transcriber {

// A timed piece of transcript; times in seconds from the start of the audio.
struct Segment {
    double start = 0;
    QString text;
    std::optional<double> end;

    bool operator==(const Segment&) const = default;
};

// The text without the stock phrases speech models invent (subtitle credits, video outros),
// trimmed of white space and line breaks.
QString stripHallucinations(const QString& text);

} // namespace Transcriber

} // namespace talvoren
