#pragma once

#include <QString>

#include <optional>

namespace talvoren {

// Crash diagnostics without any of the user's text: a fatal signal writes the signal and the
// stack (frame addresses and symbol names) to a file with async-signal-safe calls only; the next
// launch picks the file up.
namespace CrashReporter {

// ~/.local/state/Talvoren/crash.txt
QString defaultPath();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, writing to `path`
// (0600, its folder made 0700 now). The process still dies of the signal afterwards.
void install(const QString& path);

// The report a crash left, removed from disk as it is taken; none when there is none.
std::optional<QString> takePending(const QString& path);

} // namespace CrashReporter

} // namespace talvoren
