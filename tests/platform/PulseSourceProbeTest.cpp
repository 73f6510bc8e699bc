// The microphone check against a real sound server of our own, one per case.
#include "platform/linux/PulseSourceProbe.h"
#include "platform/linux/LinuxSystemPermissions.h"
#include "support/ProbeWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvoren;
using talvoren::testing::waitFor;

namespace {

// A private PulseAudio daemon answering on a socket in a temporary folder.
class SoundServer {
public:
    // Blocks until the daemon answers or has quit. Without a pulseaudio program on the path it
    // returns early and m_started stays false, so a test must check isRunning() before it uses the
    // address.
    explicit SoundServer(const QStringList& modules) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home, runtime and state all lie in the temporary folder, which keeps this daemon's files
        // apart from those of a daemon the user runs.
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
        // A bus that does not exist: without any address libdbus falls back to a shared one, where a
        // second daemon started at the same time would find the server name taken and quit.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
        m_process.setProcessEnvironment(env);
        // With stderr merged into stdout, the one readAll() in log() returns both.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // "-n" skips the default startup script, so only the modules named here are loaded.
        // Staying in the foreground keeps the daemon our direct child, which state() and
        // terminate() rely on, and an idle time of -1 stops it quitting between clients. Anonymous
        // access spares the client an authentication cookie.
        QStringList args{QStringLiteral("-n"),
                         QStringLiteral("--daemonize=no"),
                         QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--use-pid-file=no"),
                         QStringLiteral("--disable-shm=yes"),
                         QStringLiteral("-L"),
                         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket()};
        for (const QString& module : modules)
            args << QStringLiteral("-L") << module;
        m_process.start(program, args);
        // The server answers once every module on its command line is loaded.
        m_started = m_process.waitForStarted(5000) &&
                    waitFor(
                        [this] {
                            // A daemon that quits, say over a module it cannot load, ends the wait
                            // at once instead of after 30 seconds; the state check below then
                            // tells that from an answer. Zero sources count as an answer too,
                            // since only has_value() is asked.
                            return m_process.state() == QProcess::NotRunning ||
                                   PulseSourceProbe::microphoneSources(address(), 2000).has_value();
                        },
                        30000) &&
                    m_process.state() == QProcess::Running;
    }
    // Waits for the daemon to end, so that once a server's scope closes a test can expect its
    // address to be dead. If nothing was started, these calls do nothing.
    ~SoundServer() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) m_process.kill();
    }

    // The outcome of the start, not the present state: it stays true if the daemon dies later.
    bool isRunning() const { return m_started; }
    QString socket() const { return m_dir.filePath(QStringLiteral("native")); }
    QByteArray address() const { return "unix:" + socket().toUtf8(); }
    // Takes the output out of the buffer, so a second call returns only what came since.
    QByteArray log() { return m_process.readAll(); }

private:
    // Declared before the process so that it is destroyed after it: the folder is removed once the
    // daemon no longer uses it.
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_started = false;
};

} // namespace

TEST(PulseSourceProbe, CountsOnlyRealCaptureSources) {
    struct Case {
        const char* name;
        QStringList modules;
        int expected;
    };
    // A null sink brings a monitor source with it. The second case therefore has two sources on
    // the server, the monitor and the null source, and must count 1.
    const Case cases[] = {
        {"output only: its monitor is no microphone", {QStringLiteral("module-null-sink")}, 0},
        {"one capture source", {QStringLiteral("module-null-sink"), QStringLiteral("module-null-source")}, 1},
        {"two capture sources",
         {QStringLiteral("module-null-source source_name=a"),
          QStringLiteral("module-null-source source_name=b")},
         2},
    };
    for (const auto& c : cases) {
        SoundServer server(c.modules);
        ASSERT_TRUE(server.isRunning()) << c.name << ": " << server.log().toStdString();
        // The result is an optional, so a server that fails to answer gives nullopt and cannot
        // pass for the expected 0 of the first case.
        EXPECT_EQ(PulseSourceProbe::microphoneSources(server.address(), 2000), c.expected) << c.name;
    }
}

TEST(PulseSourceProbe, NoServerAnswersQuickly) {
    QTemporaryDir nowhere;
    QElapsedTimer clock;
    clock.start();
    // No server must read as nullopt, not as zero microphones. The limit of 2000 ms below leaves
    // room over the 500 ms timeout for a slow machine.
    EXPECT_EQ(
        PulseSourceProbe::microphoneSources("unix:" + nowhere.filePath(QStringLiteral("none")).toUtf8(), 500),
        std::nullopt);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(PulseSourceProbe, TheKeptConnectionToTheDefaultServerFollowsItsSources) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    {
        SoundServer server({QStringLiteral("module-null-source source_name=a")});
        ASSERT_TRUE(server.isRunning()) << server.log().toStdString();
        // The call without arguments finds its server through this variable.
        qputenv("PULSE_SERVER", server.address());
        EXPECT_TRUE(waitFor([] { return PulseSourceProbe::microphoneSources() == 1; }));
        // Asked again over the same connection, the answer is as current as a new one's.
        QProcess pactl;
        // pactl exits after the server has replied to the request, so the second source exists
        // before the next count.
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("-s"), QString::fromUtf8(server.address()), QStringLiteral("load-module"),
                     QStringLiteral("module-null-source"), QStringLiteral("source_name=b")});
        ASSERT_TRUE(pactl.waitForFinished(10000) && pactl.exitCode() == 0) << pactl.readAll().toStdString();
        // Asked once, without waitFor: the first answer must already be 1 + 1 = 2, or the kept
        // connection is giving a stale count.
        EXPECT_EQ(PulseSourceProbe::microphoneSources(), 2);
    }
    // The server went away under the kept connection.
    EXPECT_EQ(PulseSourceProbe::microphoneSources(), std::nullopt);
    {
        // A server started later is found: the kept connection goes with the name.
        SoundServer server({QStringLiteral("module-null-sink")});
        ASSERT_TRUE(server.isRunning()) << server.log().toStdString();
        qputenv("PULSE_SERVER", server.address());
        // The new server has a folder, and so an address, of its own. Its only source is a
        // monitor, so 0 differs both from the earlier counts and from the nullopt of a dead
        // server.
        EXPECT_TRUE(waitFor([] { return PulseSourceProbe::microphoneSources() == 0; }));
    }
    // A null array means the variable was not set at all, which is not the same as set to an empty
    // value, so it is removed again.
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

TEST(LinuxSystemPermissions, MicrophoneIsAllowedWhileTheServerHasASource) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // Outlives the server, so the same object has to report both the allowed and the denied state.
    LinuxSystemPermissions permissions;
    {
        SoundServer server({QStringLiteral("module-null-source")});
        ASSERT_TRUE(server.isRunning()) << server.log().toStdString();
        qputenv("PULSE_SERVER", server.address());
        // Each check gives up after half a second; a loaded machine may need a second try.
        EXPECT_TRUE(
            waitFor([&] { return permissions.microphoneStatus() == AuthorizationStatus::authorized; }));
        EXPECT_TRUE(permissions.requestMicrophoneAccess());
    }
    // A server that cannot be reached reads as denied, and the request below fails with it.
    EXPECT_EQ(permissions.microphoneStatus(), AuthorizationStatus::denied);
    EXPECT_FALSE(permissions.requestMicrophoneAccess());
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

TEST(LinuxSystemPermissions, AccessibilityFollowsTheBus) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X display; run the tests through scripts/with-services";
    LinuxSystemPermissions permissions;
    EXPECT_TRUE(permissions.isAccessibilityTrusted());
    // A socket path that does not exist stands in for a missing bus. The same object is asked
    // before, during and after, so the answer must be worked out anew and a refusal must not
    // stick.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/talvoren-no-bus");
    EXPECT_FALSE(permissions.isAccessibilityTrusted());
    qunsetenv("AT_SPI_BUS_ADDRESS");
    EXPECT_TRUE(permissions.isAccessibilityTrusted());
    // Nor without a display server that answers.
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9876");
    EXPECT_FALSE(permissions.isAccessibilityTrusted());
    // The skip at the top ensures DISPLAY was not empty, so putting the value back is enough and
    // no unset case is needed.
    qputenv("DISPLAY", display);
    EXPECT_TRUE(permissions.isAccessibilityTrusted());
}
