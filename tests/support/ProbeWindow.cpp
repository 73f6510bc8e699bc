#include "support/ProbeWindow.h"

#include "support/SharedLock.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>

#include <csignal>

namespace talvoren::testing {

DesktopLock::DesktopLock() {
    QString display = qEnvironmentVariable("DISPLAY");
    display.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    m_file = std::make_unique<QLockFile>(QDir::tempPath() +
                                         QStringLiteral("/talvoren-desktop%1.lock").arg(display));
    // A holder that died leaves a stale file behind; a slow live one keeps its lock.
    m_file->setStaleLockTime(0);
    m_locked = lockPromptly(*m_file, scaled(120000));
}

ProbeWindow::~ProbeWindow() {
    if (m_process.state() == QProcess::NotRunning) return;
    // A test may have stopped it to play a hung application.
    signalChild(m_process, SIGCONT);
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(scaled(5000))) m_process.kill();
    m_process.waitForFinished(scaled(5000));
}

bool ProbeWindow::start(const QString& title, bool accessible) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (accessible)
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(TALVOREN_FOCUS_PROBE), {QStringLiteral("--title"), title});
    return m_process.waitForStarted(scaled(10000)) && nextLine() == QLatin1String("ready");
}

QString ProbeWindow::send(const QString& command) {
    m_process.write((command + QLatin1Char('\n')).toUtf8());
    return nextLine();
}

QString ProbeWindow::nextLine() {
    // The event loop keeps turning meanwhile: the probe may be waiting for our clipboard.
    if (!waitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                 15000) ||
        !m_process.canReadLine())
        return {};
    return QString::fromUtf8(m_process.readLine()).trimmed();
}

} // namespace talvoren::testing
