#include "platform/linux/PreviewDictionary.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoren;

namespace {

const QByteArray words = "forward F AO R W ER D\nten T EH N\nten(2) T IH N\n";

using talvoren::testing::readAll;
using talvoren::testing::writeAll;

// Two model files, a cache file beside them, and a builder that counts its runs. Each
// PreviewDictionary made by dictionary() stands for one run of the app.
class PreviewWords : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writeAll(model, "language model");
        writeAll(dict, "pronunciations");
    }
    PreviewDictionary dictionary(const QString& file, const QString& shipped = {}) {
        return PreviewDictionary(
            {model, dict}, "3 words", file,
            [this] {
                ++builds;
                return lines;
            },
            shipped);
    }
    // The dictionary's lines as the recogniser reads them: without the comment lines.
    static QByteArray entries(const QByteArray& file) {
        QByteArray out;
        for (const QByteArray& line : file.split('\n'))
            if (!line.isEmpty() && !line.startsWith("##")) out += line + '\n';
        return out;
    }

    QTemporaryDir dir;
    QString model = dir.filePath(QStringLiteral("en-us.lm.bin"));
    QString dict = dir.filePath(QStringLiteral("words.dict"));
    QString cache = dir.filePath(QStringLiteral("cache/speech/preview.dict"));
    QByteArray lines = words;
    int builds = 0;
};

TEST_F(PreviewWords, WorkedOutOnceAndReadFromTheFileByLaterRuns) {
    PreviewDictionary first = dictionary(cache);
    EXPECT_EQ(first.path(), cache);
    EXPECT_EQ(first.path(), cache);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(entries(readAll(cache)), words);
    EXPECT_TRUE(first.unwrittenLines().isEmpty());
    // Nobody else may change the words the recogniser listens for.
    EXPECT_FALSE(QFile::permissions(cache) & (QFileDevice::WriteGroup | QFileDevice::WriteOther));

    PreviewDictionary later = dictionary(cache);
    EXPECT_EQ(later.path(), cache);
    EXPECT_EQ(builds, 1);
}

// A kill while the words were written leaves a scratch file beside them. The next launch's first
// look takes it, even with the file whole, and leaves alone one written in the last minute.
TEST_F(PreviewWords, WritesCutOffByAKillAreSweptAtTheNextLaunch) {
    EXPECT_EQ(dictionary(cache).path(), cache);
    const QString old = dir.filePath(QStringLiteral("cache/speech/.preview.dict.AbC123"));
    const QString recent = dir.filePath(QStringLiteral("cache/speech/.preview.dict.XyZ789"));
    writeAll(old, "half the words");
    QFile oldFile(old);
    ASSERT_TRUE(oldFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        oldFile.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    oldFile.close();
    writeAll(recent, "a write under way");

    EXPECT_EQ(dictionary(cache).path(), cache);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(recent));
    EXPECT_EQ(builds, 1);
}

TEST_F(PreviewWords, ChangedModelFilesOrRecipeMakeItAgain) {
    EXPECT_EQ(dictionary(cache).path(), cache);
    ASSERT_EQ(builds, 1);

    // A running app notices an updated model at its next decoder.
    PreviewDictionary running = dictionary(cache);
    EXPECT_EQ(running.path(), cache);
    lines = "ten T EH N\n";
    writeAll(model, "a larger language model");
    EXPECT_EQ(running.path(), cache);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(entries(readAll(cache)), lines);

    // Same size, another time of change.
    QFile touched(dict);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_EQ(dictionary(cache).path(), cache);
    EXPECT_EQ(builds, 3);

    PreviewDictionary otherRecipe({model, dict}, "5 words", cache, [this] {
        ++builds;
        return lines;
    });
    EXPECT_EQ(otherRecipe.path(), cache);
    EXPECT_EQ(builds, 4);
}

TEST_F(PreviewWords, DamagedFileIsNeverUsedAndMadeAgain) {
    ASSERT_EQ(dictionary(cache).path(), cache);
    const QByteArray good = readAll(cache);
    const qsizetype bodyAt = good.indexOf('\n') + 1;
    const struct {
        const char* what;
        QByteArray file;
    } damaged[] = {
        {"cut short", good.left(good.size() - 20)},
        {"cut before its digest", good.left(good.lastIndexOf("## digest"))},
        {"a changed word", QByteArray(good).replace("forward", "fopward")},
        {"a lost line", QByteArray(good).replace("ten T EH N\n", "")},
        {"no header", good.mid(bodyAt)},
        {"empty", QByteArray()},
        {"not a dictionary", QByteArray(4096, '\0')},
    };
    for (const auto& d : damaged) {
        writeAll(cache, d.file);
        const int before = builds;
        EXPECT_EQ(dictionary(cache).path(), cache) << d.what;
        EXPECT_EQ(builds, before + 1) << d.what;
        EXPECT_EQ(readAll(cache), good) << d.what;
    }

    // What a writer killed mid-way left is cleared when the file is made again.
    const QString left = dir.filePath(QStringLiteral("cache/speech/.preview.dict.Ab12Cd"));
    writeAll(left, good.left(1000));
    QFile leftFile(left);
    ASSERT_TRUE(leftFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        leftFile.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    leftFile.close();
    writeAll(cache, "damaged");
    EXPECT_EQ(dictionary(cache).path(), cache);
    EXPECT_FALSE(QFile::exists(left));

    // A folder where the file should be cannot be replaced: the lines stay in memory.
    QFile::remove(cache);
    ASSERT_TRUE(QDir().mkpath(cache));
    PreviewDictionary blocked = dictionary(cache);
    EXPECT_TRUE(blocked.path().isEmpty());
    EXPECT_EQ(blocked.unwrittenLines(), words);
}

// The copy the app's build made serves as it is until it no longer matches the model files or is
// damaged; then the cache file is made as for any install.
TEST_F(PreviewWords, TheCopyThatCameWithTheAppServesWhileItMatches) {
    const QString shipped = dir.filePath(QStringLiteral("app/share/preview.dict"));
    ASSERT_EQ(dictionary(shipped).path(), shipped);
    builds = 0;

    for (const QString& file : {cache, QString()})
        EXPECT_EQ(dictionary(file, shipped).path(), shipped) << qPrintable(file);
    EXPECT_EQ(builds, 0);
    EXPECT_FALSE(QFileInfo::exists(cache));

    const QByteArray good = readAll(shipped);
    writeAll(shipped, QByteArray(good).replace("forward", "fopward"));
    EXPECT_EQ(dictionary(cache, shipped).path(), cache);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(entries(readAll(cache)), words);

    writeAll(shipped, good);
    QFile::remove(cache);
    writeAll(dict, "newer pronunciations");
    EXPECT_EQ(dictionary(cache, shipped).path(), cache);
    EXPECT_EQ(builds, 2);
}

TEST_F(PreviewWords, WithoutACacheFolderTheLinesAreKeptInMemoryOnce) {
    // A file stands where the cache folder would be made.
    writeAll(dir.filePath(QStringLiteral("blocked")), "x");
    for (const QString& file : {dir.filePath(QStringLiteral("blocked/speech/preview.dict")), QString()}) {
        builds = 0;
        PreviewDictionary inMemory = dictionary(file);
        EXPECT_TRUE(inMemory.path().isEmpty());
        EXPECT_EQ(inMemory.unwrittenLines(), words);
        EXPECT_TRUE(inMemory.path().isEmpty());
        EXPECT_EQ(builds, 1);
    }

    // A model that gives no lines is not read again at every decoder.
    lines.clear();
    builds = 0;
    PreviewDictionary unreadable = dictionary(cache);
    EXPECT_TRUE(unreadable.path().isEmpty());
    EXPECT_TRUE(unreadable.unwrittenLines().isEmpty());
    EXPECT_EQ(builds, 1);
    EXPECT_FALSE(QFile::exists(cache));
}

} // namespace
