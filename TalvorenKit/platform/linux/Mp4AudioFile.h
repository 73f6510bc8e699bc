#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace talvoren::Mp4Audio {

// One mono or stereo AAC-LC track, every packet known: what a whole take's file holds.
struct AacTrack {
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 0;                 // the target, for the stream's description
    int64_t priming = 0;             // samples at the start that are the encoder's delay, not audio
    int64_t samples = 0;             // the audio's length, without the priming and the last packet's padding
    std::vector<QByteArray> packets; // 1024 samples each
};

// The start of an MPEG-4 audio file (".m4a") holding the track, up to where its packets follow one
// after another: the description comes first, so a reader can start before the end. Its edit list
// plays `samples` samples after the priming; a decoder that honours it drops the priming and the
// last packet's padding. No value for a rate AAC has no index for, a channel count other than 1 or
// 2, or a file past 4 GB.
std::optional<QByteArray> fileHead(const AacTrack& track);

} // namespace talvoren::Mp4Audio
