#pragma once

#include "platform/LanguageRecognizer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace talvoren {

// Which language a text is in: detection of a transcript's language, whether to transcribe again
// in another of the user's languages, and whether a text is already in an output language.
// Language codes are the speech engines' lower-case codes ("hi", "en", "yue"); hints are the
// user's spoken languages in the user's order. Stateless; any thread, concurrently. Every call
// that needs the recogniser asks it afresh.
namespace LanguageID {

struct Detection {
    QString code;
    bool hinglish = false; // Hindi in Latin letters; `code` is then "hi"

    // "Hinglish", else the spoken-language name of `code`, else `code` itself.
    QString name() const;
    bool operator==(const Detection&) const = default;
};

struct Recognition {
    QString code;
    double probability{};
    bool operator==(const Recognition&) const = default;
};

// The 13 Indian language codes.
const QSet<QString>& indian();
// Output-language names ("English", "Chinese (Simplified)") to codes; exact, case-sensitive.
const QHash<QString, QString>& writtenCodes();

// The transcript's language, given the engine's own guess; none for blank text.
std::optional<Detection> detect(const QString& text, const std::optional<QString>& whisperGuess,
                                const QStringList& hints,
                                const LanguageRecognizer& recognizer = LanguageRecognizers::system());
bool isHinglish(const QString& text);
// How many words of the text are Hindi and nothing else.
int hinglishLeftovers(const QString& text);
// The recogniser's best language among `codes` (all languages when fewer than two of them are
// known to it), with its probability.
std::optional<Recognition> recognize(const QString& text, const QStringList& codes,
                                     const LanguageRecognizer& recognizer = LanguageRecognizers::system());
// Whether the text is plainly in a language none of the hints names.
bool looksForeign(const QString& text, const QStringList& hints,
                  const LanguageRecognizer& recognizer = LanguageRecognizers::system());
// Whether `lang` is Indian and the user speaks another Indian language.
bool indianNeighbours(const QString& lang, const QStringList& hints);
// Whether the engine likely misheard the language, so the audio should be transcribed again.
bool shouldRetry(const QString& text, const std::optional<QString>& detected, const QStringList& hints,
                 const LanguageRecognizer& recognizer = LanguageRecognizers::system());
// The hint to transcribe again in.
std::optional<QString> alternative(const QString& text, const std::optional<QString>& detected,
                                   const QStringList& hints,
                                   const LanguageRecognizer& recognizer = LanguageRecognizers::system());
// The recogniser's name for a speech engine's language code; none for a language it does not know.
std::optional<QString> nlLanguage(const QString& code);
// A speech service's language name ("english", "Cantonese") or code as a code.
std::optional<QString> code(const QString& whisperName);

// Target checks. `target` is an output-language name from `writtenCodes`, or a name beginning
// with "Hinglish" in any letter case.
bool mostlyForeignScript(const QString& text, const QString& target);
bool matches(const QString& text, const QString& target,
             const LanguageRecognizer& recognizer = LanguageRecognizers::system());
// Whether the text needs no translation into `target`.
bool alreadyIn(const QString& text, const QString& target,
               const LanguageRecognizer& recognizer = LanguageRecognizers::system());

} // namespace LanguageID

} // namespace talvoren
