/*
 * Decides whether a transcript may be handled in pieces, and works out what the pieces leave over.
 * eligible() turns down texts whose meaning can depend on the whole, tail() walks the raw pieces
 * along the full transcript and returns the rest, and join() puts parts together with single
 * spaces. No state is kept between calls.
 */
#include "cleanup/StreamingPolish.h"

#include "cleanup/ListFormat.h"
#include "cleanup/TextHelpers.h"

#include <QTextBoundaryFinder>

namespace talvoren::StreamingPolish {

const QStringList& correctionCues() {
    static const QStringList cues{
        QStringLiteral(" actually "), QStringLiteral(" i mean "),    QStringLiteral(" scratch that "),
        QStringLiteral(" no wait "),  QStringLiteral(" sorry, "),    QStringLiteral(" rather "),
        QStringLiteral(" matlab "),   QStringLiteral(" nahi nahi "),
    };
    return cues;
}

bool eligible(const QString& fullRaw, bool translating, bool emailTarget) {
    if (translating || emailTarget) return false;
    if (ListFormat::detect(fullRaw).kind) return false;
    // The added blanks let a cue match at either end of the text, so "Actually yes" is caught by "
    // actually ".
    const QString probe = u' ' + fullRaw.toLower() + u' ';
    for (const QString& cue : correctionCues())
        if (probe.contains(cue)) return false;
    return true;
}

namespace {

bool isCharacterBoundary(const QString& text, qsizetype position) {
    if (position <= 0 || position >= text.size()) return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

} // namespace

std::optional<QString> tail(const QString& fullRaw, const QList<Piece>& pieces) {
    // Compared as user-perceived characters: a composed and a decomposed accent are the same letter.
    const QString full = fullRaw.normalized(QString::NormalizationForm_C);
    // `at` is the end of the part covered so far. For "send it now" with the pieces "send" and
    // "it" it goes from 0 to 4, over the space to 5, then to 7, which leaves "now".
    qsizetype at = 0;
    for (const Piece& piece : pieces) {
        const QString raw = TextHelpers::trimBlanks(piece.raw).normalized(QString::NormalizationForm_C);
        if (raw.isEmpty()) continue;
        while (at < full.size() && full[at] == u' ')
            ++at;
        if (!QStringView(full).mid(at).startsWith(raw)) return std::nullopt;
        // 'e' does not line up with the start of 'é' written as e and a combining accent.
        if (!isCharacterBoundary(full, at + raw.size())) return std::nullopt;
        at += raw.size();
    }
    return TextHelpers::trimBlanks(full.mid(at));
}

QString join(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts) {
        const QString trimmed = TextHelpers::trimBlanks(part);
        if (!trimmed.isEmpty()) kept << trimmed;
    }
    return kept.join(u' ');
}

} // namespace talvoren::StreamingPolish
