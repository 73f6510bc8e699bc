/*
 * Drives a ScratchpadStore against a folder inside a temporary directory and checks both the notes
 * in memory and the JSON file it writes. The store's clock and its save delay read one shared
 * ManualTime, so advancing it ages the notes and runs down the debounce together, with no real
 * waiting. Finished saves land in a list whose length serves as the write count. A test that reads
 * the file first flushes, waits for a save to be reported, or lets the store go out of scope.
 */
#include "shell/ScratchpadStore.h"

#include "platform/DamageNotices.h"
#include "shell/ManualSaveDelay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using namespace std::chrono_literals;
using testing::ManualSaveDelay;
using testing::ManualTime;
using testing::waitFor;

// A file that can't be opened reads as empty bytes, so a missing file shows up as a failed
// comparison in the caller.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The assertion leaves only this helper, not the calling test. The bytes are on disk on return
// because the QFile closes as it goes out of scope.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class ScratchpadStoreTest : public ::testing::Test {
protected:
    // The clock lambda holds its own shared pointer to the time, but the signal handler holds a
    // plain pointer to the fixture, so a store must not outlive the test that made it.
    std::unique_ptr<ScratchpadStore> makeStore() {
        auto store = std::make_unique<ScratchpadStore>(
            folder(), [t = time] { return t->now; }, std::make_unique<ManualSaveDelay>(time));
        QObject::connect(store.get(), &ScratchpadStore::saveFinished, [this](bool ok) { saves << ok; });
        return store;
    }
    QString folder() const { return dir.filePath(QStringLiteral("Talvoren")); }
    QString file() const { return folder() + QStringLiteral("/Scratchpad.json"); }
    // A note that doesn't decode becomes a default one instead of being dropped, so the count
    // still matches the array and the fault shows in the comparison. Anything but a JSON array
    // gives an empty list, so check the size before indexing if the file may be missing.
    QList<ScratchNote> onDisk() const {
        QList<ScratchNote> notes;
        for (const QJsonValue& v : QJsonDocument::fromJson(readAll(file())).array())
            notes << ScratchNote::fromJson(v.toObject()).value_or(ScratchNote{});
        return notes;
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>();
    // One entry per saveFinished, accumulated over every store the test makes.
    QList<bool> saves;
};

TEST_F(ScratchpadStoreTest, CaptureMergesIntoTheNewestNoteOnlyWhileItIsRecentAndShort) {
    struct Case {
        const char* name;
        int ageSeconds;
        QString before;
        bool merges;
        QString mergedText;
    };
    // The limit applies to the note before merging, not to the result: 3999 characters still take
    // the blank line and "second", ending at 4007, while 4000 start a new note.
    const QString long3999(3999, QLatin1Char('a'));
    const QString long4000(4000, QLatin1Char('a'));
    // A combining accent makes two code units one character: the limit counts characters.
    QString accented3999;
    // Gives 7998 code units but 3999 characters, so a limit on QString::size() would wrongly
    // refuse this merge.
    for (int i = 0; i < 3999; ++i)
        accented3999 += QStringLiteral("e\u0301");
    const QList<Case> cases{
        {"ten seconds", 10, "first", true, "first\n\nsecond"},
        {"299 seconds", 299, "first", true, "first\n\nsecond"},
        {"exactly 300 seconds", 300, "first", false, {}},
        {"3999 characters", 60, long3999, true, long3999 + "\n\nsecond"},
        {"4000 characters", 60, long4000, false, {}},
        {"3999 accented characters", 60, accented3999, true, accented3999 + "\n\nsecond"},
        {"an empty new note", 10, "", true, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a file left by the previous case could satisfy the count on disk at the
        // end.
        QDir(folder()).removeRecursively();
        auto store = makeStore();
        const ScratchNote older{QUuid::createUuid(), time->now.addDays(-1), time->now.addDays(-1), "older"};
        // Created lies five seconds before updated. In the 299 second case the note was created
        // 304 seconds ago and still merges, which shows that age runs from the last update.
        const ScratchNote newest{QUuid::createUuid(), time->now.addSecs(-c.ageSeconds - 5),
                                 time->now.addSecs(-c.ageSeconds), c.before};
        store->setNotes({newest, older});
        store->capture(QStringLiteral("  \n second \n"));

        const QList<ScratchNote> notes = store->notes();
        if (c.merges) {
            ASSERT_EQ(notes.size(), 2);
            EXPECT_EQ(notes[0].id, newest.id);
            EXPECT_EQ(notes[0].created, newest.created);
            EXPECT_EQ(notes[0].updated, time->now);
            EXPECT_EQ(notes[0].text, c.mergedText);
        } else {
            ASSERT_EQ(notes.size(), 3);
            EXPECT_NE(notes[0].id, newest.id);
            EXPECT_EQ(notes[0].created, time->now);
            EXPECT_EQ(notes[0].updated, time->now);
            EXPECT_EQ(notes[0].text, "second");
            // The note that was too old or too long moves down one place and is otherwise
            // untouched.
            EXPECT_EQ(notes[1], newest);
        }
        EXPECT_EQ(notes.last(), older);
        // A capture saves at once, without waiting out the debounce.
        store->flush();
        EXPECT_EQ(onDisk().size(), notes.size());
    }
}

// Blank text adds no note and causes no write, so even a flush leaves no file behind.
TEST_F(ScratchpadStoreTest, CapturesInARowAndBlankText) {
    auto store = makeStore();
    store->capture(QStringLiteral(" \n\t "));
    store->flush();
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));

    store->capture(QStringLiteral("Buy milk."));
    const ScratchNote first = store->notes().value(0);
    time->advance(10s);
    store->capture(QStringLiteral("And bread."));
    ASSERT_EQ(store->notes().size(), 1);
    EXPECT_EQ(store->notes()[0].text, "Buy milk.\n\nAnd bread.");
    EXPECT_EQ(store->notes()[0].id, first.id);
    EXPECT_EQ(store->notes()[0].created, first.created);

    // Editing an older note does not make it the one that takes the next capture.
    time->advance(400s);
    // The 400 seconds exceed the 300 second window, so this starts a second note and pushes the
    // first to index 1.
    store->capture(QStringLiteral("New thought."));
    const QUuid olderId = store->notes()[1].id;
    time->advance(1000s);
    store->update(olderId, QStringLiteral("edited"));
    time->advance(10s);
    // The edited note changed 10 seconds ago, but the one at the front is 1010 seconds old, so a
    // third note appears. The edit also left the order alone: "edited" is still last.
    store->capture(QStringLiteral("Another."));
    ASSERT_EQ(store->notes().size(), 3);
    EXPECT_EQ(store->notes()[0].text, "Another.");
    EXPECT_EQ(store->notes()[2].text, "edited");
}

TEST_F(ScratchpadStoreTest, UpdateChangesOnlyARealEditOfANoteThatExists) {
    auto store = makeStore();
    store->capture(QStringLiteral("one"));
    store->flush();
    // Waits out the capture's own save, so that a count of 1 below means the ignored updates wrote
    // nothing.
    ASSERT_TRUE(waitFor([&] { return saves.size() == 1; }));
    const ScratchNote note = store->notes()[0];

    // Moves the clock first, so an update that wrongly touched the note would show in its
    // timestamp.
    time->advance(5s);
    store->update(note.id, QStringLiteral("one"));
    store->update(QUuid::createUuid(), QStringLiteral("gone"));
    time->advance(1s);
    store->flush();
    EXPECT_EQ(store->notes()[0], note);
    // Delivers any queued save signal before counting; otherwise an unwanted write could go
    // unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(saves.size(), 1);

    store->update(note.id, QStringLiteral("two"));
    EXPECT_EQ(store->notes()[0].text, "two");
    EXPECT_EQ(store->notes()[0].updated, time->now);
    EXPECT_EQ(store->notes()[0].created, note.created);
}

TEST_F(ScratchpadStoreTest, ThreeEditsInQuickSuccessionGiveOneWriteAfterTheLast) {
    auto store = makeStore();
    store->capture(QStringLiteral("draft"));
    ASSERT_TRUE(waitFor([&] { return saves.size() == 1; }));
    const QUuid id = store->notes()[0].id;

    store->update(id, QStringLiteral("draft a"));
    // Each edit restarts the 600 ms delay. By the check below, 999 ms have passed since the first
    // edit but only 599 since the last, so nothing is written until one more millisecond goes by.
    time->advance(200ms);
    store->update(id, QStringLiteral("draft ab"));
    time->advance(200ms);
    store->update(id, QStringLiteral("draft abc"));
    time->advance(599ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves.size(), 1);
    EXPECT_EQ(onDisk()[0].text, "draft");

    time->advance(1ms);
    ASSERT_TRUE(waitFor([&] { return saves.size() == 2; }));
    EXPECT_EQ(onDisk()[0].text, "draft abc");
    // A leftover timer from an earlier edit would cause a third save here.
    time->advance(5s);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves.size(), 2);
}

// The clock never moves, so the debounce can't expire and the edit has to be written by the
// store's destruction. The file is read only after that scope ends.
TEST_F(ScratchpadStoreTest, APendingEditIsWrittenWhenTheStoreCloses) {
    {
        auto store = makeStore();
        store->capture(QStringLiteral("kept"));
        store->update(store->notes()[0].id, QStringLiteral("kept and edited"));
    }
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(onDisk()[0].text, "kept and edited");
}

TEST_F(ScratchpadStoreTest, TheNewestListAlwaysLandsLast) {
    auto store = makeStore();
    for (int i = 0; i < 200; ++i) {
        // Steps beyond the 300 second window keep the captures from merging, giving 200 separate
        // notes and a save request for each.
        time->advance(400s);
        store->capture(QStringLiteral("note %1").arg(i));
    }
    store->flush();
    EXPECT_EQ(onDisk(), store->notes());
    EXPECT_EQ(onDisk()[0].text, "note 199");
}

TEST_F(ScratchpadStoreTest, FileIsCompactNewestFirstWithUpperCaseIdsAndWholeSeconds) {
    // The 750 ms show that fractions are cut off, not rounded: 08:00:00.750 is written as
    // 08:00:00Z.
    time->now = QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0, 750), Qt::UTC);
    const QUuid a = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    const QUuid b = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    {
        auto store = makeStore();
        store->setNotes({ScratchNote{a, time->now, time->now.addSecs(61), "newest \"quoted\"\nline"},
                         ScratchNote{b, time->now.addDays(-1), time->now.addDays(-1), ""}});
        store->persist(false);
    }
    // Compares exact bytes, so key order matters. QJsonObject sorts its keys and would put created
    // before id, so serializing through it would fail here.
    EXPECT_EQ(readAll(file()),
              "[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"created\":\"2026-12-16T08:00:00Z\","
              "\"updated\":\"2026-12-16T08:01:01Z\",\"text\":\"newest \\\"quoted\\\"\\nline\"},"
              "{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\",\"created\":\"2026-12-15T08:00:00Z\","
              "\"updated\":\"2026-12-15T08:00:00Z\",\"text\":\"\"}]");
    // Only the user may read what they dictated.
    EXPECT_EQ(QFile::permissions(file()), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser);

    // A new store loads the file as it is constructed. The times come back without their fraction,
    // and a note with empty text is kept.
    auto reread = makeStore();
    ASSERT_EQ(reread->notes().size(), 2);
    EXPECT_EQ(reread->notes()[0].id, a);
    EXPECT_EQ(reread->notes()[0].created, QDateTime(QDate(2026, 12, 16), QTime(8, 0, 0), Qt::UTC));
    EXPECT_EQ(reread->notes()[1].text, "");
}

TEST_F(ScratchpadStoreTest, AFileThatDoesNotDecodeIsSetAsideAndToldAtOnce) {
    const QByteArray good =
        "{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"created\":\"2026-12-16T08:00:00Z\","
        "\"updated\":\"2026-12-16T08:00:00Z\",\"text\":\"x\"}";
    // One bad note rejects the whole file, even when the note before it is good. The replacement
    // pattern runs on into the text key, so only the updated date gains a fraction. The bare
    // object is a valid note, but the top level must be an array.
    const QList<std::pair<const char*, QByteArray>> files{
        {"a note without created", "[" + good +
                                       ",{\"id\":\"7C9E6679-7425-40DE-944B-E07FC1F90AE7\","
                                       "\"updated\":\"2026-12-16T08:00:00Z\",\"text\":\"y\"}]"},
        {"a date with a fraction",
         QByteArray("[" + good + "]").replace("08:00:00Z\",\"text", "08:00:00.5Z\",\"text")},
        {"an object", good},
        {"not JSON", "[{"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        QDir(folder()).removeRecursively();
        // The folder was just removed, and QFile doesn't create missing directories.
        QDir().mkpath(folder());
        writeAll(file(), bytes);
        // Discards notices left from earlier, so the count below covers this store alone.
        DamageNotices::take();
        auto store = makeStore();
        EXPECT_TRUE(store->notes().isEmpty());
        // Set aside before anything is saved, and told once, naming where it went.
        const QString aside = folder() + QStringLiteral("/Scratchpad.unreadable.json");
        EXPECT_FALSE(QFile::exists(file()));
        EXPECT_EQ(readAll(aside), bytes);
        const QStringList told = DamageNotices::take();
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told.first().startsWith(QStringLiteral("Your Scratchpad notes couldn't be read")))
            << told.first().toStdString();
        EXPECT_TRUE(told.first().endsWith(DamageNotices::named(aside))) << told.first().toStdString();
        // The next save starts a new file and must leave the set-aside copy byte for byte as it
        // was.
        store->capture(QStringLiteral("fresh"));
        store->flush();
        EXPECT_EQ(readAll(aside), bytes);
        ASSERT_EQ(onDisk().size(), 1);
        EXPECT_EQ(onDisk()[0].text, "fresh");
    }
}

TEST(ScratchNoteTest, Titles) {
    // The title is the first line that isn't empty, cut to 60 characters; a line of spaces counts
    // as a line. In the last case the accent belongs to the 60th character, so 61 code units are
    // kept and "tail" is dropped.
    const QList<std::pair<QString, QString>> cases{
        {"\n\nword\nsecond line", "word"},
        {QString(80, QLatin1Char('x')), QString(60, QLatin1Char('x'))},
        {"", "New note"},
        {"\n\n\n", "New note"},
        {"   \nbelow", "   "},
        {QString(59, QLatin1Char('x')) + "e\u0301tail", QString(59, QLatin1Char('x')) + "e\u0301"},
    };
    for (const auto& [text, title] : cases)
        EXPECT_EQ((ScratchNote{QUuid(), {}, {}, text}.title()), title) << text.toStdString();
}

} // namespace
} // namespace talvoren
