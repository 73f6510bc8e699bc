#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace talvoren {

// Tells which language a piece of text is written in.
//
// Contract: stateless and reentrant, so any thread may call it, concurrently; each call looks only
// at the text it is given and nothing is kept between calls. Languages are named by lower-case
// ISO 639 codes, with "nb" for Norwegian Bokmål and "zh-Hans" / "zh-Hant" for the two Chinese
// scripts; a recogniser may name languages no speech engine knows. "Unavailable" means no
// recogniser is installed: every query then yields no hypotheses.
class LanguageRecognizer {
public:
    struct Hypothesis {
        QString language;
        double probability{}; // in (0, 1]; a query's hypotheses sum to at most 1
    };

    virtual ~LanguageRecognizer() = default;

    virtual bool isAvailable() const = 0;
    // The likeliest languages of `text`, best first, at most `maximum` of them. A non-empty
    // `constraints` restricts the answer to those languages; none when nothing is recognised.
    virtual QList<Hypothesis> hypotheses(const QString& text, const QStringList& constraints,
                                         int maximum) const = 0;
};

namespace LanguageRecognizers {
// The desktop's recogniser (CLD2), shared by the whole process; it lives until exit.
const LanguageRecognizer& system();
} // namespace LanguageRecognizers

} // namespace talvoren
