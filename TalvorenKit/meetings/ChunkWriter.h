#pragma once

#include <QDateTime>
#include <QString>

#include "meetings/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace talvoren {

class AudioTrackWriter;

// The clocks a track is written by; tests give their own.
struct TrackClocks {
    std::function<std::chrono::steady_clock::time_point()> steady = [] {
        return std::chrono::steady_clock::now();
    };
    std::function<QDateTime()> wall = [] { return QDateTime::currentDateTimeUtc(); };
};

// One track of a meeting: encodes the chunks of one side on a thread of its own, keeps the last
// two minutes for the live lines, and measures the level, the loudest sample and when speech was
// last heard. The measures are atomics, read from any thread while the track is written.
//
// Gaps (a microphone switch, an engine restart, a stream that starts late) are filled with
// silence by the clock, so that both tracks of a meeting keep one time line.
class ChunkWriter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr qsizetype pendingLimit = 1'920'000; // 120 s
    static constexpr float heardLevel = 0.004f;
    // A shortfall below this is capture jitter, not a gap.
    static constexpr qsizetype gapTolerance = 4800;

    using Clocks = TrackClocks;

    // Opens the track file; throws AudioFileError when it cannot be created.
    ChunkWriter(const QString& path, const QString& label, Clocks clocks = {});
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // The moment the track's time line begins; until set, no gap is filled.
    void setTimeOrigin(Clock::time_point origin);
    // Returns at once; the chunk is encoded on the writer's thread. Empty chunks do nothing.
    void write(std::vector<float> samples);
    // The samples not yet taken, newest 120 s at most; waits for the chunks queued before it.
    std::vector<float> drain();
    // Finishes the file after every chunk queued before it; chunks after it change nothing.
    void close();

    float peak() const { return m_peak.load(); }
    qint64 frames() const { return m_frames.load(); }
    float level() const { return m_level.load(); }
    std::optional<QDateTime> lastHeard() const;
    QString label() const { return m_label; }

private:
    void process(const std::vector<float>& samples, Clock::time_point arrived);
    void append(const std::vector<float>& samples);

    QString m_label;
    Clocks m_clocks;
    // Writer thread only:
    std::unique_ptr<AudioTrackWriter> m_file;
    std::vector<float> m_pending;
    std::optional<Clock::time_point> m_origin;

    std::atomic<float> m_peak{0};
    std::atomic<qint64> m_frames{0};
    std::atomic<float> m_level{0};
    std::atomic<qint64> m_lastHeardMs{-1};
    // Last, so that its thread has finished before anything it works on goes away.
    SerialQueue m_queue;
};

} // namespace talvoren
