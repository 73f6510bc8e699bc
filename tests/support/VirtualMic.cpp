/*
 * Gives tests microphones they can speak into: pipe sources on the run's PulseAudio server,
 * managed through its command-line tools. A microphone is a source reading a FIFO, and play feeds
 * that FIFO from a writer thread, which has to be joined before the next sound or the end of the
 * object. The server's state is read back by parsing the tools' listings, which is how tests find
 * sources, recording streams and muted playback. The rest restarts the server, takes the suite's
 * own microphone away for a while, and locks between processes.
 */
#include "VirtualMic.h"

#include "SharedLock.h"
#include "Signals.h"
#include "TestAudio.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <thread>

namespace talvoren::testing {

namespace {

// Nothing for empty text, a negative number or one beyond 32 bits. Trimmed, as the tools end their
// output with a newline.
std::optional<quint32> number(const QByteArray& text) {
    bool ok = false;
    const quint32 v = text.trimmed().toUInt(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

// One row per line, split at tabs. A failing pactl fails the test through runTool and gives no
// rows.
QList<QList<QByteArray>> shortList(const QString& what) {
    QList<QList<QByteArray>> rows;
    for (const QByteArray& line :
         runTool(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), what})
             .split('\n'))
        if (!line.trimmed().isEmpty()) rows << line.split('\t');
    return rows;
}

// The microphone scripts/with-services makes, the server's default input.
const QString suiteMic = QStringLiteral("talvoren_mic");

// The columns are index, module name and arguments; a row without arguments is passed over. The
// sources that create loads have names starting with talvoren_test_, so they do not match.
std::optional<QString> moduleOfSuiteMic() {
    for (const auto& row : shortList(QStringLiteral("modules")))
        if (row.size() > 2 && row[2].contains("source_name=" + suiteMic.toUtf8()))
            return QString::fromUtf8(row[0]);
    return std::nullopt;
}

} // namespace

// Records the failure itself, so callers need only return.
bool VirtualMic::serverAvailable() {
    if (qEnvironmentVariableIsEmpty("TALVOREN_TEST_MIC") || qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        ADD_FAILURE() << "no private sound server: run the tests through scripts/with-services";
        return false;
    }
    return true;
}

// Works in a fixed order: check the PID, signal the server, wait until it stops answering, run the
// start script, then wait until the suite's microphone is listed again.
bool VirtualMic::restartServer(int signal) {
    if (!serverAvailable()) return false;
    const QString script = qEnvironmentVariable("TALVOREN_TEST_PULSE_START");
    QFile pidFile(qEnvironmentVariable("PULSE_RUNTIME_PATH") + QStringLiteral("/pid"));
    if (script.isEmpty() || !pidFile.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "scripts/with-services did not say how it starts the sound server";
        return false;
    }
    // The pid file outlives a server ended by a signal; the PID it names is ended only while it
    // is this run's server, started with the run's own start script.
    const QByteArray serverScript =
        QFile::encodeName(QFileInfo(script).absolutePath() + QStringLiteral("/start.pa"));
    const std::optional<quint32> pid = number(pidFile.readAll());
    if (!pid ||
        !signalIf(*pid, signal, [&](qint64 server) { return commandLineHolds(server, serverScript); })) {
        ADD_FAILURE() << "no sound server of this run to end";
        return false;
    }
    // Asked without failing the test: for a while there is no server to answer.
    const auto sources = []() -> std::optional<QByteArray> {
        QProcess tool;
        tool.start(QStringLiteral("pactl"),
                   {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
        // No value means that nobody answered, while an empty listing from a live server still
        // counts as an answer.
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput();
    };
    // The old server must be gone first, or its own listing could satisfy the wait for the
    // microphone below.
    if (!waitFor([&] { return !sources(); }, 30000)) {
        ADD_FAILURE() << "the sound server did not end";
        return false;
    }
    // Detached, so that what the script starts is not tied to the life of a QProcess here.
    if (!QProcess::startDetached(script, {})) {
        ADD_FAILURE() << "the sound server did not start again";
        return false;
    }
    // The tabs on both sides make the name match a whole column, not a part of a longer name.
    const bool back = waitFor(
        [&] { return sources().value_or(QByteArray()).contains('\t' + suiteMic.toUtf8() + '\t'); }, 30000);
    EXPECT_TRUE(back) << "the sound server did not come back with its microphone";
    return back;
}

std::unique_ptr<VirtualMic> VirtualMic::create(const QString& description) {
    if (!serverAvailable()) return nullptr;
    static std::atomic<int> counter{0};
    std::unique_ptr<VirtualMic> mic(new VirtualMic());
    // Process id and counter keep names apart when several test processes share the server: the
    // second microphone of process 4711 is talvoren_test_4711_2.
    mic->m_uid = QStringLiteral("talvoren_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    mic->m_fifo = mic->m_dir.filePath(QStringLiteral("mic"));
    const QByteArray out =
        runTool(QStringLiteral("pactl"),
                {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                 QStringLiteral("source_name=") + mic->m_uid, QStringLiteral("file=") + mic->m_fifo,
                 QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1"),
                 QStringLiteral("source_properties='device.description=\"%1\"'").arg(description)});
    // pactl prints the index of the module it loaded, which unplug later needs to unload it.
    mic->m_module = number(out);
    if (!mic->m_module) {
        ADD_FAILURE() << "could not load a pipe source";
        return nullptr;
    }
    return mic;
}

// No module is recorded, so destroying this object waits for its writer but leaves the source in
// the server.
std::unique_ptr<VirtualMic> VirtualMic::defaultInput() {
    if (!serverAvailable()) return nullptr;
    std::unique_ptr<VirtualMic> mic(new VirtualMic());
    mic->m_uid = suiteMic;
    mic->m_fifo = qEnvironmentVariable("TALVOREN_TEST_MIC");
    return mic;
}

VirtualMic::~VirtualMic() {
    unplug();
}

// Returns once the writer has started, after waiting for any earlier sound. The thread owns copies
// of the path and the samples and touches nothing of this object.
void VirtualMic::play(QByteArray pcm, Pace pace) {
    finishPlaying();
    m_writer = std::thread([path = QFile::encodeName(m_fifo), pcm = std::move(pcm), pace] {
        // A source removed mid-write closes the pipe: the write then fails instead of the
        // process being killed.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // Opening a FIFO for writing waits until something has it open for reading.
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        // 20 ms of 16-bit samples at 16 kHz.
        constexpr qsizetype piece = 640;
        const auto start = std::chrono::steady_clock::now();
        qsizetype done = 0;
        while (done < pcm.size()) {
            qsizetype end = pcm.size();
            if (pace == Pace::realTime) {
                // Each piece is timed from the start, not from the piece before, so late wake-ups
                // do not add up: with 1280 bytes done, the next piece is due 40 ms after the
                // start.
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (done / piece)));
                end = std::min(pcm.size(), done + piece);
            }
            // A pipe may take fewer bytes than offered; the next round goes on from what was
            // written.
            const ssize_t n = ::write(fd, pcm.constData() + done, size_t(end - done));
            if (n <= 0) break;
            done += n;
        }
        ::close(fd);
    });
}

// Blocks until the whole sound is in the pipe or writing has failed. A std::thread that is still
// joinable must not be destroyed or assigned to.
void VirtualMic::finishPlaying() {
    if (m_writer.joinable()) m_writer.join();
}

// The module goes first: that closes the reading end, so a writer stuck on a full pipe fails and
// can be joined. Clearing the index makes a second call, such as the destructor's, skip the
// unloading.
void VirtualMic::unplug() {
    if (m_module) {
        runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::number(*m_module)});
        m_module.reset();
    }
    finishPlaying();
}

// Changes the default for every client of the server, not only for this process.
void VirtualMic::makeDefault() const {
    runTool(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), m_uid});
}

SuiteMicUnplugged::SuiteMicUnplugged() {
    if (!VirtualMic::serverAvailable()) return;
    const std::optional<QString> module = moduleOfSuiteMic();
    if (!module) {
        ADD_FAILURE() << "the server's own microphone is not there";
        return;
    }
    runTool(QStringLiteral("pactl"), {QStringLiteral("unload-module"), *module});
    // Taken from a fresh listing, so it tells what the server did and not what it was asked.
    m_unplugged = !moduleOfSuiteMic();
    EXPECT_TRUE(m_unplugged) << "the server's own microphone stayed";
}

// Loads the microphone only when it is missing, since a server restarted in the meantime may
// already have it. It is made the default again either way, as the server picks another default
// when the source goes.
SuiteMicUnplugged::~SuiteMicUnplugged() {
    if (!VirtualMic::serverAvailable()) return;
    // As scripts/with-services made it.
    if (!moduleOfSuiteMic())
        runTool(QStringLiteral("pactl"),
                {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                 QStringLiteral("source_name=") + suiteMic,
                 QStringLiteral("file=") + qEnvironmentVariable("TALVOREN_TEST_MIC"),
                 QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1"),
                 QStringLiteral("source_properties=device.description=Microphone")});
    VirtualMic::defaultInput()->makeDefault();
}

// Looked up on each call, because the index is the server's own and is gone once the source is
// unplugged.
std::optional<quint32> VirtualMic::sourceIndex() const {
    for (const auto& row : shortList(QStringLiteral("sources")))
        if (row.size() > 1 && QString::fromUtf8(row[1]) == m_uid) return number(row[0]);
    return std::nullopt;
}

std::optional<quint32> VirtualMic::recordingStream() const {
    const std::optional<quint32> source = sourceIndex();
    // Without this, a missing source would be passed on as no source at all, which matches streams
    // on any of them.
    if (!source) return std::nullopt;
    return ownRecordingStream(source);
}

std::optional<quint32> VirtualMic::ownRecordingStream(std::optional<quint32> source) {
    return recordingStreamOf(QCoreApplication::applicationPid(), source);
}

// Walks the long listing line by line, remembering the current stream's number, source and corked
// state until its process id line comes, where the match is decided. With recordingNow, paused
// streams are left out.
std::optional<quint32> VirtualMic::recordingStreamOf(qint64 pid, std::optional<quint32> source,
                                                     bool recordingNow) {
    // Other test processes record too; only this process's stream counts, and of those the
    // newest: a stream closed a moment ago may still be listed.
    const QByteArray ownPid = QByteArray::number(pid);
    std::optional<quint32> stream, newest;
    bool onSource = false, corked = false;
    for (const QByteArray& raw :
         runTool(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("source-outputs")})
             .split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Source Output #")) {
            // The text before the number is 15 characters long, so "Source Output #42" gives 42.
            // What was learnt of the previous stream is dropped here.
            stream = number(line.mid(15));
            onSource = false;
            corked = false;
        } else if (line.startsWith("Source: ")) {
            onSource = !source || number(line.mid(8)) == source;
        } else if (line.startsWith("Corked: ")) {
            corked = line == "Corked: yes";
        } else if (onSource && !(recordingNow && corked) && stream &&
                   line == "application.process.id = \"" + ownPid + "\"") {
            // The server numbers its streams upwards, so of 7 and 12 the newer is 12.
            newest = std::max(newest.value_or(0), *stream);
        }
    }
    return newest;
}

// Ends the stream from the server's side, without the recording program having asked for it.
void VirtualMic::endRecordingStream(quint32 stream) {
    runTool(QStringLiteral("pacmd"), {QStringLiteral("kill-source-output"), QString::number(stream)});
}

ServerDefaultsLock::ServerDefaultsLock() {
    // The server's private runtime folder belongs to this run alone.
    QString folder = qEnvironmentVariable("PULSE_RUNTIME_PATH");
    // Processes exclude each other only when they arrive at the same folder, whether the server's
    // or the temporary one.
    if (folder.isEmpty()) folder = QDir::tempPath();
    m_file = std::make_unique<QLockFile>(folder + QStringLiteral("/talvoren-defaults.lock"));
    // A holder that died leaves a stale file behind; a slow live one keeps its lock.
    m_file->setStaleLockTime(0);
    // Waiting can run out, so m_locked has to be looked at before relying on the lock.
    m_locked = lockPromptly(*m_file, scaled(120000));
}

// One block per playback stream, keyed by application name. Streams without a name are skipped,
// and of several with the same name the last one listed counts.
QMap<QString, bool> streamsMuted() {
    QMap<QString, bool> out;
    const QString listed = QString::fromUtf8(
        runTool(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")}));
    for (const QString& block : listed.split(QStringLiteral("Sink Input #"), Qt::SkipEmptyParts)) {
        const qsizetype name = block.indexOf(QLatin1String("application.name = \""));
        if (name < 0) continue;
        // The text searched for is 20 characters long, so this is the first letter of the name,
        // which runs up to the next quote.
        const qsizetype from = name + 20;
        out.insert(block.mid(from, block.indexOf(QLatin1Char('"'), from) - from),
                   block.contains(QLatin1String("Mute: yes")));
    }
    return out;
}

// Plays endless silence, so the stream stays until the caller ends the player. The client name is
// what the listing shows as the application's name, and true means that the server has listed it.
bool playOnSpeakers(QProcess& player, const QString& name) {
    player.start(
        QStringLiteral("pacat"),
        {QStringLiteral("--playback"), QStringLiteral("--client-name=") + name, QStringLiteral("/dev/zero")});
    return player.waitForStarted() && waitFor([&] { return streamsMuted().contains(name); }, 10000);
}

} // namespace talvoren::testing
