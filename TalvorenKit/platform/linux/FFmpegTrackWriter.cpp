/*
 * Encodes mono float samples to AAC and writes them to a file through the leased FFmpeg functions.
 * create() hands out a writer only once open() has set up the file, the encoder and the container
 * header. From then on write() gathers samples into whole encoder frames, encode() sends each one
 * and drain() moves the finished packets to the file, until finish() pads the remainder, empties
 * the encoder and writes the trailer. Samples are accepted only between a successful open() and
 * the first finish(), which m_open tracks.
 */
#include "platform/AudioCodec.h"
#include "platform/AudioTrackWriter.h"
#include "platform/linux/FFmpegLibrary.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace talvoren {

namespace {

// Only called while a writer, which holds a lease, exists.
const FFmpeg::Library& ff() {
    return FFmpeg::leased();
}

QString reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

class FFmpegTrackWriter final : public AudioTrackWriter {
public:
    // A writer dropped without finish() still gets its trailer here; after an earlier finish() or
    // a failed open() that call does nothing. The lease ends after this body, so release() can
    // still use the libraries.
    ~FFmpegTrackWriter() override {
        finish();
        release();
    }

    void open(const QString& path, int sampleRate, int bitRate, Layout layout) {
        m_path = path;
        m_layout = layout;
        const QByteArray native = QFile::encodeName(path);
        // Created private before FFmpeg opens it: a meeting's voices are nobody else's to read.
        const int fd =
            ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw AudioFileError(
                QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno))));
        ::close(fd);

        const AVCodec* codec = ff().avcodec_find_encoder_by_name("aac");
        const char* format = layout == Layout::fragments ? "mp4" : nullptr;
        if (ff().avformat_alloc_output_context2(&m_out, nullptr, format, native.constData()) < 0 || !m_out ||
            !codec)
            throw AudioFileError(QStringLiteral("Could not set up the encoder for %1").arg(path));
        m_stream = ff().avformat_new_stream(m_out, nullptr);
        m_enc = ff().avcodec_alloc_context3(codec);
        if (!m_stream || !m_enc)
            throw AudioFileError(QStringLiteral("Could not set up the encoder for %1").arg(path));
        m_enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        m_enc->sample_rate = sampleRate;
        m_enc->bit_rate = bitRate;
        m_enc->time_base = AVRational{1, sampleRate};
        ff().av_channel_layout_default(&m_enc->ch_layout, 1);
        // Puts the AAC configuration into the context's extradata, which
        // avcodec_parameters_from_context() below copies to the stream for the container's header.
        m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* coder = nullptr;
        // A copy to be sent stands between the user and the answer: the fast coder takes about a
        // quarter of the default's time for the same rate.
        if (layout == Layout::whole) ff().av_dict_set(&coder, "aac_coder", "fast", 0);
        const int opened = ff().avcodec_open2(m_enc, codec, &coder);
        // avcodec_open2() leaves unused entries in the dictionary, so it is freed before the
        // result is checked and a throw cannot leak it.
        ff().av_dict_free(&coder);
        if (opened < 0 || ff().avcodec_parameters_from_context(m_stream->codecpar, m_enc) < 0)
            throw AudioFileError(QStringLiteral("Could not set up the encoder for %1").arg(path));
        m_stream->time_base = m_enc->time_base;
        m_frameSize = m_enc->frame_size > 0 ? m_enc->frame_size : 1024;
        if (const int rc = ff().avio_open(&m_out->pb, native.constData(), AVIO_FLAG_WRITE); rc < 0)
            throw AudioFileError(QStringLiteral("Could not open %1: %2").arg(path, reason(rc)));
        AVDictionary* options = nullptr;
        // Audio packets are all key frames, so fragments are cut by time: each second on disk is
        // complete and readable on its own.
        if (layout == Layout::fragments) {
            // The index at the start is empty and each fragment carries its own, so the file can
            // be read without a trailer. frag_duration is in microseconds: 1000000 is one second.
            ff().av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
            ff().av_dict_set(&options, "frag_duration", "1000000", 0);
        }
        const int rc = ff().avformat_write_header(m_out, &options);
        ff().av_dict_free(&options);
        if (rc < 0) throw AudioFileError(QStringLiteral("Could not write %1: %2").arg(path, reason(rc)));
        m_frame = ff().av_frame_alloc();
        m_packet = ff().av_packet_alloc();
        if (!m_frame || !m_packet)
            throw AudioFileError(QStringLiteral("Could not set up the encoder for %1").arg(path));
        // Set last: when a step above throws, the destructor's finish() writes no trailer and
        // release() frees what was made.
        m_open = true;
    }

    bool write(std::span<const float> samples) override {
        if (!m_open) return false;
        m_held.insert(m_held.end(), samples.begin(), samples.end());
        size_t used = 0;
        bool ok = true;
        // With 1024-sample frames, 2500 held samples make two frames: used ends at 2048 and 452
        // samples wait for the next call. A failed frame ends the loop but counts as used, so it
        // is not sent again.
        while (ok && m_held.size() - used >= size_t(m_frameSize)) {
            ok = encode(m_held.data() + used, m_frameSize);
            used += size_t(m_frameSize);
        }
        m_held.erase(m_held.begin(), m_held.begin() + qsizetype(used));
        return ok;
    }

    bool finish() override {
        if (!m_open) return false;
        m_open = false;
        bool ok = true;
        if (!m_held.empty()) {
            // Fills the last frame with silence: 452 held samples get 572 zeros.
            m_held.resize(size_t(m_frameSize), 0.0f);
            ok = encode(m_held.data(), m_frameSize);
            m_held.clear();
        }
        // ok stands last in each line, so an earlier failure does not stop the trailer or the
        // close. The null frame makes the encoder give out what it still holds.
        ok = ff().avcodec_send_frame(m_enc, nullptr) >= 0 && drain() && ok;
        ok = ff().av_write_trailer(m_out) >= 0 && ok;
        ok = ff().avio_closep(&m_out->pb) >= 0 && ok;
        return ok;
    }

private:
    bool encode(const float* data, int count) {
        // Clears every field and drops the old buffer, which the encoder may still reference, so
        // the properties are set anew and each frame gets its own buffer.
        ff().av_frame_unref(m_frame);
        m_frame->nb_samples = count;
        m_frame->format = AV_SAMPLE_FMT_FLTP;
        m_frame->sample_rate = m_enc->sample_rate;
        ff().av_channel_layout_default(&m_frame->ch_layout, 1);
        if (ff().av_frame_get_buffer(m_frame, 0) < 0) return false;
        std::copy_n(data, count, reinterpret_cast<float*>(m_frame->data[0]));
        m_frame->pts = m_pts;
        // Timestamps count samples, as the time base is 1/sampleRate: 1024-sample frames start at
        // 0, 1024, 2048.
        m_pts += count;
        if (ff().avcodec_send_frame(m_enc, m_frame) < 0) return false;
        return drain();
    }

    bool drain() {
        for (;;) {
            const int rc = ff().avcodec_receive_packet(m_enc, m_packet);
            // EAGAIN means the encoder wants another frame, EOF that it is empty after the null
            // frame; both end the loop as success.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) return false;
            // avformat_write_header() may have changed the stream's time base, so it can differ
            // from the encoder's.
            ff().av_packet_rescale_ts(m_packet, m_enc->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            const int written = ff().av_write_frame(m_out, m_packet);
            ff().av_packet_unref(m_packet);
            if (written < 0) return false;
        }
        // Finished fragments go to the file now, not when the output buffer happens to fill.
        if (m_layout == Layout::fragments) ff().avio_flush(m_out->pb);
        return true;
    }

    void release() {
        if (m_out) {
            // finish() leaves pb null, so this closes the file only when open() failed after
            // opening it.
            if (m_out->pb) ff().avio_closep(&m_out->pb);
            ff().avformat_free_context(m_out);
            m_out = nullptr;
        }
        ff().avcodec_free_context(&m_enc);
        ff().av_frame_free(&m_frame);
        ff().av_packet_free(&m_packet);
    }

    // First, so the libraries outlast everything below.
    FFmpeg::Lease m_lease;
    QString m_path;
    Layout m_layout = Layout::fragments;
    AVFormatContext* m_out = nullptr;
    AVStream* m_stream = nullptr;
    AVCodecContext* m_enc = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_frameSize = 1024;
    int64_t m_pts = 0;
    std::vector<float> m_held;
    bool m_open = false;
};

} // namespace

std::unique_ptr<AudioTrackWriter> AudioTrackWriter::create(const QString& path, int sampleRate, int bitRate,
                                                           Layout layout) {
    // The writer's lease throws when the libraries are missing.
    auto writer = std::make_unique<FFmpegTrackWriter>();
    writer->open(path, sampleRate, bitRate, layout);
    return writer;
}

} // namespace talvoren
