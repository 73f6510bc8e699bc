#pragma once

#include "speech/AudioRecorder.h"
#include "support/TestAudio.h"

#include <QtGlobal>

namespace talvoren::bench {

// A take as the microphone gives it: spoken English with breaths between sentences, a pause
// long enough to be tightened every few sentences, and a quiet room's noise throughout.
inline Samples recordedTake(double seconds) {
    const std::vector<float> speech = talvoren::testing::pcmToFloats(talvoren::testing::speechPcm());
    Samples out(8000, 0.0f);
    for (int sentence = 0; out.size() < size_t(seconds * 16000); ++sentence) {
        out.insert(out.end(), speech.begin(), speech.end());
        out.insert(out.end(), sentence % 3 == 2 ? 32000 : 8000, 0.0f);
    }
    out.resize(size_t(seconds * 16000));
    quint32 noise = 12345;
    for (float& s : out) {
        noise = noise * 1664525u + 1013904223u;
        s += (float(noise >> 8) / float(1 << 24) - 0.5f) * 0.002f;
    }
    return out;
}

} // namespace talvoren::bench
