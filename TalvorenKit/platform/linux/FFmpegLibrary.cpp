#include "platform/linux/FFmpegLibrary.h"

#include "platform/AudioCodec.h"

#include "platform/linux/LoadedLibraries.h"

#include <array>

namespace talvoren::FFmpeg {

namespace {

// The major versions these headers describe: another major has another interface.
constexpr std::array names{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                           "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
                           "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                           "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};

struct Loaded {
    Library functions;
    QString error;
};

Loaded load() {
    Loaded loaded;
    LoadedLibraries libraries(names);
#define TALVOREN_FFMPEG_FIND(name) libraries.find(loaded.functions.name, #name);
    TALVOREN_FFMPEG_FUNCTIONS(TALVOREN_FFMPEG_FIND)
#undef TALVOREN_FFMPEG_FIND
    loaded.error = libraries.error();
    if (loaded.error.isEmpty()) loaded.functions.av_log_set_level(AV_LOG_ERROR);
    return loaded;
}

} // namespace

const Library& library() {
    static const Loaded loaded = load();
    if (!loaded.error.isEmpty())
        throw AudioFileError(QStringLiteral("The audio libraries could not be loaded: %1").arg(loaded.error));
    return loaded.functions;
}

} // namespace talvoren::FFmpeg
