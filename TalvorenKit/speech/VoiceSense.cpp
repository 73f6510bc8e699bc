/*
 * Decides from 16 kHz samples where a voice is heard, and from the words so far how long to wait
 * for more. analyze() measures one slice; Tracker::feed() cuts a stream into frames and compares
 * each with a noise floor that it adapts as it goes. summarize() runs a fresh tracker over a
 * finished take and can weigh in the sound classifier. tightenPauses() uses analyze() too, but
 * takes its floor from the take as a whole, while endPause() looks at text alone.
 */
#include "speech/VoiceSense.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace talvoren::VoiceSense {

namespace {

// 512 / 16000 = 0.032 s, the step in which the tracker's times grow.
constexpr double frameSeconds = double(frameLength) / 16000.0;

// Autocorrelation of one lag over the samples it can pair up.
float lagScore(std::span<const float> x, size_t lag) {
    float a = 0, b = 0, c = 0;
    // The lag must not exceed the slice length, or this unsigned subtraction wraps round;
    // analyze() ensures that with its minimum length.
    const size_t n = x.size() - lag;
    for (size_t i = 0; i < n; ++i) {
        const float p = x[i];
        const float q = x[i + lag];
        a += p * p;
        b += q * q;
        c += p * q;
    }
    // Dividing by the energy of both stretches makes the score independent of loudness. The tiny
    // lower bound keeps digital silence from dividing by zero and gives 0 instead.
    return c / std::max(1e-9f, std::sqrt(a * b));
}

} // namespace

Frame analyze(std::span<const float> samples) {
    const size_t n = samples.size();
    float sum = 0;
    for (const float s : samples)
        sum += s * s;
    Frame frame;
    // An empty slice divides by 1 and so has energy 0, not NaN.
    frame.energy = std::sqrt(sum / float(n < 2 ? 1 : n));
    // 456 is twice the longest lag, 228, so that even this lag compares 228 pairs. Slices that are
    // shorter or nearly silent keep periodicity 0 and skip the costly search.
    if (n < 456 || !(frame.energy > 0.0008f)) return frame;
    // Lags for pitches of about 70 to 400 Hz; the coarse half is stepped by two to save work.
    float best = -1;
    for (size_t lag = 40; lag <= 99; ++lag)
        best = std::max(best, lagScore(samples, lag));
    // At these longer lags a step of two moves the pitch little: lag 200 is 80 Hz, lag 202 about
    // 79 Hz.
    for (size_t lag = 100; lag <= 228; lag += 2)
        best = std::max(best, lagScore(samples, lag));
    frame.periodicity = std::max(best, 0.0f);
    return frame;
}

void Tracker::feed(std::span<const float> chunk) {
    pending.insert(pending.end(), chunk.begin(), chunk.end());
    // Counts the samples already analysed. With 100 left over and a chunk of 1000, two frames use
    // 1024 and 76 stay for the next call.
    size_t at = 0;
    for (; pending.size() - at >= size_t(frameLength); at += frameLength) {
        const Frame f = analyze(std::span<const float>(pending).subspan(at, frameLength));
        // The first frame sets the floor to its own energy, so it cannot count as voiced itself.
        // Starting from 0 instead, the floor would take long to climb to the room's noise.
        if (!started) {
            started = true;
            noiseFloor = f.energy;
        }
        // The floor drops to a quieter frame at once but rises by just 0.5% of the gap, so that
        // speech hardly lifts it: from 0.002, a frame of 0.102 raises it to 0.0025.
        if (f.energy < noiseFloor)
            noiseFloor = f.energy;
        else
            noiseFloor += 0.005f * (f.energy - noiseFloor);
        // Both tests must pass. With a floor of 0.01 the energy must exceed 0.022; with 0.001 the
        // fixed minimum of 0.0035 applies.
        const bool voiced = f.energy > std::max(2.2f * noiseFloor, 0.0035f) && f.periodicity > 0.5f;
        if (voiced) {
            voicedSeconds += frameSeconds;
            // Rises fast and fades more slowly: a periodicity of 0.8 takes it from 0 to 0.48, then
            // 0.67, while ten unvoiced frames (0.32 s) leave about 14% of it.
            voiceLevel = std::min(0.6f * f.periodicity + 0.4f * voiceLevel, 1.0f);
            sinceVoice = 0;
        } else {
            voiceLevel *= 0.82f;
            // Stays infinite until the first voiced frame resets it to 0.
            sinceVoice += frameSeconds;
        }
        elapsed += frameSeconds;
    }
    // Erased once after the loop, since the spans above point into this buffer.
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
}

} // namespace talvoren::VoiceSense

namespace talvoren::VoiceSense {

namespace {

const QStringList& speechLabels() {
    static const QStringList labels{
        QStringLiteral("speech"),
        QStringLiteral("whispering"),
        QStringLiteral("conversation"),
        QStringLiteral("narration_monologue"),
        QStringLiteral("shout"),
        QStringLiteral("yell"),
        QStringLiteral("child_speech_kid_speaking"),
        QStringLiteral("male_speech_man_speaking"),
        QStringLiteral("female_speech_woman_speaking"),
    };
    return labels;
}

const QStringList& musicLabels() {
    static const QStringList labels{QStringLiteral("music"), QStringLiteral("singing"),
                                    QStringLiteral("musical_instrument"), QStringLiteral("choir")};
    return labels;
}

} // namespace

const std::vector<QString>& continuationWords() {
    // Entries must be lower-case and of letters alone, because endPause() compares them with a
    // lower-cased run of letters.
    static const std::vector<QString> words = [] {
        std::vector<QString> out;
        for (const char* w :
             {"and",  "but",  "so",   "or",  "because", "cause", "um",  "uh",     "erm",   "like",
              "the",  "a",    "an",   "to",  "of",      "with",  "for", "that",   "which", "if",
              "when", "then", "also", "my",  "your",    "our",   "is",  "are",    "was",   "i",
              "we",   "you",  "aur",  "toh", "ki",      "ke",    "ka",  "matlab", "lekin"})
            out.push_back(QString::fromLatin1(w));
        return out;
    }();
    return words;
}

std::pair<double, double> classifier(std::span<const float> samples, SoundClassifier& sounds) {
    if (samples.size() < 8000) return {-1, 0};
    const auto windows = sounds.classify(samples, 1.5, 0.5);
    if (!windows) return {-1, 0};
    // Starting at 0 separates "ran and heard no speech" from the -1 of "no verdict", which
    // summarize() treats differently.
    double speech = 0, music = 0;
    for (const SoundClassifier::Labels& labels : *windows)
        for (const auto& [label, confidence] : labels) {
            // The highest confidence of any window counts, so one clear window in a long take is
            // enough.
            if (speechLabels().contains(label)) speech = std::max(speech, confidence);
            if (musicLabels().contains(label)) music = std::max(music, confidence);
        }
    return {speech, music};
}

Summary summarize(std::span<const float> samples, bool classify, SoundClassifier& sounds) {
    Tracker tracker;
    tracker.feed(samples);
    Summary summary;
    summary.voicedSeconds = tracker.voicedSeconds;
    if (classify) std::tie(summary.speech, summary.music) = classifier(samples, sounds);
    const double voiced = summary.voicedSeconds;
    // The order matters: a confident classifier wins outright, and without a verdict voiced time
    // decides alone. Clear music with hardly any speech is refused however long the voiced time.
    // In between, 0.3 s voiced with speech at 0.2 fails, though it would pass without a
    // classifier.
    if (summary.speech >= 0.5)
        summary.isSpeech = true;
    else if (summary.speech < 0)
        summary.isSpeech = voiced >= 0.25;
    else if (summary.music >= 0.6 && summary.speech < 0.15)
        summary.isSpeech = false;
    else
        summary.isSpeech = voiced >= 0.35 || summary.speech >= 0.3;
    return summary;
}

std::vector<float> tightenPauses(std::span<const float> samples, double longerThan, double keep) {
    if (samples.size() < 5 * size_t(frameLength)) return {samples.begin(), samples.end()};
    const size_t count = samples.size() / frameLength;
    auto frameAt = [&](size_t i) { return samples.subspan(i * frameLength, frameLength); };
    std::vector<float> energies(count);
    for (size_t i = 0; i < count; ++i) {
        float sum = 0;
        for (const float s : frameAt(i))
            sum += s * s;
        energies[i] = std::sqrt(sum / float(frameLength));
    }
    std::vector<float> sorted = energies;
    // Takes the energy a tenth of the way up as the floor: 10 s hold 312 frames, and index 31 is
    // used. It works on a copy because `energies` must stay in time order.
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(samples.size() / 5120), sorted.end());
    const float floor = sorted[samples.size() / 5120];
    // The pitch test costs a hundred times the energy's, and only frames between the two energy
    // thresholds need it: in a quiet room that is almost none of them.
    std::vector<bool> voice(count);
    for (size_t i = 0; i < count; ++i)
        voice[i] = energies[i] > std::max(3 * floor, 0.0025f) ||
                   (energies[i] > std::max(2.2f * floor, 0.0035f) && analyze(frameAt(i)).periodicity > 0.5f);
    auto isVoice = [&](size_t i) { return bool(voice[i]); };
    // Both lengths round down to whole frames: 0.5 s gives 15, 0.2 s gives 6. Callers must pass a
    // `keep` no greater than `longerThan`, so that the two pieces kept of a long pause cannot
    // overlap.
    const size_t limit = size_t(longerThan * 16000 / frameLength);
    const size_t keepFrames = size_t(keep * 16000 / frameLength);

    std::vector<float> out;
    out.reserve(samples.size());
    auto copyFrames = [&](size_t from, size_t to) {
        out.insert(out.end(), samples.begin() + std::ptrdiff_t(from * frameLength),
                   samples.begin() + std::ptrdiff_t(to * frameLength));
    };
    for (size_t i = 0; i < count;) {
        if (isVoice(i)) {
            copyFrames(i, i + 1);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < count && !isVoice(end))
            ++end;
        if (end - i <= limit) {
            copyFrames(i, end);
        } else {
            // An odd count gives the extra frame to the end of the pause: of 5 frames, 2 come from
            // its start and 3 from its end.
            const size_t head = keepFrames / 2;
            copyFrames(i, i + head);
            copyFrames(end - (keepFrames - head), end);
        }
        i = end;
    }
    // The samples after the last whole frame are copied unjudged, so the take's tail is not lost.
    out.insert(out.end(), samples.begin() + std::ptrdiff_t(count * frameLength), samples.end());
    return out;
}

double endPause(const QString& heardSoFar, double base) {
    const QString text = heardSoFar.trimmed();
    if (text.isEmpty()) return base;
    if (text.endsWith(QLatin1Char(',')) || text.endsWith(QChar(0x2026)) || text.endsWith(QLatin1Char('-')))
        return base * 1.8;
    const QString lower = text.toLower();
    qsizetype end = lower.size();
    // Words are runs of letters; anything else (digits, punctuation, spaces) ends one.
    while (end > 0 && !lower.at(end - 1).isLetter())
        --end;
    qsizetype start = end;
    while (start > 0 && lower.at(start - 1).isLetter())
        --start;
    const QString last = lower.mid(start, end - start);
    const auto& words = continuationWords();
    if (!last.isEmpty() && std::find(words.begin(), words.end(), last) != words.end()) return base * 1.8;
    if (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('!')))
        return base * 0.85;
    return base;
}

} // namespace talvoren::VoiceSense
