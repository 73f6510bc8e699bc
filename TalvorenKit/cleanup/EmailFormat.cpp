/*
 * Recognises mail windows and lays dictated text out as a letter. apply() first raises the names,
 * because the greeting and sign-off patterns tell a name by its capital. It then cuts the sign-off
 * from the end and the greeting from the front, and groups the sentences left between them into
 * paragraphs.
 */
#include "cleanup/EmailFormat.h"

#include "cleanup/TextHelpers.h"
#include "cleanup/TextRewrite.h"
#include "settings/PromptMode.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace talvoren::EmailFormat {

namespace {

using TextRewrite::Case;

QRegularExpression compiled(QStringView pattern, Case sensitivity = Case::sensitive) {
    return TextRewrite::fixed(pattern, sensitivity);
}

// "Mail" must be a whole word, so "Mailing list" does not count; the other names only have to
// begin at a word boundary.
const QRegularExpression& mailTabs() {
    static const QRegularExpression re = compiled(
        QStringLiteral(R"(\b(Gmail|Outlook|Inbox|Mail\b|Proton Mail|Yahoo Mail|Zoho Mail|Superhuman))"),
        Case::insensitive);
    return re;
}

// Words that often follow "hey" or "thanks" without being a name, in lower case for the lookup.
// The lookahead in greeting() repeats many of them, so a new word may belong in both lists.
const QSet<QString>& notNames() {
    static const QSet<QString> words{
        QStringLiteral("can"),       QStringLiteral("could"),     QStringLiteral("would"),
        QStringLiteral("will"),      QStringLiteral("just"),      QStringLiteral("i"),
        QStringLiteral("we"),        QStringLiteral("so"),        QStringLiteral("there"),
        QStringLiteral("all"),       QStringLiteral("everyone"),  QStringLiteral("team"),
        QStringLiteral("guys"),      QStringLiteral("folks"),     QStringLiteral("again"),
        QStringLiteral("a"),         QStringLiteral("for"),       QStringLiteral("much"),
        QStringLiteral("the"),       QStringLiteral("you"),       QStringLiteral("to"),
        QStringLiteral("and"),       QStringLiteral("please"),    QStringLiteral("it"),
        QStringLiteral("is"),        QStringLiteral("this"),      QStringLiteral("that"),
        QStringLiteral("my"),        QStringLiteral("our"),       QStringLiteral("sir"),
        QStringLiteral("madam"),     QStringLiteral("in"),        QStringLiteral("advance"),
        QStringLiteral("both"),      QStringLiteral("everybody"), QStringLiteral("how"),
        QStringLiteral("what"),      QStringLiteral("hope"),      QStringLiteral("quick"),
        QStringLiteral("regarding"),
    };
    return words;
}

// Group 1 is the greeting, group 2 up to three words of address, each with the space before it:
// "Dear Dr. Rao, the report" gives "Dear" and " Dr. Rao". The excluded words stop a capitalised
// "Could" from being read as a name, and the final lookahead demands text after the greeting.
const QRegularExpression& greeting() {
    static const QRegularExpression re = compiled(
        QStringLiteral(
            R"((?x)^(Hi|Hey|Hello|Dear|Good\s+(?:morning|afternoon|evening))((?:\s+(?:(?i:sir|ma'am|madam|team|all|)"
            R"(everyone|there|guys|folks)\b|(?:Mr|Mrs|Ms|Dr|Prof)\.?(?=\s+[A-Z])|(?!(?i:can|could|would|will|just|)"
            R"(i|we|so|again|a|for|much|the|you|to|and|please|it|is|this|that|my|our|in|how|what|hope|quick|)"
            R"(regarding)\b)[A-Z][\w'’-]*)){0,3})\s*[,!.:—-]?\s+(?=\S))"),
        Case::sensitive);
    return re;
}

// Counts only at the start, after a sentence end or on a new line, and must reach the end of the
// text with at most a name of two words behind it.
const QRegularExpression& signOff() {
    static const QRegularExpression re = compiled(
        QStringLiteral(
            R"((?x)(?:^|(?<=[.!?])\s+|\n+)((?:Many\s+)?Thanks(?:\s+(?:so\s+much|a\s+lot|again))?|)"
            R"(Thank\s+you(?:\s+so\s+much)?|Best(?:\s+regards)?|Kind\s+regards|Warm\s+regards|Regards|Cheers|)"
            R"(Sincerely|Talk\s+soon))"
            "\n"
            R"([,.!]?(?:\s+([A-Z][\w'’-]*(?:\s+[A-Z][\w'’-]*)?))?[.!]?\s*$)"),
        Case::sensitive);
    return re;
}

const std::array<QRegularExpression, 2>& namePatterns() {
    static const std::array<QRegularExpression, 2> res{
        compiled(QStringLiteral(R"((?i)^(hi|hey|hello|dear)\s+([a-z][\w'’-]*)\b)")),
        compiled(QStringLiteral(
            R"((?i)\b(thanks|thank you|regards|best regards|kind regards|cheers)[,.]?\s+([a-z][\w'’-]*)[.!]?\s*$)")),
    };
    return res;
}

// Both neighbours are lookarounds, so a split removes the white space and keeps the punctuation
// and the capital.
const QRegularExpression& sentenceGap() {
    static const QRegularExpression re = compiled(QStringLiteral(R"((?<=[.!?])\s+(?=[A-Z"“]))"));
    return re;
}

QString capitaliseAt(QString text, qsizetype start, qsizetype length) {
    return text.replace(start, length, TextRewrite::upperFirst(text.mid(start, length)));
}

// Raises the greeting or sign-off word together with the name beside it: "please send it thanks
// sam" becomes "please send it. Thanks Sam". The added full stop is also what lets signOff() find
// the phrase.
QString capitaliseNames(QString text) {
    for (std::size_t p = 0; p < namePatterns().size(); ++p) {
        const QRegularExpressionMatch m = namePatterns()[p].match(text);
        if (!m.hasMatch() || !m.hasCaptured(2)) continue;
        if (notNames().contains(m.captured(2).toLower())) continue;
        // The name first: it stands after the greeting word, so its range is not moved.
        text = capitaliseAt(text, m.capturedStart(2), m.capturedLength(2));
        text = capitaliseAt(text, m.capturedStart(1), m.capturedLength(1));
        if (p == 1) {
            // A sign-off run on from the last sentence gets the full stop it was spoken without.
            qsizetype at = m.capturedStart(1);
            while (at > 0 && text[at - 1].isSpace())
                --at;
            // Inserted last, because it shifts the captured ranges behind it.
            if (at > 0 && text[at - 1].isLetterOrNumber()) text.insert(at, u'.');
        }
    }
    return text;
}

// Pairs sentences from four upwards, so five give paragraphs of 2, 2 and 1. A body that already
// has line breaks keeps its own layout.
QString paragraphs(const QString& body) {
    if (body.contains(u'\n')) return body;
    const QStringList sentences = body.split(sentenceGap());
    if (sentences.size() < 4) return body;
    QStringList groups;
    for (qsizetype i = 0; i < sentences.size(); i += 2)
        groups << (i + 1 < sentences.size() ? sentences[i] + u' ' + sentences[i + 1] : sentences[i]);
    return groups.join(u"\n\n");
}

} // namespace

const QSet<QString>& mailApps() {
    static const QSet<QString> apps{
        QStringLiteral("com.apple.mail"),
        QStringLiteral("org.mozilla.Thunderbird"),
        QStringLiteral("org.gnome.Evolution"),
        QStringLiteral("org.gnome.Geary"),
        QStringLiteral("com.microsoft.Outlook"),
        QStringLiteral("com.readdle.smartemail-Mac"),
        QStringLiteral("com.superhuman.electron"),
        QStringLiteral("it.bloop.airmail2"),
        QStringLiteral("com.freron.MailMate"),
        QStringLiteral("com.mimestream.Mimestream"),
        QStringLiteral("com.google.Chrome.app.Gmail"),
        QStringLiteral("com.canarymail.mac"),
        QStringLiteral("com.edisonmail.edisonmail"),
    };
    return apps;
}

// The title is looked at only for browsers, so a document called "Inbox" in an editor is no mail.
bool isTarget(const QString& bundleID, const QString& windowTitle) {
    if (mailApps().contains(bundleID)) return true;
    return PromptMode::browsers().contains(bundleID) && mailTabs().match(windowTitle).hasMatch();
}

QString apply(const QString& text) {
    QString letter = capitaliseNames(text.trimmed());
    if (letter.isEmpty()) return text;

    QString signOffLine;
    const QRegularExpressionMatch end = signOff().match(letter);
    // A match at position 0 would leave no letter above it, so a bare "Thanks, Sam" is not split.
    if (end.hasMatch() && end.hasCaptured(1) && end.capturedStart() > 0) {
        signOffLine = TextRewrite::upperFirst(end.captured(1)) + u',';
        if (end.hasCaptured(2)) signOffLine += u'\n' + end.captured(2);
        // The full stop before the sign-off sits in a lookbehind, outside the match, so the body
        // keeps it.
        letter = letter.left(end.capturedStart()).trimmed();
    }

    QString greetingLine;
    QString body = letter;
    const QRegularExpressionMatch start = greeting().match(letter);
    if (start.hasMatch() && start.hasCaptured(1)) {
        const QString rest = letter.mid(start.capturedEnd());
        // With fewer than three words to follow, as in "Hi Sam, call me", the greeting stays in
        // the body.
        if (TextHelpers::wordCount(rest) >= 3) {
            greetingLine = start.captured(1) + start.captured(2) + u',';
            body = TextRewrite::upperFirst(rest);
        }
    }

    // Returns the argument, not the trimmed and capitalised copy, so text that is no letter is
    // untouched.
    if (greetingLine.isEmpty() && signOffLine.isEmpty()) return text;
    QStringList parts;
    for (const QString& part : {greetingLine, paragraphs(body), signOffLine})
        if (!part.isEmpty()) parts << part;
    return parts.join(u"\n\n");
}

} // namespace talvoren::EmailFormat
