/*
 * Checks language decisions made from a text, the languages its user speaks (the hints) and the
 * scored guesses of a recogniser. Rows in tables put the inputs beside the expected result, and
 * neighbouring rows sit on either side of a cut-off to fix where it lies. Where a function takes a
 * recogniser, the loop first loads a fake with the row's answer and then passes it in, so a
 * threshold meets an exact probability. The last test names no recogniser and runs whole sentences
 * through the default one, so it asserts outcomes but no scores.
 */
#include "speech/LanguageID.h"

#include "support/FakeLanguageRecognizer.h"

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeLanguageRecognizer;
using Answer = QList<LanguageRecognizer::Hypothesis>;
using LanguageID::Detection;

// Decodes UTF-8 because the tables hold Devanagari, Tamil, Arabic and other scripts; a Latin-1
// conversion would turn each byte into a letter of its own and upset the script and letter counts.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// Keeps the order and duplicates of the list. Order matters to callers: alternative() falls back
// on the first remaining hint, and recognize() passes its constraints on in hint order.
QStringList codes(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* code : list)
        out << QString::fromLatin1(code);
    return out;
}

// One scored guess. The language is spelled the way the recogniser spells it, such as "zh-Hans" or
// "nb", which can differ from the codes in hints and expected results ("zh", "no").
LanguageRecognizer::Hypothesis h(const char* language, double probability) {
    return {QString::fromLatin1(language), probability};
}

// "word word …" with `hits` Hinglish words among `total`.
QString hinglishMix(int hits, int total) {
    QStringList words;
    // The counted words come first and the filler follows: hits 2 and total 16 give two "yaar" and
    // fourteen "office", a share of 2/16 = 0.125.
    for (int i = 0; i < total; ++i)
        words << (i < hits ? QStringLiteral("yaar") : QStringLiteral("office"));
    return words.join(u' ');
}

// Two conditions must hold together: at least two counted words, and a share of at least 0.12 of
// the words. 3/25 is exactly 0.12 and passes, so the comparison includes the limit, while 2/17 is
// about 0.118 and fails. Words such as "main" and "the" are also English and add nothing to the
// count, though they still add to the total.
TEST(LanguageIDTest, Hinglish) {
    const std::pair<QString, bool> rows[] = {
        {q("kal main office jaunga yaar"), true}, // "kal" and "yaar": 2 of 5
        {q("I am the main person"), false},       // "the" and "main" never count
        {q("the main na ho kal office"), false},  // one counted word
        {q("haan ji"), false},                    // too few words
        {q("हाँ जी ठीक है"), false},                // no Latin letter
        {q("Yaar, KAL aana!"), true},             // any case, punctuation separates
        {q("kal यार yaar office"), true},
        {hinglishMix(2, 16), true},  // 0.125
        {hinglishMix(2, 17), false}, // 0.118
        {hinglishMix(3, 25), true},  // exactly 0.12
        {QString(), false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed text
    // tells which row failed.
    for (const auto& [text, hinglish] : rows)
        EXPECT_EQ(LanguageID::isHinglish(text), hinglish) << text.toStdString();
}

// Counts occurrences, not distinct words, so "Hai hai HAI" gives 3. The word list is narrower than
// the one behind isHinglish(): in "main kal aaunga, theek hai" only "theek" and "hai" count, while
// "kal", a marker there, does not.
TEST(LanguageIDTest, HinglishLeftovers) {
    const std::pair<QString, int> rows[] = {
        {q("main kal aaunga, theek hai"), 2},
        {q("the main na ho kal"), 0}, // Hinglish markers, but not Hindi only
        {q("Hai hai HAI"), 3},
        {q("send it when you can, chahiye"), 1},
        {q("hai-hai.hai"), 3},
        {QString(), 0},
    };
    for (const auto& [text, count] : rows)
        EXPECT_EQ(LanguageID::hinglishLeftovers(text), count) << text.toStdString();
}

// The Hinglish flag takes precedence over the code's own name. A code without a known name is
// shown as it is, and an empty one reads as automatic detection.
TEST(LanguageIDTest, DetectionName) {
    const std::pair<Detection, const char*> rows[] = {
        {{q("hi"), true}, "Hinglish"},    {{q("hi"), false}, "Hindi"},
        {{q("yue"), false}, "Cantonese"}, {{q("my"), false}, "Myanmar (Burmese)"},
        {{q("xx"), false}, "xx"},         {{QString(), false}, "Detect automatically"},
    };
    for (const auto& [detection, name] : rows)
        EXPECT_EQ(detection.name(), q(name));
    // Equality has to cover the flag as well as the code. The Detect table relies on this: a
    // result of plain Hindi for a Hinglish text must fail there.
    EXPECT_EQ((Detection{q("hi"), true}), (Detection{q("hi"), true}));
    EXPECT_NE((Detection{q("hi"), true}), (Detection{q("hi"), false}));
}

struct DetectRow {
    QString text;
    // No value and an empty string both mean that the engine made no guess; the Detect table holds
    // a row for each with the same outcome.
    std::optional<QString> guess;
    QStringList hints;
    Answer answer;
    // No value means that no language could be settled on, which differs from a Detection with an
    // empty code.
    std::optional<Detection> expected;
};

// Blank text ends without a result, and Hinglish is settled next, ahead of both the guess and the
// recogniser. A guess is then overruled only by a text of six or more words and a probability
// above 0.9: 0.91 switches "de" to "en", 0.9 does not. Without a guess, anything above 0.8 wins
// outright; at 0.8 the choice moves to the hints, where even 0.01 is enough. Results are reduced
// to the app's codes, so "nb" comes back as "no" and "sr-ME" as "sr".
TEST(LanguageIDTest, Detect) {
    // The two texts differ by one word and lie on either side of the length at which the
    // recogniser may overrule a guess.
    const QString five = q("one two three four five");
    // Counting splits on blanks and drops empty pieces. In the table's "one  two three four
    // five\tsix" the double blank adds no word and the tab joins the last two, which leaves five
    // words, too few to overrule "de".
    const QString six = q("one two three four five six");
    const DetectRow rows[] = {
        {QString(), q("en"), codes({"en"}), {h("en", 1)}, std::nullopt},
        {q("  \n\t "), std::nullopt, codes({"en"}), {h("en", 1)}, std::nullopt},
        {q("kal main office jaunga yaar"), q("en"), codes({"en"}), {h("en", 1)}, Detection{q("hi"), true}},
        {q("kal main office jaunga yaar"), std::nullopt, {}, {}, Detection{q("hi"), true}},
        // The engine's guess stands unless a long enough text is clearly in another language.
        {five, q("de"), codes({"en", "de"}), {h("en", 0.99)}, Detection{q("de")}},
        {six, q("de"), codes({"en", "de"}), {h("en", 0.99)}, Detection{q("en")}},
        {six, q("de"), codes({"en", "de"}), {h("en", 0.9)}, Detection{q("de")}},
        {six, q("de"), codes({"en", "de"}), {h("en", 0.91)}, Detection{q("en")}},
        {six, q("de"), codes({"en", "de"}), {h("de", 0.99)}, Detection{q("de")}},
        {six, q("de"), codes({"en", "de"}), {}, Detection{q("de")}},
        // Only blanks split words.
        {q("one  two three four five\tsix"), q("de"), {}, {h("en", 0.99)}, Detection{q("de")}},
        {six, q("xx"), {}, {h("zh-Hans", 0.95)}, Detection{q("zh")}},
        // Without a guess a confident recogniser decides; otherwise it picks among the hints.
        {five, std::nullopt, codes({"fr", "de"}), {h("en", 0.81), h("fr", 0.1)}, Detection{q("en")}},
        {five, q(""), codes({"fr", "de"}), {h("en", 0.81), h("fr", 0.1)}, Detection{q("en")}},
        {five, std::nullopt, codes({"fr", "de"}), {h("en", 0.8), h("fr", 0.1)}, Detection{q("fr")}},
        {five, std::nullopt, codes({"fr", "de"}), {h("en", 0.3), h("de", 0.01)}, Detection{q("de")}},
        {five, std::nullopt, codes({"fr", "de"}), {h("en", 0.5)}, std::nullopt},
        {five, std::nullopt, codes({"fr"}), {h("en", 0.5)}, Detection{q("en")}}, // one hint: no constraint
        {five, std::nullopt, {}, {}, std::nullopt},
        {five, std::nullopt, {}, {h("nb", 0.95)}, Detection{q("no")}},
        {five, std::nullopt, {}, {h("haw", 0.95)}, Detection{q("haw")}},
        {five, std::nullopt, {}, {h("sr-ME", 0.95)}, Detection{q("sr")}},
        // Urdu heard from a Hindi speaker who does not speak Urdu is Hindi.
        {six, std::nullopt, codes({"hi", "en"}), {h("ur", 0.95)}, Detection{q("hi")}},
        {six, q("ur"), codes({"hi"}), {}, Detection{q("hi")}},
        {six, q("ur"), codes({"hi", "ur"}), {}, Detection{q("ur")}},
        {six, q("ur"), codes({"en"}), {}, Detection{q("ur")}},
    };
    for (const DetectRow& row : rows) {
        // A new fake for every row, so that neither the loaded answer nor the recorded queries
        // carry over from the row before.
        FakeLanguageRecognizer recognizer;
        recognizer.answer(row.answer);
        EXPECT_EQ(LanguageID::detect(row.text, row.guess, row.hints, recognizer), row.expected)
            << row.text.toStdString() << " guess " << row.guess.value_or(q("<none>")).toStdString()
            << " hints " << row.hints.join(u',').toStdString();
    }
}

// Hints are first translated to the recogniser's spelling and those it does not know are dropped,
// in order and without removing duplicates: "no" and "nn" both become "nb". The rest is used only
// if two or more remain. From "yue" and "en" just "en" is left, and a single constraint would
// force the answer, so the query goes out unconstrained.
TEST(LanguageIDTest, RecognizeConstrainsOnlyToTwoOrMoreKnownLanguages) {
    const std::pair<QStringList, QStringList> rows[] = {
        {{}, {}},
        {codes({"hi"}), {}},
        {codes({"hi", "en"}), codes({"hi", "en"})},
        {codes({"zh", "no", "nn"}), codes({"zh-Hans", "nb", "nb"})},
        {codes({"yue", "en"}), {}},
        {codes({"jw", "su", "yue", "haw", "la", "ln", "sn"}), {}},
        {codes({"he", "la", "ar"}), codes({"he", "ar"})},
    };
    for (const auto& [hints, constraints] : rows) {
        FakeLanguageRecognizer recognizer;
        // The answer itself is not checked in this loop; the rows compare only the query that the
        // fake recorded.
        recognizer.answer({h("en", 0.4)});
        LanguageID::recognize(q("text"), hints, recognizer);
        // ASSERT, because the next lines call first(), which must not be called on an empty list.
        // A failure here leaves the whole test, not just this row.
        ASSERT_EQ(recognizer.queries().size(), 1);
        EXPECT_EQ(recognizer.queries().first().constraints, constraints) << hints.join(u',').toStdString();
        // Only the best guess is asked for, whatever the number of hints.
        EXPECT_EQ(recognizer.queries().first().maximum, 1);
    }
    // The way back: the script suffix is cut off, so "zh-Hant" returns as "zh", and the
    // probability passes through unchanged.
    FakeLanguageRecognizer recognizer;
    recognizer.answer({h("zh-Hant", 0.7)});
    EXPECT_EQ(LanguageID::recognize(q("text"), {}, recognizer), (LanguageID::Recognition{q("zh"), 0.7}));
    // Loading a second answer replaces the first. An empty answer has to come back as no value
    // rather than as a Recognition with an empty code.
    recognizer.answer({});
    EXPECT_EQ(LanguageID::recognize(q("text"), {}, recognizer), std::nullopt);
}

struct RetryRow {
    QString text;
    // The language of the transcript to be judged, in the app's codes; with no value there is
    // nothing to doubt and no retry.
    std::optional<QString> detected;
    QStringList hints;
    Answer answer;
    bool retry;
};

// The cases are tried in order. Without a detected language or hints there is no retry. An
// unspoken Indian language beside a spoken one is retried even when the recogniser is certain of
// it. Other unspoken languages are kept only if the recogniser names the same one with at least
// 0.8, so 0.79 retries. A short English text with several hints needs English at 0.5 or more, so
// 0.49 retries, and no answer counts as doubt.
TEST(LanguageIDTest, ShouldRetry) {
    // Five words are still short enough for detected English to be checked; the six below are
    // accepted without asking, as the row with an empty answer shows.
    const QString shortText = q("one two three four five");
    const QString longText = q("one two three four five six");
    const RetryRow rows[] = {
        {shortText, std::nullopt, codes({"en", "hi"}), {}, false},
        {shortText, q("ta"), {}, {}, false},
        // An Indian language the user does not speak, beside one they do.
        {shortText, q("ta"), codes({"hi", "en"}), {h("ta", 1)}, true},
        {shortText, q("or"), codes({"hi"}), {h("or", 1)}, true},
        // Another language the user does not speak: how sure is the recogniser?
        {shortText, q("ta"), codes({"en"}), {h("ta", 0.85)}, false},
        {shortText, q("ta"), codes({"en"}), {h("ta", 0.8)}, false},
        {shortText, q("ta"), codes({"en"}), {h("ta", 0.79)}, true},
        {shortText, q("ta"), codes({"en"}), {h("en", 0.9)}, true},
        {shortText, q("zh"), codes({"en"}), {h("zh-Hans", 0.9)}, false},
        {shortText, q("no"), codes({"en"}), {h("nb", 0.9)}, false},
        {shortText, q("yue"), codes({"en"}), {h("zh-Hant", 1)}, true}, // unknown to the recogniser
        // English among several spoken languages: a short text is checked.
        {shortText, q("en"), codes({"en"}), {}, false},
        {longText, q("en"), codes({"en", "hi"}), {}, false},
        {shortText, q("en"), codes({"en", "hi"}), {h("en", 0.49)}, true},
        {shortText, q("en"), codes({"en", "hi"}), {h("en", 0.5)}, false},
        {shortText, q("en"), codes({"en", "hi"}), {h("fr", 0.9)}, true},
        {shortText, q("en"), codes({"en", "hi"}), {}, true},
        {q("kal aana yaar"), q("en"), codes({"en", "hi"}), {}, false}, // Hinglish
        {shortText, q("hi"), codes({"en", "hi"}), {}, false},
        {shortText, q("ta"), codes({"ta", "hi"}), {}, false},
    };
    for (const RetryRow& row : rows) {
        FakeLanguageRecognizer recognizer;
        recognizer.answer(row.answer);
        EXPECT_EQ(LanguageID::shouldRetry(row.text, row.detected, row.hints, recognizer), row.retry)
            << row.text.toStdString() << " detected " << row.detected.value_or(q("<none>")).toStdString()
            << " hints " << row.hints.join(u',').toStdString();
    }
}

// Besides the result, a row states what the recogniser must have been asked, since a needless
// query would not show in the result.
struct AlternativeRow {
    std::optional<QString> detected;
    QStringList hints;
    Answer answer;
    std::optional<QString> expected;
    QStringList constraints; // of the recogniser's one query; none when it is not asked
};

// The candidates are the hints without the detected language. None gives no value and one is
// returned unasked, so "hi" wins although the fake would say "fr". From two on the recogniser
// chooses, and with no answer from it the first candidate is taken. If neither "yue" nor "jw" can
// be a constraint, its free answer "de" stands even though it is not a hint.
TEST(LanguageIDTest, Alternative) {
    const AlternativeRow rows[] = {
        {q("hi"), codes({"hi"}), {}, std::nullopt, {}},
        {q("hi"), {}, {}, std::nullopt, {}},
        {q("en"), codes({"en", "hi"}), {h("fr", 1)}, q("hi"), {}},
        {q("en"), codes({"en", "hi", "ta"}), {h("ta", 0.6)}, q("ta"), codes({"hi", "ta"})},
        {q("en"), codes({"en", "hi", "ta"}), {}, q("hi"), codes({"hi", "ta"})},
        {std::nullopt, codes({"en", "fr"}), {h("fr", 0.3)}, q("fr"), codes({"en", "fr"})},
        // Fewer than two candidates known to the recogniser: it answers freely.
        {q("en"), codes({"en", "yue", "jw"}), {h("de", 0.9)}, q("de"), {}},
    };
    for (const AlternativeRow& row : rows) {
        FakeLanguageRecognizer recognizer;
        recognizer.answer(row.answer);
        // Adds the hints to the message of every check in this pass, since a row runs several of
        // them.
        SCOPED_TRACE(row.hints.join(u',').toStdString());
        EXPECT_EQ(LanguageID::alternative(q("text"), row.detected, row.hints, recognizer), row.expected);
        const auto queries = recognizer.queries();
        // Works out the number of candidates: "en" detected among "en", "hi", "ta" leaves 3 - 1 =
        // 2, so one query is due; among "en", "hi" it leaves 1 and none is. The count holds only
        // while a row's hints have no duplicates. Testing row.detected first keeps an empty
        // optional from being dereferenced.
        if (row.hints.size() - (row.detected && row.hints.contains(*row.detected) ? 1 : 0) < 2) {
            EXPECT_TRUE(queries.isEmpty());
        } else {
            // Must stop the test on failure, as first() below needs an entry.
            ASSERT_EQ(queries.size(), 1);
            EXPECT_EQ(queries.first().constraints, row.constraints);
        }
    }
}

struct ForeignRow {
    QString text;
    QStringList hints;
    Answer answer;
    bool foreign;
};

// Writing is judged first: a script, or letters such as U+1EA1, that fit none of the hints are
// foreign even with an empty answer from the recogniser. Hinglish is foreign unless Hindi is
// spoken, and then a certain "gl" changes nothing. What is left goes to the recogniser from four
// words on; three are too few. An unspoken language at 0.9 counts as foreign and at 0.85 does not.
TEST(LanguageIDTest, LooksForeign) {
    // Its "à" also occurs in Vietnamese but must not count as a sign of it: with English as the
    // hint and no answer, the text is expected not to look foreign.
    const QString french = q("Bonjour à tous mes amis");
    const ForeignRow rows[] = {
        {QString(), codes({"en"}), {h("fr", 1)}, false},
        {french, {}, {h("fr", 1)}, false},
        {q("வணக்கம் நண்பா"), codes({"hi", "en"}), {}, true},
        {q("வணக்கம் நண்பா"), codes({"ta", "en"}), {}, false},
        {q("नमस्ते दोस्त"), codes({"mr"}), {}, false},
        {q("نمستے دوست"), codes({"hi"}), {}, true},
        {q("xin chào bạn"), codes({"en"}), {}, true}, // U+1EA1
        {q("xin chào bạn"), codes({"en", "vi"}), {}, false},
        {q("Ơ kìa"), codes({"en"}), {}, true},
        {q("I am here"), codes({"hi"}), {h("en", 1)}, false}, // too short to ask
        {q("kal main office jaunga yaar"), codes({"en"}), {}, true},
        {q("kal main office jaunga yaar"), codes({"en", "hi"}), {h("gl", 1)}, false},
        {french, codes({"en"}), {h("fr", 0.9)}, true},
        {french, codes({"en"}), {h("fr", 0.85)}, false},
        {french, codes({"en", "fr"}), {h("fr", 0.9)}, false},
        {french, codes({"en"}), {}, false},
        {q("这是 一个 测试 句子"), codes({"zh"}), {h("zh-Hans", 0.95)}, false},
        {q("Привет как дела друг"), codes({"en"}), {h("ru", 0.95)}, true},
    };
    for (const ForeignRow& row : rows) {
        FakeLanguageRecognizer recognizer;
        recognizer.answer(row.answer);
        EXPECT_EQ(LanguageID::looksForeign(row.text, row.hints, recognizer), row.foreign)
            << row.text.toStdString() << " hints " << row.hints.join(u',').toStdString();
    }
}

// True only if the language is Indian, is not among the hints, and at least one hint is Indian
// too. "ta" beside "hi" qualifies; beside "en" alone it does not. "si" is not in the list and so
// has no neighbours.
TEST(LanguageIDTest, IndianNeighbours) {
    const std::tuple<const char*, QStringList, bool> rows[] = {
        {"ta", codes({"hi", "en"}), true},  {"ta", codes({"ta", "en"}), false}, {"ta", codes({"en"}), false},
        {"en", codes({"hi", "ta"}), false}, {"or", codes({"as"}), true},        {"si", codes({"hi"}), false},
    };
    for (const auto& [lang, hints, expected] : rows)
        EXPECT_EQ(LanguageID::indianNeighbours(q(lang), hints), expected) << lang;
    // Fixes the size of the list, so adding or removing a language has to be a deliberate change
    // here as well. Membership also decides which results shouldRetry() rejects without weighing
    // probabilities.
    EXPECT_EQ(LanguageID::indian().size(), 13);
}

// Takes either a code or a full name, in any case. A two-letter code without a name, "xx", passes
// through, while an unknown name such as "klingon" gives no value. "hinglish" has no code of its
// own and must not turn into "hi".
TEST(LanguageIDTest, CodeForWhisperName) {
    const std::pair<const char*, std::optional<QString>> rows[] = {
        {"EN", q("en")},
        {"english", q("en")},
        {"English", q("en")},
        {"Cantonese", q("yue")},
        {"hinglish", std::nullopt},
        {"norwegian nynorsk", q("nn")},
        {"myanmar (burmese)", q("my")},
        {"xx", q("xx")},
        {"", std::nullopt},
        {"klingon", std::nullopt},
    };
    for (const auto& [name, expected] : rows)
        EXPECT_EQ(LanguageID::code(q(name)), expected) << name;
}

// Keys are the exact names of target languages, so the lookup is case-sensitive and "english" is
// absent. Both Chinese variants share "zh", which means the table cannot tell the two scripts
// apart. Swahili has no entry, and matches() therefore accepts any language for it.
TEST(LanguageIDTest, WrittenCodes) {
    const auto& table = LanguageID::writtenCodes();
    EXPECT_EQ(table.size(), 41);
    EXPECT_EQ(table.value(q("Chinese (Simplified)")), q("zh"));
    EXPECT_EQ(table.value(q("Chinese (Traditional)")), q("zh"));
    EXPECT_EQ(table.value(q("Norwegian")), q("no"));
    EXPECT_EQ(table.value(q("Hebrew")), q("he"));
    EXPECT_FALSE(table.contains(q("english")));
    EXPECT_FALSE(table.contains(q("Swahili")));
    EXPECT_FALSE(table.contains(q("Hinglish (Hindi in Latin letters)")));
}

// Foreign letters must make up more than half of all letters, and vowel signs count as letters:
// "दीप" has three, so "abc दीप" is 3 of 6 and passes, while "ab दीप" is 3 of 5 and is foreign.
// Text without letters is never foreign. Targets whose script is not told apart, such as Russian
// or Arabic, and unknown names give false for any text.
TEST(LanguageIDTest, MostlyForeignScript) {
    const std::tuple<const char*, const char*, bool> rows[] = {
        {"नमस्ते दोस्त", "English", true},
        {"hello", "English", false},
        {"ok", "Hindi", true},
        {"नमस्ते", "Hindi", false},
        {"abc दीप", "English", false}, // three of six letters: not more than half
        {"ab दीप", "English", true},
        {"Привет", "English", true}, // a letter of no known script is foreign to Latin languages
        {"Привет", "Hindi", false},
        {"Привет", "Russian", false}, // scripts we cannot tell apart give no verdict
        {"hello", "Arabic", false},
        {"", "English", false},
        {"123 !?", "English", false},
        {"hello", "Klingon", false},
        {"नमस्ते", "Hinglish (Hindi in Latin letters)", false},
        {"Tôi sẽ gặp bạn", "Vietnamese", false},
        {"আমি বাড়ি যাচ্ছি", "Bengali", false},
        {"আমি বাড়ি যাচ্ছি", "Marathi", true},
    };
    for (const auto& [text, target, expected] : rows)
        EXPECT_EQ(LanguageID::mostlyForeignScript(q(text), q(target)), expected) << text << " / " << target;
}

// Shared by the Matches and AlreadyIn tables. The target is a written name as in writtenCodes(),
// not a code.
struct TargetRow {
    const char* text;
    const char* target;
    Answer answer;
    bool expected;
};

// Looks for evidence against the target and accepts the text when there is none. A foreign script
// or left-over Hindi rejects it, whatever the recogniser says. Otherwise another language needs
// 0.6 or more, and the text must be long enough: 11 characters pass unquestioned, 14 do not.
// Targets without a written code accept any language. For Hinglish, six words without Hinglish
// among them are rejected and five are let through.
TEST(LanguageIDTest, Matches) {
    const char* french = "Bonjour à tous mes amis";
    const char* hinglishTarget = "Hinglish (Hindi in Latin letters)";
    const TargetRow rows[] = {
        {"ok", "English", {h("fr", 1)}, true}, // a word or two matches every language
        {"ok", "Hindi", {}, false},
        {"Hi everyone", "English", {h("fr", 1)}, true},     // 11 characters
        {"Hello everyone", "English", {h("fr", 1)}, false}, // 14
        {"मैं कल दफ़्तर जाऊँगा", "English", {h("en", 1)}, false},
        {"main kal aaunga, theek hai", "English", {h("en", 1)}, false}, // left-over Hindi
        {"main kal aaunga, theek hai", "Hindi", {}, false},
        {french, "English", {h("fr", 0.95)}, false},
        {french, "English", {h("fr", 0.6)}, false},
        {french, "English", {h("fr", 0.59)}, true},
        {french, "English", {h("en", 0.95)}, true},
        {french, "English", {}, true},
        {french, "French", {h("fr", 0.95)}, true},
        {french, "Norwegian", {h("nb", 0.95)}, true},
        {french, "Klingon", {h("fr", 1)}, true},
        {french, "Swahili", {h("fr", 1)}, true},
        {"kal main office jaunga yaar", hinglishTarget, {h("en", 1)}, true},
        {"kal main office jaunga yaar", "HINGLISH", {h("en", 1)}, true},
        {"मैं कल दफ़्तर जाऊँगा", hinglishTarget, {}, false},
        {"This is a plain English sentence", hinglishTarget, {}, false}, // six words
        {"This is plain English text", hinglishTarget, {}, true},
    };
    for (const TargetRow& row : rows) {
        FakeLanguageRecognizer recognizer;
        recognizer.answer(row.answer);
        EXPECT_EQ(LanguageID::matches(q(row.text), q(row.target), recognizer), row.expected)
            << row.text << " / " << row.target;
    }
}

// Nothing to convert, meaning blank text or an empty target, counts as already done. The check is
// stricter than mostlyForeignScript(): one Devanagari word among five English ones is enough for
// false, whereas the accent in "Zoë" is not. A single left-over such as "theek" also gives false,
// even with English at probability 1.
TEST(LanguageIDTest, AlreadyIn) {
    const TargetRow rows[] = {
        {"Hello there", "", {}, true},
        {"  ", "English", {}, true},
        {"Hello there friend", "Hindi", {h("hi", 1)}, false}, // Latin letters are foreign to Devanagari
        {"kal main office jaunga yaar", "English", {h("en", 1)}, false},
        {"I will send it later, theek", "English", {h("en", 1)}, false},
        {"I will send it later today", "English", {h("en", 0.97)}, true},
        {"Please call मित्र tomorrow morning again", "English", {h("en", 0.9)}, false},
        {"Please call Zoë tomorrow morning again", "English", {h("en", 0.9)}, true},
        {"kal main office jaunga yaar", "Hinglish (Hindi in Latin letters)", {h("en", 1)}, true},
        {"kal main office jaunga yaar", "Hindi", {}, false},
        {"Ça va très bien merci beaucoup", "French", {h("fr", 0.95)}, true},
        {"Ça va très bien merci beaucoup", "English", {h("fr", 0.95)}, false},
        {"some words in a language", "Klingon", {h("fr", 1)}, true},
    };
    for (const TargetRow& row : rows) {
        FakeLanguageRecognizer recognizer;
        recognizer.answer(row.answer);
        EXPECT_EQ(LanguageID::alreadyIn(q(row.text), q(row.target), recognizer), row.expected)
            << row.text << " / " << row.target;
    }
}

// The same decisions with the desktop's recogniser on real sentences.
TEST(LanguageIDTest, RealRecogniser) {
    const QString english = q("I think we should finish the report before the meeting tomorrow.");
    const QString german = q("Ich gehe heute Abend mit meinen Freunden ins Kino.");
    const QString urdu = q("میں کل دفتر جاؤں گا اور شام کو واپس آؤں گا۔");

    EXPECT_EQ(LanguageID::detect(german, std::nullopt, codes({"en", "de"})), Detection{q("de")});
    EXPECT_EQ(LanguageID::detect(english, q("de"), codes({"en", "de"})), Detection{q("en")});
    // Five words are too few to overrule the engine, so the wrong guess "de" stands; the longer
    // English sentence above does overrule it.
    EXPECT_EQ(LanguageID::detect(q("I will see you tomorrow"), q("de"), codes({"en"})), Detection{q("de")});
    EXPECT_EQ(LanguageID::detect(q("मैं कल दफ़्तर जाऊँगा और शाम को वापस आऊँगा।"), std::nullopt, codes({"hi"})),
              Detection{q("hi")});
    // The same Urdu sentence twice: it becomes Hindi when only Hindi is spoken, and stays Urdu
    // once "ur" is among the hints.
    EXPECT_EQ(LanguageID::detect(urdu, std::nullopt, codes({"hi", "en"})), Detection{q("hi")});
    EXPECT_EQ(LanguageID::detect(urdu, std::nullopt, codes({"hi", "ur"})), Detection{q("ur")});
    EXPECT_EQ(LanguageID::detect(q("这是一个测试句子，我们明天见。"), std::nullopt, codes({"en"})),
              Detection{q("zh")});

    // Short English with two spoken languages, so the recogniser really is asked here and has to
    // confirm English.
    EXPECT_FALSE(LanguageID::shouldRetry(q("I will see you tomorrow"), q("en"), codes({"en", "hi"})));
    EXPECT_FALSE(
        LanguageID::shouldRetry(q("வணக்கம், இன்று நாம் திட்டத்தைப் பற்றி பேசுவோம்."), q("ta"), codes({"en"})));
    EXPECT_TRUE(LanguageID::shouldRetry(english, q("ta"), codes({"en"})));
    // Hindi and Marathi remain as candidates and share a script, so only the recogniser can
    // separate them. Without an answer from it the result would be "hi", the first of the two.
    EXPECT_EQ(
        LanguageID::alternative(q("मी घरी जात आहे आणि उद्या परत येईन."), q("en"), codes({"en", "hi", "mr"})),
        q("mr"));

    EXPECT_TRUE(LanguageID::looksForeign(german, codes({"en"})));
    EXPECT_FALSE(LanguageID::looksForeign(german, codes({"en", "de"})));
    EXPECT_FALSE(LanguageID::looksForeign(english, codes({"en", "hi"})));

    EXPECT_FALSE(LanguageID::matches(german, q("English")));
    EXPECT_TRUE(LanguageID::matches(german, q("German")));
    EXPECT_TRUE(LanguageID::alreadyIn(english, q("English")));
    EXPECT_FALSE(LanguageID::alreadyIn(q("Je vais au marché demain matin avec ma sœur."), q("English")));
    EXPECT_TRUE(LanguageID::alreadyIn(q("这是一个测试句子，我们明天见。"), q("Chinese (Simplified)")));
}

} // namespace
} // namespace talvoren
