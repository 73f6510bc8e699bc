#pragma once

#include "platform/LanguageRecognizer.h"

#include <QHash>

#include <mutex>

namespace talvoren::testing {

// A recogniser whose answers the test sets, per text or for every text. Like a real one it keeps
// only the constrained languages and at most `maximum` of them; it also records each query.
class FakeLanguageRecognizer final : public LanguageRecognizer {
public:
    struct Query {
        QString text;
        QStringList constraints;
        int maximum{};
    };

    // Hypotheses best first.
    void answer(const QList<Hypothesis>& hypotheses);
    void answer(const QString& text, const QList<Hypothesis>& hypotheses);
    QList<Query> queries() const;

    bool isAvailable() const override { return true; }
    QList<Hypothesis> hypotheses(const QString& text, const QStringList& constraints,
                                 int maximum) const override;

private:
    mutable std::mutex m_mutex;
    QList<Hypothesis> m_default;
    QHash<QString, QList<Hypothesis>> m_byText;
    mutable QList<Query> m_queries;
};

} // namespace talvoren::testing
