#pragma once

#include "speech/OnnxRuntime.h"

#include <QString>

#include <memory>
#include <vector>

namespace talvoren {

class OnnxModel;

// The merged decoder of a Whisper export: one graph with a first branch that reads the encoder's
// output and a cache branch that reads the keys and values of earlier runs. The cross-attention
// keys and values come out of the first run only (the cache branch answers placeholders for them),
// so they are kept from that run and handed to every later one.
class WhisperDecoder {
public:
    // Keys and values of the tokens run so far. A state stays valid after it has fed a run, so one
    // state (the prompt's) can start several decodings.
    struct State {
        std::vector<Ort::Value> self;                         // per layer: key, value
        std::shared_ptr<const std::vector<Ort::Value>> cross; // per layer: key, value
        int64_t length = 0;
    };
    struct Run {
        std::vector<float> logits; // one row of `vocabulary` scores per token of the run
        int64_t vocabulary = 0;
        State state;

        const float* row(size_t i) const { return logits.data() + i * size_t(vocabulary); }
        size_t rows() const { return vocabulary > 0 ? logits.size() / size_t(vocabulary) : 0; }
    };

    // Throws when the file is no merged decoder (names and ranks of its inputs and outputs).
    explicit WhisperDecoder(const QString& path);
    ~WhisperDecoder();

    // The first run of a window: `tokens` against the encoder's output, without a cache.
    Run start(const std::vector<int64_t>& tokens, const OrtValue* encoded);
    // A later run: only the new tokens, against the state of the earlier ones.
    Run next(const std::vector<int64_t>& tokens, const State& past, const OrtValue* encoded);

private:
    Run run(const std::vector<int64_t>& tokens, const State* past, const OrtValue* encoded);

    std::unique_ptr<OnnxModel> m_model;
    int m_layers = 0;
    int64_t m_heads = 1;
    int64_t m_headSize = 1;
    // Input and output names, kept as bytes for the runtime's C strings.
    std::vector<QByteArray> m_pastNames; // decoder key, decoder value, encoder key, encoder value per layer
    std::vector<QByteArray> m_presentNames; // in the same order
};

} // namespace talvoren
