#include "dictation/Pipeline.h"

#include "settings/AppSettings.h"
#include "settings/HistoryStore.h"
#include "speech/VoiceSense.h"

namespace talvoren::Pipeline {

Settings Settings::from(const AppSettings& s, const FocusContext& context, const HistoryStore* history) {
    Settings out;
    out.provider = s.provider();
    out.endpoint = s.endpoint();
    out.canUseCloud = s.canUseCloud();
    out.language = s.language();
    out.spokenLanguages = s.spokenLanguages();
    out.dictionary = s.dictionary();
    out.knownNames = s.knownNames();
    out.indicSpeech = s.indicSpeech();
    out.offlineFallback = s.offlineFallback();
    out.useOnDeviceWhisper = s.useOnDeviceWhisper();
    out.cleanupMode = s.cleanupMode();
    out.snippets = s.snippets();
    out.customInstructions = s.customInstructions();
    out.outputLanguage = s.outputLanguage();
    out.regionalFormat = s.regionalFormat();
    out.profanity = s.profanity();
    out.fixGrammar = s.fixGrammar();
    out.smartLists = s.smartLists();
    out.emailFormatting = s.emailFormatting();
    out.tone = s.tone(context);
    if (history) {
        // Entries without a mode are dictations from before modes were recorded.
        for (const HistoryItem& item : history->items()) {
            if (out.recentMessages.size() == 5) break;
            if (item.bundleID == context.bundleID && item.mode != DictationMode::command)
                out.recentMessages << item.text;
        }
    }
    return out;
}

PreparedTake prepareTake(const Samples& recorded, double trackedVoice, SoundClassifier& sounds) {
    const AudioRecorder::Trimmed trimmed = AudioRecorder::trimSilence(recorded);
    PreparedTake take;
    take.voicedSeconds = trimmed.voicedSeconds;
    const bool speech =
        trimmed.voicedSeconds >= 0.2 &&
        (trackedVoice >= 2.5 || VoiceSense::summarize(trimmed.samples, true, sounds).isSpeech);
    if (speech) take.audio = VoiceSense::tightenPauses(trimmed.samples, 1.2, 0.5);
    return take;
}

} // namespace talvoren::Pipeline
