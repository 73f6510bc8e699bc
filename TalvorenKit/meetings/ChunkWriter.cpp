/*
 * Takes audio chunks from its callers and passes them to a serial queue, where each is written to
 * the file, kept for drain and measured. Once constructed, the file, the pending samples and the
 * time origin are touched only on that queue, which is why setTimeOrigin, drain and close go
 * through it too.
 */
#include "meetings/ChunkWriter.h"

#include "platform/AudioTrackWriter.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace talvoren {

ChunkWriter::ChunkWriter(const QString& path, const QString& label, Clocks clocks)
    : m_label(label), m_clocks(std::move(clocks)), m_queue(QStringLiteral("Talvoren.writer.") + label) {
    m_file = AudioTrackWriter::create(path, 16000, 32000);
}

ChunkWriter::~ChunkWriter() {
    close();
}

void ChunkWriter::setTimeOrigin(Clock::time_point origin) {
    m_queue.sync([this, origin] { m_origin = origin; });
}

void ChunkWriter::write(std::vector<float> samples) {
    if (samples.empty()) return;
    // Stamped before queueing, so a backlog on the writer's thread is not mistaken for a gap in
    // the audio.
    const Clock::time_point arrived = m_clocks.steady();
    m_queue.async([this, samples = std::move(samples), arrived] { process(samples, arrived); });
}

std::vector<float> ChunkWriter::drain() {
    std::vector<float> taken;
    m_queue.sync([this, &taken] { taken.swap(m_pending); });
    return taken;
}

void ChunkWriter::close() {
    m_queue.sync([this] {
        // Makes a second close harmless, including the destructor's after an explicit one.
        if (!m_file) return;
        m_file->finish();
        m_file.reset();
    });
}

std::optional<QDateTime> ChunkWriter::lastHeard() const {
    const qint64 ms = m_lastHeardMs.load();
    if (ms < 0) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

void ChunkWriter::append(const std::vector<float>& samples) {
    // A failed write is not fatal: the chunk still counts for the live lines and the measures.
    m_file->write(samples);
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    if (qsizetype(m_pending.size()) > pendingLimit)
        m_pending.erase(m_pending.begin(), m_pending.end() - pendingLimit);
    m_frames += qint64(samples.size());
}

void ChunkWriter::process(const std::vector<float>& samples, Clock::time_point arrived) {
    if (!m_file) return;
    if (m_origin) {
        // Where this chunk's first sample belongs on the time line: it ended when it arrived.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(arrived - *m_origin).count();
        // 16 samples make a millisecond. A chunk of 1600 arriving 1 s after the origin should
        // start at 14400; with 8000 frames written, 6400 are missing and become silence.
        const qint64 expected = elapsed * 16 / 1000 - qint64(samples.size());
        const qint64 missing = expected - m_frames.load();
        if (missing > gapTolerance) append(std::vector<float>(size_t(missing), 0.0f));
    }
    append(samples);
    float loudest = 0;
    double squares = 0; // a float sum drifts: a chunk exactly at the heard level would count as heard
    for (float v : samples) {
        loudest = std::max(loudest, std::abs(v));
        squares += double(v) * double(v);
    }
    m_peak = std::max(m_peak.load(), loudest);
    const float rms = float(std::sqrt(squares / double(samples.size())));
    // The level rises at once but keeps 60% per chunk when falling: 0.5 becomes 0.3 after a silent
    // chunk.
    m_level = std::max(rms, 0.6f * m_level.load());
    if (rms > heardLevel) m_lastHeardMs = m_clocks.wall().toMSecsSinceEpoch();
}

} // namespace talvoren
