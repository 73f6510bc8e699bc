/*
 * Recognises spoken corrections with regular expressions and carries out the literal ones. isEdit
 * first asks replacement for a pair of old and new words; if there is one, its presence in the
 * recent text decides, otherwise the normalised utterance is tried against the request patterns.
 * apply puts such a pair into a text. The patterns sit in function-local statics, compiled on
 * first use and only read afterwards.
 */
#include "cleanup/VoiceEdit.h"

#include "cleanup/TextHelpers.h"
#include "cleanup/TextRewrite.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace talvoren::VoiceEdit {

namespace {

using TextRewrite::Case;

QRegularExpression compiled(QStringView pattern, Case sensitivity = Case::sensitive) {
    return TextRewrite::fixed(pattern, sensitivity);
}

// Group 1 is the old wording and group 2 the new. Both are lazy, so the earliest "to", "with" or
// "for" that lets the whole utterance match splits them: "change ten to two to three" gives "ten"
// and "two to three".
const std::array<QRegularExpression, 2>& replacementPatterns() {
    static const std::array<QRegularExpression, 2> res{
        compiled(QStringLiteral(R"(^(?:(?:can you |please )?(?:change|replace|swap))\s+["“]?(.{1,40}?)["”]?)"
                                R"(\s+(?:to|with|for)\s+["“]?(.{1,40}?)["”]?$)"),
                 Case::insensitive),
        compiled(QStringLiteral(R"(^["“]?(.{1,30}?)["”]?\s+should (?:be|say)\s+["“]?(.{1,30}?)["”]?$)"),
                 Case::insensitive),
    };
    return res;
}

// Words that point at the text instead of quoting it: "change it to Friday" gives no literal words
// to look for.
const QStringList& vagueTargets() {
    static const QStringList targets{QStringLiteral("that"), QStringLiteral("it"), QStringLiteral("this"),
                                     QStringLiteral("the tone"), QStringLiteral("the text")};
    return targets;
}

// A request pattern with "%1" standing for the words that name the earlier text.
QRegularExpression request(const QString& pattern) {
    static const QString target =
        QStringLiteral(R"((that|it|this|the last (?:one|sentence|part|bit)|what i (?:just )?said))");
    return compiled(pattern.arg(target));
}

// These run on normalised text, so lower-case letters and single spaces are enough. A pattern
// ending in \b allows more words after it; one ending in $ must cover the whole utterance.
const std::array<QRegularExpression, 7>& editRequests() {
    static const std::array<QRegularExpression, 7> res{
        request(QStringLiteral(
            R"(^(?:can you |please )?make %1 (?:sound |a (?:bit|little) |much |more |less )*(shorter|longer|)"
            R"(formal|casual|friendlier|friendly|polite|politer|simpler|clearer|warmer|professional|concise|)"
            R"(crisper|stronger|softer|funnier|better|nicer|polished|a question|one line|bullet points|a list)\b)")),
        request(QStringLiteral(
            R"(^(?:can you |please )?(shorten|lengthen|rewrite|rephrase|reword|simplify|summari[sz]e|tidy up|)"
            R"(clean up|polish|formalise|formalize|expand) %1\b)")),
        request(QStringLiteral(
            R"(^(?:can you |please )?fix (?:the )?(?:grammar|spelling|tone|punctuation)(?: in| of)? %1\b)")),
        request(QStringLiteral(
            R"(^(?:can you |please )?(?:translate|convert|put|write) %1 (?:in|into|to) [a-z]+\b)")),
        request(QStringLiteral(
            R"(^(?:can you |please )?(?:turn|change|make) %1 into (?:a |an )?(list|bullet points|)"
            R"(bullets|email|message|question|tweet|paragraph|table)\b)")),
        compiled(QStringLiteral(
            R"(^(?:can you |please )?add (?:a |an )?.{1,30} (?:at the (?:end|start|beginning)|to (?:that|it|this))$)")),
        compiled(
            QStringLiteral(R"(^(?:can you |please )?(?:remove|delete|drop|cut) (?:the )?(?:last sentence|)"
                           R"(first sentence|last line|word .{1,20}|part about .{1,30})$)")),
    };
    return res;
}

const QRegularExpression& punctuation() {
    static const QRegularExpression re = compiled(QStringLiteral("[.,!?;:]"));
    return re;
}

const QRegularExpression& whiteSpace() {
    static const QRegularExpression re = compiled(QStringLiteral(R"(\s+)"));
    return re;
}

QString normalized(const QString& utterance) {
    QString out = utterance.toLower();
    // Punctuation goes before the blanks are joined, as removing it can leave two in a row: "make
    // that , shorter" becomes "make that shorter".
    out.remove(punctuation());
    out.replace(whiteSpace(), QStringLiteral(" "));
    return TextHelpers::trimBlanks(out);
}

} // namespace

std::optional<Replacement> replacement(const QString& utterance) {
    // End marks come off first, since the patterns run to the end and group 2 would take in a full
    // stop.
    const QString spoken = TextHelpers::trimChars(utterance.trimmed(), u".!?");
    for (const QRegularExpression& pattern : replacementPatterns()) {
        const QRegularExpressionMatch m = pattern.match(spoken);
        if (!m.hasMatch() || !m.hasCaptured(1) || !m.hasCaptured(2)) continue;
        // The first pattern that matches decides, even when its words make no replacement.
        Replacement found{TextHelpers::trimBlanks(m.captured(1)), TextHelpers::trimBlanks(m.captured(2))};
        if (vagueTargets().contains(found.from.toLower())) return std::nullopt;
        // A group can capture a mere blank, which trims to nothing, as in "replace   with x" with
        // three spaces.
        if (found.from.isEmpty() || found.to.isEmpty()) return std::nullopt;
        if (found.from.toLower() == found.to.toLower()) return std::nullopt;
        return found;
    }
    return std::nullopt;
}

std::optional<QString> apply(const Replacement& replacement, const QString& text) {
    const TextHelpers::FoundRange found = TextHelpers::findLoosely(text, replacement.from);
    if (!found.found()) return std::nullopt;
    QString to = replacement.to;
    // The case is only ever raised: "wednesday" put in for "Tuesday" becomes "Wednesday", but a
    // capitalised new word keeps its capital wherever it lands.
    if (TextRewrite::beginsUpper(QStringView(text).mid(found.start)) && TextRewrite::beginsLower(to))
        to = TextRewrite::upperFirst(to);
    return QString(text).replace(found.start, found.length, to);
}

bool isEdit(const QString& utterance, const QString& recent) {
    const QString plain = normalized(utterance);
    const qsizetype count = TextHelpers::wordCount(plain);
    if (count < 2 || count > 14) return false;
    // Works on the raw utterance, as the new words need their own case and punctuation. When the
    // old words are not in the recent text the answer is no, without trying the request patterns.
    if (const std::optional<Replacement> asked = replacement(utterance))
        return TextHelpers::findLoosely(recent, asked->from).found();
    for (const QRegularExpression& request : editRequests())
        if (request.match(plain).hasMatch()) return true;
    return false;
}

} // namespace talvoren::VoiceEdit
