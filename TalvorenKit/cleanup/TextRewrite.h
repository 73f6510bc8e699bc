#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace talvoren {

// The regular-expression and character helpers the local text transforms share.
namespace TextRewrite {

enum class Case { sensitive, insensitive };

// Compiles a fixed pattern with Unicode-aware \w, \b, \d and \s, JIT-optimised up front so the compiled
// object is only read afterwards and may be shared by all threads. Callers keep the result in a
// function-local static. A fixed pattern that does not compile is a programming error: the process stops.
QRegularExpression fixed(QStringView pattern, Case sensitivity);
// The same options for a pattern built from user data; no value when it does not compile.
std::optional<QRegularExpression> built(const QString& pattern, Case sensitivity);

// The template with "$1" to "$9" replaced by the match's groups; a group that took no part gives nothing.
QString expand(const QRegularExpressionMatch& match, QStringView tmpl);

// Every non-overlapping match replaced by the expanded template. Without a match the text comes back
// as it was given (the same shared string).
QString replaceAll(const QString& text, const QRegularExpression& re, QStringView tmpl);

// The text of every match over the whole text, in order.
QStringList matches(const QString& text, const QRegularExpression& re);
// The same for a pattern compiled now, case-sensitive; none for a pattern that does not compile.
QStringList matches(const QString& text, const QString& pattern);

// Every match of the text as given goes to the handler: a value replaces the match, no value leaves it.
using Handler = std::function<std::optional<QString>(const QRegularExpressionMatch&)>;
QString replaceEach(const QString& text, const QRegularExpression& re, const Handler& handler);

// A substitution: every match of the pattern replaced by the template. `needs` are lower-case words a
// match cannot do without; when none of them occurs in the text the pattern is not run at all, which
// spares most rules most of their scans. Empty `needs`: the pattern always runs. A `gate` is a cheaper
// pattern every match must contain (one that starts from a literal); without a gate match the rule is
// skipped too.
struct Rule {
    QRegularExpression pattern;
    QString replacement;
    QStringList needs;
    std::optional<QRegularExpression> gate;
};
Rule rule(QStringView pattern, QStringView replacement, Case sensitivity, QStringList needs = {});
Rule gated(Rule r, QStringView gate, Case sensitivity);

// A quick screen of which words a text may hold: the three- and four-character pieces of its case-folded
// form, hashed into bit sets. `mayContain` is false only when the word certainly does not occur in the text
// in any case (case-insensitive matching folds case the same way); a rare false "yes" merely lets a pattern
// run.
class WordScreen {
public:
    explicit WordScreen(const QString& text) : m_text(text) {}
    // The bit sets are built on the first question after a reset.
    void reset(const QString& text);
    // `word` is lower-case.
    bool mayContain(const QString& word) const;
    bool mayContainAny(const QStringList& words) const;

private:
    void build() const;

    QString m_text;
    mutable bool m_built = false;
    mutable QString m_folded;
    mutable std::array<quint64, 1024> m_threes{};
    mutable std::array<quint64, 1024> m_fours{};
};

// A text going through rules in order; the screen for the rules' `needs` is renewed only when a rule
// changed the text.
class RuleChain {
public:
    explicit RuleChain(const QString& text) : m_text(text), m_screen(text) {}

    const QString& text() const { return m_text; }
    bool admits(const Rule& rule) const;
    // A plain substitution, skipped when the rule's needs are absent.
    void apply(const Rule& rule);
    void apply(const std::vector<Rule>& rules);
    // The result of a step of the caller's own.
    void update(QString next);

private:
    QString m_text;
    WordScreen m_screen;
};

// The rules in order, each on the result of the one before.
QString applyRules(const std::vector<Rule>& rules, const QString& text);

// User-perceived characters (grapheme clusters).
QList<QStringView> characters(QStringView text);
qsizetype characterCount(QStringView text);
// Levenshtein distance over user-perceived characters; insertion, deletion and substitution cost 1.
int editDistance(QStringView a, QStringView b);

// The first code point of the text, or 0 for an empty text.
char32_t firstCodePoint(QStringView text);
bool beginsUpper(QStringView text);
bool beginsLower(QStringView text);
// The text with its first code point upper-cased.
QString upperFirst(const QString& text);

} // namespace TextRewrite

} // namespace talvoren
