/*
 * Asks the smart cloud model to rewrite Urdu-script Hindi in Devanagari, then checks the answer
 * before handing it on. Without permission no request is made, and each failure ends in nullopt,
 * so the caller needs just one fallback.
 */
#include "cleanup/Devanagari.h"

#include "cleanup/Chat.h"
#include "speech/Indic.h"

namespace talvoren::Cleanup {

namespace {
qsizetype spaceSeparatedWords(const QString& text) {
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}
} // namespace

std::optional<QString> toDevanagari(const QString& text, bool canUseCloud, const ProviderEndpoint& endpoint,
                                    const CancellationToken& cancel) {
    if (!canUseCloud) return std::nullopt;
    static const QString instructions = QString::fromUtf8(
        "The text is spoken Hindi (Hindustani) that was written in Urdu (Perso-Arabic) letters by mistake. "
        "Rewrite it in Devanagari with standard Hindi spelling, word for word. This is transliteration, not "
        "translation: keep every word, its order and the meaning; don't add, drop, paraphrase or correct "
        "anything. Keep English words, names, numbers and punctuation as they are (use \u0964 for a full stop). "
        "Output only the rewritten text.");
    QString answer;
    try {
        answer = chat(instructions, text, endpoint.smart(), 0, cancel).trimmed();
    } catch (...) {
        // Whatever chat() throws stops here, which keeps the promise not to throw.
        return std::nullopt;
    }
    if (answer.isEmpty()) return std::nullopt;
    if (Indic::wrongScript(answer, QStringLiteral("hi"))) return std::nullopt;
    // A lower bound against dropped words: for a text of 10 words, an answer of 6 is refused and
    // one of 7 passes.
    if (static_cast<double>(spaceSeparatedWords(answer)) < 0.7 * static_cast<double>(spaceSeparatedWords(text)))
        return std::nullopt;
    return answer;
}

} // namespace talvoren::Cleanup
