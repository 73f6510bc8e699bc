/*
 * Runs the on-device Whisper engine on tiny generated models that look up the next token in a
 * table, so each transcript is known in advance. The Whisper fixture builds one model for the
 * suite, serves it from a test hub or copies it into place, and its tests follow it from download
 * and digest checks through loading to text and segments. An installed model stays for the rest of
 * the process, so the download tests come first and skip themselves once it is there. Other tests
 * build models of their own or call the text, tokenizer and mel functions directly.
 */
#include "speech/OnDeviceWhisper.h"
#include "speech/LocalSpeech.h"
#include "speech/ModelDownload.h"
#include "speech/WhisperModel.h"

#include "support/ModelHubServer.h"
#include "support/TinyModels.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using namespace talvoren;

namespace {

using namespace TinyModels::Whisper;

// The next token as a function of the current one. Quiet audio is detected as English, loud as Hindi.
QJsonArray nextTable() {
    // Leads the decoder along one fixed path. The start differs by prompt: <|notimestamps|> goes
    // straight to " we", while <|transcribe|> first passes through <|0.00|>.
    std::vector<Rule> rules{{"<|startoftranscript|>", "<|en|>"},
                            {"<|notimestamps|>", " we"},
                            {"<|transcribe|>", "<|0.00|>"},
                            {"<|0.00|>", " we"}};
    // Chains the ten words of the sentence, " we" to " afternoon", with nine rules; the last word
    // gets its successors below.
    for (qsizetype i = 0; i + 1 < 10; ++i)
        rules.push_back({words()[i], words()[i + 1]});
    // The scored entries are second choices for when the favourite is not allowed. Without
    // timestamps " afternoon" can't go to <|1.00|> and ends the text. With them, <|1.00|> closes
    // one segment and opens the next, and as a third in a row is ruled out, " thanks" follows.
    rules.insert(rules.end(), {{" afternoon", "<|1.00|>"},
                               {" afternoon", "<|endoftext|>", 5},
                               {"<|1.00|>", "<|1.00|>"},
                               {"<|1.00|>", " thanks", 9},
                               {" thanks", " for"},
                               {" for", " watching"},
                               {" watching", "<|2.00|>"},
                               {"<|2.00|>", "<|2.00|>"},
                               {"<|2.00|>", " again", 9},
                               {" again", "<|3.00|>"},
                               {"<|3.00|>", "<|endoftext|>"}});
    return table(rules);
}

// Builds the three model files into `folder`; mels and decoder output name vary for broken models.
QString makeModel(const QString& folder, int mels = 80, const QString& logits = QStringLiteral("logits")) {
    // Loud audio adds 20 to the score of <|hi|>, which is what makes it detected as Hindi. The
    // returned text is an error message, empty on success.
    return TinyModels::Whisper::make(
        folder, nextTable(), QJsonObject{{"loud_bonus", bonus("<|hi|>", 20)}, {"output", logits}}, mels);
}

// A file that can't be opened gives the same empty array as an empty file, so check that it exists
// before relying on a comparison.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A 440 Hz tone at amplitude 0.3, the counterpart to the all-zero samples that stand for quiet
// audio.
Samples loud(double seconds) {
    Samples s(size_t(seconds * 16000));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return s;
}

const QString repoPath = QStringLiteral("/onnx-community/whisper-large-v3-turbo/resolve/main/");

// Shares one generated model among its tests, since building it is needed only once, and gives
// each test its own temporary folder. Whether the model is installed and loaded is state of the
// process, not of the fixture, so a test must either install it or skip when it is already there.
class Whisper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        staging = new QTemporaryDir;
        const QString error = makeModel(staging->path());
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    static void TearDownTestSuite() { delete staging; }
    // A temporary folder of its own, so leftovers of tests running beside it don't count.
    void SetUp() override { qputenv("TMPDIR", privateTemp.path().toUtf8()); }
    void TearDown() override { qunsetenv("TMPDIR"); }
    // Outlives TearDown, so TMPDIR no longer points at this folder by the time it is deleted.
    QTemporaryDir privateTemp;

    // Puts the model in place without the hub. The early return matters because QFile::copy
    // refuses to overwrite. A failed ASSERT ends only this helper, so the calling test carries on
    // after it.
    void installModel() {
        if (OnDeviceWhisper::isDownloaded()) return;
        for (const QString& f : WhisperModel::files()) {
            // Some model files lie in the onnx subfolder, which has to exist before the copy.
            QDir().mkpath(QFileInfo(QDir(OnDeviceWhisper::modelFolder()).filePath(f)).absolutePath());
            ASSERT_TRUE(QFile::copy(staging->filePath(f), QDir(OnDeviceWhisper::modelFolder()).filePath(f)));
        }
    }
    // Offers the model files on the hub and points HF_ENDPOINT at it, so this has to run before
    // the download. The file named by `tampered` is served with content that doesn't match its
    // digest.
    void serveModel(ModelHubServer& hub, const QString& tampered = {}) {
        for (const QString& f : WhisperModel::files()) {
            ModelHubServer::File file;
            file.body = readAll(staging->filePath(f));
            // The two kinds of storage differ in their digest: SHA-256 for the large .onnx files,
            // git's SHA-1 for the small ones.
            file.storage =
                f.endsWith(".onnx") ? ModelHubServer::Storage::large : ModelHubServer::Storage::small;
            if (f == tampered) {
                // Has to be taken before the body is changed; afterwards the digest would match
                // the altered bytes and nothing would be refused.
                file.digestOverride = ModelHubServer::sha256(file.body); // the hub names the real file
                file.body += "tampered";
            }
            hub.put(repoPath + f, file);
        }
        qputenv("HF_ENDPOINT", hub.endpoint().toUtf8());
    }
    // Half-done transfers, wherever they are staged.
    static QStringList leftovers() {
        QStringList found;
        // Hidden files are listed too, as a name that starts with a dot would otherwise escape the
        // check.
        for (const QString& folder :
             {QDir::tempPath(), OnDeviceWhisper::modelFolder(), OnDeviceWhisper::modelFolder() + "/onnx"})
            found += QDir(folder).entryList({"*talvoren-download-*"}, QDir::Files | QDir::Hidden);
        return found;
    }
    // Polls until the condition holds or the time is up. The condition is tested before the
    // deadline, so one that is already true succeeds without any wait.
    static bool eventually(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(talvoren::testing::scaled(60000));
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            std::this_thread::yield();
        }
        return true;
    }

    static inline QTemporaryDir* staging = nullptr;
};

// One bad file is enough to fail the whole download. It must not appear under its final name, no
// partial transfer may remain, and the engine must not count as active even when switched on.
TEST_F(Whisper, DownloadRefusesAFileTheHubDoesNotVouchFor) {
    if (OnDeviceWhisper::isDownloaded()) GTEST_SKIP() << "installed by an earlier test in this process";
    ModelHubServer hub;
    serveModel(hub, "onnx/decoder_model_merged_quantized.onnx");
    EXPECT_THROW(OnDeviceWhisper::download([](double) {}), std::exception);
    EXPECT_FALSE(OnDeviceWhisper::isDownloaded());
    EXPECT_FALSE(QFile::exists(
        QDir(OnDeviceWhisper::modelFolder()).filePath("onnx/decoder_model_merged_quantized.onnx")));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    EXPECT_FALSE(OnDeviceWhisper::isActive(true));
}

TEST_F(Whisper, NoDigestsFromTheHubMeansNoDownloadAtAll) {
    if (OnDeviceWhisper::isDownloaded()) GTEST_SKIP() << "installed by an earlier test in this process";
    ModelHubServer hub;
    serveModel(hub);
    // The hub could still deliver the files; only the request for their digests fails.
    hub.setModelApiStatus(500);
    try {
        OnDeviceWhisper::download([](double) {});
        FAIL() << "downloaded without digests";
    } catch (const ModelDownload::Error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The model hub didn't give the checksum of "))
            << e.what();
    }
    // The digest request is the only one, so the refusal comes before any model file is fetched.
    EXPECT_EQ(hub.requests(), QStringList{"/api/models/onnx-community/whisper-large-v3-turbo/revision/main"});
    EXPECT_TRUE(leftovers().isEmpty());
}

// The download returns only after the model is both in place and loaded, which is why isReady is
// checked with no waiting.
TEST_F(Whisper, DownloadsVerifiesAndLoadsOnce) {
    if (OnDeviceWhisper::isDownloaded()) GTEST_SKIP() << "installed by an earlier test in this process";
    ModelHubServer hub;
    serveModel(hub);
    std::vector<double> progress;
    OnDeviceWhisper::download([&](double f) { progress.push_back(f); });
    EXPECT_TRUE(OnDeviceWhisper::isDownloaded());
    EXPECT_TRUE(OnDeviceWhisper::isReady());
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    for (const QString& f : WhisperModel::files())
        EXPECT_EQ(readAll(QDir(OnDeviceWhisper::modelFolder()).filePath(f)), readAll(staging->filePath(f)));
    EXPECT_TRUE(OnDeviceWhisper::modelFolder().endsWith(
        "/Talvoren/Models/models/onnx-community/whisper-large-v3-turbo/"
        "openai_whisper-large-v3-v20240930_turbo_632MB"));

    // Present: 1.0 at once, no request.
    const qsizetype asked = hub.requests().size();
    progress.clear();
    OnDeviceWhisper::download([&](double f) { progress.push_back(f); });
    EXPECT_EQ(progress, std::vector<double>{1.0});
    EXPECT_EQ(hub.requests().size(), asked);
}

// Rebuilds the hub's cache layout: refs/main names a snapshot, and the snapshot's entries are
// links to blobs named after their digests. In one process with the test before it, the model is
// already installed and this test skips.
TEST_F(Whisper, HubCacheIsUsedWhenItsFilesMatchTheirDigests) {
    if (OnDeviceWhisper::isDownloaded()) GTEST_SKIP() << "installed by an earlier test in this process";
    QTemporaryDir cache;
    const QDir repo(cache.filePath("models--onnx-community--whisper-large-v3-turbo"));
    repo.mkpath("refs");
    repo.mkpath("blobs");
    QFile ref(repo.filePath("refs/main"));
    ASSERT_TRUE(ref.open(QIODevice::WriteOnly));
    // The text of refs/main is the name of the snapshot folder the links are put in below.
    ref.write("abc123");
    ref.close();
    for (const QString& f : WhisperModel::files()) {
        const QByteArray body = readAll(staging->filePath(f));
        // The blob's name is the digest of the true content, even for the tokenizer, whose stored
        // bytes get an extra space and so no longer match.
        const QByteArray digest =
            f.endsWith(".onnx") ? ModelHubServer::sha256(body) : ModelHubServer::gitSha1(body);
        const QString blob = repo.filePath("blobs/" + QString::fromLatin1(digest));
        QFile b(blob);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        // A cached tokenizer that doesn't match its digest is fetched from the hub instead.
        b.write(f == "tokenizer.json" ? body + " " : body);
        b.close();
        const QString link = repo.filePath("snapshots/abc123/" + f);
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(blob, link));
    }
    qputenv("HF_HUB_CACHE", cache.path().toUtf8());
    ModelHubServer hub;
    serveModel(hub);
    OnDeviceWhisper::download([](double) {});
    qunsetenv("HF_HUB_CACHE");
    EXPECT_TRUE(OnDeviceWhisper::isDownloaded());
    // Two requests in all: the digests, then the one file whose cached copy failed. The .onnx
    // files come from the cache.
    EXPECT_EQ(hub.requests(), (QStringList{"/api/models/onnx-community/whisper-large-v3-turbo/revision/main",
                                           repoPath + "tokenizer.json"}));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Whisper, ActiveOnlyWhenSwitchedOnDownloadedAndLoaded) {
    EXPECT_FALSE(OnDeviceWhisper::isActive(false));
    installModel();
    EXPECT_FALSE(OnDeviceWhisper::isActive(false));
    // Has to be read before isActive(true), because that call may itself start the load.
    const bool loadedBefore = OnDeviceWhisper::isReady();
    const bool first = OnDeviceWhisper::isActive(true);
    // If an earlier test already loaded the model, the first answer may rightly be true, so it is
    // checked only for a fresh load.
    if (!loadedBefore) {
        EXPECT_FALSE(first); // reading it starts a load and never waits for one
    }
    EXPECT_TRUE(eventually([] { return OnDeviceWhisper::isActive(true); }));
}

// Follows the detected language through to the text. Loud audio is detected as Hindi, but the
// words are English and English is the spoken language, so a second pass runs in English. With
// "hi" set by the caller there is nothing to correct, and it stays.
TEST_F(Whisper, TranscribesDetectsAndRetriesTheWrongLanguage) {
    installModel();
    const QString sentence = QStringLiteral("we are going to walk in the park this afternoon");
    const struct {
        const char* name;
        Samples samples;
        QString language;
        QStringList spoken;
        QString expectedLanguage;
    } cases[] = {
        {"quiet audio detected as English", Samples(16000, 0.0f), "", {"en"}, "en"},
        {"Hindi detected for English words: second pass in English", loud(2), "", {"en"}, "en"},
        {"a set language never re-runs", loud(2), "hi", {"en"}, "hi"},
    };
    for (const auto& c : cases) {
        // Cleared for each row; otherwise the "en" left by the first row could let the second pass
        // without setting anything.
        OnDeviceWhisper::setLastLanguage(std::nullopt);
        EXPECT_EQ(OnDeviceWhisper::transcribe(c.samples, c.language, {}, c.spoken), sentence) << c.name;
        EXPECT_EQ(OnDeviceWhisper::lastLanguage(), c.expectedLanguage) << c.name;
    }
}

TEST_F(Whisper, SegmentsAreTimedAndCleaned) {
    installModel();
    // A marker that no run would produce: segments() has to leave the last language alone, which
    // the check for "xx" below confirms.
    OnDeviceWhisper::setLastLanguage(QStringLiteral("xx"));
    const auto segments = OnDeviceWhisper::segments(loud(2), QStringLiteral("en"), {});
    // The model speaks three pieces, from 0, 1 and 2 s. With the middle one dropped, the others
    // keep their own times, so the second segment starts at 2.0 and not at 1.0.
    ASSERT_EQ(segments.size(), 2u); // the "thanks for watching" piece is an invented phrase
    EXPECT_EQ(segments[0].start, 0.0);
    EXPECT_EQ(segments[0].text, "we are going to walk in the park this afternoon");
    EXPECT_EQ(segments[1].start, 2.0);
    EXPECT_EQ(segments[1].text, "again");
    for (const auto& s : segments)
        EXPECT_FALSE(s.end);
    EXPECT_EQ(OnDeviceWhisper::lastLanguage(), "xx");

    // Past 30 s the next window's times follow on.
    const auto longer = OnDeviceWhisper::segments(loud(31), QStringLiteral("en"), {});
    ASSERT_EQ(longer.size(), 4u);
    EXPECT_DOUBLE_EQ(longer[2].start, 30.0);
    EXPECT_DOUBLE_EQ(longer[3].start, 32.0);
}

TEST_F(Whisper, LocalSpeechUsesTheActiveEngine) {
    installModel();
    // The model loads in the background, so without this wait LocalSpeech might still find the
    // engine inactive.
    ASSERT_TRUE(eventually([] { return OnDeviceWhisper::isActive(true); }));
    const LocalSpeech::Settings on{true, {"en"}};
    EXPECT_EQ(LocalSpeech::engineLabel(QStringLiteral("en-US"), on), "apple-speech \u00B7 whisper on-device");
    EXPECT_EQ(LocalSpeech::transcribe(loud(1), QStringLiteral("en"), {}, {}, on),
              "we are going to walk in the park this afternoon");
}

// Each decoding control, triggered by a model of its own. Every model starts English and scores
// from one token to the next; `rules` give (from, to, score) and everything else scores 0.
TEST(WhisperDecoding, EachControlActsOnItsOwnCase) {
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        std::function<void(WhisperOptions&)> adjust;
        Samples audio;
        QString text;       // "*": not compared
        double temperature; // of the kept pass; < 0: any above 0
        bool skipped;
    };
    const QStringList fewWords{" we", " are", " going", " to", " walk"};
    // Five first words score almost the same, so each has a chance of about 1/5, a log-probability
    // near -1.6. All later steps score 20 and are nearly certain, which leaves the first token as
    // the only doubtful one.
    std::vector<Rule> unsureFirst;
    for (const QString& w : fewWords) {
        // The extra 0.01 makes " we" the clear choice at temperature 0, so the row that keeps the
        // first pass has one expected text.
        unsureFirst.push_back({"<|notimestamps|>", w, w == " we" ? 10.01 : 10});
        unsureFirst.push_back({w, " park", 20});
    }
    for (const auto& [from, to] : std::vector<std::pair<QString, QString>>{
             {" park", " this"}, {" this", " afternoon"}, {" afternoon", "<|endoftext|>"}})
        unsureFirst.push_back({from, to, 20});
    // Here the first word is certain and the doubt comes after it: ending scores 10.01 against
    // nine words at 10, about one in ten, or a log-probability near -2.3. That pulls down the
    // average of the very short text " we".
    std::vector<Rule> unsureEnd{{"<|notimestamps|>", " we", 20}, {" we", "<|endoftext|>", 10.01}};
    for (qsizetype i = 1; i < 10; ++i) {
        unsureEnd.push_back({" we", words()[i], 10});
        // A sampled pass that picks one of these words ends with near certainty after it. The same
        // doubt is then spread over one more token, so its average is higher than that of " we"
        // alone, and a later pass can be accepted.
        unsureEnd.push_back({words()[i], "<|endoftext|>", 20});
    }
    std::vector<Rule> silence = unsureEnd;
    // 12 beats the 10 that each model gives <|en|>, so <|nospeech|> is the likeliest token at the
    // start.
    silence.push_back({"<|startoftranscript|>", "<|nospeech|>", 12});
    const std::vector<Rule> sure{
        {"<|notimestamps|>", " we", 20}, {" we", " are", 20}, {" are", "<|endoftext|>", 20}};
    std::vector<Rule> sureAfterSilence = sure;
    sureAfterSilence.push_back({"<|startoftranscript|>", "<|nospeech|>", 12});
    const auto keep = [](WhisperOptions&) {};
    const Samples quiet(16000, 0.0f);

    // Rows come in groups that differ in one thing, so a failure points to one control. The
    // repetition rows score another " again" and the end both at 10: the greedy pass goes on
    // repeating, while a sampled one stops after each word with a chance of about one half. The
    // silence rows show that both signs are needed: <|nospeech|> with sure text is kept, and
    // unsure text without it falls back.
    const Case cases[] = {
        {"confident text is kept at the first temperature", sure, keep, quiet, " we are", 0, false},
        {"endless repetition falls back to sampling",
         {{"<|notimestamps|>", " again", 20}, {" again", " again", 10}, {" again", "<|endoftext|>", 10}},
         keep,
         quiet,
         "*",
         -1,
         false},
        {"endless repetition is kept when the ratio is not checked",
         {{"<|notimestamps|>", " again", 20}, {" again", " again", 10}, {" again", "<|endoftext|>", 10}},
         [](WhisperOptions& o) { o.compressionRatioThreshold = 1e9; },
         quiet,
         "*",
         0,
         false},
        {"a low average log-probability falls back", unsureEnd, keep, quiet, "*", -1, false},
        {"a low average passes a lower threshold", unsureEnd,
         [](WhisperOptions& o) { o.logProbThreshold = -10; }, quiet, " we", 0, false},
        {"an unsure first token falls back through every temperature", unsureFirst, keep, quiet, "*", 1.0,
         false},
        {"an unsure first token passes a lower threshold", unsureFirst,
         [](WhisperOptions& o) { o.firstTokenLogProbThreshold = -10; }, quiet, " we park this afternoon", 0,
         false},
        {"no speech expected and unsure text: the window is silence", silence, keep, quiet, "", 0, true},
        {"no speech expected but confident text: kept", sureAfterSilence, keep, quiet, " we are", 0, false},
        {"unsure text without the no-speech sign is not silence", unsureEnd, keep, quiet, "*", -1, false},
    };

    QTemporaryDir dir;
    // The tables of all cases are gathered first so that one call builds every model; each gets a
    // folder named after its index.
    QJsonArray all;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<Rule> rules{{"<|startoftranscript|>", "<|en|>", 10}};
        rules.insert(rules.end(), cases[i].rules.begin(), cases[i].rules.end());
        for (const QJsonValue& entry : entries(dir.filePath(QString::number(i)), table(rules)))
            all << entry;
    }
    const QString error = TinyModels::make(all);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    // The sign of silence is read where the transcript starts, over all tokens.
    const double e12 = std::exp(12.0), e10 = std::exp(10.0);
    // Softmax over the start token's row: 12 for <|nospeech|>, 10 for <|en|>, and e^0 = 1 for each
    // of the other tokens. That comes to a little under 0.88.
    const double noSpeech = e12 / (e12 + e10 + (vocabularySize() - 2));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        WhisperModel model(dir.filePath(QString::number(i)));
        WhisperOptions options = OnDeviceWhisper::options(QStringLiteral("en"), false);
        c.adjust(options);
        const std::vector<WhisperResult> results = model.transcribe(c.audio, options);
        // One second of audio fits one window, so the window read below is the one the row
        // describes.
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results[0].windows.size(), 1u);
        const WhisperWindow& w = results[0].windows[0];
        if (c.text != "*") {
            EXPECT_EQ(results[0].text, c.text);
        }
        // Sampling is random, so for a negative entry the test asks only that a fallback took
        // place, not which temperature succeeded.
        if (c.temperature < 0) {
            EXPECT_GT(w.temperature, 0);
        } else {
            EXPECT_NEAR(w.temperature, c.temperature, 1e-9);
        }
        EXPECT_EQ(w.skipped, c.skipped);
        if (c.skipped) {
            EXPECT_NEAR(w.noSpeechProb, noSpeech, 1e-4);
        }
        // A kept pass that was sampled satisfies the controls that made it necessary.
        if (c.temperature < 0) {
            EXPECT_LE(w.compressionRatio, options.compressionRatioThreshold);
            EXPECT_GE(w.averageLogProb, options.logProbThreshold);
        }
    }
}

TEST_F(Whisper, CrossAttentionOfTheFirstRunCarriesThroughTheCache) {
    // Loud audio favours " walk" at every step; the cache branch can only know the audio was loud
    // from the cross-attention keys the first run produced.
    QTemporaryDir dir;
    // The bonus of 12 lies between the two scores used. After " we", 12 beats the 10 of " are", so
    // loud audio turns to " walk"; at the first word and after " walk" the 20 wins. If loudness
    // were lost after the first run, the loud case would read " we are going" like the quiet one.
    const QString error = TinyModels::Whisper::make(dir.path(),
                                                    table({{"<|notimestamps|>", " we", 20},
                                                           {" we", " are", 10},
                                                           {" are", " going", 10},
                                                           {" going", "<|endoftext|>", 20},
                                                           {" walk", " going", 20}}),
                                                    QJsonObject{{"loud_bonus", bonus(" walk", 12)}});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    WhisperModel model(dir.path());
    const WhisperOptions options = OnDeviceWhisper::options(QStringLiteral("en"), false);
    EXPECT_EQ(model.transcribe(loud(1), options)[0].text, " we walk going");
    EXPECT_EQ(model.transcribe(Samples(16000, 0.0f), options)[0].text, " we are going");
}

// An invented phrase goes together with its closing punctuation, and the text around it stays.
// What is left is trimmed, so input made only of special tokens and spaces gives an empty string.
TEST(WhisperText, SpecialTokensAndInventedPhrasesGo) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"<|hi|> नमस्ते", "नमस्ते"},
        {"<|en|><|0.00|> Hello there. Thanks for watching!", "Hello there."},
        {"Please like and subscribe to the channel. Bye", "Bye"},
        {"  <|endoftext|>  ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnDeviceWhisper::cleaned(c.in), c.out) << c.in.toStdString();
}

TEST(WhisperTokenizerTest, DecodesBytesAcrossTokensAndSkipsSpecials) {
    QTemporaryDir dir;
    QFile f(dir.filePath("tokenizer.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(tokenizerJson());
    f.close();
    const WhisperTokenizer tok(dir.filePath("tokenizer.json"));
    // The word is split over two tokens, and their bytes have to be joined before they are read as
    // UTF-8. Unlike cleaned(), decode() keeps the leading space, which belongs to the first token.
    EXPECT_EQ(tok.decode({tokenId("<|hi|>"), tokenId(" नम"), tokenId("स्ते"), tokenId("<|endoftext|>")}),
              " नमस्ते");
    EXPECT_EQ(tok.languages.value("hi"), tokenId("<|hi|>"));
    // Timestamp tokens map from id to seconds, whereas languages map from code to id.
    EXPECT_EQ(tok.timestamps.value(tokenId("<|2.00|>")), 2.0);
    EXPECT_EQ(tok.size(), vocabularySize());
}

TEST(WhisperFeaturesTest, LogMelOfSilenceAndOfATone) {
    // One second in, 3000 frames out: the input is padded to the full 30 s window at 100 frames a
    // second. Silence is clamped to 1e-10, whose log10 is -10, and (-10 + 4) / 4 = -1.5.
    const auto silence = WhisperModel::logMel(Samples(16000, 0.0f), 80);
    ASSERT_EQ(silence.size(), 80u * 3000u);
    for (float v : silence)
        ASSERT_FLOAT_EQ(v, -1.5f);

    Samples tone(16000 * 5);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.5 * std::sin(2 * M_PI * 1000 * double(i) / 16000));
    const auto mel = WhisperModel::logMel(tone, 128);
    ASSERT_EQ(mel.size(), 128u * 3000u);
    int loudest = 0;
    // Values are stored band by band, 3000 frames each, so m * 3000 + 100 is band m at 1 s, well
    // inside the 5 s tone.
    for (int m = 1; m < 128; ++m)
        if (mel[size_t(m) * 3000 + 100] > mel[size_t(loudest) * 3000 + 100]) loudest = m;
    // 1 kHz sits at mel 15 of the Slaney scale's 0...45.2, band 15/45.2*129 - 1 = 41.
    EXPECT_NEAR(loudest, 41, 1);
    // After the tone the frames fall to the 8-decade floor.
    EXPECT_FLOAT_EQ(mel[size_t(loudest) * 3000 + 2999], mel[size_t(5) * 3000 + 2999]);
}

// The check belongs to the constructor: a model with the wrong shape must fail there, before any
// audio is given to it. Building the files has to succeed first, so that the exception can only
// come from loading them.
TEST(WhisperModelContract, BrokenModelsAreRefusedNotRead) {
    const struct {
        const char* name;
        int mels;
        QString logits;
    } cases[] = {{"encoder with 64 bands", 64, "logits"}, {"decoder without logits", 80, "scores"}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString error = makeModel(dir.path(), c.mels, c.logits);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_THROW(WhisperModel model(dir.path()), std::exception) << c.name;
    }
}

} // namespace
