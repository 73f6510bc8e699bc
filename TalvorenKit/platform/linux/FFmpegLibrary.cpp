#include "platform/linux/FFmpegLibrary.h"

#include "platform/AudioCodec.h"

#include <dlfcn.h>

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
    std::array<void*, names.size()> handles{};
    for (size_t i = 0; i < names.size(); ++i) {
        handles[i] = ::dlopen(names[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            loaded.error = QString::fromLocal8Bit(::dlerror());
            return loaded;
        }
    }
    auto find = [&](const char* name) -> void* {
        for (void* handle : handles)
            if (void* symbol = ::dlsym(handle, name)) return symbol;
        if (loaded.error.isEmpty()) loaded.error = QStringLiteral("%1 is missing").arg(QLatin1String(name));
        return nullptr;
    };
#define TALVOREN_FFMPEG_FIND(name) loaded.functions.name = reinterpret_cast<decltype(&::name)>(find(#name));
    TALVOREN_FFMPEG_FUNCTIONS(TALVOREN_FFMPEG_FIND)
#undef TALVOREN_FFMPEG_FIND
    // Left open: the libraries are in use from here on, and closing them would cost reloading.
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
