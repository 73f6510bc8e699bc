/*
 * Leaves a small text report when the process dies of a fatal signal, to be picked up later.
 * install prepares what the handler needs (the path, the folder and a loaded unwinder) before it
 * registers onFatalSignal. The handler writes the signal number and the stack to that path, then
 * lets the signal end the process. takePending reads the report and removes it.
 */
#include "web/CrashReporter.h"

#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvoren::CrashReporter {

namespace {

// Filled before any signal can arrive: the handler may not allocate.
char reportPath[4096];
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void writeText(int fd, const char* text) {
    ssize_t ignored = ::write(fd, text, std::strlen(text));
    (void)ignored;
}

// Formats by hand, since printf is not async-signal-safe. The digits come out last first: 15 gives
// '5', '1', which the second loop turns round.
void writeNumber(int fd, int value) {
    char digits[16];
    int n = 0;
    unsigned v = value < 0 ? unsigned(-value) : unsigned(value);
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 15);
    char out[17];
    int k = 0;
    if (value < 0) out[k++] = '-';
    while (n)
        out[k++] = digits[--n];
    out[k] = 0;
    writeText(fd, out);
}

void onFatalSignal(int number) {
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        writeText(fd, "signal ");
        writeNumber(fd, number);
        writeText(fd, "\n");
        // Kept on the stack and written by backtrace_symbols_fd, which allocates no strings.
        void* frames[64];
        const int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Die of the same signal, so the shell and the desktop see the crash as it was.
    ::signal(number, SIG_DFL);
    ::raise(number);
}

} // namespace

QString defaultPath() {
    return QFileInfo(Folders::logs()).path() + QStringLiteral("/crash.txt");
}

void install(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // A path of up to 4095 bytes leaves room for the terminating zero; with a longer one no
    // handler is installed.
    if (native.size() >= qsizetype(sizeof reportPath)) return;
    const QString folder = QFileInfo(path).path();
    Folders::makePath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    std::memcpy(reportPath, native.constData(), size_t(native.size()) + 1);
    // backtrace() loads its unwinder on first use; do that now, not inside the handler.
    void* warm[1];
    ::backtrace(warm, 1);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // The default action is back as soon as the handler starts, so the same signal can't run it
    // twice.
    action.sa_flags = SA_RESETHAND;
    for (int number : fatalSignals)
        ::sigaction(number, &action, nullptr);
}

std::optional<QString> takePending(const QString& path) {
    const Folders::SmallFile file = Folders::readSmallFile(path, 1024 * 1024);
    if (file.status == Folders::SmallFile::Status::missing) return std::nullopt;
    // Removed whatever the status, so an empty or unusable file doesn't turn up again at the next
    // call.
    QFile::remove(path);
    if (file.status != Folders::SmallFile::Status::ok || file.data.isEmpty()) return std::nullopt;
    return QString::fromUtf8(file.data);
}

} // namespace talvoren::CrashReporter
