#pragma once

#include "speech/AudioRecorder.h"
#include "speech/Transcriber.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace talvoren {

struct WhisperOptions;

// The optional on-device Whisper engine: one multilingual model, downloaded from the model hub,
// loaded once per process and shared. Every operation that loads or runs the model blocks.
namespace OnDeviceWhisper {

// The model this engine runs and where it lives.
QString variant();
QString repository();
QString downloadBase(); // <app data>/Models
QString modelFolder();  // <download base>/models/<account>/<repository>/<variant>

bool isDownloaded();
// False at launch; true once a load has succeeded, for the rest of the process.
bool isReady();
// Whether the engine can serve this take; starts a background load when it could but isn't loaded.
bool isActive(bool useOnDeviceWhisper);
void prewarm(bool useOnDeviceWhisper);

// The language of the last transcribe(); the dictation pipeline clears it before a take.
std::optional<QString> lastLanguage();
void setLastLanguage(const std::optional<QString>& language);

// Fetches the model unless present (every file verified before it is placed), then loads it.
// progress gets 0...1 on any thread, finally 1.0.
void download(const std::function<void(double)>& progress);
// Why the last download in this process failed; none after a success or before any download.
// A download started where no window shows it (at the end of onboarding) leaves its reason here
// for the settings to show.
std::optional<QString> lastDownloadFailure();

// Text of 16 kHz mono samples; language "" detects. When detection looks wrong for the user's
// spoken languages, transcribes once more in the likelier one.
QString transcribe(const Samples& samples, const QString& language, const QStringList& vocabulary,
                   const QStringList& spokenLanguages);
// Timed pieces for meetings and files; no second pass, lastLanguage untouched.
std::vector<Transcriber::Segment> segments(const Samples& samples, const QString& language,
                                           const QStringList& vocabulary);

// The fixed decoding options for a pass.
WhisperOptions options(const QString& language, bool timestamps);
// The engine's text without special tokens (<|hi|>) and invented phrases.
QString cleaned(const QString& text);

} // namespace OnDeviceWhisper

} // namespace talvoren
