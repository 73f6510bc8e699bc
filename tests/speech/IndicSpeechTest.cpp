/*
 * Checks the model's file table, the test for an installed model, and small predicates and
 * messages, all without loading a model or using the network. The IndicCatalogue tests create
 * files by name in the model folder and watch the answers change, so the order of their steps
 * matters. The other tests call functions on fixed inputs.
 */
#include "speech/IndicSpeech.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

class IndicCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test process has its own data home, so the folder starts out empty.
        QDir(IndicSpeech::folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(IndicSpeech::folder()));
    }
    void TearDown() override { QDir(IndicSpeech::folder()).removeRecursively(); }
    // The contents are junk on purpose: the catalogue goes by names and never opens the files.
    static void touch(const char* name) {
        QFile f(QDir(IndicSpeech::folder()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("corrupt");
    }
};

TEST_F(IndicCatalogue, TableAndFolder) {
    EXPECT_EQ(IndicSpeech::languages().size(), 22);
    EXPECT_EQ(IndicSpeech::files().size(), 7);
    // The label further down is this number in units of 1000000 bytes: 904204013 becomes 904.2.
    EXPECT_EQ(IndicSpeech::totalSize(), 904204013);
    EXPECT_STREQ(IndicSpeech::files().first().name, "encoder-int8.onnx");
    EXPECT_TRUE(IndicSpeech::folder().endsWith("/Talvoren/Models/IndicConformer"));
    EXPECT_EQ(IndicSpeech::sizeLabel(), "904.2 MB");
}

TEST_F(IndicCatalogue, InstalledWhenTheRequiredNamesExist) {
    EXPECT_FALSE(IndicSpeech::isInstalled());
    // All required names except an encoder. Either encoder file completes the set, so six files
    // are enough although the table lists seven.
    for (const char* name : {"ctc_decoder.onnx", "vocab.json", "language_masks.json", "mel_filters.f32", "window.f32"})
        touch(name);
    EXPECT_FALSE(IndicSpeech::isInstalled()) << "no encoder yet";
    EXPECT_FALSE(IndicSpeech::encoderPath());

    touch("encoder.onnx");
    EXPECT_TRUE(IndicSpeech::isInstalled()) << "corrupt files still count: existence alone";
    EXPECT_TRUE(IndicSpeech::encoderPath()->endsWith("/encoder.onnx"));

    // With both encoders present the int8 one is preferred.
    touch("encoder-int8.onnx");
    EXPECT_TRUE(IndicSpeech::encoderPath()->endsWith("/encoder-int8.onnx"));

    // Taking one required file away undoes the installed state, so the answer isn't remembered
    // from before.
    QFile::remove(QDir(IndicSpeech::folder()).filePath("window.f32"));
    EXPECT_FALSE(IndicSpeech::isInstalled());
}

// One supported language among the speaker's is enough. Codes are compared case-sensitively, so
// "HI" doesn't count.
TEST(IndicSpeechPredicates, SuitsSpeaker) {
    EXPECT_TRUE(IndicSpeech::suitsSpeaker({"en", "hi"}));
    EXPECT_FALSE(IndicSpeech::suitsSpeaker({"en"}));
    EXPECT_FALSE(IndicSpeech::suitsSpeaker({}));
    EXPECT_FALSE(IndicSpeech::suitsSpeaker({"HI"}));
}

// A single Latin letter is not enough, while "ab-cd" is in spite of its hyphen. "café" doesn't
// count in either spelling, with é as one character or as e plus a combining accent, although it
// begins with three plain letters.
TEST(IndicSpeechPredicates, MixesEnglish) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"मैं घर जा रहा हूँ", false},
        {"मैं घर x जा रहा हूँ", false},
        {"मैं meeting में हूँ", true},
        {"ab-cd", true},
        {"café", false},
        {"cafe\u0301", false},
        {"a1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IndicSpeech::mixesEnglish(QString::fromUtf8(c.text)), c.expected);
    }
}

// The argument of unsupported and badModel ends up at the end of the sentence. what() has to carry
// the same text as message().
TEST(IndicSpeechFailure, Messages) {
    EXPECT_EQ(IndicSpeech::Failure::unsupported("fr").message(), "The Indian-languages model doesn't support fr");
    EXPECT_EQ(IndicSpeech::Failure::badModel("no encoder output").message(),
              "The Indian-languages model couldn't run: no encoder output");
    EXPECT_EQ(IndicSpeech::Failure::notInstalled().message(), "The Indian-languages speech model isn't downloaded");
    EXPECT_STREQ(IndicSpeech::Failure::notInstalled().what(), "The Indian-languages speech model isn't downloaded");
}

} // namespace
} // namespace talvoren
