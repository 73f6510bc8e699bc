#include "meetings/MeetingTurns.h"

#include "cleanup/TextHelpers.h"

#include <algorithm>
#include <cmath>

namespace talvoren::MeetingTurns {

namespace {

constexpr int rate = 16000;
constexpr qsizetype frame = 480;

} // namespace

QList<Region> speechRegions(std::span<const float> samples, double bridge, double pad, double minimum) {
    const qsizetype count = qsizetype(samples.size());
    if (count < frame) return {};
    const qsizetype frames = count / frame;
    std::vector<float> levels(static_cast<size_t>(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (qsizetype i = f * frame; i < (f + 1) * frame; ++i)
            sum += samples[size_t(i)] * samples[size_t(i)];
        levels[size_t(f)] = std::sqrt(sum / float(frame));
    }
    std::vector<float> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const float floor = sorted[size_t(frames / 5)];
    const float threshold = std::max(0.006f, 3 * floor);
    const qsizetype bridgeFrames = qsizetype(bridge * rate) / frame;

    QList<Region> regions;
    std::optional<Region> open;
    qsizetype silent = 0;
    for (qsizetype f = 0; f < frames; ++f) {
        if (levels[size_t(f)] >= threshold) {
            if (!open) open = Region{f * frame, (f + 1) * frame};
            open->end = (f + 1) * frame;
            silent = 0;
        } else if (open && ++silent > bridgeFrames) {
            regions << *open;
            open.reset();
        }
    }
    if (open) regions << *open;

    const qsizetype shortest = qsizetype(minimum * rate);
    regions.removeIf([&](const Region& r) { return r.end - r.start < shortest; });
    const qsizetype padding = qsizetype(pad * rate);
    for (Region& r : regions) {
        r.start = std::max<qsizetype>(0, r.start - padding);
        r.end = std::min(count, r.end + padding);
    }
    return regions;
}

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
        if (!inside.isEmpty() && inside.size() == tokens.size()) {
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
        result << Turn{s.originalStart, s.originalStart + s.duration, trimmed};
    }
    return result;
}

} // namespace talvoren::MeetingTurns
