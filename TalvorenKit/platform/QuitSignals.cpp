#include "platform/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace talvoren::QuitSignals {

namespace {

int wake[2] = {-1, -1};

void onSignal(int number) {
    const int saved = errno;
    const char byte = char(number);
    // Only an async-signal-safe write: the main thread does the rest.
    (void)!::write(wake[1], &byte, 1);
    errno = saved;
}

} // namespace

void quitOnTermination() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || wake[0] >= 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(wake[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char bytes[16];
        while (::read(wake[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void endOnTermination() {
    for (const int number : {SIGTERM, SIGHUP})
        ::signal(number, SIG_DFL);
}

} // namespace talvoren::QuitSignals
