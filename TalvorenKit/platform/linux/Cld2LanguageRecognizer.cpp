#include "platform/linux/Cld2LanguageRecognizer.h"

#include <algorithm>
#include <cstdio> // CLD2's public header uses FILE without including it
#include <cstring>
#include <limits>
#include <optional>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

namespace talvoren {

namespace {

// A score per kilobyte from which a text counts as fully fitting its language: ordinary sentences
// of a few words score 450 and more, strings of made-up words well under 250.
constexpr double kFullScore = 300.0;
// CLD2 calls its answer unreliable for very short text or two close languages; such an answer is
// at best even odds, below every threshold that lets a detection overrule something.
constexpr double kUnreliableWeight = 0.5;
// The likelihood given to an allowed language CLD2 did not score at all.
constexpr double kUnscoredProbability = 0.01;

bool isLanguage(CLD2::Language language) {
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE) return false;
    const char* code = CLD2::LanguageCode(language);
    // "xx-…" are CLD2's script-only stand-ins, "zz…" its test languages.
    return code && *code && std::strncmp(code, "xx-", 3) != 0 && std::strncmp(code, "zz", 2) != 0;
}

QString tagOf(CLD2::Language language) {
    const QString code = QString::fromLatin1(CLD2::LanguageCode(language));
    if (code == QLatin1String("iw")) return QStringLiteral("he");
    if (code == QLatin1String("no")) return QStringLiteral("nb");
    if (code == QLatin1String("zh")) return QStringLiteral("zh-Hans");
    return code;
}

std::optional<CLD2::Language> languageOf(const QString& tag) {
    if (tag.isEmpty()) return std::nullopt;
    const CLD2::Language language = CLD2::GetLanguageFromName(tag.toLatin1().constData());
    if (!isLanguage(language)) return std::nullopt;
    return language;
}

} // namespace

double Cld2LanguageRecognizer::probability(int percent, double normalizedScore, bool reliable) {
    const double share = std::clamp(percent, 0, 100) / 100.0;
    const double fit = std::clamp(normalizedScore / kFullScore, 0.0, 1.0);
    return share * fit * (reliable ? 1.0 : kUnreliableWeight);
}

QList<LanguageRecognizer::Hypothesis>
Cld2LanguageRecognizer::hypotheses(const QString& text, const QStringList& constraints, int maximum) const {
    if (maximum <= 0) return {};
    const QByteArray utf8 = text.toUtf8();
    if (utf8.trimmed().isEmpty() || utf8.size() > std::numeric_limits<int>::max()) return {};

    // CLD2 cannot be restricted to a set of languages: it is told they are likely, and whatever
    // else it answers is dropped.
    QList<CLD2::Language> allowed;
    QByteArray hint;
    for (const QString& tag : constraints) {
        const std::optional<CLD2::Language> language = languageOf(tag);
        if (!language || allowed.contains(*language)) continue;
        allowed << *language;
        if (!hint.isEmpty()) hint += ',';
        hint += CLD2::LanguageCode(*language);
    }
    if (!constraints.isEmpty() && allowed.isEmpty()) return {};

    const CLD2::CLDHints hints{hint.isEmpty() ? nullptr : hint.constData(), nullptr, CLD2::UNKNOWN_ENCODING,
                               CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language languages[3];
    int percents[3] = {};
    double scores[3] = {};
    int textBytes = 0;
    bool reliable = false;
    // Best effort: without it CLD2 answers nothing at all for a text of a word or two.
    CLD2::ExtDetectLanguageSummary(utf8.constData(), static_cast<int>(utf8.size()), true, &hints,
                                   CLD2::kCLDFlagBestEffort, languages, percents, scores, nullptr, &textBytes,
                                   &reliable);

    QList<Hypothesis> out;
    for (int i = 0; i < 3; ++i) {
        if (!isLanguage(languages[i])) continue;
        if (!allowed.isEmpty() && !allowed.contains(languages[i])) continue;
        const double p = probability(percents[i], scores[i], reliable);
        if (p > 0) out << Hypothesis{tagOf(languages[i]), p};
    }
    // A restricted recogniser always answers one of its languages. CLD2 scores only its best three;
    // when none of them is allowed, the allowed languages follow in the order they were given,
    // each as barely likely.
    if (out.isEmpty() && !allowed.isEmpty()) {
        for (const CLD2::Language language : allowed)
            out << Hypothesis{tagOf(language), kUnscoredProbability};
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Hypothesis& a, const Hypothesis& b) { return a.probability > b.probability; });
    if (out.size() > maximum) out.resize(maximum);
    return out;
}

namespace LanguageRecognizers {
const LanguageRecognizer& system() {
    static const Cld2LanguageRecognizer recognizer;
    return recognizer;
}
} // namespace LanguageRecognizers

} // namespace talvoren
