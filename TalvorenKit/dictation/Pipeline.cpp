/*
 * Copies the settings into one plain value and makes a finished recording ready to send. The
 * settings are copied while a key may still be pending; settleKey later fills in the key and
 * decides again whether the cloud may be used. checkTake finds the kept range and judges whether
 * it holds speech, and tightenedTake copies that range out; prepareTake chains the two and skips
 * the copy when there is no speech.
 */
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
    out.pendingKey = s.pendingKey();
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
            // Without a history the list stays empty; with one, the walk stops at the fifth match,
            // so the order of items() decides which five are kept.
            if (out.recentMessages.size() == 5) break;
            if (item.bundleID == context.bundleID && item.mode != DictationMode::command)
                out.recentMessages << item.text;
        }
    }
    return out;
}

void Settings::settleKey() {
    if (!pendingKey) return;
    // The exchange empties pendingKey before the wait, so a second call returns at the guard
    // above.
    endpoint.apiKey = std::exchange(pendingKey, {})().trimmed();
    // Decided again because the key has only now arrived: custom works without a key, local never
    // uses the cloud, and the others need a key that is not blank.
    canUseCloud = provider == Provider::custom || (provider != Provider::local && !endpoint.apiKey.isEmpty());
}

PreparedTake prepareTake(const Samples& recorded, double trackedVoice, SoundClassifier& sounds) {
    const TakeCheck check = checkTake(recorded, trackedVoice, sounds);
    PreparedTake take;
    take.voicedSeconds = check.kept.voicedSeconds;
    if (check.speech) take.audio = tightenedTake(recorded, check.kept);
    return take;
}

TakeCheck checkTake(const Samples& recorded, double trackedVoice, SoundClassifier& sounds) {
    TakeCheck check;
    check.kept = AudioRecorder::trimRange(recorded);
    // A view, not a copy: from 1600 to 17600 covers 16000 samples, and recorded must outlive it.
    const std::span<const float> kept(recorded.data() + check.kept.from,
                                      size_t(check.kept.to - check.kept.from));
    // With 1.0 s kept, a tracked 3.0 s passes without the classifier and a tracked 1.0 s asks it;
    // 0.1 s kept fails whatever was tracked.
    check.speech = check.kept.voicedSeconds >= 0.2 &&
                   (trackedVoice >= 2.5 || VoiceSense::summarize(kept, true, sounds).isSpeech);
    return check;
}

Samples tightenedTake(const Samples& recorded, const AudioRecorder::TrimRange& kept) {
    return VoiceSense::tightenPauses(
        std::span<const float>(recorded.data() + kept.from, size_t(kept.to - kept.from)), 1.2, 0.5);
}

} // namespace talvoren::Pipeline
