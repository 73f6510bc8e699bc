// What the benchmarks that drive the real talvoren executable share: a private HOME so nothing
// reaches the user's own folders, the services they need, and the take they speak.
#pragma once

#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace talvoren::bench {

// Points HOME and the XDG folders at temporary ones; false (with a message) outside
// scripts/with-services, where the private desktop and sound server are missing.
inline bool usePrivateHome() {
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtime;
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("TALVOREN_TEST_MIC")) {
        std::fprintf(stderr,
                     "needs the private desktop and sound server: run inside scripts/with-services\n");
        return false;
    }
    return true;
}

// Exactly five seconds: the speech, then quiet.
inline QByteArray fiveSecondTake() {
    QByteArray pcm = testing::speechPcm().left(5 * 16000 * 2);
    pcm.append(QByteArray(5 * 16000 * 2 - pcm.size(), '\0'));
    return pcm;
}

// The private desktop and sound server held for the whole run, the talk key, and the real app
// started against them.
struct RealAppRig {
    testing::DesktopLock desktop;
    testing::ServerDefaultsLock mic;
    testing::TalkKey keys;
    testing::RealApp app;

    explicit RealAppRig(const QString& binary) : app(binary) {}
    // False, having said why, when any of them is not to be had.
    bool start() {
        QString why;
        if (desktop.isLocked() && mic.isLocked() && keys.isOpen() && app.start(&why)) return true;
        std::fprintf(stderr, "could not start: %s\n", qPrintable(why));
        return false;
    }
};

} // namespace talvoren::bench
