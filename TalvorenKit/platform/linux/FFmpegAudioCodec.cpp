#include "platform/AudioCodec.h"
#include "platform/Folders.h"
#include "platform/linux/FFmpegLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren::AudioCodec {

namespace {

// Only called while the caller holds a lease.
const FFmpeg::Library& ff() {
    return FFmpeg::leased();
}

QString reason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void fail(const QString& path, int code) {
    throw AudioFileError(Folders::unreadable(path, reason(code)));
}

[[noreturn]] void padded(const QString& path) {
    throw AudioFileError(
        Folders::unreadable(path, QStringLiteral("it\u2019s damaged: %1 MB in a row hold no audio")
                                      .arg(mostBytesWithoutAudio / (1024 * 1024))));
}

// "20 minutes", "12 hours", "90 seconds".
QString spokenLength(double seconds) {
    const auto whole = qint64(std::llround(seconds));
    const auto count = [](qint64 n, const char* unit) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(unit)).arg(n == 1 ? "" : "s");
    };
    if (whole >= 3600 && whole % 3600 == 0) return count(whole / 3600, "hour");
    if (whole >= 60 && whole % 60 == 0) return count(whole / 60, "minute");
    return count(whole, "second");
}

[[noreturn]] void tooLong(const QString& path, const Ceiling& ceiling) {
    throw AudioFileTooLong(
        Folders::unreadable(path, QStringLiteral("it\u2019s longer than %1, the longest %2 can be")
                                      .arg(spokenLength(ceiling.seconds), ceiling.kind)));
}

struct CodecCloser {
    void operator()(AVCodecContext* c) const { ff().avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ff().av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { ff().av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { ff().swr_free(&s); }
};

using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Resampler = std::unique_ptr<SwrContext, SwrFree>;

// No recording has a rate outside this or more channels than this; a header that claims one is
// damaged, and a converter built for it would take gigabytes and minutes of work.
constexpr int lowestRate = 4000;
constexpr int highestRate = 768000;
constexpr int mostChannels = 32;

void checkFormat(const QString& path, int rate, int channels) {
    if (rate < lowestRate || rate > highestRate || channels < 1 || channels > mostChannels)
        throw AudioFileError(Folders::unreadable(
            path, QStringLiteral("its header claims %1 Hz and %2 channel%3, which no recording has")
                      .arg(rate)
                      .arg(channels)
                      .arg(channels == 1 ? QString() : QStringLiteral("s"))));
}

// The file as the library reads it: through the descriptor that was checked, counting what is
// read since the last piece of audio.
struct Source {
    int fd = -1;
    qint64 size = 0;
    qint64 read = 0;
    qint64 lastAudio = 0; // `read` when the last packet of audio came
    bool padded = false;  // refused once mostBytesWithoutAudio were read without one

    static int readInto(void* opaque, uint8_t* into, int size) {
        auto* source = static_cast<Source*>(opaque);
        if (source->read - source->lastAudio >= mostBytesWithoutAudio) {
            source->padded = true;
            return AVERROR_EXIT;
        }
        ssize_t n = 0;
        while ((n = ::read(source->fd, into, size_t(size))) < 0 && errno == EINTR) {
        }
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        source->read += n;
        return int(n);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* source = static_cast<Source*>(opaque);
        // Demuxers ask at every step of a scan: answered from the open, not with a call each time.
        if (whence & AVSEEK_SIZE) return source->size;
        const off_t at = ::lseek(source->fd, off_t(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : int64_t(at);
    }
};

// The file opened and its header read. Throws AudioFileError when it cannot be, or when it is not
// a regular file: a pipe or a device would hold the reader for good or feed it without end.
class Opened {
public:
    explicit Opened(const QString& path) : m_path(path) {
        try {
            open();
        } catch (...) {
            close();
            throw;
        }
    }
    ~Opened() { close(); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    AVFormatContext* get() const { return m_in; }
    AVFormatContext* operator->() const { return m_in; }
    qint64 bytes() const { return m_source.size; }
    // A packet of the audio came: the count of bytes without any starts again.
    void heardAudio() { m_source.lastAudio = m_source.read; }
    // Throws when a read was refused for the padding, which the library may have taken as the end.
    void check() const {
        if (m_source.padded) padded(m_path);
    }

private:
    void open() {
        const QString& path = m_path;
        const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
        m_source.fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_source.fd < 0) fail(path, AVERROR(errno));
        struct stat st {};
        if (::fstat(m_source.fd, &st) != 0) fail(path, AVERROR(errno));
        if (!S_ISREG(st.st_mode)) throw AudioFileError(Folders::unreadable(path, Folders::notRegular()));
        m_source.size = qint64(st.st_size);
        constexpr int buffer = 64 * 1024;
        auto* bytes = static_cast<unsigned char*>(ff().av_malloc(buffer));
        if (bytes)
            m_io = ff().avio_alloc_context(bytes, buffer, 0, &m_source, &Source::readInto, nullptr,
                                           &Source::seek);
        if (!m_io) {
            ff().av_free(bytes);
            fail(path, AVERROR(ENOMEM));
        }
        m_in = ff().avformat_alloc_context();
        if (!m_in) fail(path, AVERROR(ENOMEM));
        m_in->pb = m_io;
        m_in->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Only what was checked is read; with only the file protocol allowed, a playlist inside the
        // file can make the library fetch nothing from the network.
        AVDictionary* options = nullptr;
        ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
        const int opened = ff().avformat_open_input(&m_in, "", nullptr, &options);
        ff().av_dict_free(&options);
        if (opened < 0) {
            if (m_source.padded) padded(path);
            fail(path, opened);
        }
        check();
    }
    void close() {
        // A context the library failed to open it has freed itself.
        if (m_in) ff().avformat_close_input(&m_in);
        if (m_io) {
            ff().av_free(m_io->buffer);
            ff().avio_context_free(&m_io);
        }
        if (m_source.fd >= 0) ::close(m_source.fd);
        m_source.fd = -1;
    }

    QString m_path;
    Source m_source;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_in = nullptr;
};

} // namespace

std::optional<double> duration(const QString& path) {
    const FFmpeg::Lease lease;
    const Opened in(path);
    // No ff().avformat_find_stream_info(): that decodes frames, and the header is all that is wanted.
    if (in->duration > 0) return double(in->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* stream = in->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && stream->duration > 0)
            return double(stream->duration) * av_q2d(stream->time_base);
    }
    return std::nullopt;
}

namespace {

// Decodes into `out`, handing every `window` samples (0: none) to `onWindow` and keeping only the
// rest, so a long file never lies in memory whole. False when no decoder or converter can be made,
// the conversion fails or `onWindow` asks to stop.
bool decodeInto(const QString& path, int sampleRate, std::vector<float>& out, size_t window,
                const std::function<bool(std::span<const float>)>& onWindow, const Ceiling& ceiling) {
    Opened in(path);
    if (const int rc = ff().avformat_find_stream_info(in.get(), nullptr); rc < 0) {
        in.check();
        fail(path, rc);
    }
    in.check();

    const AVCodec* codec = nullptr;
    const int index = ff().av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND)
        throw AudioFileError(Folders::unreadable(path, QStringLiteral("it holds no audio")));
    if (index < 0 || !codec) return false;
    AVStream* stream = in->streams[index];
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (int(i) != index) in->streams[i]->discard = AVDISCARD_ALL;

    // What the header says of the length, refused at once when it passes the ceiling; headers
    // estimate, so one a little over it is left to what is decoded.
    const bool hasLength = stream->duration > 0 && stream->time_base.den > 0;
    const double said = hasLength ? double(stream->duration) * av_q2d(stream->time_base)
                                  : double(std::max<int64_t>(in->duration, 0)) / AV_TIME_BASE;
    if (ceiling.seconds > 0 && said > ceiling.seconds * 1.05 + 1) tooLong(path, ceiling);
    const qint64 mostDecoded =
        ceiling.seconds > 0 ? qint64(std::ceil(ceiling.seconds * sampleRate)) + sampleRate / 10 : 0;

    Codec dec(ff().avcodec_alloc_context3(codec));
    if (!dec || ff().avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0) return false;
    dec->pkt_timebase = stream->time_base;
    if (ff().avcodec_open2(dec.get(), codec, nullptr) < 0) return false;
    checkFormat(path, dec->sample_rate, dec->ch_layout.nb_channels);

    // The header's length is only a claim: room is taken for no more than the file's bytes could
    // hold (a sample an encoded byte is far beyond any codec at this rate), nor than the ceiling
    // lets through; the rest grows as decoded.
    const qint64 mostSamples = std::min(in.bytes(), mostDecoded > 0 ? mostDecoded : in.bytes()) + 4096;
    const auto reserve = [&](qint64 claimed) {
        out.reserve(size_t(std::clamp<qint64>(claimed, 0, mostSamples)));
    };
    if (window > 0)
        out.reserve(window + 65536);
    else if (hasLength)
        reserve(ff().av_rescale_q(stream->duration, stream->time_base, AVRational{1, sampleRate}) + 4096);
    else if (in->duration > 0)
        reserve(ff().av_rescale(in->duration, sampleRate, AV_TIME_BASE) + 4096);

    // The converter is made for the first decoded frame and made again only if the stream's
    // format changes part-way; the old one is emptied into the result first.
    Resampler swr;
    AVChannelLayout swrLayout{};
    int swrFormat = -1;
    int swrRate = 0;
    // A refused format part-way throws out of the loop below.
    const auto freeLayout = qScopeGuard([&] { ff().av_channel_layout_uninit(&swrLayout); });
    AVChannelLayout mono{};
    ff().av_channel_layout_default(&mono, 1);

    bool stopped = false;
    qint64 decoded = 0; // samples out of the converter, handed on or not
    // Full windows go out as soon as they are decoded.
    auto hand = [&]() -> bool {
        if (window == 0) return true;
        size_t from = 0;
        while (out.size() - from >= window) {
            if (!onWindow(std::span<const float>(out.data() + from, window))) {
                stopped = true;
                return false;
            }
            from += window;
        }
        if (from > 0) out.erase(out.begin(), out.begin() + std::ptrdiff_t(from));
        return true;
    };
    auto convert = [&](const AVFrame* f) -> bool {
        const int inSamples = f ? f->nb_samples : 0;
        do {
            const int room = ff().swr_get_out_samples(swr.get(), inSamples);
            if (room < 0) return false;
            const size_t old = out.size();
            out.resize(old + size_t(room) + 1);
            auto* dst = reinterpret_cast<uint8_t*>(out.data() + old);
            const int got =
                ff().swr_convert(swr.get(), &dst, room + 1,
                                 f ? const_cast<const uint8_t**>(f->extended_data) : nullptr, inSamples);
            if (got < 0) return false;
            out.resize(old + size_t(got));
            decoded += got;
            if (mostDecoded > 0 && decoded > mostDecoded) tooLong(path, ceiling);
            if (!hand()) return false;
            // Input is taken whole in one call; only the final flush needs repeating until empty.
            if (f || got == 0) return true;
        } while (true);
    };
    auto take = [&](const AVFrame* f) -> bool {
        // A stream may change its format part-way; each new one is held to the same bounds.
        checkFormat(path, f->sample_rate, f->ch_layout.nb_channels);
        AVChannelLayout layout{};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            ff().av_channel_layout_default(&layout, f->ch_layout.nb_channels);
        else if (ff().av_channel_layout_copy(&layout, &f->ch_layout) < 0)
            return false;
        const bool same = swr && swrFormat == f->format && swrRate == f->sample_rate &&
                          ff().av_channel_layout_compare(&swrLayout, &layout) == 0;
        if (!same) {
            if (swr && !convert(nullptr)) return false;
            SwrContext* raw = nullptr;
            if (ff().swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, sampleRate, &layout,
                                         AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                !raw) {
                ff().av_channel_layout_uninit(&layout);
                return false;
            }
            swr.reset(raw);
            // By default channels are summed at -3 dB each, which lifts a centred stereo voice
            // above the mono level and can pass full scale; scaled to an average instead.
            ff().av_opt_set_double(swr.get(), "rematrix_maxval", 1.0, 0);
            if (ff().swr_init(swr.get()) < 0) {
                ff().av_channel_layout_uninit(&layout);
                return false;
            }
            ff().av_channel_layout_uninit(&swrLayout);
            swrLayout = layout;
            swrFormat = f->format;
            swrRate = f->sample_rate;
        } else {
            ff().av_channel_layout_uninit(&layout);
        }
        return convert(f);
    };

    Frame frame(ff().av_frame_alloc());
    Packet packet(ff().av_packet_alloc());
    if (!frame || !packet) return false;
    bool ok = true;
    auto receiveAll = [&]() {
        for (;;) {
            const int rc = ff().avcodec_receive_frame(dec.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) {
                ok = false;
                return;
            }
            if (!take(frame.get())) ok = false;
            ff().av_frame_unref(frame.get());
            if (!ok) return;
        }
    };

    int rc = 0;
    while (ok && (rc = ff().av_read_frame(in.get(), packet.get())) >= 0) {
        if (packet->stream_index == index) {
            in.heardAudio();
            // A damaged packet is skipped, as players do; the rest of the file still decodes.
            if (ff().avcodec_send_packet(dec.get(), packet.get()) >= 0) receiveAll();
        }
        ff().av_packet_unref(packet.get());
    }
    // Padding read to the refusal may have looked like the end.
    in.check();
    if (ok && !stopped && rc < 0 && rc != AVERROR_EOF) fail(path, rc);
    // Decoders and the resampler both hold back samples until told the input has ended; without
    // draining them the end of every file would be lost.
    if (ok && ff().avcodec_send_packet(dec.get(), nullptr) >= 0) receiveAll();
    if (ok && swr) ok = convert(nullptr);
    ff().av_channel_layout_uninit(&swrLayout);
    if (!ok) return false;
    // The last, shorter window.
    if (window > 0 && !out.empty()) {
        const bool more = onWindow(std::span<const float>(out.data(), out.size()));
        out.clear();
        return more;
    }
    return true;
}

} // namespace

std::optional<std::vector<float>> decode(const QString& path, int sampleRate, const Ceiling& ceiling) {
    const FFmpeg::Lease lease;
    std::vector<float> out;
    if (!decodeInto(path, sampleRate, out, 0, {}, ceiling)) return std::nullopt;
    return out;
}

bool decodeInWindows(const QString& path, int sampleRate, qint64 windowSamples,
                     const std::function<bool(std::span<const float>)>& onWindow, const Ceiling& ceiling) {
    const FFmpeg::Lease lease;
    std::vector<float> buffer;
    return decodeInto(path, sampleRate, buffer, size_t(std::max<qint64>(1, windowSamples)), onWindow,
                      ceiling);
}

} // namespace talvoren::AudioCodec
