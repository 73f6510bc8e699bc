/*
 * Scans C++ source text once from left to right, with one branch for each construct in which a
 * quote could mislead. Comments, includes and character literals are stepped over, while ordinary
 * and raw strings go through a shared helper that appends or joins them. Branches that jump
 * several characters keep the line count themselves.
 */
#include "support/SourceLiterals.h"

namespace talvoren::test {

namespace {

// Whether the R at `at` opens a raw literal: alone or after u8, u, U or L, not ending a name.
bool isRawPrefix(const QString& source, qsizetype at) {
    // For `u8R"(` the walk back from R gives "u8", a raw prefix; for `FOOR"` it gives "FOO", so R
    // just ends a name.
    qsizetype start = at;
    while (start > 0 && (source[start - 1].isLetterOrNumber() || source[start - 1] == u'_'))
        --start;
    const QStringView prefix = QStringView(source).mid(start, at - start);
    return prefix.isEmpty() || prefix == QLatin1String("u8") || prefix == QLatin1String("u") ||
           prefix == QLatin1String("U") || prefix == QLatin1String("L");
}

} // namespace

QList<SourceLiteral> sourceLiterals(const QString& source) {
    QList<SourceLiteral> out;
    qsizetype lastEnd = -1;
    int line = 1;
    const qsizetype n = source.size();
    const auto add = [&](qsizetype begin, qsizetype end, int at, const QString& text) {
        // Only whitespace between two literals joins them, and the joined entry keeps the first
        // one's line. A comma or a comment in between starts a new entry.
        if (!out.isEmpty() && lastEnd >= 0 && source.mid(lastEnd, begin - lastEnd).trimmed().isEmpty())
            out.last().text += text;
        else
            out.append({at, text});
        lastEnd = end;
    };
    for (qsizetype i = 0; i < n;) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (source.mid(i, 2) == QLatin1String("//") ||
                   (c == u'#' && source.mid(i, 30).remove(u' ').startsWith(QLatin1String("#include")))) {
            // Stops on the newline, not past it, so that the next turn counts the line.
            i = source.indexOf(u'\n', i);
            if (i < 0) i = n;
        } else if (source.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype close = source.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            line += int(source.mid(i, end - i).count(u'\n'));
            i = end;
        } else if (c == u'\'' && i > 0 && source[i - 1].isDigit()) {
            ++i; // a digit separator
        } else if (c == u'\'') {
            // Escapes are skipped in pairs, so the quote in '\'' does not end the literal, and '"'
            // opens no string.
            ++i;
            while (i < n && source[i] != u'\'')
                i += source[i] == u'\\' ? 2 : 1;
            ++i;
        } else if (c == u'R' && i + 1 < n && source[i + 1] == u'"' && isRawPrefix(source, i)) {
            const qsizetype open = source.indexOf(u'(', i);
            // For `R"x(a)x"` the delimiter is "x", so the search is for `)x"` and quotes or
            // backslashes before it are plain text.
            const QString closing = QLatin1Char(')') + source.mid(i + 2, open - i - 2) + QLatin1Char('"');
            const qsizetype close = source.indexOf(closing, open);
            const qsizetype end = close < 0 ? n : close + closing.size();
            add(i, end, line, source.mid(open + 1, close - open - 1));
            line += int(source.mid(i, end - i).count(u'\n'));
            i = end;
        } else if (c == u'"') {
            const qsizetype begin = i;
            QString text;
            for (++i; i < n && source[i] != u'"';) {
                const QChar next = i + 1 < n ? source[i + 1] : QChar();
                if (source[i] == u'\\' && (next == u'u' || next == u'U')) {
                    const int digits = next == u'u' ? 4 : 8;
                    const char32_t code = source.mid(i + 2, digits).toUInt(nullptr, 16);
                    text += QString::fromUcs4(&code, 1);
                    i += 2 + digits;
                } else if (source[i] == u'\\') {
                    text += source.mid(i, 2);
                    i += 2;
                } else {
                    text += source[i++];
                }
            }
            ++i;
            add(begin, i, line, text);
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace talvoren::test
