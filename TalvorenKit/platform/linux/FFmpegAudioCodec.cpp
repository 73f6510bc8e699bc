#include "platform/AudioCodec.h"
#include "platform/linux/FFmpegLibrary.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <thread>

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
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (c->pb) ff().avio_closep(&c->pb);
        ff().avformat_free_context(c);
    }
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
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Resampler = std::unique_ptr<SwrContext, SwrFree>;

// The encoder only reads its input, and our samples outlive the encoding, so frames point straight
// into them instead of copying each one into a buffer of its own.
void keepCallerData(void*, uint8_t*) {}

} // namespace

namespace {

// One packet of the stream, numbered as a single encoder over the whole take would number it.
struct EncodedPacket {
    int64_t index = 0;
    int64_t duration = 0;
    QByteArray data;
};

// The take is cut into pieces that encoders on several threads encode at once. An encoder that
// starts part-way in is first fed `warmUp` frames of the audio before its piece, so that its
// window and rate decisions have settled when its packets start being kept, and it is fed
// `lookAhead` frames past its piece, which the last kept packet's block switching looks at.
constexpr int64_t warmUp = 16;
constexpr int64_t lookAhead = 2;
constexpr int64_t framesPerPiece = 120; // about 8 s at 16 kHz: shorter takes gain nothing
constexpr int64_t maxPieces = 6;

Codec openEncoder(const AVCodec* codec, int sampleRate, int bitRate, bool globalHeader) {
    Codec enc(ff().avcodec_alloc_context3(codec));
    if (!enc) return enc;
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->sample_rate = sampleRate;
    enc->bit_rate = bitRate;
    enc->time_base = AVRational{1, sampleRate};
    ff().av_channel_layout_default(&enc->ch_layout, 1);
    if (globalHeader) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coder takes about a quarter of the default's time for the same rate and format: the
    // encoding of a finished take stands between the key's release and the upload.
    AVDictionary* options = nullptr;
    ff().av_dict_set(&options, "aac_coder", "fast", 0);
    const int opened = ff().avcodec_open2(enc.get(), codec, &options);
    ff().av_dict_free(&options);
    if (opened < 0) enc.reset();
    return enc;
}

// Encodes frames [from, to) of the take with an encoder of its own and keeps the packets numbered
// [keepFrom, keepTo). False when the encoder fails.
bool encodePiece(std::span<const float> samples, const AVCodec* codec, int sampleRate, int bitRate,
                 bool globalHeader, int64_t from, int64_t to, int64_t keepFrom, int64_t keepTo,
                 std::vector<EncodedPacket>& out) {
    Codec enc = openEncoder(codec, sampleRate, bitRate, globalHeader);
    Frame frame(ff().av_frame_alloc());
    Packet packet(ff().av_packet_alloc());
    if (!enc || !frame || !packet) return false;
    const int64_t frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    const int64_t padding = enc->initial_padding;
    const bool smallLast = codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
    auto drain = [&]() {
        for (;;) {
            const int rc = ff().avcodec_receive_packet(enc.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            const int64_t index = (packet->pts + padding) / frameSize;
            if (index >= keepFrom && index < keepTo)
                out.push_back({index, packet->duration,
                               QByteArray(reinterpret_cast<const char*>(packet->data), packet->size)});
            ff().av_packet_unref(packet.get());
        }
    };
    std::vector<float> lastFrame;
    const int64_t total = int64_t(samples.size());
    for (int64_t f = from; f < to; ++f) {
        const int64_t pos = f * frameSize;
        const int64_t count = std::min(frameSize, total - pos);
        const float* data = samples.data() + pos;
        int frameSamples = int(count);
        if (count < frameSize && !smallLast) {
            lastFrame.assign(size_t(frameSize), 0.0f);
            std::copy_n(data, count, lastFrame.begin());
            data = lastFrame.data();
            frameSamples = int(frameSize);
        }
        ff().av_frame_unref(frame.get());
        frame->nb_samples = frameSamples;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = sampleRate;
        ff().av_channel_layout_default(&frame->ch_layout, 1);
        frame->pts = pos;
        auto* bytes = reinterpret_cast<uint8_t*>(const_cast<float*>(data));
        frame->buf[0] = ff().av_buffer_create(bytes, size_t(frameSamples) * sizeof(float), keepCallerData,
                                              nullptr, AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[0]) return false;
        frame->data[0] = bytes;
        frame->extended_data = frame->data;
        frame->linesize[0] = int(size_t(frameSamples) * sizeof(float));
        if (ff().avcodec_send_frame(enc.get(), frame.get()) < 0 || !drain()) return false;
    }
    ff().av_frame_unref(frame.get());
    return ff().avcodec_send_frame(enc.get(), nullptr) >= 0 && drain();
}

// Every packet of the take, in order; none when an encoder failed.
std::optional<std::vector<EncodedPacket>> encodeAll(std::span<const float> samples, const AVCodec* codec,
                                                    int sampleRate, int bitRate, bool globalHeader,
                                                    int64_t frameSize, int64_t pieces) {
    const int64_t frames = (int64_t(samples.size()) + frameSize - 1) / frameSize;
    const int64_t packets = frames + 1; // the encoder's delay adds one
    std::vector<std::vector<EncodedPacket>> parts(static_cast<size_t>(pieces));
    std::vector<std::future<bool>> running;
    for (int64_t k = 0; k < pieces; ++k) {
        const int64_t keepFrom = packets * k / pieces;
        const bool last = k + 1 == pieces;
        const int64_t keepTo = last ? std::numeric_limits<int64_t>::max() : packets * (k + 1) / pieces;
        const int64_t from = std::max<int64_t>(0, keepFrom - warmUp);
        const int64_t to = last ? frames : std::min(frames, keepTo + lookAhead);
        running.push_back(std::async(std::launch::async, [=, &parts] {
            return encodePiece(samples, codec, sampleRate, bitRate, globalHeader, from, to, keepFrom, keepTo,
                               parts[size_t(k)]);
        }));
    }
    bool ok = true;
    for (auto& r : running)
        ok = r.get() && ok;
    if (!ok) return std::nullopt;
    std::vector<EncodedPacket> all;
    for (auto& part : parts)
        for (auto& p : part)
            all.push_back(std::move(p));
    // The pieces must join into the one numbering a single encoder gives.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].index != int64_t(i)) return std::nullopt;
    return all;
}

} // namespace

bool writeAAC(std::span<const float> samples, int sampleRate, int bitRate, const QString& path) {
    const FFmpeg::Lease lease;
    const AVCodec* codec = ff().avcodec_find_encoder_by_name("aac");
    if (!codec) return false;
    const QByteArray nativePath = QFile::encodeName(path);

    AVFormatContext* rawOut = nullptr;
    // The container follows the file name, as ".m4a" asks for MPEG-4 audio.
    if (ff().avformat_alloc_output_context2(&rawOut, nullptr, nullptr, nativePath.constData()) < 0 || !rawOut)
        return false;
    Output out(rawOut);
    AVStream* stream = ff().avformat_new_stream(out.get(), nullptr);
    const bool globalHeader = out->oformat->flags & AVFMT_GLOBALHEADER;
    // This encoder only describes the stream (its header and delay); the pieces' encoders are set
    // up the same way.
    const Codec described = openEncoder(codec, sampleRate, bitRate, globalHeader);
    if (!stream || !described) return false;
    if (ff().avcodec_parameters_from_context(stream->codecpar, described.get()) < 0) return false;
    stream->time_base = described->time_base;
    const int64_t frameSize = described->frame_size > 0 ? described->frame_size : 1024;

    const int64_t frames = (int64_t(samples.size()) + frameSize - 1) / frameSize;
    const int64_t threads = std::max<int64_t>(1, std::thread::hardware_concurrency());
    const int64_t pieces = std::clamp<int64_t>(frames / framesPerPiece, 1, std::min(maxPieces, threads));
    std::optional<std::vector<EncodedPacket>> packets =
        encodeAll(samples, codec, sampleRate, bitRate, globalHeader, frameSize, pieces);
    // Should the pieces ever fail to join, one encoder does the whole take.
    if (!packets && pieces > 1)
        packets = encodeAll(samples, codec, sampleRate, bitRate, globalHeader, frameSize, 1);
    if (!packets) return false;

    if (const int rc = ff().avio_open(&out->pb, nativePath.constData(), AVIO_FLAG_WRITE); rc < 0)
        fail(QStringLiteral("Could not open"), path, rc);
    if (const int rc = ff().avformat_write_header(out.get(), nullptr); rc < 0)
        fail(QStringLiteral("Could not write"), path, rc);
    Packet packet(ff().av_packet_alloc());
    if (!packet) return false;
    const int64_t padding = described->initial_padding;
    for (const EncodedPacket& p : *packets) {
        if (ff().av_new_packet(packet.get(), int(p.data.size())) < 0) return false;
        std::memcpy(packet->data, p.data.constData(), size_t(p.data.size()));
        packet->pts = packet->dts = p.index * frameSize - padding;
        packet->duration = p.duration;
        packet->flags |= AV_PKT_FLAG_KEY;
        ff().av_packet_rescale_ts(packet.get(), described->time_base, stream->time_base);
        packet->stream_index = stream->index;
        const int written = ff().av_write_frame(out.get(), packet.get());
        ff().av_packet_unref(packet.get());
        if (written < 0) fail(QStringLiteral("Could not write"), path, written);
    }
    if (const int rc = ff().av_write_trailer(out.get()); rc < 0)
        fail(QStringLiteral("Could not write"), path, rc);
    if (const int rc = ff().avio_closep(&out->pb); rc < 0) fail(QStringLiteral("Could not write"), path, rc);
    return true;
}

namespace {

// Opens the file and reads its header; throws AudioFileError when it cannot.
Input openInput(const QString& path) {
    // A path, never a URL: named through the file protocol, so a colon in a file name ("12:30
    // take.wav") is no protocol, and with only that protocol allowed neither the name nor a
    // playlist inside the file can make the library fetch anything from the network.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    AVDictionary* options = nullptr;
    ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* rawIn = nullptr;
    const int opened = ff().avformat_open_input(&rawIn, url.constData(), nullptr, &options);
    ff().av_dict_free(&options);
    if (opened < 0) fail(QStringLiteral("Could not open"), path, opened);
    return Input(rawIn);
}

} // namespace

std::optional<double> duration(const QString& path) {
    const FFmpeg::Lease lease;
    const Input in = openInput(path);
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
    Input in = openInput(path);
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

    if (window > 0)
        out.reserve(window + 65536);
    else if (stream->duration > 0 && stream->time_base.den > 0)
        out.reserve(
            size_t(ff().av_rescale_q(stream->duration, stream->time_base, AVRational{1, sampleRate})) + 4096);
    else if (in->duration > 0)
        out.reserve(size_t(ff().av_rescale(in->duration, sampleRate, AV_TIME_BASE)) + 4096);

    // The converter is made for the first decoded frame and made again only if the stream's
    // format changes part-way; the old one is emptied into the result first.
    Resampler swr;
    AVChannelLayout swrLayout{};
    int swrFormat = -1;
    int swrRate = 0;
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
