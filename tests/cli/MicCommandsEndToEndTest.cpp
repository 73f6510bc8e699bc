/*
 * Runs the built program as a child process against a private sound server and checks what its
 * microphone commands print, how they exit and what they leave behind. The program gets a
 * temporary home folder. Where timing matters, its first line of output is awaited before sound is
 * played or a signal is sent; after that the output is matched line by line. The fixture holds a
 * lock on the server's defaults throughout, because the devices and their mute switches are shared
 * state. One test also opens a window on the X display for the program to find.
 */
#include "platform/Workspace.h"
#include "speech/AudioDevices.h"
#include "support/FileMode.h"
#include "support/Signals.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>

#include <sys/stat.h>

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace talvoren {
namespace {

// The real executable against the private sound server's virtual microphone and speaker.
class MicCommands : public ::testing::Test {
protected:
    // Without the sound server the tests are skipped, but a lock that could not be had is a
    // failure. The lock is a member and so is taken before this runs; here it is only asked about.
    void SetUp() override {
        if (!talvoren::testing::VirtualMic::serverAvailable()) GTEST_SKIP();
        ASSERT_TRUE(m_lock.isLocked());
    }

    // `onRecording` runs once the command has said it is recording: sound played into the pipe
    // microphone before then is gone before anyone listens, and a loaded machine can take
    // seconds to start the process.
    void start(QProcess& process, const QStringList& args) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME alone would not do: XDG variables inherited from the caller take precedence over
        // the folders under it, and the program could then read and change the settings of whoever
        // runs the tests.
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TALVOREN_BINARY_PATH), args);
    }

    // Waits for the program to end, checks its exit and returns its standard output without empty
    // lines. A failed check here does not stop the caller, so callers must check the number of
    // lines before they index into them.
    QStringList run(const QStringList& args, const std::function<void()>& onRecording = {},
                    int exitCode = 0) {
        QProcess process;
        start(process, args);
        if (onRecording) {
            // Ends at the first whole line or when the process is gone; without the second
            // condition a program that dies early would keep the loop going for ever. The line is
            // only looked for and not read, so it is still the first of the returned lines.
            while (!process.canReadLine() && process.state() != QProcess::NotRunning)
                process.waitForReadyRead(100);
            onRecording();
        }
        EXPECT_TRUE(process.waitForFinished(talvoren::testing::scaled(60000)));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        // Read before the exit code is checked, so a wrong code is reported along with what the
        // program said.
        m_errors = QString::fromUtf8(process.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        EXPECT_EQ(process.exitCode(), exitCode) << m_errors.join(u'\n').toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // Shared by the runs of one test, so files made for one are still there for the next. The
    // folder is removed with the fixture.
    QTemporaryDir m_home;
    QStringList m_errors; // what the last run said on standard error
    talvoren::testing::ServerDefaultsLock m_lock;
};

TEST_F(MicCommands, MicInfoDescribesTheDevicesAsDictationSeesThem) {
    const QStringList lines = run({QStringLiteral("--mic-info")});
    // The first, second and last lines are read by position, so the size has to be known first.
    // The lines between are looked up by content, wherever they are.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "default input: Microphone, bluetooth: false");
    EXPECT_EQ(lines[1], "built-in mic: none");
    EXPECT_TRUE(lines.contains("  • Microphone: virtual")) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("automatic: Microphone; ranked: [\"Microphone\"]")))
        << lines.join(u'\n').toStdString();
    // Whether the microphone is in use or the speakers are playing is not set up here, so either
    // answer is accepted while the rest of the line is fixed.
    EXPECT_TRUE(lines.contains(
        QRegularExpression(QStringLiteral("^mic in use by an app: (true|false); call app: none$"))));
    EXPECT_TRUE(lines.contains(QRegularExpression(QStringLiteral(
        "^speakers: playing (true|false) · headphones false · muted false · when playing: Ask me$"))));
    EXPECT_EQ(lines.last(), "Talvoren will record from: Microphone");
}

TEST_F(MicCommands, MicTestRecordsReportsAndRestoresTheSpeakers) {
    auto mic = talvoren::testing::VirtualMic::defaultInput();
    ASSERT_TRUE(mic);
    const QString wav = m_home.filePath(QStringLiteral("take.wav"));
    const QStringList lines = run({QStringLiteral("--mic-test"), QStringLiteral("1.5"),
                                   QStringLiteral("--mute"), QStringLiteral("--save"), wav},
                                  [&] { mic->play(talvoren::testing::speechPcm()); });
    mic->finishPlaying();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], "recording 1.5s from: Microphone (talk now) · speakers muted");
    // The pipe microphone hands over what was written to it as fast as it is read, so a take
    // may hold more than its seconds of sound.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^samples \\d+\\.\\ds · peak 0\\.\\d{3} · rms 0\\.\\d{4} · active "
                                          "sound \\d\\.\\ds · voice \\d\\.\\ds · "
                                          "kept \\d\\.\\ds · engine resets 0 · mic lost 0 · speakers muted$"))
            .match(lines[1])
            .hasMatch())
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("first sound after ")) << lines[2].toStdString();
    EXPECT_EQ(lines[3], "✓ heard a voice");
    // The output it muted is on again, and the untrimmed take is on disk.
    EXPECT_EQ(AudioDevices::outputMuted(), false);
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // 44 bytes of WAV header and 16000 samples of two bytes, 32044 bytes in all, are one second at
    // 16 kHz. The run asked for 1.5 seconds, so a full take passes with room to spare.
    EXPECT_GT(file.size(), 44 + 2 * 16000);
    EXPECT_EQ(talvoren::testing::modeOf(wav), mode_t(0600)) << "the take is the user's voice";
    EXPECT_EQ(file.read(4), "RIFF");
}

// A window of a call program, as the window manager lists it.
class CallWindow {
public:
    // The class and the title are set before the window is mapped, so they are there when it is
    // first listed. XSync sends the buffered requests and waits until the server has handled them.
    // Without a display nothing is made, and listed() answers false.
    explicit CallWindow(const char* wmClass) : m_display(XOpenDisplay(nullptr)) {
        if (!m_display) return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 300, 200, 0, 0, 0);
        XClassHint hint{const_cast<char*>(wmClass), const_cast<char*>(wmClass)};
        XSetClassHint(m_display, m_window, &hint);
        XStoreName(m_display, m_window, "Meeting");
        XMapWindow(m_display, m_window);
        XSync(m_display, False);
    }
    // Closing the connection also destroys the window made on it, so the window needs no call of
    // its own.
    ~CallWindow() {
        if (m_display) XCloseDisplay(m_display);
    }
    // Asks repeatedly, because the window manager takes up a new window in its own time. The
    // identifier is the one the workspace gives the program, not the window class: zoom is listed
    // as us.zoom.xos.
    bool listed(const QString& bundleID) const {
        return m_display && talvoren::testing::waitFor([&] {
                   const QList<RunningApplication> apps = Workspaces::system().runningApplications();
                   return std::any_of(apps.begin(), apps.end(), [&](const RunningApplication& a) {
                       return a.bundleIdentifier == bundleID;
                   });
               });
    }

private:
    Display* m_display;
    Window m_window = 0;
};

TEST_F(MicCommands, MicInfoNamesTheCallProgramItFinds) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the private X display";
    CallWindow zoom("zoom");
    // The program looks at the windows by itself once it runs. Started before the window is
    // listed, it could report no call program.
    ASSERT_TRUE(zoom.listed(QStringLiteral("us.zoom.xos")));
    const QStringList lines = run({QStringLiteral("--mic-info")});
    EXPECT_TRUE(lines.contains(
        QRegularExpression(QStringLiteral("^mic in use by an app: (true|false); call app: Zoom$"))))
        << lines.join(u'\n').toStdString();
}

// Ctrl-C in the middle of the recording still gives the other programs their sound back, and still
// ends the run.
TEST_F(MicCommands, AnInterruptedMicTestUnmutesTheSpeakers) {
    ASSERT_EQ(AudioDevices::outputMuted(), false);
    QProcess music;
    ASSERT_TRUE(talvoren::testing::playOnSpeakers(music, QStringLiteral("Music")));
    QProcess process;
    // start() and not run(), since run() returns only after the program has ended, and the signal
    // has to arrive while it is recording.
    start(process, {QStringLiteral("--mic-test"), QStringLiteral("60"), QStringLiteral("--mute")});
    while (!process.canReadLine() && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(100);
    // This first line is the sign that the recording is on and the muting is done, so the state of
    // the other stream can be checked right after it.
    ASSERT_TRUE(process.readLine().trimmed().endsWith("· speakers muted"));
    EXPECT_EQ(talvoren::testing::streamsMuted().value(QStringLiteral("Music")), true);
    talvoren::testing::signalChild(process, SIGINT);
    ASSERT_TRUE(process.waitForFinished(talvoren::testing::scaled(30000)));
    // QProcess reports a process ended by a signal as a crash. The program therefore has to give
    // the sound back and then still die of the interrupt, rather than exit with a code of its own.
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(talvoren::testing::streamsMuted().value(QStringLiteral("Music")), false);
    EXPECT_EQ(AudioDevices::outputMuted(), false) << "the output's own switch is never touched";
    // Leaves the shared output unmuted for the tests that follow, even if a check above has
    // failed.
    AudioDevices::setOutputMuted(QStringLiteral("talvoren_speaker"), false);
    music.kill();
    music.waitForFinished();
}

TEST_F(MicCommands, MicTestOnASilentMicrophone) {
    auto mic = talvoren::testing::VirtualMic::create(QStringLiteral("Quiet mic"));
    ASSERT_TRUE(mic);
    // Zero bytes are digital silence, here one second of 16-bit samples at 16 kHz. It can be
    // written before the program starts, as no particular sound has to be heard.
    mic->play(QByteArray(2 * 16000, '\0'));
    const QStringList lines = run({QStringLiteral("--mic-test"), QStringLiteral("0.5"),
                                   QStringLiteral("--device"), QStringLiteral("QUIET")});
    mic->finishPlaying();
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    // The device is found by its name in any letter case.
    EXPECT_EQ(lines[0], "recording 0.5s from: Quiet mic (talk now)");
    // Without --mute the report has to say that the speakers were left playing.
    EXPECT_TRUE(lines[1].endsWith("speakers playing"));
    EXPECT_EQ(lines[2], "no sound at all");
    EXPECT_EQ(lines[3], "⚠︎ mic delivered silence (muted, or no permission)");
}

TEST_F(MicCommands, MicSwitchTestVisitsEveryRealMicrophoneAndEndsOnThePreferredOne) {
    // The private server's only microphone is a pipe, a virtual device: it is visited once, as
    // the preferred microphone the run ends on.
    const QStringList lines = run({QStringLiteral("--mic-switch-test")});
    // One line for the microphone visited and one for the total.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^Microphone: switched in \\d+ ms · \\d+\\.\\ds of audio · peak \\d\\.\\d{3}$"))
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^kept \\d+\\.\\ds across all mics$")).match(lines[1]).hasMatch())
        << lines[1].toStdString();
}

TEST_F(MicCommands, VoiceSenseReadsEachFileAndSkipsWhatItCannot) {
    const QString speech = m_home.filePath(QStringLiteral("speech.raw"));
    QFile raw(speech);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(talvoren::testing::speechPcm());
    // Closed by hand so that all samples are on disk before sox reads the file.
    raw.close();
    const QString wav = m_home.filePath(QStringLiteral("speech.wav"));
    talvoren::testing::runTool(QStringLiteral("sox"),
                               {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1"),
                                QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-e"),
                                QStringLiteral("signed-integer"), speech, wav});
    // What is no audio file is named and passed over, and the run ends as a failure.
    const QString missing = m_home.filePath(QStringLiteral("missing.wav"));
    // A pipe that nobody writes to. Opening it for reading in the usual way would block, so the
    // program has to look at the kind of file first.
    const QString pipe = m_home.filePath(QStringLiteral("never.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zeros = m_home.filePath(QStringLiteral("zeros.wav"));
    // The link has the name of an audio file but leads to a device that never ends, so reading it
    // to the end would never finish.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zeros));
    const QString folder = m_home.filePath(QStringLiteral("folder.wav"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QStringList unread{missing, pipe, zeros, folder};
    // The doubled comma makes an empty item, which must be passed over without an error: four
    // errors are expected for the four unreadable paths. The good file comes last, which shows
    // that the failures before it do not stop the run.
    const QStringList lines =
        run({QStringLiteral("--voice-sense"), unread.join(u',') + QStringLiteral(",,") + wav}, {}, 1);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    ASSERT_EQ(m_errors.size(), unread.size()) << m_errors.join(u'\n').toStdString();
    // In the same order as the unread paths, since the errors are compared one by one. Only the
    // missing file gets the system's own message.
    const QStringList why{
        QStringLiteral("No such file or directory"), QStringLiteral("it isn\u2019t a regular file"),
        QStringLiteral("it isn\u2019t a regular file"), QStringLiteral("it isn\u2019t a regular file")};
    for (qsizetype i = 0; i < unread.size(); ++i)
        EXPECT_EQ(m_errors[i],
                  "error: The file \u201c" + unread[i] + "\u201d couldn\u2019t be read: " + why[i]);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^speech\\.wav  voiced \\d+\\.\\ds of \\d+\\.\\ds · speech "
                                                  "-?\\d\\.\\d\\d · music \\d\\.\\d\\d · "
                                                  "HUMAN · pauses \\d+\\.\\ds→\\d+\\.\\ds · \\d+ ms$"))
                    .match(lines.last())
                    .hasMatch())
        << lines.last().toStdString();
    // run() expects exit code 0 unless told otherwise, and that is the check meant by the message;
    // the size only confirms the one result line.
    EXPECT_EQ(run({QStringLiteral("--voice-sense"), wav}).size(), 1) << "a run that read every file succeeds";
}

} // namespace
} // namespace talvoren
