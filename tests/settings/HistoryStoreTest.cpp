/*
 * Runs the dictation history against real files in a temporary folder. A store reads history.json
 * from its folder when it is built and writes the list back when the list changes, so most
 * persistence checks build a second store on the same folder and compare. The fixture hooks a
 * usage counter to each store it makes, and all those counters feed one shared UsageStats and one
 * milestone list. Items are kept newest first, with the newest at index 0. The tests cover the
 * size limit, the JSON form, file modes, and what becomes of a file that cannot be read.
 */
#include "settings/HistoryStore.h"

#include "platform/DamageNotices.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "support/FileMode.h"
#include "support/MemoryPreferences.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// A whole second in UTC: saved dates carry no fraction, so an item dated from here still compares
// equal after being written and read back.
const QDateTime t0 = QDateTime(QDate(2025, 3, 1), QTime(9, 30, 5), Qt::UTC);

// The number n sets both the date and the app name, so a test can tell from a date which item it
// holds: makeItem(501) is dated 501 seconds after t0, at 09:38:26. The optional fields stay unset,
// and the default text counts as two words.
HistoryItem makeItem(int n, const QString& text = QStringLiteral("hello there")) {
    HistoryItem item;
    item.date = t0.addSecs(n);
    item.appName = QStringLiteral("Notes %1").arg(n);
    item.bundleID = QStringLiteral("org.example.notes");
    item.raw = text;
    item.text = text;
    item.tone = Tone::formal;
    item.duration = 1.5;
    item.cleanup = QStringLiteral("rules");
    return item;
}

// A file that cannot be opened yields empty bytes, so comparing the result with non-empty contents
// also proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Opening with WriteOnly replaces earlier contents, and the QFile destructor closes the file on
// return, so the bytes are in place before a store is built. The assertion leaves only this helper
// when it fails; the calling test carries on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class HistoryStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<HistoryStore> makeStore(const QString& folder) {
        auto store = std::make_unique<HistoryStore>(folder);
        // Both callbacks capture the fixture, so a store must not be used after the fixture is
        // gone. Stores are locals of the test bodies, which end first.
        new UsageCounter(
            *store, [this]() -> UsageStats& { return usage; },
            [this](const QString& name) { milestones << name; }, store.get());
        return store;
    }
    std::unique_ptr<HistoryStore> makeStore() { return makeStore(dir.path()); }
    QString file() const { return dir.filePath(QStringLiteral("history.json")); }

    QTemporaryDir dir;
    testing::MemoryPreferences prefs;
    // Built from prefs, so it has to be declared after it. The clock is fixed at t0, which is why
    // the tests ask for words(t0) to get the count of the current day.
    UsageStats usage{prefs, [] { return t0; }, nullptr};
    QStringList milestones;
};

// The milestone depends on how full the list is when an item arrives. The checks find one
// milestone after the first add, still one after the ninth, and dictation_10 exactly once after
// the eleventh, so passing ten must not report it again.
TEST_F(HistoryStoreTest, MilestonesFollowTheListBeforeInsertion) {
    auto store = makeStore();
    for (int n = 1; n <= 11; ++n) {
        store->add(makeItem(n));
        if (n == 1) {
            EXPECT_EQ(milestones, QStringList{"first_dictation"});
        }
        if (n == 9) {
            EXPECT_EQ(milestones, QStringList{"first_dictation"});
        }
    }
    EXPECT_EQ(milestones, (QStringList{"first_dictation", "dictation_10"}));

    // Deleting everything makes the next dictation a first one again; the milestone service
    // is the one that remembers it was already recorded.
    store->setItems({});
    store->add(makeItem(12));
    EXPECT_EQ(milestones.last(), "first_dictation");
}

// Adds one item more than the limit of 500. Item 1 falls out at the old end, leaving 501 down to
// 2, and the second store proves that the file was cut at the same place as the list.
TEST_F(HistoryStoreTest, KeepsTheNewest500InMemoryAndOnDisk) {
    auto store = makeStore();
    for (int n = 1; n <= 501; ++n)
        store->add(makeItem(n));
    ASSERT_EQ(store->items().size(), 500);
    EXPECT_EQ(store->items().first().date, t0.addSecs(501));
    EXPECT_EQ(store->items().last().date, t0.addSecs(2)); // the first one is gone

    const auto reread = makeStore();
    EXPECT_EQ(reread->items(), store->items());
}

// From 2000 stored items the store keeps the 500 newest, 2000 down to 1501. Adding item 2001 then
// pushes out 1501, so the last one left is 1502, and only this change shortens the file.
TEST_F(HistoryStoreTest, ALongerFileIsCutAtLoadAndRewrittenOnlyAtTheNextChange) {
    QJsonArray newestFirst;
    for (int n = 2000; n >= 1; --n)
        newestFirst.append(makeItem(n).toJson());
    // The exact bytes are kept, so that even a rewrite with equal contents but another layout
    // would show up in the comparison after loading.
    const QByteArray original = QJsonDocument(newestFirst).toJson(QJsonDocument::Compact);
    writeAll(file(), original);

    auto store = makeStore();
    ASSERT_EQ(store->items().size(), 500);
    EXPECT_EQ(store->items().first().date, t0.addSecs(2000));
    EXPECT_EQ(store->items().last().date, t0.addSecs(1501));
    // Reading alone leaves the user's file as it was.
    EXPECT_EQ(readAll(file()), original);

    store->add(makeItem(2001));
    ASSERT_EQ(store->items().size(), 500);
    EXPECT_EQ(store->items().last().date, t0.addSecs(1502));
    const auto written = HistoryStore::read(file());
    // The result is dereferenced on the next line, so the test has to stop here if the file could
    // not be read.
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, store->items());
}

TEST_F(HistoryStoreTest, FileIsACompactArrayNewestFirstWithIsoDates) {
    auto store = makeStore();
    store->add(makeItem(0));
    store->add(makeItem(1));
    const QByteArray bytes = readAll(file());
    // Indented JSON from Qt contains line breaks and compact JSON does not, so looking for one
    // newline is enough to tell the two forms apart.
    EXPECT_FALSE(bytes.contains('\n'));
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject newest = array.at(0).toObject();
    // Item 1 was added second and is dated one second after t0, so 09:30:06 at index 0 proves the
    // order as well as the date format.
    EXPECT_EQ(newest.value("date").toString(), "2025-03-01T09:30:06Z");
    EXPECT_EQ(newest.value("tone").toString(), "formal");
    EXPECT_EQ(newest.value("id").toString().size(), 36);
    EXPECT_EQ(array.at(1).toObject().value("date").toString(), "2025-03-01T09:30:05Z");
}

// An unset optional has to lose its key altogether, not be written as null or as an empty value.
// The bare item also has to come back with those fields unset, or the comparison at index 1 would
// fail.
TEST_F(HistoryStoreTest, OptionalFieldsAreLeftOutWhenAbsentAndReadBack) {
    HistoryItem bare = makeItem(1);
    HistoryItem full = makeItem(2);
    full.mode = DictationMode::ask;
    full.transcriber = QStringLiteral("whisper-large-v3");
    full.latencyMs = 842;
    full.languageNote = QStringLiteral("Heard Hindi");

    const QJsonObject json = bare.toJson();
    for (const char* key : {"mode", "transcriber", "latencyMs", "languageNote"})
        EXPECT_FALSE(json.contains(QLatin1String(key))) << key;

    auto store = makeStore();
    store->add(bare);
    store->add(full);
    const auto reread = makeStore();
    ASSERT_EQ(reread->items().size(), 2);
    EXPECT_EQ(reread->items().at(0), full);
    EXPECT_EQ(reread->items().at(1), bare);
}

// The fraction is cut off, not rounded: 09:30:05.750 is written as 09:30:05, where rounding would
// give 09:30:06. The reader refuses dates with a fraction, so writing one would make the whole
// file unreadable at the next load.
TEST_F(HistoryStoreTest, WritingDropsFractionsOfASecond) {
    HistoryItem item = makeItem(0);
    item.date = t0.addMSecs(750);
    EXPECT_EQ(item.toJson().value("date").toString(), "2025-03-01T09:30:05Z");
}

// Both halves have to stay on the device. The same transcriber, apple-speech, passes with the
// snippet cleanup but fails with api, and whisper-large-v3 fails even with cleanup off. An item
// that does not say who transcribed it is not credited as on-device.
TEST(HistoryItemTest, StayedOnDevice) {
    struct Case {
        std::optional<QString> transcriber;
        QString cleanup;
        bool expected;
    };
    const Case cases[] = {
        {QStringLiteral("apple-speech"), QStringLiteral("api"), false},
        {QStringLiteral("apple-speech · whisper on-device"), QStringLiteral("rules"), true},
        {QStringLiteral("apple-speech"), QStringLiteral("snippet"), true},
        {QStringLiteral("apple-dictation (Apple servers)"), QStringLiteral("off"), false},
        {QStringLiteral("whisper-large-v3"), QStringLiteral("off"), false},
        {std::nullopt, QStringLiteral("apple"), false},
        {QStringLiteral("apple-speech"), QStringLiteral("command"), false},
    };
    for (const Case& c : cases) {
        HistoryItem item = makeItem(0);
        item.transcriber = c.transcriber;
        item.cleanup = c.cleanup;
        EXPECT_EQ(item.stayedOnDevice(), c.expected)
            << c.transcriber.value_or("-").toStdString() << " " << c.cleanup.toStdString();
    }
}

// Words are what lies between runs of white space. Leading, trailing and repeated blanks add no
// empty words, so text made only of blanks counts 0, as a null string does.
TEST(HistoryItemTest, WordCount) {
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("   two    words\n"), 2},
        {QString(), 0},
        {QStringLiteral(" \t\n "), 0},
        {QStringLiteral("one"), 1},
        {QStringLiteral("नमस्ते दुनिया"), 2},
        {QStringLiteral("a\u00a0b\u2003c"), 3}, // no-break and em spaces separate too
    };
    for (const auto& [text, expected] : cases) {
        HistoryItem item = makeItem(0, text);
        EXPECT_EQ(item.wordCount(), expected) << text.toStdString();
    }
}

// The most recent item sits at the front, so last() matches items().first() and not
// items().last(). On an empty history it returns an empty optional.
TEST_F(HistoryStoreTest, LastIsTheMostRecentItem) {
    auto store = makeStore();
    EXPECT_FALSE(store->last().has_value());
    store->add(makeItem(1));
    store->add(makeItem(2));
    ASSERT_TRUE(store->last().has_value());
    EXPECT_EQ(store->last()->appName, "Notes 2");
}

// Building a store on an empty folder must not leave a file behind; the file appears with the
// first item.
TEST_F(HistoryStoreTest, MissingFileStartsEmptyAndTheFirstAddCreatesIt) {
    auto store = makeStore();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
    store->add(makeItem(1));
    EXPECT_EQ(QJsonDocument::fromJson(readAll(file())).array().size(), 1);
}

// An undated item is turned away before it reaches the list, the file or the counters. Each test
// item has two words, so a total of 2 shows that only the first was counted; counting both would
// give 4.
TEST_F(HistoryStoreTest, AnItemWithoutADateIsRefused) {
    auto store = makeStore();
    store->add(makeItem(1));
    HistoryItem undated = makeItem(2);
    undated.date = QDateTime();
    store->add(undated);
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(usage.words(t0), 2) << "only the dated item was counted";
    // The file still reads back whole at the next launch.
    EXPECT_EQ(makeStore()->items().size(), 1);
}

// As any damaged record: the file is read as damaged, not with a latency that overflowed.
TEST_F(HistoryStoreTest, AnItemWithALatencyNoClockReachesIsADamagedRecord) {
    auto store = makeStore();
    store->add(makeItem(1));
    store->add(makeItem(2));
    // This local hides the fixture's file() for the rest of the test.
    QFile file(store->fileURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonArray items = QJsonDocument::fromJson(file.readAll()).array();
    file.close();
    QJsonObject first = items[0].toObject();
    // Far beyond the range of a 64-bit integer, which ends near 9.2e18, so the number has to be
    // refused before it is converted.
    first.insert(QStringLiteral("latencyMs"), 6.5e58);
    items[0] = first;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(items).toJson());
    file.close();
    // Only one of the two records was spoiled, yet nothing is loaded: a single bad record makes
    // the whole file count as damaged, and the good one is not picked out.
    EXPECT_TRUE(makeStore()->items().isEmpty());
}

// Folder and file start out readable by others, 0755 and 0644. Building the store has to narrow
// both, to 0700 and 0600, and the rewrite caused by an add must not widen the file again.
TEST_F(HistoryStoreTest, TheFileIsTheUsersAlone) {
    const QString folder = dir.filePath(QStringLiteral("Talvoren"));
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    writeAll(folder + QStringLiteral("/history.json"), "[]");
    ::chmod(QFile::encodeName(folder + QStringLiteral("/history.json")).constData(), 0644);
    auto store = makeStore(folder);
    EXPECT_EQ(testing::modeOf(folder), mode_t(0700));
    EXPECT_EQ(testing::modeOf(folder + QStringLiteral("/history.json")), mode_t(0600))
        << "tightened when opened";
    store->add(makeItem(1));
    EXPECT_EQ(testing::modeOf(folder + QStringLiteral("/history.json")), mode_t(0600));
}

// A failed write must not lose the dictation for the running program: the item stays in the list
// and its three words are counted. The single write of usage.days shows that one dictation saves
// the counters once.
TEST_F(HistoryStoreTest, AddFeedsTheUsageCountersEvenWhenTheFileCannotBeWritten) {
    // A plain file where the folder should be: nothing can be written below it.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    writeAll(blocked, "x");
    auto store = makeStore(blocked);
    store->add(makeItem(1, QStringLiteral("three little words")));
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_EQ(usage.words(t0), 3);
    EXPECT_TRUE(prefs.contains(QStringLiteral("usage.days")));
    EXPECT_EQ(prefs.writes(QStringLiteral("usage.days")), 1);
}

// Each record below starts out valid and has one thing spoiled, so a case fails for that reason
// alone. Unknown enum names, a missing key and a value of the wrong type are treated just like
// broken JSON: the store starts empty and the file is moved aside byte for byte.
TEST_F(HistoryStoreTest, AnUnreadableFileIsSetAsideAsItWasBeforeAnythingIsWritten) {
    const QByteArray good = QJsonDocument(QJsonArray{makeItem(0).toJson()}).toJson();
    QJsonObject noText = makeItem(0).toJson();
    noText.remove("text");
    QJsonObject badTone = makeItem(0).toJson();
    badTone.insert("tone", "shouty");
    QJsonObject badMode = makeItem(0).toJson();
    badMode.insert("mode", "sing");
    QJsonObject fraction = makeItem(0).toJson();
    fraction.insert("date", "2025-03-01T09:30:05.250Z");
    QJsonObject textLatency = makeItem(0).toJson();
    textLatency.insert("latencyMs", "fast");

    const std::pair<const char*, QByteArray> cases[] = {
        {"damaged JSON", good.left(good.size() / 2)},
        {"not an array", "{}"},
        {"missing key", QJsonDocument(QJsonArray{makeItem(1).toJson(), noText}).toJson()},
        {"unknown tone", QJsonDocument(QJsonArray{badTone}).toJson()},
        {"unknown mode", QJsonDocument(QJsonArray{badMode}).toJson()},
        {"fractional date", QJsonDocument(QJsonArray{fraction}).toJson()},
        {"latency as text", QJsonDocument(QJsonArray{textLatency}).toJson()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // A folder for each case, because a file set aside by an earlier case would push the next
        // one to a numbered name.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("history.json"));
        writeAll(path, bytes);

        auto store = makeStore(folder.path());
        EXPECT_TRUE(store->items().isEmpty());
        // Where the notice names it as soon as it is told.
        const QString aside = folder.filePath(QStringLiteral("history.unreadable.json"));
        // The file has been moved, not copied, by the time the constructor returns, so the next
        // write cannot overwrite the only copy.
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(readAll(aside), bytes);
        EXPECT_TRUE(store->unreadableNotice().endsWith(DamageNotices::named(aside)))
            << store->unreadableNotice().toStdString();

        // The first write after the damage creates a new history.json, which has to load normally
        // while the set-aside bytes stay unchanged.
        store->add(makeItem(5));
        EXPECT_EQ(readAll(aside), bytes);
        EXPECT_EQ(makeStore(folder.path())->items(), store->items());
    }
}

// The plain name is already taken by "first", so the damaged "second" goes to the name ending in
// -2. The writes that follow find a readable history.json and must not produce a -3.
TEST_F(HistoryStoreTest, EarlierSetAsideFilesAreNeverReplaced) {
    writeAll(dir.filePath(QStringLiteral("history.unreadable.json")), "first");
    writeAll(file(), "second");
    auto store = makeStore();
    // The notice names the file where it went, beside the one set aside before.
    EXPECT_TRUE(store->unreadableNotice().endsWith(
        DamageNotices::named(dir.filePath(QStringLiteral("history.unreadable-2.json")))))
        << store->unreadableNotice().toStdString();
    store->setItems({makeItem(1)});
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("history.unreadable.json"))), "first");
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("history.unreadable-2.json"))), "second");
    // Once set aside, later writes just replace the readable file.
    store->add(makeItem(2));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("history.unreadable-3.json"))));
    EXPECT_EQ(makeStore()->items().size(), 2);
}

// Three adds and one assignment give four notifications. Removing index 1 drops item 2, the middle
// one, so the reread list has to be items 3 and 1 in that order.
TEST_F(HistoryStoreTest, AssigningItemsRewritesTheFileAndNotifies) {
    auto store = makeStore();
    int notified = 0;
    QObject::connect(store.get(), &HistoryStore::itemsChanged, [&] { ++notified; });
    store->add(makeItem(1));
    store->add(makeItem(2));
    store->add(makeItem(3));
    QList<HistoryItem> kept = store->items();
    kept.removeAt(1);
    store->setItems(kept);
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(makeStore()->items(), kept);
}

} // namespace
} // namespace talvoren
