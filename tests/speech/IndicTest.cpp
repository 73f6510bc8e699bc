/*
 * Tests the script rules for Indic text: which script a code point and a whole text belong to,
 * which script and prompt a language expects, and how sentence stops are rewritten. The functions
 * build on each other, so a change to the script of a code point can show up in dominantScript,
 * wrongScript and punctuate too. Most tests are tables of input and expected result. Where
 * punctuate gets no language, a FakeLanguageRecognizer supplies the answer and records what it was
 * asked.
 */
#include "speech/Indic.h"

#include "support/FakeLanguageRecognizer.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using Indic::Script;
using testing::FakeLanguageRecognizer;

// One code point and its script; nullopt means that it counts for no script.
struct ScriptRow {
    char32_t c;
    std::optional<Script> script;
};

// The edges pin the ranges down. Latin takes ASCII letters only, so @ and [, the neighbours of A
// and Z, are out, but from U+00C0 to U+024F it takes the whole range, even the signs × and ÷. The
// Oriya block from U+0B00 to U+0B7F lies between Gujarati and Tamil and gives nothing.
TEST(IndicTest, ScriptOfCodePoint) {
    // clang-format off
    const ScriptRow rows[] = {
        {U'क', Script::devanagari}, {U'অ', Script::bengali},   {U'ਕ', Script::gurmukhi},
        {U'ક', Script::gujarati},   {U'க', Script::tamil},     {U'క', Script::telugu},
        {U'ಕ', Script::kannada},    {U'ക', Script::malayalam}, {U'ب', Script::arabic},
        {U'a', Script::latin},      {U'é', Script::latin},     {U'Z', Script::latin},
        {0x0B13, std::nullopt}, // Oriya
        {U'7', std::nullopt},       {U' ', std::nullopt},      {U'д', std::nullopt},
        {U'.', std::nullopt},       {U'中', std::nullopt},
        {0x0964, Script::devanagari}, // the danda, even when it ends Bengali text
        // Block edges.
        {0x0900, Script::devanagari}, {0x097F, Script::devanagari}, {0x0980, Script::bengali},
        {0x0A7F, Script::gurmukhi},   {0x0AFF, Script::gujarati},   {0x0B00, std::nullopt},
        {0x0B7F, std::nullopt},       {0x0B80, Script::tamil},      {0x0D7F, Script::malayalam},
        {0x0D80, std::nullopt},       {0xA8E0, Script::devanagari}, {0xA8FF, Script::devanagari},
        {0x05FF, std::nullopt},       {0x0600, Script::arabic},     {0x06FF, Script::arabic},
        {0x0700, std::nullopt},       {0x0750, Script::arabic},     {0x077F, Script::arabic},
        {0xFB50, Script::arabic},     {0xFDFF, Script::arabic},     {0xFE70, Script::arabic},
        {0xFEFF, Script::arabic},     {0x00BF, std::nullopt},       {0x00C0, Script::latin},
        {0x00D7, Script::latin},      {0x00F7, Script::latin},      {0x024F, Script::latin},
        {0x0250, std::nullopt},       {U'@', std::nullopt},         {U'[', std::nullopt},
    };
    // clang-format on
    for (const ScriptRow& row : rows)
        EXPECT_EQ(Indic::script(row.c), row.script) << std::hex << static_cast<unsigned>(row.c);
}

// Each case must survive the trip to text and back. Reading is exact: a capital letter, an unknown
// name or an empty text gives nothing.
TEST(IndicTest, ScriptRawValuesAreTheCaseNames) {
    for (const Script s : allCases<Script>())
        EXPECT_EQ(fromRaw<Script>(toRaw(s)), s);
    EXPECT_EQ(toRaw(Script::devanagari), QStringLiteral("devanagari"));
    EXPECT_EQ(toRaw(Script::other), QStringLiteral("other"));
    EXPECT_EQ(fromRaw<Script>(u"Latin"), std::nullopt);
    EXPECT_EQ(fromRaw<Script>(u"oriya"), std::nullopt);
    EXPECT_EQ(fromRaw<Script>(u""), std::nullopt);
}

// A row with a promptEnd needs an expected script as well, because the test reads it to check the
// prompt.
struct LanguageRow {
    const char* lang;
    std::optional<Script> expected;
    std::optional<char16_t> promptEnd; // none: no prompt
};

TEST(IndicTest, ExpectedScriptAndPrompt) {
    // clang-format off
    const LanguageRow rows[] = {
        {"hi", Script::devanagari, u'।'}, {"mr", Script::devanagari, u'.'},
        {"ne", Script::devanagari, u'।'}, {"sa", Script::devanagari, std::nullopt},
        {"bn", Script::bengali, u'।'},    {"as", Script::bengali, std::nullopt},
        {"pa", Script::gurmukhi, u'।'},   {"gu", Script::gujarati, u'.'},
        {"ta", Script::tamil, u'.'},      {"te", Script::telugu, u'.'},
        {"kn", Script::kannada, u'.'},    {"ml", Script::malayalam, u'.'},
        {"ur", Script::arabic, u'۔'},     {"HI", std::nullopt, std::nullopt},
        {"en", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {"or", std::nullopt, std::nullopt}, {"ar", std::nullopt, std::nullopt},
        {"hi ", std::nullopt, std::nullopt},
    };
    // clang-format on
    for (const LanguageRow& row : rows) {
        // Codes have to match exactly: "HI" and "hi " with a trailing space are unknown, just like
        // "en".
        const QString lang = QString::fromLatin1(row.lang);
        SCOPED_TRACE(row.lang);
        EXPECT_EQ(Indic::expectedScript(lang), row.expected);
        const std::optional<QString> prompt = Indic::scriptPrompt(lang);
        // Having a script doesn't mean having a prompt: "sa" and "as" have the first without the
        // second. ASSERT is needed, since the lines after it read both values.
        ASSERT_EQ(prompt.has_value(), row.promptEnd.has_value());
        if (!prompt) continue;
        // The last character differs between languages of one script: Hindi ends with a danda,
        // Marathi with a full stop.
        EXPECT_EQ(prompt->back(), QChar(*row.promptEnd));
        // A prompt in the wrong script would steer the engine the wrong way.
        EXPECT_EQ(Indic::dominantScript(*prompt), *row.expected);
        EXPECT_FALSE(Indic::wrongScript(*prompt, lang));
    }
    // Two prompts are pinned word for word; the loop above only checks the script and the last
    // character of the others.
    EXPECT_EQ(Indic::scriptPrompt(QStringLiteral("hi")), QStringLiteral("नमस्ते, आज हम योजना पर बात करेंगे।"));
    EXPECT_EQ(Indic::scriptPrompt(QStringLiteral("ur")),
              QStringLiteral("السلام علیکم، آج ہم منصوبے پر بات کریں گے۔"));
}

// The script with the most code points wins, and vowel signs count like letters: नमस्ते has six
// against the five of "hello", नमः only three. Code points without a script are left out, so the
// five Latin letters of "wörld" win over six Cyrillic ones. With nothing to count the result is
// other.
TEST(IndicTest, DominantScript) {
    const std::pair<QString, Script> rows[] = {
        {QString(), Script::other},
        {QStringLiteral("12.5 - !? \n"), Script::other},
        {QStringLiteral("ଓଡ଼ିଆ"), Script::other},             // Oriya letters have no script
        {QStringLiteral("hello नमस्ते"), Script::devanagari}, // six code points against five
        {QStringLiteral("hello नमः"), Script::latin},
        {QStringLiteral("।"), Script::devanagari},
        {QStringLiteral("আমি বাড়ি যাচ্ছি।"), Script::bengali},
        {QStringLiteral("یہ ٹھیک ہے"), Script::arabic},
        {QStringLiteral("Привет wörld"), Script::latin},
    };
    for (const auto& [text, script] : rows)
        EXPECT_EQ(Indic::dominantScript(text), script) << text.toStdString();
}

// A text is wrong only if the language has an expected script and the text is mainly in a
// different one that isn't Latin. "as" shares the Bengali script with "bn", so Bengali letters are
// right for it.
TEST(IndicTest, WrongScript) {
    // clang-format off
    const std::tuple<QString, const char*, bool> rows[] = {
        {QStringLiteral("नमस्ते"), "bn", true},
        {QStringLiteral("नमस्ते"), "hi", false},
        {QStringLiteral("hello"), "hi", false},   // Latin letters are never the wrong script
        {QStringLiteral("123 ..."), "hi", false}, // nor is text without letters
        {QStringLiteral("نمستے"), "hi", true},
        {QStringLiteral("नमस्ते"), "ur", true},
        {QStringLiteral("नमस्ते"), "en", false},   // no opinion about other languages
        {QStringLiteral("نمستے"), "", false},
        {QStringLiteral("ਸਤ ਸ੍ਰੀ ਅਕਾਲ"), "pa", false},
        {QStringLiteral("ਸਤ ਸ੍ਰੀ ਅਕਾਲ"), "gu", true},
        {QStringLiteral("আমি"), "as", false},
    };
    // clang-format on
    for (const auto& [text, lang, wrong] : rows)
        EXPECT_EQ(Indic::wrongScript(text, QString::fromLatin1(lang)), wrong)
            << text.toStdString() << " " << lang;
}

struct PunctuateRow {
    QString text;
    // Without a value, punctuate has to ask the recogniser which language it is.
    std::optional<QString> lang;
    QString expected;
};

// In Devanagari text the language decides: "mr" and "sa" keep the full stop, "hi", "ne" and even
// "en" turn it into a danda. The stop must directly follow a character of the block, and signs and
// digits count as such: "३. और" changes, but "१.५" doesn't, because a digit follows the stop. A
// space before a danda or an Arabic full stop is removed, whatever the language; a space before a
// plain full stop stays and keeps it unchanged.
TEST(IndicTest, PunctuateWithLanguage) {
    FakeLanguageRecognizer recognizer;
    const QString hindi = QStringLiteral("मैं घर जा रहा हूँ.");
    const QString bengali = QStringLiteral("আমি বাড়ি যাচ্ছি.");
    const PunctuateRow rows[] = {
        {hindi, QStringLiteral("hi"), QStringLiteral("मैं घर जा रहा हूँ।")},
        {hindi, QStringLiteral("ne"), QStringLiteral("मैं घर जा रहा हूँ।")},
        {hindi, QStringLiteral("en"), QStringLiteral("मैं घर जा रहा हूँ।")},
        {hindi, QStringLiteral("mr"), hindi},
        {hindi, QStringLiteral("sa"), hindi},
        // Bengali, Gurmukhi and Arabic stops do not depend on the language.
        {bengali, QStringLiteral("en"), QStringLiteral("আমি বাড়ি যাচ্ছি।")},
        {bengali, QStringLiteral("mr"), QStringLiteral("আমি বাড়ি যাচ্ছি।")},
        {QStringLiteral("আমি বাড়ি যাচ্ছি ."), QStringLiteral("en"), QStringLiteral("আমি বাড়ি যাচ্ছি .")},
        {QStringLiteral("ਮੈਂ ਘਰ ਜਾ ਰਿਹਾ ਹਾਂ."), QStringLiteral("pa"), QStringLiteral("ਮੈਂ ਘਰ ਜਾ ਰਿਹਾ ਹਾਂ।")},
        {QStringLiteral("یہ ٹھیک ہے."), QStringLiteral("ur"), QStringLiteral("یہ ٹھیک ہے۔")},
        {QStringLiteral("ok ।"), QStringLiteral("en"), QStringLiteral("ok।")},
        {QStringLiteral("ठीक है \t ।"), QStringLiteral("mr"), QStringLiteral("ठीक है।")},
        {QStringLiteral("یہ \n۔"), QStringLiteral("ur"), QStringLiteral("یہ۔")},
        // Only a stop that ends a sentence right after a letter of the block.
        {QStringLiteral("मैं आया. तुम गए.\nठीक."), QStringLiteral("hi"), QStringLiteral("मैं आया। तुम गए।\nठीक।")},
        {QStringLiteral("कीमत 3.5 है."), QStringLiteral("hi"), QStringLiteral("कीमत 3.5 है।")},
        {QStringLiteral("१.५ किलो"), QStringLiteral("hi"), QStringLiteral("१.५ किलो")},
        {QStringLiteral("दाम ३. और"), QStringLiteral("hi"), QStringLiteral("दाम ३। और")},
        {QStringLiteral("Hello. World."), QStringLiteral("hi"), QStringLiteral("Hello. World.")},
        {QStringLiteral("नमस्ते.ok"), QStringLiteral("hi"), QStringLiteral("नमस्ते.ok")},
        {QString(), QStringLiteral("hi"), QString()},
    };
    for (const PunctuateRow& row : rows)
        EXPECT_EQ(Indic::punctuate(row.text, row.lang, recognizer), row.expected) << row.text.toStdString();
    EXPECT_TRUE(recognizer.queries().isEmpty()); // a given language needs no recogniser
}

TEST(IndicTest, PunctuateWithoutLanguageAsksTheRecogniser) {
    const QString hindi = QStringLiteral("मैं घर जा रहा हूँ.");
    const QString withDanda = QStringLiteral("मैं घर जा रहा हूँ।");
    // The recogniser's answer and the expected text. The full stop stays only when Marathi leads
    // the answer, even with as little as 0.2; Hindi, no answer or a language outside the two gives
    // the danda.
    const std::pair<QList<LanguageRecognizer::Hypothesis>, QString> rows[] = {
        {{{QStringLiteral("mr"), 0.7}}, hindi},
        {{{QStringLiteral("hi"), 0.6}, {QStringLiteral("mr"), 0.4}}, withDanda},
        {{{QStringLiteral("mr"), 0.2}}, hindi},
        {{}, withDanda},                            // no dominant language
        {{{QStringLiteral("ne"), 0.9}}, withDanda}, // only Hindi and Marathi may answer
    };
    for (const auto& [answer, expected] : rows) {
        // A new recogniser for each row, so that exactly one query can be expected.
        FakeLanguageRecognizer recognizer;
        recognizer.answer(answer);
        EXPECT_EQ(Indic::punctuate(hindi, std::nullopt, recognizer), expected);
        ASSERT_EQ(recognizer.queries().size(), 1);
        EXPECT_EQ(recognizer.queries().first().constraints,
                  (QStringList{QStringLiteral("hi"), QStringLiteral("mr")}));
    }

    // Even a certain Marathi answer must not keep the full stop here, because Bengali letters take
    // the danda in any language.
    FakeLanguageRecognizer recognizer;
    recognizer.answer({{QStringLiteral("mr"), 1.0}});
    EXPECT_EQ(Indic::punctuate(QStringLiteral("আমি বাড়ি যাচ্ছি."), std::nullopt, recognizer),
              QStringLiteral("আমি বাড়ি যাচ্ছি।"));
}

// No recogniser is passed, so this runs with the default one. The sentences are long enough to
// tell the two languages apart although they share a script: the Hindi stop becomes a danda, the
// Marathi text comes back unchanged.
TEST(IndicTest, PunctuateWithoutLanguageTellsMarathiFromHindi) {
    EXPECT_EQ(Indic::punctuate(QStringLiteral("मैं कल दफ़्तर जाऊँगा और शाम को वापस आऊँगा."), std::nullopt),
              QStringLiteral("मैं कल दफ़्तर जाऊँगा और शाम को वापस आऊँगा।"));
    const QString marathi = QStringLiteral("मी घरी जात आहे आणि उद्या परत येईन.");
    EXPECT_EQ(Indic::punctuate(marathi, std::nullopt), marathi);
}

} // namespace
} // namespace talvoren
