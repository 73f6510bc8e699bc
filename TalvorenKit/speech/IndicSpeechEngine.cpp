// The Indian-languages recogniser on ONNX Runtime: a Conformer encoder, a CTC decoder and greedy
// decoding restricted to the requested language's columns.
#include "speech/IndicSpeech.h"

#include "settings/TextBlanks.h"
#include "speech/OnnxModel.h"

#include <QDir>
#include <QThread>

#include <cmath>
#include <limits>
#include <mutex>

namespace talvoren::IndicSpeech {

namespace {

// Counted among a language's allowed columns, not among all decoder columns: it is compared with
// best, which is a position in the mask.
constexpr int blank = 256;
const QChar wordMark(0x2581);

} // namespace

class Engine {
public:
    // Loads both models and the tables or throws, so an Engine that exists has a window and
    // filters of the sizes features() demands. Whether a given language has pieces and a mask is
    // left to transcribe() to check.
    Engine() {
        const std::optional<QString> encoderFile = encoderPath();
        if (!encoderFile) throw Failure::notInstalled();
        const QDir dir(folder());
        const int processors = QThread::idealThreadCount();
        OnnxModel::Options options;
        // Half the processors, but two threads on small machines: 8 processors give 4 threads, 3
        // give 2.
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

        m_vocab = readVocabulary(dir.filePath(QStringLiteral("vocab.json")));
        m_masks = readLanguageMasks(dir.filePath(QStringLiteral("language_masks.json")));
    }

    QString transcribe(const Samples& samples, const QString& language, const CancellationToken& cancel) {
        std::lock_guard lock(m_run); // one take at a time on one engine
        cancel.throwIfCancelled();
        // Must come before the lookups below: operator[] on these hashes would quietly insert an
        // empty entry for an unknown language.
        if (!m_vocab.contains(language) || !m_masks.contains(language)) throw Failure::unsupported(language);
        const QStringList& vocab = m_vocab[language];
        const std::vector<int64_t>& mask = m_masks[language];

        const Features f = features(samples, m_window, m_filters);
        // A clip too short for features gives empty text, not an error. The shortest clip
        // accepted, 258 samples, already gives 258 / 160 + 1 = 2 frames.
        if (f.frames < 2) return {};
        cancel.throwIfCancelled();

        if (!m_encoder->hasOutput("outputs")) throw Failure::badModel(QStringLiteral("no encoder output"));
        if (!m_ctc->hasOutput("logprobs")) throw Failure::badModel(QStringLiteral("no decoder output"));
        std::vector<OnnxModel::Input> encoderInputs;
        // The shape relies on features() laying its values out band by band, with the frames of
        // one band side by side.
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
        // The rows are read below through a raw pointer, so the shape the model reports must fit
        // the data it returned. Negative sizes are refused first, before the cast to size_t could
        // turn them into huge ones.
        if (frames < 0 || columns < 0 || size_t(frames * columns) > logprobs.data.size())
            throw Failure::badModel(QStringLiteral("logprobs holds fewer values than its shape"));
        for (int64_t column : mask)
            if (column >= columns)
                throw Failure::badModel(QStringLiteral("a language mask is wider than the decoder"));

        QString text;
        // No position is -1, so a piece in the first frame counts as new.
        int64_t previous = -1;
        for (int64_t t = 0; t < frames; ++t) {
            const float* row = logprobs.data.data() + t * columns;
            int64_t best = 0;
            float bestScore = -std::numeric_limits<float>::infinity();
            // Finds the best score among the allowed columns and keeps its position in the mask.
            // With a mask of 3, 7, 9 and the highest score in column 7, best is 1 and the piece is
            // vocab[1]. On a tie the earlier column wins.
            for (size_t k = 0; k < mask.size(); ++k) {
                const float score = row[mask[k]];
                if (score > bestScore) {
                    bestScore = score;
                    best = int64_t(k);
                }
            }
            // A piece is written when it differs from the frame before, so 5 5 gives one piece
            // while 5 blank 5 gives two. That is why previous is also updated on a blank.
            if (best != previous && best != blank && best < vocab.size()) text += vocab[qsizetype(best)];
            previous = best;
        }
        // A mark at the start of the first piece becomes a leading space, which the trimming below
        // removes.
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
    // Columns in rising order; the column at position k belongs to piece k of the same language in
    // m_vocab, so the two tables must agree.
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
