#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace talvoren::ChangeExplainer {

enum class Kind { same, removed, added };

// One word exactly as in its text, punctuation included: a removed word comes from the raw
// transcript, the others from the final text.
struct Token {
    QString text;
    Kind kind = Kind::same;
    friend bool operator==(const Token&, const Token&) = default;
};

// Beyond this many word pairs the texts are not compared: the final text is shown unmarked.
constexpr qint64 maxPairs = 250000;

// The word-level difference from `raw` to `text`, in reading order. Words are matched on their
// letters and digits, case aside; on a tie the new word comes before the old one.
QList<Token> diff(const QString& raw, const QString& text);
// One to seven plain sentences naming the kinds of change clean-up made.
QStringList summary(const QString& raw, const QString& text);

} // namespace talvoren::ChangeExplainer
