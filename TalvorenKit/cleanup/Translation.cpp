/*
 * Asks a language model to translate a cleaned dictation and lets the answer through only after
 * checking it. translateStrict sends the instructions with both the original words and the draft
 * to the cloud or device model, then strips and tests the answer. Every way out but the last gives
 * no value, so a caller sees one kind of failure.
 */
#include "cleanup/Translation.h"

#include "cleanup/AppleModel.h"
#include "cleanup/Chat.h"
#include "cleanup/CleanupPrompt.h"
#include "speech/LanguageID.h"

namespace talvoren::Cleanup {

QString translationInstructions(const QString& language) {
    QString out = QStringLiteral("Translate the message into ") + language +
                  QStringLiteral(". The output MUST be entirely in ") + language;
    // A prefix test, so a name such as "Hinglish (casual)" also gets the script demand.
    if (language.toLower().startsWith(QLatin1String("hinglish")))
        out += QStringLiteral(" written in Latin (Roman) letters, never Devanagari");
    // Nothing separates the pieces: a script sentence lands before the closing comma.
    out += scriptRule(language);
    out += QString::fromUtf8(
        ", with natural grammar and punctuation, as a native speaker would write it.\n"
        "Keep names, brands, email addresses, URLs and code exactly as they are. Write numbers, times, amounts "
        "and durations as digits (10 a.m., 15 minutes, \u20b9500). Keep the meaning and tone; don't add or drop "
        "anything.\n"
        "Output only the translated message.");
    return out;
}

std::optional<QString> translateStrict(const QString& text, const QString& original, const QString& language,
                                       bool canUseCloud, const ProviderEndpoint& endpoint,
                                       const CancellationToken& cancel, OnDeviceLanguageModel& onDevice) {
    const QString instructions = translationInstructions(language);
    const QString prompt =
        QStringLiteral("Original (as spoken):\n") + original + QStringLiteral("\n\nDraft:\n") + text;
    QString answer;
    try {
        // The device model's fitness is judged by the original words, not by the draft.
        if (canUseCloud) {
            answer = chat(instructions, prompt, endpoint.smart(), 0, cancel);
        } else if (AppleModel::isAvailable(onDevice) && !LanguageID::isHinglish(original) &&
                   LanguageID::hinglishLeftovers(original) <= 0 && AppleModel::canTranslate(original)) {
            answer = AppleModel::respond(instructions, prompt, cancel, onDevice);
        } else {
            return std::nullopt;
        }
    } catch (...) {
        // Anything thrown while choosing or asking a model becomes no value.
        return std::nullopt;
    }
    // Stripped before the tests, so that they judge exactly the text that would be returned.
    answer = stripThinking(answer);
    if (answer.isEmpty() || !LanguageID::matches(answer, language)) return std::nullopt;
    return answer;
}

} // namespace talvoren::Cleanup
