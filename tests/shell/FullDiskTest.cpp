// Every store and export of the user's files on a disk that fills up mid-write: the write is
// refused whole and said so, and the file that was there keeps every byte.
#include "commitments/AgentInbox.h"
#include "commitments/Commitments.h"
#include "dictation/FailedStore.h"
#include "eval/ViewImage.h"
#include "home/DemoMeetings.h"
#include "home/ThemeEditor.h"
#include "knowledge/MCPServer.h"
#include "meetings/MeetingStore.h"
#include "meetings/VoiceBook.h"
#include "platform/linux/IniPreferences.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/UserTheme.h"
#include "shell/ScratchpadStore.h"
#include "support/FileSizeLimit.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "web/FolderSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

// The largest size in bytes that a file may reach while a row's second step runs. It stands in for
// a full disk: a write that would go past it fails with the system's "File too large".
constexpr rlim_t limit = 4096;
// Far past the limit, so no new file can land.
const QString lots(16 * 1024, QLatin1Char('w'));

// A missing or unreadable file gives an empty array, the same as an empty file, so callers have to
// rule out emptiness before they compare.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Raw and cleaned text are the same, so a long text counts twice towards the size of the entry.
HistoryItem dictation(const QString& text) {
    HistoryItem item;
    item.date = QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate);
    item.appName = QStringLiteral("Notes");
    item.raw = text;
    item.text = text;
    return item;
}

// The id is fixed and is also the name of the meeting's folder, as the row's path shows. Saving a
// second meeting made here therefore aims at the first one's file, with different notes.
Meeting meeting(const QString& notes) {
    Meeting m;
    m.id = QStringLiteral("2026-03-05T14-30-00Z");
    m.title = QStringLiteral("Planning");
    m.date = QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate);
    m.status = Meeting::Status::ready;
    m.notes = notes;
    return m;
}

// The item and meeting ids stay the same from call to call, so two results differ in the task text
// alone.
Commitments::Saved commitments(const QString& task) {
    Commitments::Item item;
    item.id = QStringLiteral("c1");
    item.task = task;
    item.meetingID = QStringLiteral("m1");
    item.meetingDate = QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate);
    return {QStringLiteral("key"), {item}, QStringLiteral("model")};
}

FolderSync::Payload shared(const QString& word) {
    FolderSync::Payload payload;
    payload.dictionary = {QStringLiteral("Talvoren"), word};
    return payload;
}

// A constant level is enough, since the rows look at the number of samples and not at the sound.
Samples voice(size_t count) {
    return Samples(count, 0.25f);
}

FocusContext mail() {
    FocusContext c;
    c.appName = QStringLiteral("Mail");
    c.bundleID = QStringLiteral("org.example.mail");
    return c;
}

// A picture PNG cannot squeeze: its file is about as large as its pixels.
QImage noise(int side) {
    // A simple generator with a fixed seed gives the same picture on each run. The unsigned
    // product wraps around, which is well defined, and the top byte is forced to 255 so that the
    // pixels are opaque.
    QImage image(side, side, QImage::Format_ARGB32);
    quint32 seed = 7;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, seed | 0xFF000000u);
        }
    return image;
}

// A fixed clock, half an hour after the sample dates, so that nothing here depends on the day the
// test runs.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-05T15:00:00Z"), Qt::ISODate);

// One writer under test. Both steps get just the folder and open their own store on it, so the
// second step sees what the first one left on disk and nothing held in memory.
struct Row {
    const char* name;
    // The file whose bytes must survive, inside the row's folder.
    const char* file;
    // Lays down the good file, with no limit.
    std::function<void(const QString& root)> before;
    // Under the limit: true when the store said the write failed and still holds the change.
    std::function<bool(const QString& root)> refused;
};

TEST(FullDisk, EveryWriterKeepsTheOldBytesAndSaysSo) {
    const QList<Row> rows{
        {"history", "history.json",
         [](const QString& root) { HistoryStore(root).add(dictation(QStringLiteral("lunch is on monday"))); },
         [](const QString& root) {
             HistoryStore store(root);
             // Taken while the good entry is the only one, before the long one joins it.
             const QUuid kept = store.items().first().id;
             store.add(dictation(lots));
             QString error;
             // The long entry can't be written but stays in memory, hence two items. Removing the
             // short one would still mean writing 16 KB against a 4 KB limit, so the removal has
             // to fail, give the reason and leave both items in place.
             return store.items().size() == 2 && !store.remove(QSet<QUuid>{kept}, &error) &&
                    error.contains(QStringLiteral("File too large")) && store.items().size() == 2;
         }},
        {"settings", "Talvoren.conf",
         [](const QString& root) {
             IniPreferences(root + QStringLiteral("/Talvoren.conf"))
                 .setString(QStringLiteral("provider"), QStringLiteral("groq"));
         },
         [](const QString& root) {
             IniPreferences preferences(root + QStringLiteral("/Talvoren.conf"));
             // The new value still has to be readable from memory although the write was refused,
             // and the error has to be kept for the caller.
             return !preferences.setString(QStringLiteral("snippets"), lots) &&
                    preferences.stringValue(QStringLiteral("snippets")) == lots &&
                    !preferences.lastError().isEmpty();
         }},
        {"meeting", "Meetings/2026-03-05T14-30-00Z/meeting.json",
         [](const QString& root) {
             MeetingStore(root + QStringLiteral("/Meetings")).save(meeting("- [ ] Ship"));
         },
         [](const QString& root) {
             MeetingStore store(root + QStringLiteral("/Meetings"));
             // The empty meeting is built just for its id. The store has to hand back the long
             // notes, so the user's edit isn't lost along with the write.
             return !store.save(meeting(lots)) && store.meeting(meeting({}).id)->notes == lots;
         }},
        {"sample meetings", "Meetings/demo-hiring/meeting.json",
         [](const QString& root) {
             MeetingStore store(root + QStringLiteral("/Meetings"));
             DemoMeetings::seed(store, {}, now);
         },
         [](const QString& root) {
             MeetingStore store(root + QStringLiteral("/Meetings"));
             QList<Meeting> unsaved;
             // Gives the samples notes far over the limit, so the files laid down by the first
             // step can't be replaced.
             const auto longer = [](const QString&) {
                 return std::optional(DemoMeetings::WrittenNotes{lots, QStringLiteral("model")});
             };
             // The returned list has to be empty, and the four samples that could not be saved
             // come back through the last argument.
             return DemoMeetings::seed(store, longer, now, &unsaved).isEmpty() && unsaved.size() == 4;
         }},
        {"voices", "voices.json",
         [](const QString& root) {
             VoiceStore store(root + QStringLiteral("/voices.json"));
             store.learnInBook(QStringLiteral("Greta"), VoicePrint(16, 0.5f), now);
             store.save();
         },
         [](const QString& root) {
             VoiceStore store(root + QStringLiteral("/voices.json"));
             // Forty people with 64 values each are 2,560 numbers, or 10,240 bytes at four bytes
             // apiece, well past the limit.
             for (int i = 0; i < 40; ++i)
                 store.learnInBook(QStringLiteral("Person %1").arg(i), VoicePrint(64, 0.5f), now);
             return !store.save();
         }},
        {"scratchpad", "Scratchpad.json",
         [](const QString& root) {
             ScratchpadStore store(root);
             store.capture(QStringLiteral("call the bank"));
             // The flush makes sure that the note is on disk before the loop takes its copy of the
             // bytes.
             store.flush();
         },
         [](const QString& root) {
             ScratchpadStore store(root);
             QList<bool> saves;
             // Connected before the save is started, so that its result can't be missed.
             QObject::connect(&store, &ScratchpadStore::saveFinished, [&](bool ok) { saves << ok; });
             store.setNotes({ScratchNote{QUuid::createUuid(), now, now, lots}});
             store.persist(false);
             store.flush();
             // The result may arrive through the event loop, hence the wait. The list has to hold
             // exactly one false: one save was reported, and it failed.
             return testing::waitFor([&] { return !saves.isEmpty(); }, 10000) &&
                    saves == QList<bool>{false} && store.notes().first().text == lots;
         }},
        {"failed take", "Failed/last.wav",
         [](const QString& root) {
             FailedStore::save(root + QStringLiteral("/Failed"), voice(800), mail(), DictationMode::dictation,
                               now);
         },
         [](const QString& root) {
             const QString folder = root + QStringLiteral("/Failed");
             // 16000 samples exceed 4096 bytes even at one byte each. The take of 800 samples from
             // the first step has to load again afterwards, so the old recording is still usable
             // and not merely present.
             return !FailedStore::save(folder, voice(16000), mail(), DictationMode::dictation, now) &&
                    FailedStore::load(folder, now)->samples.size() == 800;
         }},
        {"commitments", "commitments.json",
         [](const QString& root) {
             Commitments::save(commitments(QStringLiteral("Ship")),
                               root + QStringLiteral("/commitments.json"));
         },
         [](const QString& root) {
             return !Commitments::save(commitments(lots), root + QStringLiteral("/commitments.json"));
         }},
        {"agent inbox", "inbox.json",
         [](const QString& root) {
             AgentInbox::save({ActionProposal::make(ActionProposal::Kind::note, "c1", "Ship", "Ship", "short",
                                                    {}, "agent")},
                              root + QStringLiteral("/inbox.json"));
         },
         [](const QString& root) {
             QString error;
             // The long text sits where the first step had "short"; the other fields are
             // unchanged.
             return !AgentInbox::save({ActionProposal::make(ActionProposal::Kind::note, "c1", "Ship", "Ship",
                                                            lots, {}, "agent")},
                                      root + QStringLiteral("/inbox.json"), &error) &&
                    !error.isEmpty();
         }},
        {"folder sync", "Talvoren Shared.json",
         [](const QString& root) {
             FolderSync::write(shared(QStringLiteral("Greta")),
                               root + QStringLiteral("/Talvoren Shared.json"), now);
         },
         [](const QString& root) {
             // This writer reports failure by throwing. Returning normally means the write was
             // taken as good, which ends in false below.
             try {
                 FolderSync::write(shared(lots), root + QStringLiteral("/Talvoren Shared.json"), now);
             } catch (const std::exception& error) {
                 return QString::fromUtf8(error.what()).contains(QStringLiteral("File too large"));
             }
             return false;
         }},
        {"MCP client", "claude_desktop_config.json",
         [](const QString& root) {
             // The user's other servers, already near the limit.
             QFile file(root + QStringLiteral("/claude_desktop_config.json"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // The text around the 4000 letters takes 71 bytes, so the file is 4,071 bytes long,
             // 25 short of the limit. One more server entry is enough to push it over.
             file.write("{\"mcpServers\": {\"notes\": {\"command\": \"/usr/bin/notes\", \"args\": [\"" +
                        QByteArray(4000, 'a') + "\"]}}}\n");
         },
         [](const QString& root) {
             try {
                 // Adding a server rewrites the user's whole configuration, so a write cut short
                 // would cost them their other servers as well.
                 MCPServer::connect(root + QStringLiteral("/claude_desktop_config.json"),
                                    QStringLiteral("/usr/bin/talvoren"));
             } catch (const MCPServer::ConfigError& error) {
                 return QString::fromUtf8(error.what()).contains(QStringLiteral("File too large"));
             }
             return false;
         }},
        {"theme export", "Mine.talvorentheme",
         [](const QString& root) {
             QFile file(root + QStringLiteral("/Mine.talvorentheme"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("an older export");
         },
         [](const QString& root) {
             testing::MemoryPreferences standard, scratch;
             testing::MemorySecretStore secrets;
             AppSettings settings{standard, scratch, secrets, LocaleInfo{}};
             // The settings live in memory, so the theme file is the one thing here that goes to
             // disk.
             ThemeEditor editor(settings);
             UserTheme theme = UserTheme::starter();
             // A theme file is small: here the disk has only a few bytes left.
             rlimit tight{};
             ::getrlimit(RLIMIT_FSIZE, &tight);
             // Lowers the soft limit and keeps the hard one that was read just before, since the
             // call sets both. It has to happen inside this step, after the general limit is in
             // force, or that one would replace it.
             tight.rlim_cur = 16;
             ::setrlimit(RLIMIT_FSIZE, &tight);
             return editor.exportTo(theme, root + QStringLiteral("/Mine.talvorentheme")) ==
                    QStringLiteral("Couldn't export");
         }},
        {"view picture", "view.png",
         [](const QString& root) { ViewImage::write(noise(8), root + QStringLiteral("/view.png")); },
         [](const QString& root) {
             try {
                 // 200 by 200 pixels at 4 bytes are 160,000 bytes before compression, against 256
                 // bytes for the 8 by 8 picture of the first step.
                 ViewImage::write(noise(200), root + QStringLiteral("/view.png"));
             } catch (const std::runtime_error& error) {
                 return QString::fromUtf8(error.what()).contains(QStringLiteral("File too large"));
             }
             return false;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh folder for each row keeps the listing below free of other writers' files.
        QTemporaryDir dir;
        const QString root = dir.path();
        row.before(root);
        const QString path = root + QLatin1Char('/') + QLatin1String(row.file);
        const QByteArray before = bytesOf(path);
        // Without this, a first step that wrote nothing would pass, as two missing files compare
        // equal.
        ASSERT_FALSE(before.isEmpty());
        // Hidden entries are included because a temporary file may begin with a dot. The listing
        // covers the folder that holds the file, which for a meeting is the meeting's own folder.
        const QStringList entries =
            QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        // Turns the row's answer into a code, where 0 means that the write was refused in the
        // expected way.
        EXPECT_EQ(testing::underFileSizeLimit(limit, [&] { return row.refused(root) ? 0 : 1; }), 0);
        EXPECT_EQ(bytesOf(path), before);
        // Nothing half-written is left beside it either.
        EXPECT_EQ(
            QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            entries);
    }
}

} // namespace
} // namespace talvoren
