#include "platform/linux/PreviewLanguageModel.h"
#include "platform/linux/SphinxLibrary.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>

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
    PreviewLanguageModel model(const QString& file) {
        return PreviewLanguageModel({source}, "20 words", file, [this](const QString& to, const QString&) {
            ++builds;
            QFile out(to);
            return !built.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(built) == built.size();
        });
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
// that follow nothing.
const char* const fullModel = R"(\data\
ngram 1=17
ngram 2=11
ngram 3=5

\1-grams:
-99.0 <s> -0.5
-1.0 </s>
-1.1 the -0.3
-1.3 cat -0.2
-1.4 sat -0.4
-1.5 on -0.25
-1.6 mat -0.1
-1.7 a -0.35
-1.8 dog -0.15
-4.0 quark
-4.1 zephyr
-4.2 xylem
-4.3 yodel
-4.4 vortex
-4.5 umbra
-4.6 tundra
-4.7 sphinx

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

class PreviewModelBuild : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ps = sphinx();
        ASSERT_NE(ps, nullptr);
        math = ps->logmath_init(1.0001, 0, 0);
        writeAll(source, fullModel);
        full = ps->ngram_model_read(nullptr, source.toLocal8Bit().constData(), NGRAM_ARPA, math);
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

    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("full.lm"));
    const Sphinx* ps = nullptr;
    logmath_t* math = nullptr;
    ngram_model_t* full = nullptr;
    ngram_model_t* pruned = nullptr;
    const char* words[10] = {"<s>", "</s>", "the", "cat", "sat", "on", "mat", "a", "dog", "quark"};
};

TEST_F(PreviewModelBuild, KeepingEverythingScoresEveryTripleAsTheFullModel) {
    build({100, 100, 100, 100});
    for (const char* a : words)
        for (const char* b : words)
            for (const char* c : words)
                if (std::strcmp(c, "<s>") != 0) {
                    EXPECT_NEAR(score(pruned, a, b, c), score(full, a, b, c), 0.01)
                        << a << ' ' << b << ' ' << c;
                }
}

TEST_F(PreviewModelBuild, LimitsKeepTheLikeliestWordsPairsAndTriples) {
    // The sentence's ends and the five likeliest words; pairs among the first four of those; triples
    // of pairs among the first three, ending in one of the first four.
    build({5, 4, 3, 4});
    const uint32* counts = ps->ngram_model_get_counts(pruned);
    EXPECT_EQ(counts[0], 7u);
    EXPECT_EQ(ps->ngram_wid(pruned, "a"), ps->ngram_wid(pruned, "never a word"));
    // <s> the, the cat, cat </s>; then <s> the cat.
    EXPECT_EQ(counts[1], 3u);
    EXPECT_EQ(counts[2], 1u);
    for (const auto& [a, b, c] : std::initializer_list<std::array<const char*, 3>>{
             {"<s>", "the", "cat"}, {"sat", "the", "cat"}, {"cat", "the", "on"}})
        EXPECT_NEAR(score(pruned, a, b, c), score(full, a, b, c), 0.01) << a << ' ' << b << ' ' << c;
    // A pair beyond the limits backs off through its first word's weight.
    EXPECT_NEAR(score(pruned, "on", "sat", "on"), -0.4 - 1.5, 0.01);
    // None of "the cat"'s triples is kept, so none of their share is set aside: it backs off at no cost.
    EXPECT_NEAR(score(pruned, "the", "cat", "</s>"), -1.2, 0.01);
    EXPECT_NEAR(score(full, "the", "cat", "</s>"), -1.5, 0.01);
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

TEST_F(PreviewModelBuild, AnUnreadableFullModelBuildsNothing) {
    writeAll(source, "not a language model");
    EXPECT_FALSE(PreviewLanguageModel::build(source, {}, dir.filePath(QStringLiteral("out.lm.bin")),
                                             dir.filePath(QStringLiteral(".scratch.XXXXXX"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.lm.bin"))));
}

} // namespace
