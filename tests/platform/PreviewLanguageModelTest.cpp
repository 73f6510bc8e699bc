#include "platform/linux/PreviewLanguageModel.h"
#include "platform/linux/SphinxLibrary.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/resource.h>

using namespace talvoren;

namespace {

using talvoren::testing::readAll;
using talvoren::testing::writeAll;

void makeOld(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
}

// A model file, a cache file in a folder of its own, and a builder that counts its runs. Each
// PreviewLanguageModel made by model() stands for one run of the app.
class PreviewModelCache : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writeAll(source, "full language model");
    }
    PreviewLanguageModel model(const QString& file, const QString& shipped = {}) {
        return PreviewLanguageModel(
            {source}, "20 words", file,
            [this](const QString& to, const QString&) {
                ++builds;
                QFile out(to);
                return !built.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(built) == built.size();
            },
            shipped);
    }

    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("en-us.lm.bin"));
    QString cache = dir.filePath(QStringLiteral("cache/speech/preview.lm.bin"));
    QByteArray built = QByteArray("binary model \0 with a zero", 26);
    int builds = 0;
};

TEST_F(PreviewModelCache, BuiltOnceAndReadFromTheFileByLaterRuns) {
    PreviewLanguageModel first = model(cache);
    EXPECT_EQ(first.path(), cache);
    EXPECT_EQ(first.path(), cache);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(readAll(cache), built);
    // Nobody else may change what the recogniser listens with, nor see into the folder.
    for (const QString& file : {cache, cache + QStringLiteral(".key")})
        EXPECT_EQ(QFile::permissions(file) & 0x0077, 0) << qPrintable(file);
    EXPECT_EQ(QFile::permissions(dir.filePath(QStringLiteral("cache/speech"))) & 0x0077, 0);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("cache/speech"))).entryList(QDir::Files | QDir::Hidden).size(),
              2)
        << "no scratch file is left";

    EXPECT_EQ(model(cache).path(), cache);
    EXPECT_EQ(builds, 1);

    // A file removed while the app runs is made again at the next decoder.
    QFile::remove(cache);
    EXPECT_EQ(first.path(), cache);
    EXPECT_EQ(builds, 2);

    // An updated full model, or another recipe, makes it again.
    built = "another model";
    writeAll(source, "a larger full language model");
    EXPECT_EQ(first.path(), cache);
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(readAll(cache), built);
    PreviewLanguageModel otherRecipe({source}, "30 words", cache, [this](const QString&, const QString&) {
        ++builds;
        return false;
    });
    EXPECT_TRUE(otherRecipe.path().isEmpty());
    EXPECT_EQ(builds, 4);
}

// A kill while the model was written leaves a scratch file beside it. The next launch's first look
// takes it, even with the model whole, and leaves alone one written in the last minute.
TEST_F(PreviewModelCache, WritesCutOffByAKillAreSweptAtTheNextLaunch) {
    EXPECT_EQ(model(cache).path(), cache);
    const QString old = dir.filePath(QStringLiteral("cache/speech/.preview.lm.bin.AbC123"));
    const QString recent = dir.filePath(QStringLiteral("cache/speech/.preview.lm.bin.XyZ789"));
    writeAll(old, "half a model");
    makeOld(old);
    writeAll(recent, "a write under way");

    EXPECT_EQ(model(cache).readyPath(), cache);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_EQ(builds, 1);
}

// A take only looks for the model: building it waits for the app to be idle.
TEST_F(PreviewModelCache, LookingForTheModelNeverBuildsIt) {
    PreviewLanguageModel run = model(cache);
    EXPECT_TRUE(run.readyPath().isEmpty());
    EXPECT_TRUE(run.readyPath().isEmpty());
    EXPECT_EQ(builds, 0);
    EXPECT_FALSE(QFileInfo::exists(cache));

    EXPECT_EQ(run.path(), cache);
    EXPECT_EQ(run.readyPath(), cache);
    EXPECT_EQ(model(cache).readyPath(), cache) << "a later run finds it made";
    EXPECT_EQ(builds, 1);

    // A stale model is not used, and still made again when asked to.
    writeAll(source, "a newer full language model");
    EXPECT_TRUE(run.readyPath().isEmpty());
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(run.path(), cache);
    EXPECT_EQ(builds, 2);
}

TEST_F(PreviewModelCache, DamagedFilesAreNeverUsedAndMadeAgain) {
    ASSERT_EQ(model(cache).path(), cache);
    const QString key = cache + QStringLiteral(".key");
    const QByteArray goodKey = readAll(key);
    const struct {
        const char* what;
        QString file;
        QByteArray data;
    } damaged[] = {
        {"model cut short", cache, built.left(10)},
        {"a changed byte", cache, QByteArray(built).replace("binary", "binarx")},
        {"empty model", cache, QByteArray()},
        {"key of other sources", key, QByteArray(goodKey).replace(goodKey.indexOf(' ', 30) + 1, 4, "0000")},
        {"key cut short", key, goodKey.left(goodKey.size() - 5)},
        {"no key", key, QByteArray()},
    };
    for (const auto& d : damaged) {
        writeAll(d.file, d.data);
        const int before = builds;
        EXPECT_EQ(model(cache).path(), cache) << d.what;
        EXPECT_EQ(builds, before + 1) << d.what;
        EXPECT_EQ(readAll(cache), built) << d.what;
        EXPECT_EQ(readAll(key), goodKey) << d.what;
    }

    // What a build killed mid-way left is cleared when the file is made again.
    const QString left = dir.filePath(QStringLiteral("cache/speech/.preview.lm.bin.Ab12Cd"));
    writeAll(left, "half a model");
    makeOld(left);
    QFile::remove(cache);
    EXPECT_EQ(model(cache).path(), cache);
    EXPECT_FALSE(QFile::exists(left));
}

// The copy the app's build made serves as it is, with no cache file and no building, until it no
// longer matches the full model or is damaged; then the cache file is made as for any install.
TEST_F(PreviewModelCache, TheCopyThatCameWithTheAppServesWhileItMatches) {
    const QString shipped = dir.filePath(QStringLiteral("app/share/preview.lm.bin"));
    ASSERT_EQ(model(shipped).path(), shipped);
    builds = 0;

    for (const QString& file : {cache, QString()}) {
        PreviewLanguageModel run = model(file, shipped);
        EXPECT_EQ(run.readyPath(), shipped) << qPrintable(file);
        EXPECT_EQ(run.path(), shipped) << qPrintable(file);
    }
    EXPECT_EQ(builds, 0);
    EXPECT_FALSE(QFileInfo::exists(cache));

    const QByteArray good = readAll(shipped);
    writeAll(shipped, QByteArray(good).replace("binary", "binarx"));
    PreviewLanguageModel damaged = model(cache, shipped);
    EXPECT_TRUE(damaged.readyPath().isEmpty());
    EXPECT_EQ(damaged.path(), cache);
    EXPECT_EQ(builds, 1);
    writeAll(shipped, good);

    // The cache file, once made, is read first; a newer full model outdates both.
    EXPECT_EQ(model(cache, shipped).readyPath(), cache);
    writeAll(source, "a newer full language model");
    PreviewLanguageModel updated = model(cache, shipped);
    EXPECT_TRUE(updated.readyPath().isEmpty());
    EXPECT_EQ(updated.path(), cache);
    EXPECT_EQ(builds, 2);
}

TEST_F(PreviewModelCache, WithoutAPlaceOrAModelThePreviewKeepsTheFullModel) {
    // A file stands where the cache folder would be made; no cache file at all; a folder in its place.
    writeAll(dir.filePath(QStringLiteral("blocked")), "x");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder/preview.lm.bin"))));
    for (const QString& file : {dir.filePath(QStringLiteral("blocked/speech/preview.lm.bin")), QString(),
                                dir.filePath(QStringLiteral("folder/preview.lm.bin"))}) {
        PreviewLanguageModel nowhere = model(file);
        EXPECT_TRUE(nowhere.path().isEmpty()) << qPrintable(file);
        EXPECT_TRUE(nowhere.path().isEmpty()) << qPrintable(file);
    }

    // A full model that cannot be read is not read again at every decoder.
    built.clear();
    builds = 0;
    PreviewLanguageModel unreadable = model(cache);
    EXPECT_TRUE(unreadable.path().isEmpty());
    EXPECT_TRUE(unreadable.path().isEmpty());
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(QFile::exists(cache));
}

// A small full model: pairs and triples, back-off weights at both orders, and eight rare words
// that follow nothing. Its words are in the order of their spelling, as in the full model the app
// uses.
const char* const fullModel = R"(\data\
ngram 1=17
ngram 2=11
ngram 3=5

\1-grams:
-1.0 </s>
-99.0 <s> -0.5
-1.7 a -0.35
-1.3 cat -0.2
-1.8 dog -0.15
-1.6 mat -0.1
-1.5 on -0.25
-4.0 quark
-1.4 sat -0.4
-4.7 sphinx
-1.1 the -0.3
-4.6 tundra
-4.5 umbra
-4.4 vortex
-4.2 xylem
-4.3 yodel
-4.1 zephyr

\2-grams:
-0.4 <s> the -0.2
-0.9 <s> a -0.1
-0.5 the cat -0.3
-0.8 the mat -0.05
-0.3 cat sat -0.15
-0.2 sat on -0.25
-0.6 on the -0.1
-0.7 mat </s>
-0.4 a dog
-0.9 dog sat
-1.2 cat </s>

\3-grams:
-0.1 <s> the cat
-0.2 the cat sat
-0.15 cat sat on
-0.3 sat on the
-0.25 on the mat

\end\
)";

// The full model as the app finds it: in the recogniser's binary form.
class PreviewModelBuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ps = sphinx();
        ASSERT_NE(ps, nullptr);
        math = ps->logmath_init(1.0001, 0, 0);
        writeAll(text, fullModel);
        ngram_model_t* read = ps->ngram_model_read(nullptr, text.toLocal8Bit().constData(), NGRAM_ARPA, math);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(ps->ngram_model_write(read, source.toLocal8Bit().constData(), NGRAM_BIN), 0);
        ps->ngram_model_free(read);
        full = ps->ngram_model_read(nullptr, source.toLocal8Bit().constData(), NGRAM_BIN, math);
        ASSERT_NE(full, nullptr);
    }
    void TearDown() override {
        if (pruned) ps->ngram_model_free(pruned);
        if (full) ps->ngram_model_free(full);
        if (math) ps->logmath_free(math);
    }
    void build(const PreviewLanguageModel::Limits& limits) {
        const QString out = dir.filePath(QStringLiteral("preview.lm.bin"));
        ASSERT_TRUE(PreviewLanguageModel::build(source, limits, out,
                                                dir.filePath(QStringLiteral(".scratch.XXXXXX"))));
        pruned = ps->ngram_model_read(nullptr, out.toLocal8Bit().constData(), NGRAM_BIN, math);
        ASSERT_NE(pruned, nullptr);
        EXPECT_EQ(
            QDir(dir.path()).entryList({QStringLiteral(".scratch*")}, QDir::Files | QDir::Hidden).size(), 0);
    }
    // log10 P(third | first second) in `lm`, with the words named.
    double score(ngram_model_t* lm, const char* first, const char* second, const char* third) {
        int32 used = 0;
        return ps->logmath_log_to_log10(math, ps->ngram_tg_score(lm, ps->ngram_wid(lm, third),
                                                                 ps->ngram_wid(lm, second),
                                                                 ps->ngram_wid(lm, first), &used));
    }
    double pairScore(ngram_model_t* lm, const char* first, const char* second) {
        int32 used = 0;
        return ps->logmath_log_to_log10(
            math, ps->ngram_bg_score(lm, ps->ngram_wid(lm, second), ps->ngram_wid(lm, first), &used));
    }
    // How much of P(. | first) falls on the model's words.
    double pairMass(ngram_model_t* lm, const char* first) {
        double sum = 0;
        for (const char* w : allWords)
            if (std::strcmp(w, "<s>") != 0) sum += std::pow(10.0, pairScore(lm, first, w));
        return sum;
    }

    QTemporaryDir dir;
    QString text = dir.filePath(QStringLiteral("full.lm"));
    QString source = dir.filePath(QStringLiteral("full.lm.bin"));
    const Sphinx* ps = nullptr;
    logmath_t* math = nullptr;
    ngram_model_t* full = nullptr;
    ngram_model_t* pruned = nullptr;
    const char* words[10] = {"<s>", "</s>", "the", "cat", "sat", "on", "mat", "a", "dog", "quark"};
    const char* allWords[17] = {"<s>",   "</s>",   "the",   "cat",    "sat",    "on",
                                "mat",   "a",      "dog",   "quark",  "zephyr", "xylem",
                                "yodel", "vortex", "umbra", "tundra", "sphinx"};
};

TEST_F(PreviewModelBuild, KeepingEverythingScoresEveryTripleAsTheFullModel) {
    build({100, 100, 100});
    for (const char* a : words)
        for (const char* b : words)
            for (const char* c : words)
                if (std::strcmp(c, "<s>") != 0) {
                    EXPECT_NEAR(score(pruned, a, b, c), score(full, a, b, c), 0.01)
                        << a << ' ' << b << ' ' << c;
                }
}

TEST_F(PreviewModelBuild, LimitsKeepTheLikeliestWordsAndTheNGramsThatTellMost) {
    // The sentence's ends and the five likeliest words; of the triples among them, the one that
    // tells most: "<s> the cat" (a likely history, far likelier than backing off gives).
    build({5, 3, 1});
    const uint32* counts = ps->ngram_model_get_counts(pruned);
    EXPECT_EQ(counts[0], 7u);
    EXPECT_EQ(ps->ngram_wid(pruned, "a"), ps->ngram_wid(pruned, "never a word"));
    EXPECT_EQ(counts[2], 1u);
    EXPECT_NEAR(score(pruned, "<s>", "the", "cat"), score(full, "<s>", "the", "cat"), 0.01);
    // It needs "<s> the" and "the cat"; the third pair is the one that tells most of the others.
    EXPECT_EQ(counts[1], 3u);
    EXPECT_NEAR(pairScore(pruned, "<s>", "the"), -0.4, 0.01);
    EXPECT_NEAR(pairScore(pruned, "the", "cat"), -0.5, 0.01);
    EXPECT_NEAR(pairScore(pruned, "sat", "on"), -0.2, 0.01);
    // The words keep the full model's order: the decoder finds a word among a pair's followers by
    // interpolating on their numbers.
    std::vector<const char*> kept{"<s>", "</s>", "the", "cat", "sat", "on", "mat"};
    std::sort(kept.begin(), kept.end(),
              [&](const char* a, const char* b) { return ps->ngram_wid(full, a) < ps->ngram_wid(full, b); });
    for (size_t i = 1; i < kept.size(); ++i)
        EXPECT_LT(ps->ngram_wid(pruned, kept[i - 1]), ps->ngram_wid(pruned, kept[i])) << kept[i];
}

TEST_F(PreviewModelBuild, DroppedPairsLeaveTheirShareToBackingOff) {
    // Every word kept, only two pairs: each history's distribution keeps its mass, what the dropped
    // pairs held going to the words it backs off to, so no dropped pair is less likely than the
    // full model's back-off would make it.
    build({100, 2, 0});
    EXPECT_EQ(ps->ngram_model_get_counts(pruned)[1], 2u);
    for (const char* h : {"<s>", "the", "cat", "sat", "on", "mat", "a", "dog", "quark"})
        EXPECT_NEAR(pairMass(pruned, h), pairMass(full, h), 1e-3) << h;
    // "the cat" and "the mat" are gone: "mat" after "the" gets more than the full model's back-off.
    EXPECT_GT(pairScore(pruned, "the", "mat"), pairScore(full, "the", "quark") - -4.0 + -1.6 + 0.05);
}

TEST_F(PreviewModelBuild, AModelCutShortByAFileSizeLimitIsNoModel) {
    // The text form (under 1 KB) fits, the binary form (hundreds of KB here) does not.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString out = dir.filePath(QStringLiteral("out.lm.bin"));
    const bool built =
        PreviewLanguageModel::build(source, {}, out, dir.filePath(QStringLiteral(".scratch.XXXXXX")));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(built);
    EXPECT_EQ(QFileInfo(out).size(), 64 * 1024) << "the limit did cut the file";
}

TEST_F(PreviewModelBuild, AFullModelNotInTheBinaryFormBuildsNothing) {
    const QByteArray binary = readAll(source);
    // The binary form without its last words, or with more pairs counted than it holds.
    QByteArray spoilt = binary;
    const qsizetype pairCount = qsizetype(std::strlen("Trie Language Model")) + 1 + 4;
    spoilt[pairCount + 1] = char(spoilt[pairCount + 1] + 4);
    for (const QByteArray& content : {QByteArray("not a language model"), QByteArray(fullModel),
                                      binary.left(binary.size() - 40), spoilt}) {
        writeAll(source, content);
        EXPECT_FALSE(PreviewLanguageModel::build(source, {}, dir.filePath(QStringLiteral("out.lm.bin")),
                                                 dir.filePath(QStringLiteral(".scratch.XXXXXX"))))
            << content.left(40).toHex().constData();
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.lm.bin"))));
    }
}

} // namespace
