/*
 * Takes recorded meetings through processing, from audio on disk to a saved transcript with notes,
 * and checks what is left when a step fails. The first tests feed the helpers for loudness,
 * speaker smoothing, echo removal, formatting and notices. The rest share a fixture whose fake
 * server finds the speech in each upload and answers with scripted words, so a test that expects
 * those words writes its tracks and fills scripts, in upload order, before it calls process(). The
 * store and the request count can be read as soon as process() returns, while notifications are
 * waited for.
 */
#include "meetings/MeetingProcessor.h"

#include "ProviderFixture.h"
#include "Voices.h"
#include "meetings/MeetingNotice.h"
#include "meetings/MeetingStore.h"
#include "meetings/MeetingTurns.h"
#include "meetings/VoiceBook.h"
#include "platform/ScreenReader.h"
#include "platform/linux/FreedesktopNotifications.h"
#include "speech/AudioRecorder.h"
#include "support/FileSizeLimit.h"
#include "support/NotificationRecorder.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using MeetingProcessor::Line;
using testing::FakeHttpServer;

TEST(MeetingProcessorParts, LoudnessWindows) {
    std::vector<float> samples(16000 * 3, 0.0f);
    // Sample 16000 is second 1 at the 16 kHz used throughout: one silent second, then two at 0.5.
    for (size_t i = 16000; i < samples.size(); ++i)
        samples[i] = 0.5f;
    EXPECT_FLOAT_EQ(MeetingProcessor::loudness(samples, 0, 1.0), 0.0f);
    EXPECT_FLOAT_EQ(MeetingProcessor::loudness(samples, 1.0, 2.5), 0.5f); // clamped to the end
    // The start is clamped to 0, so the window covers seconds 0 to 2. Half silence and half 0.5
    // give a mean square of 0.25 / 2 = 0.125, and loudness is its root.
    EXPECT_FLOAT_EQ(MeetingProcessor::loudness(samples, -3, 2.0), std::sqrt(0.125f));
    // A window past the end holds no samples and has to give 0, not a division by zero.
    EXPECT_FLOAT_EQ(MeetingProcessor::loudness(samples, 5, 2.5), 0.0f);
}

TEST(MeetingProcessorParts, SmoothingKeepsFragmentsWithThePreviousSpeaker) {
    const QStringList s{"Speaker 1", "Speaker 2"};
    struct Case {
        QStringList texts;
        QString second;
    };
    const Case cases[] = {
        {{"Hello there", "yes"}, "Speaker 1"},
        {{"Hello there.", "yes I agree"}, "Speaker 2"},
        {{"Hello there", "yes I agree"}, "Speaker 1"},
        {{"Hello there", "yes I agree with that"}, "Speaker 2"},
        {{"Really?", "no"}, "Speaker 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingProcessor::smoothSpeakers(s, c.texts).at(1), c.second)
            << c.texts.join('|').toStdString();
    EXPECT_EQ(MeetingProcessor::smoothSpeakers({"Them"}, {"x"}), QStringList{"Them"});
    // A change carries forward.
    EXPECT_EQ(MeetingProcessor::smoothSpeakers({"A", "B", "B"}, {"one two", "three", "four"}),
              (QStringList{"A", "A", "A"}));
}

TEST(MeetingProcessorParts, EchoOfTheCallIsDroppedFromTheMicrophone) {
    const Line call{10.5, "Them", "We should ship it on Friday"};
    const Line echo{12.0, "You", "we should ship it on friday"};
    const Line yes{12.5, "You", "yes okay"};
    // Same words, ignoring case, 1.5 s apart: the microphone line goes. The result keeps the order
    // of the input, so yes at 12.5 stays ahead of the call at 10.5.
    EXPECT_EQ(MeetingProcessor::removeEcho({echo, yes, call}), (QList<Line>{yes, call}));
    const Line late{20.5, "Them", "We should ship it on Friday"};
    // At 8.5 s apart the same words count as said twice, and both stay.
    EXPECT_EQ(MeetingProcessor::removeEcho({echo, late}), (QList<Line>{echo, late}));
    EXPECT_EQ(MeetingProcessor::removeEcho({echo, yes}), (QList<Line>{echo, yes}));
}

TEST(MeetingProcessorParts, TranscriptLinesMergeWithinAMinute) {
    // The minute runs from the first line of a block, not from the line before: 59.9 still joins
    // the block that began at 0, while 60.0 opens a new one only 0.1 s later. Times are cut to
    // whole seconds and minutes run on past the hour, so 3725.9 becomes 62:05 and 4503 becomes
    // 75:03.
    const QList<Line> lines{{0, "Speaker 1", "one"},      {30, "Speaker 1", "two"},
                            {59.9, "Speaker 1", "three"}, {60.0, "Speaker 1", "four"},
                            {61, "You", "five"},          {3725.9, "Ana", "six"},
                            {4503, "Ana", "seven"}};
    EXPECT_EQ(MeetingProcessor::format(lines),
              QStringLiteral("[00:00] Speaker 1: one two three\n[01:00] Speaker 1: "
                             "four\n[01:01] You: five\n[62:05] Ana: six\n[75:03] Ana: seven"));
    EXPECT_EQ(MeetingProcessor::format({}), QString());
}

TEST(MeetingNoticeTest, TitlesAndBodies) {
    Meeting m;
    m.title = QStringLiteral("Plan");
    // Only open boxes at the start of a line are counted, so the indented one is left out and the
    // total is 3, not 4. A ticked box counts for nothing, and with no open items the body falls
    // back to a general sentence.
    const std::pair<const char*, const char*> bodies[] = {
        {"## Action items\n- [ ] Send deck", "1 action item. Click to open."},
        {"- [ ] a\n- [ ] b\n- [ ] c\n  - [ ] indented", "3 action items. Click to open."},
        {"- [x] done", "Summary, decisions and who said what. Click to open."},
    };
    for (const auto& [notes, body] : bodies) {
        m.notes = QString::fromUtf8(notes);
        EXPECT_EQ(MeetingNotice::readyBody(m), QString::fromUtf8(body));
    }
    EXPECT_EQ(MeetingNotice::readyTitle(m), QStringLiteral("Notes ready: Plan"));
    EXPECT_EQ(MeetingNotice::failedTitle(m), QStringLiteral("Couldn't write notes for Plan"));
    EXPECT_EQ(MeetingNotice::failedBody(),
              QStringLiteral("The recording is saved. Open it and press Retry."));
}

// Two tracks of a call on disk, a provider on 127.0.0.1 that transcribes by speech region and
// writes names and notes, and the desktop's notification service on the private bus.
class MeetingProcessing : public testing::ProviderFixture {
protected:
    QTemporaryDir dir;
    MeetingStore store{dir.filePath("Meetings")};
    VoiceStore voices{dir.filePath("voices.json")};
    testing::NotificationRecorder desktop;
    FreedesktopNotifications notifications{QDBusConnection::sessionBus()};
    const QString id = QStringLiteral("2026-03-05T14-30-00Z");
    // Texts the fake recogniser gives each speech region, per upload.
    QList<QStringList> scripts;
    QString namesReply = QStringLiteral(R"(Here you go: {"Speaker 1": "Greta"})");
    // Runs on the server's side just before the notes are answered, which lets a test disturb the
    // disk in the middle of a run.
    std::function<void()> whileWritingNotes;
    QString notesReply = QStringLiteral(
        "# Hiring plan\n\n## Summary\nThey planned hiring.\n## Action items\n- [ ] Send the budget — "
        "Greta\n- [ ] Book the rooms — You");

    MeetingProcessing() {
        server.setHandler([this](const FakeHttpServer::Request& r) { return handle(r); });
        Meeting m;
        m.id = id;
        m.title = QStringLiteral("Meeting 5 March");
        m.date = QDateTime::fromString(QStringLiteral("2026-03-05T14:30:00Z"), Qt::ISODate);
        m.status = Meeting::Status::recording;
        m.appName = QStringLiteral("Zoom");
        store.save(m);
    }

    QString folder() const { return store.folder(id); }

    void writeTrack(const QString& name, const std::vector<float>& samples) {
        QFile file(folder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AudioRecorder::m4a(samples));
    }

    // Writes over what is there, at a position in seconds: 1.0 is sample 16000. A track that is
    // too short grows with zeros to one second past the speech, so the last words are followed by
    // silence.
    static void place(std::vector<float>& track, double at, const std::vector<float>& speech) {
        const size_t from = size_t(at * 16000);
        if (track.size() < from + speech.size()) track.resize(from + speech.size() + 16000, 0.0f);
        std::copy(speech.begin(), speech.end(), track.begin() + qsizetype(from));
    }

    FakeHttpServer::Response handle(const FakeHttpServer::Request& r) {
        // Uploads are told by their path; everything else is taken for a chat request and sorted
        // by how its system message begins, with notes as the remaining case.
        if (r.path == QLatin1String(uploadPath)) return transcribe(r);
        const QJsonArray messages = r.json().value("messages").toArray();
        const QString system = messages.at(0).toObject().value("content").toString();
        const QString user = messages.at(1).toObject().value("content").toString();
        if (system.startsWith("You read the start")) return answer(namesReply);
        if (system.startsWith("You clean up")) return answer(user);
        if (whileWritingNotes) whileWritingNotes();
        return answer(notesReply);
    }

    // Decodes the upload and answers one segment per speech region, with word times.
    FakeHttpServer::Response transcribe(const FakeHttpServer::Request& r) {
        const FakeHttpServer::Part* file = r.part("file");
        // The loader reads from a path, so the upload goes through a scratch file, closed before
        // loading so that all its bytes have been written out.
        QTemporaryDir scratch;
        QFile upload(scratch.filePath("speech.m4a"));
        upload.open(QIODevice::WriteOnly);
        upload.write(file ? file->data : QByteArray());
        upload.close();
        const Samples clip = AudioRecorder::load(upload.fileName());
        // Each upload uses up one entry, so the order of scripts must match the order of uploads;
        // with none left the answer has no segments.
        const QStringList texts = scripts.isEmpty() ? QStringList() : scripts.takeFirst();
        const auto regions = MeetingTurns::speechRegions(clip, 0.4, 0.15, 0.35);
        QJsonArray segments, words;
        for (qsizetype i = 0; i < regions.size() && i < texts.size(); ++i) {
            const double start = double(regions[i].start) / 16000, end = double(regions[i].end) / 16000;
            segments.append(QJsonObject{{"start", start}, {"end", end}, {"text", " " + texts[i]}});
            // Word starts are spread evenly over the region: four words from 2.0 to 4.0 begin at
            // 2.0, 2.5, 3.0 and 3.5.
            const QStringList tokens = texts[i].split(' ', Qt::SkipEmptyParts);
            for (qsizetype k = 0; k < tokens.size(); ++k)
                words.append(
                    QJsonObject{{"word", tokens[k]},
                                {"start", start + (end - start) * double(k) / double(tokens.size())}});
        }
        return FakeHttpServer::Response::json(
            QJsonObject{{"text", texts.join(' ')}, {"segments", segments}, {"words", words}});
    }

    MeetingProcessor::Context context(MeetingSettings settings) {
        return MeetingProcessor::Context{
            store, voices, &notifications, settings,
            [] { return QDateTime::fromString("2026-03-05T15:00:00Z", Qt::ISODate); }};
    }
};

// A screen reader that runs and keeps what it was told.
class ToldScreenReader final : public ScreenReader {
public:
    QStringList spoken;
    bool isRunning() const override { return true; }
    void announce(const QString& text) override { spoken << text; }
    // Progress is not kept, so spoken holds announcements alone and can be compared as a whole.
    void announceProgress(const QString&) override {}
};

TEST_F(MeetingProcessing, TwoTracksBecomeNamedTranscriptNotesAndANotification) {
    ASSERT_TRUE(desktop.isServing());
    std::vector<float> you(16000 * 2, 0.0f), them(16000 * 2, 0.0f);
    place(you, 1.0, testing::spoken("Thanks, I am listening and taking notes for the team.", "en-us", 40));
    std::vector<double> starts;
    double at = 6.0;
    // The first and third turns use the same voice, so three turns must come out as two speakers.
    for (const auto& [voice, text] : QList<std::pair<testing::Voice, qsizetype>>{
             {testing::high, 0}, {testing::low, 1}, {testing::high, 2}}) {
        const std::vector<float> speech = testing::say(voice, text);
        place(them, at, speech);
        starts.push_back(at);
        at += double(speech.size()) / 16000 + 1.0;
    }
    writeTrack("you.m4a", you);
    writeTrack("them.m4a", them);
    // The microphone track is uploaded first, then the call, with one text for each of the call's
    // three turns.
    scripts = {
        {"Thanks, I am listening and taking notes for the team."},
        {"Good morning, I am Greta.", "Happy to be here with the numbers.", "Let us start with the budget."}};

    MeetingSettings settings = cloud();
    settings.meetingCleanTranscript = true;
    MeetingProcessor::process(id, true, true, context(settings));

    const Meeting m = *store.meeting(id);
    EXPECT_EQ(m.status, Meeting::Status::ready) << m.error.value_or("").toStdString();
    EXPECT_FALSE(m.error);
    EXPECT_EQ(m.title, QStringLiteral("Hiring plan"));
    const QStringList lines = m.transcript.text().split('\n');
    ASSERT_EQ(lines.size(), 4) << m.transcript.text().toStdString();
    EXPECT_TRUE(lines[0].startsWith("[00:00] You: Thanks, I am listening")) << lines[0].toStdString();
    // The region starts 0.15 s before the speech, so a turn placed at 6.0 is stamped int(5.85),
    // which is 00:05.
    EXPECT_TRUE(lines[1].startsWith(
        QString::asprintf("[00:%02d] Greta: Good morning, I am Greta.", int(starts[0] - 0.15))))
        << lines[1].toStdString();
    // The names reply covers Speaker 1 only, so the second voice keeps its number.
    EXPECT_TRUE(lines[2].contains("] Speaker 2: Happy to be here")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains("] Greta: Let us start")) << lines[3].toStdString();
    EXPECT_EQ(m.speakers(), (QStringList{"You", "Greta", "Speaker 2"}));
    EXPECT_EQ(m.notes,
              QStringLiteral(
                  "## Summary\nThey planned hiring.\n## Action items\n- [ ] Send the budget — Greta\n- [ ] "
                  "Book the rooms — You"));
    EXPECT_TRUE(m.writtenBy && m.writtenBy->startsWith("smart-model"));
    EXPECT_EQ(m.onDevice, false);
    ASSERT_TRUE(m.cleanTranscript);
    EXPECT_EQ(m.cleanTranscript->split('\n').size(), 4);
    ASSERT_TRUE(m.voices);
    EXPECT_EQ(m.voices->keys(), (QStringList{"Greta", "Speaker 2"}));
    // Only a voice with a real name enters the book; Speaker 2 would mean nothing in another
    // meeting.
    EXPECT_EQ(voices.book().people.size(), 1);
    EXPECT_EQ(voices.book().people[0].name, QStringLiteral("Greta"));
    EXPECT_TRUE(QFile::exists(dir.filePath("voices.json")));
    // Once the notes are saved the audio is deleted, which is why the second run below writes both
    // tracks again.
    EXPECT_FALSE(store.hasAudio(id));
    EXPECT_FALSE(ProcessingRegistry::contains(id));

    // What is on disk is what the list shows.
    MeetingStore reread(dir.filePath("Meetings"));
    EXPECT_EQ(reread.meeting(id), m);

    ASSERT_TRUE(desktop.waitForCalls(1));
    const auto call = desktop.calls().first();
    EXPECT_EQ(call.summary, QStringLiteral("Notes ready: Hiring plan"));
    EXPECT_EQ(call.body, QStringLiteral("2 action items. Click to open."));
    // The default action is what a notification server reports when the notification itself is
    // clicked; without it the click below could open nothing.
    EXPECT_TRUE(call.actions.contains("default"));
    std::optional<QVariantMap> opened;
    QObject::connect(&notifications, &UserNotifications::activated,
                     [&](const QVariantMap& info) { opened = info; });
    desktop.click(call.id);
    ASSERT_TRUE(testing::waitFor([&] { return opened.has_value(); }));
    EXPECT_EQ(opened->value("meetingID").toString(), id);

    // The same call again: Greta's voice is now recognised without asking a model for names.
    const qsizetype before = server.requestCount();
    // With no names from the model and no name in the script, Greta can come only from the voice
    // book saved by the first run.
    namesReply = QStringLiteral("{}");
    writeTrack("you.m4a", you);
    writeTrack("them.m4a", them);
    scripts = {{"Thanks, I am listening and taking notes for the team."},
               {"Good morning.", "Happy to be here with the numbers.", "Let us start with the budget."}};
    MeetingProcessor::process(id, true, true, context(settings));
    EXPECT_TRUE(store.meeting(id)->transcript.text().contains("] Greta: Good morning."))
        << store.meeting(id)->transcript.text().toStdString();
    EXPECT_GT(server.requestCount(), before);
}

TEST_F(MeetingProcessing, NothingHeardFailsAndKeepsTheAudio) {
    ASSERT_TRUE(desktop.isServing());
    writeTrack("you.m4a", std::vector<float>(16000 * 3, 0.0f));
    // The card then says "Failed": a screen reader's user is told so too.
    ToldScreenReader reader;
    MeetingProcessor::Context told = context(cloud());
    told.screenReader = &reader;
    MeetingProcessor::process(id, false, false, told);
    EXPECT_EQ(reader.spoken, QStringList{QStringLiteral("Couldn't write notes for Meeting 5 March. The "
                                                        "recording is saved. Open it and press Retry.")});
    Meeting m = *store.meeting(id);
    EXPECT_EQ(m.status, Meeting::Status::failed);
    EXPECT_EQ(m.error, QStringLiteral("No speech was recorded"));
    EXPECT_TRUE(store.hasAudio(id));
    ASSERT_TRUE(desktop.waitForCalls(1));
    EXPECT_EQ(desktop.calls().first().summary, QStringLiteral("Couldn't write notes for Meeting 5 March"));
    EXPECT_EQ(desktop.calls().first().body,
              QStringLiteral("The recording is saved. Open it and press Retry."));

    // Silence on the microphone side: no speech regions, nothing uploaded, still nothing heard.
    MeetingProcessor::process(id, true, false, context(cloud()));
    EXPECT_EQ(store.meeting(id)->error, QStringLiteral("No speech was recorded"));
    EXPECT_EQ(server.requestCount(), 0);

    // A provider failure fails the run with its sentence.
    writeTrack("you.m4a", testing::say(testing::low, 0));
    server.setHandler([](const FakeHttpServer::Request&) {
        return FakeHttpServer::Response::json(QByteArray(R"({"error":{"message":"Invalid API key"}})"), 401);
    });
    MeetingProcessor::process(id, true, false, context(cloud()));
    EXPECT_EQ(store.meeting(id)->status, Meeting::Status::failed);
    // A 401 gets the program's own sentence, not the provider's message.
    EXPECT_EQ(store.meeting(id)->error, QStringLiteral("API key rejected: check it in Settings"));
    EXPECT_TRUE(store.hasAudio(id));
}

// With the built-in engine and no language model the meeting is transcribed on this computer;
// only its notes wait, and the meeting says so in its own words.
TEST_F(MeetingProcessing, WithoutALanguageModelTheTranscriptIsKeptAndTheNotesSayWhatTheyNeed) {
    std::vector<float> you(16000, 0.0f);
    place(you, 0.5, testing::spoken("Let us plan the budget for the team meeting next week.", "en-us", 40));
    writeTrack("you.m4a", you);
    MeetingProcessor::process(id, true, false, context(offline()));
    const Meeting m = *store.meeting(id);
    EXPECT_EQ(m.status, Meeting::Status::failed);
    EXPECT_EQ(m.error, QStringLiteral("Meeting notes need a language model: add a cloud API key in Settings, then "
                                      "retry. The transcript is kept."));
    // The built-in engine may hear the words a little differently, so only the stamp and the
    // speaker are checked.
    EXPECT_TRUE(m.transcript.text().startsWith(QStringLiteral("[00:00] You: ")))
        << m.transcript.text().toStdString();
    EXPECT_TRUE(store.hasAudio(id));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(MeetingProcessing, ReadyIsNeverAnnouncedUnlessItIsOnDisk) {
    ASSERT_TRUE(desktop.isServing());
    std::vector<float> you(16000, 0.0f);
    place(you, 0.5, testing::say(testing::low, 0));
    writeTrack("you.m4a", you);
    scripts = {{"Good morning everyone, thanks for joining the planning call today."}};
    // The record cannot be replaced while the notes are being written.
    whileWritingNotes = [this] {
        // A directory under the record's name makes later saves fail. The file has to go first,
        // because mkpath cannot make a directory where a file stands.
        QFile::remove(folder() + "/meeting.json");
        QDir().mkpath(folder() + "/meeting.json");
    };
    MeetingProcessor::process(id, true, false, context(cloud()));
    // The path is a directory now, so this status comes from the store's memory.
    EXPECT_EQ(store.meeting(id)->status, Meeting::Status::failed);
    EXPECT_TRUE(store.hasAudio(id));
    ASSERT_TRUE(desktop.waitForCalls(1));
    for (const auto& call : desktop.calls())
        EXPECT_FALSE(call.summary.startsWith("Notes ready")) << call.summary.toStdString();
}

// A disk that fills up while the notes are written: the record on disk stays the last good one,
// the audio stays, and the meeting shows as failed with Retry, at the next launch as interrupted.
TEST_F(MeetingProcessing, AFullDiskKeepsTheAudioAndTheLastGoodRecord) {
    std::vector<float> you(16000, 0.0f);
    place(you, 0.5, testing::say(testing::low, 0));
    writeTrack("you.m4a", you);
    scripts = {{"Good morning everyone, thanks for joining the planning call today."}};
    // Notes of 256 KiB push the record over the 128 KiB limit set below, while the earlier, small
    // saves still fit.
    notesReply = QStringLiteral("# Hiring plan\n\n") + QString(256 * 1024, QLatin1Char('x'));
    QFile track(folder() + "/you.m4a");
    ASSERT_TRUE(track.open(QIODevice::ReadOnly));
    const QByteArray audio = track.readAll();
    // The block runs in a child process, where a failed expectation would not reach this test, so
    // the outcome comes back as a code: 1 for a wrong status, 2 for a wrong message, 3 for lost
    // audio, 0 for success.
    const int code = testing::underFileSizeLimit(128 * 1024, [&] {
        // Without the desktop's bus: the parent owns that connection.
        MeetingProcessor::Context c = context(cloud());
        c.notifications = nullptr;
        MeetingProcessor::process(id, true, false, c);
        const Meeting m = *store.meeting(id);
        if (m.status != Meeting::Status::failed) return 1;
        if (m.error != QStringLiteral("Couldn't save the meeting. Check that the disk has room.")) return 2;
        return store.hasAudio(id) ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
    // The handle opened before the run reads the same file, so a track cut short or overwritten in
    // place would show.
    track.seek(0);
    EXPECT_EQ(track.readAll(), audio);

    // What the child kept in memory is gone, so a fresh store shows only the disk: a record left
    // unfinished, which loads as interrupted.
    MeetingStore next(dir.filePath("Meetings"));
    const std::optional<Meeting> m = next.meeting(id);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->status, Meeting::Status::failed);
    EXPECT_EQ(m->error, QStringLiteral("Interrupted. Choose Retry to process the saved audio."));
    EXPECT_TRUE(next.hasAudio(id));
}

TEST_F(MeetingProcessing, OneRunPerMeetingAndUnknownIdsChangeNothing) {
    // Taking the id first stands in for a run already under way, so process() has to leave at
    // once.
    ASSERT_TRUE(ProcessingRegistry::insert(id));
    writeTrack("you.m4a", testing::say(testing::low, 0));
    MeetingProcessor::process(id, true, false, context(cloud()));
    // The registry outlives the fixture and the tests share one id, so an entry left here would
    // block the runs of later tests.
    ProcessingRegistry::remove(id);
    EXPECT_EQ(store.meeting(id)->status, Meeting::Status::recording);
    EXPECT_EQ(server.requestCount(), 0);

    MeetingProcessor::process(QStringLiteral("unknown"), true, true, context(cloud()));
    EXPECT_FALSE(store.meeting(QStringLiteral("unknown")));
}

} // namespace
} // namespace talvoren
