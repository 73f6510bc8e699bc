// Every file the app writes, filled through its own writer to the most that a long life or a
// hostile folder can put in it, then read back by its own reader: what the app writes it reads
// back whole, and what a writer refuses leaves the file that was there as it was.
#include "commitments/AgentInbox.h"
#include "commitments/Commitments.h"
#include "dictation/FailedStore.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/Folders.h"
#include "platform/linux/IniPreferences.h"
#include "settings/AppSettings.h"
#include "settings/Diagnostics.h"
#include "settings/HistoryStore.h"
#include "shell/ScratchpadStore.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/WaitFor.h"
#include "web/FolderSync.h"
#include "web/SyncCrypto.h"
#include "web/SyncLists.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// Drives each store through one table-driven test: helpers build text and records of a known size,
// and each row of the table fills a store, reads it back and then asks for too much. A loop gives
// each row its own temporary folder and hashes the row's file before and after the refusal. A
// row's callables pass state to each other through the files under that folder, so the fill has to
// run first and later steps open the store again from disk. The fixed time lets records built in
// separate calls compare equal.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate);

// Text of `count` characters of three UTF-8 bytes each, with a mark so entries differ.
QString wide(qsizetype count, int mark = 0) {
    // The character is one UTF-16 unit, so a count of 1,000 is 1,000 QString characters but about
    // 3,000 bytes in UTF-8. The rows below divide byte limits by three for this reason.
    QString text(count, QChar(0x8A9E));
    // The digits take the place of one character, so a longer mark lengthens the text slightly:
    // wide(18'000, 12) has 18,001 characters and 2 + 17,999 * 3 = 53,999 bytes.
    text.replace(0, 1, QString::number(mark));
    return text;
}

// Text whose every character the JSON writers escape, at `bytes` UTF-8 bytes.
QString escaped(qsizetype bytes, int mark) {
    // The dash ends the number, so entries 1 and 12 stay different even though the same filler
    // follows.
    QString text = QString::number(mark) + QLatin1Char('-');
    // Only ASCII is added, so size() in characters is also the byte count.
    while (text.size() < bytes)
        text += QStringLiteral("\"\\");
    // Pairs can overshoot by one character, so the end is cut. With 6 bytes and mark 12, the three
    // characters of the mark grow to 5, then 7, and are cut to 6; the three escaped ones then cost
    // two bytes each in JSON, 9 in total.
    return text.left(bytes);
}

// A file that cannot be opened gives a plain word instead of a hash, so a file that disappears
// between two calls compares as changed.
QByteArray digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "missing";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing from the device reads the file in pieces, so a file of many megabytes is not held in
    // memory whole.
    hash.addData(&file);
    return hash.result();
}

// The fill returns nothing because gtest's ASSERT macros can only leave a void function; the other
// two report through their result instead. An empty refusesMore makes the loop skip stillWhole as
// well, so a row leaves out both or neither.
struct Row {
    const char* name;
    QString file; // below the row's folder
    // Fills the store through its writer to its bound, reads it back and checks it is whole.
    std::function<void(const QString& root)> fillAndReadBack;
    // Asks the writer for more than its reader takes: true when it said it refused. None where
    // the refusal is the sender's (the code sync's upload).
    std::function<bool(const QString& root)> refusesMore;
    // What the reader finds after the refusal: true when it is what the fill wrote.
    std::function<bool(const QString& root)> stillWhole;
};

// The same text goes into both raw and text, so one call with 18,000 wide characters carries about
// 108,000 bytes of UTF-8.
HistoryItem dictation(const QString& text) {
    HistoryItem item;
    item.date = now;
    item.appName = QStringLiteral("Notes");
    item.raw = text;
    item.text = text;
    return item;
}

Meeting meeting(const QString& notes) {
    Meeting m;
    // The id is also the folder name in the meeting row's path. Keeping it fixed makes the
    // oversized save aim at the record already stored, which is what the digest watches.
    m.id = QStringLiteral("2026-03-05T14-30-00Z");
    m.title = QStringLiteral("Planning");
    m.date = now;
    m.status = Meeting::Status::ready;
    m.notes = notes;
    return m;
}

// Prints as a voice model gives them: no two values alike.
VoiceBook voices(int people) {
    VoiceBook book;
    for (int i = 0; i < people; ++i) {
        VoicePrint print(256);
        // The values come from a formula rather than a random source, so a second call with the
        // same count builds an equal book to compare with. Person 2 at index 3 gets sin(0.74 + 3).
        for (size_t j = 0; j < print.size(); ++j)
            print[j] = std::sin(float(i) * 0.37f + float(j));
        book.people << VoiceBook::Person{QStringLiteral("Person %1").arg(i), print, 9, now};
    }
    return book;
}

// Each call draws fresh ids, so two calls never give equal lists. A test that compares notes has
// to keep the list it saved, and notes added later do not clash with stored ones.
QList<ScratchNote> scratchNotes(int count, qsizetype length) {
    QList<ScratchNote> notes;
    for (int i = 0; i < count; ++i)
        notes << ScratchNote{QUuid::createUuid(), now, now, wide(length, i)};
    return notes;
}

Commitments::Saved commitments(int count, qsizetype length) {
    // The key is the one for an empty set of meetings, matching the empty argument the row later
    // passes to Commitments::current.
    Commitments::Saved saved{Commitments::cacheKey({}), {}, QStringLiteral("model")};
    for (int i = 0; i < count; ++i) {
        Commitments::Item item;
        // Ids and tasks depend only on the index, so the row can rebuild the same list for its
        // comparison instead of keeping it.
        item.id = QStringLiteral("c%1").arg(i);
        item.task = wide(length, i);
        item.meetingID = QStringLiteral("m1");
        item.meetingDate = now;
        saved.items << item;
    }
    return saved;
}

// The count is always the inbox's capacity, so the only thing a caller can push past a bound is
// the length of each text.
QList<ActionProposal> proposals(qsizetype length) {
    QList<ActionProposal> out;
    for (int i = 0; i < AgentInbox::capacity; ++i)
        out << ActionProposal::make(ActionProposal::Kind::note, QStringLiteral("c%1").arg(i),
                                    QStringLiteral("Ship"), QStringLiteral("Ship"), wide(length, i), {},
                                    QStringLiteral("agent"));
    return out;
}

// The error is the one field that varies: its length sets the size of the log line, and its letter
// tells the log row which trace it read back.
DictationTrace trace(const QString& error) {
    DictationTrace t;
    t.date = now;
    t.app = QStringLiteral("Notes");
    t.mode = QStringLiteral("dictation");
    t.transcriber = QStringLiteral("local");
    t.cleanup = QStringLiteral("off");
    t.outcome = QStringLiteral("failed");
    t.error = error;
    return t;
}

FocusContext mail() {
    FocusContext c;
    c.appName = QStringLiteral("Mail");
    c.bundleID = QStringLiteral("org.example.mail");
    return c;
}

// The three lists at the count and size a sync lets them reach, in the text that escapes most.
const FolderSync::Payload& fullPayload() {
    // Built on the first call and shared from then on, so the writers and the comparisons in
    // several rows work from the same lists.
    static const FolderSync::Payload full = [] {
        FolderSync::Payload payload;
        payload.updated = now;
        // Integer division rounds down, so the entries together stay at or below the byte limit
        // while their count reaches the entry limit exactly.
        const qsizetype wordBytes = SyncLists::wordLimit.bytes / SyncLists::wordLimit.entries;
        for (int i = 0; i < SyncLists::wordLimit.entries; ++i)
            payload.dictionary << escaped(wordBytes, i);
        // Each snippet's share is split into 16 bytes of trigger and the rest of expansion. The
        // number at the start of the trigger keeps triggers distinct.
        const qsizetype snippetBytes = SyncLists::snippetLimit.bytes / SyncLists::snippetLimit.entries;
        for (int i = 0; i < SyncLists::snippetLimit.entries; ++i)
            payload.snippets << Snippet(escaped(16, i), escaped(snippetBytes - 16, i));
        const qsizetype ruleBytes = SyncLists::ruleLimit.bytes / SyncLists::ruleLimit.entries;
        for (int i = 0; i < SyncLists::ruleLimit.entries; ++i) {
            AppToneRule rule;
            // The second half is taken by subtraction, so an odd share loses nothing: 7 bytes
            // become 3 for the id and 4 for the name.
            rule.bundleID = escaped(ruleBytes / 2, i);
            rule.appName = escaped(ruleBytes - ruleBytes / 2, i);
            payload.toneRules << rule;
        }
        return payload;
    }();
    return full;
}

// The code sync's document with the same lists.
SyncCrypto::Payload codeSyncPayload() {
    // Copies the shared lists field by field into the other document's types. The style is one
    // constant word here, not a value taken from the rule.
    SyncCrypto::Payload payload;
    payload.dictionary = fullPayload().dictionary;
    for (const Snippet& snippet : fullPayload().snippets)
        payload.snippets << SyncCrypto::SyncSnippet{snippet.trigger, snippet.expansion};
    for (const AppToneRule& rule : fullPayload().toneRules)
        payload.styles << SyncCrypto::Style{rule.bundleID, rule.appName, QStringLiteral("casual")};
    return payload;
}

// Leaves out the payload's updated time, so two payloads that differ only in when they were
// written count as the same.
bool sameLists(const FolderSync::Payload& a, const FolderSync::Payload& b) {
    return a.dictionary == b.dictionary && a.snippets == b.snippets && a.toneRules == b.toneRules;
}

TEST(WriteThenRead, EveryFileTheAppWritesAtItsBoundsReadsBackWhole) {
    // 16,000 samples a second for 600 seconds makes 9,600,000 samples.
    const Samples tenMinutes(16000 * 600, 0.25f);
    // Built once and captured by reference, so the fill and the later check compare against the
    // very same proposals. Both this and the samples are declared before the rows and therefore
    // outlive the lambdas that refer to them.
    const QList<ActionProposal> inbox = proposals(400'000);
    const QList<Row> rows{
        // 500 dictations of twenty minutes each, in a script of three bytes a letter.
        {"history", QStringLiteral("history.json"),
         [](const QString& root) {
             HistoryStore store(root);
             QList<HistoryItem> items;
             // Fills the list to its limit with marks from 0 up; the add that follows brings one
             // more, marked -1, so the size check below proves that an older entry made way.
             for (int i = 0; i < HistoryStore::limit; ++i)
                 items << dictation(wide(18'000, i));
             store.setItems(items);
             store.add(dictation(wide(18'000, -1)));
             ASSERT_EQ(store.items().size(), HistoryStore::limit);
             // Reads the file two ways, through the static reader and through a new store, since
             // the first store's own list would prove nothing about the disk.
             EXPECT_TRUE(HistoryStore::read(store.fileURL()) == store.items());
             EXPECT_TRUE(HistoryStore(root).items() == store.items());
         },
         [](const QString& root) {
             HistoryStore store(root);
             QString error;
             QList<HistoryItem> items = store.items();
             // A third of the limit in three-byte characters nearly fills the file by itself, and
             // the other entries carry it over.
             items.first().text = wide(HistoryStore::maxFileBytes / 3, 1);
             store.setItems(items);
             // The entry removed is the last while the oversized one is the first, so the list is
             // still too large after the removal. The row counts it as refused only if the call
             // fails and also gives an error text.
             return !store.remove(QSet<QUuid>{items.last().id}, &error) && !error.isEmpty();
         },
         [](const QString& root) {
             // A full count shows that the refused removal did not reach the file, and the mark -1
             // shows that the newest dictation is still first.
             const auto items = HistoryStore::read(root + QStringLiteral("/history.json"));
             return items && items->size() == HistoryStore::limit && items->first().text == wide(18'000, -1);
         }},
        // A day-long meeting's notes, far past what a day holds, still under the reader's ceiling.
        {"meeting", QStringLiteral("Meetings/2026-03-05T14-30-00Z/meeting.json"),
         [](const QString& root) {
             MeetingStore store(root + QStringLiteral("/Meetings"));
             // Stopping 4,096 characters short leaves about 12,288 bytes for the title, the dates
             // and the rest of the record.
             ASSERT_TRUE(store.save(meeting(wide(MeetingStore::maxRecordBytes / 3 - 4096))));
             // A second store has to load the record from disk, so the comparison does not see the
             // first one's memory.
             const MeetingStore again(root + QStringLiteral("/Meetings"));
             ASSERT_EQ(again.meetings().size(), 1);
             EXPECT_EQ(again.meetings().first().notes.text(), wide(MeetingStore::maxRecordBytes / 3 - 4096));
         },
         [](const QString& root) {
             MeetingStore store(root + QStringLiteral("/Meetings"));
             // The notes alone come to about the whole limit, so the other fields of the record
             // take it over.
             return !store.save(meeting(wide(MeetingStore::maxRecordBytes / 3 + 1)));
         },
         [](const QString& root) {
             const MeetingStore store(root + QStringLiteral("/Meetings"));
             return store.meetings().size() == 1 &&
                    store.meetings().first().notes.text() == wide(MeetingStore::maxRecordBytes / 3 - 4096);
         }},
        // Thousands of remembered voices.
        {"voice book", QStringLiteral("voices.json"),
         [](const QString& root) {
             VoiceStore store(root + QStringLiteral("/voices.json"));
             // The book is only put in place here; save is the call that writes it and reports the
             // result.
             store.setBook(voices(2000));
             ASSERT_TRUE(store.save());
             EXPECT_TRUE(VoiceStore(root + QStringLiteral("/voices.json")).book() == voices(2000));
         },
         [](const QString& root) {
             VoiceStore store(root + QStringLiteral("/voices.json"));
             VoiceBook more = voices(2000);
             // One name of nearly the file limit is enough, because 2,000 prints of 256 values
             // each are written beside it.
             more.people.first().name = wide(VoiceStore::maxFileBytes / 3);
             store.setBook(more);
             return !store.save();
         },
         [](const QString& root) {
             return VoiceStore(root + QStringLiteral("/voices.json")).book() == voices(2000);
         }},
        // Thousands of notes, each as long as a dictation merges into.
        {"scratchpad", QStringLiteral("Scratchpad.json"),
         [](const QString& root) {
             const QList<ScratchNote> notes = scratchNotes(4000, ScratchpadStore::mergeLimit);
             {
                 // The inner block destroys this store before a new one reads the folder.
                 ScratchpadStore store(root);
                 QList<bool> saves;
                 // Connected before persist, so the result cannot arrive unheard. The list also
                 // shows how many saves finished: exactly one is expected.
                 QObject::connect(&store, &ScratchpadStore::saveFinished, [&](bool ok) { saves << ok; });
                 store.setNotes(notes);
                 store.persist(false);
                 store.flush();
                 // The outcome comes through a signal, so the test has to wait for it before it
                 // looks at the list or the file.
                 ASSERT_TRUE(testing::waitFor([&] { return !saves.isEmpty(); }));
                 EXPECT_EQ(saves, QList<bool>{true});
             }
             EXPECT_TRUE(ScratchpadStore(root).notes() == notes);
         },
         [](const QString& root) {
             ScratchpadStore store(root);
             QList<bool> saves;
             QObject::connect(&store, &ScratchpadStore::saveFinished, [&](bool ok) { saves << ok; });
             // Adds 2,000 notes to the 4,000 stored, so the writer is asked for 6,000 of the same
             // length.
             store.setNotes(store.notes() + scratchNotes(2000, ScratchpadStore::mergeLimit));
             store.persist(false);
             store.flush();
             // A timeout also gives false, so silence from the store is not taken for a refusal.
             // What counts is a single finished save that reports failure.
             return testing::waitFor([&] { return !saves.isEmpty(); }) && saves == QList<bool>{false};
         },
         [](const QString& root) { return ScratchpadStore(root).notes().size() == 4000; }},
        {"commitments", QStringLiteral("commitments.json"),
         [](const QString& root) {
             const QString file = root + QStringLiteral("/commitments.json");
             // 10,000 tasks of about 3,000 bytes make some 30 MB of text. The refusal below asks
             // for 12,000, about 36 MB, so the row holds only while the writer's bound lies
             // between the two.
             ASSERT_TRUE(Commitments::save(commitments(10'000, 1'000), file));
             const Commitments::Current read = Commitments::current({}, file);
             EXPECT_EQ(read.model, QStringLiteral("model"));
             EXPECT_TRUE(read.items == commitments(10'000, 1'000).items);
         },
         [](const QString& root) {
             return !Commitments::save(commitments(12'000, 1'000),
                                       root + QStringLiteral("/commitments.json"));
         },
         [](const QString& root) {
             // A count of 12,000 here would mean that the refused save had replaced the file.
             return Commitments::current({}, root + QStringLiteral("/commitments.json")).items.size() ==
                    10'000;
         }},
        {"agent inbox", QStringLiteral("agent-inbox.json"),
         [&](const QString& root) {
             const QString file = root + QStringLiteral("/agent-inbox.json");
             QString error;
             ASSERT_TRUE(AgentInbox::save(inbox, file, &error)) << error.toStdString();
             EXPECT_TRUE(AgentInbox::load(file) == inbox);
         },
         [](const QString& root) {
             QString error;
             // The number of proposals stays the same and each text grows from about 1.2 MB to 1.5
             // MB, so it is size that gets refused, not count.
             return !AgentInbox::save(proposals(500'000), root + QStringLiteral("/agent-inbox.json"),
                                      &error) &&
                    !error.isEmpty();
         },
         [&](const QString& root) {
             return AgentInbox::load(root + QStringLiteral("/agent-inbox.json")) == inbox;
         }},
        // A take of ten minutes, the record naming a long window.
        {"failed take", QStringLiteral("Failed/last.wav"),
         [&](const QString& root) {
             const QString folder = root + QStringLiteral("/Failed");
             ASSERT_TRUE(FailedStore::save(folder, tenMinutes, mail(), DictationMode::dictation, now));
             // Loading at the same moment as saving makes the take's age zero.
             const auto take = FailedStore::load(folder, now);
             ASSERT_TRUE(take);
             EXPECT_EQ(take->samples.size(), tenMinutes.size());
             EXPECT_EQ(take->context.appName, QStringLiteral("Mail"));
         },
         [](const QString& root) {
             FocusContext named = mail();
             // The name alone is about 1.2 MB while the audio is only 1,600 samples, so the
             // refusal comes from the record and not from the sound.
             named.appName = wide(400'000);
             return !FailedStore::save(root + QStringLiteral("/Failed"), Samples(1600, 0.5f), named,
                                       DictationMode::dictation, now);
         },
         [&](const QString& root) {
             const auto take = FailedStore::load(root + QStringLiteral("/Failed"), now);
             // The refused take had 1,600 samples, so finding 9,600,000 shows that the audio is
             // still the first one.
             return take && take->samples.size() == tenMinutes.size();
         }},
        // A log just short of its rotation, then a trace with an error as long as a reply can be.
        {"trace log", QStringLiteral("logs/dictations.jsonl"),
         [](const QString& root) {
             const QString logs = root + QStringLiteral("/logs");
             // The letters are one byte each, which leaves 4,096 bytes below the rotation size for
             // the other fields. The next trace, 15.5 times that size, takes the log far past it.
             Diagnostics::record(logs, trace(QString(Diagnostics::rotateAbove - 4096, QLatin1Char('e'))));
             Diagnostics::record(logs, trace(QString(31 * Diagnostics::rotateAbove / 2, QLatin1Char('f'))));
             // Records are written in the background, so reading before this returns could miss
             // them.
             Diagnostics::waitForWrites();
             const QList<DictationTrace> read = Diagnostics::recent(logs, 10);
             ASSERT_FALSE(read.isEmpty());
             // The trace recorded last is expected first in the result.
             EXPECT_TRUE(read.first() == trace(QString(31 * Diagnostics::rotateAbove / 2, QLatin1Char('f'))));
         },
         // A trace the reader could never take is not written; the log is kept.
         [](const QString& root) {
             Diagnostics::record(root + QStringLiteral("/logs"),
                                 trace(QString(Diagnostics::maxFileBytes, QLatin1Char('g'))));
             Diagnostics::waitForWrites();
             // Recording gives no result to check, so this passes by itself; the digest and the
             // reader in the next step decide whether the log was kept.
             return true;
         },
         [](const QString& root) {
             const QList<DictationTrace> read = Diagnostics::recent(root + QStringLiteral("/logs"), 10);
             // The refused trace is made of the letter g, so an f at the front means that it never
             // became the newest entry.
             return !read.isEmpty() && read.first().error->startsWith(QLatin1Char('f'));
         }},
        {"shared sync file", QStringLiteral("Talvoren Shared.json"),
         [](const QString& root) {
             const QString file = root + QStringLiteral("/Talvoren Shared.json");
             // This writer reports failure by throwing, so the fill asserts that nothing is thrown
             // and the refusal below relies on catching.
             ASSERT_NO_THROW(FolderSync::write(fullPayload(), file, now));
             const FolderSync::Remote read = FolderSync::read(file);
             ASSERT_EQ(read.state, FolderSync::Remote::State::readable) << read.error.toStdString();
             EXPECT_TRUE(sameLists(*read.payload, fullPayload()));
         },
         [](const QString& root) {
             FolderSync::Payload more = fullPayload();
             more.dictionary += more.dictionary;
             // The second doubling makes four times the words: a list of 1,000 would become 2,000
             // and then 4,000.
             more.dictionary += more.dictionary;
             try {
                 FolderSync::write(more, root + QStringLiteral("/Talvoren Shared.json"), now);
             } catch (const std::exception&) {
                 return true;
             }
             return false;
         },
         [](const QString& root) {
             const FolderSync::Remote read = FolderSync::read(root + QStringLiteral("/Talvoren Shared.json"));
             return read.payload && sameLists(*read.payload, fullPayload());
         }},
        // The settings, the snippets among them, holding all that a sync may add.
        {"settings", QStringLiteral("Talvoren.conf"),
         [](const QString& root) {
             const QString file = root + QStringLiteral("/Talvoren.conf");
             {
                 // The block ends the life of the first preferences object, so the one opened
                 // after it has to get its values from the file.
                 IniPreferences standard(file);
                 // The other two stores live in memory, so only the preferences under test touch
                 // the row's folder.
                 testing::MemoryPreferences scratch;
                 testing::MemorySecretStore secrets;
                 AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
                 settings.setDictionary(fullPayload().dictionary);
                 settings.setSnippets(fullPayload().snippets);
                 settings.setToneRules(fullPayload().toneRules);
                 // The setters return nothing about the disk; after the sync, writeFailure tells
                 // whether the file was written.
                 standard.sync();
                 ASSERT_TRUE(standard.writeFailure().isEmpty()) << standard.writeFailure().toStdString();
             }
             IniPreferences standard(file);
             testing::MemoryPreferences scratch;
             testing::MemorySecretStore secrets;
             const AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
             EXPECT_TRUE(settings.dictionary() == fullPayload().dictionary);
             EXPECT_TRUE(settings.snippets() == fullPayload().snippets);
             EXPECT_TRUE(settings.toneRules() == fullPayload().toneRules);
         },
         [](const QString& root) {
             IniPreferences standard(root + QStringLiteral("/Talvoren.conf"));
             testing::MemoryPreferences scratch;
             testing::MemorySecretStore secrets;
             AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
             // The new snippet is three quarters of the file limit in UTF-8 and comes on top of
             // lists already at their sync limits.
             settings.setSnippets(
                 settings.snippets() +
                 QList<Snippet>{Snippet(QStringLiteral("long"), wide(IniPreferences::maxFileBytes / 4))});
             standard.sync();
             return !standard.writeFailure().isEmpty();
         },
         [](const QString& root) {
             IniPreferences standard(root + QStringLiteral("/Talvoren.conf"));
             testing::MemoryPreferences scratch;
             testing::MemorySecretStore secrets;
             const AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
             // Opened again from the file, so the long snippet that the refused object still held
             // in memory cannot show up here.
             return settings.snippets() == fullPayload().snippets;
         }},
        // Sealed as the code sync stores it, within what every device reads back of a document.
        {"code-sync payload",
         QStringLiteral("sealed.txt"),
         [](const QString& root) {
             const QByteArray key(32, 'k');
             const std::optional<QString> sealed = SyncCrypto::seal(key, codeSyncPayload());
             ASSERT_TRUE(sealed);
             // 8 * 1024 * 1024 is 8,388,608 bytes. The sealed text has to stay below it because
             // the read further down uses the same number as its ceiling.
             EXPECT_LT(sealed->toUtf8().size(), 8 * 1024 * 1024);
             ASSERT_TRUE(Folders::writePrivateFile(root + QStringLiteral("/sealed.txt"), sealed->toUtf8()));
             const Folders::SmallFile stored =
                 Folders::readSmallFile(root + QStringLiteral("/sealed.txt"), 8 * 1024 * 1024);
             ASSERT_EQ(stored.status, Folders::SmallFile::Status::ok);
             // Opening needs the key that sealed the text, and the result is compared with a
             // payload built anew from the shared lists.
             EXPECT_TRUE(SyncCrypto::open(key, QString::fromUtf8(stored.data)) == codeSyncPayload());
         },
         {},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each pass keeps rows from seeing each other's files; it is removed when
        // the pass ends.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        row.fillAndReadBack(dir.path());
        const QString path = dir.path() + QLatin1Char('/') + row.file;
        // Taken after the fill and before the refusal, so it stands for the file that the refused
        // write has to leave alone.
        const QByteArray before = digest(path);
        if (!row.refusesMore) continue;
        EXPECT_TRUE(row.refusesMore(dir.path()));
        // Compares bytes, so even a rewrite with equal content in another order would fail. The
        // check after it goes through the store's own reader, which may depend on more than this
        // one file.
        EXPECT_TRUE(digest(path) == before);
        EXPECT_TRUE(row.stillWhole(dir.path()));
    }
}

} // namespace
} // namespace talvoren
