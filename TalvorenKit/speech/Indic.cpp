/*
 * Sorts code points into scripts by Unicode range and builds the rest on that. Counting the
 * scripts of a text gives its dominant one, which is compared with the script its language
 * expects. Separately, full stops are rewritten to suit the script of the character before them,
 * and the language or the recogniser matters for Devanagari alone. The functions keep no state
 * beyond constant tables and patterns built on first use.
 */
#include "speech/Indic.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace talvoren::Indic {

namespace {

bool in(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last;
}

bool hasDevanagari(const QString& text) {
    for (const char32_t c : text.toUcs4())
        if (script(c) == Script::devanagari) return true;
    return false;
}

// The Unicode option makes \s match spaces beyond ASCII too, such as the no-break space.
QRegularExpression pattern(const char* source) {
    return QRegularExpression(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
}

// Marathi and Sanskrit end sentences with a full stop even in Devanagari.
bool takesDanda(const QString& text, const std::optional<QString>& lang,
                const LanguageRecognizer& recognizer) {
    // A given language settles it without running the recogniser.
    if (lang) return *lang != QLatin1String("mr") && *lang != QLatin1String("sa");
    const QList<LanguageRecognizer::Hypothesis> best =
        recognizer.hypotheses(text, {QStringLiteral("hi"), QStringLiteral("mr")}, 1);
    // No hypothesis at all counts as not Marathi, so the text takes the danda.
    return best.isEmpty() || best.first().language != QLatin1String("mr");
}

} // namespace

std::optional<Script> script(char32_t c) {
    if (in(c, 0x0900, 0x097F) || in(c, 0xA8E0, 0xA8FF)) return Script::devanagari;
    if (in(c, 0x0980, 0x0D7F)) {
        // One 128-code-point block per script; the Oriya block has none.
        static constexpr std::optional<Script> blocks[] = {
            Script::bengali, Script::gurmukhi, Script::gujarati, std::nullopt,
            Script::tamil,   Script::telugu,   Script::kannada,  Script::malayalam,
        };
        // U+0BA8 gives (0x0BA8 - 0x0980) / 0x80 = 4, Tamil; the last code point, U+0D7F, gives 7,
        // the last entry. An Oriya letter gets the empty entry, matches none of the ranges below
        // and ends as none.
        if (const std::optional<Script> s = blocks[(c - 0x0980) / 0x80]) return s;
    }
    if (in(c, 0xFE70, 0xFEFF) || in(c, 0xFB50, 0xFDFF) || in(c, 0x0600, 0x06FF) || in(c, 0x0750, 0x077F))
        return Script::arabic;
    if (in(c, 'A', 'Z') || in(c, 'a', 'z') || in(c, 0x00C0, 0x024F)) return Script::latin;
    return std::nullopt;
}

std::optional<Script> expectedScript(const QString& lang) {
    static const QHash<QString, Script> table{
        {QStringLiteral("hi"), Script::devanagari}, {QStringLiteral("mr"), Script::devanagari},
        {QStringLiteral("ne"), Script::devanagari}, {QStringLiteral("sa"), Script::devanagari},
        {QStringLiteral("bn"), Script::bengali},    {QStringLiteral("as"), Script::bengali},
        {QStringLiteral("pa"), Script::gurmukhi},   {QStringLiteral("gu"), Script::gujarati},
        {QStringLiteral("ta"), Script::tamil},      {QStringLiteral("te"), Script::telugu},
        {QStringLiteral("kn"), Script::kannada},    {QStringLiteral("ml"), Script::malayalam},
        {QStringLiteral("ur"), Script::arabic},
    };
    const auto it = table.constFind(lang);
    // No entry means no expectation, so wrongScript never objects to such a language.
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

// Narrower than expectedScript: Sanskrit ("sa") and Assamese ("as") have a script there but no
// prompt here, so callers must cope with none.
std::optional<QString> scriptPrompt(const QString& lang) {
    static const QHash<QString, QString> prompts{
        {QStringLiteral("hi"), QStringLiteral("नमस्ते, आज हम योजना पर बात करेंगे।")},
        {QStringLiteral("mr"), QStringLiteral("नमस्कार, आज आपण योजनेबद्दल बोलू.")},
        {QStringLiteral("ne"), QStringLiteral("नमस्ते, आज हामी योजनाको बारेमा कुरा गर्छौं।")},
        {QStringLiteral("bn"), QStringLiteral("নমস্কার, আজ আমরা পরিকল্পনা নিয়ে কথা বলব।")},
        {QStringLiteral("pa"), QStringLiteral("ਸਤ ਸ੍ਰੀ ਅਕਾਲ, ਅੱਜ ਅਸੀਂ ਯੋਜਨਾ ਬਾਰੇ ਗੱਲ ਕਰਾਂਗੇ।")},
        {QStringLiteral("gu"), QStringLiteral("નમસ્તે, આજે આપણે યોજના વિશે વાત કરીશું.")},
        {QStringLiteral("ta"), QStringLiteral("வணக்கம், இன்று நாம் திட்டத்தைப் பற்றி பேசுவோம்.")},
        {QStringLiteral("te"), QStringLiteral("నమస్కారం, ఈ రోజు మనం ప్రణాళిక గురించి మాట్లాడుదాం.")},
        {QStringLiteral("kn"), QStringLiteral("ನಮಸ್ಕಾರ, ಇಂದು ನಾವು ಯೋಜನೆಯ ಬಗ್ಗೆ ಮಾತನಾಡೋಣ.")},
        {QStringLiteral("ml"), QStringLiteral("നമസ്കാരം, ഇന്ന് നമ്മൾ പദ്ധതിയെക്കുറിച്ച് സംസാരിക്കാം.")},
        {QStringLiteral("ur"), QStringLiteral("السلام علیکم، آج ہم منصوبے پر بات کریں گے۔")},
    };
    const auto it = prompts.constFind(lang);
    if (it == prompts.constEnd()) return std::nullopt;
    return *it;
}

Script dominantScript(const QString& text) {
    // One counter per row of the RawEnum table, indexed by the enumerator's value. The table must
    // therefore list every Script, and the enumerators must keep running from 0 without gaps.
    std::array<int, RawEnum<Script>::table.size()> counts{};
    for (const char32_t c : text.toUcs4())
        if (const std::optional<Script> s = script(c)) ++counts[static_cast<size_t>(*s)];
    // Ties go to the script listed first.
    const auto best = std::max_element(counts.begin(), counts.end());
    // Without this check a text with no counted letters, or an empty one, would come out as the
    // first script, Devanagari.
    if (*best == 0) return Script::other;
    return static_cast<Script>(best - counts.begin());
}

bool wrongScript(const QString& text, const QString& lang) {
    const std::optional<Script> expected = expectedScript(lang);
    if (!expected) return false;
    const Script dominant = dominantScript(text);
    // Latin text passes for any language, as speech often holds English words or is romanised. For
    // "hi", mostly Arabic letters give true, while mostly Latin or mostly Devanagari letters give
    // false.
    return dominant != Script::latin && dominant != Script::other && dominant != *expected;
}

QString punctuate(const QString& text, const std::optional<QString>& lang,
                  const LanguageRecognizer& recognizer) {
    // The stop must directly follow a character of the block and stand before white space or the
    // end. So "है." becomes "है।", while the point inside "३.५" stays, as does one after a Latin
    // letter.
    static const QRegularExpression devanagariStop = pattern(R"((?<=[\x{0900}-\x{097F}])\.(?=\s|$))");
    static const QRegularExpression bengaliStop = pattern(R"((?<=[\x{0980}-\x{09FF}])\.(?=\s|$))");
    static const QRegularExpression gurmukhiStop = pattern(R"((?<=[\x{0A00}-\x{0A7F}])\.(?=\s|$))");
    static const QRegularExpression arabicStop = pattern(R"((?<=[\x{0600}-\x{06FF}])\.(?=\s|$))");
    static const QRegularExpression spaceBeforeStop = pattern(R"(\s+([।۔]))");
    static const QString danda = QStringLiteral("।");

    QString out = text;
    // Only Devanagari text needs the decision, so the recogniser runs only then.
    if (hasDevanagari(out) && takesDanda(out, lang, recognizer)) out.replace(devanagariStop, danda);
    // These blocks need no language check, unlike Devanagari. Gujarati and the southern scripts
    // have no rule here and keep their full stop.
    out.replace(bengaliStop, danda);
    out.replace(gurmukhiStop, danda);
    out.replace(arabicStop, QStringLiteral("۔"));
    // This is for stops that stood in the text already, as "है ।" becomes "है।"; the ones put in
    // above directly follow a character anyway.
    out.replace(spaceBeforeStop, QStringLiteral("\\1"));
    return out;
}

} // namespace talvoren::Indic
