#include "platform/AudioCodec.h"
#include "platform/linux/FFmpegLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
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

[[noreturn]] void fail(const QString& what, const QString& path, int code) {
    throw AudioFileError(QStringLiteral("%1 %2: %3").arg(what, path, reason(code)));
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { ff().avformat_close_input(&c); }
};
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

using Input = std::unique_ptr<AVFormatContext, InputCloser>;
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
        throw AudioFileError(
            QStringLiteral("Could not read %1: its header claims %2 Hz and %3 channel%4, which "
                           "no recording has")
                .arg(path)
                .arg(rate)
                .arg(channels)
                .arg(channels == 1 ? QString() : QStringLiteral("s")));
}

struct Opened {
    Input in;
    qint64 bytes = 0; // the file's real size
};

// Opens the file and reads its header; throws AudioFileError when it cannot, or when it is not
// a regular file: a pipe or a device would hold the reader for good or feed it without end.
Opened openInput(const QString& path) {
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    // Checked on the open file, and the library reads that same file through its descriptor's
    // name, so nothing swapped in after the check is read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail(QStringLiteral("Could not open"), path, AVERROR(errno));
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail(QStringLiteral("Could not open"), path, AVERROR(errno));
    if (!S_ISREG(st.st_mode))
        throw AudioFileError(QStringLiteral("Could not open %1: it isn't a regular file").arg(path));
    // A path, never a URL: named through the file protocol, so a colon in a file name ("12:30
    // take.wav") is no protocol, and with only that protocol allowed neither the name nor a
    // playlist inside the file can make the library fetch anything from the network.
    const QByteArray url = "file:/proc/self/fd/" + QByteArray::number(fd);
    AVDictionary* options = nullptr;
    ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* rawIn = nullptr;
    const int opened = ff().avformat_open_input(&rawIn, url.constData(), nullptr, &options);
    ff().av_dict_free(&options);
    if (opened < 0) fail(QStringLiteral("Could not open"), path, opened);
    return Opened{Input(rawIn), qint64(st.st_size)};
}

} // namespace

std::optional<double> duration(const QString& path) {
    const FFmpeg::Lease lease;
    const Input in = openInput(path).in;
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
                const std::function<bool(std::span<const float>)>& onWindow) {
    Opened opened = openInput(path);
    Input& in = opened.in;
    if (const int rc = ff().avformat_find_stream_info(in.get(), nullptr); rc < 0)
        fail(QStringLiteral("Could not read"), path, rc);

    const AVCodec* codec = nullptr;
    const int index = ff().av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) fail(QStringLiteral("No audio in"), path, index);
    if (index < 0 || !codec) return false;
    AVStream* stream = in->streams[index];
    for (unsigned i = 0; i < in->nb_streams; ++i)
        if (int(i) != index) in->streams[i]->discard = AVDISCARD_ALL;

    Codec dec(ff().avcodec_alloc_context3(codec));
    if (!dec || ff().avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0) return false;
    dec->pkt_timebase = stream->time_base;
    if (ff().avcodec_open2(dec.get(), codec, nullptr) < 0) return false;
    checkFormat(path, dec->sample_rate, dec->ch_layout.nb_channels);

    // The header's length is only a claim: room is taken for no more than the file's bytes could
    // hold (a sample an encoded byte is far beyond any codec at this rate); the rest grows as decoded.
    const qint64 mostSamples = opened.bytes + 4096;
    const auto reserve = [&](qint64 claimed) {
        out.reserve(size_t(std::clamp<qint64>(claimed, 0, mostSamples)));
    };
    if (window > 0)
        out.reserve(window + 65536);
    else if (stream->duration > 0 && stream->time_base.den > 0)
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
            // A damaged packet is skipped, as players do; the rest of the file still decodes.
            if (ff().avcodec_send_packet(dec.get(), packet.get()) >= 0) receiveAll();
        }
        ff().av_packet_unref(packet.get());
    }
    if (ok && !stopped && rc < 0 && rc != AVERROR_EOF) {
        ff().av_channel_layout_uninit(&swrLayout);
        fail(QStringLiteral("Could not read"), path, rc);
    }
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

std::optional<std::vector<float>> decode(const QString& path, int sampleRate) {
    const FFmpeg::Lease lease;
    std::vector<float> out;
    if (!decodeInto(path, sampleRate, out, 0, {})) return std::nullopt;
    return out;
}

bool decodeInWindows(const QString& path, int sampleRate, qint64 windowSamples,
                     const std::function<bool(std::span<const float>)>& onWindow) {
    const FFmpeg::Lease lease;
    std::vector<float> buffer;
    return decodeInto(path, sampleRate, buffer, size_t(std::max<qint64>(1, windowSamples)), onWindow);
}

} // namespace talvoren::AudioCodec
