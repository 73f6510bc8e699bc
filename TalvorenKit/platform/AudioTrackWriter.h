#pragma once

#include <QString>

#include <memory>
#include <span>

namespace talvoren {

// One audio track written while it is being recorded: mono float samples streamed into AAC in
// a fragmented MPEG-4 file, so that everything up to the last finished fragment (about a second)
// can be read even when the program dies before finish().
//
// Contract: used from one thread at a time. create() throws AudioFileError when the file cannot
// be created; write() and finish() report failure by returning false and never throw.
class AudioTrackWriter {
public:
    virtual ~AudioTrackWriter() = default;

    virtual bool write(std::span<const float> samples) = 0;
    // Encodes what is held back and closes the file; later calls do nothing.
    virtual bool finish() = 0;

    enum class Layout {
        // Fragments of about a second, each readable once written: a recording that may be cut off.
        fragments,
        // One plain file in the container its name asks for, with the quicker coder: a copy made
        // to be sent, readable once finished.
        whole,
    };

    // The file is created (or truncated) with mode 0600.
    static std::unique_ptr<AudioTrackWriter> create(const QString& path, int sampleRate, int bitRate,
                                                    Layout layout = Layout::fragments);
};

} // namespace talvoren
