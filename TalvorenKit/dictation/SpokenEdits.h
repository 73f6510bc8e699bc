#pragma once

#include "settings/FocusContext.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

// The last text the dictation typed into an application, kept in memory so that it can be
// taken back ("scratch that") or edited by voice.
struct Insertion {
    QString text; // exactly as it was handed to the insertion, spaces included
    QString bundleID;
    QDateTime date;
    friend bool operator==(const Insertion&, const Insertion&) = default;
};

// "Scratch that" and spoken edits of the last insertion. Main thread.
namespace SpokenEdits {

inline constexpr qint64 recencySeconds = 600;
inline constexpr qsizetype typingLimit = 400;

const QSet<QString>& scratchPhrases();
// Whether the utterance, ignoring capitals and punctuation, is one of the scratch phrases.
bool isScratch(const QString& transcript);

// `last` while it may still be edited in the field of `context`: same application, less than
// 600 s old, and the text before the caret (as captured for this take) still ends with it.
std::optional<Insertion> recent(const std::optional<Insertion>& last, const FocusContext& context,
                                const QDateTime& now);

// Whether a dictation is a spoken edit of `last` rather than new text.
bool isEdit(const QString& transcript, const std::optional<Insertion>& last, const FocusContext& context,
            const QDateTime& now);

// A message for the recording indicator.
struct Notice {
    QString text;
    bool isError = false;
    double seconds = 0;
    friend bool operator==(const Notice&, const Notice&) = default;
};

// Presses Backspace the given number of times; false when no key could be sent.
using DeleteKeys = std::function<bool(qsizetype count)>;

// Deletes the recent insertion from the field of `context` and says how it went; `last` is
// cleared only when the deletes were sent. The field is read again just before deleting: when
// the text before the caret no longer ends with the insertion, nothing is deleted.
Notice scratch(std::optional<Insertion>& last, const FocusContext& context, const QDateTime& now,
               const DeleteKeys& deleteKeys);

// For a command with nothing selected: selects the recent insertion just before the caret and
// gives its text trimmed, or none when it is not recent or the field would not select it.
std::optional<QString> selectRecent(const std::optional<Insertion>& last, const FocusContext& context,
                                    const QDateTime& now);

// `output` with the leading and trailing space `remembered` had around it.
QString respaced(const QString& output, const QString& remembered);

} // namespace SpokenEdits

} // namespace talvoren
