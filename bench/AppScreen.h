// What the benchmarks that time keys in the real app's window share: where its controls lie (asked
// once over the accessibility bus), the screen's pixels as the X server holds them, keys on the X
// keyboard, the app's main-thread CPU time from the scheduler, and a full history for it to show.
#pragma once

#include "RealAppBench.h"
#include "platform/linux/BusCalls.h"
#include "settings/HistoryStore.h"
#include "support/RealApp.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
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
#include <map>
#include <optional>

namespace talvoren::bench {

inline double load() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().split(' ').value(0).toDouble();
}

// The CPU time of a process's main thread so far, from the scheduler.
inline double mainThreadMs(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().split(' ').value(0).toDouble() / 1e6;
}

inline double median(QList<double> v) {
    if (v.isEmpty()) return 0;
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

inline double worst(const QList<double>& v) {
    return v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end());
}

// 500 dictations, newest first, into the apps a user dictates into; "q" only in every fifth,
// from the fifth on.
inline QList<HistoryItem> dictations() {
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
    const QDateTime latest = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < HistoryStore::limit; ++i) {
        HistoryItem item;
        item.date = latest.addSecs(-600 * (i + 1));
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

inline bool writeHistory(const QString& path) {
    QJsonArray array;
    for (const HistoryItem& item : dictations())
        array.append(item.toJson());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Turns this program's event loop for `ms`.
inline void settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Turns the accessibility bus on or off for the programs started from now on.
inline bool setAccessibility(bool on) {
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(on));
    return BusCalls::call(QDBusConnection::sessionBus(), set, -1).type() == QDBusMessage::ReplyMessage;
}

// The active window on the screen, as the window manager says.
inline QRect activeWindow(Display* display) {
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

// Starts the app, waits until its window is active and gives the moments a person takes to see
// the page before reaching for it: the active window's frame on the screen, or none (and why) when
// it never came.
inline std::optional<QRect> launchAndLook(testing::RealApp& app, Display* display, QString* why) {
    testing::TalkKey watcher;
    if (!app.start(why)) return std::nullopt;
    if (!watcher.waitForActive(app.pid())) {
        *why = QStringLiteral("its window never became active");
        return std::nullopt;
    }
    settle(1500);
    return activeWindow(display);
}

// launchAndLook's frame, or none with the benchmark skipped, saying why.
inline std::optional<QRect> launchOrSkip(benchmark::State& state, testing::RealApp& app, Display* display) {
    QString why;
    const std::optional<QRect> shown = launchAndLook(app, display, &why);
    if (!shown) state.SkipWithError(qPrintable(QStringLiteral("could not start: ") + why));
    return shown;
}

// Where the controls named `names` lie in the app's active window, from its top left corner:
// asked over the accessibility bus in a launch of its own (`prepare` readies the app first), since
// the bus being on changes what a key costs. Empty when one of them was not found.
template <typename Prepare>
std::map<QString, QRect> whereInWindow(const QString& binary, const QStringList& arguments,
                                       const QStringList& names, Prepare prepare) {
    std::map<QString, QRect> found;
    if (!setAccessibility(true)) return found;
    testing::RealApp app(binary);
    prepare(app);
    app.setArguments(arguments);
    testing::TalkKey keys;
    QString why;
    if (app.start(&why) && keys.waitForActive(app.pid())) {
        Display* display = XOpenDisplay(nullptr);
        for (const QString& name : names)
            testing::waitFor(
                [&] {
                    QProcess reader;
                    reader.start(QStringLiteral(TALVOREN_ATSPI_FIELD),
                                 {QStringLiteral("--where"), name, QString::number(app.pid())});
                    reader.waitForFinished(10000);
                    const QList<QByteArray> rect = reader.readAllStandardOutput().trimmed().split(' ');
                    const QRect window = activeWindow(display);
                    if (rect.size() != 4 || window.isEmpty()) return false;
                    found[name] =
                        QRect(rect.at(0).toInt(), rect.at(1).toInt(), rect.at(2).toInt(), rect.at(3).toInt())
                            .translated(-window.topLeft());
                    return true;
                },
                30000);
        XCloseDisplay(display);
    } else {
        std::fprintf(stderr, "could not start: %s\n", qPrintable(why));
    }
    setAccessibility(false);
    if (found.size() != size_t(names.size())) found.clear();
    return found;
}

// A part of the screen as the X server holds it.
inline QByteArray pixels(xcb_connection_t* c, xcb_window_t root, const QRect& area) {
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

// The X display's keyboard and pointer, and the screen, for timing keys to the pixels they change.
class ScreenKeys {
public:
    ScreenKeys() : m_display(XOpenDisplay(nullptr)), m_screen(xcb_connect(nullptr, nullptr)) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_screen)).data->root;
        // A user's keyboard is the one in use already: the switch to the test keyboard, which has
        // every client read the keymap again, is made before any key is timed.
        XTestFakeKeyEvent(m_display, 8, True, CurrentTime);
        XTestFakeKeyEvent(m_display, 8, False, CurrentTime);
        XSync(m_display, False);
    }
    ~ScreenKeys() {
        xcb_disconnect(m_screen);
        XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }

    void click(QPoint at) {
        XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

    // What one key changed in `areas` of the screen: when their pixels first and last changed, from
    // the key, and the main thread CPU time of `pid` from the key to each. A change counts as the
    // last when `quietMs` pass without another, looked for up to `limitMs` after the key.
    struct Seen {
        double firstMs = 0, firstCpuMs = 0;
        double lastMs = 0, lastCpuMs = 0;
        int changes = 0; // how many times the pixels changed: the repaints that reached the screen
        bool changed() const { return firstMs > 0; }
    };
    Seen key(unsigned keycode, qint64 pid, const QList<QRect>& areas, int quietMs = 300, int limitMs = 3000) {
        const auto screen = [&] {
            QByteArray all;
            for (const QRect& area : areas)
                all += pixels(m_screen, m_root, area);
            return all;
        };
        QByteArray shown = screen();
        const double cpu = mainThreadMs(pid);
        Seen seen;
        QElapsedTimer clock;
        clock.start();
        XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
        XSync(m_display, False);
        while (clock.elapsed() < limitMs && (!seen.changed() || clock.elapsed() - seen.lastMs < quietMs)) {
            QByteArray current = screen();
            if (current != shown) {
                const double at = double(clock.nsecsElapsed()) / 1e6;
                const double used = mainThreadMs(pid) - cpu;
                if (!seen.changed()) {
                    seen.firstMs = at;
                    seen.firstCpuMs = used;
                }
                seen.lastMs = at;
                seen.lastCpuMs = used;
                ++seen.changes;
                shown = std::move(current);
            }
            QThread::usleep(200);
        }
        return seen;
    }

private:
    Display* m_display;
    xcb_connection_t* m_screen;
    xcb_window_t m_root = 0;
};

// The app's main thread recorded with perf, when TALVOREN_BENCH_PERF names a file and `wanted`
// holds, from here until stop() or the end of the object, for `perf report -i <file>`.
class MainThreadPerf {
public:
    MainThreadPerf(qint64 pid, bool wanted) {
        if (!wanted || !qEnvironmentVariableIsSet("TALVOREN_BENCH_PERF")) return;
        m_perf.start(QStringLiteral("perf"),
                     {QStringLiteral("record"), QStringLiteral("-g"), QStringLiteral("-F"),
                      QStringLiteral("4000"), QStringLiteral("-o"),
                      qEnvironmentVariable("TALVOREN_BENCH_PERF"), QStringLiteral("-t"),
                      QString::number(pid)});
        m_perf.waitForStarted();
        settle(500);
    }
    ~MainThreadPerf() { stop(); }
    MainThreadPerf(const MainThreadPerf&) = delete;
    MainThreadPerf& operator=(const MainThreadPerf&) = delete;
    void stop() {
        if (!testing::signalChild(m_perf, SIGINT)) return;
        m_perf.waitForFinished(30000);
    }

private:
    QProcess m_perf;
};

// Where the History page's list shows on the screen, from the search field and "Clear All" in the
// window at `window`: its top rows below the field and its scroll bar, at the right of the list
// under "Clear All". The window's backdrop, which moves on its own, shows at its foot.
inline QRect historyList(const QRect& field, const QRect& clear, const QRect& window) {
    const QRect at = field.translated(window.topLeft());
    const int right = clear.right() + window.left();
    return {at.left(), at.bottom() + 40, right - at.left() + 1,
            std::min(400, window.bottom() - at.bottom() - 180)};
}

// What keys of one kind cost over the launches, as counters named after the kind: key_ms (key to
// the first change), last_ms (key to the last), last_cpu_ms (the main thread's CPU time over that)
// and changes (how many repaints reached the screen), each the slowest, and the medians.
struct KeyCosts {
    QList<double> first, last, lastCpu, changes;
    void add(const ScreenKeys::Seen& seen) {
        first << seen.firstMs;
        last << seen.lastMs;
        lastCpu << seen.lastCpuMs;
        changes << seen.changes;
    }
    void report(benchmark::State& state, const std::string& kind) const {
        state.counters[kind + "_key_ms"] = worst(first);
        state.counters[kind + "_last_ms"] = worst(last);
        state.counters[kind + "_last_cpu_ms"] = worst(lastCpu);
        state.counters[kind + "_changes"] = worst(changes);
        state.counters[kind + "_median_last_ms"] = median(last);
        state.counters[kind + "_median_last_cpu_ms"] = median(lastCpu);
    }
};

// One key timed as ScreenKeys::key times it, counted in `kind` when it changed `areas`; with
// TALVOREN_BENCH_EACH_KEY said with what the search reads after it. Whether it changed them.
inline bool pressAndCount(ScreenKeys& keys, unsigned keycode, qint64 pid, const QList<QRect>& areas,
                          const QString& typed, KeyCosts& kind) {
    const ScreenKeys::Seen seen = keys.key(keycode, pid, areas);
    if (qEnvironmentVariableIsSet("TALVOREN_BENCH_EACH_KEY"))
        std::fprintf(stderr, "\"%s\": first %.1f ms, last %.1f ms, cpu %.1f ms, %d changes\n",
                     qPrintable(typed), seen.firstMs, seen.lastMs, seen.lastCpuMs, seen.changes);
    if (seen.changed()) kind.add(seen);
    return seen.changed();
}

// A benchmark's main: its own home folder, the app's window on the X display.
inline int runOnTheDisplay(int argc, char** argv) {
    if (!usePrivateHome()) return 1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace talvoren::bench
