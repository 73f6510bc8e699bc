#pragma once

#include "platform/LanguageRecognizer.h"

namespace talvoren {

// Language identification by CLD2, which reports for its (at most three) languages the share of
// the text in each, a score per kilobyte of text and one verdict on whether the answer is reliable.
class Cld2LanguageRecognizer final : public LanguageRecognizer {
public:
    bool isAvailable() const override { return true; }
    QList<Hypothesis> hypotheses(const QString& text, const QStringList& constraints,
                                 int maximum) const override;

    // CLD2's figures for one language, folded into one probability.
    static double probability(int percent, double normalizedScore, bool reliable);
};

} // namespace talvoren
