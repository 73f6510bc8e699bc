#pragma once

#include "platform/SpeechRecognizer.h"
#include "speech/AudioRecorder.h"
#include "speech/Transcriber.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <span>
#include <vector>

namespace talvoren {

class LocalSpeechError : public std::exception {
public:
    enum class Kind { unsupportedLanguage, notAuthorized, unavailable };

    static LocalSpeechError unsupportedLanguage(const QString& code) { return {Kind::unsupportedLanguage, code}; }
    static LocalSpeechError notAuthorized() { return {Kind::notAuthorized, {}}; }
    static LocalSpeechError unavailable() { return {Kind::unavailable, {}}; }

    Kind kind() const { return m_kind; }
    QString language() const { return m_language; }
    QString message() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    LocalSpeechError(Kind kind, QString language);
    Kind m_kind;
    QString m_language;
    QByteArray m_what;
};

// Speech to text on this computer: the on-device Whisper model when it is active, otherwise the
// system's recogniser. Every operation blocks; none needs the main thread.
namespace LocalSpeech {

// What the caller knows of the user's settings that decides the engine.
struct Settings {
    bool useOnDeviceWhisper = false;
    QStringList spokenLanguages;
};

// A slice of a recording and its start in seconds.
struct Chunk {
    double offset = 0;
    std::span<const float> samples;
};

// TALVOREN_LEGACY_SPEECH=1, read once per process.
bool forceLegacy();
// Whether a value of that variable asks for the older path: exactly "1".
bool legacyRequested(const QByteArray& environmentValue);

QString transcribe(const Samples& samples, const QString& language, const QStringList& vocabulary,
                   const std::function<void(const QString&)>& onStatus = {}, const Settings& settings = {});
std::vector<Transcriber::Segment> transcribeSegments(const QString& file, const QString& language,
                                                     const QStringList& vocabulary, const Settings& settings = {});
// A one-line readiness text for the settings window and onboarding; never asks the user.
QString status(const QString& language);
void downloadModel(const QString& language);
QString engineLabel(const QString& language, const Settings& settings = {});
bool canTranscribeOffline();

// The speech permission, asking the user only when it was never decided.
bool requestAuthorization();
// Cuts a long recording at its quietest points so no chunk is longer than maxSeconds.
std::vector<Chunk> chunks(std::span<const float> samples, double maxSeconds, double minSeconds);

// The recogniser path, open for the file transcription and tests.
std::shared_ptr<SpeechRecognizer> legacyRecognizer(const QString& language);
struct LegacyResult {
    QString text;
    std::vector<Transcriber::Segment> segments;
};
LegacyResult legacyTranscribe(std::span<const float> samples, const QString& language, const QStringList& vocabulary);
// Words more than 0.9 s apart start a new segment.
std::vector<Transcriber::Segment> timedSegments(const SpeechTranscription& transcription, double offset);

} // namespace LocalSpeech

} // namespace talvoren
