#pragma once

#include <QString>
#include <QStringList>

namespace talvoren {

// Puts the user's vocabulary terms back where the recogniser misheard them: a single word, or a run of
// up to three words, that sounds like a term (by consonant skeleton and edit distance) becomes the term
// as the user spelled it. Pure, never fails; any thread.
namespace VocabularyFix {

QString apply(const QString& text, const QStringList& vocabulary);
// The consonant skeleton: "Marvolt", "marvelt" and "mar vault" all give "mrvlt".
QString skeleton(const QString& text);
// Levenshtein distance over user-perceived characters.
int distance(const QString& a, const QString& b);

} // namespace VocabularyFix

} // namespace talvoren
