// The Indian-languages recogniser on ONNX Runtime: a Conformer encoder, a CTC decoder and greedy
// decoding restricted to the requested language's columns.
#include "speech/IndicSpeech.h"

#include "platform/Folders.h"
#include "settings/TextBlanks.h"
#include "speech/OnnxModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cmath>
#include <limits>
#include <mutex>

namespace talvoren::IndicSpeech {

namespace {

constexpr int blank = 256;
const QChar wordMark(0x2581);

// The model's tables and word lists are under a megabyte; anything far past that is not theirs.
constexpr qint64 maxTableBytes = 16 * 1024 * 1024;

QByteArray readTable(const QString& path) {
    const Folders::SmallFile file = Folders::readSmallFile(path, maxTableBytes);
    if (file.status != Folders::SmallFile::Status::ok)
        throw Failure::badModel(QFileInfo(path).fileName() + QStringLiteral(" couldn't be read"));
    return file.data;
}

std::vector<float> readFloats(const QString& path) {
    const QByteArray bytes = readTable(path);
    std::vector<float> values(size_t(bytes.size() / 4));
    std::memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

QJsonObject readObject(const QString& path) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(readTable(path), &error);
    if (!doc.isObject())
        throw Failure::badModel(QFileInfo(path).fileName() + QStringLiteral(" isn't valid JSON"));
    return doc.object();
}

} // namespace

class Engine {
public:
    Engine() {
        const std::optional<QString> encoderFile = encoderPath();
        if (!encoderFile) throw Failure::notInstalled();
        const QDir dir(folder());
        const int processors = QThread::idealThreadCount();
        OnnxModel::Options options;
        options.intraOpThreads = processors < 4 ? 2 : processors / 2;
        options.disablePrepacking = true;
        m_encoder = std::make_unique<OnnxModel>(*encoderFile, options);
        m_ctc = std::make_unique<OnnxModel>(dir.filePath(QStringLiteral("ctc_decoder.onnx")), options);
        m_window = readFloats(dir.filePath(QStringLiteral("window.f32")));
        m_filters = readFloats(dir.filePath(QStringLiteral("mel_filters.f32")));
        // The feature maths indexes both arrays by these sizes.
        if (m_window.size() != 400) throw Failure::badModel(QStringLiteral("window.f32 has the wrong size"));
        if (m_filters.size() != 257 * 80)
            throw Failure::badModel(QStringLiteral("mel_filters.f32 has the wrong size"));

        const QJsonObject vocab = readObject(dir.filePath(QStringLiteral("vocab.json")));
        for (auto it = vocab.begin(); it != vocab.end(); ++it) {
            QStringList pieces;
            for (const QJsonValue& v : it.value().toArray())
                pieces << v.toString();
            m_vocab.insert(it.key(), pieces);
        }
        const QJsonObject masks = readObject(dir.filePath(QStringLiteral("language_masks.json")));
        for (auto it = masks.begin(); it != masks.end(); ++it) {
            std::vector<int64_t> columns;
            const QJsonArray flags = it.value().toArray();
            for (qsizetype i = 0; i < flags.size(); ++i)
                if (flags[i].toBool()) columns.push_back(int64_t(i));
            m_masks.insert(it.key(), columns);
        }
    }

    QString transcribe(const Samples& samples, const QString& language, const CancellationToken& cancel) {
        std::lock_guard lock(m_run); // one take at a time on one engine
        cancel.throwIfCancelled();
        if (!m_vocab.contains(language) || !m_masks.contains(language)) throw Failure::unsupported(language);
        const QStringList& vocab = m_vocab[language];
        const std::vector<int64_t>& mask = m_masks[language];

        const Features f = features(samples, m_window, m_filters);
        if (f.frames < 2) return {};
        cancel.throwIfCancelled();

        if (!m_encoder->hasOutput("outputs")) throw Failure::badModel(QStringLiteral("no encoder output"));
        if (!m_ctc->hasOutput("logprobs")) throw Failure::badModel(QStringLiteral("no decoder output"));
        std::vector<OnnxModel::Input> encoderInputs;
        encoderInputs.push_back({"audio_signal", OnnxModel::floatTensor(f.values, {1, 80, f.frames})});
        encoderInputs.push_back({"length", OnnxModel::int64Tensor({int64_t(f.frames)}, {1})});
        std::vector<Ort::Value> encoded = m_encoder->run(encoderInputs, {"outputs"});
        cancel.throwIfCancelled();

        std::vector<OnnxModel::Input> decoderInputs;
        decoderInputs.push_back({"encoder_output", std::move(encoded[0])});
        std::vector<Ort::Value> decoded = m_ctc->run(decoderInputs, {"logprobs"});

        const OnnxModel::FloatView logprobs = OnnxModel::floats(decoded[0], QStringLiteral("logprobs"));
        if (logprobs.shape.size() != 3 || logprobs.shape[0] < 1)
            throw Failure::badModel(QStringLiteral("logprobs has an unexpected shape"));
        const int64_t frames = logprobs.shape[1];
        const int64_t columns = logprobs.shape[2];
        if (frames < 0 || columns < 0 || size_t(frames * columns) > logprobs.data.size())
            throw Failure::badModel(QStringLiteral("logprobs holds fewer values than its shape"));
        for (int64_t column : mask)
            if (column >= columns)
                throw Failure::badModel(QStringLiteral("a language mask is wider than the decoder"));

        QString text;
        int64_t previous = -1;
        for (int64_t t = 0; t < frames; ++t) {
            const float* row = logprobs.data.data() + t * columns;
            int64_t best = 0;
            float bestScore = -std::numeric_limits<float>::infinity();
            for (size_t k = 0; k < mask.size(); ++k) {
                const float score = row[mask[k]];
                if (score > bestScore) {
                    bestScore = score;
                    best = int64_t(k);
                }
            }
            if (best != previous && best != blank && best < vocab.size()) text += vocab[qsizetype(best)];
            previous = best;
        }
        text.replace(wordMark, QLatin1Char(' '));
        // Spaces and tabs only: line breaks stay.
        return TextBlanks::trimmedSpacesAndTabs(text);
    }

private:
    std::mutex m_run;
    std::unique_ptr<OnnxModel> m_encoder;
    std::unique_ptr<OnnxModel> m_ctc;
    std::vector<float> m_window;
    std::vector<float> m_filters;
    QHash<QString, QStringList> m_vocab;
    QHash<QString, std::vector<int64_t>> m_masks;
};

std::shared_ptr<Engine> loadEngine() {
    return std::make_shared<Engine>();
}

QString runEngine(Engine& engine, const Samples& samples, const QString& language,
                  const CancellationToken& cancel) {
    return engine.transcribe(samples, language, cancel);
}

} // namespace talvoren::IndicSpeech
