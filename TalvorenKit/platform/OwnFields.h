#pragma once

#include <QString>

#include <optional>

class QPlainTextEdit;

namespace talvoren {

// The boxes of our own windows that are made to be dictated into (the practice boxes, "Try it",
// Scratchpad's editor). Our accessibility bridge answers on the main thread, which a take's reads
// would be blocking, so these are read from Qt instead; every other place in our windows has no
// field for a take.
namespace OwnFields {

struct Box {
    QString textBeforeCaret; // before the selection's start, at most the limit asked for
    QString selectedText;
};

void markDictationBox(QPlainTextEdit* box);

// The marked, editable box that has the keyboard focus in our active window; none otherwise, and
// none off the main thread.
std::optional<Box> focusedDictationBox(qsizetype limit);

} // namespace OwnFields

} // namespace talvoren
