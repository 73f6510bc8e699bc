#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;

namespace talvoren {

// One running app per user: the first process listens on a socket in the user's private
// runtime folder; a later one hands its links over and ends. Only processes of the same user
// are heard.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `socketPath` empty: "talvoren.sock" in the private runtime folder.
    explicit SingleInstance(QString socketPath = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return m_path; }

    enum class HandOver {
        // No copy is listening: this process may be the app.
        noneRunning,
        // The running copy took the links: this process should end.
        taken,
        // A copy is running but did not take them (too large, or it did not answer): this process
        // should end too, saying so, and never run as a second app.
        refused,
    };
    // How long a copy that runs is waited for at most: on a machine busy enough it takes that long
    // to start or to answer, it is stuck.
    static constexpr int defaultPatienceMs = 120'000;

    // Makes this process the running copy, or hands `links` to the one that is: noneRunning means
    // this one now listens. The running copy, or one starting at the same instant, is waited for
    // while its process runs (neither stopped nor gone), up to `patienceMs`; this one is never run
    // beside it, and never gives up on it sooner.
    HandOver claim(const QStringList& links, int patienceMs = defaultPatienceMs);
    // Tries to hand `links` to a running instance, waiting at most `timeoutMs` for its answer.
    HandOver handOver(const QStringList& links, int timeoutMs = 3000) const;
    // Starts listening; false when another copy holds the lock or the socket cannot be had. The
    // lock is held until release() or the end of the process.
    bool listen();
    // Stops listening, so a copy started now becomes the running one.
    void release();
    // Starts a new copy of the program as the running one: the socket is given up first, as the
    // copy would otherwise hand its launch back to us and end. When the copy cannot be started this
    // instance listens again and `error` says why. This process should quit after a success.
    bool relaunch(const QString& program, const QStringList& arguments, QString* error = nullptr);

    // The instance listening in this process, if any.
    static SingleInstance* listening();

    // Whether a connecting peer may talk to us: same user only.
    static bool samePeerUser(qintptr socketDescriptor);

    // What a later copy has sent so far, read as its hand-over: a length, then the links.
    struct Frame {
        enum class Kind { incomplete, refused, links };
        Kind kind = Kind::incomplete;
        QStringList links;
        qint64 bytes = 0; // the frame's length, when whole
    };
    static Frame readFrame(const QByteArray& received);

Q_SIGNALS:
    // A second launch: with no links it asks to be brought to the front.
    void activated(const QStringList& links);

private:
    enum class Delivery { taken, tooLarge, noListener, gone, unanswered };
    // Offers `links` to the copy listening on the socket, waiting for its answer while its process
    // runs, until `deadline`.
    Delivery deliver(const QStringList& links, const QDeadlineTimer& deadline) const;
    // Whether the copy holding the lock is known to be stopped (by a debugger, or Ctrl+Z).
    bool holderStopped() const;
    void accept();
    bool lock();
    void unlock();

    QString m_path;
    QPointer<QLocalServer> m_server;
    int m_lock = -1; // the lock file's descriptor while this instance holds it
};

} // namespace talvoren
