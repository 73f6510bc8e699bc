/*
 * Covers how voices are remembered from one meeting to the next. VoiceBook merges prints under a
 * name and matches new prints by distance; VoiceStore keeps such a book in a JSON file. Most book
 * tests use prints of a single number, so averages and distances can be checked by hand. The store
 * tests read or write the file directly and open a store on the same path to see what it makes of
 * it. The last test joins learning and recognising with prints computed from generated speech.
 */
#include "meetings/VoiceBook.h"

#include "Voices.h"
#include "meetings/Diarization.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace talvoren {
namespace {

const QDateTime at = QDateTime::fromString(QStringLiteral("2026-12-16T09:00:00Z"), Qt::ISODate);

VoiceBook::Person person(const QString& name, VoicePrint print, qint64 meetings = 1) {
    return VoiceBook::Person{name, std::move(print), meetings, at};
}

TEST(VoiceBookLearn, NamesPrintsAndWeights) {
    VoiceBook book;
    book.people << person(QStringLiteral("ana"), {1.0f}, 3) << person(QStringLiteral("Bo"), {1.0f}, 20);
    // Names match without regard to case or outer spaces, and the latest spelling is kept. The
    // print is a mean weighted by meetings: (3 * 1.0 + 2.0) / 4 = 1.25.
    book.learn(QStringLiteral("  Ana\t"), {2.0f}, at.addDays(1));
    EXPECT_EQ(book.people[0], (VoiceBook::Person{"Ana", {1.25f}, 4, at.addDays(1)}));
    book.learn(QStringLiteral("bo"), {2.0f}, at);
    // The old print's weight is capped: 1.1 is (9 * 1.0 + 2.0) / 10, whereas the full 20 meetings
    // would give about 1.05. A known voice can therefore still drift towards newer recordings.
    EXPECT_FLOAT_EQ(book.people[1].print[0], 1.1f);
    EXPECT_EQ(book.people[1].name, QStringLiteral("bo"));

    // Placeholder labels and blanks must not become people, in whatever case they are written. The
    // same goes for Cy, who comes with an empty print, so the book stays at two.
    for (const char* generic : {"you", "Them", "Speaker 2", "SPEAKER 10", "", "  "})
        book.learn(generic, {1}, at);
    book.learn(QStringLiteral("Cy"), {}, at);
    EXPECT_EQ(book.people.size(), 2);
    // Without a number this counts as an ordinary name.
    book.learn(QStringLiteral("Speaker"), {3}, at);
    EXPECT_EQ(book.people.last().name, QStringLiteral("Speaker"));

    VoiceBook shorter;
    shorter.people << person(QStringLiteral("Di"), VoicePrint(12, 1.0f));
    // Prints of different lengths do not fail: 12 stored values and 10 new ones leave 10.
    shorter.learn(QStringLiteral("Di"), VoicePrint(10, 1.0f), at);
    EXPECT_EQ(shorter.people[0].print.size(), 10u);
}

TEST(VoiceBookRecognise, DistanceMarginAndOneNamePerLabel) {
    VoiceBook empty;
    EXPECT_TRUE(empty.recognise({{QStringLiteral("Speaker 1"), {0.0f}}}).isEmpty());

    VoiceBook one;
    one.people << person(QStringLiteral("Ana"), {0.0f});
    // A distance of 2.8 is still accepted and 2.81 is not. With one person in the book there is no
    // runner-up to compare with.
    EXPECT_EQ(one.recognise({{QStringLiteral("Speaker 1"), {2.8f}}}).value(QStringLiteral("Speaker 1")),
              QStringLiteral("Ana"));
    EXPECT_TRUE(one.recognise({{QStringLiteral("Speaker 1"), {2.81f}}}).isEmpty());
    // Comparisons with NaN are false, so a check written as "too far, skip" would let this print
    // through.
    EXPECT_TRUE(
        one.recognise({{QStringLiteral("Speaker 1"), {std::numeric_limits<float>::quiet_NaN()}}}).isEmpty());

    VoiceBook two;
    two.people << person(QStringLiteral("Ana"), {0.0f}) << person(QStringLiteral("Bo"), {2.85f});
    EXPECT_TRUE(two.recognise({{QStringLiteral("S"), {1.0f}}}).isEmpty()); // 1.0 and 1.85: margin 0.85
    VoiceBook wider;
    wider.people << person(QStringLiteral("Ana"), {0.0f}) << person(QStringLiteral("Bo"), {3.0f});
    // Distances 1.0 and 2.0 leave a margin of 1.0, which is enough, while 0.85 above was not.
    EXPECT_EQ(wider.recognise({{QStringLiteral("S"), {1.0f}}}).value(QStringLiteral("S")),
              QStringLiteral("Ana"));

    // Both labels are nearest to Ana; only the closer one gets her, the other is not offered Bo.
    const auto result =
        wider.recognise({{QStringLiteral("Speaker 1"), {0.5f}}, {QStringLiteral("Speaker 2"), {0.2f}}});
    // Speaker 1 is 0.5 from Ana and Speaker 2 is 0.2. Speaker 1 is also 2.5 from Bo, within the
    // distance limit, and still stays unnamed.
    EXPECT_EQ(result, (QMap<QString, QString>{{QStringLiteral("Speaker 2"), QStringLiteral("Ana")}}));
}

class VoiceStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("Talvoren/voices.json")); }
    QByteArray read() const {
        QFile f(path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void write(const QByteArray& bytes) {
        // QFile does not create missing folders, so the folder has to exist before the file is
        // opened.
        QDir().mkpath(dir.filePath(QStringLiteral("Talvoren")));
        QFile f(path());
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(VoiceStoreTest, FileIsCompactWithReferenceDatesAndReadsBack) {
    VoiceStore store(path());
    store.learn(QStringLiteral("Ana"), VoicePrint{0.1f, -3.25f}, true);
    // Neither of the next two calls may add anyone: Bo has no print, and Cy is passed with false.
    store.learn(QStringLiteral("Bo"), std::nullopt, true);
    store.learn(QStringLiteral("Cy"), VoicePrint{1.0f}, false);
    const QByteArray bytes = read();
    // The float 0.1f must appear as 0.1, not with the extra digits it has as a double, and still
    // read back as exactly the same float.
    EXPECT_TRUE(bytes.startsWith(R"({"people":[{"name":"Ana","print":[0.1,-3.25],"meetings":1,"updated":)"))
        << bytes.constData();
    EXPECT_FALSE(bytes.contains('\n'));
    const double updated = QJsonDocument::fromJson(bytes)["people"][0]["updated"].toDouble();
    // The stored seconds count from a point 978307200 seconds after the Unix epoch. The tolerance
    // of 60 allows for the time the test takes.
    EXPECT_NEAR(updated, double(QDateTime::currentSecsSinceEpoch() - 978307200), 60);
    EXPECT_EQ(QFile(path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    VoiceStore again(path());
    EXPECT_EQ(again.book(), store.book());
    EXPECT_EQ(again.book().people.size(), 1);
    EXPECT_EQ(again.book().people[0].print[0], 0.1f);
}

TEST_F(VoiceStoreTest, AnUnreadableBookIsMovedAsideNotOverwritten) {
    // Valid JSON, but without the "updated" field the whole book counts as unreadable.
    const QByteArray missingUpdated = R"({"people":[{"name":"Ana","print":[1],"meetings":1}]})";
    write(missingUpdated);
    VoiceStore store(path());
    EXPECT_TRUE(store.book().people.isEmpty());
    store.learn(QStringLiteral("Bo"), VoicePrint{1.0f}, true);
    const QStringList aside =
        QDir(dir.filePath(QStringLiteral("Talvoren"))).entryList({"voices.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(QStringLiteral("Talvoren/") + aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old bytes survive unchanged under the new name, while the usual path holds a fresh book
    // with Bo.
    EXPECT_EQ(kept.readAll(), missingUpdated);
    EXPECT_TRUE(read().contains("\"Bo\""));
}

TEST_F(VoiceStoreTest, NumbersNoBookCanHoldReadAsAnUnreadableBook) {
    // Each entry is valid JSON with one number out of range; 1e300, for example, does not fit in a
    // float print or a 64-bit count.
    const char* const cases[] = {
        R"({"people":[{"name":"Ana","print":[1],"meetings":1,"updated":1e300}]})",
        R"({"people":[{"name":"Ana","print":[1],"meetings":1,"updated":-1e300}]})",
        R"({"people":[{"name":"Ana","print":[1],"meetings":1e300,"updated":0}]})",
        R"({"people":[{"name":"Ana","print":[1],"meetings":-2,"updated":0}]})",
        R"({"people":[{"name":"Ana","print":[1e300],"meetings":1,"updated":0}]})",
    };
    for (const char* json : cases) {
        write(json);
        EXPECT_TRUE(VoiceStore(path()).book().people.isEmpty()) << json;
    }
    // The same shape with ordinary numbers loads, so it is the numbers above that are refused.
    write(R"({"people":[{"name":"Ana","print":[1],"meetings":3,"updated":0}]})");
    EXPECT_EQ(VoiceStore(path()).book().people.size(), 1);
}

TEST_F(VoiceStoreTest, NonFiniteBookIsNotWritten) {
    VoiceStore store(path());
    store.learn(QStringLiteral("Ana"), VoicePrint{1.0f}, true);
    const QByteArray before = read();
    VoiceBook bad = store.book();
    // JSON has no way to write infinity, so save() has to report failure and leave the previous
    // file as it was.
    bad.people[0].print[0] = std::numeric_limits<float>::infinity();
    store.setBook(bad);
    EXPECT_FALSE(store.save());
    EXPECT_EQ(read(), before);
}

TEST(RememberedVoices, ALearnedVoiceIsRecognisedInAnotherRecording) {
    // Computes one print over the whole utterance, with its end given in seconds. Dereferencing
    // the result requires that a print could be made.
    const auto print = [](const testing::Voice& voice, qsizetype text) {
        const std::vector<float> speech = testing::say(voice, text);
        return *Diarization::voiceprint(speech, {{0.0, double(speech.size()) / 16000}});
    };
    VoiceBook book;
    book.learn(QStringLiteral("Greta"), print(testing::high, 0), at);
    book.learn(QStringLiteral("Tomas"), print(testing::low, 1), at);
    // Both voices now say text 2, which neither was learned from, so the match has to rest on the
    // voice and not on the words.
    const VoicePrints later{{QStringLiteral("Speaker 1"), print(testing::high, 2)},
                            {QStringLiteral("Speaker 2"), print(testing::low, 2)}};
    EXPECT_EQ(book.recognise(later),
              (QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Greta")},
                                      {QStringLiteral("Speaker 2"), QStringLiteral("Tomas")}}));
}

} // namespace
} // namespace talvoren
