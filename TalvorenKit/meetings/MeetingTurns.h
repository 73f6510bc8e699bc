#pragma once

#include "speech/Transcriber.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace talvoren {

// One side of a meeting prepared for cloud transcription: the stretches of speech are found,
// joined into one short clip, and the timed answer is placed back on the track's time line.
// All audio is 16 kHz mono float.
namespace MeetingTurns {

struct Region {
    qsizetype start = 0; // first sample
    qsizetype end = 0;   // one past the last sample
    friend bool operator==(const Region&, const Region&) = default;
};

struct Span {
    double squeezedStart = 0;
    double originalStart = 0;
    double duration = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

struct Turn {
    double start = 0;
    double end = 0;
    QString text;
    friend bool operator==(const Turn&, const Turn&) = default;
};

struct Squeezed {
    std::vector<float> audio;
    QList<Span> spans;
};

QList<Region> speechRegions(std::span<const float> samples, double bridge, double pad, double minimum);
Squeezed squeeze(std::span<const float> samples, const QList<Region>& regions, double gap);

// The same two steps for a track read a piece at a time, so that hours of it never lie in memory.
// The loudness of every whole 30 ms frame, fed pieces of any length.
class Levels {
public:
    void feed(std::span<const float> samples);
    // speechRegions() of everything fed.
    QList<Region> speechRegions(double bridge, double pad, double minimum) const;

private:
    std::vector<float> m_levels;
    std::vector<float> m_partial;
    qsizetype m_count = 0;
};
// What squeeze() gives, handed to `out` as the track is fed in pieces of any length. The regions
// are in order and apart, as speechRegions() gives them.
class Squeezer {
public:
    Squeezer(QList<Region> regions, double gap, std::function<void(std::span<const float>)> out);
    void feed(std::span<const float> samples);
    const QList<Span>& spans() const { return m_spans; }

private:
    QList<Region> m_regions;
    qsizetype m_gap;
    std::function<void(std::span<const float>)> m_out;
    QList<Span> m_spans;
    qsizetype m_at = 0;     // samples of the track fed so far
    qsizetype m_next = 0;   // the region being copied or next to start
    qsizetype m_length = 0; // samples handed out so far
};
// Stretches of a track handed over whole as the track is fed in pieces, in the order given; only
// the track from the earliest stretch not yet handed over is held.
class Slices {
public:
    Slices(std::vector<std::pair<qsizetype, qsizetype>> ranges,
           std::function<void(size_t index, std::span<const float> slice)> out);
    void feed(std::span<const float> samples);
    // The stretches past the track's end, cut short at it.
    void finish();

private:
    void handOver(bool ended);
    std::vector<std::pair<qsizetype, qsizetype>> m_ranges;
    std::function<void(size_t, std::span<const float>)> m_out;
    std::vector<float> m_held;
    qsizetype m_heldFrom = 0;
    size_t m_next = 0;
};
std::optional<qsizetype> span(double time, const QList<Span>& spans);
QList<Turn> turns(const QList<Transcriber::TimedSegment>& segments, const QList<Transcriber::Word>& words,
                  const QList<Span>& spans);

} // namespace MeetingTurns

} // namespace talvoren
