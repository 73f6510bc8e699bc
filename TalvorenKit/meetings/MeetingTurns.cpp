/*
 * Finds the loud stretches of a track, joins them into a shorter clip with silence between them,
 * and turns times in that clip back into times on the track. Levels reduces audio to one loudness
 * value per frame, and regionsOf() turns those values into regions. squeeze() and Squeezer copy
 * the regions out and record a Span for each, which turns() later uses to place transcribed text.
 * Squeezer needs its regions at construction, so a track fed in pieces has to pass through Levels
 * first. Slices works apart from this chain and cuts out ranges chosen by its caller.
 */
#include "meetings/MeetingTurns.h"

#include "cleanup/TextHelpers.h"

#include <algorithm>
#include <cmath>

namespace talvoren::MeetingTurns {

namespace {

constexpr int rate = 16000;
constexpr qsizetype frame = 480;

} // namespace

namespace {

QList<Region> regionsOf(const std::vector<float>& levels, qsizetype count, double bridge, double pad,
                        double minimum) {
    // Below one whole frame there are no levels, and the lookup of the floor would read from an
    // empty vector.
    if (count < frame) return {};
    const qsizetype frames = qsizetype(levels.size());
    std::vector<float> sorted = levels;
    // Works on a copy because the loop below needs the levels in time order. With 100 frames this
    // picks the 21st quietest as the background level.
    std::nth_element(sorted.begin(), sorted.begin() + frames / 5, sorted.end());
    const float floor = sorted[size_t(frames / 5)];
    // Speech must be three times the background but never under 0.006: a floor of 0.001 gives
    // 0.006, a floor of 0.004 gives 0.012.
    const float threshold = std::max(0.006f, 3 * floor);
    // Rounds down to whole frames: 0.5 s is 8000 samples, so 16 quiet frames are bridged and the
    // 17th closes the region.
    const qsizetype bridgeFrames = qsizetype(bridge * rate) / frame;

    QList<Region> regions;
    std::optional<Region> open;
    qsizetype silent = 0;
    for (qsizetype f = 0; f < frames; ++f) {
        if (levels[size_t(f)] >= threshold) {
            if (!open) open = Region{f * frame, (f + 1) * frame};
            // Only a loud frame moves the end, so the quiet frames that close a region are not
            // part of it.
            open->end = (f + 1) * frame;
            silent = 0;
        } else if (open && ++silent > bridgeFrames) {
            regions << *open;
            open.reset();
        }
    }
    if (open) regions << *open;

    const qsizetype shortest = qsizetype(minimum * rate);
    // Length is checked before padding, otherwise the padding could lift a short noise over the
    // minimum.
    regions.removeIf([&](const Region& r) { return r.end - r.start < shortest; });
    const qsizetype padding = qsizetype(pad * rate);
    for (Region& r : regions) {
        // Regions are more than `bridge` seconds apart here, so they stay apart as long as `pad`
        // is at most half of `bridge`.
        r.start = std::max<qsizetype>(0, r.start - padding);
        r.end = std::min(count, r.end + padding);
    }
    return regions;
}

// Root mean square of one frame; `p` must point to at least `frame` readable samples.
float level(const float* p) {
    float sum = 0;
    for (qsizetype i = 0; i < frame; ++i)
        sum += p[i] * p[i];
    return std::sqrt(sum / float(frame));
}

} // namespace

QList<Region> speechRegions(std::span<const float> samples, double bridge, double pad, double minimum) {
    Levels levels;
    levels.feed(samples);
    return levels.speechRegions(bridge, pad, minimum);
}

void Levels::feed(std::span<const float> samples) {
    m_count += qsizetype(samples.size());
    size_t at = 0;
    // Completes the frame left over from the last piece first. With pieces of 500 samples, the
    // first leaves 20 behind and the second gives 460 to fill that frame.
    if (!m_partial.empty()) {
        const size_t take = std::min(samples.size(), size_t(frame) - m_partial.size());
        m_partial.insert(m_partial.end(), samples.begin(), samples.begin() + std::ptrdiff_t(take));
        at = take;
        // The piece is used up without filling the frame; going on would replace the partial frame
        // with an empty remainder.
        if (m_partial.size() < size_t(frame)) return;
        m_levels.push_back(level(m_partial.data()));
        m_partial.clear();
    }
    for (; samples.size() - at >= size_t(frame); at += frame)
        m_levels.push_back(level(samples.data() + at));
    // Fewer than 480 samples remain. They count in m_count, so padding can reach them, but they
    // have no level yet.
    m_partial.assign(samples.begin() + std::ptrdiff_t(at), samples.end());
}

QList<Region> Levels::speechRegions(double bridge, double pad, double minimum) const {
    return regionsOf(m_levels, m_count, bridge, pad, minimum);
}

Squeezer::Squeezer(QList<Region> regions, double gap, std::function<void(std::span<const float>)> out)
    : m_regions(std::move(regions)), m_gap(qsizetype(gap * rate)), m_out(std::move(out)) {}

void Squeezer::feed(std::span<const float> samples) {
    const qsizetype from = m_at;
    m_at += qsizetype(samples.size());
    // One piece may hold several regions, and one region may run over several pieces.
    while (m_next < m_regions.size()) {
        const Region& r = m_regions[m_next];
        const qsizetype start = std::max(r.start, from);
        const qsizetype end = std::min(r.end, m_at);
        if (start >= m_at) return;
        // True only in the piece that holds the region's first sample, so the pause and the span
        // are made once per region.
        if (start == r.start) {
            if (m_length > 0) {
                const std::vector<float> pause(size_t(m_gap), 0.0f);
                m_out(pause);
                // The pause is counted before the span is recorded, so that squeezedStart points
                // at the speech itself.
                m_length += m_gap;
            }
            m_spans << Span{double(m_length) / rate, double(r.start) / rate, double(r.end - r.start) / rate};
        }
        if (end > start) {
            m_out(samples.subspan(size_t(start - from), size_t(end - start)));
            m_length += end - start;
        }
        if (end < r.end) return;
        ++m_next;
    }
}

Slices::Slices(std::vector<std::pair<qsizetype, qsizetype>> ranges,
               std::function<void(size_t, std::span<const float>)> out)
    : m_ranges(std::move(ranges)), m_out(std::move(out)) {}

void Slices::feed(std::span<const float> samples) {
    m_held.insert(m_held.end(), samples.begin(), samples.end());
    handOver(false);
}

void Slices::finish() {
    handOver(true);
}

void Slices::handOver(bool ended) {
    const qsizetype heldTo = m_heldFrom + qsizetype(m_held.size());
    for (; m_next < m_ranges.size(); ++m_next) {
        const auto [from, to] = m_ranges[m_next];
        // Stops at the first unfinished range even if a later one is complete, which keeps the
        // calls in index order.
        if (to > heldTo && !ended) break;
        const qsizetype first = std::max(from, m_heldFrom);
        const qsizetype last = std::min(to, heldTo);
        // A range with nothing held still gets its call, with an empty span. The span points into
        // m_held and is valid only during the call, as the erase below moves the samples.
        m_out(m_next, last > first ? std::span<const float>(m_held).subspan(size_t(first - m_heldFrom),
                                                                            size_t(last - first))
                                   : std::span<const float>());
    }
    // Only what a stretch still to come begins in is kept.
    qsizetype keepFrom = heldTo;
    // Ranges may overlap, so every remaining start is looked at: after {0, 100} is handed over,
    // {50, 200} still needs samples from 50 on.
    for (size_t i = m_next; i < m_ranges.size(); ++i)
        keepFrom = std::min(keepFrom, m_ranges[i].first);
    keepFrom = std::max(keepFrom, m_heldFrom);
    m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(keepFrom - m_heldFrom));
    m_heldFrom = keepFrom;
}

// Regions must lie within `samples`, as nothing is clamped here. Regions 16000–32000 and
// 64000–80000 with a gap of 0.5 give spans {0, 1, 1} and {1.5, 4, 1}.
Squeezed squeeze(std::span<const float> samples, const QList<Region>& regions, double gap) {
    Squeezed result;
    const size_t pause = size_t(gap * rate);
    for (const Region& r : regions) {
        if (!result.audio.empty()) result.audio.insert(result.audio.end(), pause, 0.0f);
        result.spans << Span{double(result.audio.size()) / rate, double(r.start) / rate,
                             double(r.end - r.start) / rate};
        result.audio.insert(result.audio.end(), samples.begin() + r.start, samples.begin() + r.end);
    }
    return result;
}

// Takes the first span holding the time, with 0.05 s of tolerance at both ends, else the one whose
// start is nearest. Empty only when there are no spans.
std::optional<qsizetype> span(double time, const QList<Span>& spans) {
    if (spans.isEmpty()) return std::nullopt;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const Span& s = spans[i];
        if (s.squeezedStart - 0.05 <= time && time < s.squeezedStart + s.duration + 0.05) return i;
    }
    qsizetype best = 0;
    for (qsizetype i = 1; i < spans.size(); ++i)
        if (std::abs(spans[i].squeezedStart - time) < std::abs(spans[best].squeezedStart - time)) best = i;
    return best;
}

QList<Turn> turns(const QList<Transcriber::TimedSegment>& segments, const QList<Transcriber::Word>& words,
                  const QList<Span>& spans) {
    QList<std::pair<qsizetype, QString>> entries;
    const auto add = [&](qsizetype index, const QString& text) {
        if (!entries.isEmpty() && entries.last().first == index)
            entries.last().second += QLatin1Char(' ') + text;
        else
            entries.append({index, text});
    };
    for (const Transcriber::TimedSegment& segment : segments) {
        const QStringList tokens = segment.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QList<const Transcriber::Word*> inside;
        for (const Transcriber::Word& w : words)
            if (w.start >= segment.start - 0.05 && w.start < segment.end + 0.05) inside << &w;
        // With one timed word per token, each token is placed by its own word's time, so a segment
        // running across a pause is split between spans. Otherwise the whole segment goes where it
        // starts.
        if (!inside.isEmpty() && inside.size() == tokens.size()) {
            // span() has a value whenever there are spans, which the dereference below relies on.
            if (spans.isEmpty()) continue;
            for (qsizetype k = 0; k < tokens.size(); ++k)
                add(*span(inside[k]->start, spans), tokens[k]);
        } else if (const auto index = span(segment.start, spans)) {
            add(*index, segment.text);
        }
    }
    QList<Turn> result;
    for (const auto& [index, text] : entries) {
        const QString trimmed = TextHelpers::trimBlanks(text);
        if (trimmed.isEmpty()) continue;
        const Span& s = spans[index];
        // A turn takes the times of its whole span: text at 1.6 in the clip, within span {1.5, 4,
        // 1}, becomes a turn from 4 to 5.
        result << Turn{s.originalStart, s.originalStart + s.duration, trimmed};
    }
    return result;
}

} // namespace talvoren::MeetingTurns
