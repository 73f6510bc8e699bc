#pragma once

#include "cleanup/CleanupInput.h"

#include <QString>

namespace talvoren::Cleanup {

// What a language model is sent to clean up one take: the system instructions and the user
// message that carries the transcript. The same pair goes to every model of the take.
struct Prompt {
    QString instructions;
    QString message;

    friend bool operator==(const Prompt&, const Prompt&) = default;
};

// Pure; any thread. Text from outside the user's own words (the target app's name and window
// title, the text before the caret) can never open or close the transcript tags.
Prompt buildPrompt(const CleanupInput& input);

// " Write in <script>, never in Roman or Latin letters." for an output language (by its English
// name, exactly as listed) written in an Indian or Perso-Arabic script; empty for every other.
QString scriptRule(const QString& language);

// The text with every transcript tag removed, however it is cased or spaced.
QString withoutTranscriptTags(const QString& text);

} // namespace talvoren::Cleanup
