/*
 * Runs a speech-dispatcher out of one temporary folder, which holds its configuration, socket, PID
 * file and log. Clients reach it through the socket, and what they sent is read back from the log,
 * so no reply from the server is needed to know its messages. start() has to succeed before say()
 * is of use, since it also stores the environment that say() hands to its client.
 */
#include "support/SpeechServer.h"

#include "platform/linux/BusCalls.h"
#include "support/WaitFor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>

#include <sys/prctl.h>

namespace talvoren::testing {

SpeechServer::~SpeechServer() {
    if (m_process.state() == QProcess::NotRunning) return;
    // Asks first, so the server can shut down itself, and kills it only when the scaled ten
    // seconds run out. Waiting here also ends the process before the members, among them its
    // folder, are destroyed.
    m_process.terminate();
    if (!m_process.waitForFinished(scaled(10000))) {
        m_process.kill();
        m_process.waitForFinished(scaled(10000));
    }
}

bool SpeechServer::start(const QProcessEnvironment& env, QString* why, bool audible) {
    const auto fail = [&](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())
        return fail(QStringLiteral("speech-dispatcher is not installed (scripts/setup --tests)"));
    if (!m_root.isValid()) return fail(QStringLiteral("no private folder for speech-dispatcher"));
    const QString root = m_root.path();
    QDir(root).mkpath(QStringLiteral("conf"));
    QFile conf(root + QStringLiteral("/conf/speechd.conf"));
    if (!conf.open(QIODevice::WriteOnly)) return fail(QStringLiteral("could not write speechd.conf"));
    // The log level that writes each message's words.
    conf.write("LogLevel 5\nLogDir \"" + root.toUtf8() +
               "\"\nAddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n");
    if (audible) conf.write("AudioOutputMethod \"pulse\"\n");
    // Closing flushes the buffered text, which has to be on disk before the server reads it.
    conf.close();
    const QString socket = root + QStringLiteral("/speechd.sock");
    m_env = env;
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before exec, and the setting survives exec. The kernel sends SIGTERM when
    // the thread that called start() ends, so that thread must live as long as the server is
    // needed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(QStringLiteral("speech-dispatcher"),
                    {QStringLiteral("--run-single"), QStringLiteral("--timeout"), QStringLiteral("0"),
                     QStringLiteral("--communication-method"), QStringLiteral("unix_socket"),
                     QStringLiteral("--socket-path"), socket, QStringLiteral("--config-dir"),
                     root + QStringLiteral("/conf"), QStringLiteral("--pid-file"),
                     root + QStringLiteral("/speechd.pid")});
    // The wait also ends when the process does, so a server that fails at once is reported without
    // sitting out the timeout. The socket is then checked again to tell the two outcomes apart.
    if (!waitFor([&] { return QFile::exists(socket) || m_process.state() == QProcess::NotRunning; }, 30000) ||
        !QFile::exists(socket))
        return fail(QStringLiteral("speech-dispatcher did not start: ") +
                    QString::fromUtf8(m_process.readAll()));
    return true;
}

bool SpeechServer::say(const QString& text) {
    QProcess client;
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("SPEECHD_ADDRESS"), address());
    client.setProcessEnvironment(env);
    client.start(QStringLiteral("spd-say"), {text});
    // True means that the client exited with code 0 in time, not that the speech has finished
    // playing.
    return client.waitForFinished(scaled(15000)) && client.exitStatus() == QProcess::NormalExit &&
           client.exitCode() == 0;
}

QString SpeechServer::address() const {
    return QStringLiteral("unix_socket:") + m_root.path() + QStringLiteral("/speechd.sock");
}

QStringList SpeechServer::said() const {
    QFile log(m_root.filePath(QStringLiteral("speech-dispatcher.log")));
    if (!log.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    const QByteArray marker = "Queueing message |";
    for (const QByteArray& line : log.readAll().split('\n')) {
        const qsizetype at = line.indexOf(marker);
        if (at < 0) continue;
        const qsizetype from = at + marker.size();
        // Cuts at the last bar, so bars within a message survive: `Queueing message |a|b|` gives
        // from = 18 and a last bar at 21, hence the three characters "a|b".
        out << QString::fromUtf8(line.mid(from, line.lastIndexOf('|') - from));
    }
    return out;
}

bool setScreenReaderEnabled(bool on) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // The Set method of D-Bus properties takes its value as a variant; a bare bool would give the
    // call another signature.
    call << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled")
         << QVariant::fromValue(QDBusVariant(on));
    return BusCalls::call(QDBusConnection::sessionBus(), call, 2000).type() == QDBusMessage::ReplyMessage;
}

} // namespace talvoren::testing
