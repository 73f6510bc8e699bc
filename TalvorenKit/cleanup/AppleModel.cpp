/*
 * Puts a few plain calls in front of the on-device model, each asking for its availability afresh,
 * so a change of state shows at the next call. The script check stands apart and looks only at the
 * text.
 */
#include "cleanup/AppleModel.h"

#include "settings/APIError.h"

#include <QList>

namespace talvoren::AppleModel {

using Availability = OnDeviceLanguageModel::Availability;

bool isAvailable(OnDeviceLanguageModel& model) {
    return model.availability() == Availability::available;
}

QString respond(const QString& instructions, const QString& prompt, const CancellationToken& cancel,
                OnDeviceLanguageModel& model) {
    // Only this state is turned into an error here; in the others the model is still asked and its
    // own error reaches the caller.
    if (model.availability() == Availability::unsupportedSystem) throw APIError::badResponse();
    return model.respond(instructions, prompt, cancel);
}

void prewarm(OnDeviceLanguageModel& model) {
    if (isAvailable(model)) model.prewarm();
}

QString status(OnDeviceLanguageModel& model) {
    switch (model.availability()) {
    case Availability::unsupportedSystem:
        return QStringLiteral("Not available on this system");
    case Availability::available:
        return QStringLiteral("Ready");
    case Availability::deviceNotEligible:
        return QStringLiteral("This computer has no on-device language model");
    case Availability::notEnabled:
        return QStringLiteral("The on-device language model is turned off");
    case Availability::modelNotReady:
        return QStringLiteral("The on-device model is still downloading");
    case Availability::unavailable:
        return QStringLiteral("Unavailable");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("Unavailable");
}

bool canTranslate(const QString& text) {
    // Goes by whole code points, so a letter stored as a surrogate pair is judged as one.
    for (const uint c : text.toUcs4()) {
        // Combining marks count like letters, because vowel signs are marks. Digits and
        // punctuation pass in any script: "५" passes, "क" (U+0915) does not.
        if (!QChar::isLetter(c) && !(QChar::category(c) == QChar::Mark_SpacingCombining) &&
            QChar::category(c) != QChar::Mark_NonSpacing)
            continue;
        // Alphabetic scalars of the Indian scripts, Arabic and the U+0370-U+0FFF block of
        // scripts (Greek to Tibetan); Latin, CJK and everything else pass.
        if ((c >= 0x0370 && c <= 0x0FFF) || (c >= 0xA8E0 && c <= 0xA8FF) || (c >= 0xFB50 && c <= 0xFDFF) ||
            (c >= 0xFE70 && c <= 0xFEFF))
            return false;
    }
    return true;
}

} // namespace talvoren::AppleModel
