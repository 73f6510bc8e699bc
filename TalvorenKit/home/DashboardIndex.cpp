/*
 * Keeps word indexes over the meetings and dictations and answers searches from them, reading a
 * text only where the words leave doubt. setMeetings() compares the new list with the old one,
 * carries over the places of unchanged meetings and marks the others as waiting, and indexMore()
 * gathers waiting ones into a new segment. search() walks the meetings in list order and reads the
 * waiting ones in full, so it need not wait for indexMore(). m_places runs parallel to m_meetings
 * and names positions in m_segments, so segments are emptied and refilled but never erased or
 * shifted.
 */
#include "home/DashboardIndex.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace talvoren {

namespace {

// More segments than this and the small ones are indexed again together: a search looks in each.
constexpr std::size_t segmentsKept = 16;
// Measured in the texts a segment was built with, gone ones included. A segment of this size or
// more is left alone when the small ones are released.
constexpr std::uint32_t largeSegment = 1000;

// Whether two texts are the same, without reading them when they share their bytes.
bool same(const MeetingText& a, const MeetingText& b) {
    const std::optional<QByteArray> x = a.utf8(), y = b.utf8();
    if (x && y && x->size() == y->size() && x->constData() == y->constData()) return true;
    return a == b;
}

// Compares only what is indexed: a meeting with a new date but the same three texts keeps its
// words, while the list still takes the new meeting.
bool sameTexts(const Meeting& a, const Meeting& b) {
    return a.title == b.title && same(a.notes, b.notes) && same(a.transcript, b.transcript);
}

// A meeting that passes has both utf8() values, which is why indexMore() and search() dereference
// them without a test.
bool indexable(const Meeting& m) {
    return m.title.isValidUtf16() && m.notes.utf8() && m.transcript.utf8();
}

// Whether folding changed `text` only in A to Z, so that it can be searched as stored.
bool foldsInAscii(QByteArrayView text, QByteArrayView folded) {
    if (text.size() != folded.size()) return false;
    if (std::memcmp(text.data(), folded.data(), size_t(text.size())) == 0) return true;
    // Bytes are compared, not letters. If Ä (C3 84) folds to ä (C3 A4), the last byte also grows
    // by 32, but 84 lies outside A to Z, so the answer is false.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != folded[i] && !(c >= 'A' && c <= 'Z' && folded[i] == char(c + 32))) return false;
    }
    return true;
}

} // namespace

void DashboardIndex::setMeetings(QList<Meeting> meetings) {
    // The first listed meeting of an id is the one its words belong to.
    QHash<QString, qsizetype> previous;
    previous.reserve(m_meetings.size());
    // Goes from last to first because insert() replaces: for an id at 2 and 5, 5 is entered first
    // and 2 then takes over.
    for (qsizetype i = m_meetings.size(); i-- > 0;)
        previous.insert(m_meetings.at(i).id, i);
    std::vector<bool> kept(m_places.size(), false);
    std::vector<Place> places(size_t(meetings.size()));
    for (qsizetype j = 0; j < meetings.size(); ++j) {
        const Meeting& m = meetings.at(j);
        Place& place = places[size_t(j)];
        const auto known = previous.constFind(m.id);
        if (known != previous.cend()) {
            const auto i = size_t(*known);
            // An old place is handed on once. A second meeting with the same id waits for indexing
            // instead, which keeps `live` equal to the number of places in the segment.
            if (!kept[i] && m_places[i].segment >= 0 && sameTexts(m_meetings.at(*known), m)) {
                place = m_places[i];
                kept[i] = true;
                continue;
            }
        }
        place.segment = indexable(m) ? unindexedPlace : neverIndexed;
    }
    // Needs the old m_places, so it comes before they are replaced. A segment of 10 that loses 3
    // meetings drops to 7 live, and no place names its 3 dead texts any more.
    for (size_t i = 0; i < m_places.size(); ++i)
        if (m_places[i].segment >= 0 && !kept[i]) --m_segments[size_t(m_places[i].segment)].live;
    m_meetings = std::move(meetings);
    m_places = std::move(places);
    // A segment of more changed or gone meetings than kept ones is indexed again.
    std::size_t inUse = 0;
    for (size_t s = 0; s < m_segments.size(); ++s) {
        const Segment& segment = m_segments[s];
        // With 500 texts, 249 live ones release the segment (498 < 500) and 250 keep it.
        if (segment.words.texts() > 0 && segment.live * 2 < segment.words.texts())
            release(std::int32_t(s));
        else if (segment.live > 0)
            ++inUse;
    }
    if (inUse > segmentsKept)
        for (size_t s = 0; s < m_segments.size(); ++s)
            if (m_segments[s].live > 0 && m_segments[s].words.texts() < largeSegment)
                release(std::int32_t(s));
    m_unindexed = std::count_if(m_places.begin(), m_places.end(),
                                [](const Place& p) { return p.segment == unindexedPlace; });
}

// Sends the segment's meetings back to waiting and empties its slot. It leaves m_unindexed alone,
// so the caller has to count again afterwards, as setMeetings() does.
void DashboardIndex::release(std::int32_t segment) {
    for (Place& place : m_places)
        if (place.segment == segment) place.segment = unindexedPlace;
    m_segments[size_t(segment)] = Segment{};
}

void DashboardIndex::indexMore(qsizetype count, const std::function<bool()>& cancelled) {
    // The work is done in locals and stored at the end, so a cancelled call leaves the index as it
    // was.
    Segment segment;
    WordIndex::Builder words;
    QByteArray folded;
    std::vector<size_t> taken;
    // The three texts of a meeting share one number, its position in `taken`, so the words lead to
    // a meeting and not to one of its texts.
    const auto add = [&](QByteArrayView text, std::uint8_t bit) {
        HomeRules::foldUtf8(text, folded);
        words.add(std::uint32_t(taken.size()), folded);
        return foldsInAscii(text, folded) ? bit : std::uint8_t(0);
    };
    for (size_t j = 0; j < m_places.size() && qsizetype(taken.size()) < count; ++j) {
        if (m_places[j].segment != unindexedPlace) continue;
        // Asked before the 64th, the 128th and so on, not for each meeting.
        if (cancelled && (taken.size() & 63) == 63 && cancelled()) return;
        const Meeting& m = m_meetings.at(qsizetype(j));
        const std::uint8_t flags =
            add(m.title.toUtf8(), 1) | add(*m.notes.utf8(), 2) | add(*m.transcript.utf8(), 4);
        segment.asciiFolds.push_back(flags);
        taken.push_back(j);
    }
    if (taken.empty()) return;
    segment.words = words.finish(std::uint32_t(taken.size()));
    segment.live = std::uint32_t(taken.size());
    // In the place of a segment let go, or after the others.
    auto free =
        std::find_if(m_segments.begin(), m_segments.end(), [](const Segment& s) { return s.live == 0; });
    if (free == m_segments.end()) free = m_segments.insert(free, Segment{});
    *free = std::move(segment);
    const auto at = std::int32_t(free - m_segments.begin());
    for (size_t k = 0; k < taken.size(); ++k)
        m_places[taken[k]] = Place{at, std::uint32_t(k)};
    m_unindexed -= qsizetype(taken.size());
}

void DashboardIndex::setDictations(QList<HistoryItem> items) {
    m_items = std::move(items);
    WordIndex::Builder words;
    QByteArray folded;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        for (const QString& text : {m_items.at(i).text, m_items.at(i).raw}) {
            HomeRules::foldUtf8(text.toUtf8(), folded);
            words.add(std::uint32_t(i), folded);
        }
    }
    m_itemWords = words.finish(std::uint32_t(m_items.size()));
}

std::optional<HomeRules::DashboardFinds>
DashboardIndex::search(const QString& trimmed, const std::function<bool()>& cancelled) const {
    // Such text goes into UTF-8 changed, and the words would not stand for it.
    if (trimmed.isEmpty() || !trimmed.isValidUtf16())
        return HomeRules::dashboardSearch(m_meetings, m_items, trimmed);
    const auto stop = [&] { return cancelled && cancelled(); };
    const QByteArray folded = trimmed.toCaseFolded().toUtf8();
    std::vector<WordIndex::Candidates> found(m_segments.size());
    for (size_t s = 0; s < m_segments.size(); ++s)
        if (m_segments[s].live > 0) found[s] = m_segments[s].words.find(folded, stop);
    // find() was given `stop` as well, so its candidates are dropped once the search is called
    // off.
    if (stop()) return std::nullopt;
    HomeRules::DashboardFinds finds;
    finds.trimmed = trimmed;
    QByteArray scratch;
    // A text folds only in A to Z: searched as stored, with no folded copy made.
    const auto holds = [&](QByteArrayView text, bool asciiFolds) {
        return asciiFolds ? HomeRules::holdsAsciiFolded(text, folded)
                          : HomeRules::holdsFolded(text, folded, scratch);
    };
    for (size_t j = 0; j < m_places.size(); ++j) {
        if ((j & 63) == 0 && stop()) return std::nullopt;
        const Place place = m_places[j];
        const Meeting& m = m_meetings.at(qsizetype(j));
        // Covers both negative places, waiting and never indexed.
        if (place.segment < 0) {
            if (!HomeRules::meetingHolds(m, trimmed, folded, scratch)) continue;
        } else {
            const WordIndex::Candidates& candidates = found[size_t(place.segment)];
            if (!candidates.has(place.text)) continue;
            const std::uint8_t ascii = m_segments[size_t(place.segment)].asciiFolds[place.text];
            // Exact candidates count without being read; for others the reading ends at the first
            // text that holds the query.
            if (!candidates.exact && !holds(m.title.toUtf8(), ascii & 1) &&
                !holds(*m.notes.utf8(), ascii & 2) && !holds(*m.transcript.utf8(), ascii & 4))
                continue;
        }
        // Counting goes on past maxMeetingsShown, so this loop has no early end, unlike the one
        // for dictations.
        ++finds.meetingCount;
        if (finds.meetings.size() < HomeRules::maxMeetingsShown) finds.meetings << m;
    }
    if (!m_items.isEmpty()) {
        const WordIndex::Candidates candidates = m_itemWords.find(folded);
        // The few candidates are read as the search reads them: the words only say which.
        for (qsizetype i = 0; i < m_items.size() && finds.dictations.size() < HomeRules::maxDictationsShown;
             ++i)
            if (candidates.has(std::uint32_t(i)) && HomeRules::dictationHolds(m_items.at(i), trimmed))
                finds.dictations << m_items.at(i);
    }
    HomeRules::addSnippets(finds);
    return finds;
}

std::size_t DashboardIndex::bytes() const {
    std::size_t total = m_itemWords.bytes() + m_places.capacity() * sizeof(Place);
    for (const Segment& segment : m_segments)
        total += segment.words.bytes() + segment.asciiFolds.capacity();
    return total;
}

} // namespace talvoren
