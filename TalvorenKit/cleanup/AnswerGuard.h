#pragma once

#include "cleanup/CleanupInput.h"

#include <QSet>
#include <QString>

#include <optional>

// Whether a language model's clean-up of a dictation may be used: models sometimes answer the
// dictation, summarise it, add a greeting, a list or a placeholder, change a number or drop a "not".
// Pure functions of the two texts; any thread.
namespace talvoren::Cleanup {

// The answer, unwrapped from transcript tags and quotes the model added; none when it must not be
// used. `raw` is the transcript the model was given; `allowed` comes from allowedWords().
std::optional<QString> sanitize(const QString& answer, const QString& raw, const QSet<QString>& allowed,
                                bool translating, bool promptStyle);

// Words an answer may use that the transcript does not hold: the vocabulary's and those of the text
// before the caret.
QSet<QString> allowedWords(const CleanupInput& input);

// A list, or a heading over lines, that the speaker did not dictate.
bool inventedStructure(const QString& answer, const QString& raw);
// A closing formula ("Best regards") the speaker did not say.
bool inventedSignOff(const QString& answer, const QString& raw);
// A number, a.m./p.m., an e-mail address, prepone/postpone or a negation that the answer changed.
bool changesFacts(const QString& answer, const QString& raw, bool translating);

} // namespace talvoren::Cleanup
