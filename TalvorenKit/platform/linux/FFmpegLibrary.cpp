#include "platform/linux/FFmpegLibrary.h"

#include "platform/AudioCodec.h"

#include "platform/linux/LoadedLibraries.h"

#include <dlfcn.h>
#include <malloc.h>

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace talvoren::FFmpeg {

namespace {

using Clock = std::chrono::steady_clock;

// The major versions these headers describe: another major has another interface.
constexpr std::array names{"libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                           "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
                           "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                           "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)};

// Libraries the ones above pull in that allocate as they load and free none of it as they unload.
// Once loaded they are kept, so that closing and opening FFmpeg again does not lose their start-up
// allocations each time.
constexpr std::array keptDependencies{"libpixman-1.so.0", "libssh-gcrypt.so.4",  "libgnutls.so.30",
                                      "libnettle.so.8",   "libhogweed.so.6",     "libgcrypt.so.20",
                                      "libgomp.so.1",     "libsrt-gnutls.so.1.5"};

// The open libraries and their leases. Never destroyed: a lease may still end on another thread
// while the process exits.
class Keeper {
public:
    const Library& acquire() {
        std::lock_guard lock(m_lock);
        if (!m_open) open();
        ++m_leases;
        return m_functions;
    }

    void release() {
        {
            std::lock_guard lock(m_lock);
            if (--m_leases > 0) return;
            m_lastRelease = Clock::now();
            if (!m_closer.joinable()) m_closer = std::thread([this] { closeWhenIdle(); });
        }
        m_changed.notify_all();
    }

    const Library& functions() const { return m_functions; }

    std::chrono::milliseconds setKeepOpenFor(std::chrono::milliseconds keep) {
        std::chrono::milliseconds previous;
        {
            std::lock_guard lock(m_lock);
            previous = std::exchange(m_keepFor, keep);
        }
        m_changed.notify_all();
        return previous;
    }

    bool isOpen() {
        std::lock_guard lock(m_lock);
        return m_open;
    }

private:
    // Under the lock. Throws AudioFileError, leaving nothing open.
    void open() {
        LoadedLibraries libraries(names);
        Library found;
#define TALVOREN_FFMPEG_FIND(name) libraries.find(found.name, #name);
        TALVOREN_FFMPEG_FUNCTIONS(TALVOREN_FFMPEG_FIND)
#undef TALVOREN_FFMPEG_FIND
        if (const QString error = libraries.error(); !error.isEmpty()) {
            libraries.close();
            throw AudioFileError(QStringLiteral("The audio libraries could not be loaded: %1").arg(error));
        }
        found.av_log_set_level(AV_LOG_ERROR);
        if (!m_dependenciesKept) {
            // Only those already loaded: a reference of our own, never given back.
            for (const char* name : keptDependencies)
                ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
            m_dependenciesKept = true;
        }
        m_libraries.emplace(std::move(libraries));
        m_functions = found;
        m_open = true;
    }

    void closeWhenIdle() {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (!m_open || m_leases > 0) {
                m_changed.wait(lock);
                continue;
            }
            const auto due = m_lastRelease + m_keepFor;
            if (Clock::now() < due) {
                m_changed.wait_until(lock, due);
                continue;
            }
            // No function found in them may be called once they are gone.
            m_functions = Library();
            m_libraries->close();
            m_libraries.reset();
            m_open = false;
            lock.unlock();
            // What they and their codecs allocated was freed across the threads' heaps.
            ::malloc_trim(0);
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<LoadedLibraries> m_libraries;
    Library m_functions;
    bool m_open = false;
    bool m_dependenciesKept = false;
    int m_leases = 0;
    Clock::time_point m_lastRelease;
    std::chrono::milliseconds m_keepFor{std::chrono::seconds(30)};
    std::thread m_closer;
};

Keeper& keeper() {
    static Keeper* const shared = new Keeper;
    return *shared;
}

} // namespace

Lease::Lease() : m_library(&keeper().acquire()) {}

Lease::~Lease() {
    keeper().release();
}

const Library& leased() {
    return keeper().functions();
}

std::chrono::milliseconds setKeepOpenFor(std::chrono::milliseconds keep) {
    return keeper().setKeepOpenFor(keep);
}

bool isOpen() {
    return keeper().isOpen();
}

} // namespace talvoren::FFmpeg
