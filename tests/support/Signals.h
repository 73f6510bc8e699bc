#pragma once

#include <QByteArray>
#include <QProcess>

#include <functional>

namespace talvoren::testing {

// Signals that reach only the process meant. A PID noted earlier may by now name another program
// (PIDs wrap within minutes on a busy machine), and a QProcess that has ended answers PID 0, which
// kill() takes for the whole process group, the test itself with it. Each signal goes through a
// pidfd opened on the process, once the process behind it has been checked.

// Sends `signal` to `pid` while `meant` holds of it; false when it was not sent.
bool signalIf(qint64 pid, int signal, const std::function<bool(qint64 pid)>& meant);
// Sends `signal` to a child this process started and has not waited for yet.
bool signalChild(const QProcess& process, int signal);
// Whether the command line of `pid` holds `text`.
bool commandLineHolds(qint64 pid, const QByteArray& text);

} // namespace talvoren::testing
