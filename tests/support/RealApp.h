#pragma once

#include "settings/HistoryStore.h"
#include "support/FakeHttpServer.h"
#include "support/Signals.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace talvoren::testing {

class TrayWatcher;

// The real talvoren executable as a user runs it on the private desktop: a home of its own with
// a settings file and the API key in the keyring, and a provider on 127.0.0.1 answering the
// OpenAI-compatible transcription and chat calls.
class RealApp {
public:
    explicit RealApp(const QString& binary);
    ~RealApp();
    RealApp(const RealApp&) = delete;
    RealApp& operator=(const RealApp&) = delete;

    // What the provider hears in the next takes and what its chat model makes of it. A take cut
    // into chunks at pauses gets the words with its first piece only.
    void answer(const QString& heard, const QString& cleaned);
    FakeHttpServer& provider() { return m_provider; }
    // The chat model answers `ms` after it is asked, as one across the network does.
    void setCleanupLatency(int ms);
    int transcriptions() const;
    // When each transcription request reached the provider, whole (monotonicMs()), in order.
    QList<double> transcriptionTimes() const;
    // Whether every request to the provider carried the key from the keyring.
    bool keyFromKeyringSent() const;
    // The provider answers a request without that key 401, as a real one does.
    void requireKey() { m_keyRequired = true; }
    // What the provider heard without the key, "METHOD path" each.
    QStringList withoutKey() const;

    // A setting written before start() over the test's own choices; a null value leaves the
    // app's default in place.
    void setSetting(const QString& key, const QVariant& value) { m_settings.insert(key, value); }
    // The app's settings file as it stands.
    QVariant storedSetting(const QString& key) const;

    // What it is started with from the next start() on (the developer options, a link).
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }

    // Files it writes cannot grow past `bytes` from the next start() on, as on a full disk.
    void setFileSizeLimit(qint64 bytes) { m_fileSizeLimit = bytes; }

    // The test has put keyringKey() in the keyring itself (which may be locked now): start() no
    // longer stores it.
    void setKeyStoredByTest() { m_storesKey = false; }
    // The API key a user stored in the keyring, which every request to the provider carries.
    static QString keyringKey();

    // Starts it and waits until its event loop answers; false (with what it printed) otherwise.
    bool start(QString* why = nullptr) { return launch(why) && waitUntilUp(why); }
    // The two halves of start(): the launch, and the wait for its icon and its event loop.
    bool launch(QString* why = nullptr);
    bool waitUntilUp(QString* why = nullptr);
    // How late the desktop's panel answers whether it shows icons, from the next launch on.
    void setPanelLatency(int ms) { m_panelLatencyMs = ms; }
    // Whether its icon has registered with the panel.
    bool iconRegistered() const;
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Ends it as a crash or the out-of-memory killer would (SIGKILL); start() runs it again.
    void killHard();
    QString output();
    // Answers a question on the session bus within `timeoutMs`: its main thread is free.
    bool answers(int timeoutMs);
    // The pixels of its tray icon, which shows whether a take records, is processed or the app is
    // idle; empty when the item does not answer.
    QByteArray trayIcon();

    QString historyFile() const;
    // The items the app wrote to its history file so far.
    QList<HistoryItem> history() const;
    QString logFolder() const;

    const QTemporaryDir& home() const { return m_home; }
    // The environment it runs with: a second launch given it hands over to this one.
    QProcessEnvironment environment() const { return m_process.processEnvironment(); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_runtime;
    QString m_binary;
    QProcess m_process;
    FakeHttpServer m_provider;
    std::unique_ptr<TrayWatcher> m_tray;
    QString m_service;

    QVariantMap m_settings;
    QStringList m_arguments;
    qint64 m_fileSizeLimit = -1;
    bool m_storesKey = true;
    int m_panelLatencyMs = 0;

    mutable std::mutex m_mutex;
    QString m_heard, m_cleaned;
    int m_transcriptions = 0;
    QList<double> m_transcriptionTimes;
    bool m_wrongKey = false;
    std::atomic<bool> m_keyRequired{false};
    QStringList m_withoutKey;
    std::atomic<int> m_cleanupLatencyMs{0};
};

// The talk key, right Control, held on the private display's keyboard by its raw keycode: a
// keysym could map to a second key that is not the one the user holds.
class TalkKey {
public:
    static constexpr unsigned rightControl = 105;
    static constexpr unsigned returnKey = 36;
    static constexpr unsigned leftControl = 37;
    static constexpr unsigned vKey = 55;
    static constexpr unsigned spaceKey = 65;
    static constexpr unsigned oKey = 32;
    static constexpr unsigned kKey = 45;
    static constexpr unsigned endKey = 115;
    static constexpr unsigned escapeKey = 9;
    static constexpr unsigned leftShift = 50;

    TalkKey();
    ~TalkKey();
    bool isOpen() const { return m_display != nullptr; }
    void press(unsigned keycode = rightControl);
    void release(unsigned keycode = rightControl);
    void tap(unsigned keycode) {
        press(keycode);
        release(keycode);
    }
    // Types `text` by raw keycode (the private display's evdev map, US letters), as a user types:
    // letters and spaces, with Shift for capitals. False, typing nothing, for a character with no
    // key there.
    bool type(const QString& text);
    // Clicks the first pointer button `clicks` times in a row at (x, y) on the screen; two
    // select a word, as they do for a user.
    void click(int x, int y, int clicks = 1);
    // Turns the wheel at (x, y) on the screen, `notches` notches down (up when negative).
    void wheel(int x, int y, int notches);

    // The windows of `pid` that the window manager lists, and their titles. A window that goes
    // while it is read is passed over.
    QList<unsigned long> windowsOf(qint64 pid) const;
    QStringList windowTitles(qint64 pid) const;
    // Every window the window manager lists, bottom to top as it stacks them.
    QList<unsigned long> stacking() const;
    // The first window of `pid` titled `title`; 0 when none is.
    unsigned long windowTitled(qint64 pid, const QString& title) const;
    // Asks the window manager to close `window`, as its close button does.
    void closeWindow(unsigned long window) const;
    // The process of the window the window manager calls active; 0 when none says.
    qint64 activePid() const;
    // That window; 0 when none.
    unsigned long activeWindow() const;
    // Waits until a window of `pid` is the active one.
    bool waitForActive(qint64 pid, int timeoutMs = 30000) const;
    // Where the X server sends keys now, for a failure's message: the window with the keyboard
    // focus and the process of the program it belongs to, which can differ from the active one.
    QString keyboardFocus() const;

    // The window's title; none when it has none or has gone.
    std::optional<QString> windowTitle(unsigned long window) const;

    // The monotonic clock at the last release, in milliseconds (see monotonicMs()).
    double lastReleaseMs() const { return m_releasedAt; }

    // Holds the key while `pcm` (16 kHz mono s16le) plays into the virtual microphone, once
    // `app` records; returns a timer started at the key's release, or none when no take began.
    // With `realTime` the speech reaches the app as it is spoken, not all at once.
    std::optional<QElapsedTimer> dictate(RealApp& app, const QByteArray& pcm, bool realTime = false);

private:
    void* m_display = nullptr;
    QList<unsigned> m_held;
    double m_releasedAt = 0;
};

// A program nobody here wrote, started on the private desktop; its focused field is read over
// the accessibility bus by a process of its own.
class ForeignApp {
public:
    ~ForeignApp();
    bool start(const QString& program, const QStringList& args, const QStringList& extraEnv = {});
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Sends it `signal` while it runs; false once it has ended.
    bool signal(int signal) const { return signalChild(m_process, signal); }
    QProcess& process() { return m_process; }
    // The text of its focused editable field; none when it has none or does not answer in time.
    std::optional<QString> focusedText(int timeoutMs = 5000) const;
    // Waits until its focused field reads `text`.
    bool fieldShows(const QString& text, int timeoutMs = 15000) const;
    // What it last read, for failure messages.
    QString lastRead() const { return m_lastRead; }

private:
    QProcess m_process;
    mutable QString m_lastRead;
};

// CLOCK_MONOTONIC in milliseconds, the clock InsertWatch reports on.
double monotonicMs();

// Text inserted into a program's windows, as the accessibility bus tells a screen reader, with
// the moment each insertion was delivered. Listens from a process of its own.
class InsertWatch {
public:
    explicit InsertWatch(qint64 pid);
    ~InsertWatch();
    bool isListening() const { return m_listening; }
    // The moment of the next insertion (monotonicMs()); none when none came before the deadline.
    std::optional<double> next(int timeoutMs);

private:
    QProcess m_process;
    bool m_listening = false;
};

// What a screen reader hears gain the focus in a program's windows: "<role>\t<name>" per element,
// as the accessibility bus tells it. Listens from a process of its own.
class FocusWatch {
public:
    explicit FocusWatch(qint64 pid);
    ~FocusWatch();
    bool isListening() const { return m_listening; }
    // The next element to gain the focus; none when none did within `timeoutMs`, taken as it is:
    // callers stretch the deadline of their whole wait for load once.
    std::optional<QString> next(int timeoutMs);

private:
    QProcess m_process;
    bool m_listening = false;
};

// The text of the focused editable field of a program's windows, read over the accessibility bus
// from a process of its own; none when it has none or does not answer in time.
std::optional<QString> focusedFieldText(qint64 pid, int timeoutMs = 5000);

// The names of every element showing in a program's windows, as a screen reader reviewing the
// screen reads them; none when the program is not on the accessibility bus or does not answer.
std::optional<QStringList> shownNames(qint64 pid, int timeoutMs = 10000);

// Where on the screen the first showing element of a program's windows called `name` lies (the
// first text box of that name, with `field`), as a screen reader's pointer follows it; none when
// none shows within `timeoutMs`.
std::optional<QRect> shownOnScreen(qint64 pid, const QString& name, bool field, int timeoutMs = 20000);

// The clipboard as a user left it before a take: text and a picture.
void setUserClipboard();
bool userClipboardIsBack();
// The same for the selection (the text last selected), which terminals of the xterm family paste.
void setUserSelection();
bool userSelectionIsBack();

} // namespace talvoren::testing
