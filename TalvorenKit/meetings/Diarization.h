#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <span>
#include <vector>

namespace talvoren {

// Telling voices apart on the call side, and condensing a voice into a print. 16 kHz mono float;
// thread-safe, no state but tables built once.
namespace Diarization {

struct TurnTime {
    double start = 0;
    double end = 0;
};

// The 26 mel filters' FFT edge bins (28 values).
const std::vector<int>& edgeBins();
// 12 cepstral coefficients of one 400-sample frame.
std::vector<float> mfcc(std::span<const float> frame);
// 12 means and 12 deviations of the coefficients over the louder frames; none when too short.
std::optional<std::vector<float>> fingerprint(std::span<const float> slice);
// The mean of the turns' fingerprint means (12 values); none when no turn gives a fingerprint.
std::optional<std::vector<float>> voiceprint(std::span<const float> samples, const QList<TurnTime>& turns);
// Root-mean-square difference over the first print's length.
float distance(std::span<const float> a, std::span<const float> b);
// A cluster number per print, clusters numbered in the order of their first print.
std::vector<int> cluster(const std::vector<std::vector<float>>& prints, float threshold, int maxClusters);
// A speaker number per turn; none when fewer than two voices can be told apart.
std::optional<std::vector<int>> speakers(std::span<const float> samples, const std::vector<double>& starts,
                                         const std::optional<std::vector<double>>& ends, float threshold,
                                         int maxSpeakers);

// The same work for a track too long to hold, in three steps: the stretch of the track each turn
// is judged by, the print of that stretch once the caller has read it, and the verdict from
// every turn's print.
struct SampleRange {
    qsizetype from = 0; // first sample
    qsizetype to = 0;   // one past the last; the track's end cuts it shorter
    friend bool operator==(const SampleRange&, const SampleRange&) = default;
};
// At most the turn's first 30 s.
SampleRange turnRange(double start, double end);
// The turn ranges speakers() looks at; a turn without its end runs to the next one's start.
std::vector<SampleRange> speakerRanges(const std::vector<double>& starts,
                                       const std::optional<std::vector<double>>& ends);
// A fingerprint of one turn's stretch; none when it is too short to judge.
using TurnPrint = std::optional<std::vector<float>>;
TurnPrint turnPrint(std::span<const float> slice);
std::optional<std::vector<int>> speakers(const std::vector<TurnPrint>& prints, bool timedEnds,
                                         float threshold, int maxSpeakers);
std::optional<std::vector<float>> voiceprint(const std::vector<TurnPrint>& prints);

} // namespace Diarization

} // namespace talvoren
