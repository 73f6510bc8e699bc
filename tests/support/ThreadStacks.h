#pragma once

#include <QString>

namespace talvoren::testing {

// Where the threads of the running process `pid` are now, for a failure's message: each thread's
// name, state and kernel wait, then its stack as gdb reads it (when gdb is installed and may
// attach). Leaves the process running as it was.
struct ThreadReport {
    QString main;   // the main thread, whole: the one a hung event loop waits in
    QString others; // every other thread after it
};
ThreadReport threadReport(qint64 pid);

// The report as one text, the main thread first.
QString threadStacks(qint64 pid);

} // namespace talvoren::testing
