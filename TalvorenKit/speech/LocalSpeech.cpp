/*
 * Chooses between the on-device Whisper model and the system's recogniser, and words the status,
 * label and error texts around them. The choice is made afresh on each call from the settings
 * passed in, and a build without ONNX Runtime comes out at the recogniser every time. Samples
 * handed in are normalised and give plain text, while a recording loaded from a file gives timed
 * segments; both go through the same engine choice.
 */
#include "speech/LocalSpeech.h"

#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/OnDeviceWhisper.h"
#endif

#include <QByteArray>

namespace talvoren {

LocalSpeechError::LocalSpeechError(Kind kind, QString language)
    : m_kind(kind), m_language(std::move(language)) {
    // Kept as a member because what() returns a pointer into these bytes. It is built in the body,
    // once the kind and language that message() reads are set.
    m_what = message().toUtf8();
}

QString LocalSpeechError::message() const {
    switch (m_kind) {
    case Kind::unsupportedLanguage:
        return QStringLiteral("The on-device speech engine doesn't support \u201C") + m_language +
               QStringLiteral("\u201D");
    case Kind::notAuthorized:
        return QStringLiteral(
            "Speech recognition on this computer isn't allowed for Talvoren. Add a free Groq key in Settings "
            "to transcribe in the cloud.");
    case Kind::unavailable:
        return QStringLiteral(
            "The speech engine isn't available right now. Check your internet connection, or "
            "add a free Groq key in Settings.");
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new kind lacks a message.
    return {};
}

namespace LocalSpeech {

namespace {
bool whisperActive(const Settings& settings) {
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    return OnDeviceWhisper::isActive(settings.useOnDeviceWhisper);
#else
    Q_UNUSED(settings);
    return false;
#endif
}
} // namespace

// This system has no dictation analyser, so the system engine is always the recogniser path;
// forceLegacy is still read by the live preview and the permission checks.
bool legacyRequested(const QByteArray& environmentValue) {
    return environmentValue == "1";
}

bool forceLegacy() {
    // A local static is initialised once even with concurrent first callers; changing the variable
    // later in the process has no effect.
    static const bool value = legacyRequested(qgetenv("TALVOREN_LEGACY_SPEECH"));
    return value;
}

QString transcribe(const Samples& samples, const QString& language, const QStringList& vocabulary,
                   const std::function<void(const QString&)>& onStatus,
                   [[maybe_unused]] const Settings& settings) {
    Q_UNUSED(onStatus); // only the analyser path reports model downloads
    // Both engines get the normalised samples here, whereas transcribeSegments passes a loaded
    // file on as it is.
    const Samples normalized = AudioRecorder::normalizeQuiet(samples);
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    if (whisperActive(settings))
        return OnDeviceWhisper::transcribe(normalized, language, vocabulary, settings.spokenLanguages);
#endif
    return legacyTranscribe(normalized, language, vocabulary).text;
}

std::vector<Transcriber::Segment> transcribeSegments(const QString& file, const QString& language,
                                                     const QStringList& vocabulary,
                                                     [[maybe_unused]] const Settings& settings) {
    const Samples samples = AudioRecorder::load(file);
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    if (whisperActive(settings)) return OnDeviceWhisper::segments(samples, language, vocabulary);
#endif
    return legacyTranscribe(samples, language, vocabulary).segments;
}

QString status(const QString& language) {
    // Permission comes first, so a refusal is reported even for an unsupported language. An
    // undecided permission doesn't count as a refusal, and the answer can still be "Ready".
    const auto authorization = SpeechRecognizers::shared()->authorizationStatus();
    if (authorization == SpeechRecognizers::Authorization::denied ||
        authorization == SpeechRecognizers::Authorization::restricted)
        return QStringLiteral("Speech Recognition is turned off for Talvoren");
    // The language's own recogniser: the US-English stand-by that takes would fall back to does not
    // make the language supported.
    auto recognizer = SpeechRecognizers::shared()->recognizer(language);
    if (!recognizer) return QStringLiteral("Language not supported");
    if (recognizer->supportsOnDeviceRecognition()) return QStringLiteral("Ready");
    return QStringLiteral("Ready (uses the speech service's servers)");
}

void downloadModel(const QString& language) {
    Q_UNUSED(language); // the recogniser's model comes with the system
    // Getting the permission is all there is to do, and this may ask the user, which status never
    // does.
    if (!requestAuthorization()) throw LocalSpeechError::notAuthorized();
}

QString engineLabel(const QString& language, const Settings& settings) {
    if (whisperActive(settings)) return QStringLiteral("apple-speech \u00B7 whisper on-device");
    // Unlike status, this accepts the US English stand-by, so the label fits the recogniser a take
    // would use. Having no recogniser at all gives the last label too.
    auto recognizer = legacyRecognizer(language);
    if (recognizer && recognizer->supportsOnDeviceRecognition()) return QStringLiteral("apple-speech");
    return QStringLiteral("apple-dictation (Apple servers)");
}

bool canTranscribeOffline() {
    // Looks only at the recogniser for an empty language code, or its US English stand-by; the
    // Whisper model plays no part in the answer.
    auto recognizer = legacyRecognizer(QString());
    return recognizer && recognizer->supportsOnDeviceRecognition();
}

} // namespace LocalSpeech

} // namespace talvoren
