#include "dictation/SpokenEdits.h"

#include "cleanup/SnippetExpander.h"
#include "cleanup/TextRewrite.h"
#include "cleanup/VoiceEdit.h"
#include "platform/Accessibility.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace talvoren::SpokenEdits {

namespace {

constexpr qint64 rereadLimit = 300;

const Notice nothingRecent{QStringLiteral("Nothing recent to scratch here"), true, 1.6};
const Notice cannotSelect{QStringLiteral("Couldn't select the last dictation here"), true, 2.0};
const Notice cannotDelete{QStringLiteral("Couldn't delete the last dictation here"), true, 2.0};
const Notice scratched{QStringLiteral("Scratched"), false, 1.0};

// How long a field may take to show the Backspaces sent to it, while its program answers.
constexpr qint64 deletionSettleMs = 10000;

// Text stands selected in the field now: a Backspace would delete it, not the character before.
bool selectionStands(const FocusContext& context) {
    if (!context.element) return false;
    const auto range = context.element->selectedTextRange();
    return range && range->length > 0;
}

// The field as it stands now: where its caret (or selection) begins and the text before it.
struct Before {
    qint64 caret = 0;
    QString text;
};

std::optional<Before> readBefore(const FocusContext& context) {
    if (!context.element) return std::nullopt;
    const auto range = context.element->selectedTextRange();
    const auto text = FocusContext::textBeforeCaret(*context.element, rereadLimit);
    if (!range || !text) return std::nullopt;
    return Before{range->location, *text};
}

// How many code units of the take the field shows deleted, waiting until it shows more than
// `atLeast` (and, with `whole`, all `take` of them) as long as its program answers: the field
// is what it was, cut back at the caret, never further than the take. None when it shows
// anything else.
std::optional<qint64> deletedSoFar(const AccessibleElement& element, const Before& before, qint64 take,
                                   qint64 atLeast, bool whole) {
    const QDeadlineTimer deadline(deletionSettleMs);
    for (;;) {
        const auto range = element.selectedTextRange();
        const auto text = FocusContext::textBeforeCaret(element, rereadLimit);
        const bool settled = range && range->length == 0 && text && element.selectedTextRange() == range;
        if (settled) {
            const qint64 gone = before.caret - range->location;
            if (gone > take ||
                !text->endsWith(before.text.chopped(std::min<qint64>(gone, before.text.size()))))
                return std::nullopt;
            if (gone > atLeast && (!whole || gone == take)) return gone;
        }
        if (deadline.hasExpired() || !element.answers()) return std::nullopt;
        QThread::msleep(10);
    }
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
    const auto before = readBefore(context);
    FocusContext field = context;
    field.textBefore = before ? std::optional(before->text) : std::nullopt;
    if (!field.caretFollows(insertion->text)) return nothingRecent;

    const qint64 take = insertion->text.size();
    const FocusContext::Selecting selecting = context.trySelectBeforeCaret(take);
    if (selecting == FocusContext::Selecting::unconfirmed) {
        // The selection may still come: a Backspace now could delete a single character, and a
        // run of them the user's own words once it comes.
        return cannotSelect;
    }
    if (selecting == FocusContext::Selecting::refused &&
        (TextRewrite::characterCount(insertion->text) > typingLimit || selectionStands(context)))
        return cannotSelect;

    // One Backspace first, then as many more as the field shows of the take still standing: a
    // selection that comes late, or goes, costs nothing of the user's own words.
    if (!deleteKeys(1)) return cannotDelete;
    const auto first = deletedSoFar(*context.element, *before, take, 0, false);
    if (!first) return cannotDelete;
    if (*first < take) {
        const qsizetype rest = TextRewrite::characterCount(insertion->text.chopped(*first));
        if (rest > typingLimit || !deleteKeys(rest) ||
            !deletedSoFar(*context.element, *before, take, *first, true))
            return cannotDelete;
    }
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
