#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <thread>

namespace talvoren::testing {

// A microphone of the private PulseAudio server that scripts/with-services starts: a pipe source
// whose "sound" is whatever 16-bit 16 kHz mono PCM the test writes into it.
class VirtualMic {
public:
    // A new source of its own with a unique name; removed again when destroyed. Fails the test
    // and returns nullptr when the server is not there.
    static std::unique_ptr<VirtualMic> create(const QString& description = QStringLiteral("Test microphone"));
    // The server's default input, made by scripts/with-services; never removed.
    static std::unique_ptr<VirtualMic> defaultInput();
    ~VirtualMic();

    QString uid() const { return m_uid; }
    // How the PCM reaches the source: all at once, as fast as the pipe takes it, or 20 ms at a
    // time on the clock, as a microphone delivers speech while it is spoken.
    enum class Pace { burst, realTime };
    // Writes the PCM in the background; a new play waits for the previous one to finish.
    void play(QByteArray pcm, Pace pace = Pace::burst);
    // Waits for the current play to be written.
    void finishPlaying();
    // Removes the source from the server, as unplugging a microphone does.
    void unplug();
    // Makes it the server's default input.
    void makeDefault() const;
    // The server's index of this source, and of this process's recording stream on it.
    std::optional<quint32> sourceIndex() const;
    std::optional<quint32> recordingStream() const;
    // This process's recording stream on `source`, or on any source.
    static std::optional<quint32> ownRecordingStream(std::optional<quint32> source = std::nullopt);
    // The newest recording stream of the process `pid` on `source`, or on any source. With
    // `recordingNow`, only a stream that records: one kept open between takes is corked.
    static std::optional<quint32> recordingStreamOf(qint64 pid, std::optional<quint32> source = std::nullopt,
                                                    bool recordingNow = false);
    // Has the server end a recording stream, as when capture fails with the device still there.
    static void endRecordingStream(quint32 stream);

    // False (with the reason added to the test's failures) when tests run outside with-services.
    static bool serverAvailable();
    // Ends the sound server with `signal` (SIGKILL as a crash does, SIGTERM as an update's restart
    // does) and starts it again on the same socket with the same configuration; true once it
    // answers with its own microphone again. Sources a test added are gone with the old server.
    static bool restartServer(int signal);

private:
    VirtualMic() = default;
    QTemporaryDir m_dir;
    QString m_uid;
    QString m_fifo;
    std::optional<quint32> m_module;
    std::thread m_writer;
};

// Whether each program's stream on the private server's speakers is muted, by the program's name.
QMap<QString, bool> streamsMuted();
// Another program playing silence on the speakers under `name`, until `player` ends; false when its
// stream did not show up.
bool playOnSpeakers(QProcess& player, const QString& name);

// The server's default input unplugged while this lives, so that other sources a test made are
// the only microphones; put back, as the default input, when it ends, whatever the test did.
class SuiteMicUnplugged {
public:
    SuiteMicUnplugged();
    ~SuiteMicUnplugged();
    SuiteMicUnplugged(const SuiteMicUnplugged&) = delete;
    SuiteMicUnplugged& operator=(const SuiteMicUnplugged&) = delete;
    bool isUnplugged() const { return m_unplugged; }

private:
    bool m_unplugged = false;
};

// Held by every test that changes the server's defaults or records from the default input, so
// that test processes running side by side never see the defaults move under them.
class ServerDefaultsLock {
public:
    ServerDefaultsLock();
    bool isLocked() const { return m_locked; }

private:
    std::unique_ptr<QLockFile> m_file;
    bool m_locked = false;
};

} // namespace talvoren::testing
