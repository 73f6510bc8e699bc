#pragma once

// The real talvoren executable dictating into programs nobody here wrote, on the private
// desktop: the talk key held on the keyboard by its raw keycode, speech played into the virtual
// microphone, a provider on 127.0.0.1, and the field read back the way a user would check it.
#include "dictation/FailedStore.h"
#include "platform/linux/AccessibilityBus.h"
#include "settings/Diagnostics.h"
#include "support/FileMode.h"
#include "support/PrivateHome.h"
#include "support/ProbeWindow.h"
#include "support/QtPrinters.h"
#include "support/RealApp.h"
#include "support/SpeechServer.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>

namespace talvoren::inapps {

using testing::ForeignApp;
using testing::RealApp;
using testing::TalkKey;
using testing::waitFor;

inline const QString heard = QStringLiteral("meet at noon tomorrow");

// The environment a program that keeps files of its own (a clipboard manager's history) gets in
// a home of its own at `root`, never the user's.
inline QStringList homeAt(const QString& root) {
    const QProcessEnvironment env = testing::environmentInHome(root);
    QStringList pairs;
    for (const char* key : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        pairs << QString::fromLatin1(key) + QLatin1Char('=') + env.value(key);
    return pairs;
}

// Whether the clipboard comes to read `text`. The test owned it last: until this process has
// handled the X server's word that the app took it, Qt reads back what the test put there.
inline bool clipboardReads(const QString& text) {
    return waitFor([&] { return QGuiApplication::clipboard()->text() == text; }, 5000);
}
inline const QString cleaned = QStringLiteral("Meet at noon tomorrow.");

// What the app says of where a take went, besides the result of one that went in ("Typed: " and
// the result): that the program took no paste, or did not answer, and where the text is instead,
// and that it took the text after all.
inline const QStringList refusals{
    QStringLiteral("This app blocked pasting: it's on your clipboard and in Scratchpad"),
    QStringLiteral("This app isn't responding: your text is on your clipboard and in Scratchpad")};
inline const QString toldLate = QStringLiteral("The app took your text after all: no need to paste it again");
inline bool isVerdict(const QString& line) {
    return line.startsWith(QLatin1String("Typed: ")) || refusals.contains(line) || line == toldLate;
}

// The app judges a paste within 5 s of its keys; 10 s after the release every verdict on a take
// into a field it can read is in, however late the paste came.
inline constexpr int verdictsInMs = 10000;
// Until then, from the release: a row that reads what became of a take reads it past every verdict,
// not as soon as the text shows.
inline void waitPastTheVerdicts(const QElapsedTimer& released) {
    QDeadlineTimer deadline(std::max<qint64>(0, verdictsInMs - released.elapsed()));
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}
// What of `said` tells where takes went.
inline QStringList verdictsIn(const QStringList& said) {
    QStringList lines;
    for (const QString& line : said)
        if (isVerdict(line)) lines << line;
    return lines;
}

// The US keycodes of lower-case letters and spaces, as a user types them.
inline QList<unsigned> usKeys(const QString& text) {
    static const char* const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const unsigned firsts[] = {24, 38, 52};
    QList<unsigned> codes;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) codes << TalkKey::spaceKey;
        for (int row = 0; row < 3; ++row)
            if (const char* at = std::strchr(rows[row], c.toLatin1()); at && c.toLatin1())
                codes << firsts[row] + unsigned(at - rows[row]);
    }
    return codes;
}

// Whether some program owns the X selection named `name` (CLIPBOARD_MANAGER, say).
inline bool selectionOwned(const char* name) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* connection = x11->connection();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    if (!atom) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    free(atom);
    return owned;
}

// From the release of the talk key to the take in the history, when the focused program does
// not answer at all: its reads are bounded, and what the take waits for is the provider.
inline constexpr int hungTakeDeadlineMs = 5000;
// From the release to the take's end when everything answers, however loaded the machine.
inline constexpr int takeEndDeadlineMs = 120000;

// A short take: the words need not match what the provider answers, only be speech.
inline const QByteArray& speech() {
    static const QByteArray pcm = testing::floatsToPcm(
        testing::spoken(QStringLiteral("Meet at noon tomorrow."), QStringLiteral("en-us"), 50));
    return pcm;
}

// What the app says to a screen reader's user: a real speech-dispatcher, with the silent voice,
// logs every message it is given, and the accessibility bus says a screen reader runs. Started
// before the app, which finds it through SPEECHD_ADDRESS.
class Heard {
public:
    ~Heard() { stop(); }
    void start() {
        serve();
        listen();
    }
    // The server alone, for the app started next; and the screen reader's word on the bus, which
    // programs started after it read as a screen reader running.
    void serve() {
        if (!m_server.start(QProcessEnvironment::systemEnvironment())) return;
        m_serving = true;
        qputenv("SPEECHD_ADDRESS", m_server.address().toUtf8());
    }
    void listen() {
        if (m_serving) m_listening = testing::setScreenReaderEnabled(true);
    }
    void stop() {
        if (m_listening) testing::setScreenReaderEnabled(false);
        m_listening = false;
        qunsetenv("SPEECHD_ADDRESS");
    }
    bool listening() const { return m_listening; }
    // Each message it was given, in order.
    QStringList said() const { return m_server.said(); }

private:
    testing::SpeechServer m_server;
    bool m_serving = false;
    bool m_listening = false;
};

class DictationInApps : public ::testing::Test {
protected:
    std::unique_ptr<testing::DesktopLock> desktop;
    std::unique_ptr<testing::ServerDefaultsLock> mic;
    std::unique_ptr<RealApp> app;
    std::unique_ptr<TalkKey> keys;

    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !testing::VirtualMic::serverAvailable())
            GTEST_SKIP() << "needs the private desktop and sound server; run through scripts/with-services";
        desktop = std::make_unique<testing::DesktopLock>();
        ASSERT_TRUE(desktop->isLocked());
        mic = std::make_unique<testing::ServerDefaultsLock>();
        ASSERT_TRUE(mic->isLocked());
        keys = std::make_unique<TalkKey>();
        ASSERT_TRUE(keys->isOpen());
        app = std::make_unique<RealApp>(binary());
        configure(*app);
        QString why;
        ASSERT_TRUE(app->start(&why)) << why.toStdString();
        waitFor([&] { return !(m_idleIcon = app->trayIcon()).isEmpty(); }, 10000);
    }
    void TearDown() override {
        keys.reset();
        app.reset();
    }

    // The build under test, or another one (a release build, say) named in TALVOREN_BINARY.
    static QString binary() {
        return qEnvironmentVariable("TALVOREN_BINARY", QStringLiteral(TALVOREN_BINARY_PATH));
    }

    // Settings of a fixture that differ from the suite's.
    virtual void configure(RealApp&) {}

    static bool programExists(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

    // Until the app is idle again, the take before over: its end comes after its history item
    // and its trace, and a press while a take is still being processed starts none.
    bool waitUntilIdle() {
        return m_idleIcon.isEmpty() ||
               waitFor([&] { return app->trayIcon() == m_idleIcon; }, takeEndDeadlineMs);
    }

    // One take with the user's clipboard in place; true once the app recorded it in its history.
    // The take's end is its trace line, written with or just before its history item: on a loaded
    // machine it may come late, which is no fault, and is waited for long. A take that ended
    // without reaching the history was lost, which is.
    bool dictateOnce(const QString& said = heard, const QString& clean = cleaned) {
        testing::setUserClipboard();
        app->answer(said, clean);
        const qsizetype before = app->history().size();
        const int tracedBefore = traceLines();
        EXPECT_TRUE(waitUntilIdle()) << "the take before never ended" << told();
        const std::optional<QElapsedTimer> timer = keys->dictate(*app, speech());
        EXPECT_TRUE(timer) << "no take began\n" << app->output().toStdString();
        if (!timer) return false;
        m_released = timer;
        const bool ended = waitFor([&] { return traceLines() > tracedBefore; }, takeEndDeadlineMs);
        EXPECT_TRUE(ended) << "the take had not ended " << takeEndDeadlineMs / 1000 << " s after the release"
                           << told();
        if (!ended) return false;
        const bool recorded = waitFor([&] { return app->history().size() == before + 1; }, 5000);
        EXPECT_TRUE(recorded) << "the take ended without reaching the history" << told();
        return recorded;
    }

    // Until every verdict on the last take of dictateOnce() is in.
    void waitPastTheVerdicts() {
        if (m_released) inapps::waitPastTheVerdicts(*m_released);
    }

    // The app's trace log so far: every take writes one line, also one that adds nothing to the
    // history.
    QByteArray traced() const {
        QFile trace(app->logFolder() + QStringLiteral("/dictations.jsonl"));
        return trace.open(QIODevice::ReadOnly) ? trace.readAll() : QByteArray();
    }
    int traceLines() const { return int(traced().count('\n')); }
    // What the app said and traced, for a failure that happened after the take was recorded.
    std::string told() const {
        return "\nthe app said:\n" + app->output().toStdString() + "\nits trace:\n" + traced().toStdString();
    }

    // The palette, as a user opens it and picks a command: Ctrl+Alt+K (again while the app does
    // not take the keys), the query by its keycodes once its search field has the focus, Return.
    // False when the palette never opened or its field never had the focus.
    bool pickFromPalette(std::initializer_list<unsigned> query) {
        return pickFromPalette(QList<unsigned>(query));
    }
    bool pickFromPalette(const QString& query) { return pickFromPalette(usKeys(query)); }
    bool pickFromPalette(const QList<unsigned>& query) {
        if (!openPalette()) return false;
        for (const unsigned key : query)
            keys->tap(key);
        keys->tap(TalkKey::returnKey);
        return true;
    }
    // Ctrl+Alt+K, again while the app does not take the keys; true once the palette shows with its
    // empty search field focused.
    bool openPalette() {
        constexpr unsigned leftAlt = 64;
        bool open = false;
        for (int tries = 0; tries < 3 && !open; ++tries) {
            keys->press(TalkKey::leftControl);
            keys->press(leftAlt);
            keys->tap(TalkKey::kKey);
            keys->release(leftAlt);
            keys->release(TalkKey::leftControl);
            open =
                keys->waitForActive(app->pid(), 5000) &&
                waitFor(
                    [&] { return keys->windowTitles(app->pid()).contains(QStringLiteral("Find anything")); },
                    5000);
        }
        // Keys typed before its search field has the focus are lost.
        return open && waitFor([&] { return testing::focusedFieldText(app->pid()) == QString(); }, 20000);
    }

    // A window of ours opened from the palette: picked again while it has not shown, as a key typed
    // while a window of the app still takes the keyboard from the palette goes elsewhere.
    bool openFromPalette(const QString& query, const QString& title) {
        return openFromPalette(usKeys(query), title);
    }
    bool openFromPalette(std::initializer_list<unsigned> query, const QString& title) {
        return openFromPalette(QList<unsigned>(query), title);
    }
    bool openFromPalette(const QList<unsigned>& query, const QString& title) {
        for (int tries = 0; tries < 3; ++tries) {
            if (!pickFromPalette(query)) continue;
            if (waitFor([&] { return keys->windowTitles(app->pid()).contains(title); }, 20000)) return true;
        }
        return false;
    }

    // A "scratch that" take; true once its trace line is written.
    bool scratchThat() {
        app->answer(QStringLiteral("scratch that"), QStringLiteral("Scratch that."));
        const int before = traceLines();
        EXPECT_TRUE(waitUntilIdle()) << "the take before never ended" << told();
        const std::optional<QElapsedTimer> timer = keys->dictate(*app, speech());
        EXPECT_TRUE(timer) << "no take began\n" << app->output().toStdString();
        if (!timer) return false;
        const bool traced = waitFor([&] { return traceLines() == before + 1; }, 20000);
        EXPECT_TRUE(traced) << "the take never reached the trace\n" << app->output().toStdString();
        return traced;
    }

    // Whether the app's Scratchpad came to hold `text`.
    bool scratchpadHolds(const QString& text) const {
        return waitFor(
            [&] {
                QFile notes(app->home().filePath(QStringLiteral(".local/share/Talvoren/Scratchpad.json")));
                return notes.open(QIODevice::ReadOnly) && notes.readAll().contains(text.toUtf8());
            },
            10000);
    }
    // The outcome the trace gives the last take, with the verdicts that came after it.
    QString lastOutcome() const {
        // Among the last lines, which the verdicts on a paste add to.
        const QList<DictationTrace> traces = Diagnostics::recent(app->logFolder(), 100);
        return traces.isEmpty() ? QStringLiteral("none") : traces.first().outcome;
    }

    // What every take must leave behind, whatever the target.
    void expectCleanAftermath() {
        EXPECT_EQ(app->transcriptions(), 1);
        EXPECT_TRUE(app->keyFromKeyringSent());
        const QList<HistoryItem> items = app->history();
        ASSERT_FALSE(items.isEmpty());
        EXPECT_EQ(items.first().raw, heard);
        EXPECT_EQ(items.first().text, cleaned);
        EXPECT_EQ(testing::modeOf(app->historyFile()), 0600u);
        EXPECT_EQ(testing::modeOf(QFileInfo(app->historyFile()).path()), 0700u);
        EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";
    }

private:
    QByteArray m_idleIcon;
    std::optional<QElapsedTimer> m_released;
};

// What the app says to a screen reader's user.
class SpokenToTheUser : public DictationInApps {
protected:
    Heard listener;

    void configure(RealApp&) override { listener.start(); }
    void TearDown() override {
        DictationInApps::TearDown();
        listener.stop();
    }
    bool listening() const { return listener.listening(); }
    QStringList said() const { return listener.said(); }
};

// Where a crash of the app's writes what it knew.
inline QString crashReport(const RealApp& real) {
    return QFileInfo(real.logFolder()).path() + QStringLiteral("/crash.txt");
}

} // namespace talvoren::inapps
