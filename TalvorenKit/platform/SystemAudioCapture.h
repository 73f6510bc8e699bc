#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvoren {

// The computer's sound output, captured at 16 kHz mono float: the monitor of the default output,
// or one application's own playback stream.
//
// Contract: made, started, stopped and destroyed on its owner's thread. Chunks arrive in order on
// the capture's own thread. `stopped` arrives once, on that thread, when the capture ends by
// itself (the stream or the server went away); delivery ends with it. Handlers must not call
// back into the capture.
class SystemAudioCapture {
public:
    // A playback stream of another application, as the sound server describes it.
    struct PlaybackStream {
        uint32_t index = 0;
        QString applicationId; // the desktop-file id or binary the client gave, may be empty
        QString binary;
        QString applicationName;
    };

    struct Handlers {
        std::function<void(std::vector<float>)> chunk;
        std::function<void()> stopped;
    };

    virtual ~SystemAudioCapture() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;

    // The playback streams of the other applications now; empty when the server cannot be asked.
    static QList<PlaybackStream> playbackStreams();
    // Capture of one playback stream (`stream`) or of the default output's monitor; nullptr when
    // the sound server or the stream cannot be reached.
    static std::unique_ptr<SystemAudioCapture> open(std::optional<uint32_t> stream, Handlers handlers);
};

} // namespace talvoren
