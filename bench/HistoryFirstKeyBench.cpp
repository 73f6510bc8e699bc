// The first key in the History search of the real talvoren executable, as a user meets it: a new
// launch onto the History page over a full history (500 dictations into several apps, their icons
// looked up in the desktop's theme), the search field clicked with the pointer, "q" pressed on
// the X keyboard 300 ms later. "q" matches every fifth dictation only, most of them further down
// than the list builds at the launch. Timed from the key until the list's pixels on the X server have changed: the
// repaint has reached the screen.
// Target: key_ms under 16 ms.
// Counters, each the slowest of the five launches unless named median: key_ms (key to the list's
// changed pixels), cpu_ms (the app's main-thread CPU time over that, which other work on a busy
// machine does not stretch); load is the machine's one-minute load average over the launches.
//
// Run inside scripts/with-services (Xvfb with a window manager, the keyring, the accessibility bus):
//   scripts/with-services build/test/bench/HistoryFirstKeyBench
// TALVOREN_BENCH_BINARY names another talvoren executable to measure (an earlier build).
// TALVOREN_BENCH_PERF=<file> records the app's main thread with perf from before the click to the
// pixels' change (the last launch's), for `perf report -i <file>`.
#include "RealAppBench.h"
#include "settings/HistoryStore.h"
#include "support/RealApp.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <benchmark/benchmark.h>

// After Qt's headers: Xlib defines names such as Status and None as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace talvoren;

namespace {

constexpr unsigned qKey = 24; // "q" on the private display's evdev map

double load() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().split(' ').value(0).toDouble();
}

// The CPU time of a process's main thread so far, from the scheduler.
double mainThreadMs(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().split(' ').value(0).toDouble() / 1e6;
}

// 500 dictations, newest first, into the apps a user dictates into; "q" only in every fifth,
// from the fifth on.
QList<HistoryItem> dictations() {
    struct App {
        const char* name;
        const char* bundleID;
    };
    // Known apps, a desktop id the theme has an icon for, and one it has none for.
    const App apps[] = {{"Slack", "com.tinyspeck.slackmacgap"},
                        {"Google Chrome", "com.google.Chrome"},
                        {"Visual Studio Code", "com.microsoft.VSCode"},
                        {"Firefox", "org.mozilla.firefox"},
                        {"Widget Factory", "org.gtk.WidgetFactory4"},
                        {"Terminal", "com.apple.Terminal"},
                        {"Notes", "org.example.Notes"}};
    const QStringList words =
        QStringLiteral("the team will send the notes after lunch and we can look at the "
                       "numbers again on monday before the review with the design group "
                       "please remind me to call the dentist and book a table for friday "
                       "that fix landed yesterday so the build is green and ready to ship")
            .split(QLatin1Char(' '));
    QList<HistoryItem> items;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < HistoryStore::limit; ++i) {
        HistoryItem item;
        item.date = now.addSecs(-600 * (i + 1));
        item.date = item.date.addMSecs(-item.date.time().msec());
        const App& app = apps[i % std::size(apps)];
        item.appName = QString::fromLatin1(app.name);
        item.bundleID = QString::fromLatin1(app.bundleID);
        QStringList said;
        const int length = 8 + (i * 7) % 40;
        for (int w = 0; w < length; ++w)
            said << words.at((i * 13 + w * 5) % words.size());
        if (i % 5 == 4) said.insert(length / 2, QStringLiteral("quarterly"));
        item.text = said.join(QLatin1Char(' ')) + QLatin1Char('.');
        item.text[0] = item.text.at(0).toUpper();
        item.raw = item.text.toLower();
        item.duration = 2.0 + i % 9;
        item.cleanup = i % 3 ? QStringLiteral("api") : QStringLiteral("rules");
        item.mode = i % 11 == 3 ? DictationMode::command : DictationMode::dictation;
        item.transcriber = i % 4 ? QStringLiteral("whisper-e2e") : QStringLiteral("apple-speech-local");
        item.latencyMs = 600 + (i * 37) % 1400;
        items << item;
    }
    return items;
}

bool writeHistory(const QString& path) {
    QJsonArray array;
    for (const HistoryItem& item : dictations())
        array.append(item.toJson());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Turns the accessibility bus on or off for the programs started from now on.
bool setAccessibility(bool on) {
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(on));
    return QDBusConnection::sessionBus().call(set).type() == QDBusMessage::ReplyMessage;
}

// The active window on the screen, as the window manager says.
QRect activeWindow(Display* display) {
    const Window root = DefaultRootWindow(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
        active = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    XWindowAttributes attributes{};
    if (!active || !XGetWindowAttributes(display, active, &attributes)) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, active, root, 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

// Where the search field lies in the window: asked once over the accessibility bus, in a launch of
// its own, since the bus being on changes what a key costs.
std::optional<QPoint> findField(const QString& binary) {
    if (!setAccessibility(true)) return std::nullopt;
    testing::RealApp app(binary);
    writeHistory(app.historyFile());
    app.setArguments({QStringLiteral("--open-page"), QStringLiteral("history")});
    testing::TalkKey keys;
    std::optional<QPoint> found;
    QString why;
    if (app.start(&why) && keys.waitForActive(app.pid())) {
        Display* display = XOpenDisplay(nullptr);
        testing::waitFor(
            [&] {
                QProcess reader;
                reader.start(QStringLiteral(TALVOREN_ATSPI_FIELD),
                             {QStringLiteral("--where"), QStringLiteral("Search history"),
                              QString::number(app.pid())});
                reader.waitForFinished(10000);
                const QList<QByteArray> rect = reader.readAllStandardOutput().trimmed().split(' ');
                const QRect window = activeWindow(display);
                if (rect.size() != 4 || window.isEmpty()) return false;
                found = QPoint(rect.at(0).toInt() + rect.at(2).toInt() / 2,
                               rect.at(1).toInt() + rect.at(3).toInt() / 2) -
                        window.topLeft();
                return true;
            },
            30000);
        XCloseDisplay(display);
    } else {
        std::fprintf(stderr, "could not start: %s\n", qPrintable(why));
    }
    setAccessibility(false);
    return found;
}

// A part of the screen as the X server holds it.
QByteArray pixels(xcb_connection_t* c, xcb_window_t root, const QRect& area) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr);
    if (!reply) return {};
    QByteArray bytes(reinterpret_cast<const char*>(xcb_get_image_data(reply)),
                     xcb_get_image_data_length(reply));
    std::free(reply);
    return bytes;
}

double median(QList<double> v) {
    if (v.isEmpty()) return 0;
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

void settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void BM_HistoryFirstKeyInTheApp(benchmark::State& state) {
    const QString binary = qEnvironmentVariableIsSet("TALVOREN_BENCH_BINARY")
                               ? qEnvironmentVariable("TALVOREN_BENCH_BINARY")
                               : QStringLiteral(TALVOREN_BINARY_PATH);
    testing::DesktopLock desktop;
    const std::optional<QPoint> field = findField(binary);
    if (!field) {
        state.SkipWithError("the search field was not found on the accessibility bus");
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A user's keyboard is the one in use already: the switch to the test keyboard, which has
    // every client read the keymap again, is made before any app runs.
    XTestFakeKeyEvent(display, 8, True, CurrentTime);
    XTestFakeKeyEvent(display, 8, False, CurrentTime);
    XSync(display, False);
    QList<double> keys, cpus, loads;
    int launch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++launch;
        testing::RealApp app(binary);
        writeHistory(app.historyFile());
        app.setArguments({QStringLiteral("--open-page"), QStringLiteral("history")});
        testing::TalkKey watcher;
        QString why;
        if (!app.start(&why) || !watcher.waitForActive(app.pid())) {
            state.SkipWithError(qPrintable(QStringLiteral("could not start: ") + why));
            break;
        }
        // The moments a person takes to see the page before reaching for the field.
        settle(1500);
        const QRect window = activeWindow(display);
        const QPoint at = window.topLeft() + *field;
        // The list's top rows, below the field: the window's backdrop, which moves on its own,
        // shows at its foot.
        const QRect list(at.x() - 200, at.y() + 40, 400, std::min(400, window.bottom() - at.y() - 140));
        const bool last = launch == int(state.max_iterations);
        QProcess perf;
        if (last && qEnvironmentVariableIsSet("TALVOREN_BENCH_PERF")) {
            perf.start(QStringLiteral("perf"),
                       {QStringLiteral("record"), QStringLiteral("-g"), QStringLiteral("-F"),
                        QStringLiteral("4000"), QStringLiteral("-o"),
                        qEnvironmentVariable("TALVOREN_BENCH_PERF"), QStringLiteral("-t"),
                        QString::number(app.pid())});
            perf.waitForStarted();
            settle(500);
        }
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        settle(300);
        const QByteArray before = pixels(c, root, list);
        const double cpu = mainThreadMs(app.pid());
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        XTestFakeKeyEvent(display, qKey, True, CurrentTime);
        XTestFakeKeyEvent(display, qKey, False, CurrentTime);
        XSync(display, False);
        double first = 0, cpuMs = 0;
        while (first == 0 && clock.elapsed() < 2000) {
            if (pixels(c, root, list) != before) {
                first = double(clock.nsecsElapsed()) / 1e6;
                cpuMs = mainThreadMs(app.pid()) - cpu;
            }
            QThread::usleep(200);
        }
        state.PauseTiming();
        if (perf.state() == QProcess::Running) {
            ::kill(pid_t(perf.processId()), SIGINT);
            perf.waitForFinished(30000);
        }
        if (first == 0) {
            state.SkipWithError("the list did not change at the key");
            break;
        }
        keys << first;
        cpus << cpuMs;
        loads << load();
        std::fprintf(stderr, "launch %d: key %.1f ms, cpu %.1f ms, load %.1f\n", launch, first, cpuMs,
                     loads.last());
        state.ResumeTiming();
    }
    if (!keys.isEmpty()) {
        state.counters["key_ms"] = *std::max_element(keys.begin(), keys.end());
        state.counters["median_key_ms"] = median(keys);
        state.counters["cpu_ms"] = *std::max_element(cpus.begin(), cpus.end());
        state.counters["median_cpu_ms"] = median(cpus);
        state.counters["load"] = median(loads);
    }
    xcb_disconnect(c);
    XCloseDisplay(display);
}
BENCHMARK(BM_HistoryFirstKeyInTheApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (!bench::usePrivateHome()) return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
