#include "platform/linux/PocketSphinxRecognizer.h"

#include "platform/linux/LoadedLibraries.h"
#include "platform/linux/PreviewDictionary.h"
#include "platform/linux/PreviewLanguageModel.h"
#include "platform/linux/SphinxLibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvoren {

const Sphinx* sphinx() {
    static const std::optional<Sphinx> loaded = []() -> std::optional<Sphinx> {
        // Symbols are looked up through the decoder's library and those it depends on.
        LoadedLibraries library{"libpocketsphinx.so.3"};
        Sphinx functions;
#define TALVOREN_SPHINX_FIND(name) library.find(functions.name, #name);
        TALVOREN_SPHINX_FUNCTIONS(TALVOREN_SPHINX_FIND)
#undef TALVOREN_SPHINX_FIND
        if (!library.error().isEmpty()) return std::nullopt;
        // Its progress lines would go to our standard error.
        functions.err_set_logfp(nullptr);
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

namespace {

constexpr int recognitionFailed = 1;
constexpr int audioUnreadable = 2;

struct DecoderDeleter {
    void operator()(ps_decoder_t* ps) const { sphinx()->ps_free(ps); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

// Filler entries (<s>, <sil>, [NOISE]) are not words; "word(2)" names an alternative pronunciation.
QString spokenWord(const char* raw) {
    if (!raw || !*raw || raw[0] == '<' || raw[0] == '[') return {};
    QString word = QString::fromUtf8(raw);
    const qsizetype paren = word.indexOf(QLatin1Char('('));
    if (paren > 0) word.truncate(paren);
    return word;
}

SpeechTranscription transcriptionOf(ps_decoder_t* ps, bool withWords) {
    SpeechTranscription t;
    int32 score = 0;
    const char* hyp = sphinx()->ps_get_hyp(ps, &score);
    t.formattedString = hyp ? QString::fromUtf8(hyp).simplified() : QString();
    if (!withWords) return t;
    const double frameRate = std::max(1, int(sphinx()->cmd_ln_int_r(sphinx()->ps_get_config(ps), "-frate")));
    for (ps_seg_t* seg = sphinx()->ps_seg_iter(ps); seg; seg = sphinx()->ps_seg_next(seg)) {
        const QString word = spokenWord(sphinx()->ps_seg_word(seg));
        if (word.isEmpty()) continue;
        int sf = 0, ef = 0;
        sphinx()->ps_seg_frames(seg, &sf, &ef);
        t.segments.push_back({word, sf / frameRate, std::max(0, ef - sf + 1) / frameRate});
    }
    return t;
}

std::vector<int16> toPcm(const float* samples, size_t count) {
    std::vector<int16> pcm(count);
    for (size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<int16>(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f);
    return pcm;
}

// The PCM data of a 16 kHz mono 16-bit WAV file; no value for any other file.
std::optional<std::vector<int16>> readWav(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return std::nullopt;
    bool formatOk = false;
    qsizetype pos = 12;
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
        if (id == "fmt " && available >= 16) {
            const char* f = bytes.constData() + body;
            formatOk = qFromLittleEndian<quint16>(f) == 1 && qFromLittleEndian<quint16>(f + 2) == 1 &&
                       qFromLittleEndian<quint32>(f + 4) == 16000 && qFromLittleEndian<quint16>(f + 14) == 16;
        } else if (id == "data") {
            if (!formatOk) return std::nullopt;
            std::vector<int16> pcm(static_cast<size_t>(available / 2));
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = qFromLittleEndian<qint16>(bytes.constData() + body + 2 * qsizetype(i));
            return pcm;
        }
        pos = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

// The live preview hears only the language model's most likely words. The search, its time and the
// decoder's memory shrink with the vocabulary, while ordinary dictation stays nearly all in it.
constexpr int previewVocabulary = 20000;

// The pronunciation dictionary's lines for those words (all their pronunciations); empty when the
// model cannot be read.
QByteArray previewDictionaryLines(const QString& modelDir) {
    const Sphinx* ps = sphinx();
    if (!ps) return {};
    QSet<QByteArray> kept;
    logmath_t* math = ps->logmath_init(1.0001, 0, 0);
    const QByteArray lmPath = (modelDir + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
    if (ngram_model_t* lm =
            math ? ps->ngram_model_read(nullptr, lmPath.constData(), NGRAM_AUTO, math) : nullptr) {
        const int32 words = int32(ps->ngram_model_get_counts(lm)[0]);
        std::vector<std::pair<int32, int32>> scored; // unigram log probability, word id
        scored.reserve(size_t(words));
        for (int32 id = 0; id < words; ++id)
            scored.emplace_back(
                ps->ngram_score(lm, ps->ngram_word(lm, id), static_cast<const char*>(nullptr)), id);
        const size_t keep = std::min(scored.size(), size_t(previewVocabulary));
        std::partial_sort(scored.begin(), scored.begin() + qsizetype(keep), scored.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < keep; ++i)
            kept.insert(QByteArray(ps->ngram_word(lm, scored[i].second)));
        ps->ngram_model_free(lm);
    }
    if (math) ps->logmath_free(math);
    QFile dict(modelDir + QStringLiteral("/cmudict-en-us.dict"));
    if (kept.isEmpty() || !dict.open(QIODevice::ReadOnly)) return {};
    QByteArray lines;
    while (!dict.atEnd()) {
        const QByteArray line = dict.readLine();
        QByteArray word = line.left(line.indexOf(' '));
        if (const qsizetype paren = word.indexOf('('); paren > 0) word.truncate(paren);
        if (kept.contains(word)) lines += line;
    }
    return lines;
}

// The preview's language model keeps the pairs and triples that tell most; the full model's others
// cost it half its memory for no better text.
PreviewLanguageModel::Limits previewModelLimits() {
    return {previewVocabulary, 600000, 400000};
}
QByteArray previewModelRecipe() {
    const PreviewLanguageModel::Limits l = previewModelLimits();
    return QByteArray::number(l.words) + " words, " + QByteArray::number(l.pairs) + " pairs, " +
           QByteArray::number(l.triples) + " triples by their weight, back-off weights for what is kept";
}

// The preview's word list and language model over the model in `modelDir`, kept in `cacheDir`, or in
// `shippedDir` when the app came with them made from the same model files.
const QString previewWordsName = QStringLiteral("preview-en-us.dict");
const QString previewModelName = QStringLiteral("preview-en-us.lm.bin");

PreviewDictionary previewWordsFor(const QString& modelDir, const QString& cacheFile,
                                  const QString& shippedDir) {
    return PreviewDictionary(
        {modelDir + QStringLiteral("/en-us.lm.bin"), modelDir + QStringLiteral("/cmudict-en-us.dict")},
        QByteArray::number(previewVocabulary) + " most likely words", cacheFile,
        [modelDir] { return previewDictionaryLines(modelDir); },
        shippedDir.isEmpty() ? QString() : shippedDir + QLatin1Char('/') + previewWordsName);
}

PreviewLanguageModel previewModelFor(const QString& modelDir, const QString& cacheFile,
                                     const QString& shippedDir) {
    const QString lm = modelDir + QStringLiteral("/en-us.lm.bin");
    return PreviewLanguageModel(
        {lm}, previewModelRecipe(), cacheFile,
        [lm](const QString& file, const QString& scratch) {
            return PreviewLanguageModel::build(lm, previewModelLimits(), file, scratch);
        },
        shippedDir.isEmpty() ? QString() : shippedDir + QLatin1Char('/') + previewModelName);
}

// A file decoder searches widely and rescores the whole utterance at its end; a preview decoder
// follows speech as it comes with a narrower first pass only, over the preview vocabulary.
enum class DecoderUse { file, preview };

class EnglishRecognizer : public SpeechRecognizer, public std::enable_shared_from_this<EnglishRecognizer> {
public:
    EnglishRecognizer(QString modelDir, const QString& previewCache, const QString& previewModelCache,
                      const QString& shippedDir)
        : m_modelDir(std::move(modelDir)),
          m_previewWords(previewWordsFor(m_modelDir, previewCache, shippedDir)),
          m_previewModelCache(previewModelCache),
          m_previewModel(previewModelFor(m_modelDir, previewModelCache, shippedDir)) {}
    ~EnglishRecognizer() override {
        {
            std::lock_guard lock(m_poolLock);
            m_ending = true;
            m_building = false;
        }
        m_poolChanged.notify_all();
        if (m_keeper.joinable()) m_keeper.join();
    }

    QString localeIdentifier() const override { return QStringLiteral("en-US"); }
    bool isAvailable() const override {
        return QFileInfo::exists(m_modelDir + QStringLiteral("/en-us/mdef"));
    }
    bool supportsOnDeviceRecognition() const override { return true; }

    void recognitionTask(const FileRequest& request, ResultHandler handler) override {
        // The recogniser has no notion of contextual strings or punctuation; it transcribes plainly.
        std::thread([self = shared_from_this(), file = request.audioFile,
                     partial = request.shouldReportPartialResults, handler = std::move(handler)] {
            const auto pcm = readWav(file);
            if (!pcm) {
                handler(std::nullopt,
                        SpeechRecognitionError(audioUnreadable,
                                               QStringLiteral("The audio file could not be read")));
                return;
            }
            Decoder ps = self->takeDecoder();
            if (!ps || sphinx()->ps_start_stream(ps.get()) < 0 || sphinx()->ps_start_utt(ps.get()) < 0) {
                handler(std::nullopt, SpeechRecognitionError(recognitionFailed,
                                                             QStringLiteral("Speech recognition failed")));
                return;
            }
            constexpr size_t block = 4096;
            QString lastPartial;
            for (size_t at = 0; at < pcm->size(); at += block) {
                const size_t n = std::min(block, pcm->size() - at);
                sphinx()->ps_process_raw(ps.get(), pcm->data() + at, n, FALSE, FALSE);
                if (partial) {
                    SpeechTranscription t = transcriptionOf(ps.get(), false);
                    if (!t.formattedString.isEmpty() && t.formattedString != lastPartial) {
                        lastPartial = t.formattedString;
                        handler(Result{t, false}, std::nullopt);
                    }
                }
            }
            sphinx()->ps_end_utt(ps.get());
            SpeechTranscription t = transcriptionOf(ps.get(), true);
            self->returnDecoder(std::move(ps));
            if (t.formattedString.isEmpty())
                handler(std::nullopt, SpeechRecognitionError(SpeechRecognitionError::noSpeechDetected,
                                                             QStringLiteral("No speech detected")));
            else
                handler(Result{std::move(t), true}, std::nullopt);
        }).detach();
    }

    std::unique_ptr<SpeechRecognitionStream> streamTask(ResultHandler handler) override;

    // A preview decoder's first load would otherwise read and check the preview's word list and
    // model, some 8 MB, in the first take. Only files are looked at: the recogniser's library stays
    // unloaded until a take wants it.
    void prepareStreams() override {
        {
            std::lock_guard lock(m_poolLock);
            m_checkAsked = true;
            startKeeper();
        }
        m_poolChanged.notify_all();
    }

    // Model loading takes about a second, so finished decoders are kept for the next task; each task
    // starts a new stream, which sets the decoder's frame count (and so word times) back to zero.
    Decoder takeDecoder(DecoderUse use = DecoderUse::file) {
        // A take that comes while the cut-down model is being made waits a moment for it (its audio
        // queues meanwhile) rather than take the full model, twice its memory, from the pool.
        if (use == DecoderUse::preview) waitForBuild();
        {
            std::lock_guard lock(m_poolLock);
            std::vector<Decoder>& pool = m_pools[size_t(use)];
            if (!pool.empty()) {
                Decoder ps = std::move(pool.back());
                pool.pop_back();
                return ps;
            }
        }
        if (!sphinx()) return nullptr;
        const QByteArray hmm = (m_modelDir + QStringLiteral("/en-us")).toLocal8Bit();
        QByteArray lm = (m_modelDir + QStringLiteral("/en-us.lm.bin")).toLocal8Bit();
        QByteArray dict = (m_modelDir + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit();
        // Without the cache file, the lines go to a file read by ps_init only, removed once the decoder
        // is made.
        QTemporaryFile words;
        bool fullModel = false;
        if (use == DecoderUse::preview) {
            if (const QString cached = m_previewWords.path(); !cached.isEmpty()) {
                dict = cached.toLocal8Bit();
            } else {
                const QByteArray lines = m_previewWords.unwrittenLines();
                if (!lines.isEmpty() && words.open() && words.write(lines) == lines.size() && words.flush())
                    dict = words.fileName().toLocal8Bit();
            }
            // Until the cut-down model is made, the full model serves. A new install has none: it
            // is made at once, apart, rather than in the first pause of 30 s, which a user who
            // dictates every few seconds never leaves.
            if (const QString cut = m_previewModel.readyPath(); !cut.isEmpty()) {
                lm = cut.toLocal8Bit();
                m_cutModelReady = true;
            } else {
                m_previewModelWanted = true;
                fullModel = true;
                buildSoon();
            }
        }
        // Silence removal would drop frames and so shift every word's time. The preview's caps on
        // the words and models kept alive per frame, and its beams, are as narrow as they go before
        // the words it hears change: a seventh less work than without them. Scoring each frame with
        // the two closest densities of each codebook, not four, takes a fifth off the rest and hears
        // the recorded test speakers as well.
        cmd_ln_t* config =
            use == DecoderUse::preview
                ? sphinx()->cmd_ln_init(nullptr, sphinx()->ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                        lm.constData(), "-dict", dict.constData(), "-remove_silence", "no",
                                        "-fwdflat", "no", "-bestpath", "no", "-beam", "1e-35", "-pbeam",
                                        "1e-35", "-wbeam", "1e-25", "-maxwpf", "10", "-maxhmmpf", "2000",
                                        "-topn", "2", nullptr)
                : sphinx()->cmd_ln_init(nullptr, sphinx()->ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                        lm.constData(), "-dict", dict.constData(), "-remove_silence", "no",
                                        nullptr);
        if (!config) return nullptr;
        Decoder ps(sphinx()->ps_init(config));
        sphinx()->cmd_ln_free_r(config);
        if (ps && fullModel) {
            std::lock_guard lock(m_poolLock);
            m_onFullModel.push_back(ps.get());
        }
        return ps;
    }

    // Each kept decoder holds its models, some 50 MB: kept for the takes that follow soon, let go
    // once none came for `keepFor`. A preview decoder on the full model is let go as soon as the
    // cut-down one is there, so the next take loads the lighter one.
    void returnDecoder(Decoder ps, DecoderUse use = DecoderUse::file) {
        Decoder outdated;
        {
            std::lock_guard lock(m_poolLock);
            const auto full = std::find(m_onFullModel.begin(), m_onFullModel.end(), ps.get());
            if (full != m_onFullModel.end() && m_cutModelReady) {
                m_onFullModel.erase(full);
                outdated = std::move(ps);
            } else {
                std::vector<Decoder>& pool = m_pools[size_t(use)];
                if (pool.size() < 2) {
                    pool.push_back(std::move(ps));
                } else if (full != m_onFullModel.end()) {
                    m_onFullModel.erase(full);
                }
            }
            m_lastReturn = std::chrono::steady_clock::now();
            startKeeper();
        }
        m_poolChanged.notify_all();
        if (outdated) {
            outdated.reset();
            ::malloc_trim(0);
        }
    }

    static constexpr std::chrono::seconds keepFor{30};
    // How long a take's preview waits for a cut-down model on its way.
    static constexpr std::chrono::seconds buildWait{5};

private:
    void startKeeper() { // under m_poolLock
        if (!m_keeper.joinable()) m_keeper = std::thread([this] { keep(); });
    }

    void buildSoon() {
        if (m_previewModelCache.isEmpty()) return;
        {
            std::lock_guard lock(m_poolLock);
            if (m_buildAsked) return;
            m_buildAsked = true;
            m_building = true;
            startKeeper();
        }
        m_poolChanged.notify_all();
    }

    void waitForBuild() {
        std::unique_lock lock(m_poolLock);
        m_poolChanged.wait_for(lock, buildWait, [this] { return !m_building; });
    }

    // Working the cut-down model out takes some 5 s of a core and 180 MB, once per install: a child
    // process at the keeper's low priority does it, so that neither the takes nor the app's own heap carry
    // it. The child has only this thread: it runs the builder alone, with the library already loaded by
    // the take that asked, as a first load under way on another thread would never end in the child.
    void buildApart() {
        if (!m_previewModel.readyPath().isEmpty()) {
            m_cutModelReady = true;
            return;
        }
        if (!sphinx()) return;
        PreviewLanguageModel model = previewModelFor(m_modelDir, m_previewModelCache, {});
        const pid_t child = ::fork();
        if (child == 0) {
            // Nothing of the app's stays open in the child: its sockets (the single-instance one, the
            // display, the sound server) must end with the app, not a few moments later.
            ::close_range(3, ~0U, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpriority(PRIO_PROCESS, 0, 10);
            ::_exit(model.path().isEmpty() ? 1 : 0);
        }
        // Without a child, the first pause long enough makes it here, as before.
        if (child < 0) return;
        std::unique_lock lock(m_poolLock);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (m_ending || std::chrono::steady_clock::now() > giveUp) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                break;
            }
            m_poolChanged.wait_for(lock, std::chrono::milliseconds(100));
        }
        lock.unlock();
        // A child that failed leaves it to the first long pause, here, as before.
        if (!m_previewModel.readyPath().isEmpty())
            m_cutModelReady = true;
        else
            m_previewModelWanted = true;
    }

    void keep() {
        // Checking the preview's files, freeing decoders and making the preview's model are never
        // urgent: they yield to the takes.
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
        std::unique_lock lock(m_poolLock);
        while (!m_ending) {
            if (m_checkAsked) {
                m_checkAsked = false;
                lock.unlock();
                m_previewWords.readyPath();
                m_previewModel.readyPath();
                lock.lock();
                continue;
            }
            if (m_building) {
                lock.unlock();
                buildApart();
                lock.lock();
                m_building = false;
                m_poolChanged.notify_all();
                // A preview decoder a take left on the full model goes now, not after the next take.
                if (m_cutModelReady) {
                    std::vector<Decoder> outdated;
                    std::vector<Decoder>& previews = m_pools[size_t(DecoderUse::preview)];
                    for (auto at = previews.begin(); at != previews.end();) {
                        const auto full = std::find(m_onFullModel.begin(), m_onFullModel.end(), at->get());
                        if (full == m_onFullModel.end()) {
                            ++at;
                            continue;
                        }
                        m_onFullModel.erase(full);
                        outdated.push_back(std::move(*at));
                        at = previews.erase(at);
                    }
                    if (!outdated.empty()) {
                        lock.unlock();
                        outdated.clear();
                        ::malloc_trim(0);
                        lock.lock();
                    }
                }
                continue;
            }
            if (m_pools[0].empty() && m_pools[1].empty()) {
                m_poolChanged.wait(lock);
                continue;
            }
            const auto due = m_lastReturn + keepFor;
            if (std::chrono::steady_clock::now() < due) {
                m_poolChanged.wait_until(lock, due);
                continue;
            }
            std::array<std::vector<Decoder>, 2> idle;
            idle.swap(m_pools);
            m_onFullModel.clear();
            lock.unlock();
            for (std::vector<Decoder>& pool : idle)
                pool.clear();
            // The models were many small blocks: hand the freed pages back to the system.
            ::malloc_trim(0);
            // It gives back the heap it took itself.
            if (m_previewModelWanted.exchange(false) && !m_previewModel.path().isEmpty())
                m_cutModelReady = true;
            lock.lock();
        }
    }

    QString m_modelDir;
    PreviewDictionary m_previewWords;
    QString m_previewModelCache;
    PreviewLanguageModel m_previewModel;
    std::mutex m_poolLock;
    std::condition_variable m_poolChanged;
    std::array<std::vector<Decoder>, 2> m_pools;    // by DecoderUse
    std::vector<const ps_decoder_t*> m_onFullModel; // preview decoders made before the cut-down model
    std::chrono::steady_clock::time_point m_lastReturn;
    bool m_ending = false;
    bool m_buildAsked = false;
    bool m_building = false; // a build asked for by the first take is on its way
    bool m_checkAsked = false;
    std::atomic<bool> m_cutModelReady{false};
    std::atomic<bool> m_previewModelWanted{false};
    std::thread m_keeper;
};

// Decodes on a thread of its own; append() only queues, so the capture thread never waits.
class PocketSphinxStream : public SpeechRecognitionStream {
public:
    PocketSphinxStream(std::shared_ptr<EnglishRecognizer> recognizer, SpeechRecognizer::ResultHandler handler)
        : m_handler(std::move(handler)) {
        m_thread = std::thread(
            [state = m_state, handler = m_handler, recognizer] { run(state, handler, *recognizer); });
    }
    ~PocketSphinxStream() override {
        cancel();
        if (m_thread.joinable()) m_thread.detach();
    }

    void append(const float* samples, size_t count) override {
        if (count == 0) return;
        std::lock_guard lock(m_state->lock);
        if (m_state->ended) return;
        m_state->queue.push_back(toPcm(samples, count));
        m_state->queued += count;
        if (m_state->queued >= wakeEvery) m_state->wake.notify_one();
    }
    void endAudio() override {
        std::lock_guard lock(m_state->lock);
        m_state->ended = true;
        m_state->wake.notify_one();
    }
    void cancel() override {
        std::lock_guard lock(m_state->lock);
        m_state->ended = true;
        m_state->cancelled = true;
        m_state->wake.notify_one();
    }

private:
    // Shared with the thread, which may outlive the stream object by the time a decode takes.
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::vector<int16>> queue;
        size_t queued = 0; // samples in the queue
        bool ended = false;
        // Also read unlocked between the chunks of a batch: nothing more is decoded once it is set.
        std::atomic<bool> cancelled = false;
    };

    // A partial result at most this often (in samples): the live text still follows speech within
    // half a second, without a search of the word history per chunk, and the captions are laid out
    // again only twice a second.
    static constexpr size_t resultEvery = 16000 / 2;
    // The decoder wakes for this much audio at a time, not for each capture chunk (20 ms): woken fifty
    // times a second it finds its models gone from the processor's caches each time, and the same
    // speech costs it a third more.
    static constexpr size_t wakeEvery = 16000 / 4;
    // After a pause this long, once the utterance has lasted `shortestUtterance`, the utterance ends
    // and the next starts with the next sound: the decoder's word history then grows with a sentence,
    // not with the take, and the pauses cost no search.
    // `longestUtterance` bounds it when the speaker never pauses.
    static constexpr size_t pauseSamples = 16000 * 3 / 10;
    static constexpr size_t shortestUtterance = 16000 * 4;
    static constexpr size_t longestUtterance = 16000 * 20;
    static constexpr size_t leadSamples = 16000 * 3 / 10;

    // Quiet: well under the loudest chunk so far, and so relative to this microphone and speaker.
    static bool quiet(const std::vector<int16>& chunk, double& loudest) {
        double sum = 0;
        for (const int16 s : chunk)
            sum += double(s) * s;
        const double rms = std::sqrt(sum / double(std::max<size_t>(1, chunk.size())));
        loudest = std::max(loudest, rms);
        return rms < loudest * 0.1;
    }

    static QString joined(const QString& earlier, const QString& now) {
        if (earlier.isEmpty()) return now;
        return now.isEmpty() ? earlier : earlier + QLatin1Char(' ') + now;
    }

    static void run(const std::shared_ptr<State>& state, const SpeechRecognizer::ResultHandler& handler,
                    EnglishRecognizer& recognizer) {
        Decoder ps = recognizer.takeDecoder(DecoderUse::preview);
        if (!ps || sphinx()->ps_start_stream(ps.get()) < 0 || sphinx()->ps_start_utt(ps.get()) < 0) return;
        QString last;
        QString earlier; // the words of the utterances ended at pauses
        size_t sinceResult = 0, inUtterance = 0, quietFor = 0;
        double loudest = 0;
        // Between an utterance ended at a pause and the next sound nothing is decoded; the last
        // quiet moment is kept to lead into the next utterance, as the decoder expects.
        bool open = true;
        std::vector<int16> lead;
        const auto endUtterance = [&] {
            sphinx()->ps_end_utt(ps.get());
            const char* hyp = sphinx()->ps_get_hyp(ps.get(), nullptr);
            earlier = joined(earlier, hyp ? QString::fromUtf8(hyp).simplified() : QString());
            inUtterance = 0;
        };
        const auto report = [&](bool isFinal) {
            SpeechTranscription t = open ? transcriptionOf(ps.get(), false) : SpeechTranscription{};
            t.formattedString = joined(earlier, t.formattedString);
            // The final result comes even when empty: it says that nothing more will.
            if (!isFinal && (t.formattedString.isEmpty() || t.formattedString == last)) return;
            last = t.formattedString;
            handler(SpeechRecognizer::Result{std::move(t), isFinal}, std::nullopt);
        };
        std::deque<std::vector<int16>> taken;
        for (;;) {
            std::vector<int16> chunk;
            bool finished = false;
            if (state->cancelled) taken.clear();
            if (taken.empty()) {
                std::unique_lock lock(state->lock);
                state->wake.wait(
                    lock, [&] { return state->cancelled || state->ended || state->queued >= wakeEvery; });
                if (state->cancelled) {
                    // Kept for the next take rather than loaded again.
                    if (open) sphinx()->ps_end_utt(ps.get());
                    recognizer.returnDecoder(std::move(ps), DecoderUse::preview);
                    return;
                }
                taken.swap(state->queue);
                state->queued = 0;
                finished = taken.empty();
            }
            if (!finished) {
                chunk = std::move(taken.front());
                taken.pop_front();
            }
            if (finished) {
                if (open) sphinx()->ps_end_utt(ps.get());
                bool cancelled = false;
                {
                    std::lock_guard lock(state->lock);
                    cancelled = state->cancelled;
                }
                if (!cancelled) report(true);
                recognizer.returnDecoder(std::move(ps), DecoderUse::preview);
                return;
            }
            const bool isQuiet = quiet(chunk, loudest);
            quietFor = isQuiet ? quietFor + chunk.size() : 0;
            if (!open) {
                lead.insert(lead.end(), chunk.begin(), chunk.end());
                if (isQuiet) {
                    if (lead.size() > leadSamples) lead.erase(lead.begin(), lead.end() - leadSamples);
                    continue;
                }
                if (sphinx()->ps_start_utt(ps.get()) < 0) return;
                open = true;
                chunk.swap(lead);
                lead.clear();
            }
            sphinx()->ps_process_raw(ps.get(), chunk.data(), chunk.size(), FALSE, FALSE);
            sinceResult += chunk.size();
            inUtterance += chunk.size();
            if (quietFor >= pauseSamples && inUtterance >= shortestUtterance) {
                endUtterance();
                open = false;
            } else if (inUtterance >= longestUtterance) {
                endUtterance();
                if (sphinx()->ps_start_utt(ps.get()) < 0) return;
            }
            if (sinceResult >= resultEvery) {
                sinceResult = 0;
                report(false);
            }
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
    SpeechRecognizer::ResultHandler m_handler;
    std::thread m_thread;
};

std::unique_ptr<SpeechRecognitionStream> EnglishRecognizer::streamTask(ResultHandler handler) {
    return std::make_unique<PocketSphinxStream>(shared_from_this(), std::move(handler));
}

} // namespace

PocketSphinxRecognizers::PocketSphinxRecognizers(QString modelDir, const QLocale& systemLocale,
                                                 const QString& previewCache, const QString& shippedPreview)
    : m_modelDir(std::move(modelDir)), m_systemLocale(systemLocale),
      m_english(std::make_shared<EnglishRecognizer>(
          m_modelDir, previewCache,
          previewCache.isEmpty() ? QString()
                                 : QFileInfo(previewCache).path() + QLatin1Char('/') + previewModelName,
          shippedPreview)) {}

QString PocketSphinxRecognizers::defaultShippedPreview() {
    if (!QCoreApplication::instance()) return {};
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/talvoren/speech");
}

bool PocketSphinxRecognizers::writePreviewFiles(const QString& folder, const QString& modelDir) {
    PreviewDictionary words = previewWordsFor(modelDir, folder + QLatin1Char('/') + previewWordsName, {});
    PreviewLanguageModel model = previewModelFor(modelDir, folder + QLatin1Char('/') + previewModelName, {});
    return !words.path().isEmpty() && !model.path().isEmpty();
}

QString PocketSphinxRecognizers::defaultModelDir() {
    return QStringLiteral(TALVOREN_POCKETSPHINX_MODELDIR "/en-us");
}

QString PocketSphinxRecognizers::defaultPreviewCache() {
    return PreviewDictionary::defaultCacheFile();
}

bool PocketSphinxRecognizers::hasModel() const {
    return m_english->isAvailable();
}

std::shared_ptr<SpeechRecognizer> PocketSphinxRecognizers::recognizer(const QString& localeIdentifier) {
    QString name = localeIdentifier;
    if (name.isEmpty()) {
        // The C and POSIX locales (LANG=C.UTF-8, the default of many systems) name no language;
        // the system's recogniser then hears US English, as it does for a Mac set to no language.
        name = m_systemLocale.language() == QLocale::C ? QStringLiteral("en-US") : m_systemLocale.name();
    }
    const QString language = name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    if (language != QLatin1String("en") || !hasModel()) return nullptr;
    return m_english;
}

std::shared_ptr<SpeechRecognizers> SpeechRecognizersFactory::system() {
    return std::make_shared<PocketSphinxRecognizers>();
}

} // namespace talvoren
