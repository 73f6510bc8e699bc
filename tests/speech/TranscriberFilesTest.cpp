/*
 * Checks how Transcriber uploads whole audio files and reads the replies, along two paths.
 * transcribeTimed() asks for verbose JSON and returns segments and words with times fitted to the
 * clip length, while transcribeFile() and transcribeFileAt() ask for plain JSON and return text.
 * The paths also differ in retries, in the upload name and in whether they update the last
 * language, which is state held by Transcriber itself rather than by a test. The server, endpoint
 * and recorded waits come from TranscriberFixture; a test scripts replies, makes the call, then
 * inspects the multipart requests.
 */
#include "speech/Transcriber.h"

#include "TranscriberFixture.h"
#include "settings/APIError.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using namespace talvoren;
using namespace talvoren::testing;
using Segments = QList<Transcriber::TimedSegment>;
using Words = QList<Transcriber::Word>;

namespace {

class TranscriberFilesTest : public TranscriberFixture {
protected:
    // The length is given because the first byte is zero: without it the constructor would stop
    // there and yield an empty array. Four escaped bytes and 17 of text make 21.
    const QByteArray audio = QByteArray("\x00\x01\x02\xff not really audio", 21);

    // The length of 60 is what the reply's times are held against, so the table of timed replies
    // depends on it.
    Transcriber::Timed timed(const QString& filename = QStringLiteral("meeting.m4a"),
                             const QStringList& vocabulary = {}) {
        // A 60 s clip.
        return Transcriber::transcribeTimed(audio, filename, 60, endpoint, vocabulary);
    }
};

} // namespace

TEST_F(TranscriberFilesTest, TimedUploadsAskForSegmentsAndWords) {
    server.reply("POST", uploadPath, Response::json(R"({"segments":[],"words":[]})"));
    endpoint.language = "de";
    timed(QStringLiteral("meeting.m4a"), {"Scrum", "Jira"});

    const auto seen = server.request(0);
    // The checks below index into the parts, so a body that could not be parsed has to stop the
    // test here.
    ASSERT_TRUE(seen.wellFormedMultipart);
    EXPECT_EQ(seen.partNames(),
              QStringList({"model", "response_format", "temperature", "language", "prompt",
                           "timestamp_granularities[]", "timestamp_granularities[]", "file"}));
    QStringList values;
    // The seven text fields come before the file, which is part 7. The granularity field appears
    // twice, once per value, because a form sends a list as repeated fields.
    for (qsizetype i = 0; i < 7; ++i)
        values << seen.parts[i].text();
    // Verbose for every provider, and no script hint in the prompt.
    EXPECT_EQ(values, QStringList({"whisper-1", "verbose_json", "0", "de", "Vocabulary: Scrum, Jira.",
                                   "segment", "word"}));
    EXPECT_EQ(seen.parts[7].filename, "meeting.m4a");
    EXPECT_EQ(seen.parts[7].contentType, "audio/mp4");
    EXPECT_EQ(seen.parts[7].data, audio);
}

TEST_F(TranscriberFilesTest, TimedRepliesBecomeSegmentsAndWords) {
    // Times are first held within 0 to 60, then an end before its start is raised to it: 79 to
    // 84.5 becomes 60 to 60, -3 to 2 becomes 0 to 2, and 5 to -2 becomes 5 to 5. The top-level
    // text is used only when no segment survives, as one untrimmed entry at 0. Segment text loses
    // outer blanks but keeps its line break, and words keep their leading space. A word without a
    // start is dropped, while a segment without one starts at 0.
    const struct {
        const char* name;
        QByteArray reply;
        Segments segments;
        Words words;
    } cases[] = {
        {"blank segment skipped, missing end is the start",
         R"({"segments":[{"text":"  ","start":1.0,"end":2.0},{"text":" Hi ","start":1.5},{"text":"There","start":2,"end":3.25}]})",
         {{1.5, 1.5, "Hi"}, {2, 3.25, "There"}},
         {}},
        {"segment without a start starts at 0",
         R"({"segments":[{"text":"x","end":4}],"words":[]})",
         {{0, 4, "x"}},
         {}},
        {"text when no segment survives", R"({"text":" Hello ","segments":[]})", {{0, 0, " Hello "}}, {}},
        {"nothing at all", R"({"segments":[],"words":[]})", {}, {}},
        {"words need a word and a start",
         R"({"words":[{"word":" leading","start":0.5,"end":0.9},{"word":"nostart"},{"start":1},{"word":"ok","start":2}]})",
         {},
         {{0.5, " leading"}, {2, "ok"}}},
        {"segments of another shape",
         R"({"segments":{"text":"x"},"text":"fallback"})",
         {{0, 0, "fallback"}},
         {}},
        {"times past the clip end with it, times before it start with it",
         R"({"segments":[{"text":"late","start":79,"end":84.5},{"text":"early","start":-3,"end":2},{"text":"ends past","start":58,"end":1e300}],"words":[{"word":"late","start":79},{"word":"early","start":-1e300}]})",
         {{60, 60, "late"}, {0, 2, "early"}, {58, 60, "ends past"}},
         {{60, "late"}, {0, "early"}}},
        {"an end before its start is the start",
         R"({"segments":[{"text":"x","start":5,"end":-2}]})",
         {{5, 5, "x"}},
         {}},
        {"line breaks stay inside a segment",
         R"({"segments":[{"text":"\tone\n","start":0,"end":1}]})",
         {{0, 1, "one\n"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", uploadPath, Response::json(c.reply));
        const auto result = timed();
        EXPECT_EQ(result.segments, c.segments);
        EXPECT_EQ(result.words, c.words);
    }
}

TEST_F(TranscriberFilesTest, TimedRetriesOnceAfterEightHundredMilliseconds) {
    const struct {
        const char* name;
        // The last reply in a list keeps being served, so a single 502 answers both attempts of
        // the second row.
        QList<Response> replies;
        bool succeeds;
        int attempts;
        QList<qint64> waits;
    } cases[] = {
        {"502 then 200", {failure(502), Response::json(R"({"text":"second"})")}, true, 2, {800}},
        {"502 twice", {failure(502)}, false, 2, {800}},
        {"403 at once", {failure(403)}, false, 1, {}},
        {"404 gets no model recovery", {failure(404, "model not found")}, false, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per row starts its request count at zero, so attempts can be compared
        // directly. The endpoint has to be pointed at it before the call.
        FakeHttpServer provider;
        provider.reply("POST", "/v1/audio/transcriptions", c.replies);
        endpoint.baseURL = provider.url("/v1");
        // waits() keeps growing across the rows, so the length noted here lets mid() pick out only
        // the pauses of this one.
        const auto before = waits();
        try {
            const auto result = timed();
            EXPECT_TRUE(c.succeeds);
            // The reply has text but no segments, so it comes back as one entry from 0 to 0.
            EXPECT_EQ(result.segments, (Segments{{0, 0, "second"}}));
        } catch (const APIError& error) {
            EXPECT_FALSE(c.succeeds) << error.what();
        }
        EXPECT_EQ(provider.requestCount(), c.attempts);
        EXPECT_EQ(waits().mid(before.size()), c.waits);
    }
}

TEST_F(TranscriberFilesTest, TimedLeavesTheLastLanguageAlone) {
    server.reply("POST", uploadPath, Response::json(R"({"text":"x","language":"french"})"));
    // The reply names french, so a timed call that recorded its language would overwrite this
    // value and fail the check.
    Transcriber::setLastLanguage(QStringLiteral("en"));
    timed();
    EXPECT_EQ(Transcriber::lastLanguage(), "en");
}

TEST_F(TranscriberFilesTest, FilesGoUnderTheirOwnNameAndType) {
    server.reply("POST", uploadPath, Response::json(R"({"text":" picked file \n","language":"german"})"));
    // Both paths derive the type from the extension without regard to case, but only
    // transcribeFile() renames: talk.OPUS goes out as talk.ogg there and unchanged in the timed
    // upload. In dir.d/README the dot belongs to the folder, so there is no extension and the
    // general type applies.
    const struct {
        QString filename;
        QString timedName;
        QString fileName;
        QByteArray type;
    } cases[] = {
        {"talk.OPUS", "talk.OPUS", "talk.ogg", "audio/ogg"},
        {"notes.aiff", "notes.aiff", "notes.aiff", "application/octet-stream"},
        {"voice.MP3", "voice.MP3", "voice.MP3", "audio/mpeg"},
        {"clip.webm", "clip.webm", "clip.webm", "audio/webm"},
        {"raw.flac", "raw.flac", "raw.flac", "audio/flac"},
        {"movie.mp4", "movie.mp4", "movie.mp4", "audio/mp4"},
        {"dir.d/README", "dir.d/README", "dir.d/README", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename.toStdString());
        timed(c.filename);
        const auto* timedFile = server.requests().last().part("file");
        EXPECT_EQ(timedFile->filename, c.timedName);
        EXPECT_EQ(timedFile->contentType, c.type);

        EXPECT_EQ(Transcriber::transcribeFile(audio, c.filename, endpoint, {}), "picked file");
        const auto seen = server.requests().last();
        EXPECT_EQ(seen.part("file")->filename, c.fileName);
        EXPECT_EQ(seen.part("file")->contentType, c.type);
        // Plain JSON is enough because this path returns only text; the timed path asks for
        // verbose_json.
        EXPECT_EQ(seen.part("response_format")->text(), "json");
        // The reply gives the language by its English name, and what is remembered is the code:
        // german becomes de.
        EXPECT_EQ(Transcriber::lastLanguage(), "de");
    }
}

TEST_F(TranscriberFilesTest, FilesRetryLikeDictationsAndListEightyTerms) {
    QStringList ninety;
    for (int i = 1; i <= 90; ++i)
        ninety << QStringLiteral("w%1").arg(i);
    server.reply("POST", uploadPath, {failure(500), failure(429), Response::json(R"({"text":"done"})")});
    EXPECT_EQ(Transcriber::transcribeFile(audio, "a.wav", endpoint, ninety), "done");
    // Two failures mean two pauses, 400 after the 500 and 1200 after the 429. The timed path would
    // have stopped after one retry. This compares the whole list, so it has to come before any
    // call that might add to it.
    EXPECT_EQ(waits(), (QList<qint64>{400, 1200}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    // Each retry has to carry the same shortened vocabulary: 90 terms go in and w80 is the last
    // one sent.
    for (const auto& seen : requests)
        EXPECT_TRUE(seen.part("prompt")->text().endsWith(", w80."));

    server.reply("POST", uploadPath, Response::json(R"({"language":"en"})"));
    // A reply without text is an error here, while the timed call below accepts an empty segment
    // list as a valid, silent result.
    EXPECT_THROW(Transcriber::transcribeFile(audio, "a.wav", endpoint, {}), APIError);
    server.reply("POST", uploadPath, Response::json(R"({"segments":[]})"));
    EXPECT_EQ(timed().segments, Segments{});

    QStringList manyTerms = ninety;
    server.reply("POST", uploadPath, Response::json(R"({"segments":[]})"));
    timed(QStringLiteral("m.m4a"), manyTerms);
    EXPECT_TRUE(server.requests().last().part("prompt")->text().endsWith(", w80."));
}

TEST_F(TranscriberFilesTest, AFileReadFromDiskGoesOnTheWireAsTheSameBytesFromMemory) {
    // Larger than the transport's send buffer, in a pattern where a piece out of place shows.
    QByteArray bytes(3 * 1024 * 1024 + 77, Qt::Uninitialized);
    // The factor 131 is odd, so the values run through all 256 before repeating, and i / 4096
    // moves each block on by one: byte 0 is 0 and byte 4096 is 1. Swapped neighbouring blocks
    // therefore do not compare equal.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 4096) & 0xff);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lecture.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
    // Closing flushes the buffered bytes, which have to be on disk before transcribeFileAt() opens
    // the path.
    file.close();

    // The second try reads the file again from its start.
    server.reply("POST", uploadPath, {failure(503), text("from disk")});
    EXPECT_EQ(Transcriber::transcribeFileAt(path, QStringLiteral("lecture.wav"), endpoint, {"Talvoren"}),
              "from disk");
    server.reply("POST", uploadPath, text("from memory"));
    EXPECT_EQ(Transcriber::transcribeFile(bytes, QStringLiteral("lecture.wav"), endpoint, {"Talvoren"}),
              "from memory");

    const auto requests = server.requests();
    // Requests 0 and 1 are the failed and the repeated upload from disk, and request 2 is the one
    // from memory that both are compared with.
    ASSERT_EQ(requests.size(), 3);
    // The boundary can differ between requests, so it is replaced by a fixed word; everything else
    // must match byte for byte. The work is done on a copy because the recorded request is const.
    const auto sameApartFromBoundary = [](const FakeHttpServer::Request& r) {
        QByteArray body = r.body;
        return body.replace(r.boundary, "BOUNDARY");
    };
    for (const auto& seen : requests) {
        EXPECT_TRUE(seen.wellFormedMultipart);
        // The announced length has to cover the entire multipart body, not just the file, also
        // when the file is read from disk.
        EXPECT_EQ(seen.header("Content-Length"), QByteArray::number(seen.body.size()));
        EXPECT_EQ(seen.part("file")->data, bytes);
    }
    EXPECT_EQ(sameApartFromBoundary(requests[0]), sameApartFromBoundary(requests[2]));
    EXPECT_EQ(sameApartFromBoundary(requests[1]), sameApartFromBoundary(requests[2]));

    // A file that is not there is named in the error, and nothing goes out.
    try {
        Transcriber::transcribeFileAt(dir.filePath(QStringLiteral("gone.wav")), QStringLiteral("gone.wav"),
                                      endpoint, {});
        ADD_FAILURE() << "no error for a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("gone.wav"))) << e.what();
    }
    // Still the three uploads from above, so the missing file was noticed before anything was
    // sent.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(TranscriberFilesTest, KnowsWhichFilesGoAsTheyAre) {
    for (const char* extension : {"mp3", "mpga", "mpeg", "m4a", "mp4", "wav", "ogg", "opus", "webm", "flac"})
        EXPECT_TRUE(Transcriber::directUploadExtensions().contains(QString::fromLatin1(extension)))
            << extension;
    // Together with the ten distinct names found above, a size of 10 means the set holds nothing
    // else.
    EXPECT_EQ(Transcriber::directUploadExtensions().size(), 10);
    EXPECT_FALSE(Transcriber::directUploadExtensions().contains("aiff"));
    // The lookup is case-sensitive, so a caller has to lower the extension first, although an
    // upload named voice.MP3 still gets its proper type.
    EXPECT_FALSE(Transcriber::directUploadExtensions().contains("MP3"));
}
