/*
 * Wraps one non-blocking inotify descriptor: add() and remove() manage its watches and take()
 * empties its queue. Without a descriptor add() answers -1 and take() reports a loss.
 */
#include "platform/linux/FolderWatch.h"

#include <QFile>

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace talvoren {

FolderWatch::FolderWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

int FolderWatch::add(const QString& folder, std::uint32_t mask) {
    if (m_fd < 0) return -1;
    return ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask | IN_ONLYDIR);
}

void FolderWatch::remove(int watch) {
    if (m_fd >= 0 && watch >= 0) ::inotify_rm_watch(m_fd, watch);
}

// Reads until the queue is empty, which shows as EAGAIN. `lost` is set here but not cleared, so
// the caller resets it before the call.
std::vector<FolderWatch::Event> FolderWatch::take(bool& lost) {
    std::vector<Event> out;
    if (m_fd < 0) {
        lost = true;
        return out;
    }
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (errno != EAGAIN) lost = true;
            return out;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW) lost = true;
            out.push_back({event->wd, event->mask, event->len ? QFile::decodeName(event->name) : QString()});
            // len counts the name with its padding: a 16-byte header with len 16 moves on by 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace talvoren
