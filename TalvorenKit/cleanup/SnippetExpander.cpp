/*
 * Replaces trigger phrases in a text with stored expansions, either when the trigger is the whole
 * utterance or wherever it stands inside a longer text. Both routes reduce triggers with
 * normalize() and send the chosen expansion through fill(), which puts in dates, times and
 * clipboard text. The inline route also turns each trigger into a regular expression, kept in a
 * cache that calls share behind a mutex. The clipboard is reached through a supplier, called only
 * when a matched expansion asks for it.
 */
#include "cleanup/SnippetExpander.h"

#include "cleanup/TextHelpers.h"
#include "cleanup/TextRewrite.h"
#include "platform/Clipboard.h"
#include "settings/DateStyle.h"

#include <QHash>
#include <QLocale>
#include <QMutex>

#include <algorithm>

namespace talvoren::SnippetExpander {

namespace {

using TextRewrite::Case;

bool isWordPart(char32_t c) { return TextHelpers::isAlphanumeric(c); }

// Trigger patterns come from the user's list, so they are built at run time; each distinct one is
// compiled once and kept.
std::optional<QRegularExpression> triggerPattern(const QString& pattern) {
    // The mutex covers lookup, clearing and insertion, and the result is copied out while it is
    // still held. Clearing comes before the insert, so the new entry survives it. A pattern that
    // did not build is kept too, as an empty value.
    static QMutex lock;
    static QHash<QString, std::optional<QRegularExpression>> compiled;
    QMutexLocker locker(&lock);
    if (const auto it = compiled.constFind(pattern); it != compiled.constEnd()) return *it;
    if (compiled.size() > 512) compiled.clear();
    return *compiled.insert(pattern, TextRewrite::built(pattern, Case::insensitive));
}

} // namespace

std::optional<QString> systemClipboardText() {
    return Clipboards::system().text();
}

QString normalize(const QString& text) {
    const QString lower = text.toLower();
    QString out;
    out.reserve(lower.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < lower.size();) {
        char32_t c = lower[i].unicode();
        qsizetype width = 1;
        // A surrogate pair is judged and copied as one character. A lone half is no letter, mark
        // or number, so it acts as a separator.
        if (lower[i].isHighSurrogate() && i + 1 < lower.size() && lower[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lower[i], lower[i + 1]);
            width = 2;
        }
        if (isWordPart(c)) {
            // The space is written only once another word part follows, so separators at either
            // end of the text leave nothing behind.
            if (pendingSpace && !out.isEmpty()) out += u' ';
            pendingSpace = false;
            out += QStringView(lower).mid(i, width);
        } else {
            pendingSpace = true;
        }
        i += width;
    }
    return out;
}

QString fill(const QString& expansion, const QDateTime& now, const ClipboardSupplier& clipboard) {
    if (!expansion.contains(u'{')) return expansion;
    const QLocale locale;
    const QDateTime local = now.toLocalTime();
    QString text = expansion;
    text.replace(QStringLiteral("{date}"), DateStyle::longWithoutWeekday(local.date(), locale));
    text.replace(QStringLiteral("{time}"), DateStyle::shortTime(local.time(), locale));
    text.replace(QStringLiteral("{day}"), locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat));
    const QDate tomorrow = local.date().addDays(1);
    if (tomorrow.isValid())
        text.replace(QStringLiteral("{tomorrow}"), DateStyle::longWithoutWeekday(tomorrow, locale));
    // The clipboard goes in last, so clipboard text that itself contains "{date}" keeps it
    // literally. When the supplier has no text, the placeholder is simply removed.
    if (text.contains(QStringLiteral("{clipboard}")))
        text.replace(QStringLiteral("{clipboard}"), clipboard().value_or(QString()));
    return text;
}

std::optional<QString> wholeMatch(const QString& utterance, const QList<Snippet>& snippets,
                                  const ClipboardSupplier& clipboard) {
    const QString spoken = normalize(utterance);
    if (spoken.isEmpty()) return std::nullopt;
    for (const Snippet& snippet : snippets) {
        const QString trigger = normalize(snippet.trigger);
        if (!trigger.isEmpty() && trigger == spoken)
            return fill(snippet.expansion, QDateTime::currentDateTime(), clipboard);
    }
    return std::nullopt;
}

QString applyInline(const QString& input, const QList<Snippet>& snippets,
                    const ClipboardSupplier& clipboard) {
    if (snippets.isEmpty()) return input;
    QList<Snippet> ordered = snippets;
    // Longest trigger first, so "my address at work" wins over "my address".
    std::stable_sort(ordered.begin(), ordered.end(), [](const Snippet& a, const Snippet& b) {
        return TextRewrite::characterCount(a.trigger) > TextRewrite::characterCount(b.trigger);
    });

    QString text = input;
    for (const Snippet& snippet : ordered) {
        const QStringList words = normalize(snippet.trigger).split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty()) continue;
        QStringList escaped;
        for (const QString& word : words)
            escaped << QRegularExpression::escape(word);
        // The trigger "sign off" finds "sign off", "Sign-off" and "signoff", but nothing in
        // "design office", because a letter or number may not touch either end. One closing mark
        // is part of the match, so "Sign off." is replaced together with its full stop.
        const std::optional<QRegularExpression> pattern = triggerPattern(
            QStringLiteral(R"((?<![\p{L}\p{N}]))") + escaped.join(QStringLiteral(R"([\s,.;:!?-]*)")) +
            QStringLiteral(R"((?![\p{L}\p{N}])[.!?]?)"));
        if (!pattern) continue;
        // Filled on the first match only: an unspoken snippet must not read the clipboard.
        std::optional<QString> filled;
        text = TextRewrite::replaceEach(text, *pattern, [&](const QRegularExpressionMatch&) {
            if (!filled) filled = fill(snippet.expansion, QDateTime::currentDateTime(), clipboard);
            return filled;
        });
    }
    return text;
}

} // namespace talvoren::SnippetExpander
