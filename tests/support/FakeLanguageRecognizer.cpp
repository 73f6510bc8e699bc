/*
 * Answers each query from hypotheses set beforehand, with one mutex guarding both the answers and
 * the query log.
 */
#include "support/FakeLanguageRecognizer.h"

namespace talvoren::testing {

void FakeLanguageRecognizer::answer(const QList<Hypothesis>& hypotheses) {
    std::lock_guard lock(m_mutex);
    m_default = hypotheses;
}

void FakeLanguageRecognizer::answer(const QString& text, const QList<Hypothesis>& hypotheses) {
    std::lock_guard lock(m_mutex);
    m_byText.insert(text, hypotheses);
}

QList<FakeLanguageRecognizer::Query> FakeLanguageRecognizer::queries() const {
    std::lock_guard lock(m_mutex);
    return m_queries;
}

QList<LanguageRecognizer::Hypothesis>
FakeLanguageRecognizer::hypotheses(const QString& text, const QStringList& constraints, int maximum) const {
    std::lock_guard lock(m_mutex);
    m_queries << Query{text, constraints, maximum};
    QList<Hypothesis> out;
    // A text with its own entry doesn't fall back to the default, even if that entry is an empty
    // list.
    for (const Hypothesis& h : m_byText.value(text, m_default)) {
        // The limit counts kept entries: en, de with constraint de and maximum 1 still gives de.
        if (out.size() >= maximum) break;
        if (constraints.isEmpty() || constraints.contains(h.language)) out << h;
    }
    return out;
}

} // namespace talvoren::testing
