#pragma once

#include <QString>

#include <optional>

namespace talvoren {

// Spoken corrections of the text typed last: 'change Tuesday to Wednesday', 'make that shorter'.
// Pure; any thread.
namespace VoiceEdit {

struct Replacement {
    QString from; // trimmed of blanks, never empty
    QString to;   // trimmed of blanks, never empty, never equal to `from` ignoring case
    friend bool operator==(const Replacement&, const Replacement&) = default;
};

// Whether the utterance edits `recent` instead of dictating new text.
bool isEdit(const QString& utterance, const QString& recent);

// The literal replacement the utterance asks for, if any.
std::optional<Replacement> replacement(const QString& utterance);

// `text` with the first occurrence of `from` (ignoring case and diacritics) replaced by `to`;
// none when `from` does not occur.
std::optional<QString> apply(const Replacement& replacement, const QString& text);

} // namespace VoiceEdit

} // namespace talvoren
