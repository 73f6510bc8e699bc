/*
 * Turns 16 kHz audio into text, one 30-second window at a time. For each window, transcribe
 * computes log-mel features, runs the encoder once, feeds the decoder the start-of-transcript
 * token and then the rest of the prompt, and calls decodeWindow at rising temperatures until a
 * pass is good enough. Every pass over a window starts from the same prompt state and scores, so a
 * retry repeats neither the encoder nor the prompt. The tokenizer, loaded once by the constructor,
 * supplies the ids and tables that masking, language detection and timestamps rely on. Between
 * windows only the language carries over, never the decoded text.
 */
#include "speech/WhisperModel.h"

#include <array>

#include "platform/Folders.h"
#include "speech/OnnxModel.h"
#include "speech/WhisperDecoder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace talvoren {

namespace {

constexpr int sampleRate = 16000;
// 25 ms of audio, which gives 201 frequency bins spaced 40 Hz apart.
constexpr int fftLength = 400;
constexpr int hop = 160;
constexpr int windowSamples = 30 * sampleRate;
// Must equal windowSamples / hop: 480000 / 160 = 3000. logMel writes this many frames per band and
// transcribe gives it as the tensor's last dimension.
constexpr int windowFrames = 3000;
constexpr double secondsPerFrame = double(hop) / sampleRate;

class ModelError : public std::runtime_error {
public:
    explicit ModelError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// GPT-2's reversible map from bytes to printable characters.
const std::array<char32_t, 256>& byteToUnicode() {
    static const std::array<char32_t, 256> table = [] {
        // Printable bytes keep their own code point. The gaps between the three ranges, such as
        // the space and 0xAD, are filled in below.
        QList<int> bs;
        for (int b = '!'; b <= '~'; ++b)
            bs << b;
        for (int b = 0xA1; b <= 0xAC; ++b)
            bs << b;
        for (int b = 0xAE; b <= 0xFF; ++b)
            bs << b;
        QList<int> cs = bs;
        int extra = 0;
        // The remaining bytes take code points from 256 up, in byte order: byte 0 becomes 256 and
        // the space, byte 32, becomes 288. Both lists grow together, so index i always pairs a
        // byte with its character.
        for (int b = 0; b < 256; ++b)
            if (!bs.contains(b)) {
                bs << b;
                cs << 256 + extra++;
            }
        // The lists are in order of insertion, so they are rearranged here to let a byte index the
        // table directly.
        std::array<char32_t, 256> out{};
        for (qsizetype i = 0; i < bs.size(); ++i)
            out[size_t(bs[i])] = char32_t(cs[i]);
        return out;
    }();
    return table;
}

// The inverse of byteToUnicode. No two bytes share a character, so all 256 entries survive.
QHash<char32_t, char> unicodeToByte() {
    QHash<char32_t, char> map;
    const auto& table = byteToUnicode();
    for (int b = 0; b < 256; ++b)
        map.insert(table[size_t(b)], char(b));
    return map;
}

// Slaney-style mel scale, as Whisper's filters use.
double hzToMel(double hz) {
    // Linear below 1000 Hz and logarithmic above. The two parts meet at mel 15, since 1000 / (200
    // / 3) = 15, and 6400 Hz lands on 15 + 27 = 42.
    constexpr double fSp = 200.0 / 3;
    if (hz < 1000) return hz / fSp;
    return 15.0 + std::log(hz / 1000.0) / (std::log(6.4) / 27.0);
}
// The exact inverse of hzToMel, so its break at mel 15 has to match the one at 1000 Hz there.
double melToHz(double mel) {
    constexpr double fSp = 200.0 / 3;
    if (mel < 15.0) return mel * fSp;
    return 1000.0 * std::exp((std::log(6.4) / 27.0) * (mel - 15.0));
}

// Builds one triangular filter per band as a row of 201 weights, the layout logMel reads. Band m
// rises from point m to point m + 1 and falls to point m + 2, so neighbours overlap and nMels
// bands need nMels + 2 points.
std::vector<float> melFilters(int nMels) {
    constexpr int bins = fftLength / 2 + 1;
    std::vector<double> points(size_t(nMels + 2));
    const double top = hzToMel(sampleRate / 2.0);
    // Points are evenly spaced in mel from 0 to 8000 Hz, which makes the bands wider in Hz towards
    // the top.
    for (int i = 0; i < nMels + 2; ++i)
        points[size_t(i)] = melToHz(top * i / (nMels + 1));
    std::vector<float> filters(size_t(nMels) * bins, 0.0f);
    for (int m = 0; m < nMels; ++m) {
        const double lo = points[size_t(m)], mid = points[size_t(m + 1)], hi = points[size_t(m + 2)];
        // A triangle of width hi - lo and this height has area 1, so wide high bands don't
        // outweigh narrow low ones.
        const double norm = 2.0 / (hi - lo);
        for (int k = 0; k < bins; ++k) {
            const double f = double(k) * sampleRate / fftLength;
            // The smaller of the two slopes is the triangle: 1 at mid, 0 at lo and hi, and
            // negative outside them, where it is cut to 0.
            const double w = std::max(0.0, std::min((f - lo) / (mid - lo), (hi - f) / (hi - mid)));
            filters[size_t(m) * bins + size_t(k)] = float(w * norm);
        }
    }
    return filters;
}

// Text that repeats itself compresses well and scores high, which transcribe takes as a sign that
// the decoder is looping. Empty text gives 0, below the default threshold.
double compressionRatio(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return 0;
    // qCompress adds a 4-byte length and zlib's own 6 bytes of framing.
    const qsizetype compressed = std::max<qsizetype>(1, qCompress(bytes, 9).size() - 4);
    return double(bytes.size()) / double(compressed);
}

// The log probability of one token among those not blocked. Subtracting the largest score first
// keeps exp at 1 or below, so it can't overflow. With two equal scores left the result is
// log(0.5), about -0.69. At least one score must be finite, because a top of -infinity would turn
// the result into NaN.
double logSoftmaxAt(const std::vector<float>& logits, int64_t index) {
    const float top = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    for (float v : logits)
        if (std::isfinite(v)) sum += std::exp(double(v - top));
    return double(logits[size_t(index)] - top) - std::log(sum);
}

} // namespace

WhisperTokenizer::WhisperTokenizer(const QString& path) {
    // The tokenizer's vocabulary is a few megabytes.
    const Folders::SmallFile file = Folders::readSmallFile(path, 64 * 1024 * 1024);
    if (file.status != Folders::SmallFile::Status::ok)
        throw ModelError(QStringLiteral("Couldn't read ") + path);
    const QJsonObject root = QJsonDocument::fromJson(file.data).object();
    const QJsonObject vocab =
        root.value(QStringLiteral("model")).toObject().value(QStringLiteral("vocab")).toObject();
    // A file that isn't JSON, or has no model.vocab, yields empty objects down the whole chain, so
    // both cases end here.
    if (vocab.isEmpty()) throw ModelError(QStringLiteral("The tokenizer has no vocabulary"));
    static const QHash<char32_t, char> byteOf = unicodeToByte();
    for (auto it = vocab.begin(); it != vocab.end(); ++it) {
        const int64_t id = it.value().toInteger(-1);
        if (id < 0) continue;
        // Tokens are kept as raw bytes because a single token may hold only part of a multi-byte
        // UTF-8 character.
        QByteArray bytes;
        for (char32_t c : it.key().toUcs4())
            bytes += byteOf.value(c, '?');
        m_bytes.insert(id, bytes);
        m_ids.insert(it.key(), id);
        // One past the highest id, not the number of tokens: score rows are indexed by id, so gaps
        // in the numbering must still fit.
        m_size = std::max(m_size, id + 1);
    }
    static const QRegularExpression language(QStringLiteral("^<\\|([a-z]{2,3})\\|>$"));
    static const QRegularExpression timestamp(QStringLiteral("^<\\|(\\d+\\.\\d+)\\|>$"));
    // Runs after the vocabulary so that a token listed in both places ends up special: its bytes
    // are removed and decode skips it.
    for (const QJsonValue& v : root.value(QStringLiteral("added_tokens")).toArray()) {
        const QJsonObject token = v.toObject();
        const QString content = token.value(QStringLiteral("content")).toString();
        const int64_t id = token.value(QStringLiteral("id")).toInteger(-1);
        if (id < 0) continue;
        m_ids.insert(content, id);
        m_bytes.remove(id);
        m_special.insert(id);
        m_size = std::max(m_size, id + 1);
        // Two or three lower-case letters make a language, which leaves out longer words such as
        // <|transcribe|>. A number with a decimal point makes a timestamp.
        if (const auto m = language.match(content); m.hasMatch()) {
            languages.insert(m.captured(1), id);
            languageOf.insert(id, m.captured(1));
        } else if (const auto t = timestamp.match(content); t.hasMatch()) {
            timestamps.insert(id, t.captured(1).toDouble());
        }
    }
    // Looks names up in m_ids, so it can be used only after both token lists have been read.
    auto required = [this](const char* name) {
        const auto found = id(QString::fromLatin1(name));
        if (!found)
            throw ModelError(QStringLiteral("The tokenizer has no %1").arg(QString::fromLatin1(name)));
        return *found;
    };
    startOfTranscript = required("<|startoftranscript|>");
    endOfText = required("<|endoftext|>");
    transcribe = required("<|transcribe|>");
    noTimestamps = required("<|notimestamps|>");
    // Exports use either spelling. With neither present, noSpeechProb stays 0 and, at the default
    // threshold, no window is skipped as silence.
    noSpeech = id(QStringLiteral("<|nospeech|>"));
    if (!noSpeech) noSpeech = id(QStringLiteral("<|nocaptions|>"));
    if (languages.isEmpty()) throw ModelError(QStringLiteral("The tokenizer names no languages"));
}

std::optional<int64_t> WhisperTokenizer::id(const QString& token) const {
    const auto it = m_ids.constFind(token);
    if (it == m_ids.constEnd()) return std::nullopt;
    return *it;
}

// Joins the bytes of all tokens before converting, so a character split over two tokens comes out
// whole. Timestamps count as special and leave no text, and unknown ids add nothing.
QString WhisperTokenizer::decode(const std::vector<int64_t>& ids) const {
    QByteArray bytes;
    for (int64_t id : ids)
        if (!m_special.contains(id)) bytes += m_bytes.value(id);
    return QString::fromUtf8(bytes);
}

// The constructor picks these by position, so their order is fixed: encoder, decoder, tokenizer.
const QStringList& WhisperModel::files() {
    static const QStringList names{QStringLiteral("onnx/encoder_model_quantized.onnx"),
                                   QStringLiteral("onnx/decoder_model_merged_quantized.onnx"),
                                   QStringLiteral("tokenizer.json")};
    return names;
}

WhisperModel::WhisperModel(const QString& folder) {
    const QDir dir(folder);
    OnnxModel::Options options;
    m_encoder = std::make_unique<OnnxModel>(dir.filePath(files()[0]), options);
    m_decoder = std::make_unique<WhisperDecoder>(dir.filePath(files()[1]));
    m_tokenizer = std::make_unique<WhisperTokenizer>(dir.filePath(files()[2]));
    if (!m_encoder->hasInput("input_features") || !m_encoder->hasOutput("last_hidden_state"))
        throw ModelError(QStringLiteral("The Whisper encoder lacks input_features or last_hidden_state"));
    // The second dimension is the number of mel bands. It decides which filter table logMel uses
    // and the shape of the tensor built in transcribe.
    const std::vector<int64_t> shape = m_encoder->inputShape("input_features");
    if (shape.size() != 3 || (shape[1] != 80 && shape[1] != 128))
        throw ModelError(QStringLiteral("The Whisper encoder takes neither 80 nor 128 mel bands"));
    m_mels = int(shape[1]);
}

WhisperModel::~WhisperModel() = default;

// nMels must be 80 or 128, the two sizes with a filter table. Short audio is filled up with
// silence and anything past 30 s is cut off.
std::vector<float> WhisperModel::logMel(std::span<const float> samples, int nMels) {
    constexpr int bins = fftLength / 2 + 1;
    constexpr int pad = fftLength / 2;
    // The window's audio, zero-padded to 30 s, then reflected at both ends for centred frames.
    std::vector<float> audio(windowSamples, 0.0f);
    std::copy_n(samples.begin(), std::min<size_t>(samples.size(), windowSamples), audio.begin());
    std::vector<float> padded(windowSamples + 2 * pad);
    for (int i = 0; i < windowSamples; ++i)
        padded[size_t(pad + i)] = audio[size_t(i)];
    // Mirrors 200 samples around each end without repeating the edge sample: padded[199] takes
    // audio[1] and padded[0] takes audio[200]. Frame t is thereby centred on sample t * 160.
    for (int j = 1; j <= pad; ++j) {
        padded[size_t(pad - j)] = audio[size_t(j)];
        padded[size_t(pad + windowSamples - 1 + j)] = audio[size_t(windowSamples - 1 - j)];
    }
    // Divides by the full length rather than length - 1, the periodic form of the window used for
    // spectra.
    std::vector<float> hann(fftLength);
    for (int i = 0; i < fftLength; ++i)
        hann[size_t(i)] = float(0.5 - 0.5 * std::cos(2 * M_PI * i / fftLength));

    // Built on the first call and shared by later ones.
    static const std::vector<float> filters80 = melFilters(80);
    static const std::vector<float> filters128 = melFilters(128);
    const std::vector<float>& filters = nMels == 128 ? filters128 : filters80;

    kiss_fftr_cfg fft = kiss_fftr_alloc(fftLength, 0, nullptr, nullptr);
    std::vector<float> frame(fftLength), power(bins);
    std::vector<kiss_fft_cpx> spectrum(bins);
    std::vector<float> mel(size_t(nMels) * windowFrames);
    float top = -std::numeric_limits<float>::infinity();
    // The last frame starts at 2999 * 160 = 479840 and ends at 480240, inside the 480400 padded
    // samples.
    for (int t = 0; t < windowFrames; ++t) {
        for (int i = 0; i < fftLength; ++i)
            frame[size_t(i)] = padded[size_t(t * hop + i)] * hann[size_t(i)];
        kiss_fftr(fft, frame.data(), spectrum.data());
        for (int k = 0; k < bins; ++k)
            power[size_t(k)] =
                spectrum[size_t(k)].r * spectrum[size_t(k)].r + spectrum[size_t(k)].i * spectrum[size_t(k)].i;
        for (int m = 0; m < nMels; ++m) {
            const float* w = filters.data() + size_t(m) * bins;
            float e = 0;
            for (int k = 0; k < bins; ++k)
                e += w[k] * power[size_t(k)];
            // The floor keeps silent bands finite, at -10.
            const float l = std::log10(std::max(e, 1e-10f));
            mel[size_t(m) * windowFrames + size_t(t)] = l;
            top = std::max(top, l);
        }
    }
    kiss_fftr_free(fft);
    // Limits the range to 8 powers of ten below the window's loudest value, which is known only
    // once every frame is done, and then rescales. Pure silence has a top of -10 and comes out as
    // (-10 + 4) / 4 = -1.5 throughout.
    for (float& v : mel)
        v = (std::max(v, top - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

struct WhisperModel::Decoded {
    std::vector<int64_t> tokens; // sampled, without the prompt
    // Includes the end-of-text token when one was sampled, though that token is not stored in
    // tokens.
    double sumLogProb = 0;
    double firstLogProb = 0;
};

// A window's prompt, run once and shared by every pass over the window.
struct WhisperModel::Prompt {
    // Borrowed from the encoder output held in transcribe, which has to outlive every pass.
    const OrtValue* encoded = nullptr;
    WhisperDecoder::State state;
    std::vector<float> logits; // after the prompt's last token
};

// Makes one pass over the window: mask the scores, choose a token, add up its log probability,
// feed it back. It stops at end of text, at sampleLength tokens, or when no token is allowed. The
// prompt is only read, so the next pass can start from it again.
WhisperModel::Decoded WhisperModel::decodeWindow(const Prompt& prompt, const WhisperOptions& options,
                                                 double temperature) {
    const WhisperTokenizer& tok = *m_tokenizer;
    Decoded d;
    // The fixed seed makes every pass repeatable for the same scores and options.
    std::mt19937 random(20240930);
    int64_t lastTimestamp = -1;
    std::vector<float> logits = prompt.logits;
    std::optional<WhisperDecoder::State> state; // none: still the prompt's
    for (int step = 0; step < options.sampleLength; ++step) {
        // The first token comes straight from the prompt's scores. After that only the newest
        // token is run, since the state already holds the earlier ones.
        if (step > 0) {
            WhisperDecoder::Run run =
                m_decoder->next({d.tokens.back()}, state ? *state : prompt.state, prompt.encoded);
            // A decoder row may be wider than the tokenizer. Cutting it to tok.size() keeps ids
            // without a token from being chosen.
            logits.assign(run.row(0), run.row(0) + tok.size());
            state = std::move(run.state);
        }
        const float blocked = -std::numeric_limits<float>::infinity();
        for (int64_t id = 0; id < int64_t(logits.size()); ++id) {
            const bool isTime = tok.timestamps.contains(id);
            // Of the special tokens only the end of text and the timestamps may be sampled. The
            // others belong to the prompt.
            if (tok.isSpecial(id) && id != tok.endOfText && !isTime) logits[size_t(id)] = blocked;
            if (isTime && !options.timestamps) logits[size_t(id)] = blocked;
        }
        // Takes <|0.00|> Hi <|1.50|> <|1.50|> as an example. After the opening time, only text or
        // the end may follow. After "Hi", more text or a time from 0.00 on is allowed. The first
        // 1.50 leaves the pair open, so a time from 1.50 on or the end must come next. The second
        // 1.50 closes it, and text may start again.
        if (options.timestamps && !tok.timestamps.isEmpty()) {
            const bool lastWasTime = !d.tokens.empty() && tok.timestamps.contains(d.tokens.back());
            // The opening timestamp counts as a closed pair: text follows it.
            const bool pairClosed = lastWasTime && (d.tokens.size() < 2 ||
                                                    tok.timestamps.contains(d.tokens[d.tokens.size() - 2]));
            for (int64_t id = 0; id < int64_t(logits.size()); ++id) {
                const bool isTime = tok.timestamps.contains(id);
                // Text opens with a timestamp, a text run ends with one, and time never goes back.
                if (d.tokens.empty() && !isTime) logits[size_t(id)] = blocked;
                if (isTime && (pairClosed || (lastTimestamp >= 0 && tok.timestamps.value(id) <
                                                                        tok.timestamps.value(lastTimestamp))))
                    logits[size_t(id)] = blocked;
                if (lastWasTime && !pairClosed && !isTime && id != tok.endOfText)
                    logits[size_t(id)] = blocked;
            }
        }
        int64_t next = -1;
        if (temperature <= 0) {
            // Starting from -infinity with a strict comparison leaves next at -1 when everything
            // is blocked. Ties go to the lowest id.
            float best = blocked;
            for (int64_t id = 0; id < int64_t(logits.size()); ++id)
                if (logits[size_t(id)] > best) {
                    best = logits[size_t(id)];
                    next = id;
                }
        } else {
            std::vector<int64_t> order(logits.size());
            std::iota(order.begin(), order.end(), 0);
            // At least one candidate and at most the whole vocabulary, whatever topK says.
            const size_t k = std::min<size_t>(size_t(std::max(1, options.topK)), order.size());
            std::partial_sort(order.begin(), order.begin() + long(k), order.end(),
                              [&](int64_t a, int64_t b) { return logits[size_t(a)] > logits[size_t(b)]; });
            // Weights are relative to the best score, which itself weighs 1. A token one point
            // below it weighs about 0.007 at temperature 0.2 and 0.37 at 1.0, so higher
            // temperatures vary more. Blocked tokens weigh 0.
            std::vector<double> weights;
            for (size_t i = 0; i < k; ++i)
                weights.push_back(
                    std::isfinite(logits[size_t(order[i])])
                        ? std::exp(double(logits[size_t(order[i])] - logits[size_t(order[0])]) / temperature)
                        : 0.0);
            if (std::isfinite(logits[size_t(order[0])])) {
                std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
                next = order[pick(random)];
            }
        }
        if (next < 0) break; // everything was blocked
        // Measured without the temperature, so the averages of different passes can be held
        // against the same thresholds.
        const double logProb = logSoftmaxAt(logits, next);
        if (step == 0) d.firstLogProb = logProb;
        d.sumLogProb += logProb;
        if (next == tok.endOfText) break;
        if (tok.timestamps.contains(next)) lastTimestamp = next;
        d.tokens.push_back(next);
    }
    return d;
}

std::vector<WhisperResult> WhisperModel::transcribe(const Samples& samples, const WhisperOptions& options) {
    const WhisperTokenizer& tok = *m_tokenizer;
    WhisperResult result;
    std::optional<int64_t> languageToken;
    // An unknown language fails here, before any model has run.
    if (!options.language.isEmpty()) {
        const auto it = tok.languages.constFind(options.language);
        if (it == tok.languages.constEnd())
            throw ModelError(QStringLiteral("Whisper doesn't know the language ") + options.language);
        languageToken = *it;
    }
    QStringList texts;
    // The lower bound of 1 gives empty audio one window of silence, so the result still has an
    // entry in windows.
    for (size_t start = 0; start < std::max<size_t>(samples.size(), 1); start += windowSamples) {
        const size_t count =
            std::min<size_t>(windowSamples, samples.size() - std::min(samples.size(), start));
        // A last sliver under a tenth of a second holds no word.
        if (start > 0 && count < size_t(sampleRate / 10)) break;
        const std::span<const float> window(samples.data() + start, count);
        const std::vector<float> features = logMel(window, m_mels);
        Ort::Value input = OnnxModel::floatTensor(features, {1, m_mels, windowFrames});
        std::vector<OnnxModel::Input> inputs;
        inputs.push_back({"input_features", std::move(input)});
        std::vector<Ort::Value> encoded = m_encoder->run(inputs, {"last_hidden_state"});
        if (!encoded[0].IsTensor() || encoded[0].GetTensorTypeAndShapeInfo().GetShape().size() != 3)
            throw ModelError(QStringLiteral("The Whisper encoder's output has an unexpected shape"));

        Prompt prompt;
        prompt.encoded = static_cast<const OrtValue*>(encoded[0]);
        // The start of transcript alone first: its scores name the language and say whether the
        // window holds speech at all, before anything of the prompt can sway them.
        WhisperDecoder::Run first = m_decoder->start({tok.startOfTranscript}, prompt.encoded);
        // Guards the copies of tok.size() scores from a row, here and in decodeWindow, against
        // reading past its end.
        if (first.vocabulary < tok.size())
            throw ModelError(
                QStringLiteral("The Whisper decoder scores fewer tokens than its tokenizer has"));
        const std::vector<float> opening(first.row(0), first.row(0) + tok.size());
        WhisperWindow stats;
        // Taken from the unmasked scores, so it is the share of no speech among all tokens.
        if (tok.noSpeech) stats.noSpeechProb = std::exp(logSoftmaxAt(opening, *tok.noSpeech));
        std::optional<int64_t> windowLanguage = languageToken;
        if (!windowLanguage) {
            // Only language tokens are compared, so a language is found even when another token
            // scores higher.
            float best = -std::numeric_limits<float>::infinity();
            for (auto it = tok.languages.constBegin(); it != tok.languages.constEnd(); ++it)
                if (opening[size_t(*it)] > best) {
                    best = opening[size_t(*it)];
                    windowLanguage = *it;
                }
            // Detection runs once: later windows keep the first window's language.
            languageToken = windowLanguage;
        }
        if (result.language.isEmpty() && windowLanguage)
            result.language = tok.languageOf.value(*windowLanguage);

        std::vector<int64_t> rest;
        if (windowLanguage) rest.push_back(*windowLanguage);
        rest.push_back(tok.transcribe);
        if (!options.timestamps) rest.push_back(tok.noTimestamps);
        // Continues from the start-of-transcript run, so the full prompt is that token, the
        // language, transcribe and, without timestamps, noTimestamps.
        WhisperDecoder::Run prompted = m_decoder->next(rest, first.state, prompt.encoded);
        // Each row scores the token that follows its own, so the last row is the one that predicts
        // the first sampled token.
        prompt.logits.assign(prompted.row(rest.size() - 1), prompted.row(rest.size() - 1) + tok.size());
        prompt.state = std::move(prompted.state);

        Decoded decoded;
        // With the defaults this tries temperatures 0.0, 0.2 and so on up to 1.0, six passes at
        // most. If none passes the checks, the last one is kept.
        for (int attempt = 0; attempt <= options.fallbacks; ++attempt) {
            const double temperature = options.temperature + attempt * options.temperatureIncrement;
            decoded = decodeWindow(prompt, options, temperature);
            // The extra 1 stands for the end of text and avoids dividing by zero when nothing was
            // sampled. Nine tokens with a sum of -5 average -0.5.
            const double average = decoded.sumLogProb / double(decoded.tokens.size() + 1);
            const double ratio = compressionRatio(tok.decode(decoded.tokens));
            stats.temperature = temperature;
            stats.averageLogProb = average;
            stats.compressionRatio = ratio;
            // Silence: the model expects no speech and what it wrote instead is unsure.
            if (stats.noSpeechProb > options.noSpeechThreshold && average < options.logProbThreshold) {
                // No retry follows a window judged silent. It keeps its statistics but adds no
                // words and no segment.
                stats.skipped = true;
                decoded.tokens.clear();
                break;
            }
            const bool tooRepetitive = ratio > options.compressionRatioThreshold;
            const bool unsure = average < options.logProbThreshold ||
                                decoded.firstLogProb < options.firstTokenLogProbThreshold;
            if (!tooRepetitive && !unsure) break;
        }
        result.windows.push_back(stats);

        // Timestamp tokens count from the start of their window, so a <|1.50|> in the second
        // window means 30 + 1.5 = 31.5 s.
        const double offset = double(start) / sampleRate;
        texts << tok.decode(decoded.tokens);
        if (options.timestamps) {
            std::vector<int64_t> run;
            double runStart = offset;
            for (int64_t id : decoded.tokens) {
                // A timestamp closes the text collected before it and sets the start of what
                // follows. When two come in a row the second finds nothing to close and just moves
                // the start.
                if (tok.timestamps.contains(id)) {
                    if (!run.empty()) result.segments.push_back({runStart, tok.decode(run)});
                    run.clear();
                    runStart = offset + tok.timestamps.value(id);
                } else {
                    run.push_back(id);
                }
            }
            // Text still open here had no closing timestamp, for example because sampleLength was
            // reached.
            if (!run.empty()) result.segments.push_back({runStart, tok.decode(run)});
        }
        if (samples.empty()) break;
    }
    result.text = texts.join(QLatin1Char(' '));
    return {result};
}

// The cast to uchar matters: where char is signed, bytes from 0x80 up would otherwise become huge
// indexes. A space comes out as character 288, as in the vocabulary.
QString WhisperTokenizer::byteLevel(const QString& text) {
    QString out;
    for (const char c : text.toUtf8())
        out += QString::fromUcs4(&byteToUnicode()[size_t(uchar(c))], 1);
    return out;
}

} // namespace talvoren
