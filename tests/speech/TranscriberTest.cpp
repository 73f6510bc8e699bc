/*
 * Runs the transcription client against a local HTTP server, then checks its text and error
 * helpers on their own. A typical test scripts replies for a path, transcribes a generated take,
 * and reads the recorded requests back to check the form, the number of attempts and the waits
 * between them. Listed replies are used in order, and a single one answers repeated requests.
 * Retry wait, last language and model callback are shared by the whole process, so a test that
 * changes them relies on the fixture to reset them.
 */
#include "speech/Transcriber.h"

#include "TranscriberFixture.h"
#include "platform/Folders.h"
#include "settings/APIError.h"
#include "speech/Indic.h"
#include "support/TestAudio.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>

#include <QRegularExpression>

#include <future>
#include <thread>

using namespace talvoren;
using namespace talvoren::testing;

namespace {

class TranscriberTest : public TranscriberFixture {
protected:
    // Loud enough that the quiet-take raise leaves it alone, so the bytes sent are predictable.
    const Samples shortTake = talvoren::testing::tone(1.0, 440, 0.5f);

    QString transcribe(const Samples& samples, const QStringList& vocabulary = {},
                       const CancellationToken& cancel = {}) {
        return Transcriber::transcribe(samples, endpoint, vocabulary, cancel);
    }
    // Takes its own endpoint so that a test can vary a copy per case and leave the fixture's one
    // as it was.
    QString transcribeWith(const ProviderEndpoint& e, const QStringList& vocabulary = {}) {
        return Transcriber::transcribe(shortTake, e, vocabulary);
    }
};

} // namespace

// The scripted inputs carry stray blanks on purpose: the transcript comes back trimmed, "
// Postgres\t" loses its blank and tab, and the empty term vanishes without leaving a double comma
// in the prompt.
TEST_F(TranscriberTest, UploadsTheTakeAsAMultipartForm) {
    server.reply("POST", uploadPath, text("  namaste duniya \n"));
    endpoint.language = "hi";
    EXPECT_EQ(transcribe(shortTake, {"Kubernetes", " Postgres\t", "", "OKR"}), "namaste duniya");

    ASSERT_EQ(server.requestCount(), 1);
    const auto seen = server.request(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.header("Authorization"), "Bearer sk-test");
    // The boundary is a fixed prefix and an upper-case UUID in 8-4-4-4-12 form; lower-case digits
    // or braces around it would fail here.
    static const QRegularExpression boundaryForm(
        QStringLiteral("^Talvoren-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(boundaryForm.match(QString::fromLatin1(seen.boundary)).hasMatch())
        << seen.boundary.constData();
    EXPECT_EQ(seen.header("Content-Type"), "multipart/form-data; boundary=" + seen.boundary);
    // An assertion rather than an expectation, because the checks below index into the parsed
    // parts.
    ASSERT_TRUE(seen.wellFormedMultipart);
    EXPECT_TRUE(seen.body.startsWith(
        "--" + seen.boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"));
    EXPECT_TRUE(seen.body.endsWith("\r\n--" + seen.boundary + "--\r\n"));

    // The order matters as well as the set: the loop below matches values by position, and the
    // audio is read as the last part.
    EXPECT_EQ(seen.partNames(),
              QStringList({"model", "response_format", "temperature", "language", "prompt", "file"}));
    const QString hindiHint = Indic::scriptPrompt("hi").value();
    const QStringList values{"whisper-1", "json", "0", "hi",
                             hindiHint + " Vocabulary: Kubernetes, Postgres, OKR."};
    // Covers the five text parts only; the sixth, the audio, has other headers and is checked
    // after the loop.
    for (qsizetype i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(seen.parts[i].name.toStdString());
        EXPECT_EQ(seen.parts[i].text(), values[i]);
        // A text part has exactly one header line, so an added Content-Type would fail here.
        EXPECT_EQ(seen.parts[i].headerLines, QList<QByteArray>{"Content-Disposition: form-data; name=\"" +
                                                               seen.parts[i].name.toUtf8() + '"'});
    }
    const auto& file = seen.parts.last();
    EXPECT_EQ(file.headerLines,
              (QList<QByteArray>{R"(Content-Disposition: form-data; name="file"; filename="audio.wav")",
                                 "Content-Type: audio/wav"}));
    EXPECT_EQ(file.data, AudioRecorder::wav(shortTake));
}

// An optional part is omitted altogether, not sent empty. The prompt appears only when there is a
// script hint or at least one term left after trimming, so French with no vocabulary gets a
// language part but no prompt.
TEST_F(TranscriberTest, LeavesOutPartsItHasNothingFor) {
    server.reply("POST", uploadPath, text("ok"));
    const struct {
        const char* name;
        QString language;
        QStringList vocabulary;
        QStringList parts;
        std::optional<QString> prompt;
    } cases[] = {
        {"nothing to add", "", {}, {"model", "response_format", "temperature", "file"}, std::nullopt},
        {"blank terms only",
         "",
         {" ", "\t"},
         {"model", "response_format", "temperature", "file"},
         std::nullopt},
        {"no script hint for French",
         "fr",
         {},
         {"model", "response_format", "temperature", "language", "file"},
         std::nullopt},
        {"vocabulary alone",
         "",
         {"Talvoren"},
         {"model", "response_format", "temperature", "prompt", "file"},
         "Vocabulary: Talvoren."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderEndpoint e = endpoint;
        e.language = c.language;
        transcribeWith(e, c.vocabulary);
        // All cases share the fixture's server and its requests pile up, so the newest one belongs
        // to this case.
        const auto seen = server.requests().last();
        EXPECT_EQ(seen.partNames(), c.parts);
        if (c.prompt) {
            EXPECT_EQ(seen.part("prompt")->text(), *c.prompt);
        }
    }
}

// The limit is exact: 160000 samples at 16 kHz are 10 s and still go as WAV, while one sample more
// switches to AAC.
TEST_F(TranscriberTest, TakesOverTenSecondsGoAsAAC) {
    server.reply("POST", uploadPath, text("ok"));
    const struct {
        size_t samples;
        QString filename;
        QByteArray type;
    } cases[] = {
        {160000, "audio.wav", "audio/wav"},
        {160001, "audio.m4a", "audio/mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        // An 11 s tone is longer than both cases need, so resize only cuts and never pads with
        // silence.
        Samples take = talvoren::testing::tone(11.0, 440, 0.5f);
        take.resize(c.samples);
        transcribe(take);
        const auto* file = server.requests().last().part("file");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->filename, c.filename);
        EXPECT_EQ(file->contentType, c.type);
        // A WAV is a 44-byte header plus two bytes per sample, so 160000 samples make 320044
        // bytes. In the other format the first four bytes hold the box size and the box type
        // follows.
        if (c.type == "audio/mp4")
            EXPECT_EQ(file->data.mid(4, 4), "ftyp"); // an MPEG-4 container
        else
            EXPECT_EQ(file->data.size(), 44 + 2 * qsizetype(c.samples));
    }
}

// The change of format is not a retry on the schedule: the WAV follows the 400 immediately, which
// is why no wait is recorded.
TEST_F(TranscriberTest, AnAACRefusalFallsBackToWAV) {
    server.reply("POST", uploadPath, {failure(400, "Invalid file format"), text("from wav")});
    EXPECT_EQ(transcribe(talvoren::testing::tone(12.0, 440, 0.5f)), "from wav");
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.request(0).part("file")->filename, "audio.m4a");
    EXPECT_EQ(server.request(1).part("file")->filename, "audio.wav");
    EXPECT_TRUE(waits().isEmpty());

    // A 400 for the WAV itself is final.
    server.reply("POST", uploadPath, failure(400, "Invalid file format"));
    // This take is short enough to go as WAV from the start, so there is no other format left to
    // try.
    EXPECT_THROW(transcribe(shortTake), APIError);
    // The count runs on from the two requests above, so 3 means that this call sent a single one.
    EXPECT_EQ(server.requestCount(), 3);
}

// Unlike the 400 in the test before, a 503 says nothing about the format, so the second try must
// carry the same AAC and not a WAV.
TEST_F(TranscriberTest, ALongTakeSendsItsExactAACOnEveryTryAndLeavesNoFile) {
    // Looks in the directory named after this process, so other runs on the machine do not disturb
    // the result. Hidden files count too, and a directory that does not exist lists as empty.
    const auto tempFiles = [] {
        return QDir(Folders::privateTemp() + QLatin1Char('/') +
                    QString::number(QCoreApplication::applicationPid()))
            .entryList(QDir::Files | QDir::Hidden);
    };
    // A voice with a sample beyond full scale, which is limited before the encoder sees it.
    Samples take = pcmToFloats(speechPcm());
    while (take.size() < size_t(12 * 16000))
        take.insert(take.end(), take.begin(), take.begin() + 16000);
    take[1000] = 3.0f;
    // Encodes the same samples separately for the comparison, which works only while the encoder
    // gives identical bytes for identical input.
    const QByteArray expected = AudioRecorder::m4a(take);
    ASSERT_FALSE(expected.isEmpty());

    server.reply("POST", uploadPath, {failure(503), text("sent twice")});
    EXPECT_EQ(transcribe(take), "sent twice");
    ASSERT_EQ(server.requestCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto* file = server.request(i).part("file");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->filename, "audio.m4a");
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole audio into the
        // log.
        EXPECT_TRUE(file->data == expected) << "the bytes sent differ from the take's AAC";
        EXPECT_TRUE(server.request(i).wellFormedMultipart);
    }
    EXPECT_TRUE(tempFiles().isEmpty()) << "the take's AAC stays behind";

    // Refused, too, it leaves nothing.
    server.reply("POST", uploadPath, failure(401));
    // A 401 is not retried, so this covers cleaning up when the call leaves by an exception
    // instead of a return.
    EXPECT_THROW(transcribe(take), APIError);
    EXPECT_TRUE(tempFiles().isEmpty());
}

// At most three attempts are made, with 400 ms before the second and 1200 ms before the third. 429
// and 503 use this schedule; 401 and 422 end the call on the first reply.
TEST_F(TranscriberTest, RetriesNetworkTroubleOnASchedule) {
    const struct {
        const char* name;
        QList<Response> replies;
        std::optional<QString> text; // none: fails
        int attempts;
        QList<qint64> waits;
    } cases[] = {
        {"503, 503, 200", {failure(503), failure(503), text("third time")}, "third time", 3, {400, 1200}},
        {"429 then 200", {failure(429), text("later")}, "later", 2, {400}},
        {"503 three times", {failure(503)}, std::nullopt, 3, {400, 1200}},
        {"401 at once", {failure(401)}, std::nullopt, 1, {}},
        {"422 at once", {failure(422)}, std::nullopt, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own per case starts the request count at zero.
        FakeHttpServer provider;
        provider.reply("POST", "/v1/audio/transcriptions", c.replies);
        ProviderEndpoint e = endpoint;
        e.baseURL = provider.url("/v1");
        // The recorded waits build up over the cases, so only those added after this point are
        // compared.
        const auto before = waits();
        try {
            // Also catches an unwanted success: where a failure is expected, a returned transcript
            // is compared with the placeholder and does not match.
            EXPECT_EQ(transcribeWith(e), c.text.value_or("(failure expected)"));
        } catch (const APIError& error) {
            // Reached with a text expected, this reports the error that came in its place.
            EXPECT_FALSE(c.text) << error.what();
        }
        EXPECT_EQ(provider.requestCount(), c.attempts);
        EXPECT_EQ(waits().mid(before.size()), c.waits);
    }
    // Every attempt is a new form.
    FakeHttpServer provider;
    provider.reply("POST", "/v1/audio/transcriptions", {failure(502), text("ok")});
    ProviderEndpoint e = endpoint;
    e.baseURL = provider.url("/v1");
    transcribeWith(e);
    EXPECT_NE(provider.request(0).boundary, provider.request(1).boundary);
}

// No server answers, so the failure is an HttpError and not an APIError. It goes through the same
// schedule, and the error still reaches the caller after the last attempt.
TEST_F(TranscriberTest, AnUnreachableProviderIsTriedThreeTimes) {
    int port = 0;
    {
        // Takes a port from the system and gives it back at the end of the block, so that nothing
        // should be listening there when the upload starts.
        FakeHttpServer gone;
        port = gone.port();
    }
    ProviderEndpoint e = endpoint;
    e.baseURL = QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
    try {
        transcribeWith(e);
        FAIL() << "no error";
    } catch (const HttpError& error) {
        EXPECT_TRUE(Transcriber::isNetworkError(error));
    }
    EXPECT_EQ(waits(), (QList<qint64>{400, 1200}));
}

// A bad address cannot improve with time, so it is reported as its own kind of APIError and never
// enters the retry schedule.
TEST_F(TranscriberTest, AnInvalidBaseURLFailsAtOnce) {
    ProviderEndpoint e = endpoint;
    e.baseURL = "";
    try {
        transcribeWith(e);
        FAIL() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.kind(), APIError::Kind::badURL);
    }
    EXPECT_TRUE(waits().isEmpty());
}

TEST_F(TranscriberTest, ACancelDuringTheWaitEndsTheTranscription) {
    server.reply("POST", uploadPath, {failure(503), text("never")});
    const CancellationToken cancel;
    // The real wait, made a minute long: the call comes back within the deadline only when the
    // cancel ends the wait.
    const auto recorder =
        Transcriber::setRetryWait([](std::chrono::milliseconds, const CancellationToken& token) {
            Transcriber::realRetryWait(std::chrono::minutes(1), token);
        });
    // transcribe blocks until it has a result, so it runs on another thread while this one
    // cancels. The result is true only for Cancelled.
    auto cancelled = std::async(std::launch::async, [&] {
        try {
            transcribe(shortTake, {}, cancel);
        } catch (const Cancelled&) {
            return true;
        }
        return false;
    });
    // Cancelling before the first upload arrived could end the call with no request at all, and
    // the count of one below would not hold.
    EXPECT_TRUE(server.waitForRequests(1));
    cancel.cancel();
    const bool ended = cancelled.wait_for(std::chrono::seconds(10) * talvoren::testing::deadlineScale()) ==
                       std::future_status::ready;
    EXPECT_TRUE(ended) << "the wait went on after the cancel";
    // get() would block for as long as the call is still running, so it is asked only once the
    // result is ready.
    if (ended) {
        EXPECT_TRUE(cancelled.get());
    }
    Transcriber::setRetryWait(recorder);
    // The second scripted reply must stay unused: a cancelled wait does not lead to another
    // attempt.
    EXPECT_EQ(server.requestCount(), 1);
}

// The language in the reply wins if it can be read, as a name ("hindi" gives "hi") or as a code in
// either case ("EN" gives "en"). Otherwise the configured language is kept, and without one the
// result is empty.
TEST_F(TranscriberTest, ReadsTheLanguageTheProviderHeard) {
    const struct {
        const char* name;
        QString path;      // Groq is told apart by its domain in the base URL
        QString language;  // configured
        QJsonObject extra; // in the reply
        QString format;
        std::optional<QString> last;
    } cases[] = {
        {"Groq names the language",
         "/api.groq.com/openai/v1",
         "",
         {{"language", "hindi"}},
         "verbose_json",
         "hi"},
        {"a code stays a code", "/api.groq.com/openai/v1", "", {{"language", "EN"}}, "verbose_json", "en"},
        {"an unknown name gives the configured one",
         "/api.groq.com/openai/v1",
         "ta",
         {{"language", "klingon"}},
         "verbose_json",
         "ta"},
        {"no language, none configured", "/v1", "", {}, "json", std::nullopt},
        {"no language, one configured", "/v1", "mr", {}, "json", "mr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", c.path + "/audio/transcriptions", text("ok", c.extra));
        ProviderEndpoint e = endpoint;
        // The provider's domain is placed in the path of the local address, so the base URL
        // contains it while the request still reaches this server.
        e.baseURL = server.url(c.path);
        e.language = c.language;
        // Starts from a value no case expects, so a call that leaves the last language untouched
        // fails, even where the expected result is none.
        Transcriber::setLastLanguage(QStringLiteral("stale"));
        transcribeWith(e);
        EXPECT_EQ(server.requests().last().part("response_format")->text(), c.format);
        EXPECT_EQ(Transcriber::lastLanguage(), c.last);
    }
}

// A missing "text" field is an error, but an empty one is a valid transcript of a take with no
// words. The two must not be merged.
TEST_F(TranscriberTest, AReplyWithoutTextIsUnexpected) {
    server.reply("POST", uploadPath, Response::json(R"({"language":"en"})"));
    try {
        transcribe(shortTake);
        FAIL() << "no error";
    } catch (const APIError& error) {
        EXPECT_EQ(error.message(), "Unexpected API response");
    }
    server.reply("POST", uploadPath, text(""));
    EXPECT_EQ(transcribe(shortTake), "");
}

TEST_F(TranscriberTest, SwitchesOnceToAReplacementForARetiredModel) {
    struct Report {
        ModelResolver::Kind kind;
        QString oldId, newId, provider;
    };
    QList<Report> reports;
    // The callback refers to the local list; the fixture's destructor clears it before the next
    // test runs.
    ModelResolver::setOnResolved(
        [&](ModelResolver::Kind kind, const QString& oldId, const QString& newId, const QString& provider) {
            reports << Report{kind, oldId, newId, provider};
        });
    server.reply("POST", uploadPath,
                 {failure(404, "The model `whisper-old` does not exist"), text("replaced")});
    // The list still offers the retired model first, so the resolver has to pass over the id that
    // just failed.
    server.reply("GET", "/v1/models",
                 Response::json(R"({"data":[{"id":"whisper-old"},{"id":"whisper-large-v3"}]})"));
    endpoint.transcriptionModel = "whisper-old";
    endpoint.provider = "groq";

    EXPECT_EQ(transcribe(shortTake), "replaced");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].kind, ModelResolver::Kind::transcription);
    EXPECT_EQ(reports[0].oldId, "whisper-old");
    EXPECT_EQ(reports[0].newId, "whisper-large-v3");
    EXPECT_EQ(reports[0].provider, "groq"); // the endpoint's provider, whichever is active now
    const auto uploads = server.requests();
    // One call makes three requests: the upload that fails, the model list, and the upload with
    // the new id.
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_EQ(uploads[0].part("model")->text(), "whisper-old");
    EXPECT_EQ(uploads[1].method, "GET");
    EXPECT_EQ(uploads[2].part("model")->text(), "whisper-large-v3");
}

// The model list is only a means to recover. When it holds just the failing id, holds no
// transcription model, or cannot be fetched, the caller gets the 404 of the upload and not the 500
// of the list, and no replacement is reported.
TEST_F(TranscriberTest, WithoutAReplacementTheFirstErrorStands) {
    int reports = 0;
    ModelResolver::setOnResolved([&](auto, const auto&, const auto&, const auto&) { ++reports; });
    const struct {
        const char* name;
        Response models;
    } cases[] = {
        {"only the same model", Response::json(R"({"data":[{"id":"whisper-1"}]})")},
        {"nothing suitable", Response::json(R"({"data":[{"id":"gpt-4o"}]})")},
        {"no model list", failure(500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("POST", uploadPath, failure(404, "model not found"));
        server.reply("GET", "/v1/models", c.models);
        try {
            transcribe(shortTake);
            ADD_FAILURE() << "no error";
        } catch (const APIError& error) {
            EXPECT_EQ(error.message(), "API error 404: model not found");
        }
    }
    EXPECT_EQ(reports, 0);
}

TEST_F(TranscriberTest, FileNamesCannotChangeTheForm) {
    server.reply("POST", uploadPath, text("ok"));
    // Put into the header as it is, this name would close the quoted value, add a second name and
    // start header lines of its own.
    const QString evil = QStringLiteral("x\"; name=\"model\r\nContent-Type: text/evil\r\n\r\n.wav");
    Transcriber::transcribeFile("RIFF", evil, endpoint, {});
    const auto seen = server.request(0);
    ASSERT_TRUE(seen.wellFormedMultipart);
    EXPECT_EQ(seen.partNames(), QStringList({"model", "response_format", "temperature", "file"}));
    EXPECT_EQ(seen.part("model")->text(), "whisper-1");
    const auto* file = seen.part("file");
    // Quote, carriage return and line feed become %22, %0D and %0A, while blanks, colons and
    // semicolons stay. The text/evil line thus remains part of the name and does not set the
    // part's type.
    EXPECT_EQ(file->filename, "x%22; name=%22model%0D%0AContent-Type: text/evil%0D%0A%0D%0A.wav");
    EXPECT_EQ(file->contentType, "audio/wav");
    EXPECT_EQ(file->data, "RIFF");
}

// A phrase goes together with its closing punctuation, but the blanks on both sides stay, which
// leaves two in "Hello there.  Bye". Only the ends of the result are trimmed. The same words in
// another order are left alone.
TEST(TranscriberTextTest, StripsInventedPhrases) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"Thanks for watching!", ""},
        {"thank you for watching.", ""},
        {"Hello there. Please subscribe to my channel. Bye", "Hello there.  Bye"},
        {"Please like and subscribe", ""},
        {"Subtitles by the community", ""},
        {"Good point. Subtitles created by someone! Next", "Good point.  Next"},
        {"Amara.org community subtitles. Real words", "Real words"},
        {"Transcribed by a volunteer. Meeting notes", "Meeting notes"},
        {"We were watching for thanks", "We were watching for thanks"},
        {"  Plain dictation stays.  ", "Plain dictation stays."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Transcriber::stripHallucinations(c.in), c.out) << c.in.toStdString();
}

TEST(TranscriberTextTest, PromptsListTheFirstTermsAfterDroppingBlankOnes) {
    QStringList seventy;
    // Each term is followed by a blank one, making 140 entries. Counting before the blanks are
    // dropped would end the list at term30 instead of term60.
    for (int i = 1; i <= 70; ++i)
        seventy << QStringLiteral(" term%1\t").arg(i) << QStringLiteral("  ");
    const QString dictation = Transcriber::prompt("", seventy).value();
    EXPECT_TRUE(dictation.startsWith("Vocabulary: term1, term2, "));
    EXPECT_TRUE(dictation.endsWith(", term60."));

    QStringList ninety;
    for (int i = 1; i <= 90; ++i)
        ninety << QStringLiteral("t%1").arg(i);
    // Called directly, vocabularyPrompt keeps up to 80 terms, against the 60 that prompt passes
    // on.
    EXPECT_TRUE(Transcriber::vocabularyPrompt(ninety).value().endsWith(", t80."));
    EXPECT_EQ(Transcriber::vocabularyPrompt({"Kubernetes", "Postgres", "OKR"}),
              "Vocabulary: Kubernetes, Postgres, OKR.");
    EXPECT_EQ(Transcriber::vocabularyPrompt({"", " \t "}), std::nullopt);
    // Only blanks and tabs are trimmed; a line break is part of the term.
    EXPECT_EQ(Transcriber::vocabularyPrompt({"a\n"}), "Vocabulary: a\n.");

    // Neither an empty language nor "en" brings a hint, so without terms there is no prompt; "hi"
    // without terms gives the hint alone.
    EXPECT_EQ(Transcriber::prompt("", {}), std::nullopt);
    EXPECT_EQ(Transcriber::prompt("en", {}), std::nullopt);
    EXPECT_EQ(Transcriber::prompt("hi", {}), Indic::scriptPrompt("hi"));
}

// The type alone does not decide: among APIErrors 429, 500 and 502 count as network trouble but
// 401 and 404 do not, and an HttpError for a reply that is too large does not either.
TEST(TranscriberTextTest, TellsNetworkTroubleFromOtherFailures) {
    const struct {
        const char* name;
        std::exception_ptr error;
        bool network;
    } cases[] = {
        {"time-out", std::make_exception_ptr(HttpError(HttpError::Kind::timedOut)), true},
        {"refused", std::make_exception_ptr(HttpError(HttpError::Kind::cannotConnectToHost)), true},
        {"429", std::make_exception_ptr(APIError::http(429, "")), true},
        {"500", std::make_exception_ptr(APIError::http(500, "")), true},
        {"502", std::make_exception_ptr(APIError::http(502, "")), true},
        {"404", std::make_exception_ptr(APIError::http(404, "")), false},
        {"401", std::make_exception_ptr(APIError::http(401, "")), false},
        {"bad response", std::make_exception_ptr(APIError::badResponse()), false},
        {"reply past its ceiling", std::make_exception_ptr(HttpError::tooLarge(32 * 1024 * 1024)), false},
        {"cancelled", std::make_exception_ptr(Cancelled()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Rethrowing lets one table hold unrelated error types. Catching by reference keeps
            // the real type, which isNetworkError needs to tell them apart.
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(Transcriber::isNetworkError(e), c.network);
        }
    }
}
