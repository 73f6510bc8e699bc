/*
 * Runs a Whisper decoder in ONNX form, carrying its attention cache from one call to the next. The
 * constructor checks the model's inputs and outputs and stores the cache names in a fixed order
 * that run() relies on. start() decodes the first tokens without a past; next() continues from the
 * State an earlier run returned. Both go through run(), which feeds the cache, checks the logits
 * and packs the new cache into the result.
 */
#include "speech/WhisperDecoder.h"

#include "speech/OnnxModel.h"

#include <stdexcept>

namespace talvoren {

namespace {

std::runtime_error contractError(const QString& what) {
    return std::runtime_error(what.toStdString());
}

Ort::Value flag(bool value) {
    Ort::AllocatorWithDefaultOptions allocator;
    const int64_t shape[] = {1};
    // The tensor gets its own memory from the allocator, so it stays valid after this function
    // returns; one laid over the local `value` would not.
    Ort::Value v = Ort::Value::CreateTensor<bool>(allocator, shape, 1);
    *v.GetTensorMutableData<bool>() = value;
    return v;
}

} // namespace

WhisperDecoder::WhisperDecoder(const QString& path) {
    m_model = std::make_unique<OnnxModel>(path, OnnxModel::Options{});
    if (!m_model->hasInput("input_ids") || !m_model->hasInput("encoder_hidden_states") ||
        !m_model->hasInput("use_cache_branch") || !m_model->hasOutput("logits"))
        throw contractError(QStringLiteral(
            "The Whisper decoder lacks input_ids, encoder_hidden_states, use_cache_branch or logits"));
    // Layers are counted by asking for numbered inputs until one is absent: names numbered 0 to 3
    // give 4 layers.
    while (m_model->hasInput(
        QStringLiteral("past_key_values.%1.decoder.key").arg(m_layers).toUtf8().constData()))
        ++m_layers;
    if (m_layers == 0)
        throw contractError(QStringLiteral("The Whisper decoder takes no past keys and values"));
    for (int i = 0; i < m_layers; ++i) {
        // This order fixes the index i * 4 + part in both name lists: parts 0 and 1 are the
        // self-attention key and value, 2 and 3 the cross-attention ones. Layer 2's encoder.key is
        // entry 10. Changing it means changing run() as well.
        for (const char* part : {"decoder.key", "decoder.value", "encoder.key", "encoder.value"}) {
            const QByteArray past =
                QStringLiteral("past_key_values.%1.%2").arg(i).arg(QLatin1String(part)).toUtf8();
            const QByteArray present =
                QStringLiteral("present.%1.%2").arg(i).arg(QLatin1String(part)).toUtf8();
            if (!m_model->hasInput(past.constData()) || !m_model->hasOutput(present.constData()))
                throw contractError(QStringLiteral("The Whisper decoder lacks %1 or %2")
                                        .arg(QString::fromUtf8(past), QString::fromUtf8(present)));
            m_pastNames.push_back(past);
            m_presentNames.push_back(present);
        }
    }
    // The first cache input stands for all of them: its head count and head size shape the empty
    // cache of every layer.
    const std::vector<int64_t> shape = m_model->inputShape(m_pastNames[0].constData());
    if (shape.size() != 4)
        throw contractError(QStringLiteral("The Whisper decoder's cache is not of rank 4"));
    // Only the empty cache of a first run is built here; a size the model leaves open takes 1.
    m_heads = shape[1] > 0 ? shape[1] : 1;
    m_headSize = shape[3] > 0 ? shape[3] : 1;
}

// Defined where OnnxModel is a complete type, which the unique_ptr needs in order to delete it.
WhisperDecoder::~WhisperDecoder() = default;

WhisperDecoder::Run WhisperDecoder::start(const std::vector<int64_t>& tokens, const OrtValue* encoded) {
    return run(tokens, nullptr, encoded);
}

// `tokens` holds just the new tokens, since the earlier ones are in `past`. That state is read and
// left unchanged, so it can be continued more than once.
WhisperDecoder::Run WhisperDecoder::next(const std::vector<int64_t>& tokens, const State& past,
                                         const OrtValue* encoded) {
    return run(tokens, &past, encoded);
}

WhisperDecoder::Run WhisperDecoder::run(const std::vector<int64_t>& tokens, const State* past,
                                        const OrtValue* encoded) {
    Ort::Value ids = OnnxModel::int64Tensor(tokens, {1, int64_t(tokens.size())});
    Ort::Value useCache = flag(past != nullptr);
    // The first branch ignores the cache inputs but still needs values for them: empty ones.
    Ort::Value empty = OnnxModel::floatTensor({}, {1, m_heads, 0, m_headSize});

    std::vector<const char*> names{"input_ids", "encoder_hidden_states", "use_cache_branch"};
    // These are borrowed pointers: the tensors above must live until the model has run.
    std::vector<const OrtValue*> values{static_cast<const OrtValue*>(ids), encoded,
                                        static_cast<const OrtValue*>(useCache)};
    for (int i = 0; i < m_layers; ++i) {
        for (int part = 0; part < 4; ++part) {
            names.push_back(m_pastNames[size_t(i * 4 + part)].constData());
            const OrtValue* value = static_cast<const OrtValue*>(empty);
            if (past) {
                const bool self = part < 2;
                // State keeps two values per layer in each list, so the index differs from that of
                // the names: layer 3's encoder.value is name 15 but cross[7]. In a first run the
                // one empty tensor serves all of these inputs.
                const auto& from = self ? past->self : *past->cross;
                value = static_cast<const OrtValue*>(from[size_t(i * 2 + part % 2)]);
            }
            values.push_back(value);
        }
    }
    // Logits come first, which shifts each cache output by one against m_presentNames.
    std::vector<const char*> outputs{"logits"};
    for (const QByteArray& name : m_presentNames)
        outputs.push_back(name.constData());
    std::vector<Ort::Value> out = m_model->run(names, values, outputs);

    OnnxModel::FloatView logits = OnnxModel::floats(out[0], QStringLiteral("The Whisper decoder's logits"));
    // Requires one row of scores per token passed in, and as many numbers as the shape promises,
    // so that rows can be indexed by the vocabulary size.
    if (logits.shape.size() != 3 || logits.shape[0] != 1 || logits.shape[1] != int64_t(tokens.size()) ||
        logits.shape[2] < 1 || size_t(logits.shape[1] * logits.shape[2]) != logits.data.size())
        throw contractError(QStringLiteral("The Whisper decoder's logits have an unexpected shape"));
    Run result;
    result.vocabulary = logits.shape[2];
    result.logits = std::move(logits.data);
    // Counts the tokens the cache now covers: 4 at the start and 1 more give 5.
    result.state.length = (past ? past->length : 0) + int64_t(tokens.size());
    // Held by shared_ptr so that later states can point to the first run's tensors without copying
    // them; they live as long as any state uses them.
    auto cross = std::make_shared<std::vector<Ort::Value>>();
    for (int i = 0; i < m_layers; ++i) {
        // Layer 1's four values are out[5] to out[8], in the order of the names. They are moved
        // because an Ort::Value cannot be copied.
        result.state.self.push_back(std::move(out[size_t(1 + i * 4)]));
        result.state.self.push_back(std::move(out[size_t(2 + i * 4)]));
        cross->push_back(std::move(out[size_t(3 + i * 4)]));
        cross->push_back(std::move(out[size_t(4 + i * 4)]));
    }
    // The cache branch's cross-attention outputs are placeholders: the first run's stay.
    if (past)
        result.state.cross = past->cross;
    else
        result.state.cross = std::move(cross);
    return result;
}

} // namespace talvoren
