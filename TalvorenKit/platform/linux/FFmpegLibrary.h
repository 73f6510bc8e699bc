#pragma once

#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace talvoren::FFmpeg {

// Every FFmpeg function the audio files use. The libraries and what they pull in (video codecs,
// SVG, network protocols) are over ten megabytes of resident pages, so they are opened with the
// first audio file instead of at launch.
#define TALVOREN_FFMPEG_FUNCTIONS(F)                                                                         \
    F(av_buffer_create)                                                                                      \
    F(av_channel_layout_compare)                                                                             \
    F(av_channel_layout_copy)                                                                                \
    F(av_channel_layout_default)                                                                             \
    F(av_channel_layout_uninit)                                                                              \
    F(av_dict_free)                                                                                          \
    F(av_dict_set)                                                                                           \
    F(av_find_best_stream)                                                                                   \
    F(av_frame_alloc)                                                                                        \
    F(av_frame_free)                                                                                         \
    F(av_frame_get_buffer)                                                                                   \
    F(av_frame_unref)                                                                                        \
    F(av_free)                                                                                               \
    F(av_log_set_level)                                                                                      \
    F(av_malloc)                                                                                             \
    F(av_new_packet)                                                                                         \
    F(av_opt_set_double)                                                                                     \
    F(av_packet_alloc)                                                                                       \
    F(av_packet_free)                                                                                        \
    F(av_packet_rescale_ts)                                                                                  \
    F(av_packet_unref)                                                                                       \
    F(av_read_frame)                                                                                         \
    F(av_rescale)                                                                                            \
    F(av_rescale_q)                                                                                          \
    F(av_strerror)                                                                                           \
    F(av_write_frame)                                                                                        \
    F(av_write_trailer)                                                                                      \
    F(avcodec_alloc_context3)                                                                                \
    F(avcodec_find_encoder_by_name)                                                                          \
    F(avcodec_free_context)                                                                                  \
    F(avcodec_open2)                                                                                         \
    F(avcodec_parameters_from_context)                                                                       \
    F(avcodec_parameters_to_context)                                                                         \
    F(avcodec_receive_frame)                                                                                 \
    F(avcodec_receive_packet)                                                                                \
    F(avcodec_send_frame)                                                                                    \
    F(avcodec_send_packet)                                                                                   \
    F(avformat_alloc_context)                                                                                \
    F(avformat_alloc_output_context2)                                                                        \
    F(avformat_close_input)                                                                                  \
    F(avformat_find_stream_info)                                                                             \
    F(avformat_free_context)                                                                                 \
    F(avformat_new_stream)                                                                                   \
    F(avformat_open_input)                                                                                   \
    F(avformat_write_header)                                                                                 \
    F(avio_alloc_context)                                                                                    \
    F(avio_closep)                                                                                           \
    F(avio_context_free)                                                                                     \
    F(avio_flush)                                                                                            \
    F(avio_open)                                                                                             \
    F(swr_alloc_set_opts2)                                                                                   \
    F(swr_convert)                                                                                           \
    F(swr_free)                                                                                              \
    F(swr_get_out_samples)                                                                                   \
    F(swr_init)

struct Library {
#define TALVOREN_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    TALVOREN_FFMPEG_FUNCTIONS(TALVOREN_FFMPEG_POINTER)
#undef TALVOREN_FFMPEG_POINTER
};

// Holds the libraries open. Every use of their functions, and of anything they returned (contexts,
// codecs, packets), lies within a lease; several may be held at once, from any thread. The first
// opens the libraries (informational lines silenced: only real errors are worth the standard
// error); once the last has ended and none was taken for a while (30 s, see setKeepOpenFor()),
// they are closed and their memory handed back, as they hold over ten megabytes while open.
class Lease {
public:
    // Throws AudioFileError when the libraries cannot be opened.
    Lease();
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    const Library& operator*() const { return *m_library; }
    const Library* operator->() const { return m_library; }

private:
    const Library* m_library;
};

// The functions of the libraries a lease held by the caller keeps open.
const Library& leased();

// How long the libraries stay open after the last lease ends, so that a run of takes does not
// open them each time; returns the previous value. Tests shorten it.
std::chrono::milliseconds setKeepOpenFor(std::chrono::milliseconds keep);
// Whether the libraries are open now.
bool isOpen();

} // namespace talvoren::FFmpeg
