/*
 * Writes spoken code terms as code in four passes: underscores, file names, dotfiles and case
 * commands. Each pass reads the text the one before it left, so their order is part of the result.
 * The patterns are local statics, compiled on first use and only read afterwards.
 */
#include "cleanup/CodeTerms.h"

#include "cleanup/TextHelpers.h"
#include "cleanup/TextRewrite.h"

#include <QRegularExpression>

namespace talvoren::CodeTerms {

namespace {

using TextRewrite::Case;

QRegularExpression compiled(QStringView pattern, Case sensitivity = Case::sensitive) {
    return TextRewrite::fixed(pattern, sensitivity);
}

// A whole chain of words joined by the spoken word, so 'a underscore b underscore c' is one
// match. Words may already hold underscores, which lets a chain continue a written identifier.
const QRegularExpression& underscoreChain() {
    static const QRegularExpression re =
        compiled(QStringLiteral(R"(\b[A-Za-z0-9_]+(?:\s+underscore\s+[A-Za-z0-9_]+)+\b)"), Case::insensitive);
    return re;
}

// The name may hold underscores, so one joined by the pass before is taken whole. The closing \b
// settles extensions that share a beginning: in "config dot json" the branch js fails before the
// "o" and json is tried.
const QRegularExpression& fileName() {
    static const QRegularExpression re = compiled(
        QStringLiteral(
            R"(\b([A-Za-z0-9_-]+)\s+dot\s+(js|ts|tsx|jsx|mjs|py|json|md|swift|yml|yaml|toml|txt|css|)"
            R"(scss|html|sh|zsh|go|rs|rb|java|kt|sql|csv|lock|xml|plist|vue|svelte|php|c|cpp|h|m|)"
            R"(ipynb|pdf|png|svg)\b)"),
        Case::insensitive);
    return re;
}

// The space before "dot" is captured and written back by $1, so "open dot env" keeps its gap:
// "open .env".
const QRegularExpression& dotfile() {
    static const QRegularExpression re = compiled(
        QStringLiteral(R"((^|\s)dot\s+(env|gitignore|zshrc|bashrc|npmrc|github|vscode|cursor|claude)\b)"),
        Case::insensitive);
    return re;
}

// Takes one to five words, as few as reach the end, punctuation or a stop word such as "and"; a
// longer run gives no match.
const QRegularExpression& caseCommand() {
    static const QRegularExpression re = compiled(
        QStringLiteral(
            R"((?x)\b(camel|snake|kebab|pascal|constant|screaming\s+snake|upper\s+snake|title)[\s-]?case[,:]?\s+)"
            "\n"
            R"(((?:[A-Za-z0-9]+(?:\s+|(?=[.,;:!?)])|$)){1,5}?))"
            "\n"
            R"((?=$|[.,;:!?)]|\s*\b(?:and|to|in|for|with|then|please|the|from|on|is|as|inside|into|instead|so)\b))"),
        Case::insensitive);
    return re;
}

const QRegularExpression& whiteSpace() {
    static const QRegularExpression re = compiled(QStringLiteral(R"(\s+)"));
    return re;
}

QString joinUnderscores(const QString& chain) {
    QStringList kept;
    for (const QString& piece : chain.split(whiteSpace(), Qt::SkipEmptyParts))
        if (piece.compare(u"underscore", Qt::CaseInsensitive) != 0) kept << piece;
    return kept.join(u'_');
}

QString convert(const QStringList& words, QString style) {
    style.replace(whiteSpace(), QStringLiteral(" "));
    auto upperFirst = [](const QStringList& in, qsizetype from) {
        QStringList out = in;
        for (qsizetype i = from; i < out.size(); ++i)
            out[i] = TextRewrite::upperFirst(out[i]);
        return out;
    };
    if (style == u"camel") return upperFirst(words, 1).join(QString());
    if (style == u"pascal") return upperFirst(words, 0).join(QString());
    if (style == u"snake") return words.join(u'_');
    if (style == u"kebab") return words.join(u'-');
    if (style == u"title") return upperFirst(words, 0).join(u' ');
    // Constant, screaming snake and upper snake all end here: "max retry count" gives
    // MAX_RETRY_COUNT.
    return words.join(u'_').toUpper();
}

std::optional<QString> writeCaseCommand(const QRegularExpressionMatch& m) {
    if (!m.hasCaptured(1) || !m.hasCaptured(2)) return std::nullopt;
    const QString spoken = m.captured(2);
    QStringList words = spoken.split(whiteSpace(), Qt::SkipEmptyParts);
    if (words.isEmpty()) return std::nullopt;
    // Without this, "camel case User ID" would give UserID instead of userId.
    for (QString& word : words)
        word = word.toLower();
    QString written = convert(words, m.captured(1).toLower());
    // The space before the word that ended the command stays.
    if (spoken.endsWith(u' ')) written += u' ';
    return written;
}

} // namespace

QString apply(const QString& text) {
    QString out = TextRewrite::replaceEach(text, underscoreChain(), [](const QRegularExpressionMatch& m) {
        return std::optional<QString>(joinUnderscores(m.captured()));
    });
    // File names go before case commands: in "snake case user id dot py" the new "." ends the
    // command, giving user_id.py; the other way round "dot py" would be swallowed into the
    // identifier.
    out = TextRewrite::replaceAll(out, fileName(), u"$1.$2");
    out = TextRewrite::replaceAll(out, dotfile(), u"$1.$2");
    return TextRewrite::replaceEach(out, caseCommand(), writeCaseCommand);
}

} // namespace talvoren::CodeTerms
