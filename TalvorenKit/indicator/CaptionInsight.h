#pragma once

#include "platform/LanguageRecognizer.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

// What the live caption looks like so far: list or sentence shape, self-corrections, filler
// sounds and the language being spoken. Local and deterministic; main thread.
struct CaptionInsight {
    QString structure;
    bool isList = false;
    bool correction = false;
    int fillers = 0;
    std::optional<QString> language;

    // The user's languages the analysis compares against.
    struct Languages {
        QStringList spoken;                             // spoken-language codes, the user's order
        QString output;                                 // output-language name; empty writes as spoken
        const LanguageRecognizer* recognizer = nullptr; // none: the system's
    };

    // Reads the shared settings for the languages, only when the caption is long enough to need them.
    static CaptionInsight of(const QString& text);
    static CaptionInsight of(const QString& text, const Languages& languages);

    // Lower-case filler sounds; the caption text strikes the same words.
    static const QSet<QString>& fillerWords();
    // The self-correction phrases, lower case, in the order they are tried.
    static const QStringList& correctionPhrases();

    friend bool operator==(const CaptionInsight&, const CaptionInsight&) = default;
};

} // namespace talvoren
