/*
 * Cuts, counts and splits text at the grapheme boundaries Qt finds, each function walking the text
 * from its start.
 */
#include "settings/Graphemes.h"

#include <QTextBoundaryFinder>

namespace talvoren::Graphemes {

QString prefix(const QString& text, int count) {
    if (count <= 0) return {};
    // Most texts are shorter than the cut in code units already, and then in characters too.
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    // Boundaries are code unit offsets: for "e", a combining accent and "x" with count 1, the
    // first is 2, so the accent stays.
    while (finder.toNextBoundary() >= 0)
        if (++seen == count) return text.left(finder.position());
    return text;
}

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() >= 0)
        ++seen;
    return seen;
}

QStringList split(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() >= 0) {
        // The last boundary is the text's end, so no tail is left over.
        out << text.mid(start, finder.position() - start);
        start = finder.position();
    }
    return out;
}

} // namespace talvoren::Graphemes
