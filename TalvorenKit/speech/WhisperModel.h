#pragma once

#include "speech/AudioRecorder.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace talvoren {

class OnnxModel;
class WhisperDecoder;

// The model's own byte-level BPE tokenizer, read from its tokenizer.json; used for decoding only.
class WhisperTokenizer {
public:
    // Throws std::runtime_error when the file is not a Whisper tokenizer.
    explicit WhisperTokenizer(const QString& path);

    // The text of the ids, special tokens left out.
    QString decode(const std::vector<int64_t>& ids) const;
    bool isSpecial(int64_t id) const { return m_special.contains(id); }
    std::optional<int64_t> id(const QString& token) const;
    int64_t size() const { return m_size; }
    // Text as the tokenizer file spells it: each UTF-8 byte as one printable character.
    static QString byteLevel(const QString& text);

    int64_t startOfTranscript = -1;
    int64_t endOfText = -1;
    int64_t transcribe = -1;
    int64_t noTimestamps = -1;
    std::optional<int64_t> noSpeech;
    QHash<QString, int64_t> languages;  // "en" -> <|en|>
    QHash<int64_t, QString> languageOf; // <|en|> -> "en"
    QMap<int64_t, double> timestamps;   // <|1.50|> -> 1.5

private:
    QHash<int64_t, QByteArray> m_bytes; // each ordinary token's bytes
    QHash<QString, int64_t> m_ids;
    QSet<int64_t> m_special;
    int64_t m_size = 0;
};

// The fixed decoding options of one transcription.
struct WhisperOptions {
    QString language; // empty: detect
    bool timestamps = false;
    double temperature = 0.0;
    double temperatureIncrement = 0.2;
    int fallbacks = 5;
    int sampleLength = 224;
    int topK = 5;
    double compressionRatioThreshold = 2.4;
    double logProbThreshold = -1.0;
    double firstTokenLogProbThreshold = -1.5;
    double noSpeechThreshold = 0.6;
};

struct WhisperSegment {
    double start = 0;
    QString text;
};

// How one 30 s window was decoded: the pass that was kept and why.
struct WhisperWindow {
    double temperature = 0;      // of the kept pass; above 0 after a fallback
    double averageLogProb = 0;   // per sampled token, the end of text included
    double compressionRatio = 0; // of the kept pass's text
    double noSpeechProb = 0;     // at the start-of-transcript position
    bool skipped = false;        // judged silence: its text was dropped
};

struct WhisperResult {
    QString text;
    QString language; // empty when none was detected
    std::vector<WhisperSegment> segments;
    std::vector<WhisperWindow> windows;
};

// A Whisper export run by ONNX Runtime: encoder and merged decoder with its key/value cache,
// greedy decoding with the temperature fallback, language detection and timestamps. Loading throws;
// so does running when the model breaks its contract (names, ranks, sizes).
class WhisperModel {
public:
    // The files the folder must hold.
    static const QStringList& files();

    explicit WhisperModel(const QString& folder);
    ~WhisperModel();

    std::vector<WhisperResult> transcribe(const Samples& samples, const WhisperOptions& options);

    // The log-mel features of up to 30 s of audio, nMels x 3000, band-major.
    static std::vector<float> logMel(std::span<const float> samples, int nMels);

private:
    struct Decoded;
    struct Prompt;
    Decoded decodeWindow(const Prompt& prompt, const WhisperOptions& options, double temperature);

    std::unique_ptr<OnnxModel> m_encoder;
    std::unique_ptr<WhisperDecoder> m_decoder;
    std::unique_ptr<WhisperTokenizer> m_tokenizer;
    int m_mels = 80;
};

} // namespace talvoren
