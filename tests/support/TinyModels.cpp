/*
 * Makes miniature speech models and the data files that go with them. A model is described by a
 * JSON entry, and one run of a Python script turns a list of entries into ONNX files. The Whisper
 * helpers number their tokens by position, words first and specials after, and the tokenizer and
 * the score tables all rely on those numbers. The Indic helpers write their data files directly
 * and leave only the two models to Python. Errors from building models come back as text, with an
 * empty string for success.
 */
#include "support/TinyModels.h"

#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/WhisperModel.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

#include <cmath>

namespace talvoren::TinyModels {

QString make(const QJsonArray& entries) {
    QTemporaryFile entriesFile;
    if (!entriesFile.open()) return QStringLiteral("no temporary file");
    entriesFile.write(QJsonDocument(entries).toJson());
    // The script opens the file by name, so the entries must be out of Qt's buffer before it
    // starts.
    entriesFile.flush();
    QProcess python;
    // The system interpreter: it is the one with Debian's onnx package.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(TALVOREN_TEST_MODELS_DIR "/make_models.py"), entriesFile.fileName()});
    // Also reached when the interpreter could not be started, since there is then nothing to wait
    // for.
    if (!python.waitForFinished(120000)) return QStringLiteral("python3 did not finish");
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString::fromUtf8(python.readAllStandardError());
    return {};
}

#ifdef TALVOREN_HAVE_ONNXRUNTIME
namespace Whisper {

// A word's position is its token id, 0 to 15, so reordering the list renumbers the tokens. The
// leading spaces belong to the tokens, and the last two are halves of one Hindi word.
const QStringList& words() {
    static const QStringList list{" we",       " are",   " going", " to",        " walk",   " in",
                                  " the",      " park",  " this",  " afternoon", " thanks", " for",
                                  " watching", " again", " नम",    "स्ते"};
    return list;
}

// These ids follow the 16 words: the first is 16, "<|0.00|>" is 24 and the last is 27.
const QStringList& specials() {
    static const QStringList list{
        "<|endoftext|>", "<|startoftranscript|>", "<|en|>",   "<|hi|>",   "<|translate|>", "<|transcribe|>",
        "<|nospeech|>",  "<|notimestamps|>",      "<|0.00|>", "<|1.00|>", "<|2.00|>",      "<|3.00|>"};
    return list;
}

// The token must be in one of the two lists; any other comes out as 15, the id of the last word.
int tokenId(const QString& token) {
    const qsizetype w = words().indexOf(token);
    return w >= 0 ? int(w) : int(words().size() + specials().indexOf(token));
}

int vocabularySize() {
    return int(words().size() + specials().size());
}

// Words are stored in their byte-level form, specials as they stand. Each special is listed twice,
// in the vocabulary and among the added tokens, under the same id.
QByteArray tokenizerJson() {
    QJsonObject vocab;
    for (qsizetype i = 0; i < words().size(); ++i)
        vocab.insert(WhisperTokenizer::byteLevel(words()[i]), int(i));
    QJsonArray added;
    for (const QString& s : specials()) {
        vocab.insert(s, tokenId(s));
        added << QJsonObject{{"id", tokenId(s)}, {"content", s}, {"special", true}};
    }
    return QJsonDocument(QJsonObject{{"model", QJsonObject{{"type", "BPE"}, {"vocab", vocab}}},
                                     {"added_tokens", added}})
        .toJson();
}

// A square of 28 by 28 scores, indexed by token id. When two rules name the same pair, the later
// one wins.
QJsonArray table(const std::vector<Rule>& rules) {
    const int v = vocabularySize();
    std::vector<std::vector<double>> t(size_t(v), std::vector<double>(size_t(v), 0.0));
    for (const Rule& r : rules)
        t[size_t(tokenId(r.from))][size_t(tokenId(r.to))] = r.score;
    QJsonArray rows;
    for (const auto& row : t) {
        QJsonArray r;
        for (double x : row)
            r << x;
        rows << r;
    }
    return rows;
}

QJsonArray bonus(const QString& token, double score) {
    QJsonArray b;
    for (int i = 0; i < vocabularySize(); ++i)
        b << (i == tokenId(token) ? score : 0.0);
    return b;
}

QJsonArray entries(const QString& folder, const QJsonArray& next, const QJsonObject& decoderExtras,
                   int mels) {
    const QStringList& files = WhisperModel::files();
    QDir().mkpath(QFileInfo(QDir(folder).filePath(files[0])).absolutePath());
    QFile tokenizer(QDir(folder).filePath(files[2]));
    if (tokenizer.open(QIODevice::WriteOnly)) tokenizer.write(tokenizerJson());
    // The extras are copied first, so the keys set below replace any of the same name.
    QJsonObject decoder = decoderExtras;
    decoder["kind"] = "whisper-decoder";
    decoder["path"] = QDir(folder).filePath(files[1]);
    decoder["next"] = next;
    return {
        QJsonObject{{"kind", "whisper-encoder"}, {"path", QDir(folder).filePath(files[0])}, {"mels", mels}},
        decoder};
}

QString make(const QString& folder, const QJsonArray& next, const QJsonObject& decoderExtras, int mels) {
    // Qualified because the make of this namespace hides the outer one.
    return TinyModels::make(entries(folder, next, decoderExtras, mels));
}

} // namespace Whisper
#endif

namespace Indic {

// The periodic form, divided by 400 and not 399: it starts at 0, peaks at 1 at index 200 and does
// not return to 0 at the end.
std::vector<float> hann() {
    std::vector<float> w(400);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / 400));
    return w;
}

// Stored row by row, 80 values to each k. Column m covers six rows from 3m, half of them shared
// with the next column: m = 1 fills k = 3 to 8, and the last, m = 79, fills 237 to 242.
std::vector<float> filterBank() {
    std::vector<float> f(257 * 80, 0.0f);
    for (int m = 0; m < 80; ++m)
        for (int k = 3 * m; k < 3 * m + 6 && k < 257; ++k)
            f[size_t(k * 80 + m)] = 0.5f;
    return f;
}

// Candidate 3 scores 0 in column 13, so a reader must take off firstColumn to get the candidate
// back.
QJsonArray table(const std::vector<int>& candidates, int width) {
    QJsonArray frames;
    for (int c : candidates) {
        QJsonArray row;
        for (int col = 0; col < width; ++col)
            row << (col == firstColumn + c ? 0.0 : -5.0);
        frames << row;
    }
    return QJsonArray{frames};
}

bool writeData(const QString& folder) {
    const QDir dir(folder);
    auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // The raw memory of the floats, four bytes each, in the machine's own byte order.
    auto floats = [](const std::vector<float>& values) {
        return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 4));
    };
    // "hi" takes columns 10 to 266 and "ta" columns 0 to 19, so the two share columns 10 to 19.
    QJsonArray hiMask, taMask;
    for (int c = 0; c < columns; ++c) {
        hiMask << (c >= firstColumn && c < firstColumn + 257);
        taMask << (c < 20);
    }
    QJsonArray hi;
    for (const char* piece : {"\u2581a", "b", "\u2581cd", "e", "\u2581ab", "x", "y", "z"})
        hi << QString::fromUtf8(piece);
    // The folder has to exist before the first write; the chain stops at the first file that fails
    // and leaves the earlier ones in place.
    return dir.mkpath(QStringLiteral(".")) && write("window.f32", floats(hann())) &&
           write("mel_filters.f32", floats(filterBank())) &&
           write("language_masks.json",
                 QJsonDocument(QJsonObject{{"hi", hiMask}, {"ta", taMask}}).toJson()) &&
           write("vocab.json", QJsonDocument(QJsonObject{{"hi", hi}, {"ta", QJsonArray{"t"}}}).toJson()) &&
           write("LICENSE", "test model\n");
}

// Both entries go to a single run of Python. The "output" key is left out for an empty name, so
// the script's own choice applies.
QString makeModels(const QString& folder, const QJsonValue& logprobs, const QString& encoderOutput,
                   const QString& decoderOutput) {
    const QDir dir(folder);
    QJsonObject encoder{{"kind", "indic-encoder"}, {"path", dir.filePath("encoder-int8.onnx")}};
    if (!encoderOutput.isEmpty()) encoder["output"] = encoderOutput;
    QJsonObject decoder{
        {"kind", "indic-decoder"}, {"path", dir.filePath("ctc_decoder.onnx")}, {"table", logprobs}};
    if (!decoderOutput.isEmpty()) decoder["output"] = decoderOutput;
    return make({encoder, decoder});
}

} // namespace Indic

} // namespace talvoren::TinyModels
