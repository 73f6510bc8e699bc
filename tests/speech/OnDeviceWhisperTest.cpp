#include "speech/OnDeviceWhisper.h"
#include "speech/LocalSpeech.h"
#include "speech/WhisperModel.h"

#include "support/ModelHubServer.h"
#include "support/TinyModels.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace talvoren;

namespace {

// The tiny model's vocabulary: words, then the special tokens.
const QStringList words{" we",   " are",       " going",  " to",  " walk",     " in",    " the", " park",
                        " this", " afternoon", " thanks", " for", " watching", " again", " नम",  "स्ते"};
const QStringList specials{
    "<|endoftext|>", "<|startoftranscript|>", "<|en|>",   "<|hi|>",   "<|translate|>", "<|transcribe|>",
    "<|nospeech|>",  "<|notimestamps|>",      "<|0.00|>", "<|1.00|>", "<|2.00|>",      "<|3.00|>"};
int tokenId(const QString& token) {
    const qsizetype w = words.indexOf(token);
    return w >= 0 ? int(w) : int(words.size() + specials.indexOf(token));
}
int vocabularySize() {
    return int(words.size() + specials.size());
}

QByteArray tokenizerJson() {
    QJsonObject vocab;
    for (qsizetype i = 0; i < words.size(); ++i)
        vocab.insert(WhisperTokenizer::byteLevel(words[i]), int(i));
    QJsonArray added;
    for (const QString& s : specials) {
        vocab.insert(s, tokenId(s));
        added << QJsonObject{{"id", tokenId(s)}, {"content", s}, {"special", true}};
    }
    return QJsonDocument(QJsonObject{{"model", QJsonObject{{"type", "BPE"}, {"vocab", vocab}}},
                                     {"added_tokens", added}})
        .toJson();
}

// The next token as a function of the current one. Quiet audio is detected as English, loud as Hindi.
QJsonArray nextTable() {
    const int v = vocabularySize();
    std::vector<std::vector<double>> t(size_t(v), std::vector<double>(size_t(v), 0.0));
    auto rule = [&](const QString& from, const QString& to, double score = 10) {
        t[size_t(tokenId(from))][size_t(tokenId(to))] = score;
    };
    rule("<|startoftranscript|>", "<|en|>");
    rule("<|notimestamps|>", " we");
    rule("<|transcribe|>", "<|0.00|>");
    rule("<|0.00|>", " we");
    for (qsizetype i = 0; i + 1 < 10; ++i)
        rule(words[i], words[i + 1]);
    rule(" afternoon", "<|1.00|>");
    rule(" afternoon", "<|endoftext|>", 5);
    rule("<|1.00|>", "<|1.00|>");
    rule("<|1.00|>", " thanks", 9);
    rule(" thanks", " for");
    rule(" for", " watching");
    rule(" watching", "<|2.00|>");
    rule("<|2.00|>", "<|2.00|>");
    rule("<|2.00|>", " again", 9);
    rule(" again", "<|3.00|>");
    rule("<|3.00|>", "<|endoftext|>");
    QJsonArray rows;
    for (const auto& row : t) {
        QJsonArray r;
        for (double x : row)
            r << x;
        rows << r;
    }
    return rows;
}

QJsonArray loudBonus() {
    QJsonArray b;
    for (int i = 0; i < vocabularySize(); ++i)
        b << (i == tokenId("<|hi|>") ? 20.0 : 0.0);
    return b;
}

// Builds the three model files into `folder`; mels and decoder output name vary for broken models.
QString makeModel(const QString& folder, int mels = 80, const QString& logits = QStringLiteral("logits")) {
    QDir().mkpath(folder + "/onnx");
    QFile tokenizer(folder + "/tokenizer.json");
    if (!tokenizer.open(QIODevice::WriteOnly)) return "tokenizer";
    tokenizer.write(tokenizerJson());
    tokenizer.close();
    return TinyModels::make({QJsonObject{{"kind", "whisper-encoder"},
                                         {"path", folder + "/onnx/encoder_model_quantized.onnx"},
                                         {"mels", mels}},
                             QJsonObject{{"kind", "whisper-decoder"},
                                         {"path", folder + "/onnx/decoder_model_quantized.onnx"},
                                         {"next", nextTable()},
                                         {"loud_bonus", loudBonus()},
                                         {"output", logits}}});
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Samples loud(double seconds) {
    Samples s(size_t(seconds * 16000));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    return s;
}

const QString repoPath = QStringLiteral("/onnx-community/whisper-large-v3-turbo/resolve/main/");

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
    QTemporaryDir privateTemp;

    void installModel() {
        if (OnDeviceWhisper::isDownloaded()) return;
        for (const QString& f : WhisperModel::files()) {
            QDir().mkpath(QFileInfo(QDir(OnDeviceWhisper::modelFolder()).filePath(f)).absolutePath());
            ASSERT_TRUE(QFile::copy(staging->filePath(f), QDir(OnDeviceWhisper::modelFolder()).filePath(f)));
        }
    }
    void serveModel(ModelHubServer& hub, const QString& tampered = {}) {
        for (const QString& f : WhisperModel::files()) {
            ModelHubServer::File file;
            file.body = readAll(staging->filePath(f));
            file.storage =
                f.endsWith(".onnx") ? ModelHubServer::Storage::large : ModelHubServer::Storage::small;
            if (f == tampered) {
                file.digestOverride = ModelHubServer::sha256(file.body); // the hub names the real file
                file.body += "tampered";
            }
            hub.put(repoPath + f, file);
        }
        qputenv("HF_ENDPOINT", hub.endpoint().toUtf8());
    }
    static bool eventually(const std::function<bool()>& condition) {
        QDeadlineTimer deadline(60000);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            std::this_thread::yield();
        }
        return true;
    }

    static inline QTemporaryDir* staging = nullptr;
};

TEST_F(Whisper, DownloadRefusesAFileTheHubDoesNotVouchFor) {
    if (OnDeviceWhisper::isDownloaded()) GTEST_SKIP() << "installed by an earlier test in this process";
    ModelHubServer hub;
    serveModel(hub, "onnx/decoder_model_quantized.onnx");
    EXPECT_THROW(OnDeviceWhisper::download([](double) {}), std::exception);
    EXPECT_FALSE(OnDeviceWhisper::isDownloaded());
    EXPECT_FALSE(
        QFile::exists(QDir(OnDeviceWhisper::modelFolder()).filePath("onnx/decoder_model_quantized.onnx")));
    EXPECT_TRUE(QDir::temp().entryList({"talvoren-download-*"}).isEmpty());
    EXPECT_FALSE(OnDeviceWhisper::isActive(true));
}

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

TEST_F(Whisper, HubCacheIsUsedWhenItsFilesMatchTheirDigests) {
    if (OnDeviceWhisper::isDownloaded()) GTEST_SKIP() << "installed by an earlier test in this process";
    QTemporaryDir cache;
    const QDir repo(cache.filePath("models--onnx-community--whisper-large-v3-turbo"));
    repo.mkpath("refs");
    repo.mkpath("blobs");
    QFile ref(repo.filePath("refs/main"));
    ASSERT_TRUE(ref.open(QIODevice::WriteOnly));
    ref.write("abc123");
    ref.close();
    for (const QString& f : WhisperModel::files()) {
        const QByteArray body = readAll(staging->filePath(f));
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
    EXPECT_EQ(hub.requests(),
              (QStringList{repoPath + "tokenizer.json",
                           "/api/models/onnx-community/whisper-large-v3-turbo/revision/main"}));
}

TEST_F(Whisper, ActiveOnlyWhenSwitchedOnDownloadedAndLoaded) {
    EXPECT_FALSE(OnDeviceWhisper::isActive(false));
    installModel();
    EXPECT_FALSE(OnDeviceWhisper::isActive(false));
    const bool loadedBefore = OnDeviceWhisper::isReady();
    const bool first = OnDeviceWhisper::isActive(true);
    if (!loadedBefore) {
        EXPECT_FALSE(first); // reading it starts a load and never waits for one
    }
    EXPECT_TRUE(eventually([] { return OnDeviceWhisper::isActive(true); }));
}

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
        OnDeviceWhisper::setLastLanguage(std::nullopt);
        EXPECT_EQ(OnDeviceWhisper::transcribe(c.samples, c.language, {}, c.spoken), sentence) << c.name;
        EXPECT_EQ(OnDeviceWhisper::lastLanguage(), c.expectedLanguage) << c.name;
    }
}

TEST_F(Whisper, SegmentsAreTimedAndCleaned) {
    installModel();
    OnDeviceWhisper::setLastLanguage(QStringLiteral("xx"));
    const auto segments = OnDeviceWhisper::segments(loud(2), QStringLiteral("en"), {});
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
    ASSERT_TRUE(eventually([] { return OnDeviceWhisper::isActive(true); }));
    const LocalSpeech::Settings on{true, {"en"}};
    EXPECT_EQ(LocalSpeech::engineLabel(QStringLiteral("en-US"), on), "apple-speech \u00B7 whisper on-device");
    EXPECT_EQ(LocalSpeech::transcribe(loud(1), QStringLiteral("en"), {}, {}, on),
              "we are going to walk in the park this afternoon");
}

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
    EXPECT_EQ(tok.decode({tokenId("<|hi|>"), tokenId(" नम"), tokenId("स्ते"), tokenId("<|endoftext|>")}),
              " नमस्ते");
    EXPECT_EQ(tok.languages.value("hi"), tokenId("<|hi|>"));
    EXPECT_EQ(tok.timestamps.value(tokenId("<|2.00|>")), 2.0);
    EXPECT_EQ(tok.size(), vocabularySize());
}

TEST(WhisperFeaturesTest, LogMelOfSilenceAndOfATone) {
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
    for (int m = 1; m < 128; ++m)
        if (mel[size_t(m) * 3000 + 100] > mel[size_t(loudest) * 3000 + 100]) loudest = m;
    // 1 kHz sits at mel 15 of the Slaney scale's 0...45.2, band 15/45.2*129 - 1 = 41.
    EXPECT_NEAR(loudest, 41, 1);
    // After the tone the frames fall to the 8-decade floor.
    EXPECT_FLOAT_EQ(mel[size_t(loudest) * 3000 + 2999], mel[size_t(5) * 3000 + 2999]);
}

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
