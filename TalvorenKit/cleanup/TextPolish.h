#pragma once

#include "cleanup/ProfanityMode.h"
#include "settings/SharedTypes.h"

#include <QString>
#include <QStringList>

namespace talvoren {

// Deterministic passes that finish every cleaned-up dictation. Pure, never fail, keep no state; any thread.
namespace TextPolish {

struct Options {
    ProfanityMode profanity = ProfanityMode::cleanUp;
    QStringList dictionary; // the user's terms that misheard words snap to
    bool grammar = false;
    Tone tone = Tone::casual; // read by the grammar pass and list capitalisation
    bool translating = false; // an output language is set: no snapping, no grammar
    bool lists = false;
    QString bullet = QStringLiteral("• ");
    bool email = false;
};

// The finishing chain: every pass below (and the list, e-mail and script passes) in a fixed order.
QString apply(const QString& text, const Options& options);

// Immediately repeated words and phrases of up to four words, keeping words that are normally doubled.
QString removeRepeats(const QString& text);
QString filterProfanity(const QString& text, ProfanityMode mode);
// Misheard words of four or more Latin letters snapped to the closest dictionary term.
QString snapToDictionary(const QString& text, const QStringList& dictionary);
QString soundex(const QString& word);
int distance(const QString& a, const QString& b);
QString grammarBasics(const QString& text, Tone tone);
// Spacing and punctuation tidy.
QString tidy(const QString& text);

} // namespace TextPolish

} // namespace talvoren
