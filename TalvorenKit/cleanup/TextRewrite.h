#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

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
