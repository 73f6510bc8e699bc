#pragma once

#include "home/HomeRules.h"
#include "home/WordIndex.h"

#include <QList>

#include <functional>
#include <optional>
#include <vector>

namespace talvoren {

// What the dashboard's search reads, kept between keys: the stores' meetings and dictations with
// word indexes over their texts, brought up to date as the stores change rather than made again.
// It keeps no text of its own (the meetings and dictations share theirs with the stores'), only
// their words. It finds what HomeRules::dashboardSearch finds over the same lists, reading in full
// only the texts the words cannot decide and the meetings not indexed yet.
//
// One thread at a time.
class DashboardIndex {
public:
    // The store's meetings, newest first: those unchanged since the last call keep their words,
    // the others are read in full by every search until indexMore() took their words.
    void setMeetings(QList<Meeting> meetings);
    // The history's dictations, newest first; their words are taken at once (there are few).
    void setDictations(QList<HistoryItem> items);
    // How many meetings wait for indexMore().
    qsizetype unindexed() const { return m_unindexed; }
    // Takes the words of up to `count` of those meetings; none when `cancelled` says so on the way.
    void indexMore(qsizetype count, const std::function<bool()>& cancelled = {});

    // What HomeRules::dashboardSearch finds for `trimmed`; none when `cancelled` says so on the way.
    std::optional<HomeRules::DashboardFinds> search(const QString& trimmed,
                                                    const std::function<bool()>& cancelled = {}) const;

    // The memory its words take.
    std::size_t bytes() const;

private:
    // The words of some meetings, and for each whether its title, notes and transcript (bits 0, 1
    // and 2) fold only in A to Z, so a search reads them as stored.
    struct Segment {
        WordIndex words;
        std::vector<std::uint8_t> asciiFolds;
        std::uint32_t live = 0;
    };
    // Where a meeting's words are: a segment and its text there, or none yet (`unindexed`), or
    // never (a text that UTF-8 cannot carry, read in full by every search).
    static constexpr std::int32_t unindexedPlace = -1, neverIndexed = -2;
    struct Place {
        std::int32_t segment = unindexedPlace;
        std::uint32_t text = 0;
    };
    void release(std::int32_t segment);

    QList<Meeting> m_meetings;
    std::vector<Place> m_places; // one for each of m_meetings
    std::vector<Segment> m_segments;
    qsizetype m_unindexed = 0;
    QList<HistoryItem> m_items;
    WordIndex m_itemWords; // text i is m_items[i]'s text and raw text
};

} // namespace talvoren
