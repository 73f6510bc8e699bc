#pragma once

#include <QString>

#include <optional>

namespace talvoren {

// Spoken enumerations ('first ..., second ..., finally ...', 'three things: a, b and c',
// 'bullet point ...') and lists already typed line by line, written as numbered or bulleted lists.
// Pure; the tables and patterns are built once on first use, so any thread may call in.
namespace ListFormat {

enum class Kind { numbered, bulleted };

struct Detection {
    std::optional<Kind> kind; // none when the text holds no list
    int count = 0;
    friend bool operator==(const Detection&, const Detection&) = default;
};

// Whether a text holds a list, without any of the conditions apply() sets for writing one:
// a single spoken bullet counts as a bulleted list of one item.
Detection detect(const QString& text);

// The text written as a list: an introduction line, one line per item ("1. item" or `bullet`
// followed by the item) and any closing text after a blank line. Unchanged when it holds no list
// that may be written. `capitalize` false keeps the first letters as spoken.
QString apply(const QString& text, const QString& bullet, bool capitalize);

// "- " where lists are read as Markdown (AI chats, terminals, Markdown editors), "• " elsewhere.
QString bullet(const QString& bundleID, const QString& windowTitle);

} // namespace ListFormat

} // namespace talvoren
