/*
 * Runs the talvoren executable in a temporary home against a fake provider, and observes it and
 * other programs from outside: over D-Bus, through its files, and through helper processes that
 * read the accessibility bus. A launch writes the settings, stores the key and puts up a tray
 * watcher before the process starts. The wait after it takes the app's bus name from the
 * registered icon, and later questions over the bus depend on that name. The provider's handler
 * and the test's getters share what was heard and counted under one mutex.
 */
#include "support/RealApp.h"
#include "Version.h"
#include "platform/linux/BusCalls.h"
#include "support/PrivateHome.h"

#include "support/ThreadStacks.h"
#include "support/TrayWatcher.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QSettings>

#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

#include <sys/resource.h>

namespace talvoren::testing {

namespace {

using Response = FakeHttpServer::Response;

// A call to the app on the session bus, waited for on the test's own clock: a blocking call was
// seen waiting on, under a sanitizer on a loaded machine, half an hour past its own timeout while
// the app sat idle. Not finished in time, the answer is an invalid message.
QDBusMessage callApp(const QDBusMessage& message, int timeoutMs) {
    // asyncCall() takes its timeout as given, so it is scaled here; waitFor() stretches its own
    // deadline.
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, scaled(timeoutMs));
    waitFor([&] { return pending.isFinished(); }, timeoutMs);
    // A default QDBusMessage has the type InvalidMessage, so callers that look for ReplyMessage
    // treat a timeout like an error reply.
    return pending.isFinished() ? pending.reply() : QDBusMessage();
}

// launch() stores this value in the keyring and the provider's handler expects it as the bearer
// token, so both sides must go on using the one constant.
const QString apiKey = QStringLiteral("sk-e2e-from-keyring");

const QByteArray pngBytes =
    QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                        "0000000d49444154789c63f8cfc0f01f0005000201a5e0a9a20000000049454e44ae426082");

Response chatAnswer(const QString& content) {
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0},
                       {QStringLiteral("message"), message},
                       {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
    return Response::json(QJsonObject{{QStringLiteral("object"), QStringLiteral("chat.completion")},
                                      {QStringLiteral("choices"), QJsonArray{choice}}});
}

// Returns with the process ended in the usual case: a polite SIGTERM first, SIGKILL if that brings
// nothing in time. The last wait collects a killed process before its QProcess is destroyed, and
// returns at once when it has ended already.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    // A test may have stopped it to play a hung application.
    signalChild(process, SIGCONT);
    process.terminate();
    if (!process.waitForFinished(scaled(5000))) process.kill();
    process.waitForFinished(scaled(5000));
}

} // namespace

RealApp::RealApp(const QString& binary) : m_binary(binary) {
    // This becomes XDG_RUNTIME_DIR, which the XDG base directory specification wants accessible to
    // its owner alone (0700).
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_provider.setHandler([this](const FakeHttpServer::Request& request) {
        std::lock_guard lock(m_mutex);
        // A request without the key is recorded in any case, but refused only after requireKey();
        // otherwise it goes on to a normal answer, and the test learns of it from
        // keyFromKeyringSent() or withoutKey().
        if (request.header("Authorization") != "Bearer " + apiKey.toUtf8()) {
            m_wrongKey = true;
            m_withoutKey << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
            if (m_keyRequired)
                return Response::json(
                    QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"),
                                                                       QStringLiteral("Invalid API Key")}}}},
                    401);
        }
        if (request.path == QLatin1String("/audio/transcriptions")) {
            m_transcriptionTimes << monotonicMs();
            // Only the first request since answer() gets the words. With "hello" set, a take cut
            // into three chunks hears "hello", "" and "", and the count ends at 3.
            return Response::json(
                QJsonObject{{QStringLiteral("text"), m_transcriptions++ == 0 ? m_heard : QString()}});
        }
        if (request.path == QLatin1String("/chat/completions")) {
            // The latency of a network, not a wait for anything.
            if (const int latency = m_cleanupLatencyMs.load(); latency > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(latency));
            return chatAnswer(m_cleaned);
        }
        return Response::json(QJsonObject{}, 404);
    });
}

// An atomic rather than a field under the mutex: the handler holds that lock while it sleeps, and
// a change made meanwhile need not wait for it. It applies from the next chat request.
void RealApp::setCleanupLatency(int ms) {
    m_cleanupLatencyMs = ms;
}

RealApp::~RealApp() {
    stop(m_process);
}

void RealApp::answer(const QString& heard, const QString& cleaned) {
    std::lock_guard lock(m_mutex);
    m_heard = heard;
    m_cleaned = cleaned;
    // Back at zero, the next transcription request gets the new words. The request times and the
    // record of requests without the key are not reset; they cover the object's whole life.
    m_transcriptions = 0;
}

int RealApp::transcriptions() const {
    std::lock_guard lock(m_mutex);
    return m_transcriptions;
}

QList<double> RealApp::transcriptionTimes() const {
    std::lock_guard lock(m_mutex);
    return m_transcriptionTimes;
}

QStringList RealApp::withoutKey() const {
    std::lock_guard lock(m_mutex);
    return m_withoutKey;
}

bool RealApp::keyFromKeyringSent() const {
    std::lock_guard lock(m_mutex);
    // Without the count, an app that never reached the provider would pass as having sent the
    // right key.
    return !m_wrongKey && m_provider.requestCount() > 0;
}

bool RealApp::launch(QString* why) {
    auto fail = [&](const QString& reason) {
        if (why) *why = reason + QStringLiteral("\n") + output();
        return false;
    };
    const QString root = m_home.path();
    {
        // What a user who finished setting up has: a custom OpenAI-compatible provider, cleanup by
        // its chat model, no sounds, everything else as it comes.
        QSettings conf(root + QStringLiteral("/.config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
        // The home outlives a run, so on a second launch these lines put back the listed settings,
        // whatever the app made of them, while other keys it wrote stay.
        conf.setValue(QStringLiteral("onboarded"), true);
        conf.setValue(QStringLiteral("lastRunVersion"), QStringLiteral(TALVOREN_VERSION));
        conf.setValue(QStringLiteral("showInDock"), false);
        conf.setValue(QStringLiteral("provider"), QStringLiteral("custom"));
        conf.setValue(QStringLiteral("baseURL.custom"), m_provider.url());
        conf.setValue(QStringLiteral("transcriptionModel.custom"), QStringLiteral("whisper-e2e"));
        conf.setValue(QStringLiteral("cleanupModel.custom"), QStringLiteral("fast-e2e"));
        conf.setValue(QStringLiteral("smartModel.custom"), QStringLiteral("smart-e2e"));
        conf.setValue(QStringLiteral("cleanupMode"), QStringLiteral("api"));
        conf.setValue(QStringLiteral("soundTheme"), QStringLiteral("off"));
        // Applied last, so a test's choice wins over the values above. A null value removes the
        // key, including one left there by an earlier run.
        for (auto it = m_settings.cbegin(); it != m_settings.cend(); ++it) {
            if (it.value().isNull())
                conf.remove(it.key());
            else
                conf.setValue(it.key(), it.value());
        }
        // Forces the write now: status() can report a failed write only after it, and the app must
        // find the finished file when it starts.
        conf.sync();
        if (conf.status() != QSettings::NoError)
            return fail(QStringLiteral("could not write the settings file"));
    }
    if (m_storesKey) {
        // The key as a user stores it with the desktop's own tool.
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("store"), QStringLiteral("--label"), QStringLiteral("Talvoren API key"),
                    QStringLiteral("service"), QStringLiteral("com.talvoren.app"), QStringLiteral("account"),
                    QStringLiteral("custom")});
        tool.write(apiKey.toUtf8());
        // The tool reads the secret from its standard input until the end, so it would go on
        // waiting if the channel stayed open.
        tool.closeWriteChannel();
        // The keyring is looked for only after a failure, to tell a vanished service from a
        // refused store. No answer from the bus counts as gone too.
        if (!tool.waitForFinished(scaled(15000)) || tool.exitCode() != 0) {
            // The session's own keyring gone is no fault of the app's, and is said as such.
            const bool gone = !BusCalls::nameHasOwner(QDBusConnection::sessionBus(),
                                                      QStringLiteral("org.freedesktop.secrets"), -1)
                                   .value_or(false);
            return fail(
                QStringLiteral("secret-tool could not store the key: ") +
                QString::fromUtf8(tool.readAllStandardError()) +
                (gone ? QStringLiteral("the session's keyring has gone (see what scripts/with-services "
                                       "said of it); the app had not started yet")
                      : QString()));
        }
    }

    m_tray.reset(); // a second start: the first run's watcher gives up the name first
    // Must be on the bus before the process starts, since the app registers its icon during the
    // launch. The latency is set at once for the same reason.
    m_tray = std::make_unique<TrayWatcher>();
    m_tray->setLatency(m_panelLatencyMs);
    if (!m_tray->serving) return fail(QStringLiteral("another tray watcher holds the session bus name"));

    QProcessEnvironment env = talvoren::testing::environmentInHome(root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // With the variable gone, a key that reaches the provider cannot have come from the test's own
    // environment.
    env.remove(QStringLiteral("TALVOREN_API_KEY"));
    m_process.setProcessEnvironment(env);
    // Merged, so that output() finds the app's standard output and error in one buffer, in the
    // order they arrived.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    if (m_fileSizeLimit >= 0) {
        // Runs in the child between fork and exec, so it makes plain system calls only and carries
        // the limit as a copied number. The test process keeps its own limit.
        m_process.setChildProcessModifier([bytes = rlim_t(m_fileSizeLimit)] {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit changes; the hard one stays as getrlimit() read it. With 4096, a
            // file can grow to 4096 bytes, and a write beyond that brings SIGXFSZ, or the error
            // EFBIG where that signal is ignored.
            limit.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    m_process.start(m_binary, m_arguments);
    if (!m_process.waitForStarted(scaled(10000))) return fail(QStringLiteral("talvoren did not start"));
    // True means only that the process runs. Its icon and its event loop are waited for in
    // waitUntilUp().
    return true;
}

bool RealApp::iconRegistered() const {
    // Null until the first launch gets as far as the watcher.
    return m_tray && !m_tray->registered().isEmpty();
}

// Call it only after a launch() that returned true, as the tray watcher is used here without a
// check. Each of the two waits has its own 30 seconds, before scaling.
bool RealApp::waitUntilUp(QString* why) {
    // A launch that did not get there: where each of its threads waits tells what holds it up, or
    // how it ended. The main thread comes first and whole, before what it printed: a failure's
    // print is cut after some lines.
    auto stuck = [&](const QString& reason) {
        if (!why) return false;
        *why = reason;
        if (isRunning()) {
            const ThreadReport threads = threadReport(pid());
            *why += QStringLiteral("\nIts main thread now:\n") + threads.main +
                    QStringLiteral("What it printed:\n") + output() +
                    QStringLiteral("\nIts other threads:\n") + threads.others;
            return false;
        }
        *why += QStringLiteral("\n") + output();
        // After a crash, QProcess on Unix holds the signal's number in exitCode(): 11 there means
        // a segmentation fault, not an exit with status 11.
        if (m_process.exitStatus() == QProcess::CrashExit)
            *why += QStringLiteral("\nIt was ended by signal %1").arg(m_process.exitCode());
        else
            *why += QStringLiteral("\nIt exited with %1").arg(m_process.exitCode());
        return false;
    };

    // The icon registers during the launch; a question answered on the item's object means the
    // launch has finished and the event loop turns, so the talk key is watched.
    if (!waitFor([&] { return !m_tray->registered().isEmpty() || m_process.state() == QProcess::NotRunning; },
                 30000) ||
        m_tray->registered().isEmpty())
        return stuck(QStringLiteral("talvoren never showed its tray icon"));
    // Keeps what stands before the first slash: ":1.42/StatusNotifierItem" gives ":1.42", and an
    // entry without a slash stays whole.
    m_service = m_tray->registered().first().section(QLatin1Char('/'), 0, 0);
    // Each question may take 2 seconds and is asked again until one is answered, so a main thread
    // that is still busy only delays the result.
    if (!waitFor([&] { return answers(2000); }, 30000))
        return stuck(QStringLiteral("talvoren does not answer"));
    return true;
}

QString RealApp::keyringKey() {
    return apiKey;
}

QVariant RealApp::storedSetting(const QString& key) const {
    QSettings conf(m_home.path() + QStringLiteral("/.config/Talvoren/Talvoren.conf"), QSettings::IniFormat);
    // Reads the file alone: a key that is not in it gives an invalid QVariant, not the default the
    // app would use.
    return conf.value(key);
}

void RealApp::killHard() {
    // SIGKILL cannot be caught, so the app gets no chance to save or tidy up. What it had written
    // stays in the home for the next start.
    signalChild(m_process, SIGKILL);
    m_process.waitForFinished(scaled(10000));
    // Without a name, answers() and trayIcon() return at once instead of asking a dead connection,
    // until waitUntilUp() sets the new one.
    m_service.clear();
}

QString RealApp::output() {
    // Peeking leaves the text in the buffer, so every failure message can show it from the
    // beginning, up to 4 MiB (1 << 22 bytes).
    return QString::fromUtf8(m_process.peek(1 << 22));
}

bool RealApp::answers(int timeoutMs) {
    if (m_service.isEmpty()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(m_service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Status");
    // The value of the property does not matter, only that a proper reply came; an error reply
    // counts as no answer.
    return callApp(get, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

QByteArray RealApp::trayIcon() {
    if (m_service.isEmpty()) return {};
    QDBusMessage get = QDBusMessage::createMethodCall(m_service, QStringLiteral("/StatusNotifierItem"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    const QDBusMessage reply = callApp(get, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // a(iiay): each size's width, height and ARGB bytes, one after the other.
    const QDBusArgument images =
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    QByteArray pixels;
    // The array is read, not written, because images is const: for beginStructure() and the two
    // end calls, constness picks the reading overload.
    images.beginArray();
    while (!images.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        images.beginStructure();
        images >> width >> height >> bytes;
        images.endStructure();
        // Meant for comparing one state of the icon with another, not for drawing. The size in
        // front keeps the images apart: one of 22 by 22 adds "22x22:" and then its 1936 bytes,
        // four per pixel.
        pixels += QByteArray::number(width) + 'x' + QByteArray::number(height) + ':' + bytes;
    }
    images.endArray();
    return pixels;
}

QString RealApp::historyFile() const {
    return m_home.path() + QStringLiteral("/.local/share/Talvoren/history.json");
}

QList<HistoryItem> RealApp::history() const {
    if (!QFile::exists(historyFile())) return {};
    // A file that cannot be read gives an empty list, just as a missing one does, so an empty
    // result does not tell the two apart.
    return HistoryStore::read(historyFile()).value_or(QList<HistoryItem>());
}

QString RealApp::logFolder() const {
    return m_home.path() + QStringLiteral("/.local/state/Talvoren/logs");
}

ForeignApp::~ForeignApp() {
    stop(m_process);
}

bool ForeignApp::start(const QString& program, const QStringList& args, const QStringList& extraEnv) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Splits at the first equals sign only: "A=b=c" sets A to "b=c". These pairs are inserted last
    // and so replace inherited values.
    for (const QString& pair : extraEnv)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, args);
    return m_process.waitForStarted(scaled(10000));
}

std::optional<QString> focusedFieldText(qint64 pid, int timeoutMs) {
    QProcess reader;
    reader.start(QStringLiteral(TALVOREN_ATSPI_FIELD), {QString::number(pid)});
    // The event loop keeps turning: the app may be asking for our clipboard meanwhile.
    if (!reader.waitForStarted(scaled(5000)) ||
        !waitFor([&] { return reader.state() == QProcess::NotRunning; }, timeoutMs)) {
        reader.kill();
        reader.waitForFinished(scaled(2000));
        return std::nullopt;
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return std::nullopt;
    // Passed on untrimmed, as fieldShows() compares it exactly. An empty string means the reader
    // succeeded and printed nothing, which is different from none.
    return QString::fromUtf8(reader.readAllStandardOutput());
}

std::optional<QString> ForeignApp::focusedText(int timeoutMs) const {
    const std::optional<QString> text = focusedFieldText(pid(), timeoutMs);
    // A failed read leaves the previous text in place, so lastRead() may be older than the latest
    // attempt.
    if (text) m_lastRead = *text;
    return text;
}

bool ForeignApp::fieldShows(const QString& text, int timeoutMs) const {
    // No text never equals the wanted one, so a failed read just leads to another try. Each try
    // starts a reader with a timeout of its own, so the wait can run past timeoutMs by about one
    // read.
    return waitFor([&] { return focusedText() == text; }, timeoutMs);
}

std::optional<QStringList> shownNames(qint64 pid, int timeoutMs) {
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral(TALVOREN_ATSPI_FIELD), {QStringLiteral("--names"), QString::number(pid)});
    if (!reader.waitForStarted(scaled(5000)) ||
        !waitFor([&] { return reader.state() == QProcess::NotRunning; }, timeoutMs)) {
        reader.kill();
        reader.waitForFinished(scaled(2000));
        return std::nullopt;
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return std::nullopt;
    // One name per line; empty lines are dropped.
    return QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QRect> shownOnScreen(qint64 pid, const QString& name, bool field, int timeoutMs) {
    std::optional<QRect> found;
    const bool shown = waitFor(
        [&] {
            // A new reader for each try, so every try sees the windows as they are at that moment.
            // One that hangs is killed after its own 10 seconds and the outer wait goes on.
            QProcess reader;
            reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            reader.start(
                QStringLiteral(TALVOREN_ATSPI_FIELD),
                {field ? QStringLiteral("--field") : QStringLiteral("--where"), name, QString::number(pid)});
            if (!reader.waitForStarted(scaled(5000)) ||
                !waitFor([&] { return reader.state() == QProcess::NotRunning; }, 10000)) {
                reader.kill();
                reader.waitForFinished(scaled(2000));
                return false;
            }
            // Four numbers: x, y, width and height. "100 200 80 24" becomes a rectangle 80 wide
            // and 24 high at (100, 200); any other count is a failed try.
            const QList<QByteArray> rect = reader.readAllStandardOutput().trimmed().split(' ');
            if (reader.exitCode() != 0 || rect.size() != 4) return false;
            found = QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt());
            // An element without an area is not laid out yet or cannot be pointed at, so the wait
            // continues.
            return !found->isEmpty();
        },
        timeoutMs);
    // A try may have left an empty rectangle in found, so the outcome of the wait decides, not
    // whether found holds something.
    return shown ? found : std::nullopt;
}

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 seconds and 250000000 nanoseconds give 5250.0.
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

namespace {

// Starts the bus probe in `mode` on `pid`; answers whether it listens.
bool startWatch(QProcess& process, const QString& mode, qint64 pid) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(TALVOREN_ATSPI_FIELD), {mode, QString::number(pid)});
    // Waiting for this line makes sure that what the test does next is not missed. It is consumed
    // here, so the first line next() reads is already an event. A probe that ended without it
    // gives false.
    return process.waitForStarted(scaled(5000)) &&
           waitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 10000) &&
           process.readLine().trimmed() == "listening";
}

} // namespace

InsertWatch::InsertWatch(qint64 pid) {
    m_listening = startWatch(m_process, QStringLiteral("--watch"), pid);
}

InsertWatch::~InsertWatch() {
    stop(m_process);
}

std::optional<double> InsertWatch::next(int timeoutMs) {
    // Events that arrive between calls stay buffered, so this returns the oldest unread one, which
    // may have happened before the call. A line that is no number is used up and gives none.
    if (!waitFor([&] { return m_process.canReadLine(); }, timeoutMs)) return std::nullopt;
    bool ok = false;
    const double at = m_process.readLine().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(at) : std::nullopt;
}

FocusWatch::FocusWatch(qint64 pid) {
    m_listening = startWatch(m_process, QStringLiteral("--focus"), pid);
}

FocusWatch::~FocusWatch() {
    stop(m_process);
}

std::optional<QString> FocusWatch::next(int timeoutMs) {
    // Not waitFor(), which would stretch the deadline a second time.
    const QDeadlineTimer deadline(timeoutMs);
    // The buffer is checked before the deadline, so even a timeout of 0 returns a line that has
    // already arrived.
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired()) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    // Removes the line feed only. Trimming would also take the tab that ends the line of an
    // element without a name.
    return QString::fromUtf8(m_process.readLine()).chopped(1);
}

void setUserClipboard() {
    auto* data = new QMimeData;
    data->setText(QStringLiteral("user's text"));
    data->setData(QStringLiteral("image/png"), pngBytes);
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

bool userClipboardIsBack() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // Both formats must be back, the picture byte for byte: restoring the text alone, or a
    // re-encoded picture, does not count.
    return data && data->text() == QStringLiteral("user's text") &&
           data->data(QStringLiteral("image/png")) == pngBytes;
}

void setUserSelection() {
    auto* data = new QMimeData;
    data->setText(QStringLiteral("user's selection"));
    // On X11 the selection is separate from the clipboard, so this leaves what setUserClipboard()
    // put there untouched.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Selection);
}

bool userSelectionIsBack() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Selection);
    return data && data->text() == QStringLiteral("user's selection");
}

} // namespace talvoren::testing
