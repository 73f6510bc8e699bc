/*
 * Checks how a meeting becomes JSON and is read back, and how the store keeps each one as a folder
 * named by its id, holding meeting.json and the audio tracks. The record tests work on values
 * alone, while the store tests run on a temporary folder and compare what the store lists with
 * what lies on disk. The two can differ: a save changes the list at once, and a reload rebuilds it
 * from the files. A reload also asks the process-wide registry and the store's current-recording
 * hook which unfinished meetings are still being worked on.
 */
#include "meetings/MeetingStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace talvoren {
namespace {

// A finished meeting with just the required members filled in, so tests add the optional ones they
// need. The id is taken as given, which lets tests pass ids the store must refuse. The trailing Z
// makes the date UTC.
Meeting sample(const QString& id, const QString& date = QStringLiteral("2026-03-05T14:30:00Z")) {
    Meeting m;
    m.id = id;
    m.title = QStringLiteral("Weekly sync");
    m.date = QDateTime::fromString(date, Qt::ISODate);
    m.duration = 61.5;
    m.status = Meeting::Status::ready;
    m.appName = QStringLiteral("Zoom");
    m.notes = QStringLiteral("## Summary\nAll good.");
    m.transcript = QStringLiteral("[00:01] You: Hello\n[00:03] Speaker 1: Hi there\n[01:00] You: Bye");
    return m;
}

// Permission bits alone: the mask drops the file type that stat reports in the same field. A path
// that can't be read gives -1, which equals no real mode, so a missing file fails the comparison.
int mode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The store's root is one level below the temporary folder, so tests can place things beside it
// and see that the store leaves them alone. The root isn't created here: a save, or writeRecord,
// brings it into being.
class MeetingStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root() const { return dir.filePath(QStringLiteral("Meetings")); }

    // Writes the bytes past the store, so a test can plant broken JSON or a record whose id
    // differs from its folder. The folder is made first because opening a file doesn't create its
    // parents. A failed ASSERT leaves just this helper; the test itself runs on.
    void writeRecord(const QString& folder, const QByteArray& json) {
        QDir().mkpath(root() + QLatin1Char('/') + folder);
        QFile file(root() + QLatin1Char('/') + folder + QStringLiteral("/meeting.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    // An empty file is enough to stand for a track, since these tests look at its presence and not
    // its sound. The meeting's folder must already exist, or the open fails.
    void touch(const QString& relative) {
        QFile file(root() + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

TEST(MeetingRecord, JsonHasExactlyTheDocumentedMembers) {
    Meeting m = sample(QStringLiteral("2026-03-05T14-30-00Z"));
    const QJsonObject bare = *m.toJson();
    // QJsonObject hands out its keys sorted, so the expected list is alphabetical. Optional
    // members that are unset are left out, not written as null.
    EXPECT_EQ(bare.keys(),
              (QStringList{"appName", "date", "duration", "id", "notes", "status", "title", "transcript"}));
    EXPECT_EQ(bare.value("date").toString(), QStringLiteral("2026-03-05T14:30:00Z"));
    EXPECT_EQ(bare.value("status").toString(), QStringLiteral("ready"));

    m.error = QStringLiteral("x");
    m.onDevice = false;
    // A null string that has been set still counts as a member: with it the eight required members
    // and eight optional ones make the 16 below.
    m.cleanTranscript = QString();
    m.writtenBy = QStringLiteral("m");
    m.calendarTitle = QStringLiteral("c");
    m.attendees = QStringList{QStringLiteral("Ana")};
    m.voices = VoicePrints{{QStringLiteral("Speaker 1"), VoicePrint{1.5f, -2.25f}}};
    m.templateKind = MeetingTemplate::oneOnOne;
    const QJsonObject full = *m.toJson();
    EXPECT_EQ(full.size(), 16);
    EXPECT_EQ(full.value("template").toString(), QStringLiteral("oneOnOne"));
    // Compared as a JSON value because a missing member read with toBool would also give false.
    EXPECT_EQ(full.value("onDevice"), QJsonValue(false));
    EXPECT_EQ(Meeting::fromJson(full), m);
}

// Each case changes one member of a good record, so a refusal can come from that member alone.
// Null is accepted for optional members and unknown members are ignored, but a missing required
// member, a wrong type, an unknown status or template, or a date with a space or a fraction makes
// the whole record unreadable.
TEST(MeetingRecord, DecodingRefusesWrongFormsAndReadsNullAsAbsent) {
    const QJsonObject good = *sample(QStringLiteral("a")).toJson();
    struct Case {
        const char* key;
        QJsonValue value;
        bool readable;
    };
    const Case cases[] = {
        {"error", QJsonValue::Null, true},
        {"voices", QJsonValue::Null, true},
        {"unknownMember", 3, true},
        {"transcript", QJsonValue::Undefined, false},
        {"duration", QStringLiteral("61"), false},
        {"status", QStringLiteral("paused"), false},
        {"template", QStringLiteral("weekly"), false},
        {"date", QStringLiteral("2026-03-05 14:30:00"), false},
        {"date", QStringLiteral("2026-03-05T14:30:00.250Z"), false},
        {"onDevice", QStringLiteral("yes"), false},
        {"attendees", QJsonArray{1}, false},
    };
    for (const Case& c : cases) {
        QJsonObject json = good;
        // Undefined stands for a member that is not there, while Null is inserted as a real JSON
        // null.
        if (c.value.isUndefined())
            json.remove(QLatin1String(c.key));
        else
            json.insert(QLatin1String(c.key), c.value);
        EXPECT_EQ(Meeting::fromJson(json).has_value(), c.readable) << c.key;
    }
}

// JSON has no form for NaN or infinity, so one such number, even deep inside a voice print, makes
// toJson return nothing instead of a damaged record.
TEST(MeetingRecord, NonFiniteNumbersAreNeverEncoded) {
    Meeting m = sample(QStringLiteral("a"));
    m.duration = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(m.toJson());
    // Finite again, so the next refusal can come from the voice print alone.
    m.duration = 1;
    m.voices = VoicePrints{{QStringLiteral("Them"), VoicePrint{std::numeric_limits<float>::infinity()}}};
    EXPECT_FALSE(m.toJson());
}

TEST(MeetingRecord, SpeakersInOrderOfFirstAppearance) {
    Meeting m;
    // Line by line: "You" is taken; "Speaker 1" is trimmed of spaces and tab and ends at the first
    // colon, so "b: c" stays speech; the line without a bracket, the empty name and the line
    // without a colon give nobody; "Ana" is taken; the second "You" adds nothing.
    m.transcript = QStringLiteral("[00:01] You: a\n\n[00:02]  Speaker 1\t: b: c\nno bracket: here\n[00:03] : "
                                  "empty\n[00:04] Ana: x\n[00:05] "
                                  "You: again\n[00:06] nocolon");
    EXPECT_EQ(m.speakers(), (QStringList{"You", "Speaker 1", "Ana"}));
}

// An id becomes a folder name, so it must stay a single path component. A leading dot is fine, but
// an empty id, two dots in a row anywhere, either kind of slash, a newline or a NUL is refused.
TEST(MeetingRecord, SafeIds) {
    for (const char* id : {"2026-03-05T14-30-00Z", "cli-test-1700000000", "demo-1", ".hidden"})
        EXPECT_TRUE(Meeting::isSafeId(QString::fromLatin1(id))) << id;
    // These are QStrings because a NUL would end a plain C string early and the case would test an
    // empty id.
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                              QStringLiteral("../x"), QStringLiteral("a..b"), QStringLiteral("a\nb"),
                              QString(QChar(0)) + QStringLiteral("x"), QStringLiteral("a\\b")})
        EXPECT_FALSE(Meeting::isSafeId(id)) << id.toStdString();
}

TEST_F(MeetingStoreTest, SaveWritesPrivateRecordAndListsNewestOnTop) {
    MeetingStore store(root());
    EXPECT_TRUE(store.meetings().isEmpty());
    EXPECT_TRUE(store.save(sample(QStringLiteral("new"), QStringLiteral("2026-03-06T10:00:00Z"))));
    EXPECT_TRUE(store.save(sample(QStringLiteral("old"), QStringLiteral("2026-01-01T10:00:00Z"))));
    EXPECT_EQ(store.meetings().first().id, QStringLiteral("old")); // saved last, shown first until a reload

    // Saving an id that is already listed replaces the entry where it stands: "new" stays at index
    // 1, below "old", and no second entry appears.
    Meeting changed = sample(QStringLiteral("new"), QStringLiteral("2026-03-06T10:00:00Z"));
    changed.title = QStringLiteral("Renamed");
    store.save(changed);
    ASSERT_EQ(store.meetings().size(), 2);
    EXPECT_EQ(store.meetings().at(1).title, QStringLiteral("Renamed"));

    // Folder and record are open to their owner alone, since they hold what was said in a meeting.
    EXPECT_EQ(mode(root() + QStringLiteral("/new")), 0700);
    EXPECT_EQ(mode(root() + QStringLiteral("/new/meeting.json")), 0600);
    EXPECT_EQ(QDir(root() + QStringLiteral("/new")).entryList(QDir::Files), QStringList{"meeting.json"});

    // The reload sorts by date, so 6 March comes above 1 January whatever the order of saving, and
    // the new title shows that the second save reached the file.
    store.reload();
    EXPECT_EQ(store.meetings().first().id, QStringLiteral("new"));
    EXPECT_EQ(store.meetings().first().title, QStringLiteral("Renamed"));
}

TEST_F(MeetingStoreTest, NotesAndTranscriptsReadBackExactlyInMemoryAndFromDisk) {
    // The first half of a surrogate pair followed by a plain letter, so the pair is never
    // completed.
    const QChar lone[] = {QChar(0xd83d), QChar('a')};
    struct Case {
        const char* name;
        QString text;
        bool fileKeepsIt; // a lone surrogate has no UTF-8 form for the file
    };
    const Case cases[] = {
        {"empty", QString(), true},
        {"ascii", QStringLiteral("[00:01] You: Hello\n[00:03] Ana: Hi"), true},
        {"accents, dashes, CJK", QStringLiteral("Zoë — café ✓ 会議のメモ"), true},
        {"astral", QStringLiteral("launch 🚀 done 𝄞"), true},
        {"NUL inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), true},
        {"lone surrogate", QString(lone, 2), false},
    };
    MeetingStore store(root());
    for (const Case& c : cases) {
        Meeting m = sample(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        // The suffix keeps notes and transcript different in each case, so a mix-up of the two
        // would show, even where the transcript is empty.
        m.notes = c.text + QStringLiteral(" (notes)");
        m.transcript = c.text;
        store.save(m);
    }
    // The first pass reads what the saves left in memory; the second reloads and reads the same
    // meetings from their files.
    for (const bool reloaded : {false, true}) {
        if (reloaded) store.reload();
        for (const Case& c : cases) {
            if (reloaded && !c.fileKeepsIt) continue;
            const auto m =
                store.meeting(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
            ASSERT_TRUE(m) << c.name;
            EXPECT_EQ(m->transcript.text(), c.text) << c.name << (reloaded ? " after reload" : "");
            EXPECT_EQ(m->transcript.text().size(), c.text.size()) << c.name;
            EXPECT_EQ(m->transcript.isEmpty(), c.text.isEmpty()) << c.name;
            EXPECT_EQ(m->notes.text(), c.text + QStringLiteral(" (notes)")) << c.name;
            // A changed transcript is a changed meeting: the lists rebuild its card.
            Meeting edited = *m;
            edited.transcript = c.text + QLatin1Char('.');
            EXPECT_FALSE(edited == *m) << c.name;
        }
    }
}

TEST_F(MeetingStoreTest, FractionsOfASecondAreDroppedOnDisk) {
    MeetingStore store(root());
    Meeting m = sample(QStringLiteral("a"));
    // 14:30:00.750 must come back as 14:30:00: the fraction is cut, as rounding would give
    // 14:30:01. Reading refuses dates with a fraction, so a record written with one would be lost
    // at the next reload.
    m.date = m.date.addMSecs(750);
    store.save(m);
    store.reload();
    EXPECT_EQ(store.meetings().first().date,
              QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate));
}

TEST_F(MeetingStoreTest, SaveReportsWhatCouldNotBeWritten) {
    MeetingStore store(root());
    Meeting bad = sample(QStringLiteral("nan"));
    bad.duration = std::nan("");
    EXPECT_FALSE(store.save(bad));
    EXPECT_EQ(store.meetings().size(), 1); // still listed until the next reload
    EXPECT_FALSE(QFile::exists(root() + QStringLiteral("/nan/meeting.json")));

    // An unsafe id is turned away before the list as well as the disk, unlike the NaN meeting
    // above, which was listed though its file couldn't be written. Joined to the root, this id
    // would land beside it.
    EXPECT_FALSE(store.save(sample(QStringLiteral("../escape"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escape"))));
    EXPECT_EQ(store.meetings().size(), 1);
}

TEST_F(MeetingStoreTest, ReloadMarksOnlyAbandonedWorkWithAudioAsInterrupted) {
    // Builds a record's bytes in a given state. The status must be one that statusFromRaw knows,
    // because its result is used unchecked.
    const auto record = [](const QString& id, const char* status, std::optional<QString> error = {}) {
        Meeting m = sample(id);
        m.status = *Meeting::statusFromRaw(QString::fromLatin1(status));
        m.error = error;
        return QJsonDocument(*m.toJson()).toJson();
    };
    // One folder for each outcome. Unfinished work with a track and nobody working on it becomes
    // failed; without a track it keeps its status. "busy" and "live" are spared by the registry
    // and the hook. A folder whose record carries another id, unreadable JSON, and audio without a
    // record are left off the list.
    writeRecord(QStringLiteral("rec-audio"), record(QStringLiteral("rec-audio"), "recording"));
    touch(QStringLiteral("rec-audio/them.m4a"));
    writeRecord(QStringLiteral("rec-silent"), record(QStringLiteral("rec-silent"), "recording"));
    writeRecord(QStringLiteral("proc-error"),
                record(QStringLiteral("proc-error"), "processing", QStringLiteral("Earlier")));
    touch(QStringLiteral("proc-error/you.m4a"));
    writeRecord(QStringLiteral("busy"), record(QStringLiteral("busy"), "processing"));
    touch(QStringLiteral("busy/you.m4a"));
    writeRecord(QStringLiteral("live"), record(QStringLiteral("live"), "recording"));
    touch(QStringLiteral("live/you.m4a"));
    writeRecord(QStringLiteral("moved"), record(QStringLiteral("elsewhere"), "ready"));
    writeRecord(QStringLiteral("broken"), "{not json");
    QDir().mkpath(root() + QStringLiteral("/audio-only"));
    touch(QStringLiteral("audio-only/you.m4a"));

    ASSERT_TRUE(ProcessingRegistry::insert(QStringLiteral("busy")));
    MeetingStore store(root());
    // Set before the reload, which asks it for the id being recorded now.
    store.currentRecording = [] { return std::optional<QString>(QStringLiteral("live")); };
    store.reload();
    // The registry outlives the store and is shared by the whole process, so the id is given back
    // for later tests.
    ProcessingRegistry::remove(QStringLiteral("busy"));

    // The sample dates are equal, so the list order says nothing here; the map sorts by id and
    // makes the comparison steady.
    QMap<QString, Meeting> byId;
    for (const Meeting& m : store.meetings())
        byId.insert(m.id, m);
    EXPECT_EQ(byId.keys(), (QStringList{"busy", "live", "proc-error", "rec-audio", "rec-silent"}));
    EXPECT_EQ(byId["rec-audio"].status, Meeting::Status::failed);
    EXPECT_EQ(byId["rec-audio"].error,
              QStringLiteral("Interrupted. Choose Retry to process the saved audio."));
    EXPECT_EQ(byId["rec-silent"].status, Meeting::Status::recording);
    EXPECT_EQ(byId["proc-error"].status, Meeting::Status::failed);
    // An error already in the record is kept, and the general "Interrupted" text fills in just
    // where there was none.
    EXPECT_EQ(byId["proc-error"].error, QStringLiteral("Earlier"));
    EXPECT_EQ(byId["busy"].status, Meeting::Status::processing);
    EXPECT_EQ(byId["live"].status, Meeting::Status::recording);
    // Nothing is repaired or removed on disk.
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/broken/meeting.json")));
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/audio-only/you.m4a")));
    // The file still says "recording", so the failed mark exists in memory alone and is worked out
    // anew at a reload.
    EXPECT_TRUE(QJsonDocument::fromJson([&] {
                    QFile f(root() + QStringLiteral("/rec-audio/meeting.json"));
                    f.open(QIODevice::ReadOnly);
                    return f.readAll();
                }())
                    .object()
                    .value("status") == QStringLiteral("recording"));
}

TEST_F(MeetingStoreTest, DeleteRemovesTheFolderAndNeverAnythingOutside) {
    MeetingStore store(root());
    store.save(sample(QStringLiteral("a")));
    touch(QStringLiteral("a/you.m4a"));
    store.remove(sample(QStringLiteral("a")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/a")));
    EXPECT_TRUE(store.meetings().isEmpty());

    // Not listed, still on disk: removed.
    QDir().mkpath(root() + QStringLiteral("/b"));
    store.remove(sample(QStringLiteral("b")));
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/b")));

    // A link in place of a meeting folder goes, its target stays.
    QDir().mkpath(dir.filePath(QStringLiteral("precious")));
    QFile(dir.filePath(QStringLiteral("precious/keep.txt"))).open(QIODevice::WriteOnly);
    // A symbolic link: removing recursively through it would empty "precious", so the link itself
    // has to be what goes.
    QFile::link(dir.filePath(QStringLiteral("precious")), root() + QStringLiteral("/c"));
    store.remove(sample(QStringLiteral("c")));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("precious/keep.txt"))));

    // Joined to the root, these would name its parent, a folder beside it, and the root itself.
    // The two checks below cover what each would have destroyed.
    for (const char* id : {"..", "../precious", ""})
        store.remove(sample(QString::fromLatin1(id)));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("precious/keep.txt"))));
    EXPECT_TRUE(QDir(root()).exists());
}

TEST_F(MeetingStoreTest, AudioPresenceAndRemoval) {
    MeetingStore store(root());
    store.save(sample(QStringLiteral("a")));
    EXPECT_FALSE(store.hasAudio(QStringLiteral("a")));
    // One track of the two is enough to count as audio, so a meeting with just the call side can
    // still be processed.
    touch(QStringLiteral("a/them.m4a"));
    EXPECT_TRUE(store.hasAudio(QStringLiteral("a")));
    touch(QStringLiteral("a/you.m4a"));
    // Removes both tracks but leaves the record, so the meeting stays with its notes and
    // transcript.
    store.deleteAudio(QStringLiteral("a"));
    EXPECT_FALSE(store.hasAudio(QStringLiteral("a")));
    EXPECT_TRUE(QFile::exists(root() + QStringLiteral("/a/meeting.json")));
    // An unsafe id gets an empty path, which callers must check before joining a file name to it.
    EXPECT_TRUE(store.folder(QStringLiteral("../a")).isEmpty());
}

// The result of insert tells a caller whether it may start: true claims the id, false means a run
// already holds it. The claim lasts until remove, so a run that ends without it would block the
// next one.
TEST(ProcessingRegistryTest, OneRunPerMeeting) {
    EXPECT_TRUE(ProcessingRegistry::insert(QStringLiteral("x")));
    EXPECT_FALSE(ProcessingRegistry::insert(QStringLiteral("x")));
    EXPECT_TRUE(ProcessingRegistry::contains(QStringLiteral("x")));
    ProcessingRegistry::remove(QStringLiteral("x"));
    EXPECT_FALSE(ProcessingRegistry::contains(QStringLiteral("x")));
}

} // namespace
} // namespace talvoren
