#pragma once

#include "cleanup/ProfanityMode.h"
#include "cleanup/TextHelpers.h"
#include "settings/FocusContext.h"
#include "settings/SharedTypes.h"

#include <QString>
#include <QStringList>

namespace talvoren {

// Everything one clean-up of a take needs. A plain value; the engine works on its own copy.
struct CleanupInput {
    QString raw; // the transcript as recognised
    Tone tone = Tone::casual;
    FocusContext context;
    QStringList vocabulary;  // names and terms to spell exactly
    QStringList keepPhrases; // phrases the model must keep word for word
    QString customInstructions;
    QString outputLanguage; // empty: write in the language spoken
    RegionalFormat regional = RegionalFormat::none;
    bool longForm = false;
    ProfanityMode profanity = ProfanityMode::cleanUp;
    bool fixGrammar = false;
    bool smartLists = false;
    bool emailMode = false;

    // An output language is set: spaces and tabs alone do not count.
    bool translating() const { return !TextHelpers::trimBlanks(outputLanguage).isEmpty(); }
};

// The finished text of a take and the label of the route that produced it: "off", "fast", "api",
// "apple" or "rules".
struct CleanupResult {
    QString text;
    QString engine;

    friend bool operator==(const CleanupResult&, const CleanupResult&) = default;
};

} // namespace talvoren
