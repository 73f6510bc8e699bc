/*
 * Turns the samples of a take into text, a language and an engine label. Takes forced local, or
 * whose provider has no cloud transcription, go to onDevice. The others are sent to the cloud,
 * with the Indian-languages recogniser started beside the request when a fitting language is
 * known. The cloud text then passes through stages whose order matters, as each works on the text
 * and detection left by the one before: a retry in another language, a script repair, and the
 * choice of the Indic text. Vocabulary fixes come last on the normal road; the offline fallbacks
 * return without them.
 */
#include "dictation/Pipeline.h"

#include "cleanup/Chat.h"
#include "cleanup/Devanagari.h"
#include "cleanup/VocabularyFix.h"
#include "speech/Indic.h"
#include "speech/IndicSpeech.h"
#include "speech/LocalSpeech.h"
#include "speech/Transcriber.h"

#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/OnDeviceWhisper.h"
#endif

#include <QFuture>
#include <QtConcurrent>

#include <cstdio>
#include <memory>

namespace talvoren::Pipeline {

namespace {

const QString turbo = QStringLiteral("whisper-large-v3-turbo");

void debugLine(const QString& line) {
    if (!Cleanup::debug()) return;
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed so that the line appears at once even when stdout is a pipe or a file.
    std::fflush(stdout);
}

// A copy of the endpoint that transcribes in `language`; the turbo model is swapped for the full
// one, which follows a forced language more faithfully.
ProviderEndpoint retryEndpoint(const ProviderEndpoint& endpoint, const QString& language) {
    ProviderEndpoint copy = endpoint;
    copy.language = language;
    // Other models are kept; only the language is forced for them.
    if (copy.transcriptionModel == turbo) copy.transcriptionModel = QStringLiteral("whisper-large-v3");
    return copy;
}

// For second passes only: the caller already holds a usable text, so a failure becomes an empty
// optional instead of ending the take.
std::optional<QString> cloudText(const Samples& samples, const ProviderEndpoint& endpoint,
                                 const QStringList& vocabulary) {
    try {
        return Transcriber::transcribe(samples, endpoint, vocabulary);
    } catch (...) {
        return std::nullopt;
    }
}

// How sure the language recogniser is that `text` is in `code`, from its five best guesses.
double score(const QString& text, const QString& code, const LanguageRecognizer& recognizer) {
    // A code the recogniser has no name for scores 0, just like a language missing from its five
    // guesses.
    const std::optional<QString> language = LanguageID::nlLanguage(code);
    if (!language) return 0;
    for (const LanguageRecognizer::Hypothesis& h : recognizer.hypotheses(text, {}, 5))
        if (h.language == *language) return h.probability;
    return 0;
}

// For debug lines: 0.25 fails at one digit and is met at two, giving 0.25, while 1 is met at once
// and becomes 1.0.
QString decimal(double value) {
    QString text = QString::number(value, 'g', 17);
    // The shortest form that reads back as the same number, with at least one digit after the point.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

// The Indian-languages recogniser, started before the cloud request when the language is known.
// It runs on the application's thread pool, which the application object waits for when it
// ends, so it never outlives main; a run whose text is not taken is cancelled when the take
// moves on, without holding the take up.
class IndicRun {
public:
    IndicRun(const Samples& samples, const QString& language) : m_language(language) {
        // The lambda captures the samples, the language and the token by value, because it may
        // still be running after this object is gone.
        m_text = QtConcurrent::run([samples, language, cancel = m_cancel]() -> std::optional<QString> {
            try {
                // Exceptions end here as an empty result; otherwise result() would throw them
                // again in the thread that takes the text.
                return IndicSpeech::transcribe(samples, language, cancel);
            } catch (...) {
                return std::nullopt;
            }
        });
    }
    ~IndicRun() { m_cancel.cancel(); }
    IndicRun(const IndicRun&) = delete;
    IndicRun& operator=(const IndicRun&) = delete;

    const QString& language() const { return m_language; }
    // Blocks until the run has finished.
    std::optional<QString> text() { return m_text.result(); }

private:
    QString m_language;
    CancellationToken m_cancel;
    QFuture<std::optional<QString>> m_text;
};

std::optional<QString> indicLanguage(const Settings& settings) {
    const QSet<QString>& languages = IndicSpeech::languages();
    // A fixed language is final: if the recogniser lacks it, the spoken languages are not tried
    // instead.
    if (!settings.language.isEmpty())
        return languages.contains(settings.language) ? std::optional(settings.language) : std::nullopt;
    // The first match wins, so the order of the spoken languages matters: with en, hi, ta, and hi
    // among the supported ones, hi is started.
    for (const QString& code : settings.spokenLanguages)
        if (languages.contains(code) && code != QLatin1String("en")) return code;
    return std::nullopt;
}

Transcript onDevice(const Samples& samples, const Settings& settings, const QStringList& vocabulary,
                    const StatusCallback& onStatus, const LanguageRecognizer& recognizer) {
    const LocalSpeech::Settings local{settings.useOnDeviceWhisper, settings.spokenLanguages};
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    // Cleared first, so that the language read after the run cannot be left over from an earlier
    // take.
    OnDeviceWhisper::setLastLanguage(std::nullopt);
#endif
    const QString text = LocalSpeech::transcribe(samples, settings.language, vocabulary, onStatus, local);
    std::optional<QString> guess;
    bool whisper = false;
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    whisper = OnDeviceWhisper::isActive(settings.useOnDeviceWhisper);
    if (whisper) guess = OnDeviceWhisper::lastLanguage();
#endif
    // Without Whisper there is no heard language to go by, so the one fixed in the settings serves
    // as the guess.
    if (!whisper && !settings.language.isEmpty()) guess = settings.language;
    // Detection sees the text as it was recognised; the vocabulary is applied only in the returned
    // copy.
    const auto detection = LanguageID::detect(text, guess, settings.spokenLanguages, recognizer);
    return {VocabularyFix::apply(text, vocabulary), LocalSpeech::engineLabel(settings.language, local), detection};
}

} // namespace

Transcript transcribe(const Samples& samples, const Settings& settings, bool forceLocal,
                      const QStringList& extraVocabulary, const PreviewText& liveFallback,
                      const StatusCallback& onStatus, const LanguageRecognizer& recognizer) {
    // Only the first 30 known names are passed here, while the dictionary and the extra vocabulary
    // go in whole.
    const QStringList vocabulary = settings.dictionary + extraVocabulary + settings.knownNames.mid(0, 30);
    if (forceLocal || !transcribesInCloud(settings.provider))
        return onDevice(samples, settings, vocabulary, onStatus, recognizer);

    const ProviderEndpoint& endpoint = settings.endpoint;
    std::optional<IndicRun> parallel;
    // Started before the cloud request so that both run at the same time; on an early return or a
    // throw the optional is destroyed, which cancels the run.
    if (settings.indicSpeech && IndicSpeech::isInstalled())
        if (const auto language = indicLanguage(settings)) parallel.emplace(samples, *language);

    QString text;
    try {
        // Cleared for the same reason as on the device road: lastLanguage is read below and must
        // belong to this take.
        Transcriber::setLastLanguage(std::nullopt);
        text = Transcriber::transcribe(samples, endpoint, vocabulary);
    } catch (const std::exception& error) {
        // The parallel recogniser's text is not wanted on this road; leaving cancels it.
        if (settings.offlineFallback && Transcriber::isNetworkError(error)) {
            // The preview text is already there, so it is preferred to a new recognition of the
            // samples.
            if (const QString live = liveFallback.text(); !live.isEmpty())
                return {live, QStringLiteral("apple-speech (live, offline fallback)"), std::nullopt};
            if (LocalSpeech::canTranscribeOffline()) {
                if (onStatus) onStatus(QStringLiteral("Offline: transcribing on device\u2026"));
                const LocalSpeech::Settings local{settings.useOnDeviceWhisper, settings.spokenLanguages};
                const QString offline =
                    LocalSpeech::transcribe(samples, settings.language, vocabulary, onStatus, local);
                return {offline, QStringLiteral("apple-speech (offline fallback)"), std::nullopt};
            }
        }
        // Rethrows the original exception with its own type, so the caller can still tell what
        // kind of error it was.
        throw;
    }
    text = Transcriber::stripHallucinations(text);
    const std::optional<QString> whisperLanguage = Transcriber::lastLanguage();
    std::optional<LanguageID::Detection> detection =
        LanguageID::detect(text, whisperLanguage, settings.spokenLanguages, recognizer);
    const QString model = Transcriber::answeringModel(endpoint);
    debugLine(QStringLiteral("debug heard [%1, %2\u2192%3]: %4")
                  .arg(model, whisperLanguage.value_or(QStringLiteral("?")),
                       detection ? detection->code : QStringLiteral("?"), text));

    // A language fixed in the settings is taken at its word; only automatic detection gets a
    // second hearing.
    if (settings.language.isEmpty()) {
        const std::optional<QString> detected = detection ? std::optional(detection->code) : std::nullopt;
        const auto alternative =
            LanguageID::shouldRetry(text, detected, settings.spokenLanguages, recognizer)
                ? LanguageID::alternative(text, detected, settings.spokenLanguages, recognizer)
                : std::nullopt;
        if (alternative) {
            // If the retry fails or comes back empty, the first text and its detection stay.
            const std::optional<QString> retry = cloudText(samples, retryEndpoint(endpoint, *alternative), vocabulary);
            if (retry && !retry->isEmpty()) {
                const QString retryText = Transcriber::stripHallucinations(*retry);
                // Each text is scored in its own language; a first text without a detected
                // language is scored as English.
                const double before = score(text, detected.value_or(QStringLiteral("en")), recognizer);
                double after = score(retryText, *alternative, recognizer);
                const bool hinglish = *alternative == QLatin1String("hi") && LanguageID::isHinglish(retryText);
                // Hinglish is raised to at least 1.0, so a low score for Hindi does not count
                // against it.
                if (hinglish) after = std::max(after, 1.0);
                debugLine(QStringLiteral("debug re-heard as %1 [%2] before %3 after %4: %5")
                              .arg(*alternative, model, decimal(before), decimal(after), retryText));
                // A first pass in a language the user does not list can be overruled despite a
                // higher score: with 0.9 before and 0.6 after, the retry wins only through this
                // rule, and with 0.4 after it loses.
                const bool neighbour = detected && !settings.spokenLanguages.contains(*detected) &&
                                       LanguageID::indianNeighbours(*detected, settings.spokenLanguages) &&
                                       after >= 0.5;
                if (after >= before || neighbour) {
                    text = retryText;
                    // Replaced together with the text, as the script check and the Indic choice
                    // below go by this code.
                    detection = LanguageID::Detection{*alternative, hinglish};
                }
            }
        }
    }

    // Hinglish is left in the script it was heard in. For the rest, the samples are sent again
    // with the detected language forced.
    if (detection && !detection->hinglish && Indic::wrongScript(text, detection->code)) {
        const QString code = detection->code;
        const std::optional<QString> fixed = cloudText(samples, retryEndpoint(endpoint, code), vocabulary);
        // Taken only if the script is now right; otherwise the earlier text stays.
        if (fixed && !fixed->isEmpty() && !Indic::wrongScript(*fixed, code)) {
            debugLine(QStringLiteral("debug script fix as %1: %2").arg(code, *fixed));
            text = Transcriber::stripHallucinations(*fixed);
        }
        // Last resort for Hindi: when the second hearing did not bring the right script either,
        // the text itself is converted, and it stays as it is if that gives nothing.
        if (code == QLatin1String("hi") && Indic::wrongScript(text, QStringLiteral("hi"))) {
            if (const auto devanagari = Cleanup::toDevanagari(text, settings.canUseCloud, endpoint)) {
                text = *devanagari;
                debugLine(QStringLiteral("debug transliterated to Devanagari: ") + text);
            }
        }
    }

    // Judged on the repaired text. Text that mixes in English, Hinglish and plain English keep the
    // cloud result.
    const bool indicApplies = detection && !detection->hinglish && !IndicSpeech::mixesEnglish(text) &&
                              IndicSpeech::languages().contains(detection->code) &&
                              detection->code != QLatin1String("en") && settings.indicSpeech &&
                              IndicSpeech::isInstalled();
    if (indicApplies) {
        std::optional<QString> indic;
        // The early run helps only if it guessed the language: started for hi with ta detected,
        // its text is ignored and the samples are recognised again in ta.
        if (parallel && parallel->language() == detection->code) {
            indic = parallel->text();
        } else {
            try {
                indic = IndicSpeech::transcribe(samples, detection->code);
            } catch (...) {
            }
        }
        // An empty or failed Indic run falls through to the cloud text below.
        if (indic && !indic->isEmpty()) {
            debugLine(QStringLiteral("debug IndicConformer [%1]: %2").arg(detection->code, *indic));
            return {VocabularyFix::apply(*indic, vocabulary), QStringLiteral("IndicConformer"), detection};
        }
    }
    return {VocabularyFix::apply(text, vocabulary), model, detection};
}

} // namespace talvoren::Pipeline
