/*
 * Scores palette commands against typed text and returns the matches in order of score. The tests
 * run from the strictest to the loosest and stop at the first hit, so a command gets its highest
 * applicable score. All comparisons use lower-case copies.
 */
#include "shell/PaletteCommand.h"

#include <algorithm>

namespace talvoren {

namespace {

// Only blanks and tabs: a line break typed into the query stays part of it.
QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

int PaletteCommand::score(const QString& query) const {
    const QString q = trimBlanks(query.toLower());
    if (q.isEmpty()) return 1;
    const QString t = title.toLower();
    if (t.startsWith(q)) return 100;
    // With the title "Open Settings", "open" has already scored 100 and "set" scores 80 here.
    const QStringList titleWords = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (std::any_of(titleWords.cbegin(), titleWords.cend(),
                    [&](const QString& w) { return w.startsWith(q); }))
        return 80;
    const QString haystack = (title + QLatin1Char(' ') + subtitle + QLatin1Char(' ') + keywords).toLower();
    if (haystack.contains(q)) return 50;
    // Lets words match in any order: "settings open" scores 30 for that title if the full phrase
    // occurs nowhere. A single word was already covered by the test above.
    const QStringList pieces = q.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() >= 2 &&
        std::all_of(pieces.cbegin(), pieces.cend(), [&](const QString& p) { return haystack.contains(p); }))
        return 30;
    return 0;
}

QList<PaletteCommand> PaletteCommand::search(const QString& query, const QList<PaletteCommand>& commands) {
    // Points into the caller's list, so only matches are copied, after sorting.
    QList<std::pair<int, const PaletteCommand*>> scored;
    for (const PaletteCommand& command : commands) {
        const int s = command.score(query);
        if (s > 0) scored.append({s, &command});
    }
    // Stability keeps the given order among equals; an empty query scores 1 throughout and so
    // returns the whole list unchanged.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<PaletteCommand> result;
    result.reserve(scored.size());
    for (const auto& entry : scored)
        result.append(*entry.second);
    return result;
}

} // namespace talvoren
