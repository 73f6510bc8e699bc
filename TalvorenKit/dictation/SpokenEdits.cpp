#include "dictation/SpokenEdits.h"

#include "cleanup/SnippetExpander.h"
#include "cleanup/TextRewrite.h"
#include "cleanup/VoiceEdit.h"
#include "platform/Accessibility.h"

namespace talvoren::SpokenEdits {

namespace {

constexpr qint64 rereadLimit = 300;

const Notice nothingRecent{QStringLiteral("Nothing recent to scratch here"), true, 1.6};
const Notice cannotSelect{QStringLiteral("Couldn't select the last dictation here"), true, 2.0};
const Notice cannotDelete{QStringLiteral("Couldn't delete the last dictation here"), true, 2.0};
const Notice scratched{QStringLiteral("Scratched"), false, 1.0};

// The field as it stands now still ends with the insertion at its caret.
bool stillFollows(const FocusContext& context, const QString& text) {
    if (!context.element) return false;
    FocusContext now = context;
    now.textBefore = FocusContext::textBeforeCaret(*context.element, rereadLimit);
    return now.caretFollows(text);
}

// Text stands selected in the field now: a Backspace would delete it, not the character before.
bool selectionStands(const FocusContext& context) {
    if (!context.element) return false;
    const auto range = context.element->selectedTextRange();
    return range && range->length > 0;
}

} // namespace

const QSet<QString>& scratchPhrases() {
    static const QSet<QString> phrases{
        QStringLiteral("scratch that"),        QStringLiteral("scratch it"),
        QStringLiteral("delete that"),         QStringLiteral("undo that"),
        QStringLiteral("remove that"),         QStringLiteral("delete what i just said"),
        QStringLiteral("scratch that please"), QStringLiteral("delete that please"),
    };
    return phrases;
}

bool isScratch(const QString& transcript) {
    return scratchPhrases().contains(SnippetExpander::normalize(transcript));
}

std::optional<Insertion> recent(const std::optional<Insertion>& last, const FocusContext& context,
                                const QDateTime& now) {
    if (!last || last->bundleID != context.bundleID) return std::nullopt;
    if (last->date.msecsTo(now) >= recencySeconds * 1000) return std::nullopt;
    if (!context.caretFollows(last->text)) return std::nullopt;
    return last;
}

bool isEdit(const QString& transcript, const std::optional<Insertion>& last, const FocusContext& context,
            const QDateTime& now) {
    const auto insertion = recent(last, context, now);
    return insertion && VoiceEdit::isEdit(transcript, insertion->text);
}

Notice scratch(std::optional<Insertion>& last, const FocusContext& context, const QDateTime& now,
               const DeleteKeys& deleteKeys) {
    const auto insertion = recent(last, context, now);
    if (!insertion) return nothingRecent;
    // The user may have typed on since the take began; deleting then would eat their words.
    if (!stillFollows(context, insertion->text)) return nothingRecent;

    bool sent = false;
    const FocusContext::Selecting selecting = context.trySelectBeforeCaret(insertion->text.size());
    if (selecting == FocusContext::Selecting::made) {
        sent = deleteKeys(1);
    } else if (selecting == FocusContext::Selecting::unconfirmed) {
        // The field took the request and may still make the selection: a Backspace now could
        // delete a single character, and a run of them the user's own words once it comes.
        return cannotSelect;
    } else {
        const qsizetype characters = TextRewrite::characterCount(insertion->text);
        // With text selected (made by a call the field did not answer, or one it half did) the
        // first Backspace takes the selection and the rest the user's own words.
        if (characters > typingLimit || selectionStands(context)) return cannotSelect;
        sent = deleteKeys(characters);
    }
    if (!sent) return cannotDelete;
    last.reset();
    return scratched;
}

std::optional<QString> selectRecent(const std::optional<Insertion>& last, const FocusContext& context,
                                    const QDateTime& now) {
    if (context.selectedText && !context.selectedText->isEmpty()) return std::nullopt;
    const auto insertion = recent(last, context, now);
    if (!insertion || !context.selectBeforeCaret(insertion->text.size())) return std::nullopt;
    return insertion->text.trimmed();
}

QString respaced(const QString& output, const QString& remembered) {
    QString result = output;
    if (!remembered.isEmpty() && remembered.front().isSpace()) result.prepend(QLatin1Char(' '));
    if (!remembered.isEmpty() && remembered.back().isSpace()) result.append(QLatin1Char(' '));
    return result;
}

} // namespace talvoren::SpokenEdits
