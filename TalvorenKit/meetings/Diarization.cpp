/*
 * Tells speakers apart by the sound of their turns. Each turn is cut to a sample range, its louder
 * frames are turned into cepstral coefficients by mfcc, and fingerprint sums those up as means and
 * deviations. speakers then clusters the means of all turns and gives every turn a speaker number,
 * while voiceprint averages the means into one print for a voice. An empty optional stands for too
 * little sound or no split throughout, and callers have to expect it. The only shared state is a
 * constant table and one transform set-up per thread.
 */
#include "meetings/Diarization.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

namespace talvoren::Diarization {

namespace {

// These values belong together: at 16000 samples a second a frame lasts 25 ms, a new one starts
// every 10 ms, and a transform bin is 31.25 Hz wide. The 8000.0 in the filter edges and the
// minimum sample counts further down are written out for this rate and do not follow a change
// here.
constexpr int rate = 16000;
constexpr int frameLength = 400;
constexpr int hop = 160;
constexpr int fftLength = 512;
constexpr int bins = 256;
constexpr int filters = 26;
constexpr int coefficients = 12;

struct Tables {
    std::array<float, frameLength> window{};
    std::vector<std::array<float, bins>> filterbank;
    std::array<std::array<float, filters>, coefficients> cosines{};
    std::vector<int> edges;

    Tables() {
        // The periodic form: divided by the length, not one less.
        for (int n = 0; n < frameLength; ++n)
            window[size_t(n)] = float(0.54 - 0.46 * std::cos(2.0 * M_PI * n / frameLength));
        const auto mel = [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); };
        const auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
        const double low = mel(80), high = mel(7600);
        // Edges lie evenly on the mel scale, two more than there are filters because each filter
        // spans three of them. They are cut down to whole bins: 80 Hz is 2.56 and becomes bin 2,
        // 7600 Hz is 243.2 and becomes bin 243.
        for (int i = 0; i < filters + 2; ++i)
            edges.push_back(int(hz(low + i * (high - low) / (filters + 1)) / 8000.0 * bins));
        filterbank.resize(filters);
        for (int m = 1; m <= filters; ++m) {
            auto& w = filterbank[size_t(m - 1)];
            w.fill(0);
            const int left = edges[size_t(m - 1)], centre = edges[size_t(m)], right = edges[size_t(m + 1)];
            // Each filter is a triangle rising from 0 at its left edge to 1 at its centre and
            // falling towards the right edge. Should two edges share a bin, that side's loop does
            // not run, so nothing is divided by zero.
            for (int j = 0; j < centre - left; ++j)
                w[size_t(left + j)] = float(j) / float(centre - left);
            for (int k = centre; k < right; ++k)
                w[size_t(k)] = float(right - k) / float(right - centre);
        }
        const float pi = 3.1415925f;
        // Starts at 1, leaving out the constant row. Each remaining row sums to about zero, so a
        // change in volume, which adds the same amount to every filter's log, hardly moves the
        // coefficients.
        for (int k = 1; k <= coefficients; ++k)
            for (int m = 0; m < filters; ++m)
                cosines[size_t(k - 1)][size_t(m)] =
                    std::cos(float(k) * pi * (float(m) + 0.5f) / float(filters));
    }
};

// Built on first use and only read afterwards, so threads can share it.
const Tables& tables() {
    static const Tables t;
    return t;
}

struct FftFree {
    void operator()(kiss_fftr_cfg c) const { kiss_fftr_free(c); }
};

// A transform set-up per thread: kiss_fftr keeps scratch space in it.
kiss_fftr_cfg fft() {
    thread_local std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, FftFree> cfg(
        kiss_fftr_alloc(fftLength, 0, nullptr, nullptr));
    return cfg.get();
}

// Cuts the turn's range to the samples there are; a turn that starts beyond them gives an empty
// slice.
std::span<const float> turnSlice(std::span<const float> samples, double start, double end) {
    const SampleRange range = turnRange(start, end);
    const qsizetype to = std::min(qsizetype(samples.size()), range.to);
    if (to <= range.from) return {};
    return samples.subspan(size_t(range.from), size_t(to - range.from));
}

} // namespace

const std::vector<int>& edgeBins() {
    return tables().edges;
}

// Needs at least 400 samples in the frame and does not check. The windowed frame is padded with
// zeros to the transform's length, and the last of its 257 bins is left unused.
std::vector<float> mfcc(std::span<const float> frame) {
    const Tables& t = tables();
    std::array<float, fftLength> padded{};
    for (int n = 0; n < frameLength; ++n)
        padded[size_t(n)] = frame[size_t(n)] * t.window[size_t(n)];
    std::array<kiss_fft_cpx, fftLength / 2 + 1> spectrum{};
    kiss_fftr(fft(), padded.data(), spectrum.data());
    std::array<float, bins> power{};
    for (int k = 0; k < bins; ++k)
        power[size_t(k)] = 4.0f * (spectrum[size_t(k)].r * spectrum[size_t(k)].r +
                                   spectrum[size_t(k)].i * spectrum[size_t(k)].i);
    std::array<float, filters> logs{};
    for (int m = 0; m < filters; ++m) {
        float energy = 0;
        for (int k = 0; k < bins; ++k)
            energy += t.filterbank[size_t(m)][size_t(k)] * power[size_t(k)];
        // The floor keeps the logarithm finite for a filter that received no energy.
        logs[size_t(m)] = std::log(std::max(energy, 1e-10f));
    }
    std::vector<float> c(coefficients);
    for (int k = 0; k < coefficients; ++k) {
        float sum = 0;
        for (int m = 0; m < filters; ++m)
            sum += logs[size_t(m)] * t.cosines[size_t(k)][size_t(m)];
        c[size_t(k)] = sum;
    }
    return c;
}

// Returns 24 values, the 12 coefficient means followed by their 12 standard deviations; the rest
// of the code relies on the means coming first. 6800 samples is the least accepted and gives 40
// frames.
std::optional<std::vector<float>> fingerprint(std::span<const float> slice) {
    if (slice.size() < 6800) return std::nullopt;
    const qsizetype frames = (qsizetype(slice.size()) - frameLength) / hop;
    std::vector<float> energies(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        float sum = 0;
        for (int n = 0; n < frameLength; ++n) {
            const float v = slice[size_t(i * hop + n)];
            sum += v * v;
        }
        energies[size_t(i)] = sum / float(frameLength);
    }
    std::vector<float> sorted = energies;
    std::sort(sorted.begin(), sorted.end());
    // Keeps roughly the louder 60% of the frames, so that pauses do not colour the print: with 100
    // frames the threshold is the value at index 40 of the sorted energies. The absolute limit
    // below also drops near-silent frames when the whole slice is quiet.
    const float threshold = sorted[size_t(qsizetype(double(frames) * 0.4))];
    std::vector<std::vector<float>> kept;
    for (qsizetype i = 0; i < frames; ++i)
        if (energies[size_t(i)] >= threshold && energies[size_t(i)] > 1e-7f)
            kept.push_back(mfcc(slice.subspan(size_t(i * hop), frameLength)));
    if (kept.size() < 25) return std::nullopt;
    std::vector<float> result(2 * coefficients);
    const float n = float(kept.size());
    for (int j = 0; j < coefficients; ++j) {
        float sum = 0;
        for (const auto& c : kept)
            sum += c[size_t(j)];
        const float mean = sum / n;
        float squares = 0;
        for (const auto& c : kept)
            squares += (c[size_t(j)] - mean) * (c[size_t(j)] - mean);
        result[size_t(j)] = mean;
        result[size_t(coefficients + j)] = std::sqrt(squares / n);
    }
    return result;
}

// Uses at most the first 30 seconds of a turn, which also bounds an infinite end: 10 to 50 s gives
// samples 160000 to 640000. The upper end may lie beyond the recording or before the start, so
// callers clip it and treat an inverted range as empty.
SampleRange turnRange(double start, double end) {
    return {std::max<qsizetype>(0, qsizetype(start * rate)), qsizetype(std::min(start + 30, end) * rate)};
}

TurnPrint turnPrint(std::span<const float> slice) {
    // A turn of 0.8 s or less gets no print, a stricter limit than fingerprint's own.
    if (slice.size() <= 12800) return std::nullopt;
    return fingerprint(slice);
}

// Averages only the means. Every printed turn weighs the same whatever its length, and turns
// without a print are skipped.
std::optional<std::vector<float>> voiceprint(const std::vector<TurnPrint>& prints) {
    std::vector<float> sum(coefficients, 0.0f);
    int count = 0;
    for (const TurnPrint& print : prints) {
        if (!print) continue;
        for (int j = 0; j < coefficients; ++j)
            sum[size_t(j)] += (*print)[size_t(j)];
        ++count;
    }
    if (count == 0) return std::nullopt;
    for (float& v : sum)
        v /= float(count);
    return sum;
}

std::optional<std::vector<float>> voiceprint(std::span<const float> samples, const QList<TurnTime>& turns) {
    std::vector<TurnPrint> prints;
    for (const TurnTime& turn : turns)
        prints.push_back(turnPrint(turnSlice(samples, turn.start, turn.end)));
    return voiceprint(prints);
}

// Root mean square of the differences, so the scale does not grow with the number of values:
// differences of 3 and 4 give about 3.54. The length of a decides, missing values of b count as
// zero, and an empty a is infinitely far from everything.
float distance(std::span<const float> a, std::span<const float> b) {
    if (a.empty()) return std::numeric_limits<float>::infinity();
    float sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const float d = a[i] - (i < b.size() ? b[i] : 0.0f);
        sum += d * d;
    }
    return std::sqrt(sum / float(a.size()));
}

// Starts with every print as its own cluster and keeps merging the closest pair. The results count
// from 0 in the order of each cluster's lowest print index, because active stays sorted and a
// merge keeps the lower index.
std::vector<int> cluster(const std::vector<std::vector<float>>& prints, float threshold, int maxClusters) {
    const size_t n = prints.size();
    if (n == 0) return {};
    if (n == 1) return {0};
    std::vector<std::vector<float>> d(n, std::vector<float>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            d[i][j] = d[j][i] = distance(prints[i], prints[j]);
    std::vector<int> size(n, 1);
    std::vector<size_t> label(n);
    for (size_t i = 0; i < n; ++i)
        label[i] = i;
    std::vector<size_t> active(n);
    for (size_t i = 0; i < n; ++i)
        active[i] = i;
    while (active.size() > 1) {
        float best = std::numeric_limits<float>::infinity();
        size_t a = active[0], b = active[1];
        bool found = false;
        for (size_t x = 0; x < active.size(); ++x)
            for (size_t y = x + 1; y < active.size(); ++y)
                if (!found || d[active[x]][active[y]] < best) {
                    best = d[active[x]][active[y]];
                    a = active[x];
                    b = active[y];
                    found = true;
                }
        // Both conditions must hold to stop: while there are more than maxClusters, even pairs
        // beyond the threshold are merged.
        if (best > threshold && int(active.size()) <= maxClusters) break;
        for (size_t c : active) {
            if (c == a || c == b) continue;
            // Weighting by size keeps this the average distance between the members of two
            // clusters. Sizes 2 and 1 at distances 3 and 6 give (2*3 + 1*6) / 3 = 4. It needs the
            // old sizes, so size[a] grows only after this loop.
            const float merged =
                (float(size[a]) * d[a][c] + float(size[b]) * d[b][c]) / float(size[a] + size[b]);
            d[a][c] = d[c][a] = merged;
        }
        size[a] += size[b];
        active.erase(std::find(active.begin(), active.end(), b));
        for (size_t& l : label)
            if (l == b) l = a;
    }
    std::vector<int> result(n);
    for (size_t i = 0; i < n; ++i)
        result[i] = int(std::find(active.begin(), active.end(), label[i]) - active.begin());
    return result;
}

std::vector<SampleRange> speakerRanges(const std::vector<double>& starts,
                                       const std::optional<std::vector<double>>& ends) {
    std::vector<SampleRange> ranges;
    const size_t turns = starts.size();
    for (size_t i = 0; i < turns; ++i) {
        // Without given ends a turn lasts until the next one starts, and the last is left open for
        // turnRange to cut. Given ends must be as many as the starts.
        const double end = ends            ? (*ends)[i]
                           : i + 1 < turns ? starts[i + 1]
                                           : std::numeric_limits<double>::infinity();
        ranges.push_back(turnRange(starts[i], end));
    }
    return ranges;
}

std::optional<std::vector<int>> speakers(std::span<const float> samples, const std::vector<double>& starts,
                                         const std::optional<std::vector<double>>& ends, float threshold,
                                         int maxSpeakers) {
    if (starts.size() < 2) return std::nullopt;
    std::vector<TurnPrint> prints;
    for (const SampleRange& range : speakerRanges(starts, ends)) {
        const qsizetype to = std::min(qsizetype(samples.size()), range.to);
        prints.push_back(to > range.from
                             ? turnPrint(samples.subspan(size_t(range.from), size_t(to - range.from)))
                             : std::nullopt);
    }
    return speakers(prints, ends.has_value(), threshold, maxSpeakers);
}

// Returns nothing unless at least two turns have prints and they fall into more than one cluster.
// With timed ends the threshold is capped at 3.3, so voices are merged less readily.
std::optional<std::vector<int>> speakers(const std::vector<TurnPrint>& prints, bool timedEnds,
                                         float threshold, int maxSpeakers) {
    const size_t turns = prints.size();
    if (turns < 2) return std::nullopt;
    std::vector<std::vector<float>> means;
    std::vector<size_t> printed;
    for (size_t i = 0; i < turns; ++i)
        if (prints[i]) {
            means.emplace_back(prints[i]->begin(), prints[i]->begin() + coefficients);
            printed.push_back(i);
        }
    if (means.size() < 2) return std::nullopt;
    const std::vector<int> clusters =
        cluster(means, timedEnds ? std::min(3.3f, threshold) : threshold, maxSpeakers);
    if (std::all_of(clusters.begin(), clusters.end(), [&](int c) { return c == clusters[0]; }))
        return std::nullopt;

    std::vector<int> numbers(turns, -1);
    for (size_t k = 0; k < printed.size(); ++k)
        numbers[printed[k]] = clusters[k];
    // A turn without a print takes the speaker of the turn before it, and those at the beginning
    // take the first printed one: -1, 0, -1, 1 becomes 0, 0, 0, 1.
    int last = clusters[0];
    for (size_t i = 0; i < turns; ++i) {
        if (numbers[i] >= 0)
            last = numbers[i];
        else
            numbers[i] = last;
    }
    // Numbers the speakers from 0 in the order they first speak, whatever numbers the clusters
    // carried.
    std::vector<int> order;
    std::vector<int> result(turns);
    for (size_t i = 0; i < turns; ++i) {
        auto it = std::find(order.begin(), order.end(), numbers[i]);
        if (it == order.end()) {
            order.push_back(numbers[i]);
            it = order.end() - 1;
        }
        result[i] = int(it - order.begin());
    }
    return result;
}

} // namespace talvoren::Diarization
