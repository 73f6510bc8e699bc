#pragma once

#include "platform/LanguageRecognizer.h"
#include "settings/RawEnum.h"

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace talvoren {

// Writing systems of Indian languages: which script a text is in, which one a language expects,
// and the full stops each script takes. Pure functions on code points; any thread.
namespace Indic {

enum class Script {
    devanagari,
    bengali,
    gurmukhi,
    gujarati,
    tamil,
    telugu,
    kannada,
    malayalam,
    arabic,
    latin,
    other
};

// The script of one code point; none for digits, spaces, punctuation, Oriya, Cyrillic, CJK and the rest.
std::optional<Script> script(char32_t c);
// The script a language code is written in; exact, case-sensitive codes.
std::optional<Script> expectedScript(const QString& lang);
// A short sentence in the language's own script, to steer a speech engine towards that script.
std::optional<QString> scriptPrompt(const QString& lang);
// The most frequent script among the text's code points; `other` when none has one.
Script dominantScript(const QString& text);
// Whether the text is mostly in an Indian or Arabic script other than the language's own.
bool wrongScript(const QString& text, const QString& lang);
// Dandas and Arabic full stops where the script wants them, with no space before them. Without a
// language, Devanagari text takes the danda unless the recogniser hears Marathi.
QString punctuate(const QString& text, const std::optional<QString>& lang,
                  const LanguageRecognizer& recognizer = LanguageRecognizers::system());

} // namespace Indic

template <> struct RawEnum<Indic::Script> {
    using S = Indic::Script;
    static constexpr std::array table{
        std::pair{S::devanagari, "devanagari"}, std::pair{S::bengali, "bengali"},
        std::pair{S::gurmukhi, "gurmukhi"},     std::pair{S::gujarati, "gujarati"},
        std::pair{S::tamil, "tamil"},           std::pair{S::telugu, "telugu"},
        std::pair{S::kannada, "kannada"},       std::pair{S::malayalam, "malayalam"},
        std::pair{S::arabic, "arabic"},         std::pair{S::latin, "latin"},
        std::pair{S::other, "other"},
    };
};

} // namespace talvoren
