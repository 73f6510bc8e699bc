#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace talvoren::testing {

// Held while a test runs a clipboard manager. parcellite quits at start when one runs anywhere on
// the machine, so test processes running in parallel take turns, across every display. The kernel
// lets go of it when its holder ends, however that happens.
class ClipboardManagerLock {
public:
    // Waits as long as another holds it, turning the event loop, and says so each minute.
    ClipboardManagerLock() {
        fd_ = ::open("/tmp/talvoren-tests-clipboard-manager.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            std::perror("talvoren tests: the clipboard manager lock cannot be opened");
            return;
        }
        QElapsedTimer waited;
        waited.start();
        qint64 toldAt = 0;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (waited.elapsed() - toldAt >= 60000) {
                toldAt = waited.elapsed();
                std::fprintf(stderr, "talvoren tests: waited %lld s for another test's clipboard manager\n",
                             static_cast<long long>(toldAt / 1000));
            }
            if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            ::usleep(20000);
        }
    }
    ~ClipboardManagerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClipboardManagerLock(const ClipboardManagerLock&) = delete;
    ClipboardManagerLock& operator=(const ClipboardManagerLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace talvoren::testing
