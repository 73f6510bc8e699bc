#pragma once

#include "support/Signals.h"
#include "support/WaitFor.h"

#include <QLockFile>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

namespace talvoren::testing {

// Only one test process at a time may own the private display's focus; held for as long as
// the object lives. Works across the processes CTest runs in parallel.
class DesktopLock {
public:
    DesktopLock();
    bool isLocked() const { return m_locked; }

private:
    std::unique_ptr<QLockFile> m_file;
    bool m_locked = false;
};

// Our probe window (tests/support/FocusProbe.cpp) on the X display, readable over AT-SPI:
// a text field, a password field and a few labels, driven one command at a time.
class ProbeWindow {
public:
    ~ProbeWindow();

    // Starts it and waits until its window is the active one. Not `accessible`, it joins the
    // accessibility bus only if the desktop's switch is on at its start, as any Qt program does.
    bool start(const QString& title, bool accessible = true);
    qint64 pid() const { return m_process.processId(); }
    // Sends it `signal` while it runs; false once it has ended.
    bool signal(int signal) const { return signalChild(m_process, signal); }
    // Sends one command and returns the probe's answer ("" when it gave none in time).
    QString send(const QString& command);

private:
    QString nextLine();

    QProcess m_process;
};

} // namespace talvoren::testing
