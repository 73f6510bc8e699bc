#pragma once

#include "meetings/Meeting.h"

#include <QChar>
#include <QList>

namespace talvoren::testing {

struct SearchText {
    const char* title;
    const char* notes;
    const char* transcript;
};

// Texts whose words meet a search text in every way: inside a word, at its ends, across
// separators and fields, and through folding that changes a text's length.
inline QList<SearchText> foldingTexts() {
    return {
        {"Pricing", "", ""},
        {"Roadmap", "We discussed ÜBER-fast builds and PRICING", "[00:01] You: pricing again"},
        {"Straße", "ΣΑΣ notes", ""},
        {"Hiring", "nothing", "[00:02] Speaker 2: Nandini's loop 😀 ok"},
        {"İstanbul offsite", "", "we talked about the résumé"},
        {"Title end", "notes start", "transcript"},
        {"Lab", "Cooled to 4 \u212A, Ⱥ stays", ""}, // folding shortens and lengthens these
    };
}

// A lone surrogate, which UTF-8 cannot carry, in notes and in a title.
inline void withSurrogate(Meeting& odd) {
    odd.id = QStringLiteral("odd");
    odd.title = QString(QChar(0xD800)) + QStringLiteral("Odd title");
    odd.notes = QString(QChar(0xDC00)) + QStringLiteral("Pricing plan");
    odd.transcript = QString();
}

} // namespace talvoren::testing
