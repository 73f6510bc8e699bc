#include "cleanup/CleanupEngine.h"

#include "cleanup/AnswerGuard.h"
#include "cleanup/AppleModel.h"
#include "cleanup/Chat.h"
#include "cleanup/CleanupPrompt.h"
#include "cleanup/CleanupRules.h"
#include "cleanup/CodeTerms.h"
#include "cleanup/ListFormat.h"
#include "cleanup/Regional.h"
#include "cleanup/SpokenEnglish.h"
#include "cleanup/TextHelpers.h"
#include "speech/Indic.h"
#include "speech/LanguageID.h"

#include <QList>

#include <algorithm>
#include <cstdio>

namespace talvoren {

namespace Cleanup {

namespace {

const QString apiLabel = QStringLiteral("api");
const QString appleLabel = QStringLiteral("apple");

void debugLine(const QString& line) {
    if (!debug()) return;
    std::printf("debug %s\n", qPrintable(line));
    std::fflush(stdout);
}

// The answer as a quoted string with its quotes, backslashes and control characters escaped, so
// that one debug line stays one line.
QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    return out + u'"';
}

QList<QString> engineOrder(CleanupMode mode) {
    switch (mode) {
    case CleanupMode::automatic:
        return {apiLabel, appleLabel};
    case CleanupMode::apple:
        return {appleLabel, apiLabel};
    case CleanupMode::api:
        return {apiLabel};
    case CleanupMode::rules:
    case CleanupMode::off:
        return {};
    }
    return {};
}

// A slow on-device answer may hold up the take only so long: 1.5 s, and 20 ms more per word, up to 4 s.
double onDeviceSeconds(const QString& raw) {
    return std::min(4.0, 1.5 + 0.02 * double(TextHelpers::wordCount(raw)));
}

struct Take {
    const CleanupInput& input; // prepared
    const Prompt& prompt;
    const QSet<QString>& allowed;
    bool translating;
};

std::optional<QString> askCloud(const Take& take, const ProviderEndpoint& endpoint) {
    // A translation is worth the larger model.
    const ProviderEndpoint used = take.translating ? endpoint.smart() : endpoint;
    try {
        return chat(take.prompt.instructions, take.prompt.message, used, 0.1);
    } catch (const std::exception& error) {
        debugLine(QStringLiteral("api error: ") + describe(error));
    } catch (...) {
        debugLine(QStringLiteral("api error: unknown"));
    }
    return std::nullopt;
}

std::optional<QString> askOnDevice(const Take& take, const EngineSeams& seams) {
    OnDeviceLanguageModel& model = seams.onDevice ? *seams.onDevice : OnDeviceLanguageModels::system();
    if (!AppleModel::isAvailable(model)) return std::nullopt;
    const QString& raw = take.input.raw;
    // The on-device model is not trusted to translate Hinglish or the scripts it handles poorly.
    if (take.translating && (LanguageID::isHinglish(raw) || LanguageID::hinglishLeftovers(raw) > 0 ||
                             !AppleModel::canTranslate(raw)))
        return std::nullopt;

    const Prompt& prompt = take.prompt;
    auto operation = [&prompt, &model](const CancellationToken& cancel) -> std::optional<QString> {
        try {
            return AppleModel::respond(prompt.instructions, prompt.message, cancel, model);
        } catch (...) {
            return std::nullopt;
        }
    };
    const double seconds = onDeviceSeconds(raw);
    if (seams.timeLimit) return seams.timeLimit(seconds, operation);
    return withLimit<QString>(seconds, operation);
}

// The answer made ready to type, or none when it must not be used.
std::optional<QString> judged(const Take& take, const QString& label, const QString& answer) {
    debugLine(label + QStringLiteral(" output: ") + quoted(answer));
    const CleanupInput& input = take.input;
    if (!take.translating) {
        // A model that answers an Indian-script dictation in Latin letters has transliterated it.
        const Indic::Script spoken = Indic::dominantScript(input.raw);
        if (spoken != Indic::Script::latin && spoken != Indic::Script::other &&
            Indic::dominantScript(answer) != spoken) {
            debugLine(label + QStringLiteral(" changed the script; ignored"));
            return std::nullopt;
        }
    }
    const std::optional<QString> guarded =
        sanitize(answer, input.raw, take.allowed, take.translating, input.tone == Tone::prompt);
    if (!guarded) return std::nullopt;
    return Regional::apply(input.context.continued(*guarded), input.regional);
}

} // namespace

TextPolish::Options finishingOptions(const CleanupInput& input) {
    TextPolish::Options options;
    options.profanity = input.profanity;
    options.dictionary = input.vocabulary;
    options.grammar = input.fixGrammar;
    options.tone = input.tone;
    options.translating = input.translating();
    options.lists = input.smartLists;
    options.bullet = ListFormat::bullet(input.context.bundleID, input.context.windowTitle);
    options.email = input.emailMode;
    return options;
}

CleanupResult run(const CleanupInput& original, CleanupMode mode, const ProviderEndpoint& endpoint,
                  bool canUseAPI, const EngineSeams& seams) {
    if (mode == CleanupMode::off) return {original.raw, QStringLiteral("off")};
    // A model asked to clean up nothing invents something; nothing stays nothing.
    if (original.raw.trimmed().isEmpty()) return {QString(), QStringLiteral("rules")};

    const bool translating = original.translating();
    CleanupInput input = original;
    input.raw = CodeTerms::apply(input.raw);
    // Grammar rules of spoken English would garble a text that is about to be translated.
    if (input.fixGrammar && !translating) input.raw = SpokenEnglish::fix(input.raw);
    const TextPolish::Options options = finishingOptions(input);

    if (mode != CleanupMode::rules) {
        if (const std::optional<QString> fast = fastPath(input))
            return {TextPolish::apply(*fast, options), QStringLiteral("fast")};
    }

    const QList<QString> order = engineOrder(mode);
    if (!order.isEmpty()) {
        // Built once, whichever engines are asked.
        const Prompt prompt = buildPrompt(input);
        const QSet<QString> allowed = allowedWords(input);
        const Take take{input, prompt, allowed, translating};
        for (const QString& label : order) {
            std::optional<QString> answer;
            if (label == apiLabel) {
                if (canUseAPI) answer = askCloud(take, endpoint);
            } else {
                answer = askOnDevice(take, seams);
            }
            if (!answer) continue;
            if (const std::optional<QString> text = judged(take, label, *answer))
                return {TextPolish::apply(*text, options), label};
        }
    }

    const QString ruled = rules(input.raw, input.tone, input.context.continuesSentence());
    return {TextPolish::apply(Regional::apply(ruled, input.regional), options), QStringLiteral("rules")};
}

} // namespace Cleanup

} // namespace talvoren
