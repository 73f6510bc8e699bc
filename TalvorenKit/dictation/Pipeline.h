#pragma once

#include "cleanup/CleanupInput.h"
#include "cleanup/ProfanityMode.h"
#include "platform/Cancellation.h"
#include "platform/LanguageRecognizer.h"
#include "platform/SoundClassifier.h"
#include "settings/FocusContext.h"
#include "settings/Provider.h"
#include "settings/ProviderEndpoint.h"
#include "settings/SharedTypes.h"
#include "speech/AudioRecorder.h"
#include "speech/LanguageID.h"
#include "speech/PreviewText.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace talvoren {

class AppSettings;
class HistoryStore;

// The result of speech-to-text of one take.
struct Transcript {
    QString text;
    QString engine; // the label of the engine that produced the text
    std::optional<LanguageID::Detection> language;
};

// The dictation road from a finished take to the text that is typed: transcription, clean-up
// and command mode. Every function blocks; run them off the main thread. What they read of the
// settings is taken beforehand, on the main thread, as one `Pipeline::Settings`.
namespace Pipeline {

// Everything the pipeline reads of the settings, at one moment.
struct Settings {
    Provider provider = Provider::groq;
    ProviderEndpoint endpoint;
    bool canUseCloud = false;
    QString language;
    QStringList spokenLanguages;
    QStringList dictionary;
    QStringList knownNames;
    bool indicSpeech = false;
    bool offlineFallback = false;
    bool useOnDeviceWhisper = false;
    CleanupMode cleanupMode = CleanupMode::automatic;
    QList<Snippet> snippets;
    QString customInstructions;
    QString outputLanguage;
    RegionalFormat regionalFormat = RegionalFormat::none;
    ProfanityMode profanity = ProfanityMode::cleanUp;
    bool fixGrammar = false;
    bool smartLists = false;
    bool emailFormatting = false;
    // The tone the settings give the field of the snapshot this was taken for.
    Tone tone = Tone::casual;
    // The user's newest dictations into that field's app (not commands), newest first, at most 5.
    QStringList recentMessages;

    // Set while the keyring is still being read for the key: gives the key, waiting for the read.
    std::function<QString()> pendingKey;
    // Off the main thread: puts the key in, once read, if it was still being read.
    void settleKey();

    // Main thread. `context` picks the tone and, with a history, the recent messages.
    static Settings from(const AppSettings& settings, const FocusContext& context = {},
                         const HistoryStore* history = nullptr);
};

// A finished take made ready to send: its silent ends trimmed and its pauses over 1.2 s cut to
// 0.5 s. `audio` is empty when the take holds no speech; `voicedSeconds` then tells a take too
// short to catch (under 0.2 s) from one without anyone speaking.
struct PreparedTake {
    std::optional<Samples> audio;
    double voicedSeconds = 0;
};

// Runs on the thread that finished the take, between the key's release and the request.
// `trackedVoice` is the voiced time the recorder counted while listening; with enough of it the
// sound classifier is not asked.
PreparedTake prepareTake(const Samples& recorded, double trackedVoice,
                         SoundClassifier& sounds = SoundClassifiers::system());

// prepareTake in two steps, so that a take whose chunks are already sent need not wait for the
// second: the check, which reads the recording in place, and the copy that is sent.
struct TakeCheck {
    AudioRecorder::TrimRange kept; // the recording without its silent ends
    bool speech = false;
};
TakeCheck checkTake(const Samples& recorded, double trackedVoice,
                    SoundClassifier& sounds = SoundClassifiers::system());
// The kept part of a recording that held speech, its long pauses tightened.
Samples tightenedTake(const Samples& recorded, const AudioRecorder::TrimRange& kept);

// Progress sentences for the user while an engine works.
using StatusCallback = std::function<void(const QString&)>;

// Speech-to-text of a take with the engine the settings choose: the provider's cloud
// transcription (with a second pass in another language or script when the first looks wrong,
// and the Indian-languages recogniser where it applies), or the on-device engines when
// `forceLocal` is set or the provider has no cloud transcription. A network failure falls back
// to the live-preview text, else to on-device recognition, while `offlineFallback` is on.
// Throws the cloud error when no fallback applies, and what the on-device engines throw.
Transcript transcribe(const Samples& samples, const Settings& settings, bool forceLocal,
                      const QStringList& extraVocabulary, const PreviewText& liveFallback,
                      const StatusCallback& onStatus = {},
                      const LanguageRecognizer& recognizer = LanguageRecognizers::system());

// What the clean-up engine gets for one raw transcript.
CleanupInput cleanupInput(const QString& raw, const FocusContext& context, const Settings& settings,
                          const QStringList& extraVocabulary, bool longForm);

// The clean-up of one raw transcript for the field `context` describes. Never throws.
CleanupResult polish(const QString& raw, const FocusContext& context, const Settings& settings,
                     std::optional<CleanupMode> mode, const QStringList& extraVocabulary, bool longForm);

// Carries out a spoken instruction: rewrites the selection, or writes a reply to the
// conversation on screen, or new text. Throws CommandError::noModel when no model may answer,
// else the model's own error.
QString command(const QString& instruction, const std::optional<QString>& selection,
                const FocusContext& context, const Settings& settings, const CancellationToken& cancel = {});

// The request command() sends: system instructions and prompt.
struct CommandRequest {
    QString instructions;
    QString prompt;
};
CommandRequest commandRequest(const QString& instruction, const std::optional<QString>& selection,
                              const FocusContext& context, const Settings& settings);

} // namespace Pipeline

} // namespace talvoren
