#pragma once

#include "cleanup/CleanupInput.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Finishing a dictation without a language model: the fast path for short utterances that arrive
// clean, and the fixed rules that are the last resort. Pure; the tables are built once on first
// use and only read afterwards, so any thread may call in.
namespace talvoren::Cleanup {

// The text's words, lower-cased and cut at everything that is not a letter, mark or number:
// "Don't stop!" gives "don", "t", "stop".
QStringList words(const QString& text);

// Word tables the answer guard shares.
const QSet<QString>& fillerWords();
const QSet<QString>& numberWords();
const QSet<QString>& questionStarters();

// The utterance with only its final punctuation set for the tone, fitted to a sentence begun
// before the caret and in regional formats; none when it needs a model (too long, fillers,
// spoken punctuation, corrections, a lower-case start, style rules or an output language).
std::optional<QString> fastPath(const CleanupInput& input);

// Fillers, simple self-corrections and doubled words removed, spoken line breaks written, and the
// capitals and final punctuation set for the tone. `continuing`: the text carries on a sentence
// already begun before the caret, so it keeps its first letter and gets no question mark.
QString rules(const QString& text, Tone tone, bool continuing);

} // namespace talvoren::Cleanup
