/*
 * Checks how the recogniser turns CLD2's figures into ranked language hypotheses. The first table
 * tests the probability formula alone; later tests pass whole texts to hypotheses() with the
 * allowed languages and the largest number of answers wanted. Answers come best first, so most
 * tests look at first(). The last test compares answers computed on pool threads with those
 * computed one after another.
 */
#include "platform/linux/Cld2LanguageRecognizer.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

struct ProbabilityRow {
    // The rows expect clamping to 0 to 100: 130 counts as 100 and -5 as 0.
    int percent;
    // Scales the share by score / 300, held between 0 and 1: 96 percent at score 150 gives 0.96 *
    // 0.5 = 0.48, while 1200 leaves 97 percent at 0.97.
    double score;
    // False halves the result: 75 percent at score 341 gives 0.75 * 0.5 = 0.375.
    bool reliable;
    double probability;
};

TEST(Cld2LanguageRecognizerTest, FoldsShareScoreAndReliabilityIntoOneProbability) {
    // clang-format off
    const ProbabilityRow rows[] = {
        {97, 1200, true, 0.97},  // an ordinary sentence
        {100, 300, true, 1.0},   // just fits fully
        {96, 150, true, 0.48},   // made-up words fit their language badly
        {90, 0, true, 0.0},
        {75, 341, false, 0.375}, // an unreliable answer is at best even odds
        {100, 5000, false, 0.5},
        {57, 1945, true, 0.57},  // a share of a mixed text
        {0, 2000, true, 0.0},
        {130, 2000, true, 1.0},  // out-of-range figures are clamped
        {-5, 2000, true, 0.0},
        {50, -10, true, 0.0},
    };
    // clang-format on
    for (const ProbabilityRow& row : rows)
        EXPECT_NEAR(Cld2LanguageRecognizer::probability(row.percent, row.score, row.reliable),
                    row.probability, 1e-9)
            << row.percent << " " << row.score << " " << row.reliable;
}

struct SentenceRow {
    const char* text;
    const char* language;
};

TEST(Cld2LanguageRecognizerTest, RecognisesRealSentences) {
    const SentenceRow rows[] = {
        {"The quick brown fox jumps over the lazy dog every morning.", "en"},
        {"Ich gehe heute Abend mit meinen Freunden ins Kino.", "de"},
        {"Je vais au marché demain matin avec ma sœur.", "fr"},
        {"Mañana voy a ir al mercado para comprar fruta y verduras frescas.", "es"},
        {"Dette er en test, vi ses i morgen tidlig.", "nb"},
        {"这是一个测试句子，我们明天见。", "zh-Hans"},
        {"這是一個測試句子，我們明天見。", "zh-Hant"},
        {"זה משפט בדיקה בעברית.", "he"},
        {"मैं कल दफ़्तर जाऊँगा और शाम को वापस आऊँगा।", "hi"},
        {"मी घरी जात आहे आणि उद्या परत येईन.", "mr"},
        {"میں کل دفتر جاؤں گا اور شام کو واپس آؤں گا۔", "ur"},
        {"வணக்கம், இன்று நாம் திட்டத்தைப் பற்றி பேசுவோம்.", "ta"},
        {"Tôi sẽ gặp bạn vào ngày mai ở văn phòng.", "vi"},
    };
    const Cld2LanguageRecognizer recognizer;
    for (const SentenceRow& row : rows) {
        const auto hypotheses = recognizer.hypotheses(QString::fromUtf8(row.text), {}, 5);
        // first() needs a non-empty list, so this must be an ASSERT; a failure here also ends the
        // test and skips the remaining rows.
        ASSERT_FALSE(hypotheses.isEmpty()) << row.text;
        EXPECT_EQ(hypotheses.first().language, QLatin1String(row.language)) << row.text;
        EXPECT_GT(hypotheses.first().probability, 0.9) << row.text;
    }
}

TEST(Cld2LanguageRecognizerTest, ShortAndMadeUpTextsAreLessCertain) {
    const Cld2LanguageRecognizer recognizer;
    const auto hello = recognizer.hypotheses(QStringLiteral("hello"), {}, 1);
    ASSERT_EQ(hello.size(), 1);
    EXPECT_EQ(hello.first().language, QLatin1String("en"));
    EXPECT_LT(hello.first().probability, 0.9);
    const auto madeUp = recognizer.hypotheses(QStringLiteral("asdf qwer zxcv uiop hjkl"), {}, 1);
    // No answer at all is accepted too, since the loop then has nothing to check.
    for (const auto& h : madeUp)
        EXPECT_LT(h.probability, 0.5) << h.language.toStdString();
}

TEST(Cld2LanguageRecognizerTest, MixedTextGivesSeveralHypothesesBestFirst) {
    const Cld2LanguageRecognizer recognizer;
    const QString text = QStringLiteral("hello नमस्ते how are you doing today");
    const auto all = recognizer.hypotheses(text, {}, 5);
    ASSERT_GE(all.size(), 2);
    // The probabilities are shares of the same text, so together they may not pass 1.
    double sum = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        sum += all[i].probability;
        if (i > 0) {
            EXPECT_GE(all[i - 1].probability, all[i].probability);
        }
    }
    EXPECT_LE(sum, 1.0);
    EXPECT_EQ(all.first().language, QLatin1String("en"));
    EXPECT_EQ(recognizer.hypotheses(text, {}, 1).size(), 1);
    EXPECT_TRUE(recognizer.hypotheses(text, {}, 0).isEmpty());
}

struct ConstraintRow {
    const char* text;
    // Allowed language codes, where an empty list allows any. Order matters when the text fits
    // none of them: the first known code wins, so {"qq", "ta", "te"} skips "qq" and gives "ta".
    QStringList constraints;
    const char* language; // empty: no answer
};

TEST(Cld2LanguageRecognizerTest, ConstraintsLimitTheAnswer) {
    const ConstraintRow rows[] = {
        {"मैं घर जा रहा हूँ और कल वापस आऊँगा.", {"hi", "mr"}, "hi"},
        {"मी घरी जात आहे.", {"hi", "mr"}, "mr"},
        // Text CLD2 places elsewhere still gets one of the allowed languages, in the order given.
        {"This is a plain English sentence for you.", {"hi", "mr"}, "hi"},
        {"This is a plain English sentence for you.", {"mr", "hi"}, "mr"},
        {"This is a plain English sentence for you.", {"qq", "ta", "te"}, "ta"},
        {"hello नमस्ते how are you doing today", {"hi", "ur"}, "hi"},
        {"这是一个测试句子，我们明天见。", {"zh-Hans", "ja"}, "zh-Hans"},
        {"Dette er en test, vi ses i morgen tidlig.", {"nb", "da"}, "nb"},
        {"This is a plain English sentence for you.", {"qq", "xx"}, ""}, // no known language left
        {"", {}, ""},
        {" \n\t ", {}, ""},
    };
    const Cld2LanguageRecognizer recognizer;
    for (const ConstraintRow& row : rows) {
        const auto hypotheses = recognizer.hypotheses(QString::fromUtf8(row.text), row.constraints, 5);
        SCOPED_TRACE(row.text);
        // Tests the first character for the terminator. The continue keeps rows without an
        // expected language away from first() below.
        if (!*row.language) {
            EXPECT_TRUE(hypotheses.isEmpty());
            continue;
        }
        ASSERT_FALSE(hypotheses.isEmpty());
        EXPECT_EQ(hypotheses.first().language, QLatin1String(row.language));
        // The lower-ranked hypotheses must obey the constraints as well, not just the top one.
        for (const auto& h : hypotheses)
            EXPECT_TRUE(row.constraints.contains(h.language));
    }
}

TEST(Cld2LanguageRecognizerTest, AnswersTheSameFromManyThreads) {
    const QStringList texts{
        QStringLiteral("The quick brown fox jumps over the lazy dog every morning."),
        QStringLiteral("मैं कल दफ़्तर जाऊँगा और शाम को वापस आऊँगा।"),
        QStringLiteral("Je vais au marché demain matin avec ma sœur."),
        QStringLiteral("hello नमस्ते how are you doing today"),
    };
    // All threads share this one instance, so any state it changed during a call would be shared
    // too.
    const LanguageRecognizer& recognizer = LanguageRecognizers::system();
    // Joins languages and probabilities into one string, so a change in order, language or printed
    // probability makes the comparison fail.
    auto describe = [&](const QString& text) {
        QString out;
        for (const auto& h : recognizer.hypotheses(text, {}, 5))
            out += h.language + QString::number(h.probability);
        return out;
    };
    // The reference answers are computed on this thread before any parallel call starts.
    QStringList serial;
    for (const QString& text : texts)
        serial << describe(text);
    // 200 copies of the 4 texts make 800 calls, enough for different texts to overlap in time.
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << texts;
    const QStringList parallel = QtConcurrent::blockingMapped(many, describe);
    // blockingMapped keeps the input order, so result i belongs to text i % 4: result 5 is
    // compared with serial[1].
    for (qsizetype i = 0; i < parallel.size(); ++i)
        ASSERT_EQ(parallel[i], serial[i % texts.size()]);
}

} // namespace
} // namespace talvoren
