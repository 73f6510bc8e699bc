#pragma once

#include <QList>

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

} // namespace Diarization

} // namespace talvoren
