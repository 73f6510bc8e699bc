#include "support/ScreenReader.h"

#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

#include <sys/prctl.h>

namespace talvoren::testing {

namespace {

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    // What `script` runs is killed first, while `script` is still there to reap it: an Orca left to
    // a first process that does not reap stays a zombie. `script` puts its program in a session of
    // its own, so the whole group goes, with whatever it started. Nothing of Orca's own shutdown is needed,
    // and on a busy machine it can outlast any wait. `script --return` ends by itself once its program has.
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(process.processId()));
    if (children.open(QIODevice::ReadOnly))
        for (const QByteArray& child : children.readAll().split(' '))
            if (const int pid = child.trimmed().toInt(); pid > 0) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
            }
    if (process.waitForFinished(scaled(10000))) return;
    process.kill();
    process.waitForFinished(scaled(10000));
}

// What Orca quotes after `key=` on a line of an event's description, or none.
std::optional<QString> quoted(const QString& line, const QString& key) {
    const QString start = key + QStringLiteral("='");
    if (!line.startsWith(start) || !line.endsWith(QLatin1Char('\''))) return std::nullopt;
    return line.mid(start.size(), line.size() - start.size() - 1);
}

} // namespace

bool ScreenReader::Heard::hasState(const QString& state) const {
    return states.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(state);
}

QString ScreenReader::Heard::describe() const {
    return QStringLiteral("%1 '%2' [%3]: \"%4\"%5")
        .arg(role, name, states, said(),
             ignored.isEmpty() ? QString() : QStringLiteral(" (") + ignored + ')');
}

ScreenReader::ScreenReader() = default;

ScreenReader::~ScreenReader() {
    stop(m_orca);
    // Orca's whole log, kept where TALVOREN_ORCA_LOG names, to read through after a run.
    if (const QString keep = qEnvironmentVariable("TALVOREN_ORCA_LOG"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(m_logPath, keep);
    }
}

bool ScreenReader::start(QString* why) {
    const auto fail = [&](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (QStandardPaths::findExecutable(QStringLiteral("orca")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("speech-dispatcher")).isEmpty())
        return fail(QStringLiteral("orca or speech-dispatcher is not installed (scripts/setup --tests)"));
    if (!m_home.isValid()) return fail(QStringLiteral("no private home for the screen reader"));
    const QString root = m_home.path();
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "bin"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // Orca refuses to start while any other process of its name runs for the user, anywhere on the
    // machine (it asks pgrep), though each Orca here has a desktop, a bus and a speech server of its
    // own: the pgrep it finds first looks only in its own session, which `script` makes for it.
    QFile pgrep(root + QStringLiteral("/bin/pgrep"));
    if (!pgrep.open(QIODevice::WriteOnly) ||
        pgrep.write("#!/bin/sh\nexec /usr/bin/pgrep --session 0 \"$@\"\n") < 0)
        return fail(QStringLiteral("could not write the screen reader's pgrep"));
    pgrep.close();
    pgrep.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    env.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
    // Neither outlives the test, even one that is killed: a stray Orca would stop every later one.
    QString speechFailed;
    if (!m_speech.start(env, &speechFailed)) return fail(speechFailed);
    env.insert(QStringLiteral("SPEECHD_ADDRESS"), m_speech.address());
    m_orca.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });

    m_logPath = root + QStringLiteral("/orca.log");
    m_orca.setProcessEnvironment(env);
    m_orca.setStandardOutputFile(QProcess::nullDevice());
    m_orca.setStandardErrorFile(QProcess::nullDevice());
    // Orca writes its debug file through a full buffer, so an event's lines would wait for later
    // ones; written to a terminal they go out line by line, and `script` copies that terminal to
    // the log file as they come. `script` runs the command through $SHELL, or /bin/sh when that is
    // unset, and dash forks for it: `exec` keeps Orca the child `script` waits for.
    // Orca says so once it listens to the bus and speaks.
    const auto on = [&] {
        QFile log(m_logPath);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("SPEECH OUTPUT: 'Screen reader on.'");
    };
    // Orca ends itself when its start takes more than a few seconds ("something has hung"), as it
    // can on a busy machine: it is started again, as a user would.
    for (int attempt = 0;; ++attempt) {
        m_orca.start(QStringLiteral("script"),
                     {QStringLiteral("--quiet"), QStringLiteral("--flush"), QStringLiteral("--return"),
                      QStringLiteral("--command"),
                      QStringLiteral("exec orca --disable braille --debug-file /dev/tty"), m_logPath});
        waitFor([&] { return on() || m_orca.state() == QProcess::NotRunning; }, 60000);
        if (on()) break;
        if (m_orca.state() != QProcess::NotRunning || attempt == 2)
            return fail(QStringLiteral("Orca did not start") + logTail());
        m_orca.waitForFinished(scaled(5000));
    }
    skipToEnd();
    return true;
}

void ScreenReader::readMore() {
    QFile log(m_logPath);
    if (!log.open(QIODevice::ReadOnly) || log.size() <= m_read) return;
    log.seek(m_read);
    const QByteArray bytes = log.readAll();
    m_read += bytes.size();
    m_partial += bytes;
    const qsizetype end = m_partial.lastIndexOf('\n');
    if (end < 0) return;
    const QList<QByteArray> lines = m_partial.left(end).split('\n');
    m_partial.remove(0, end + 1);

    static const QRegularExpression begin(QStringLiteral("vvvvv PROCESS OBJECT EVENT (\\S+) vvvvv"));
    static const QRegularExpression header(QStringLiteral("OBJECT EVENT: \\S+ \\((-?\\d+), "));
    // Orca writes what it could not read from the bus (a busy application answers too late) in
    // place of the value: "app.name='(exception getting name)'", "app=(exception getting app)",
    // "name=(exception)". Such an element is still the event's.
    static const QRegularExpression element(QStringLiteral(
        "^app(?:\\.name='(.*)'|=\\(exception getting app\\)|=None) name=(?:'(.*)'|\\(exception\\)) "
        "role=(?:'([^']*)'|\\(exception\\))$"));
    static const QRegularExpression speech(QStringLiteral("SPEECH OUTPUT: '(.*)'\\s*(\\{.*\\})?$"));
    for (const QByteArray& raw : lines) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (const QRegularExpressionMatch m = begin.match(line); m.hasMatch()) {
            m_open = Heard{};
            m_open->event = m.captured(1);
            continue;
        }
        if (!m_open) continue;
        if (line.contains(QLatin1String("^^^^^ PROCESS OBJECT EVENT"))) {
            // Orca writes this where its call for the application's name found no answer in time,
            // as on a busy machine, though it read the element and goes on with the event: the
            // element is in the window that is active, whose application it named before, or, for
            // a window becoming active, the only application that shows windows here.
            const bool unknown =
                m_open->app == QLatin1String("(exception getting name)") || m_open->app.isEmpty();
            if (unknown)
                m_open->app = m_open->event == QLatin1String("window:activate") || m_activeApp.isEmpty()
                                  ? m_onlyApp
                                  : m_activeApp;
            else if (m_open->event == QLatin1String("window:activate"))
                m_activeApp = m_open->app;
            if (!m_open->speech.isEmpty()) m_everySaid << m_open->event + QStringLiteral(": ") + m_open->said();
            m_done << *m_open;
            m_open.reset();
            continue;
        }
        const QString trimmed = line.trimmed();
        Heard& open = *m_open;
        if (const QRegularExpressionMatch m = speech.match(line); m.hasMatch()) {
            open.speech << m.captured(1);
        } else if (const QRegularExpressionMatch h = header.match(line); h.hasMatch() && open.app.isEmpty()) {
            open.detail1 = h.captured(1).toInt();
        } else if (const QRegularExpressionMatch e = element.match(trimmed);
                   e.hasMatch() && open.app.isEmpty()) {
            open.app = e.captured(1);
            open.name = e.captured(2);
            open.role = e.captured(3);
        } else if (const auto d = quoted(trimmed, QStringLiteral("description"));
                   d && open.description.isEmpty()) {
            open.description = *d;
        } else if (const auto s = quoted(trimmed, QStringLiteral("states")); s && open.states.isEmpty()) {
            open.states = *s;
        } else if (trimmed.startsWith(QLatin1String("path=")) && open.path.isEmpty()) {
            open.path = trimmed.mid(5);
        } else if (trimmed.contains(QLatin1String("is not active and showing")) ||
                   trimmed.contains(QLatin1String("lacks state"))) {
            open.ignored = trimmed.section(QLatin1String(" - "), 1);
        }
    }
}

std::optional<ScreenReader::Heard> ScreenReader::next(int timeoutMs) {
    if (waitFor(
            [&] {
                readMore();
                return !m_done.isEmpty();
            },
            timeoutMs))
        return m_done.takeFirst();
    return std::nullopt;
}

std::optional<ScreenReader::Heard> ScreenReader::nextWhere(const std::function<bool(const Heard&)>& wanted,
                                                           int timeoutMs) {
    // Orca works through the events in the order they came, however far behind a busy machine
    // leaves it: the wait goes on while it writes of any (the one wanted may be next), and ends
    // after `timeoutMs` in which it wrote nothing, or after ten times that in all.
    QDeadlineTimer quiet(scaled(timeoutMs));
    const QDeadlineTimer cap(qint64(scaled(timeoutMs)) * 10);
    while (!quiet.hasExpired() && !cap.hasExpired()) {
        const qint64 readBefore = m_read;
        // The deadline is already stretched for the machine's load.
        const std::optional<Heard> heard = next(int(std::min(quiet.remainingTime(), qint64(1000)) / deadlineScale()) + 1);
        if (heard && wanted(*heard)) return heard;
        if (m_read != readBefore) quiet.setRemainingTime(scaled(timeoutMs));
    }
    return std::nullopt;
}

std::optional<ScreenReader::Heard> ScreenReader::nextFocus(const QString& app, int timeoutMs) {
    return nextWhere(
        [&](const Heard& h) {
            return h.event == QLatin1String("object:state-changed:focused") && h.detail1 == 1 && h.app == app;
        },
        timeoutMs);
}

void ScreenReader::skipToEnd() {
    readMore();
    m_done.clear();
}

QString ScreenReader::logTail(int lines) const {
    QFile log(m_logPath);
    if (!log.open(QIODevice::ReadOnly)) return {};
    const qint64 size = log.size();
    log.seek(std::max<qint64>(0, size - 20000));
    const QStringList all = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    return QStringLiteral("\n--- Orca's log ---\n") +
           all.mid(std::max<qsizetype>(0, all.size() - lines)).join('\n');
}

} // namespace talvoren::testing
