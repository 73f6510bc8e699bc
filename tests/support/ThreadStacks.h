#pragma once

#include <QString>

namespace talvoren::testing {

// Where every thread of the running process `pid` is now, for a failure's message: each thread's
// name, state and kernel wait, then each one's stack as gdb reads it (when gdb is installed and
// may attach). Leaves the process running as it was.
QString threadStacks(qint64 pid);

} // namespace talvoren::testing
