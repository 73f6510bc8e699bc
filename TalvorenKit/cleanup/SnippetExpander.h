#pragma once

#include "settings/SharedTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace talvoren {

// The user's text expansions: spoken trigger phrases replaced by their expansion, with the placeholders
// "{date}", "{time}", "{day}", "{tomorrow}" and "{clipboard}" filled in.
namespace SnippetExpander {

// Gives the clipboard's text, or no value when it holds none.
using ClipboardSupplier = std::function<std::optional<QString>()>;
// The system clipboard (GUI thread only; elsewhere it holds no text).
std::optional<QString> systemClipboardText();

// The shared word normaliser: lower-cased, cut at everything that is not a letter, mark or number,
// pieces joined with single spaces. "Sign-off, please!" gives "sign off please".
QString normalize(const QString& text);

// The placeholders of an expansion filled for the given moment, in the user's locale and time zone.
// The clipboard is asked at most once, and only when the text holds "{clipboard}".
QString fill(const QString& expansion, const QDateTime& now,
             const ClipboardSupplier& clipboard = systemClipboardText);

// The filled expansion of the first snippet whose trigger is the whole utterance.
std::optional<QString> wholeMatch(const QString& utterance, const QList<Snippet>& snippets,
                                  const ClipboardSupplier& clipboard = systemClipboardText);

// Every trigger spoken inside the text replaced by its filled expansion, longer triggers first.
QString applyInline(const QString& text, const QList<Snippet>& snippets,
                    const ClipboardSupplier& clipboard = systemClipboardText);

} // namespace SnippetExpander

} // namespace talvoren
