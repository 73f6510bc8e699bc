#include "speech/LocalSpeech.h"

#ifdef TALVOREN_HAVE_ONNXRUNTIME
#include "speech/OnDeviceWhisper.h"
#endif

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <stdexcept>

namespace talvoren {

LocalSpeechError::LocalSpeechError(Kind kind, QString language) : m_kind(kind), m_language(std::move(language)) {
    m_what = message().toUtf8();
}

QString LocalSpeechError::message() const {
    switch (m_kind) {
    case Kind::unsupportedLanguage:
        return QStringLiteral("Apple's speech engine doesn't support \u201C") + m_language + QStringLiteral("\u201D");
    case Kind::notAuthorized:
        return QStringLiteral("Allow Speech Recognition for Talvoren in System Settings \u2192 Privacy & Security \u2192 "
                              "Speech Recognition.");
    case Kind::unavailable:
        return QStringLiteral("Apple's speech engine isn't available right now. Check your internet connection, or "
                              "add a free Groq key in Settings.");
    }
    return {};
}

namespace LocalSpeech {

namespace {
// Stand-ins for the shared audio helpers (quiet-take gain, any-format decoding) while they are built.
Samples quietNormalized(const Samples& samples) { return samples; }
Samples loadedSamples(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    const qsizetype data = bytes.indexOf("data");
    if (!bytes.startsWith("RIFF") || data < 0) throw std::runtime_error("Not a WAV file");
    Samples out;
    for (qsizetype at = data + 8; at + 1 < bytes.size(); at += 2)
        out.push_back(qFromLittleEndian<qint16>(bytes.constData() + at) / 32767.0f);
    return out;
}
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
bool legacyRequested(const QByteArray& environmentValue) { return environmentValue == "1"; }

bool forceLegacy() {
    static const bool value = legacyRequested(qgetenv("TALVOREN_LEGACY_SPEECH"));
    return value;
}

QString transcribe(const Samples& samples, const QString& language, const QStringList& vocabulary,
                   const std::function<void(const QString&)>& onStatus, const Settings& settings) {
    Q_UNUSED(onStatus); // only the analyser path reports model downloads
    const Samples normalized = quietNormalized(samples);
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    if (whisperActive(settings))
        return OnDeviceWhisper::transcribe(normalized, language, vocabulary, settings.spokenLanguages);
#endif
    return legacyTranscribe(normalized, language, vocabulary).text;
}

std::vector<Transcriber::Segment> transcribeSegments(const QString& file, const QString& language,
                                                     const QStringList& vocabulary, const Settings& settings) {
    const Samples samples = loadedSamples(file);
#ifdef TALVOREN_HAVE_ONNXRUNTIME
    if (whisperActive(settings)) return OnDeviceWhisper::segments(samples, language, vocabulary);
#endif
    return legacyTranscribe(samples, language, vocabulary).segments;
}

QString status(const QString& language) {
    const auto authorization = SpeechRecognizers::shared()->authorizationStatus();
    if (authorization == SpeechRecognizers::Authorization::denied ||
        authorization == SpeechRecognizers::Authorization::restricted)
        return QStringLiteral("Speech Recognition is turned off for Talvoren");
    auto recognizer = legacyRecognizer(language);
    if (!recognizer) return QStringLiteral("Language not supported");
    if (recognizer->supportsOnDeviceRecognition()) return QStringLiteral("Ready");
    return QStringLiteral("Ready (uses Apple's servers)");
}

void downloadModel(const QString& language) {
    Q_UNUSED(language); // the recogniser's model comes with the system
    if (!requestAuthorization()) throw LocalSpeechError::notAuthorized();
}

QString engineLabel(const QString& language, const Settings& settings) {
    if (whisperActive(settings)) return QStringLiteral("apple-speech \u00B7 whisper on-device");
    auto recognizer = legacyRecognizer(language);
    if (recognizer && recognizer->supportsOnDeviceRecognition()) return QStringLiteral("apple-speech");
    return QStringLiteral("apple-dictation (Apple servers)");
}

bool canTranscribeOffline() {
    auto recognizer = legacyRecognizer(QString());
    return recognizer && recognizer->supportsOnDeviceRecognition();
}

} // namespace LocalSpeech

} // namespace talvoren
