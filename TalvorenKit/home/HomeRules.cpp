/*
 * Works out what the home pages show: search hits and their snippets, the week's figures, the
 * selected meeting, badges and avatars, and the cached contents of meeting cards.
 * dashboardSearch() folds the query once, tests each meeting through meetingHolds() and a byte
 * search, picks the dictations and then has addSnippets() cut the excerpts. The rules take lists
 * and clock as arguments and keep nothing between calls. CardCache does keep a table for the whole
 * process, without a lock, so its calls belong on one thread.
 */
#include "home/HomeRules.h"

#include "settings/TextBlanks.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvoren {

namespace HomeRules {

namespace {

// Splits text into characters as a reader sees them, so a letter with a combining accent is one
// entry and is never cut in half. Empty text gives an empty list.
QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

// Case and diacritics folded away, for the snippet's own search.
QString fold(const QString& text) {
    // Decomposing turns é into e and a separate accent, which the loop then drops: "Café" becomes
    // "cafe".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out.toCaseFolded();
}

bool containsIgnoringCase(const QString& text, const QString& part) {
    return text.contains(part, Qt::CaseInsensitive);
}

// Needs the query in both forms: `folded` for the quick byte search, `trimmed` for the fallback.
// `scratch` is only a buffer, overwritten by each search.
bool holds(const MeetingText& text, const QString& trimmed, const QByteArray& folded, QByteArray& scratch) {
    if (const std::optional<QByteArray> utf8 = text.utf8()) return holdsFolded(*utf8, folded, scratch);
    return containsIgnoringCase(text, trimmed); // a lone surrogate, which UTF-8 cannot carry
}

} // namespace

// One character at a time: a long transcript with a few accents or dashes folds without a detour
// through UTF-16.
void foldUtf8(QByteArrayView utf8, QByteArray& out) {
    // `out` must not be the buffer behind `utf8`, as it is resized and written while the input is
    // read.
    const auto* from = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype size = utf8.size();
    // A folded character takes at most half as many bytes again as the one it replaces.
    out.resize(size + size / 2 + 4);
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    qsizetype o = 0;
    for (qsizetype i = 0; i < size;) {
        const unsigned char c = from[i];
        if (c < 0x80) {
            // The cast makes one comparison cover both ends of A to Z: '@' minus 'A' wraps to 255
            // and is left alone, while 'G' (0x47) becomes 'g' (0x67).
            to[o++] = c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0);
            ++i;
            continue;
        }
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // Keeps the lead byte's own bits, 5, 4 or 3 for lengths 2, 3 and 4. É is C3 89: 0xC3 gives
        // 3, the next byte makes it 0xC9, folding gives 0xE9, and that is written as C3 A9.
        char32_t u = c & (0x7F >> length);
        // The second bound stops at the end of the input when the last character is cut off.
        for (int k = 1; k < length && i + k < size; ++k)
            u = (u << 6) | (from[i + k] & 0x3F);
        i += length;
        u = QChar::toCaseFolded(u);
        // The length is chosen from the folded character, which can differ from the one read: the
        // Kelvin sign takes three bytes and folds to a one-byte k.
        if (u < 0x80) {
            to[o++] = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            to[o++] = static_cast<unsigned char>(0xC0 | (u >> 6));
            to[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            to[o++] = static_cast<unsigned char>(0xE0 | (u >> 12));
            to[o++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            to[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            to[o++] = static_cast<unsigned char>(0xF0 | (u >> 18));
            to[o++] = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
            to[o++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            to[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    out.resize(o);
}

// Folded text matches in UTF-8 exactly where it does in UTF-16, and a byte search scans a long
// transcript many times faster than a general substring search.
bool holdsFolded(QByteArrayView utf8, QByteArrayView folded, QByteArray& scratch) {
    // Only the searched text is folded here, so the part must come folded already.
    foldUtf8(utf8, scratch);
    return holdsBytes(scratch, folded);
}

bool holdsBytes(QByteArrayView bytes, QByteArrayView part) {
    const char* const s = bytes.data();
    const char* const p = part.data();
    const size_t n = size_t(bytes.size());
    const size_t k = size_t(part.size());
    // An empty part is found everywhere. A part of one byte must leave before the block search,
    // whose k − 2 would wrap below zero for it.
    if (k == 0) return true;
    if (k > n) return false;
    if (k == 1) return memchr(s, p[0], n);
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen places at a time: those where the part's first and last bytes both fall, then the
    // rest compared at those few. memmem goes a byte at a time for parts this short.
    const __m128i first = _mm_set1_epi8(p[0]);
    const __m128i last = _mm_set1_epi8(p[k - 1]);
    // Both loads must stay inside the text, and the second one ends at i + k − 1 + 16. With n = 40
    // and k = 5 the blocks start at 0 and 16, and the places from 32 on are left to memmem.
    for (; i + k - 1 + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k - 1));
        auto mask =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        // Each set bit is a candidate place, and mask & (mask − 1) clears the lowest: 0b100100
        // tries places 2 and 5. For a part of two bytes nothing is left to compare, and memcmp of
        // length 0 gives a match.
        for (; mask; mask &= mask - 1)
            if (memcmp(s + i + unsigned(__builtin_ctz(mask)) + 1, p + 1, k - 2) == 0) return true;
    }
#endif
    // Searches the places the blocks did not cover, or the whole text where there is no SSE2.
    return memmem(s + i, n - i, p, k);
}

// Counts by the same boundaries as graphemes(), without making a string for each character.
qsizetype characterCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Morning is 5 to 11 and afternoon 12 to 16; 17 and 4 both fall to evening.
QString greeting(int hour) {
    if (hour >= 5 && hour <= 11) return QStringLiteral("Good morning");
    if (hour >= 12 && hour <= 16) return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

qint64 weekWords(const QList<HistoryItem>& items, const QDateTime& now) {
    // 604800 seconds are seven days, so the week is the last 7 × 24 hours rather than a calendar
    // week. An item exactly at the cutoff is left out.
    const QDateTime cutoff = now.addSecs(-604800);
    qint64 words = 0;
    for (const HistoryItem& item : items) {
        if (!(item.date > cutoff)) continue;
        // Only spaces part words, and empty pieces are skipped, so two spaces in a row add no
        // word.
        words += item.text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    }
    return words;
}

// Uses the same cutoff and `now` as weekWords(), so words and seconds cover the same dictations.
DashboardWeek dashboardWeek(const QList<HistoryItem>& items, const QDateTime& now) {
    const QDateTime cutoff = now.addSecs(-604800);
    double seconds = 0;
    for (const HistoryItem& item : items)
        if (item.date > cutoff) seconds += item.duration;
    const qint64 words = weekWords(items, now);
    return {words, minutesSaved(words, seconds)};
}

// Halves go away from zero: 2.5 gives 3 and −2.5 gives −3.
qint64 roundHalfAway(double value) {
    return static_cast<qint64>(std::round(value));
}

// Typing time at 40 words a minute less the time spoken: 600 words in 300 seconds give 15 − 5 =
// 10. Speech slower than that would give a negative figure, which becomes 0.
qint64 minutesSaved(qint64 words, double seconds) {
    return std::max<qint64>(0, roundHalfAway(double(words) / 40.0 - seconds / 60.0));
}

qint64 weekMinutesSaved(const UsageStats& usage) {
    const UsageStats::Totals week = usage.totals(7);
    return minutesSaved(week.words, week.seconds);
}

// 59 stays "59 min", 60 gives "1 h 0 min" and 135 gives "2 h 15 min".
QString timeSavedText(qint64 minutes) {
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

// `part` must be in lower case already, since it is compared as it stands. Only A to Z are folded;
// bytes outside ASCII have to match exactly.
bool holdsAsciiFolded(QByteArrayView bytes, QByteArrayView part) {
    const auto lower = [](char c) { return char(c | (static_cast<unsigned char>(c - 'A') < 26 ? 0x20 : 0)); };
    const char* const s = bytes.data();
    const char* const p = part.data();
    const size_t n = size_t(bytes.size());
    const size_t k = size_t(part.size());
    if (k == 0) return true;
    if (k > n) return false;
    const auto matchesAt = [&](size_t at) {
        for (size_t j = 0; j < k; ++j)
            if (lower(s[at + j]) != p[j]) return false;
        return true;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // As holdsBytes, each block of sixteen lowered first: capitals (0x41 to 0x5A) get 0x20 added.
    const __m128i first = _mm_set1_epi8(p[0]);
    const __m128i last = _mm_set1_epi8(p[k - 1]);
    const __m128i belowA = _mm_set1_epi8('A' - 1);
    const __m128i aboveZ = _mm_set1_epi8('Z' + 1);
    const __m128i gap = _mm_set1_epi8(0x20);
    const auto lowered = [&](const char* at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // The comparisons are signed, so bytes from 0x80 up count as negative, fail the first test
        // and pass through unchanged.
        const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(a, belowA), _mm_cmplt_epi8(a, aboveZ));
        return _mm_or_si128(a, _mm_and_si128(capital, gap));
    };
    for (; i + k - 1 + 16 <= n; i += 16) {
        auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(lowered(s + i), first),
                                                             _mm_cmpeq_epi8(lowered(s + i + k - 1), last))));
        for (; mask; mask &= mask - 1)
            if (matchesAt(i + unsigned(__builtin_ctz(mask)))) return true;
    }
#endif
    // Takes the places left over from the blocks, or all of them without SSE2.
    for (; i + k <= n; ++i)
        if (lower(s[i]) == p[0] && matchesAt(i)) return true;
    return false;
}

QString trimmedQuery(const QString& query) {
    return TextBlanks::trimmedSpacesAndTabs(query);
}

QList<Meeting> matchingMeetings(const QList<Meeting>& meetings, const QString& trimmed) {
    QList<Meeting> out;
    for (const Meeting& m : meetings)
        if (containsIgnoringCase(m.title, trimmed) || containsIgnoringCase(m.notes, trimmed) ||
            containsIgnoringCase(m.transcript, trimmed))
            out << m;
    return out;
}

QList<HistoryItem> matchingDictations(const QList<HistoryItem>& items, const QString& trimmed) {
    QList<HistoryItem> out;
    for (const HistoryItem& item : items) {
        // Stops at the limit, so the list holds the first matches in the order given and says
        // nothing of how many more there are.
        if (out.size() == maxDictationsShown) break;
        if (dictationHolds(item, trimmed)) out << item;
    }
    return out;
}

// Title, notes and transcript are tried in turn, so the transcript is folded only when the other
// two fail. A title with a lone surrogate is compared in UTF-16, because toUtf8() would replace
// that character.
bool meetingHolds(const Meeting& m, const QString& trimmed, const QByteArray& folded, QByteArray& scratch) {
    const bool inTitle = m.title.isValidUtf16() ? holdsFolded(m.title.toUtf8(), folded, scratch)
                                                : containsIgnoringCase(m.title, trimmed);
    return inTitle || holds(m.notes, trimmed, folded, scratch) ||
           holds(m.transcript, trimmed, folded, scratch);
}

bool dictationHolds(const HistoryItem& item, const QString& trimmed) {
    return containsIgnoringCase(item.text, trimmed) || containsIgnoringCase(item.raw, trimmed);
}

// Appends one snippet per hit, so the snippet lists must be empty beforehand; then entry i of a
// snippet list belongs to entry i of its hits.
void addSnippets(DashboardFinds& finds) {
    const QString& trimmed = finds.trimmed;
    for (const Meeting& m : std::as_const(finds.meetings)) {
        const QString notes = m.notes;
        // A hit in the title also counts for the notes, so the transcript is quoted only when
        // neither holds the query.
        const bool inNotes = containsIgnoringCase(m.title, trimmed) || containsIgnoringCase(notes, trimmed);
        finds.meetingSnippets << snippet(inNotes ? notes : QString(m.transcript), trimmed);
    }
    // A dictation can match by `raw` alone; where its text does not hold the query, snippet()
    // gives the opening of the text.
    for (const HistoryItem& item : std::as_const(finds.dictations))
        finds.dictationSnippets << snippet(item.text, trimmed);
}

DashboardFinds dashboardSearch(const QList<Meeting>& meetings, const QList<HistoryItem>& items,
                               const QString& trimmed) {
    DashboardFinds finds;
    finds.trimmed = trimmed;
    // Each text is folded when searched rather than kept folded: the copy of every transcript
    // would stay in memory as long as the window.
    const QByteArray folded = trimmed.toCaseFolded().toUtf8();
    // One buffer serves all the texts, so not every transcript needs a new allocation.
    QByteArray scratch;
    for (const Meeting& m : meetings) {
        if (!meetingHolds(m, trimmed, folded, scratch)) continue;
        // Counts every match while only the first ones are kept, so the loop cannot stop at the
        // limit.
        ++finds.meetingCount;
        if (finds.meetings.size() < maxMeetingsShown) finds.meetings << m;
    }
    finds.dictations = matchingDictations(items, trimmed);
    addSnippets(finds);
    return finds;
}

// Cuts an excerpt around the first hit, ignoring case and accents. Folding can change the number
// of code units, so the hit is found in the folded text and led back through `owner` to whole
// characters of the original.
QString snippet(const QString& text, const QString& trimmed) {
    const QStringList chars = graphemes(text);
    // The folded text with, for each folded position, the character it came from.
    QString folded;
    QList<qsizetype> owner;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const QString f = fold(chars.at(i));
        folded += f;
        for (qsizetype k = 0; k < f.size(); ++k)
            owner << i;
    }
    const QString needle = fold(trimmed);
    // A query of nothing but accents folds to empty, and indexOf() would find that at 0; it is
    // treated as no hit instead.
    const qsizetype at = needle.isEmpty() ? -1 : folded.indexOf(needle);
    // Without a hit the first 140 characters are given as they are, with line breaks and without
    // an ellipsis.
    if (at < 0) return chars.mid(0, 140).join(QString());
    const qsizetype first = owner.at(at);
    const qsizetype last = owner.at(at + needle.size() - 1);
    const qsizetype start = std::max<qsizetype>(0, first - 60);
    // `end` lies one past the last character shown. A hit on characters 100 to 105 of 400 gives
    // start 40 and end 196, and as text is cut on both sides, both get an ellipsis.
    const qsizetype end = std::min<qsizetype>(chars.size(), last + 1 + 90);
    QString part = chars.mid(start, end - start).join(QString());
    part.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (start > 0) part.prepend(QChar(0x2026));
    if (end < chars.size()) part.append(QChar(0x2026));
    return part;
}

// Looks at title and notes but not at transcripts, and takes the query as given, without trimming
// it.
QList<Meeting> filtered(const QList<Meeting>& meetings, const QString& query) {
    if (query.isEmpty()) return meetings;
    QList<Meeting> out;
    for (const Meeting& m : meetings)
        if (containsIgnoringCase(m.title, query) || containsIgnoringCase(m.notes, query)) out << m;
    return out;
}

// Falls back to the first meeting when nothing is selected or the selection matches no id, as with
// "ask" and "commitments".
std::optional<Meeting> selected(const QList<Meeting>& meetings, const std::optional<QString>& selection) {
    if (meetings.isEmpty()) return std::nullopt;
    if (selection)
        for (const Meeting& m : meetings)
            if (m.id == *selection) return m;
    return meetings.first();
}

// selected() answers with the first meeting even for "ask" and "commitments"; this second look at
// the selection keeps that card from being outlined then.
bool isOutlined(const Meeting& card, const std::optional<Meeting>& selectedMeeting,
                const std::optional<QString>& selection) {
    if (!selectedMeeting || card.id != selectedMeeting->id) return false;
    return !(selection == QStringLiteral("ask") || selection == QStringLiteral("commitments"));
}

Badge badge(Meeting::Status status, double duration) {
    switch (status) {
    case Meeting::Status::recording:
        return {QStringLiteral("Recording"), ChipColour::red};
    case Meeting::Status::processing:
        return {QStringLiteral("Writing notes"), ChipColour::orange};
    case Meeting::Status::failed:
        return {QStringLiteral("Failed"), ChipColour::orange};
    case Meeting::Status::ready:
        break;
    }
    if (duration > 0) {
        // Whole minutes, cut off rather than rounded, but at least 1: 30 seconds show "1 min" and
        // 150 seconds "2 min".
        const qint64 n = std::max<qint64>(1, static_cast<qint64>(duration / 60));
        return {QStringLiteral("%1 min").arg(n), ChipColour::talv};
    }
    return {QStringLiteral("Notes"), ChipColour::talv};
}

QString initials(const QString& name) {
    if (name == QLatin1String("You")) return QStringLiteral("Y");
    // Skips the eight characters of the prefix, so "Speaker 12" gives "S12".
    if (name.startsWith(QLatin1String("Speaker "))) return QStringLiteral("S") + name.mid(8);
    const QStringList chars = graphemes(name);
    return chars.isEmpty() ? QString() : chars.first();
}

// A fixed sum rather than qHash(), whose seed can change between runs, so a name keeps its colour.
// "Al" gives 65, then (65 × 31 + 108) % 360 = 323; the result stays within 0 to 359.
int avatarHue(const QString& name) {
    int h = 0;
    for (const char32_t u : name.toUcs4())
        h = int((qint64(h) * 31 + qint64(u)) % 360);
    return h;
}

QColor avatarColour(const QString& name, const QColor& talv) {
    if (name == QLatin1String("You")) return talv;
    return QColor::fromHsvF(float(avatarHue(name) / 360.0), 0.45f, 0.7f);
}

} // namespace HomeRules

namespace CardCache {

namespace {
QHash<QString, Entry>& entries() {
    static QHash<QString, Entry> table;
    return table;
}
int buildCount = 0;

bool isTrimmed(QChar c) {
    return c == QLatin1Char('#') || c == QLatin1Char('-') || c == QLatin1Char('*') || c.isSpace();
}

// A one-line preview shows text, not Markdown: bold and italic marks inside the line go, while
// a lone star or underscore (2 * 3, snake_case) stays.
QString withoutEmphasis(QString line) {
    static const QRegularExpression strong(QStringLiteral(R"((\*\*|__)(?=\S)(.+?)(?<=\S)\1)"));
    static const QRegularExpression em(QStringLiteral(R"((?<![\w*])([*_])(?=\S)(.+?)(?<=\S)\1(?![\w*]))"));
    // Bold goes first, since the second pattern would take one star off each side of **word** and
    // leave the rest. For ***word*** the first pass leaves *word* and the second the bare word.
    line.replace(strong, QStringLiteral("\\2"));
    line.replace(em, QStringLiteral("\\2"));
    return line;
}
} // namespace

quint64 stamp(const Meeting& meeting) {
    // Unsigned, so the sum wraps instead of overflowing; the title hash makes stamps valid for
    // one run only, which is all an in-memory cache needs.
    const quint64 transcript = quint64(HomeRules::characterCount(meeting.transcript));
    const quint64 notes = quint64(HomeRules::characterCount(meeting.notes));
    // The factor keeps swapped lengths apart: 100 and 20 characters add 3120 to the title's hash,
    // 20 and 100 add 720.
    return transcript * 31u + notes + quint64(qHash(meeting.title));
}

// Picks the first line of the notes that has more than 20 characters once the marks are gone, so a
// short heading such as "## Decisions" is passed over. With no such line the duration stands in,
// and without one the preview is empty.
QString preview(const Meeting& meeting) {
    for (const QString& written : meeting.notes.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString raw = withoutEmphasis(written);
        qsizetype start = 0, end = raw.size();
        // Strips list and heading marks from both ends; the bounds let a line of nothing but
        // dashes end up empty.
        while (start < end && isTrimmed(raw.at(start)))
            ++start;
        while (end > start && isTrimmed(raw.at(end - 1)))
            --end;
        const QString line = raw.mid(start, end - start);
        if (HomeRules::characterCount(line) > 20) return line;
    }
    if (meeting.duration > 0)
        return QStringLiteral("%1 min").arg(std::max<qint64>(1, static_cast<qint64>(meeting.duration / 60)));
    return {};
}

// Works out the stamp at every call but the speakers and the preview only when it differs from the
// stored one. The new entry replaces the old under the same id, so there is at most one for each
// meeting.
std::pair<QStringList, QString> get(const Meeting& meeting) {
    const quint64 key = stamp(meeting);
    auto& table = entries();
    if (const auto it = table.constFind(meeting.id); it != table.cend() && it->key == key)
        return {it->speakers, it->preview};
    ++buildCount;
    Entry entry{key, meeting.speakers(), preview(meeting)};
    table.insert(meeting.id, entry);
    return {entry.speakers, entry.preview};
}

// Rises only when an entry is built, so an unchanged number after get() means the stored entry was
// used.
int builds() {
    return buildCount;
}

} // namespace CardCache

} // namespace talvoren
