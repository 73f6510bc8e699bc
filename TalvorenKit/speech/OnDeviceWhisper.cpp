/*
 * Gets a speech model onto disk, keeps one loaded copy and turns samples into text with it.
 * download() takes each missing file from the hub's local cache or from the hub, places it only
 * after its digest matched, and then loads the model through holder(). isDownloaded() goes by file
 * names alone, so that order must hold. transcribe() and segments() use the same holder() and wait
 * for a load if none has finished, while isActive() and prewarm() only start one in the
 * background. The readiness flag, the last language and the last download failure are shared by
 * the whole process.
 */
#include "speech/OnDeviceWhisper.h"

#include "platform/Folders.h"
#include "platform/LanguageRecognizer.h"
#include "speech/LanguageID.h"
#include "speech/ModelDownload.h"
#include "speech/WhisperModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace talvoren::OnDeviceWhisper {

namespace {

std::atomic<bool> ready{false};
std::mutex languageLock;
std::optional<QString> language;

// One load per process, shared by every caller that asks while it runs.
class Holder {
public:
    // The first caller leaves a shared future in m_loading and loads the model itself; callers
    // that arrive meanwhile wait on that future. A failed load throws in the loader and in each
    // waiter, but nothing of it is kept, so a later call tries again.
    std::shared_ptr<WhisperModel> get() {
        std::shared_future<std::shared_ptr<WhisperModel>> pending;
        std::promise<std::shared_ptr<WhisperModel>> promise;
        {
            std::lock_guard lock(m_lock);
            if (m_kit) return m_kit;
            if (m_loading.valid()) {
                pending = m_loading;
            } else {
                m_loading = promise.get_future().share();
            }
        }
        // Waited for outside the lock, which the loading thread needs to store its result; holding
        // it here would block both for good.
        if (pending.valid()) return pending.get();
        try {
            auto model = std::make_shared<WhisperModel>(modelFolder());
            {
                std::lock_guard lock(m_lock);
                // Both change under one lock, so no caller can find neither a model nor a load and
                // start a second one.
                m_kit = model;
                m_loading = {};
            }
            // Set before the waiters are released, so isReady() is already true when their get()
            // returns.
            ready = true;
            promise.set_value(model);
            return model;
        } catch (...) {
            {
                // Cleared before the exception is passed on: a waiter that tries again at once
                // starts a new load instead of meeting the old failure.
                std::lock_guard lock(m_lock);
                m_loading = {};
            }
            promise.set_exception(std::current_exception());
            throw;
        }
    }

private:
    std::mutex m_lock;
    std::shared_ptr<WhisperModel> m_kit;
    std::shared_future<std::shared_ptr<WhisperModel>> m_loading;
};

Holder& holder() {
    static Holder* instance = new Holder; // lives until exit: detached warm-ups may still use it
    return *instance;
}

QString account() {
    return repository().section(QLatin1Char('/'), 0, 0);
}
QString repoName() {
    return repository().section(QLatin1Char('/'), 1);
}

// A file already in the hub's own cache, checked against the blob name the cache stores it under
// (the hub's digest of the file).
std::optional<QString> fromHubCache(const QString& file) {
    // The first variable that isn't empty decides: HF_HUB_CACHE as it stands, HF_HOME with /hub,
    // XDG_CACHE_HOME with /huggingface/hub, and otherwise ~/.cache/huggingface/hub.
    QString cache = qEnvironmentVariable("HF_HUB_CACHE");
    if (cache.isEmpty()) {
        QString home = qEnvironmentVariable("HF_HOME");
        if (home.isEmpty()) {
            QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
            if (xdg.isEmpty()) xdg = QDir::homePath() + QStringLiteral("/.cache");
            home = xdg + QStringLiteral("/huggingface");
        }
        cache = home + QStringLiteral("/hub");
    }
    const QDir repo(cache + QStringLiteral("/models--") + account() + QStringLiteral("--") + repoName());
    const Folders::SmallFile ref = Folders::readSmallFile(repo.filePath(QStringLiteral("refs/main")), 4096);
    if (ref.status != Folders::SmallFile::Status::ok) return std::nullopt;
    const QString commit = QString::fromLatin1(ref.data.trimmed());
    const QFileInfo cached(repo.filePath(QStringLiteral("snapshots/") + commit + QLatin1Char('/') + file));
    if (commit.isEmpty() || !cached.exists()) return std::nullopt;
    // A snapshot entry is a link to a blob named by its digest: 64 characters for SHA-256, 40 for
    // a git object id. An entry that is no link yields neither, so verify() turns it down and the
    // file is downloaded instead.
    const QString blob = QFileInfo(cached.symLinkTarget()).fileName();
    const ModelDownload::Digest claimed{blob.size() == 64 ? blob : QString(),
                                        blob.size() == 40 ? blob : QString()};
    try {
        if (!ModelDownload::verify(cached.canonicalFilePath(), QString(), claimed)) return std::nullopt;
    } catch (const ModelDownload::Error&) {
        return std::nullopt;
    }
    return cached.canonicalFilePath();
}

// Hands a verified file to its place without ever overwriting one.
void install(const QString& source, bool keepSource, const QString& destination) {
    Folders::makePath(QFileInfo(destination).absolutePath());
    // A download already lies in the destination's folder and can simply move; a cached file must
    // stay where the hub's cache expects it.
    if (!keepSource) {
        ModelDownload::place(source, destination);
        return;
    }
    // Copied beside its place, so the finished copy moves in whole.
    QTemporaryFile copy(
        QFileInfo(destination).absoluteDir().filePath(QStringLiteral(".talvoren-download-XXXXXX")));
    if (!copy.open()) throw ModelDownload::Error("Couldn't create a temporary file");
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw ModelDownload::Error("Couldn't read the cached model");
    while (!in.atEnd())
        copy.write(in.read(8 * 1024 * 1024));
    // Flushes the last bytes before the file moves. If placing it throws, the QTemporaryFile
    // deletes the copy.
    copy.close();
    ModelDownload::place(copy.fileName(), destination);
}

// The recogniser's tag of a speech code; none where it knows no such language.
std::optional<QString> recognizerLanguage(const QString& code) {
    // probability() compares tags for equality, so codes the recogniser spells differently must be
    // mapped before the lookup.
    if (code == QLatin1String("zh")) return QStringLiteral("zh-Hans");
    if (code == QLatin1String("no") || code == QLatin1String("nn")) return QStringLiteral("nb");
    static const QStringList unknown{"jw", "su", "yue", "haw", "la", "ln", "sn"};
    if (unknown.contains(code)) return std::nullopt;
    return code;
}

// Gives 0 when the recogniser doesn't list the language among its guesses, so such a text counts
// as no match in transcribe().
double probability(const QString& text, const QString& recognizerCode) {
    for (const auto& h : LanguageRecognizers::system().hypotheses(text, {}, 5))
        if (h.language == recognizerCode) return h.probability;
    return 0;
}

struct Pass {
    QString text;
    std::optional<QString> language;
};

// The language comes from the first result. With no results at all it is the one asked for, and
// with detection on it then stays unset.
Pass run(WhisperModel& model, const Samples& samples, const QString& lang) {
    const std::vector<WhisperResult> results = model.transcribe(samples, options(lang, false));
    QStringList texts;
    for (const WhisperResult& r : results)
        texts << r.text;
    Pass pass;
    pass.text = cleaned(texts.join(QLatin1Char(' ')));
    if (!results.empty() && !results.front().language.isEmpty())
        pass.language = results.front().language;
    else if (results.empty() && !lang.isEmpty())
        pass.language = lang;
    return pass;
}

} // namespace

QString variant() {
    return QStringLiteral("openai_whisper-large-v3-v20240930_turbo_632MB");
}
QString repository() {
    return QStringLiteral("onnx-community/whisper-large-v3-turbo");
}
QString downloadBase() {
    return Folders::appData() + QStringLiteral("/Models");
}
QString modelFolder() {
    return downloadBase() + QStringLiteral("/models/") + account() + QLatin1Char('/') + repoName() +
           QLatin1Char('/') + variant();
}

bool isDownloaded() {
    // Files enter the folder only once verified, so all of them present means a whole model.
    const QDir dir(modelFolder());
    for (const QString& file : WhisperModel::files())
        if (!QFileInfo::exists(dir.filePath(file))) return false;
    return true;
}

bool isReady() {
    return ready;
}

bool isActive(bool useOnDeviceWhisper) {
    if (!useOnDeviceWhisper || !isDownloaded()) return false;
    if (!ready) prewarm(useOnDeviceWhisper);
    return ready;
}

void prewarm(bool useOnDeviceWhisper) {
    if (!useOnDeviceWhisper || !isDownloaded() || ready) return;
    // Calls made while a load runs each start a thread, but holder() lets them all share that one
    // load.
    std::thread([] {
        try {
            holder().get();
        } catch (...) {
            // The engine stays inactive; the next take uses another one.
        }
    }).detach();
}

std::optional<QString> lastLanguage() {
    std::lock_guard lock(languageLock);
    return language;
}

void setLastLanguage(const std::optional<QString>& value) {
    std::lock_guard lock(languageLock);
    language = value;
}

namespace {

std::mutex& failureMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<QString>& lastFailure() {
    static std::optional<QString> failure;
    return failure;
}

void fetch(const std::function<void(double)>& progress);

} // namespace

std::optional<QString> lastDownloadFailure() {
    std::lock_guard lock(failureMutex());
    return lastFailure();
}

// Keeps the reason for lastDownloadFailure() and still throws to the caller. The mutex is taken
// only after fetch() ends, so asking for the reason never waits on a transfer; until then the
// earlier reason stands.
void download(const std::function<void(double)>& progress) {
    try {
        fetch(progress);
    } catch (const std::exception& error) {
        const QString why = QString::fromUtf8(error.what());
        std::lock_guard lock(failureMutex());
        lastFailure() = why.isEmpty() ? QStringLiteral("The download failed.") : why;
        throw;
    }
    std::lock_guard lock(failureMutex());
    lastFailure().reset();
}

namespace {

// The quantized encoder, the largest of the files, is under a gigabyte.
constexpr qint64 maxModelFileBytes = qint64(2) * 1024 * 1024 * 1024;

void fetch(const std::function<void(double)>& progress) {
    if (!Folders::makePath(downloadBase()))
        throw ModelDownload::Error(QStringLiteral("Couldn't create %1").arg(downloadBase()).toStdString());
    if (isDownloaded()) {
        progress(1.0);
        holder().get();
        return;
    }
    const QDir dir(modelFolder());
    const QStringList& files = WhisperModel::files();
    const double count = double(files.size());
    QStringList fetched;
    for (const QString& file : files) {
        const QString destination = dir.filePath(file);
        // Files placed by an earlier attempt that broke off are kept, so only the rest is fetched.
        if (QFileInfo::exists(destination)) continue;
        if (const auto cached = fromHubCache(file)) {
            install(*cached, true, destination);
            continue;
        }
        fetched << file;
    }
    const std::unique_ptr<HttpClient> http = ModelDownload::client();
    // Nothing is pinned: each file is checked against the digest the hub gives, asked before
    // anything large is transferred.
    const QHash<QString, ModelDownload::Digest> reported =
        ModelDownload::requireDigests(*http, repository(), fetched);
    for (const QString& file : fetched) {
        const QString destination = dir.filePath(file);
        Folders::makePath(QFileInfo(destination).absolutePath());
        // Counted among all files, not just the fetched ones, and each file weighs the same
        // whatever its size. If there were four files, half of the third would give (2 + 0.5) / 4
        // = 0.625.
        const double before = double(files.indexOf(file));
        const ModelDownload::Response response = ModelDownload::fetch(
            *http, ModelHub::resolveUrl(repository(), file), ModelHub::authorization(),
            [&](qint64 written, qint64 expected) {
                if (expected > 0) progress((before + double(written) / double(expected)) / count);
            },
            QFileInfo(destination).absolutePath(), maxModelFileBytes);
        try {
            if (response.status != 200)
                throw ModelDownload::Error(QStringLiteral("Download of %1 failed with HTTP status %2")
                                               .arg(file)
                                               .arg(response.status)
                                               .toStdString());
            if (!ModelDownload::verify(response.temporaryFile, QString(), reported.value(file)))
                throw ModelDownload::Error(
                    QStringLiteral("%1 didn't match the digest the model hub gives for it")
                        .arg(file)
                        .toStdString());
            install(response.temporaryFile, false, destination);
        } catch (...) {
            QFile::remove(response.temporaryFile);
            throw;
        }
    }
    // The files are complete at this point, but loading still lies ahead: a load that fails makes
    // download() throw after 1.0 was reported and leaves the files in place.
    progress(1.0);
    holder().get();
}

} // namespace

// Both passes of transcribe() and segments() share these values; only language and timestamps
// differ.
WhisperOptions options(const QString& lang, bool timestamps) {
    WhisperOptions o;
    o.language = lang;
    o.timestamps = timestamps;
    o.temperature = 0.0;
    o.temperatureIncrement = 0.2;
    o.fallbacks = 5;
    o.sampleLength = 224;
    o.topK = 5;
    o.compressionRatioThreshold = 2.4;
    o.logProbThreshold = -1.0;
    o.firstTokenLogProbThreshold = -1.5;
    o.noSpeechThreshold = 0.6;
    return o;
}

// The pattern stops at the next bar, so text between two tokens survives: "<|hi|> namaste <|end|>"
// becomes "namaste". Trimming comes first so that stripHallucinations() sees no blanks at the
// edges.
QString cleaned(const QString& text) {
    static const QRegularExpression special(QStringLiteral("<\\|[^|]*\\|>"));
    QString out = text;
    out.remove(special);
    return Transcriber::stripHallucinations(out.trimmed());
}

QString transcribe(const Samples& samples, const QString& lang, const QStringList& vocabulary,
                   const QStringList& spokenLanguages) {
    Q_UNUSED(vocabulary); // the decoder gets no prompt
    const std::shared_ptr<WhisperModel> model = holder().get();
    const Pass first = run(*model, samples, lang);
    // A language given by the caller is final; only a detected one may be questioned.
    if (!lang.isEmpty() || !LanguageID::shouldRetry(first.text, first.language, spokenLanguages)) {
        setLastLanguage(first.language);
        return first.text;
    }
    const std::optional<QString> alt = LanguageID::alternative(first.text, first.language, spokenLanguages);
    if (!alt) {
        setLastLanguage(first.language);
        return first.text;
    }
    const Pass second = run(*model, samples, *alt);
    const auto altCode = recognizerLanguage(*alt);
    // Each text is scored as the language of its own pass. A second text scoring 0.9 as Hindi
    // beats a first scoring 0.6 as English; on a tie the second wins.
    const double score2 = altCode ? probability(second.text, *altCode) : 0;
    const auto firstCode = recognizerLanguage(first.language.value_or(QStringLiteral("en")));
    // A first language the recogniser doesn't know, such as "haw", can't be scored, so the second
    // text wins without a comparison.
    if (!firstCode || score2 >= probability(first.text, *firstCode)) {
        setLastLanguage(second.language ? second.language : alt);
        return second.text;
    }
    setLastLanguage(first.language);
    return first.text;
}

std::vector<Transcriber::Segment> segments(const Samples& samples, const QString& lang,
                                           const QStringList& vocabulary) {
    Q_UNUSED(vocabulary);
    static const QRegularExpression special(QStringLiteral("<\\|[^|]*\\|>"));
    // Only blanks and tabs, unlike trimmed() in cleaned(): a line break at an edge stays.
    static const QRegularExpression edges(QStringLiteral("^[ \\t]+|[ \\t]+$"));
    const std::shared_ptr<WhisperModel> model = holder().get();
    std::vector<Transcriber::Segment> out;
    for (const WhisperResult& result : model->transcribe(samples, options(lang, true))) {
        for (const WhisperSegment& segment : result.segments) {
            QString text = segment.text;
            text.remove(special);
            text.remove(edges);
            text = Transcriber::stripHallucinations(text);
            if (text.isEmpty()) continue;
            out.push_back({segment.start, text, std::nullopt});
        }
    }
    return out;
}

} // namespace talvoren::OnDeviceWhisper
