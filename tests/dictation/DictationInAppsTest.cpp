// The real talvoren executable dictating into programs nobody here wrote, on the private
// desktop: the talk key held on the keyboard by its raw keycode, speech played into the virtual
// microphone, a provider on 127.0.0.1, and the field read back the way a user would check it.
#include "platform/linux/AccessibilityBus.h"
#include "dictation/FailedStore.h"
#include "support/FileMode.h"
#include "support/ProbeWindow.h"
#include "support/RealApp.h"
#include "support/TestAudio.h"
#include "support/VirtualMic.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <utility>
#include <vector>

namespace talvoren {
namespace {

using testing::ForeignApp;
using testing::RealApp;
using testing::TalkKey;
using testing::waitFor;

const QString heard = QStringLiteral("meet at noon tomorrow");
const QString cleaned = QStringLiteral("Meet at noon tomorrow.");

// From the release of the talk key to the take in the history, when the focused program does
// not answer at all: its reads are bounded, and what the take waits for is the provider.
constexpr int hungTakeDeadlineMs = 5000;

// A short take: the words need not match what the provider answers, only be speech.
const QByteArray& speech() {
    static const QByteArray pcm = testing::floatsToPcm(
        testing::spoken(QStringLiteral("Meet at noon tomorrow."), QStringLiteral("en-us"), 50));
    return pcm;
}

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

    // One take with the user's clipboard in place; true once the app recorded it in its history.
    bool dictateOnce() {
        testing::setUserClipboard();
        app->answer(heard, cleaned);
        const qsizetype before = app->history().size();
        const std::optional<QElapsedTimer> timer = keys->dictate(*app, speech());
        EXPECT_TRUE(timer) << "no take began\n" << app->output().toStdString();
        if (!timer) return false;
        const bool recorded = waitFor([&] { return app->history().size() == before + 1; }, 20000);
        EXPECT_TRUE(recorded) << "the take never reached the history\n" << app->output().toStdString();
        return recorded;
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
};

// A program whose focused field the accessibility bus reads back. The field starts empty and the
// app can read it, so no space follows the text.
struct Target {
    const char* name;
    QString program;
    QStringList args;
    QStringList env;
};

class DictationIntoField : public DictationInApps, public ::testing::WithParamInterface<Target> {};

TEST_P(DictationIntoField, TheCleanedTextLandsAloneAndTheClipboardComesBack) {
    const Target& target = GetParam();
    if (!programExists(target.program))
        GTEST_SKIP() << target.program.toStdString() << " is not installed (scripts/test-packages.txt)";
    ForeignApp foreign;
    ASSERT_TRUE(foreign.start(target.program, target.args, target.env));
    ASSERT_TRUE(keys->waitForActive(foreign.pid())) << "its window never became the active one";
    ASSERT_TRUE(foreign.fieldShows(QString(), 30000))
        << "its empty field never had the focus; last read: " << foreign.lastRead().toStdString();

    ASSERT_TRUE(dictateOnce());
    // The paste arrives whole.
    ASSERT_TRUE(waitFor([&] { return !foreign.focusedText().value_or(QString()).isEmpty(); }, 10000))
        << "nothing reached the field";
    EXPECT_EQ(foreign.lastRead(), cleaned);
    expectCleanAftermath();
    // Nothing arrives late either.
    EXPECT_EQ(foreign.focusedText(), cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, DictationIntoField,
    ::testing::Values(Target{"Gtk3Entry",
                             QStringLiteral("zenity"),
                             {QStringLiteral("--entry"), QStringLiteral("--title=Entry")},
                             {}},
                      Target{"Gtk3TextView",
                             QStringLiteral("zenity"),
                             {QStringLiteral("--text-info"), QStringLiteral("--editable"),
                              QStringLiteral("--filename=/dev/null"), QStringLiteral("--title=Text")},
                             {}},
                      Target{"Gtk4TextView", QStringLiteral("gtk4-print-editor"), {}, {}},
                      Target{"QtLineEdit",
                             QStringLiteral(TALVOREN_FOCUS_PROBE),
                             {QStringLiteral("--title"), QStringLiteral("Probe")},
                             {QStringLiteral("QT_QPA_PLATFORM=xcb"),
                              QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")}}),
    [](const ::testing::TestParamInfo<Target>& target) { return std::string(target.param.name); });

// The first take as a new user makes it, with sounds on and the playback question unanswered:
// the program the text is for keeps the keyboard. When another program played meanwhile, the
// question comes only after the take, beside that program, and a key meant for it goes to it.
class FirstTake : public DictationInApps, public ::testing::WithParamInterface<bool> {
protected:
    void configure(RealApp& real) override { real.setSetting(QStringLiteral("soundTheme"), QVariant()); }
};

TEST_P(FirstTake, TheTargetKeepsTheKeyboard) {
    const bool soundPlaying = GetParam();
    QProcess music;
    if (soundPlaying) {
        music.start(QStringLiteral("pacat"), {QStringLiteral("--playback"), QStringLiteral("/dev/zero")});
        ASSERT_TRUE(music.waitForStarted());
    }
    ForeignApp foreign;
    ASSERT_TRUE(foreign.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
    ASSERT_TRUE(keys->waitForActive(foreign.pid())) << "its window never became the active one";
    ASSERT_TRUE(foreign.fieldShows(QString(), 30000)) << "last read: " << foreign.lastRead().toStdString();
    const qsizetype windowsBefore = keys->windowTitles(app->pid()).size();

    ASSERT_TRUE(dictateOnce());
    ASSERT_TRUE(foreign.fieldShows(cleaned, 10000)) << "last read: " << foreign.lastRead().toStdString();
    if (soundPlaying) {
        EXPECT_TRUE(waitFor([&] { return keys->windowTitles(app->pid()).size() > windowsBefore; }, 10000))
            << "the playback question never came";
    }
    QElapsedTimer watched;
    watched.start();
    qint64 active = foreign.pid();
    while (watched.elapsed() < 3000 && active == foreign.pid()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        active = keys->activePid();
    }
    EXPECT_EQ(active, foreign.pid()) << "the keyboard went to " << active << " (the app is " << app->pid() << ")";

    // The user's next Return is for the entry: it closes with the text, and answers nothing.
    keys->tap(TalkKey::returnKey);
    ASSERT_TRUE(waitFor([&] { return foreign.process().state() == QProcess::NotRunning; }, 10000))
        << "the Return never reached the entry";
    EXPECT_EQ(QString::fromUtf8(foreign.process().readAllStandardOutput()).trimmed(), cleaned);
    EXPECT_NE(app->storedSetting(QStringLiteral("playbackMode")).toString(), QStringLiteral("mute"));
    music.kill();
    music.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(DefaultSettings, FirstTake, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& playing) {
                             return std::string(playing.param ? "WhileAnotherProgramPlays" : "InQuiet");
                         });

// A browser's text area on a local page. The page tells a server on 127.0.0.1 whether the text
// area has the focus and what it holds, ten times a second, whatever the browser shows on the
// accessibility bus.
class BrowserPage {
public:
    BrowserPage() {
        m_sink.setHandler([this](const testing::FakeHttpServer::Request& request) {
            // "/<where>/<sequence>": reports may overtake one another on the way; the newest counts.
            const int sequence = request.path.section(QLatin1Char('/'), 2, 2).toInt();
            std::lock_guard lock(m_mutex);
            if (sequence > m_newest) {
                m_newest = sequence;
                m_focused = request.path.section(QLatin1Char('/'), 1, 1) == QLatin1String("focused");
                m_reported = QString::fromUtf8(request.body);
            }
            return testing::FakeHttpServer::Response::text("ok");
        });
        QFile file(m_folder.filePath(QStringLiteral("page.html")));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write(
            QStringLiteral(R"(<!doctype html><html><head><meta charset="utf-8"><title>Compose</title></head>
<body><textarea id="note" rows="6" cols="60" autofocus></textarea>
<script>
const note = document.getElementById("note");
let sequence = 0;
setInterval(() => {
  const where = document.hasFocus() && document.activeElement === note ? "focused" : "elsewhere";
  fetch("%1/" + where + "/" + sequence++, {method: "POST", mode: "no-cors", body: note.value});
}, 100);
</script></body></html>)")
                .arg(m_sink.url())
                .toUtf8());
    }

    // Chromium on the page as its only window. Tests may run as root, where it cannot use its sandbox.
    bool open(ForeignApp& browser, const QStringList& extra = {}) {
        return browser.start(QStringLiteral("chromium"),
                             QStringList{QStringLiteral("--no-sandbox"),
                                         QStringLiteral("--user-data-dir=") +
                                             m_folder.filePath(QStringLiteral("profile")),
                                         QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                                         QStringLiteral("--password-store=basic"), QStringLiteral("--disable-gpu"),
                                         QStringLiteral("--disable-background-networking"),
                                         QStringLiteral("--disable-component-update")} +
                                 extra +
                                 QStringList{QStringLiteral("--app=file://") +
                                             m_folder.filePath(QStringLiteral("page.html"))});
    }

    std::pair<bool, QString> state() {
        std::lock_guard lock(m_mutex);
        return {m_focused, m_reported};
    }
    QString text() { return state().second; }

private:
    QTemporaryDir m_folder;
    testing::FakeHttpServer m_sink;
    std::mutex m_mutex;
    QString m_reported;
    bool m_focused = false;
    int m_newest = -1;
};

// As Chromium starts by default, it builds no tree of its pages for the accessibility bus.
TEST_F(DictationInApps, TheBrowserTextAreaGetsTheTextOnce) {
    if (!programExists(QStringLiteral("chromium")))
        GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
    BrowserPage page;
    ForeignApp browser;
    ASSERT_TRUE(page.open(browser));
    ASSERT_TRUE(keys->waitForActive(browser.pid())) << "the browser window never became the active one";
    ASSERT_TRUE(waitFor([&] { return page.state() == std::pair{true, QString()}; }, 30000))
        << "the page's empty text area never had the focus";

    // Whether a space follows depends on whether the app could read the text before the caret,
    // which this browser shows only when asked at its start.
    const QStringList good{cleaned, cleaned + QLatin1Char(' ')};
    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return good.contains(page.text()); }, 10000))
        << "the text area holds: " << page.text().toStdString();
    expectCleanAftermath();
    EXPECT_TRUE(page.state().first);
    EXPECT_TRUE(good.contains(page.text())) << page.text().toStdString();
}

// Chromium (and every Electron app) shows its pages' fields when the desktop's accessibility
// switch is on as it starts and it is started with --force-renderer-accessibility: nothing a
// running one is told later brings the tree on. Then the spacing rule reads the field, and a
// second take after words the user typed is spaced from them.
TEST_F(DictationInApps, ABrowserThatShowsItsFieldsIsSpacedAfterTypedWords) {
    if (!programExists(QStringLiteral("chromium")))
        GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
    ASSERT_TRUE(AccessibilityBus::enable(2000));
    BrowserPage page;
    ForeignApp browser;
    ASSERT_TRUE(page.open(browser, {QStringLiteral("--force-renderer-accessibility")}));
    ASSERT_TRUE(keys->waitForActive(browser.pid())) << "the browser window never became the active one";
    ASSERT_TRUE(waitFor([&] { return page.state() == std::pair{true, QString()}; }, 30000))
        << "the page's empty text area never had the focus";
    ASSERT_TRUE(browser.fieldShows(QString(), 30000)) << "the field never showed on the bus";

    ASSERT_TRUE(dictateOnce());
    ASSERT_TRUE(waitFor([&] { return page.text() == cleaned; }, 10000)) << page.text().toStdString();
    // The user types a space and a word after it.
    for (const unsigned key : {TalkKey::spaceKey, TalkKey::oKey, TalkKey::kKey})
        keys->tap(key);
    const QString typed = cleaned + QStringLiteral(" ok");
    ASSERT_TRUE(waitFor([&] { return page.text() == typed; }, 10000)) << page.text().toStdString();

    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return page.text() == typed + QLatin1Char(' ') + cleaned; }, 10000))
        << "the text area holds: " << page.text().toStdString();
    EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";
}

// A Qt program started while the desktop's accessibility switch was off keeps its fields off the
// bus: the take is refused, nothing is typed or recorded. The app turned the switch on when it
// looked, so the program the message says to reopen shows its fields, and the next take lands.
TEST_F(DictationInApps, AQtProgramOffTheBusIsRefusedAndReopeningItHelps) {
    QDBusMessage off = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    off << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(false));
    ASSERT_EQ(QDBusConnection::sessionBus().call(off).type(), QDBusMessage::ReplyMessage);
    {
        testing::ProbeWindow hidden;
        ASSERT_TRUE(hidden.start(QStringLiteral("Hidden probe"), false));
        ASSERT_EQ(hidden.send(QStringLiteral("focus field")), "ok");
        ASSERT_TRUE(keys->waitForActive(hidden.pid()));
        testing::setUserClipboard();
        app->answer(heard, cleaned);
        keys->dictate(*app, speech());
        EXPECT_TRUE(app->answers(2000));
        // Refused at the press: no take follows, however long one would take.
        EXPECT_FALSE(waitFor([&] { return !app->history().isEmpty(); }, hungTakeDeadlineMs))
            << app->output().toStdString();
        EXPECT_EQ(hidden.send(QStringLiteral("value")), "value"); // an empty field
        EXPECT_EQ(app->transcriptions(), 0);
        EXPECT_TRUE(testing::userClipboardIsBack());
    }
    EXPECT_EQ(AccessibilityBus::isEnabled(2000), true);
    testing::ProbeWindow reopened;
    ASSERT_TRUE(reopened.start(QStringLiteral("Reopened probe"), false));
    ASSERT_EQ(reopened.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(reopened.pid()));
    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return reopened.send(QStringLiteral("value")) == "value " + cleaned; }, 10000))
        << reopened.send(QStringLiteral("value")).toStdString();
}

// A terminal takes the text as typed input: here a shell reads one line of it into a file. The
// app knows nothing of the text before the caret there, so a space follows the text.
struct Terminal {
    const char* name;
    QStringList options;
};

class DictationIntoTerminal : public DictationInApps, public ::testing::WithParamInterface<Terminal> {};

TEST_P(DictationIntoTerminal, TheShellReadsExactlyTheTextAsItsInputLine) {
    if (!programExists(QStringLiteral("xterm")))
        GTEST_SKIP() << "xterm is not installed (scripts/test-packages.txt)";
    QTemporaryDir folder;
    const QString ready = folder.filePath(QStringLiteral("ready"));
    const QString line = folder.filePath(QStringLiteral("line.txt"));
    ForeignApp terminal;
    ASSERT_TRUE(terminal.start(
        QStringLiteral("xterm"),
        GetParam().options +
            QStringList{QStringLiteral("-title"), QStringLiteral("Terminal"), QStringLiteral("-e"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral(R"(: > "$0"; IFS= read -r line; printf '%s' "$line" > "$1")"), ready,
                        line}));
    ASSERT_TRUE(keys->waitForActive(terminal.pid())) << "the terminal never became the active window";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(ready); }, 15000)) << "the shell never started";

    // A stock xterm pastes only the selection: it is lent for the paste and given back.
    testing::setUserSelection();
    ASSERT_TRUE(dictateOnce());
    expectCleanAftermath();
    EXPECT_TRUE(waitFor(testing::userSelectionIsBack, 5000))
        << "the user's selection did not come back; it holds: "
        << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    // Enter ends the line. A Control-V that reached the shell instead of a paste quotes the
    // first Enter, so a second one follows when the line is still open.
    keys->tap(TalkKey::returnKey);
    if (!waitFor([&] { return terminal.process().state() == QProcess::NotRunning; }, 3000))
        keys->tap(TalkKey::returnKey);
    ASSERT_TRUE(waitFor([&] { return terminal.process().state() == QProcess::NotRunning; }, 10000))
        << "the shell never got its line";
    QFile file(line);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString read = QString::fromUtf8(file.readAll());
    EXPECT_EQ(read, cleaned + QLatin1Char(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Xterm, DictationIntoTerminal,
    ::testing::Values(Terminal{"AsInstalled", {}},
                      // What many xterm users add so that it pastes the clipboard like other terminals.
                      Terminal{"WithClipboardPasteKey",
                               {QStringLiteral("-xrm"),
                                QStringLiteral("XTerm.vt100.translations: #override Shift Ctrl <Key>V: "
                                               "insert-selection(CLIPBOARD)")}}),
    [](const ::testing::TestParamInfo<Terminal>& terminal) { return std::string(terminal.param.name); });

// The focused program stops answering, as a hung one does: the app stays responsive, the take
// still ends on time, and the talk key works for the next one.
TEST_F(DictationInApps, AFieldWhoseProgramNeverAnswersCostsTheTakeNotTheApp) {
    testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Hung probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(probe.pid()));
    // Registered on the accessibility bus and focused; from now on it answers nothing.
    ASSERT_EQ(::kill(pid_t(probe.pid()), SIGSTOP), 0);

    for (int take = 1; take <= 2; ++take) {
        SCOPED_TRACE(take);
        testing::setUserClipboard();
        app->answer(heard, cleaned);
        const qsizetype before = app->history().size();
        const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
        ASSERT_TRUE(released) << "no take began\n" << app->output().toStdString();
        bool alwaysAnswered = true;
        const bool recorded = waitFor(
            [&] {
                alwaysAnswered = app->answers(1500) && alwaysAnswered;
                return app->history().size() == before + 1;
            },
            hungTakeDeadlineMs);
        EXPECT_TRUE(recorded) << "no take ended within " << hungTakeDeadlineMs << " ms of the release\n"
                              << app->output().toStdString();
        EXPECT_TRUE(alwaysAnswered) << "the app's main thread stopped while the take ran";
        // Nothing was pasted into a program that could not take it: the text is the user's to paste,
        // with the space of a field that could not be read.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), cleaned + QLatin1Char(' '));
    }
}

// A program stopped before the take and continued after it: the take is not called inserted, the
// history and the trace say where the text went, and the text is on the clipboard for the user.
TEST_F(DictationInApps, AStoppedProgramThatContinuesLaterGetsNoLatePaste) {
    ForeignApp foreign;
    ASSERT_TRUE(foreign.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
    ASSERT_TRUE(keys->waitForActive(foreign.pid())) << "its window never became the active one";
    ASSERT_TRUE(foreign.fieldShows(QString(), 30000)) << "last read: " << foreign.lastRead().toStdString();
    ASSERT_EQ(::kill(pid_t(foreign.pid()), SIGSTOP), 0);

    testing::setUserClipboard();
    app->answer(heard, cleaned);
    const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
    ASSERT_TRUE(released) << "no take began\n" << app->output().toStdString();
    ASSERT_TRUE(waitFor([&] { return !app->history().isEmpty(); }, hungTakeDeadlineMs))
        << app->output().toStdString();
    EXPECT_EQ(app->history().first().appName, QStringLiteral("Scratchpad"));
    QFile trace(app->logFolder() + QStringLiteral("/dictations.jsonl"));
    ASSERT_TRUE(waitFor([&] { return trace.exists() && trace.size() > 0; }, 5000));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    const QByteArray traced = trace.readAll();
    EXPECT_FALSE(traced.contains("\"inserted\"")) << traced.toStdString();
    EXPECT_TRUE(traced.contains("\"clipboard\"")) << traced.toStdString();

    ASSERT_EQ(::kill(pid_t(foreign.pid()), SIGCONT), 0);
    // Nothing arrives late: the field stays empty, and the text waits on the clipboard, where the
    // message sends the user.
    // The field could not be read at the take, so the text ends with a space.
    const QString kept = cleaned + QLatin1Char(' ');
    EXPECT_TRUE(foreign.fieldShows(QString(), 10000)) << "last read: " << foreign.lastRead().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kept);
    keys->press(TalkKey::leftControl);
    keys->tap(TalkKey::vKey);
    keys->release(TalkKey::leftControl);
    EXPECT_TRUE(foreign.fieldShows(kept, 10000)) << "last read: " << foreign.lastRead().toStdString();
}

// On a disk with little room (here files may not grow past 64 KB) writes fail and are handled as
// failures: the app starts, and a take, whose copy kept for a crash no longer fits, still lands.
class OnAFullDisk : public DictationInApps {
    void configure(RealApp& real) override { real.setFileSizeLimit(64 * 1024); }
};

TEST_F(OnAFullDisk, TheWritesFailNotTheApp) {
    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(app->answers(5000)) << app->output().toStdString();
}

// The app killed while a take is with the provider: the next launch offers that take for retry.
TEST_F(DictationInApps, ATakeCutOffWithTheAppIsOfferedAgainAtTheNextLaunch) {
    std::mutex mutex;
    std::condition_variable answering;
    bool asked = false, letGo = false;
    // The provider takes the audio and never answers while the app lives.
    app->provider().setHandler([&](const testing::FakeHttpServer::Request& request) {
        std::unique_lock lock(mutex);
        if (request.path == QLatin1String("/audio/transcriptions")) {
            asked = true;
            answering.wait_for(lock, std::chrono::seconds(120), [&] { return letGo; });
        }
        return testing::FakeHttpServer::Response::json(QJsonObject{}, 503);
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        letGo = true;
        answering.notify_all();
    };
    const auto letGoAtTheEnd = qScopeGuard(release); // a failed check must not leave it waiting
    const QString failed = app->home().filePath(QStringLiteral(".local/share/Talvoren/Failed"));
    ASSERT_TRUE(keys->dictate(*app, speech())) << "no take began\n" << app->output().toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return asked;
        },
        20000))
        << app->output().toStdString();
    // A piece may go to the provider while the key is held; the take is processed once it is let go.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(failed + QStringLiteral("/held.json")); }, 20000))
        << app->output().toStdString();
    app->killHard();
    release();

    QString why;
    ASSERT_TRUE(app->start(&why)) << why.toStdString();
    const auto take = FailedStore::load(failed, QDateTime::currentDateTime());
    ASSERT_TRUE(take) << app->output().toStdString();
    EXPECT_GT(take->samples.size(), size_t(16000 / 2)); // the speech, not an empty stand-in
    EXPECT_FALSE(QFileInfo::exists(failed + QStringLiteral("/held.wav")));
    EXPECT_EQ(testing::modeOf(failed + QStringLiteral("/last.wav")), 0600u);
    EXPECT_TRUE(app->history().isEmpty());
}

// One busy process per core at the users' own priority, for as long as it lives: the machine as
// loaded as CI's may be, whatever else runs.
class Load {
public:
    Load() {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto& spinner = m_spinners.emplace_back(std::make_unique<QProcess>());
            spinner->start(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        }
    }
    ~Load() {
        for (auto& spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

// Whether the launch's background work shows: a child process of the app, or the preview's
// cut-down model it makes there already in place under `home`.
bool madeAtLaunch(qint64 pid, const QString& home) {
    if (QFileInfo::exists(home + QStringLiteral("/.cache/Talvoren/speech/preview-en-us.lm.bin"))) return true;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(proc.filePath(entry) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // The parent is the second field after the command, which is in parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid) return true;
    }
    return false;
}

QString crashReport(const RealApp& real) {
    return QFileInfo(real.logFolder()).path() + QStringLiteral("/crash.txt");
}

// A soak: the program dictated into closes as soon as the text is in, as the next one comes up
// for the next take. The app's reads and the program's going away meet, take after take on a
// loaded machine, and the app lives through all of them.
TEST_F(DictationInApps, ATargetClosedRightAfterEachTakeNeverCrashesTheApp) {
    if (!programExists(QStringLiteral("zenity")))
        GTEST_SKIP() << "zenity is not installed (scripts/test-packages.txt)";
    const Load load;
    std::unique_ptr<ForeignApp> previous;
    for (int take = 1; take <= 30; ++take) {
        SCOPED_TRACE(take);
        auto target = std::make_unique<ForeignApp>();
        ASSERT_TRUE(target->start(QStringLiteral("zenity"),
                                  {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
        ASSERT_TRUE(keys->waitForActive(target->pid())) << "its window never became the active one";
        // The last take's program closes while this take begins.
        if (previous) ::kill(pid_t(previous->pid()), SIGTERM);
        ASSERT_TRUE(dictateOnce());
        ASSERT_TRUE(app->answers(5000)) << app->output().toStdString();
        previous = std::move(target);
    }
    // The last one closes with the user's Return, which takes the text.
    keys->tap(TalkKey::returnKey);
    EXPECT_TRUE(waitFor([&] { return previous->process().state() == QProcess::NotRunning; }, 10000));
    EXPECT_TRUE(app->answers(5000)) << app->output().toStdString();
    EXPECT_FALSE(QFile::exists(crashReport(*app))) << app->output().toStdString();
}

// A soak: a take a few moments after each of ten launches, the take that also loads the
// recogniser, on a loaded machine. Every one ends in an outcome the trace records.
TEST_F(DictationInApps, TheFirstTakeAfterEachLaunchLeavesATrace) {
    const Load load;
    for (int launch = 1; launch <= 10; ++launch) {
        SCOPED_TRACE(launch);
        app = std::make_unique<RealApp>(binary());
        app->answer(heard, cleaned);
        // Its window opens at the launch, as the user's does.
        app->setSetting(QStringLiteral("showInDock"), true);
        // Its sounds as they come: the start cue is the first sound it plays after the launch.
        app->setSetting(QStringLiteral("soundTheme"), QVariant());
        QString why;
        ASSERT_TRUE(app->start(&why)) << why.toStdString();
        ASSERT_TRUE(waitFor([&] { return !keys->windowTitles(app->pid()).isEmpty(); }, 30000));
        // The user speaks a few seconds later, into the app's own window, while what the launch
        // started (the preview's model made in a child process among it) is still under way.
        ASSERT_TRUE(keys->waitForActive(app->pid()));
        waitFor([&] { return madeAtLaunch(app->pid(), app->home().path()); }, 5000);
        ASSERT_TRUE(keys->dictate(*app, speech())) << "no take began\n" << app->output().toStdString();
        const QString trace = app->logFolder() + QStringLiteral("/dictations.jsonl");
        EXPECT_TRUE(waitFor([&] { return QFileInfo(trace).size() > 0; }, 30000))
            << "the take left no trace; history: " << app->history().size() << "\n"
            << app->output().toStdString();
        // The words were played while it recorded: the line is no dropped take's.
        QFile written(trace);
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_FALSE(written.readAll().contains("\"outcome\":\"empty\""))
            << "the take's words were not heard\n" << app->output().toStdString();
        EXPECT_FALSE(QFile::exists(crashReport(*app))) << app->output().toStdString();
    }
}

} // namespace
} // namespace talvoren
