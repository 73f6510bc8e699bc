// The real executable dictating into fields of GTK, Qt and browser programs, and into programs
// that stop, hang or are busy, and on a full disk.
#include "DictationInApps.h"

#include "support/BusyCores.h"
#include "support/SpeechServer.h"

#include <xcb/xcb.h>

#include <sys/resource.h>

namespace talvoren {
namespace {

using namespace inapps;

// A program whose focused field the accessibility bus reads back. The field starts empty and the
// app can read it, so no space follows the text.
struct Target {
    const char* name;
    QString program;
    QStringList args;
    QStringList env;
};

class DictationIntoField : public DictationInApps, public ::testing::WithParamInterface<Target> {
protected:
    ForeignApp foreign;

    void SetUp() override {
        if (!programExists(GetParam().program))
            GTEST_SKIP() << GetParam().program.toStdString()
                         << " is not installed (scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    // Starts the program and waits until its empty field has the focus.
    void startWithEmptyField() {
        const Target& target = GetParam();
        ASSERT_TRUE(foreign.start(target.program, target.args, target.env));
        ASSERT_TRUE(keys->waitForActive(foreign.pid())) << "its window never became the active one";
        ASSERT_TRUE(foreign.fieldShows(QString(), 30000))
            << "its empty field never had the focus; last read: " << foreign.lastRead().toStdString();
    }
};

TEST_P(DictationIntoField, TheCleanedTextLandsAloneAndTheClipboardComesBack) {
    ASSERT_NO_FATAL_FAILURE(startWithEmptyField());

    ASSERT_TRUE(dictateOnce());
    // The paste arrives whole.
    ASSERT_TRUE(waitFor([&] { return !foreign.focusedText().value_or(QString()).isEmpty(); }, 10000))
        << "nothing reached the field";
    EXPECT_EQ(foreign.lastRead(), cleaned);
    expectCleanAftermath();
    // Nothing arrives late either.
    EXPECT_EQ(foreign.focusedText(), cleaned);
}

// "Scratch that" after a second take deletes that take alone: GTK 4.8 makes the selection asked
// for over the bus and never answers the call, and a Backspace per character would then eat the
// first take too. Selecting there makes GTK take the user's selection; it comes back.
TEST_P(DictationIntoField, ScratchThatTakesBackTheLastTakeAlone) {
    ASSERT_NO_FATAL_FAILURE(startWithEmptyField());

    ASSERT_TRUE(dictateOnce());
    ASSERT_TRUE(foreign.fieldShows(cleaned, 10000)) << "last read: " << foreign.lastRead().toStdString();
    const QString second = QStringLiteral("See you there.");
    ASSERT_TRUE(dictateOnce(QStringLiteral("see you there"), second));
    ASSERT_TRUE(foreign.fieldShows(cleaned + QLatin1Char(' ') + second, 10000))
        << "last read: " << foreign.lastRead().toStdString();
    ASSERT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";

    testing::setUserSelection();
    ASSERT_TRUE(scratchThat());
    EXPECT_TRUE(foreign.fieldShows(cleaned, 10000)) << "last read: " << foreign.lastRead().toStdString();
    EXPECT_EQ(app->history().size(), 2);
    EXPECT_TRUE(waitFor(testing::userSelectionIsBack, 5000))
        << "the user's selection did not come back; it holds: "
        << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    // Nothing more goes: the first take stays.
    EXPECT_TRUE(foreign.fieldShows(cleaned, 3000)) << "last read: " << foreign.lastRead().toStdString();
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
    ASSERT_TRUE(foreign.start(QStringLiteral("zenity"),
                              {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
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
    EXPECT_EQ(active, foreign.pid()) << "the keyboard went to " << active << " (the app is " << app->pid()
                                     << ")";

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
            // "/<where>/<sequence>/<keys>": reports may overtake one another on the way; the newest
            // counts.
            const int sequence = request.path.section(QLatin1Char('/'), 2, 2).toInt();
            std::lock_guard lock(m_mutex);
            if (sequence > m_newest) {
                m_newest = sequence;
                m_focused = request.path.section(QLatin1Char('/'), 1, 1) == QLatin1String("focused");
                m_keys = request.path.section(QLatin1Char('/'), 3, 3).toInt();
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
let sequence = 0, keys = 0;
note.addEventListener("keydown", () => keys++);
setInterval(() => {
  const where = document.hasFocus() && document.activeElement === note ? "focused" : "elsewhere";
  fetch("%1/" + where + "/" + sequence++ + "/" + keys, {method: "POST", mode: "no-cors", body: note.value});
}, 100);
</script></body></html>)")
                .arg(m_sink.url())
                .toUtf8());
    }

    // Chromium on the page as its only window. Tests may run as root, where it cannot use its sandbox.
    bool open(ForeignApp& browser, const QStringList& extra = {}) {
        return browser.start(
            QStringLiteral("chromium"),
            QStringList{QStringLiteral("--no-sandbox"),
                        QStringLiteral("--user-data-dir=") + m_folder.filePath(QStringLiteral("profile")),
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
    // The keys the text area has seen pressed.
    int keysSeen() {
        std::lock_guard lock(m_mutex);
        return m_keys;
    }

private:
    QTemporaryDir m_folder;
    testing::FakeHttpServer m_sink;
    std::mutex m_mutex;
    QString m_reported;
    bool m_focused = false;
    int m_keys = 0;
    int m_newest = -1;
};

// Chromium with its page's fields on the accessibility bus, which needs the desktop's switch on
// as it starts and the renderer's accessibility forced, and the page's empty text area focused.
void openShowingFields(BrowserPage& page, ForeignApp& browser, TalkKey& keys) {
    ASSERT_TRUE(AccessibilityBus::enable(2000));
    ASSERT_TRUE(page.open(browser, {QStringLiteral("--force-renderer-accessibility")}));
    ASSERT_TRUE(keys.waitForActive(browser.pid())) << "the browser window never became the active one";
    ASSERT_TRUE(waitFor(
        [&] {
            return page.state() == std::pair{true, QString()};
        },
        30000))
        << "the page's empty text area never had the focus";
    ASSERT_TRUE(browser.fieldShows(QString(), 30000)) << "the field never showed on the bus";
}

// As Chromium starts by default, it builds no tree of its pages for the accessibility bus.
TEST_F(DictationInApps, TheBrowserTextAreaGetsTheTextOnce) {
    if (!programExists(QStringLiteral("chromium")))
        GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
    BrowserPage page;
    ForeignApp browser;
    ASSERT_TRUE(page.open(browser));
    ASSERT_TRUE(keys->waitForActive(browser.pid())) << "the browser window never became the active one";
    ASSERT_TRUE(waitFor(
        [&] {
            return page.state() == std::pair{true, QString()};
        },
        30000))
        << "the page's empty text area never had the focus";

    // Whether a space follows depends on whether the app could read the text before the caret,
    // which this browser shows only when asked at its start.
    const QStringList good{cleaned, cleaned + QLatin1Char(' ')};
    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return good.contains(page.text()); }, 10000))
        << "the text area holds: " << page.text().toStdString() << told();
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
    BrowserPage page;
    ForeignApp browser;
    ASSERT_NO_FATAL_FAILURE(openShowingFields(page, browser, *keys));

    ASSERT_TRUE(dictateOnce());
    ASSERT_TRUE(waitFor([&] { return page.text() == cleaned; }, 10000))
        << page.text().toStdString() << told();
    // The user types a space and a word after it.
    for (const unsigned key : {TalkKey::spaceKey, TalkKey::oKey, TalkKey::kKey})
        keys->tap(key);
    const QString typed = cleaned + QStringLiteral(" ok");
    ASSERT_TRUE(waitFor([&] { return page.text() == typed; }, 10000)) << page.text().toStdString() << told();

    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return page.text() == typed + QLatin1Char(' ') + cleaned; }, 10000))
        << "the text area holds: " << page.text().toStdString() << told();
    EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";
}

// "Scratch that" in Chromium with every core busy. Chromium answers the selection call at once
// and applies it later: a Backspace sent on the answer alone took only the take's full stop. Each
// round the take goes whole, or nothing goes (and the user is told so).
TEST_F(DictationInApps, ScratchThatInABusyBrowserTakesTheWholeTakeOrNothing) {
    if (!programExists(QStringLiteral("chromium")))
        GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
    BrowserPage page;
    ForeignApp browser;
    ASSERT_NO_FATAL_FAILURE(openShowingFields(page, browser, *keys));

    testing::BusyCores busy;
    int removed = 0, kept = 0;
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE(round);
        const QString before = page.text();
        ASSERT_TRUE(dictateOnce());
        ASSERT_TRUE(waitFor(
            [&] {
                const QString now = page.text();
                return now.startsWith(before) && now.trimmed().endsWith(cleaned);
            },
            10000))
            << "the text area holds: " << page.text().toStdString() << told();
        ASSERT_TRUE(waitUntilIdle()) << "the take never ended" << told();
        const QString after = page.text();
        ASSERT_TRUE(waitFor(testing::userClipboardIsBack, 5000)) << "the user's clipboard did not come back";

        ASSERT_TRUE(scratchThat());
        // What Chromium has applied shows within a few reports of the page.
        waitFor([&] { return page.text() == before; }, 5000);
        const QString now = page.text();
        EXPECT_TRUE(now == before || now == after)
            << "before the take: \"" << before.toStdString() << "\"\nafter it: \"" << after.toStdString()
            << "\"\nafter scratch that: \"" << now.toStdString() << "\"" << told();
        if (now == before)
            ++removed;
        else if (now == after)
            ++kept;
        ASSERT_TRUE(waitUntilIdle()) << "the scratch never ended" << told();
    }
    std::printf("scratch that in a busy Chromium: %d of 8 takes removed whole, %d kept\n", removed, kept);
    EXPECT_GT(removed, 0) << "no take was ever taken back" << told();
}

// A browser that stops a moment after the release, as a busy one does, and goes on once the app
// has judged the paste. The app says the text went in only when it did, and a text that did not
// stays in Scratchpad, traced where it went; where the field can be read, a text that lands late is
// told late. The text area is read from the page, whatever the app could read.
class AStoppedBrowser : public DictationInApps, public ::testing::WithParamInterface<bool> {
protected:
    Heard listener;
    void SetUp() override {
        if (!programExists(QStringLiteral("chromium")))
            GTEST_SKIP() << "chromium is not installed (scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    void configure(RealApp& real) override {
        listener.serve();
        // The paste keys go a moment after the release, as with a provider across the network:
        // the stops fall before them, as they reach the browser and after.
        real.setCleanupLatency(150);
    }
    void TearDown() override {
        DictationInApps::TearDown();
        listener.stop();
    }
};

TEST_P(AStoppedBrowser, IsToldTheTextWentInOnlyWhenItDid) {
    const bool showsFields = GetParam();
    BrowserPage page;
    ForeignApp browser;
    if (showsFields) {
        ASSERT_NO_FATAL_FAILURE(openShowingFields(page, browser, *keys));
    } else {
        ASSERT_TRUE(page.open(browser));
        ASSERT_TRUE(keys->waitForActive(browser.pid())) << "the browser window never became the active one";
        ASSERT_TRUE(waitFor(
            [&] {
                return page.state() == std::pair{true, QString()};
            },
            30000))
            << "the page's empty text area never had the focus";
    }
    // Once the browser is up: one started while a screen reader runs shows its fields.
    listener.listen();
    if (!listener.listening()) GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt)";
    auto continued = qScopeGuard([&] { ::kill(pid_t(browser.pid()), SIGCONT); });
    const QString typed = QStringLiteral("Typed: 4 words");
    const QStringList refusals{
        QStringLiteral("This app isn't responding: your text is on your clipboard and in Scratchpad"),
        QStringLiteral("This app blocked pasting: it's on your clipboard and in Scratchpad")};
    const QString late = QStringLiteral("The app took your text after all: no need to paste it again");
    const auto takesIn = [&] { return int(page.text().count(cleaned)); };
    // A busy browser: every core busy, and the browser's own process getting what they leave.
    testing::BusyCores busy;
    ::setpriority(PRIO_PROCESS, id_t(browser.pid()), 19);
    int toldTyped = 0;
    for (const int stopAtMs : {100, 150, 200, 250, 300}) {
        SCOPED_TRACE(stopAtMs);
        const qsizetype heardBefore = listener.said().size();
        const int keysBefore = page.keysSeen();
        const int take = int(app->history().size());
        testing::setUserClipboard();
        app->answer(heard, cleaned);
        ASSERT_TRUE(waitUntilIdle()) << "the take before never ended" << told();
        const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
        ASSERT_TRUE(released) << "no take began" << told();
        waitFor([&] { return released->elapsed() >= stopAtMs; }, stopAtMs + 1000);
        ASSERT_EQ(::kill(pid_t(browser.pid()), SIGSTOP), 0);
        // The app's verdict on the paste: the text went in, or where it is instead.
        QString verdict;
        ASSERT_TRUE(waitFor(
            [&] {
                for (const QString& line : listener.said().mid(heardBefore))
                    if (line.startsWith(typed) || refusals.contains(line)) verdict = line;
                return !verdict.isEmpty();
            },
            takeEndDeadlineMs))
            << "the app never said where the text went; it said:\n"
            << listener.said().mid(heardBefore).join('\n').toStdString() << told();
        ASSERT_TRUE(waitFor([&] { return app->history().size() == take + 1; }, 5000)) << told();
        if (verdict.startsWith(typed)) {
            ++toldTyped;
        } else {
            EXPECT_TRUE(scratchpadHolds(cleaned)) << told();
            EXPECT_EQ(app->history().first().appName, QStringLiteral("Scratchpad")) << told();
        }
        ASSERT_EQ(::kill(pid_t(browser.pid()), SIGCONT), 0);
        // A key after the paste keys reaches the text area once the browser has gone on.
        keys->tap(TalkKey::endKey);
        ASSERT_TRUE(waitFor([&] { return page.keysSeen() > keysBefore; }, 30000))
            << "the browser never went on" << told();
        // A text the user was told went in is there.
        EXPECT_TRUE(waitFor([&] { return takesIn() >= toldTyped; }, 10000))
            << "told the text went in; the text area holds: " << page.text().toStdString() << told();
        std::printf("stopped %d ms after the release: told \"%s\"\n", stopAtMs, qPrintable(verdict));
    }
    // Every take in the text area was told typed, or told late once it landed where the field can
    // be read; a fetch as the browser wakes is no paste, and a field that cannot be read tells
    // nothing.
    const auto toldLate = [&] { return int(listener.said().count(late)); };
    if (showsFields) {
        EXPECT_TRUE(waitFor([&] { return takesIn() == toldTyped + toldLate(); }, 10000))
            << takesIn() << " takes in the text area, " << toldTyped << " told typed, " << toldLate()
            << " told late: " << page.text().toStdString() << told();
    } else {
        EXPECT_EQ(toldLate(), 0) << told();
        EXPECT_GE(takesIn(), toldTyped) << page.text().toStdString() << told();
    }
    std::printf("%d of 5 takes in the text area, %d told typed, %d told late\n", takesIn(), toldTyped,
                toldLate());
}

INSTANTIATE_TEST_SUITE_P(Chromium, AStoppedBrowser, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& fields) {
                             return std::string(fields.param ? "ShowingItsFields" : "AsStarted");
                         });

// A Qt program started while the desktop's accessibility switch was off keeps its fields off the
// bus: the take is refused, nothing is typed or recorded. The app turned the switch on when it
// looked, so the program the message says to reopen shows its fields, and the next take lands.
TEST_F(DictationInApps, AQtProgramOffTheBusIsRefusedAndReopeningItHelps) {
    QDBusMessage off = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    off << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(false));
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
        // The take before ends after its history item: a press before that starts none.
        ASSERT_TRUE(waitUntilIdle()) << "the take before never ended" << told();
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
        EXPECT_TRUE(clipboardReads(cleaned + QLatin1Char(' ')))
            << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
    }
}

// The microphone goes mid-take: what was said before it stays part of the take, whether another
// microphone takes over, none is left, or the server ends the capture with the device still there.
TEST_F(DictationInApps, AMicrophoneThatGoesMidTakeKeepsWhatWasSaidBeforeIt) {
    const auto pactl = [](const QStringList& args) {
        QProcess tool;
        tool.start(QStringLiteral("pactl"), args);
        tool.waitForFinished(30000);
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0
                   ? std::optional<QString>(QString::fromUtf8(tool.readAllStandardOutput()))
                   : std::nullopt;
    };
    // The suite's own microphone, removed by one row and put back as the default whatever a row did.
    const QString suiteMic = qEnvironmentVariable("TALVOREN_TEST_MIC");
    const auto moduleOfSuiteMic = [&]() -> QString {
        for (const QString& line :
             pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                 .value_or(QString())
                 .split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("source_name=talvoren_mic")))
                return line.section(QLatin1Char('\t'), 0, 0);
        return {};
    };
    const auto restoreSuiteMic = [&] {
        if (moduleOfSuiteMic().isEmpty())
            pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                   QStringLiteral("source_name=talvoren_mic"), QStringLiteral("file=") + suiteMic,
                   QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1"),
                   QStringLiteral("source_properties=device.description=Microphone")});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("talvoren_mic")});
    };
    const auto putBack = qScopeGuard(restoreSuiteMic);
    enum class Loss { unplugged, lastOneUnplugged, streamEnded };
    const struct {
        const char* name;
        Loss loss;
    } rows[] = {
        {"unplugged, another microphone takes over", Loss::unplugged},
        {"unplugged, no other microphone", Loss::lastOneUnplugged},
        {"the capture stream ended, the microphone stays", Loss::streamEnded},
    };
    QByteArray pause(16000 * 2, '\0'); // one second
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto headset = testing::VirtualMic::create(QStringLiteral("Headset"));
        ASSERT_TRUE(headset);
        ASSERT_TRUE(pactl({QStringLiteral("set-default-source"), headset->uid()}));
        if (row.loss == Loss::lastOneUnplugged) {
            const QString module = moduleOfSuiteMic();
            ASSERT_FALSE(module.isEmpty());
            ASSERT_TRUE(pactl({QStringLiteral("unload-module"), module}));
        }
        app->answer(heard, cleaned);
        const qsizetype before = app->history().size();
        keys->press();
        std::optional<quint32> stream;
        ASSERT_TRUE(waitFor(
            [&] {
                return (stream =
                            testing::VirtualMic::recordingStreamOf(app->pid(), headset->sourceIndex(), true))
                    .has_value();
            },
            10000))
            << "the take never recorded from the headset\n"
            << app->output().toStdString();
        // The words as they are spoken, and a pause that carries them through the server's buffers.
        headset->play(speech(), testing::VirtualMic::Pace::realTime);
        headset->play(pause, testing::VirtualMic::Pace::realTime);
        headset->finishPlaying();
        if (row.loss == Loss::streamEnded)
            testing::VirtualMic::endRecordingStream(*stream);
        else
            headset->unplug();
        // The app has heard of it once it records on a new stream, or has ended the take.
        EXPECT_TRUE(waitFor(
            [&] {
                const auto now = testing::VirtualMic::recordingStreamOf(app->pid(), std::nullopt, true);
                return (now && now != stream) || app->history().size() > before;
            },
            20000))
            << app->output().toStdString();
        keys->release();
        const bool recorded = waitFor([&] { return app->history().size() == before + 1; }, 20000);
        EXPECT_TRUE(recorded) << "the take never reached the history\n" << told();
        if (recorded) {
            EXPECT_EQ(app->history().first().raw, heard) << told();
        }
        restoreSuiteMic();
    }
}

// A clipboard manager fetches every text that comes onto the clipboard, the dictation too. Beside
// one, a take into a dialog that takes no paste (its focus on a button or a list) is not counted
// in on the manager's fetch: it is traced where the text went, kept in Scratchpad, and the user
// is told, never that it was typed.
class BesideAClipboardManager : public DictationInApps, public ::testing::WithParamInterface<const char*> {
protected:
    Heard listener;
    QTemporaryDir managerHome;
    ForeignApp manager;

    void SetUp() override {
        if (!programExists(QStringLiteral("parcellite")) || !programExists(QStringLiteral("zenity")))
            GTEST_SKIP() << "parcellite or zenity is not installed (scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    void configure(RealApp&) override { listener.start(); }
    void TearDown() override {
        DictationInApps::TearDown();
        listener.stop();
    }
};

TEST_P(BesideAClipboardManager, ADialogThatTakesNoPasteKeepsTheTakeInScratchpad) {
    // It keeps what it fetches in its history: once the user's clipboard is there, it watches.
    testing::setUserClipboard();
    ASSERT_TRUE(
        manager.start(QStringLiteral("parcellite"), {QStringLiteral("-n")}, homeAt(managerHome.path())));
    const QString history = managerHome.filePath(QStringLiteral(".local/share/parcellite/history"));
    ASSERT_TRUE(waitFor(
        [&] {
            QFile file(history);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("user's text");
        },
        30000))
        << "the clipboard manager never kept the user's clipboard";

    ForeignApp dialog;
    const QString kind = QString::fromLatin1(GetParam());
    ASSERT_TRUE(
        dialog.start(QStringLiteral("zenity"),
                     kind == QLatin1String("Buttons")
                         ? QStringList{QStringLiteral("--question"), QStringLiteral("--text=Send it?")}
                         : QStringList{QStringLiteral("--list"), QStringLiteral("--column=Item"),
                                       QStringLiteral("one"), QStringLiteral("two")}));
    ASSERT_TRUE(keys->waitForActive(dialog.pid())) << "its window never became the active one";

    ASSERT_TRUE(dictateOnce());
    // What the manager fetched of the take is not the dialog's paste.
    EXPECT_TRUE(waitFor([&] { return lastOutcome() == QStringLiteral("clipboard"); }, 20000)) << told();
    EXPECT_TRUE(scratchpadHolds(cleaned)) << told();
    EXPECT_TRUE(waitFor([&] { return app->history().first().appName == QStringLiteral("Scratchpad"); }, 5000))
        << told();
    if (listener.listening()) {
        EXPECT_TRUE(waitFor(
            [&] {
                return listener.said().contains(
                    QStringLiteral("This app blocked pasting: it's on your clipboard and in Scratchpad"));
            },
            5000))
            << listener.said().join('\n').toStdString();
        EXPECT_FALSE(listener.said().join('\n').contains(QStringLiteral("Typed:")))
            << listener.said().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Parcellite, BesideAClipboardManager, ::testing::Values("Buttons", "List"),
                         [](const ::testing::TestParamInfo<const char*>& kind) {
                             return std::string(kind.param);
                         });

// A program stopped before the take and continued after it: the take is not called inserted, the
// history and the trace say where the text went, and the text is on the clipboard for the user.
TEST_F(DictationInApps, AStoppedProgramThatContinuesLaterGetsNoLatePaste) {
    ForeignApp foreign;
    ASSERT_TRUE(foreign.start(QStringLiteral("zenity"),
                              {QStringLiteral("--entry"), QStringLiteral("--title=Entry")}));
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
    EXPECT_TRUE(clipboardReads(kept))
        << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
    keys->press(TalkKey::leftControl);
    keys->tap(TalkKey::vKey);
    keys->release(TalkKey::leftControl);
    EXPECT_TRUE(foreign.fieldShows(kept, 10000)) << "last read: " << foreign.lastRead().toStdString();
}

// A program busy when the paste keys come fetches the text seconds later: it still gets the
// dictation, not the user's clipboard given back meanwhile, and the take counts as inserted.
TEST_F(DictationInApps, ABusyProgramGetsTheDictationNotTheUsersClipboard) {
    testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Busy probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(probe.pid()));
    ASSERT_EQ(probe.send(QStringLiteral("stall 2500")), "ok");

    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(waitFor([&] { return probe.send(QStringLiteral("value")) == "value " + cleaned; }, 15000))
        << probe.send(QStringLiteral("value")).toStdString();
    expectCleanAftermath();
    EXPECT_NE(app->history().first().appName, QStringLiteral("Scratchpad"));
}

// A program too busy to answer the accessibility bus when the take begins (as on a loaded
// machine): its field cannot be read, so the take is spaced as for any unread field, with a
// trailing space and none before it, even after the user's own words; and a "scratch that" it
// cannot answer deletes nothing (it says there is nothing recent to scratch there).
TEST_F(DictationInApps, AFieldThatAnswersTooLateIsSpacedAsUnreadAndNotScratched) {
    testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Slow probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(probe.pid()));
    ASSERT_EQ(probe.send(QStringLiteral("text ok")), "ok");
    ASSERT_EQ(probe.send(QStringLiteral("caret 2")), "ok");
    // The probe's answers are trimmed; the caret at the end gives the length with a trailing space.
    const auto fieldIs = [&](const QString& text) {
        return waitFor(
            [&] {
                return probe.send(QStringLiteral("value")) == QStringLiteral("value ") + text.trimmed() &&
                       probe.send(QStringLiteral("state"))
                           .startsWith(QStringLiteral("state %1 ").arg(text.size()));
            },
            15000);
    };
    const QString typed = QStringLiteral("ok") + cleaned + QLatin1Char(' ');

    // Long enough to outlast every read of the take's start, short enough for the paste to land.
    ASSERT_EQ(probe.send(QStringLiteral("block 4000")), "ok");
    ASSERT_TRUE(dictateOnce());
    EXPECT_TRUE(fieldIs(typed)) << probe.send(QStringLiteral("value")).toStdString() << told();
    ASSERT_TRUE(waitUntilIdle());

    ASSERT_EQ(probe.send(QStringLiteral("block 4000")), "ok");
    ASSERT_TRUE(scratchThat());
    // A key typed now reaches the field after any the app sent: once it shows, nothing else is
    // on its way.
    keys->tap(TalkKey::oKey);
    EXPECT_TRUE(fieldIs(typed + QLatin1Char('o')))
        << probe.send(QStringLiteral("value")).toStdString() << told();
    EXPECT_EQ(app->history().size(), 1);
}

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

// A program that stops as the paste keys reach it, before it fetched the text, and continues
// after the app stopped waiting for it, pastes the dictation it was sent: the take is traced as
// a late paste, not a plain insert, the history names the program, the user, told the text
// did not go in, hears once that it did, and has their clipboard and selection back.
TEST_F(SpokenToTheUser, AProgramThatContinuesAfterTheWaitTakesTheTextLate) {
    if (!listening())
        GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt) and the accessibility bus";
    testing::ProbeWindow probe;
    ASSERT_TRUE(probe.start(QStringLiteral("Sleepy probe")));
    ASSERT_EQ(probe.send(QStringLiteral("focus field")), "ok");
    ASSERT_TRUE(keys->waitForActive(probe.pid()));
    // It sits on the paste keys a while: time to stop it before it asks for the text.
    ASSERT_EQ(probe.send(QStringLiteral("stall 1500")), "ok");

    testing::setUserClipboard();
    testing::setUserSelection();
    app->answer(heard, cleaned);
    const std::optional<QElapsedTimer> released = keys->dictate(*app, speech());
    ASSERT_TRUE(released) << "no take began\n" << app->output().toStdString();
    // The app takes the clipboard for the paste and sends the keys.
    ASSERT_TRUE(waitFor([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, takeEndDeadlineMs))
        << told();
    ASSERT_EQ(::kill(pid_t(probe.pid()), SIGSTOP), 0);
    auto continued = qScopeGuard([&] { ::kill(pid_t(probe.pid()), SIGCONT); });

    // The app gives up waiting: the text is in Scratchpad and on the clipboard, as it says.
    ASSERT_TRUE(waitFor(
        [&] {
            return !app->history().isEmpty() &&
                   app->history().first().appName == QStringLiteral("Scratchpad");
        },
        20000))
        << told();
    const auto outcome = [&] {
        const QList<DictationTrace> traces = Diagnostics::recent(app->logFolder(), 10);
        return traces.size() == 1 ? traces.first().outcome : QStringLiteral("%1 traces").arg(traces.size());
    };
    EXPECT_TRUE(waitFor([&] { return outcome() == QStringLiteral("clipboard"); }, 5000)) << told();
    // Still our text, which the program will fetch: asked without reading it, which would be a
    // fetch of its own.
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(offered && offered->formats().contains(QStringLiteral("x-kde-passwordManagerHint")))
        << (offered ? offered->formats().join(' ').toStdString() : std::string("nothing"));

    ASSERT_EQ(::kill(pid_t(probe.pid()), SIGCONT), 0);
    continued.dismiss();
    EXPECT_TRUE(waitFor([&] { return probe.send(QStringLiteral("value")) == "value " + cleaned; }, 15000))
        << probe.send(QStringLiteral("value")).toStdString();
    EXPECT_TRUE(waitFor([&] { return outcome() == QStringLiteral("late"); }, 5000)) << told();
    EXPECT_TRUE(waitFor([&] { return app->history().first().appName != QStringLiteral("Scratchpad"); }, 5000))
        << told();
    EXPECT_EQ(app->history().size(), 1);
    const QString late = QStringLiteral("The app took your text after all: no need to paste it again");
    EXPECT_TRUE(waitFor([&] { return said().contains(late); }, 5000)) << said().join('\n').toStdString();
    EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000))
        << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString() << told();
    EXPECT_TRUE(testing::userSelectionIsBack());
    // Once: nothing more comes of it, however long the app's watch would have run.
    QElapsedTimer waited;
    waited.start();
    waitFor([&] { return waited.elapsed() > 3000; }, 4000);
    EXPECT_EQ(said().count(late), 1) << said().join('\n').toStdString();
    EXPECT_TRUE(testing::userClipboardIsBack());
    EXPECT_EQ(probe.send(QStringLiteral("value")), "value " + cleaned);
}

// Meeting notes started from the palette: the indicator says so, and so does the screen reader,
// through the speech server it speaks with, though the focus stays where it was.
TEST_F(SpokenToTheUser, MeetingNotesThatStartRecordingAreHeard) {
    if (!listening())
        GTEST_SKIP() << "needs speech-dispatcher (scripts/test-packages.txt) and the accessibility bus";
    // s t a r t, space, m e e t i n g: US keycodes.
    ASSERT_TRUE(pickFromPalette({39, 28, 38, 27, 28, 65, 58, 26, 26, 28, 31, 57, 42}))
        << "the palette never took the keys" << told();
    const QString started = QStringLiteral("Meeting notes started: recording you and the call");
    EXPECT_TRUE(waitFor([&] { return said().contains(started); }, 20000))
        << "the speech server was given:\n"
        << said().join('\n').toStdString() << told();
}

// Whether some program owns the X selection named `name` (CLIPBOARD_MANAGER, say).
bool selectionOwned(const char* name) {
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

// "--dictate-files" with the settings a new user has, where the home window shows at launch: the
// file goes into the field that had the focus when the command was run, and the user's clipboard
// and selection are theirs again when it is over. Beside a clipboard manager that keeps the
// clipboard of programs that end, the command ends and the manager has it; without one, the
// process stays with nothing else of the app until the user copies something new.
struct FileRunInto {
    const char* name;
    QString program;
    QStringList args;
    bool clipboardManager;
};

void PrintTo(const FileRunInto& row, std::ostream* out) {
    *out << row.name;
}

class DictateFiles : public DictationInApps, public ::testing::WithParamInterface<FileRunInto> {
protected:
    QString result;
    QTemporaryDir folder;
    QTemporaryDir managerHome;
    ForeignApp manager;
    ForeignApp target;

    void SetUp() override {
        const FileRunInto& row = GetParam();
        if (!programExists(row.program) ||
            (row.clipboardManager && !programExists(QStringLiteral("xfce4-clipman"))))
            GTEST_SKIP() << row.program.toStdString() << " or xfce4-clipman is not installed "
                         << "(scripts/test-packages.txt)";
        DictationInApps::SetUp();
    }
    void configure(RealApp& real) override {
        const FileRunInto& row = GetParam();
        if (row.clipboardManager) {
            ASSERT_TRUE(manager.start(QStringLiteral("xfce4-clipman"), {}, homeAt(managerHome.path())));
            ASSERT_TRUE(waitFor([] { return selectionOwned("CLIPBOARD_MANAGER"); }, 30000))
                << "the clipboard manager never started";
        }
        ASSERT_TRUE(target.start(row.program, row.program == QLatin1String("xterm")
                                                  ? xtermReadingALine(folder.path())
                                                  : row.args));
        ASSERT_TRUE(keys->waitForActive(target.pid())) << "its window never became the active one";
        if (row.program == QLatin1String("zenity")) {
            ASSERT_TRUE(target.fieldShows(QString(), 30000)) << "its empty field never had the focus";
        } else {
            ASSERT_TRUE(
                waitFor([&] { return QFile::exists(folder.filePath(QStringLiteral("ready"))); }, 15000))
                << "the shell never started";
        }
        testing::setUserClipboard();
        testing::setUserSelection();

        const QString raw = real.home().filePath(QStringLiteral("take.raw"));
        const QString wav = real.home().filePath(QStringLiteral("take.wav"));
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(speech());
        file.close();
        testing::runTool(QStringLiteral("sox"),
                         {QStringLiteral("-D"), QStringLiteral("-t"), QStringLiteral("raw"),
                          QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                          QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                          QStringLiteral("-e"), QStringLiteral("signed-integer"), raw, wav});
        result = real.home().filePath(QStringLiteral("r.txt"));
        // As a new install has it: the home window shows at launch.
        real.setSetting(QStringLiteral("showInDock"), QVariant());
        real.answer(heard, cleaned);
        real.setArguments({QStringLiteral("--dictate-files"), wav, QStringLiteral("--out"), result});
    }
    static QStringList xtermReadingALine(const QString& folder) {
        return {QStringLiteral("-e"),
                QStringLiteral("bash"),
                QStringLiteral("-c"),
                QStringLiteral(R"(: > "$0"; IFS= read -r line; printf '%s' "$line" > "$1")"),
                folder + QStringLiteral("/ready"),
                folder + QStringLiteral("/line.txt")};
    }
};

TEST_P(DictateFiles, TheFocusedFieldGetsTheTakeAndTheUserTheirClipboardBack) {
    const FileRunInto& row = GetParam();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(result); }, takeEndDeadlineMs)) << told();
    EXPECT_EQ(traceLines(), 1) << told();
    EXPECT_TRUE(traced().contains("\"outcome\":\"inserted\"")) << told();
    const bool terminal = row.program != QLatin1String("zenity");
    QFile file(result);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              terminal ? QStringLiteral("app: XTerm\ntext: (unreadable)\n")
                       : QStringLiteral("app: Zenity\ntext: ") + cleaned + QStringLiteral("\n"))
        << told();
    EXPECT_EQ(app->history().first().appName, terminal ? QStringLiteral("XTerm") : QStringLiteral("Zenity"))
        << told();

    if (row.clipboardManager) {
        // The manager took the clipboard as the app went.
        ASSERT_TRUE(waitFor([&] { return !app->isRunning(); }, takeEndDeadlineMs)) << told();
        EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000))
            << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
    } else {
        // Still there for them, from the app that gave it back.
        EXPECT_TRUE(waitFor(testing::userClipboardIsBack, 5000))
            << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString() << told();
        EXPECT_TRUE(app->isRunning());
    }
    EXPECT_TRUE(waitFor(testing::userSelectionIsBack, 5000))
        << "the selection holds: " << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    // The user copies and selects something new; nothing is left of the app then.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied since"));
    QGuiApplication::clipboard()->setText(QStringLiteral("selected since"), QClipboard::Selection);
    EXPECT_TRUE(waitFor([&] { return !app->isRunning(); }, 10000)) << told();

    if (terminal) {
        keys->tap(TalkKey::returnKey);
        ASSERT_TRUE(waitFor([&] { return target.process().state() == QProcess::NotRunning; }, 10000))
            << "the shell never got its line";
        QFile line(folder.filePath(QStringLiteral("line.txt")));
        ASSERT_TRUE(line.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(line.readAll()), cleaned + QLatin1Char(' '));
    } else {
        EXPECT_TRUE(target.fieldShows(cleaned, 10000)) << "last read: " << target.lastRead().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    NewInstall, DictateFiles,
    ::testing::Values(FileRunInto{"IntoAnEntryBesideAClipboardManager",
                                  QStringLiteral("zenity"),
                                  {QStringLiteral("--entry"), QStringLiteral("--title=Entry")},
                                  true},
                      FileRunInto{"IntoAnEntry",
                                  QStringLiteral("zenity"),
                                  {QStringLiteral("--entry"), QStringLiteral("--title=Entry")},
                                  false},
                      FileRunInto{"IntoXterm", QStringLiteral("xterm"), {}, false}),
    [](const ::testing::TestParamInfo<FileRunInto>& row) { return std::string(row.param.name); });

// The practice box is made for dictating into: the take is typed there, as the exercise needs,
// and recorded as inserted.
TEST_F(DictationInApps, ThePracticeBoxOfOurOwnWindowGetsTheTake) {
    // p r a c t i c e, US keycodes.
    ASSERT_TRUE(pickFromPalette({33, 27, 38, 54, 28, 31, 54, 26}))
        << "the palette never took the keys" << told();
    ASSERT_TRUE(
        waitFor([&] { return keys->windowTitles(app->pid()).contains(QStringLiteral("Practice")); }, 20000))
        << keys->windowTitles(app->pid()).join(QLatin1Char(',')).toStdString() << told();
    ASSERT_TRUE(waitFor([&] { return testing::focusedFieldText(app->pid()) == QString(); }, 20000))
        << "the practice box never had the focus; the keys go to " << keys->keyboardFocus().toStdString();

    const QString asked = QStringLiteral("Can you send me the deck before tomorrow's call?");
    ASSERT_TRUE(dictateOnce(QStringLiteral("can you send me the deck before tomorrow's call"), asked));
    EXPECT_TRUE(waitFor([&] { return testing::focusedFieldText(app->pid()) == asked; }, 10000))
        << "the box holds: "
        << testing::focusedFieldText(app->pid()).value_or(QStringLiteral("-")).toStdString() << told();
    EXPECT_TRUE(traced().contains("\"outcome\":\"inserted\"")) << told();
    EXPECT_EQ(app->history().first().appName, QStringLiteral("Talvoren"));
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

} // namespace
} // namespace talvoren
