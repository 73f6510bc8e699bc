/*
 * Turns a recorded take into text through a provider's transcription endpoint. transcribe() raises
 * a quiet take, and transcribeOnce() picks AAC or WAV and sends it through upload() under
 * retryOnNetwork; upload() posts the form with uploadJSON(), notes the language and returns the
 * trimmed text. When the model is missing, transcribe() asks ModelResolver for another and goes
 * through the same path once more. The last language, the replacements found and the retry wait
 * are shared by the whole process, each behind its own mutex.
 */
#include "speech/Transcriber.h"

#include "settings/ModelResolver.h"
#include "settings/TextBlanks.h"
#include "speech/Indic.h"
#include "speech/LanguageID.h"
#include "speech/MultipartForm.h"
#include "speech/OpenAICompatible.h"
#include "speech/TranscriberUpload.h"

#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>
#include <stdexcept>

namespace talvoren::Transcriber {

namespace {

using std::chrono::milliseconds;

const QList<milliseconds> uploadWaits{milliseconds(400), milliseconds(1200)};
constexpr double compressAboveSeconds = 10.0;
constexpr qsizetype dictationTerms = 60;
// Applies to direct callers of vocabularyPrompt(); prompt() has already cut its list to
// dictationTerms, so this larger limit never shortens a dictation's list.
constexpr qsizetype listTerms = 80;

std::mutex languageMutex;
std::optional<QString> lastLanguageValue;
// Replacements found for retired models, by base URL and the model they replace.
std::mutex replacementMutex;
QHash<QString, QString> replacements;

// The line break keeps the two parts apart: without it, "a" with "bc" and "ab" with "c" would
// share one key.
QString replacementKey(const ProviderEndpoint& endpoint) {
    return endpoint.baseURL + QLatin1Char('\n') + endpoint.transcriptionModel;
}

std::mutex waitMutex;
// Empty means realRetryWait is used.
RetryWait retryWait;

// Terms trimmed of blanks and tabs (a line break inside a term is the user's own), blank ones
// dropped, at most `limit` of them.
QStringList cleanTerms(const QStringList& terms, qsizetype limit) {
    QStringList out;
    for (const QString& term : terms) {
        const QString t = TextBlanks::trimmed(term);
        if (t.isEmpty()) continue;
        out << t;
        // Only kept terms count towards the limit: with a limit of 2, "a", " ", "b", "c" gives "a"
        // and "b".
        if (out.size() == limit) break;
    }
    return out;
}

QString listPrompt(const QStringList& cleanedTerms) {
    return QStringLiteral("Vocabulary: ") + cleanedTerms.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString transcribeOnce(const Samples& samples, const ProviderEndpoint& endpoint,
                       const QStringList& vocabulary, const CancellationToken& cancel) {
    const std::optional<QString> dictationPrompt = prompt(endpoint.language, vocabulary);
    // Each try calls upload() again and so builds a new form and request, because a streamed body
    // has to be read from its start.
    const auto uploadAs = [&](const UploadAudio& audio, const QString& filename, const QByteArray& mime) {
        return retryOnNetwork(
            [&] { return upload(audio, filename, mime, endpoint, dictationPrompt, cancel); }, uploadWaits,
            cancel);
    };

    // Samples divided by the rate gives seconds. The comparison is strict, so a take of exactly 10
    // seconds goes straight to WAV.
    if (static_cast<double>(samples.size()) / AudioRecorder::sampleRate > compressAboveSeconds) {
        // Sent from its temporary file, which each try reads again: a long take's AAC is never
        // held in memory, neither whole nor inside the request's body.
        std::optional<AudioRecorder::M4AFile> aac;
        try {
            aac.emplace(samples);
        } catch (const std::exception&) {
            // WAV always works; the upload is only larger.
        }
        // `aac` is declared outside the try above so that the object behind the path outlives all
        // the upload tries.
        if (aac) {
            try {
                return uploadAs(UploadAudio::file(aac->path()), QStringLiteral("audio.m4a"), "audio/mp4");
            } catch (const APIError& e) {
                // Some servers cannot decode AAC and say so with a 400; they all take WAV.
                if (e.kind() != APIError::Kind::http || e.status() != 400) throw;
            } catch (const std::runtime_error&) {
                // Its temporary file could not be read back: sent as WAV, as when encoding fails.
            }
        }
    }
    // Reached by short takes and by long ones whose AAC could not be made, read back or decoded by
    // the server. It is a separate retryOnNetwork call, so earlier AAC tries use up none of its
    // retries.
    return uploadAs(AudioRecorder::wav(samples), QStringLiteral("audio.wav"), "audio/wav");
}

} // namespace

void waitBeforeRetry(milliseconds duration, const CancellationToken& cancel) {
    RetryWait wait;
    {
        std::lock_guard lock(waitMutex);
        // Copied under the lock and called outside it: a long wait then blocks nobody, and the
        // replacement may itself call setRetryWait() without deadlock.
        wait = retryWait;
    }
    if (wait)
        wait(duration, cancel);
    else
        realRetryWait(duration, cancel);
    // A replacement wait may return without looking at the token, so cancellation is checked here
    // before the next try.
    cancel.throwIfCancelled();
}

bool isGroq(const ProviderEndpoint& endpoint) {
    return endpoint.baseURL.contains(QLatin1String("groq.com"));
}

QJsonObject uploadJSON(const UploadAudio& audio, const QString& filename, const QByteArray& mime,
                       const ProviderEndpoint& endpoint, const std::optional<QString>& prompt,
                       const QString& format, const QStringList& granularities,
                       const CancellationToken& cancel) {
    HttpRequest request = OpenAICompatible::request(endpoint, QStringLiteral("/audio/transcriptions"));
    request.cancel = cancel;
    MultipartForm form;
    // The content type carries the boundary that separates the form's parts, so it must come from
    // the same form that writes the body.
    request.setHeader("Content-Type", form.contentType());
    form.field(QStringLiteral("model"), endpoint.transcriptionModel);
    form.field(QStringLiteral("response_format"), format);
    form.field(QStringLiteral("temperature"), QStringLiteral("0"));
    // With no language set the field is left out altogether rather than sent empty.
    if (!endpoint.language.isEmpty()) form.field(QStringLiteral("language"), endpoint.language);
    if (prompt) form.field(QStringLiteral("prompt"), *prompt);
    // The field is repeated once per granularity; upload() passes none.
    for (const QString& granularity : granularities)
        form.field(QStringLiteral("timestamp_granularities[]"), granularity);
    // An empty path means the audio is in memory and the body is built whole. Otherwise the form
    // is handed over as a source that reads the file while sending.
    if (audio.path.isEmpty()) {
        form.file(QStringLiteral("file"), filename, mime, audio.data);
        request.body = form.finish();
    } else {
        form.fileAt(QStringLiteral("file"), filename, mime, audio.path, audio.mostBytes);
        request.bodySource = form.finishStreamed();
    }
    return OpenAICompatible::send(request);
}

QString upload(const UploadAudio& audio, const QString& filename, const QByteArray& mime,
               const ProviderEndpoint& endpoint, const std::optional<QString>& prompt,
               const CancellationToken& cancel) {
    const QString format = isGroq(endpoint) ? QStringLiteral("verbose_json") : QStringLiteral("json");
    const QJsonObject reply = uploadJSON(audio, filename, mime, endpoint, prompt, format, {}, cancel);

    const QJsonValue language = reply.value(QLatin1String("language"));
    // The language the reply reports comes first, then the one the endpoint asked for. With
    // neither, `code` stays empty.
    std::optional<QString> code = language.isString() ? LanguageID::code(language.toString()) : std::nullopt;
    if (!code && !endpoint.language.isEmpty()) code = endpoint.language;
    // Stored even when empty, so an earlier take's language does not linger, and before the text
    // check, so a reply without text still updates it.
    setLastLanguage(code);

    const QJsonValue text = reply.value(QLatin1String("text"));
    if (!text.isString()) throw APIError::badResponse();
    return text.toString().trimmed();
}

QString transcribe(const Samples& samples, const ProviderEndpoint& endpoint, const QStringList& vocabulary,
                   const CancellationToken& cancel) {
    // Only a quiet take is copied to be raised.
    const std::optional<Samples> raisedCopy = AudioRecorder::raisedIfQuiet(samples);
    const Samples& raised = raisedCopy ? *raisedCopy : samples;
    // Keeps the original failure, which is what the caller gets if no different model turns up.
    std::exception_ptr first;
    try {
        return transcribeOnce(raised, endpoint, vocabulary, cancel);
    } catch (const std::exception& e) {
        if (!ModelResolver::isModelMissing(e)) throw;
        first = std::current_exception();
    }
    const auto replacement =
        ModelResolver::best(ModelResolver::Kind::transcription, endpoint, OpenAICompatible::models, cancel);
    // The same name again would only repeat the failure.
    if (!replacement || *replacement == endpoint.transcriptionModel) std::rethrow_exception(first);
    // Reported with the provider that found it: the settings may have moved on to another
    // provider while this take was uploading.
    if (const auto receiver = ModelResolver::onResolved())
        receiver(ModelResolver::Kind::transcription, endpoint.transcriptionModel, *replacement,
                 endpoint.provider);
    // Only this copy gets the new model; `endpoint` keeps the old name, which the key below needs.
    ProviderEndpoint retry = endpoint;
    retry.transcriptionModel = *replacement;
    QString text = transcribeOnce(raised, retry, vocabulary, cancel);
    {
        // Recorded only after the replacement has produced text; if the second attempt throws,
        // nothing is stored.
        std::lock_guard lock(replacementMutex);
        replacements.insert(replacementKey(endpoint), *replacement);
    }
    return text;
}

// The replacement recorded for this address and model, or the endpoint's own model when there is
// none.
QString answeringModel(const ProviderEndpoint& endpoint) {
    std::lock_guard lock(replacementMutex);
    return replacements.value(replacementKey(endpoint), endpoint.transcriptionModel);
}

// Decides which failures are worth another try. Among HTTP statuses, 429 and those from 500 up
// qualify, while 400 or 404 would fail the same way again. A 2xx reply that could not be read is
// not retried either.
bool isNetworkError(const std::exception& error) {
    // A reply past its ceiling would only be as large again.
    if (const auto* http = dynamic_cast<const HttpError*>(&error))
        return http->kind() != HttpError::Kind::replyTooLarge;
    if (const auto* api = dynamic_cast<const APIError*>(&error))
        return api->kind() == APIError::Kind::http && (api->status() == 429 || api->status() >= 500);
    return false;
}

// Removes stock phrases wherever they occur, not just at the end. "Hello. Thanks for watching!"
// loses its second sentence and is trimmed to "Hello.". Patterns with [^.!?]* run on to the end of
// the sentence, so "Please subscribe to my channel. Bye." becomes "Bye.". Text made up only of
// such phrases comes back empty.
QString stripHallucinations(const QString& text) {
    // Compiled once, on the first call, and shared by later ones.
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const char* pattern : {
                 R"((?i)\bthanks? (?:you )?for watching[.!]?)",
                 R"((?i)\bplease (?:like and )?subscribe[^.!?]*[.!?]?)",
                 R"((?i)subtitles? (?:by|created by)[^.!?]*[.!?]?)",
                 R"((?i)\bamara\.org[^.!?]*[.!?]?)",
                 R"((?i)transcribed by[^.!?]*[.!?]?)",
             })
            list << QRegularExpression(QString::fromLatin1(pattern),
                                       QRegularExpression::UseUnicodePropertiesOption);
        return list;
    }();
    QString out = text;
    for (const QRegularExpression& pattern : patterns)
        out.remove(pattern);
    return out.trimmed();
}

std::optional<QString> vocabularyPrompt(const QStringList& terms) {
    const QStringList cleaned = cleanTerms(terms, listTerms);
    if (cleaned.isEmpty()) return std::nullopt;
    return listPrompt(cleaned);
}

// The script hint comes before the vocabulary, joined by a space. With neither, the result is
// nullopt and uploadJSON() sends no prompt field.
std::optional<QString> prompt(const QString& language, const QStringList& vocabulary) {
    QStringList pieces;
    if (const auto hint = Indic::scriptPrompt(language)) pieces << *hint;
    if (const auto list = vocabularyPrompt(cleanTerms(vocabulary, dictationTerms))) pieces << *list;
    if (pieces.isEmpty()) return std::nullopt;
    return pieces.join(QLatin1Char(' '));
}

std::optional<QString> lastLanguage() {
    std::lock_guard lock(languageMutex);
    return lastLanguageValue;
}

void setLastLanguage(const std::optional<QString>& code) {
    std::lock_guard lock(languageMutex);
    lastLanguageValue = code;
}

void realRetryWait(milliseconds duration, const CancellationToken& cancel) {
    // A false return from the token's wait is treated as cancellation and ends the retries by
    // throwing.
    if (!cancel.wait(duration)) throw Cancelled();
}

// After the swap `wait` holds the previous function, so a caller can pass the result back in to
// restore it.
RetryWait setRetryWait(RetryWait wait) {
    std::lock_guard lock(waitMutex);
    std::swap(retryWait, wait);
    return wait;
}

} // namespace talvoren::Transcriber
