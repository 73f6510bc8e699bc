#include "speech/Graphemes.h"

#include <QTextBoundaryFinder>

namespace talvoren::Graphemes {

QString prefix(const QString& text, int count) {
    if (count <= 0) return {};
    // Most texts are shorter than the cut in code units already, and then in characters too.
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0)
        if (++seen == count) return text.left(finder.position());
    return text;
}

} // namespace talvoren::Graphemes
