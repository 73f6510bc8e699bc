#pragma once

#include "speech/Transcriber.h"

#include <QList>
#include <QString>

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
std::optional<qsizetype> span(double time, const QList<Span>& spans);
QList<Turn> turns(const QList<Transcriber::TimedSegment>& segments, const QList<Transcriber::Word>& words,
                  const QList<Span>& spans);

} // namespace MeetingTurns

} // namespace talvoren
