/*
 * Runs the dictation pipeline's static entry points against a scripted HTTP server and checks both
 * the result and the requests that led to it. The usual path is to adjust the fixture's settings,
 * queue replies for a route, call the pipeline, then read the recorded requests by index.
 * On-device speech takes another route, through fake recognizers installed for the length of a
 * scope. Request counts add up within a test, so a later check on the count also covers the calls
 * before it.
 */
#include "dictation/Pipeline.h"

#include "cleanup/Assistant.h"
#include "settings/APIError.h"
#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "settings/UsageCounter.h"
#include "settings/UsageStats.h"
#include "speech/Transcriber.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/MemoryPreferences.h"
#include "support/MemorySecretStore.h"
#include "support/TestAudio.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvoren {
namespace {

using testing::FakeHttpServer;
using Response = FakeHttpServer::Response;

// Serves both as the configured transcription model and as the engine label expected back, so the
// label checks compare against the very name that was configured.
const QString turbo = QStringLiteral("whisper-large-v3-turbo");

// A provider on 127.0.0.1 and the settings of a user of it; waits between upload retries are
// recorded, never slept.
class PipelineTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so request indexes and counts start from zero
    // every time. The constructor body reads this server's address, which works because members
    // are initialized before the body runs.
    FakeHttpServer server;
    Pipeline::Settings settings;
    // The fake server sends back scripted text whatever these samples hold, so the cloud tests
    // never depend on real recognition.
    Samples speech = talvoren::testing::pcmToFloats(talvoren::testing::speechPcm());

    PipelineTest() {
        // The hook is static and outlives the fixture, so the previous one is kept here and put
        // back by the destructor; otherwise later tests in the same process would run with a wait
        // that does nothing.
        m_previousWait =
            Transcriber::setRetryWait([](std::chrono::milliseconds, const CancellationToken&) {});
        settings.provider = Provider::custom;
        // Filled by position, so the values must follow the field order of the endpoint type. The
        // fast and smart models get different names so that a test can tell from a request which
        // of the two was asked.
        settings.endpoint = {server.url(),
                             QStringLiteral("sk-test"),
                             turbo,
                             QStringLiteral("fast-model"),
                             QStringLiteral("smart-model"),
                             QString(),
                             QStringLiteral("custom")};
        settings.canUseCloud = true;
        settings.spokenLanguages = {QStringLiteral("en")};
    }
    ~PipelineTest() override { Transcriber::setRetryWait(m_previousWait); }

    // A transcription reply. The language is given as an English word and not as a code, so a test
    // that expects "en" also checks the conversion from "english".
    static Response heard(const QString& text, const QString& language = QStringLiteral("english")) {
        return Response::json(
            QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("language"), language}});
    }
    // A chat completion reply cut down to choices[0].message.content, with no usage or finish
    // reason.
    static Response chatAnswer(const QString& content) {
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                            {QStringLiteral("content"), content}};
        return Response::json(QJsonObject{
            {QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}});
    }
    // Reads one part of a multipart upload as text. A missing part and an empty one both give an
    // empty string, so this can't tell them apart. The request is held in a local because the part
    // pointer refers into it and is still needed for the text.
    QString field(qsizetype request, const char* name) const {
        const FakeHttpServer::Request r = server.request(request);
        const auto* part = r.part(QString::fromLatin1(name));
        return part ? part->text() : QString();
    }

private:
    Transcriber::RetryWait m_previousWait;
};

// Checks how the instructions and prompt of a command are built, with no request sent. A selection
// with visible text makes it an edit, a blank one counts as no selection, and a conversation on
// screen turns the command into a reply. In the edit case the text before the cursor must stay
// out, although the context has some.
TEST_F(PipelineTest, CommandRequestForEachCase) {
    // Twenty more terms than the instructions may list: the last case expects term60 to be there
    // and term61 to be gone.
    const QStringList eighty = [] {
        QStringList terms;
        for (int i = 1; i <= 80; ++i)
            terms << QStringLiteral("term%1").arg(i);
        return terms;
    }();
    FocusContext mail;
    mail.appName = QStringLiteral("Mail");
    // Fixes the order of trimming and cutting. Trimmed first, the text is 320 x's plus END, 323
    // characters, and its last 300 are 297 x's plus END, as the second case expects. Cutting the
    // raw text to 300 first would keep the trailing space and newline and leave only 295 x's.
    mail.textBefore = QStringLiteral("  ") + QString(320, u'x') + QStringLiteral("END \n");
    FocusContext chat = mail;
    chat.conversation = QStringLiteral("Ana: ship it?");
    FocusContext emptyChat = chat;
    // With nothing in the conversation the command has to fall back to writing new text, not to a
    // reply prompt with an empty quotation.
    emptyChat.conversation = QString();

    const struct {
        const char* name;
        std::optional<QString> selection;
        FocusContext context;
        QStringList dictionary;
        QString style;
        QString instructionsStart;
        // Fragments of the instructions that must or must not occur. The prompt below is compared
        // as a whole instead. For the reply case the instructions are checked only by what must be
        // missing.
        QStringList has, hasNot;
        QString prompt;
    } cases[] = {
        {"selection, kept exactly",
         QStringLiteral(" two  words\n"),
         mail,
         {},
         {},
         QStringLiteral("You edit text. Apply"),
         {QStringLiteral("\nThe result goes into Mail; format it appropriately for that app.")},
         {QStringLiteral("Text before the cursor")},
         QStringLiteral("Instruction: shorten\n\nSelected text:\n two  words\n")},
        {"blank selection writes new text",
         QStringLiteral(" \n\t"),
         mail,
         {},
         {},
         QStringLiteral("You write text for the user."),
         {QStringLiteral("\nText before the cursor, for context: \u00ab") + QString(297, u'x') +
          QStringLiteral("END\u00bb")},
         {},
         QStringLiteral("shorten")},
        {"reply to the conversation",
         std::nullopt,
         chat,
         {},
         {},
         QString(),
         {},
         {QStringLiteral("You write text")},
         QStringLiteral("The conversation on screen (newest last):\nAna: ship it?\n\nWhat the user wants to "
                        "say: shorten")},
        {"empty conversation writes new text",
         std::nullopt,
         emptyChat,
         {},
         {},
         QStringLiteral("You write text"),
         {},
         {},
         QStringLiteral("shorten")},
        {"dictionary and style rules",
         std::nullopt,
         FocusContext{},
         eighty,
         QStringLiteral("  No emoji.\n"),
         QStringLiteral("You write text"),
         {QStringLiteral("\nSpell these names and terms exactly: term1, term2, "),
          QStringLiteral("term60\nThe user's style rules: No emoji.")},
         {QStringLiteral("term61"), QStringLiteral("The result goes into"), QStringLiteral("Text before")},
         QStringLiteral("shorten")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so the dictionary and style of one case don't reach the next.
        Pipeline::Settings s = settings;
        s.dictionary = c.dictionary;
        s.customInstructions = c.style;
        const auto request = Pipeline::commandRequest(QStringLiteral("shorten"), c.selection, c.context, s);
        EXPECT_TRUE(request.instructions.startsWith(c.instructionsStart))
            << request.instructions.toStdString();
        for (const QString& part : c.has)
            EXPECT_TRUE(request.instructions.contains(part)) << part.toStdString();
        for (const QString& part : c.hasNot)
            EXPECT_FALSE(request.instructions.contains(part)) << part.toStdString();
        // Whole equality matters most for the edit case: the leading space, the double space and
        // the final newline of the selection must all survive.
        EXPECT_EQ(request.prompt, c.prompt);
    }
}

// Recent messages are taken from the history in list order, for the focused app only, and at most
// five. Of the eight items, "other app" fails on the app and "a command" on its mode, which leaves
// six; "six" then falls to the limit. An item without a mode counts, and so does one in ask mode.
TEST_F(PipelineTest, RecentMessagesComeFromDictationsIntoTheSameApp) {
    QTemporaryDir folder;
    HistoryStore history(folder.path());
    UsageCounter counting(
        history, []() -> UsageStats& { return UsageStats::shared(); }, [](const QString&) {});
    QList<HistoryItem> items;
    // Builds a history item with just the fields that the selection looks at, plus a date. The app
    // string is compared with the bundle ID of the focus context below.
    auto item = [](const char* text, const char* app, std::optional<DictationMode> mode) {
        HistoryItem h;
        h.date = QDateTime::currentDateTimeUtc();
        h.text = QString::fromLatin1(text);
        h.bundleID = QString::fromLatin1(app);
        h.mode = mode;
        return h;
    };
    items << item("one", "com.slack", DictationMode::dictation) << item("other app", "com.mail", std::nullopt)
          << item("a command", "com.slack", DictationMode::command) << item("two", "com.slack", std::nullopt)
          << item("three", "com.slack", DictationMode::ask)
          << item("four", "com.slack", DictationMode::dictation)
          << item("five", "com.slack", DictationMode::dictation)
          << item("six", "com.slack", DictationMode::dictation);
    history.setItems(items);
    testing::MemoryPreferences prefs, scratch;
    testing::MemorySecretStore secrets;
    AppSettings app(prefs, scratch, secrets, LocaleInfo{QStringLiteral("US"), {QStringLiteral("en-US")}});
    FocusContext slack;
    slack.bundleID = QStringLiteral("com.slack");
    EXPECT_EQ(Pipeline::Settings::from(app, slack, &history).recentMessages,
              (QStringList{"one", "two", "three", "four", "five"}));
    // The history argument is optional; without it the settings simply carry no recent messages.
    EXPECT_TRUE(Pipeline::Settings::from(app, slack).recentMessages.isEmpty());
}

// The reply wraps the answer in a code fence with a language tag and blank lines around it. Only
// the inner line may come back, since the result of a command is meant as plain text.
TEST_F(PipelineTest, CommandAsksTheSmartModelAndDropsTheFence) {
    server.reply("POST", QStringLiteral("/chat/completions"),
                 chatAnswer(QStringLiteral("\n```text\nDone.\n```\n")));
    EXPECT_EQ(Pipeline::command(QStringLiteral("write done"), std::nullopt, FocusContext{}, settings),
              QStringLiteral("Done."));
    // The fixture names its fast and smart models differently, so this shows which one a command
    // uses.
    const QJsonObject body = server.request(0).json();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("smart-model"));
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.4);
}

// Two failures that callers can tell apart by type. With the cloud off, a CommandError comes
// before any request is made; with it on, the provider's 401 comes out as an APIError.
TEST_F(PipelineTest, CommandWithoutAnyModelAsksNoOne) {
    settings.canUseCloud = false;
    EXPECT_THROW(Pipeline::command(QStringLiteral("write"), std::nullopt, FocusContext{}, settings),
                 CommandError);
    EXPECT_EQ(server.requestCount(), 0);

    // A cloud failure is the answer: nothing else is tried.
    settings.canUseCloud = true;
    server.reply("POST", QStringLiteral("/chat/completions"),
                 Response::json(R"({"error":{"message":"bad key"}})", 401));
    EXPECT_THROW(Pipeline::command(QStringLiteral("write"), std::nullopt, FocusContext{}, settings),
                 APIError);
}

TEST_F(PipelineTest, CloudTranscriptWithVocabularyAndLabel) {
    // The closing "Thanks for watching!" is a phrase Whisper models are known to add to speech
    // that never contained it; the expected text below has lost it.
    server.reply("POST", QStringLiteral("/audio/transcriptions"),
                 heard(QStringLiteral("We ship the Talvoren build today. Thanks for watching!")));
    settings.dictionary = {QStringLiteral("Talvoren")};
    // One name more than the prompt takes: Name30 must be in it and Name31 must not.
    for (int i = 1; i <= 31; ++i)
        settings.knownNames << QStringLiteral("Name%1").arg(i);
    // The extra term has a leading space to show that terms are trimmed before they are joined.
    // The live words go unused here because the upload succeeds.
    const Transcript t = Pipeline::transcribe(speech, settings, false, {QStringLiteral(" extra")},
                                              QStringLiteral("live words"));
    EXPECT_EQ(t.text, QStringLiteral("We ship the Talvoren build today."));
    EXPECT_EQ(t.engine, turbo);
    ASSERT_TRUE(t.language.has_value());
    EXPECT_EQ(t.language->code, QStringLiteral("en"));
    // Stops the test before the field is read if there was no request, and also shows that a good
    // transcript causes no second pass.
    ASSERT_EQ(server.requestCount(), 1);
    const QString prompt = field(0, "prompt");
    // Fixes the order of the vocabulary: the user's dictionary, then the extra terms of this call,
    // then the known names.
    EXPECT_TRUE(prompt.contains(QStringLiteral("Talvoren, extra, Name1,"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("Name30"))) << prompt.toStdString();
    EXPECT_FALSE(prompt.contains(QStringLiteral("Name31"))) << prompt.toStdString();
}

// When the provider answers that the model does not exist, the pipeline asks for the model list,
// picks another speech model and uploads again. The label must then name the model that really
// answered. The two upload replies are used in order, first the 404 and then the transcript.
TEST_F(PipelineTest, TheLabelNamesTheModelThatAnsweredAfterAReplacement) {
    server.reply("POST", QStringLiteral("/audio/transcriptions"),
                 {Response::json(R"({"error":{"message":"The model `whisper-retired` does not exist"}})", 404),
                  heard(QStringLiteral("Hello there."))});
    // The list still offers the retired model, so the replacement must be chosen by leaving out
    // the one that just failed, not by trusting the list.
    server.reply("GET", QStringLiteral("/models"),
                 Response::json(R"({"data":[{"id":"whisper-retired"},{"id":"whisper-large-v3"}]})"));
    Pipeline::Settings s = settings;
    s.endpoint.transcriptionModel = QStringLiteral("whisper-retired");
    const Transcript t = Pipeline::transcribe(speech, s, false, {}, QString());
    EXPECT_EQ(t.text, QStringLiteral("Hello there."));
    EXPECT_EQ(t.engine, QStringLiteral("whisper-large-v3"));
}

// Two ways to on-device speech: the caller forces it while a cloud provider is configured, or the
// provider itself is local and nothing is forced. The label is the same for both.
TEST_F(PipelineTest, OnDeviceWhenAskedOrWhenTheProviderHasNoCloudSpeech) {
    for (const bool forceLocal : {true, false}) {
        SCOPED_TRACE(forceLocal);
        auto service = std::make_shared<FakeSpeechRecognizers>();
        auto recognizer = std::make_shared<FakeSpeechRecognizer>();
        recognizer->enqueue({FakeSpeechRecognizer::final(QStringLiteral("hello from the device"))});
        // Registered under two keys so that the same recognizer is found whichever of them the
        // lookup uses.
        service->byLocale.insert(QString(), recognizer);
        service->byLocale.insert(QStringLiteral("en-US"), recognizer);
        ScopedSpeechRecognizers installed(service);
        Pipeline::Settings s = settings;
        if (!forceLocal) s.provider = Provider::local;
        const Transcript t = Pipeline::transcribe(speech, s, forceLocal, {}, QString());
        EXPECT_EQ(t.text, QStringLiteral("hello from the device"));
        EXPECT_EQ(t.engine, QStringLiteral("apple-speech"));
    }
    // Covers both rounds of the loop. The cloud stays allowed in the settings, so it is the choice
    // of engine that keeps the audio off the network.
    EXPECT_EQ(server.requestCount(), 0);
}

// Walks through what happens when the provider is overloaded, in order of preference: the live
// words if there are any, then transcription on the device, and with the fallback switched off the
// error itself.
TEST_F(PipelineTest, NetworkFailureFallbacks) {
    // This one reply has to serve the retries and the three calls that follow, until the 401
    // further down replaces it.
    server.reply("POST", QStringLiteral("/audio/transcriptions"),
                 Response::json(R"({"error":{"message":"overloaded"}})", 503));
    QStringList statuses;
    auto onStatus = [&](const QString& s) { statuses << s; };

    settings.offlineFallback = true;
    const Transcript live =
        Pipeline::transcribe(speech, settings, false, {}, QStringLiteral(" live words "), onStatus);
    // The live words come back as they were, spaces included, and with no language, because
    // nothing was transcribed again. For the same reason no status is shown.
    EXPECT_EQ(live.text, QStringLiteral(" live words "));
    EXPECT_EQ(live.engine, QStringLiteral("apple-speech (live, offline fallback)"));
    EXPECT_FALSE(live.language.has_value());
    EXPECT_TRUE(statuses.isEmpty());

    {
        auto service = std::make_shared<FakeSpeechRecognizers>();
        auto recognizer = std::make_shared<FakeSpeechRecognizer>();
        recognizer->enqueue({FakeSpeechRecognizer::final(QStringLiteral("heard offline"))});
        service->byLocale.insert(QString(), recognizer);
        service->byLocale.insert(QStringLiteral("en-US"), recognizer);
        ScopedSpeechRecognizers installed(service);
        // Without live words the audio has to be recognized on the device, which the user is told
        // about through the status callback.
        const Transcript offline = Pipeline::transcribe(speech, settings, false, {}, QString(), onStatus);
        EXPECT_EQ(offline.text, QStringLiteral("heard offline"));
        EXPECT_EQ(offline.engine, QStringLiteral("apple-speech (offline fallback)"));
        EXPECT_FALSE(offline.language.has_value());
        // The list is never cleared, so this also shows that the two calls together sent exactly
        // one status.
        EXPECT_EQ(statuses, QStringList{QStringLiteral("Offline: transcribing on device\u2026")});
    }

    settings.offlineFallback = false;
    // The live words are passed on purpose: even with usable text at hand, a user who turned the
    // fallback off gets the error.
    EXPECT_THROW(Pipeline::transcribe(speech, settings, false, {}, QStringLiteral("live"), onStatus),
                 APIError);

    // An error that is not the network's is the caller's, fallback or not.
    settings.offlineFallback = true;
    // A rejected key would fail again on each dictation. Falling back to the live words would hide
    // that from the user, so the error has to get through.
    server.reply("POST", QStringLiteral("/audio/transcriptions"),
                 Response::json(R"({"error":{"message":"bad key"}})", 401));
    EXPECT_THROW(Pipeline::transcribe(speech, settings, false, {}, QStringLiteral("live"), onStatus),
                 APIError);
}

// Spoken Hindi and Urdu are close enough for a model to write Hindi in Arabic script. The pipeline
// has to notice this and upload the same audio a second time, to the larger model and with the
// language fixed.
TEST_F(PipelineTest, WrongScriptIsHeardAgainInTheLanguagesOwnScript) {
    settings.language = QStringLiteral("hi");
    settings.endpoint.language = QStringLiteral("hi");
    settings.spokenLanguages = {QStringLiteral("en"), QStringLiteral("hi")};
    const QString urdu = QStringLiteral("میں کل دفتر جاؤں گا اور رپورٹ بھیجوں گا");
    const QString devanagari = QStringLiteral("मैं कल दफ़्तर जाऊँगा और रिपोर्ट भेजूँगा");
    // Both replies report "hindi", so the reported language gives no hint; only the letters of the
    // text show that the first one is in the wrong script.
    server.reply("POST", QStringLiteral("/audio/transcriptions"),
                 {heard(urdu, QStringLiteral("hindi")), heard(devanagari, QStringLiteral("hindi"))});
    const Transcript t = Pipeline::transcribe(speech, settings, false, {}, QString());
    // Must hold before the fields of request 1 are read, since that is the second upload.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(field(1, "model"), QStringLiteral("whisper-large-v3"));
    EXPECT_EQ(field(1, "language"), QStringLiteral("hi"));
    EXPECT_EQ(t.text, devanagari);
    // The label names the configured model, whichever one the second pass used.
    EXPECT_EQ(t.engine, turbo);
    ASSERT_TRUE(t.language.has_value());
    EXPECT_EQ(t.language->code, QStringLiteral("hi"));
}

// Cleanup input combines the settings, the focused field and the terms of the call. The settings
// stay the same for all rows, so a difference in email mode can only come from the field.
TEST_F(PipelineTest, CleanupInputFromTheSettingsAndTheField) {
    settings.dictionary = {QStringLiteral("Talvoren")};
    settings.knownNames = {QStringLiteral("Asha"), QStringLiteral("Ravi")};
    // The first snippet has no trigger. It must not show up among the phrases to keep, where only
    // "my sig" is expected.
    settings.snippets = {{QString(), QStringLiteral("unused")},
                         {QStringLiteral("my sig"), QStringLiteral("Best, A")}};
    settings.emailFormatting = true;
    settings.outputLanguage = QStringLiteral("Hindi");
    // Email mode needs both a browser and a mail title. The second row has the title without the
    // browser, the third the browser without the title.
    const struct {
        const char* name;
        QString bundleID, title;
        bool emailMode;
    } fields[] = {
        {"browser on web mail", QStringLiteral("com.google.Chrome"), QStringLiteral("Inbox - Gmail"), true},
        {"same title elsewhere", QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Inbox - Gmail"),
         false},
        {"browser elsewhere", QStringLiteral("com.google.Chrome"), QStringLiteral("Docs"), false},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        FocusContext context;
        context.bundleID = f.bundleID;
        context.windowTitle = f.title;
        const CleanupInput input = Pipeline::cleanupInput(QStringLiteral("see you soon"), context, settings,
                                                          {QStringLiteral("Kestrel")}, true);
        EXPECT_EQ(input.emailMode, f.emailMode);
        // The call's own terms go between the dictionary and the known names, the same order as in
        // the transcription prompt.
        EXPECT_EQ(input.vocabulary, (QStringList{"Talvoren", "Kestrel", "Asha", "Ravi"}));
        EXPECT_EQ(input.keepPhrases, QStringList{QStringLiteral("my sig")});
        EXPECT_EQ(input.outputLanguage, QStringLiteral("Hindi"));
        EXPECT_TRUE(input.longForm);
    }
    // Text already in the output language needs no translating.
    EXPECT_EQ(Pipeline::cleanupInput(QStringLiteral("मैं कल दफ़्तर जाऊँगा और रिपोर्ट भेजूँगा"), FocusContext{},
                                     settings, {}, false)
                  .outputLanguage,
              QString());
}

// Follows one set of snippets through polishing with cleanup off, then adds an output language,
// and ends with blank input. The engine label records which path produced the text.
TEST_F(PipelineTest, PolishSnippetsAndStrictTranslation) {
    settings.snippets = {{QStringLiteral("my sig"), QStringLiteral("Best, Asha")}};
    // The whole utterance is the trigger, apart from the capital letter and the full stop that a
    // transcript adds. The snippet replaces it completely, with no full stop left behind.
    const CleanupResult snippet =
        Pipeline::polish(QStringLiteral("My sig."), FocusContext{}, settings, CleanupMode::off, {}, false);
    EXPECT_EQ(snippet.text, QStringLiteral("Best, Asha"));
    EXPECT_EQ(snippet.engine, QStringLiteral("snippet"));

    // A trigger inside a longer sentence is expanded in place and the words around it stay, so the
    // label is that of the cleanup mode and not "snippet".
    const CleanupResult off = Pipeline::polish(QStringLiteral("add my sig here"), FocusContext{}, settings,
                                               CleanupMode::off, {}, false);
    EXPECT_EQ(off.engine, QStringLiteral("off"));
    EXPECT_EQ(off.text, QStringLiteral("add Best, Asha here"));
    EXPECT_EQ(server.requestCount(), 0);

    // Off leaves English in place; the output language asks for Hindi, so a strict translation follows.
    settings.outputLanguage = QStringLiteral("Hindi");
    server.reply("POST", QStringLiteral("/chat/completions"),
                 chatAnswer(QStringLiteral("मैं कल दफ़्तर जाऊँगा और रिपोर्ट भेजूँगा.")));
    const CleanupResult translated =
        Pipeline::polish(QStringLiteral("I will go to the office tomorrow and send the report"),
                         FocusContext{}, settings, CleanupMode::off, {}, false);
    EXPECT_EQ(translated.engine, QStringLiteral("off+verified"));
    // Only the beginning is compared, which leaves the end of the sentence, such as its
    // punctuation, open.
    EXPECT_TRUE(translated.text.startsWith(QStringLiteral("मैं कल दफ़्तर"))) << translated.text.toStdString();
    // A lower bound, because the test does not fix how many chat requests a translation takes.
    EXPECT_GE(server.requestCount(), 1);

    // Nothing heard is nothing to clean up or translate: no model is asked to invent it.
    const qsizetype asked = server.requestCount();
    // Hindi is still the output language and cleanup is now automatic, so either step would have a
    // reason to call the model if blank text were not caught first.
    for (const QString& blank : {QString(), QStringLiteral(" \n ")}) {
        const CleanupResult nothing =
            Pipeline::polish(blank, FocusContext{}, settings, CleanupMode::automatic, {}, false);
        EXPECT_EQ(nothing.text, QString());
    }
    EXPECT_EQ(server.requestCount(), asked);
}

} // namespace
} // namespace talvoren
